#pragma once

// Helpers of the tests that build disk images: the system's disk tools (mkfs.*, sfdisk, losetup)
// and a partition boot record made in code.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <tuple>

// The path of a disk tool, also where sbin is not on PATH; empty when it is not installed.
inline QString Tool(const QString &name)
{
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

// Runs a disk tool, feeding it `input` when there is any; true when it ended with exit code 0.
inline bool Run(const QString &tool, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(Tool(tool), args);
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Writes the low `n` bytes of `v` little-endian at byte `at` of `b`.
inline void PutLe(QByteArray &b, int at, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[at + i] = char(v >> (8 * i));
}

// A master or extended boot record with the given (type, start, count) entries.
inline QByteArray Mbr(const QList<std::tuple<uint8_t, uint32_t, uint32_t>> &entries)
{
    QByteArray b(512, 0);
    for (int i = 0; i < entries.size(); ++i) {
        const auto [type, start, count] = entries[i];
        b[446 + 16 * i + 4] = char(type);
        PutLe(b, 446 + 16 * i + 8, start, 4);
        PutLe(b, 446 + 16 * i + 12, count, 4);
    }
    b[510] = char(0x55);
    b[511] = char(0xAA);
    return b;
}

// Where the structure that names a volume's files begins, in bytes from the volume's start: an exFAT
// or FAT root folder, the first NTFS file record. Worked out from the boot sector of the volume
// that `image` holds at byte `at`; -1 when it is none of these.
inline qint64 RootStructureOffset(const QString &image, qint64 at = 0)
{
    QFile file(image);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(at))
        return -1;
    const QByteArray b = file.read(512);
    if (b.size() != 512)
        return -1;
    auto le = [&b](int offset, int n) {
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | uint8_t(b[offset + i]);
        return v;
    };
    if (b.mid(3, 8) == "EXFAT   ")
        return qint64((le(88, 4) + ((le(96, 4) - 2) << le(109, 1))) << le(108, 1));
    if (b.mid(3, 8) == "NTFS    ")
        return qint64(le(48, 8) * le(13, 1) * le(11, 2));
    const uint64_t bytesPerSector = le(11, 2), reserved = le(14, 2), fats = le(16, 1);
    if (le(22, 2) == 0) // FAT32: the root folder's first cluster
        return qint64((reserved + fats * le(36, 4) + (le(44, 4) - 2) * le(13, 1)) * bytesPerSector);
    return qint64((reserved + fats * le(22, 2)) * bytesPerSector);
}

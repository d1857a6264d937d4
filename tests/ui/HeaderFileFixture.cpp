/*
 * Builds header-file bytes by hand, writes them to the fixture's path and has the program load its
 * lists from that file. The constructor points theApp's header path at the temporary file, and the
 * destructor frees the loaded lists and clears that path.
 */
#include "HeaderFileFixture.h"

#include "media/GlobalApp.h"
#include "carving/HeaderList.h"

#include <QFile>

HeaderFileFixture::HeaderFileFixture()
    : path(dir.filePath(QStringLiteral("HeaderFile.cfg")))
{
    theApp.g_strHeaderFilePath = path;
}

HeaderFileFixture::~HeaderFileFixture()
{
    FreeHeaderLists();
    theApp.g_strHeaderFilePath.clear();
}

QByteArray HeaderFileFixture::record(const QByteArray &name, const QByteArray &extension, uint32_t offset,
                                     const QByteArray &signature, uint8_t formatId, uint32_t fileSizeKb,
                                     uint8_t builtIn, uint8_t group, uint8_t enabled)
{
    // A record is 321 bytes: bytes 0 to 7 stay zero, the name is at 8 with its length at 268, the
    // extension at 272 with its length at 288, the offset at 292, the signature length at 296 with
    // its bytes at 297, flags and format id from 312, the size at 315, then built-in and group.
    QByteArray r(321, '\0');
    auto put = [&r](int at, const QByteArray &bytes) { r.replace(at, bytes.size(), bytes); };
    auto be16 = [](uint32_t v) {
        const char b[] = {char(v >> 8), char(v)};
        return QByteArray(b, 2);
    };
    auto be32 = [](uint32_t v) {
        const char b[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(b, 4);
    };
    // Texts longer than their field are cut, but the stored length is the full size: a 300-byte
    // name keeps 260 bytes and records 300 as 0x01 0x2C.
    put(8, name.left(260));
    put(268, be16(uint32_t(name.size())));
    put(272, extension.left(16));
    put(288, be16(uint32_t(extension.size())));
    put(292, be32(offset));
    r[296] = char(signature.size());
    put(297, signature.left(15));
    r[312] = char(enabled);
    r[313] = 1;
    r[314] = char(formatId);
    put(315, be32(fileSizeKb));
    r[319] = char(builtIn);
    r[320] = char(group);
    return r;
}

QByteArray HeaderFileFixture::installedFile(uint8_t lastId)
{
    return record("Portable Network Graphics", "PNG", 0, QByteArray::fromHex("89504e470d0a1a0a"), 1, 0, 1,
                  6) +
           record("Waveform Audio", "WAV", 8, "WAVE", 40, 0, 1, 5) +
           record("JPEG picture", "JPEG, JPG", 0, QByteArray::fromHex("ffd8ff"), lastId, 0, 1, 6);
}

void HeaderFileFixture::write(const QByteArray &bytes)
{
    QFile::remove(path);
    // A null array only removes the file, so the lists load with no file present; an empty
    // non-null array writes an empty file.
    if (!bytes.isNull()) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    LoadHeaderList();
}

QByteArray HeaderFileFixture::contents() const
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/*
 * Builds FAT test volumes in a temporary folder by running mkfs.fat or mtools as child processes,
 * then reads them back as bytes so a test can damage them before serving them to the scanner. The
 * FatImage constructor formats once and sets the valid flag; every later edit runs an mtools
 * command against the same image path, and bytes() returns the current file. ReadBack and
 * ScanVolume drive a CDosPartition directly, and ProgressLog turns the scanner's progress signals
 * into text lines stamped with the results count.
 */
#include "FatTestKit.h"

#include "common/AppState.h"

#include "media/GlobalApp.h"
#include "carving/RawFileSys.h"
#include "platform/DeviceTable.h"
#include "scanners/FileSysScanner.h"
#include "scanners/fat/CDosPartition.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstring>

QByteArray FatFixture(const QString &name)
{
    // A fixture that is missing or cannot be opened comes back as an empty array, not as an error.
    QFile file(QStringLiteral(QUARVEL_FIXTURES "/fat/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

FatImage::FatImage(const QStringList &options, int kib, Formatter formatter)
{
    // Without a temporary folder the path stays empty and m_valid stays false.
    if (!m_dir.isValid())
        return;
    m_path = m_dir.filePath(QStringLiteral("volume.img"));
    // mformat with -C creates the image file named through -i in mtools(), so its size comes from
    // the options and `kib` is not used.
    if (formatter == Formatter::Mformat) {
        m_valid = mtools(QStringLiteral("mformat"),
                         QStringList{QStringLiteral("-C")} + options + QStringList{QStringLiteral("::")});
        return;
    }
    QProcess mkfs;
    mkfs.start(QStringLiteral("mkfs.fat"),
               QStringList{QStringLiteral("-C")} + options + QStringList{m_path, QString::number(kib)});
    // The image counts as valid only if mkfs.fat finished within 60 seconds, exited normally and
    // returned 0; a program that fails to start also makes waitForFinished return false.
    m_valid =
        mkfs.waitForFinished(60000) && mkfs.exitStatus() == QProcess::NormalExit && mkfs.exitCode() == 0;
}

bool FatImage::mtools(const QString &tool, const QStringList &args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // MTOOLS_SKIP_CHECK makes mtools skip its consistency checks of the volume.
    env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    // -i names the image file, so "::" in the arguments stands for that image.
    process.start(tool, QStringList{QStringLiteral("-i"), m_path} + args);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool FatImage::reformat(const QStringList &options)
{
    // A failed first format is never reformatted.
    return m_valid && mtools(QStringLiteral("mformat"), options + QStringList{QStringLiteral("::")});
}

bool FatImage::mkdir(const QString &dosPath)
{
    return mtools(QStringLiteral("mmd"), {QStringLiteral("::") + dosPath});
}

bool FatImage::put(const QString &dosPath, const QByteArray &bytes)
{
    const QString local = m_dir.filePath(QStringLiteral("put.bin"));
    QFile file(local);
    // The bytes go through a scratch file, because mcopy copies from a local file; -o overwrites a
    // file of the same name on the volume without asking.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return mtools(QStringLiteral("mcopy"), {QStringLiteral("-o"), local, QStringLiteral("::") + dosPath});
}

bool FatImage::del(const QString &dosPath)
{
    return mtools(QStringLiteral("mdel"), {QStringLiteral("::") + dosPath});
}

bool FatImage::deltree(const QString &dosPath)
{
    return mtools(QStringLiteral("mdeltree"), {QStringLiteral("::") + dosPath});
}

bool FatImage::fragmentFreeSpace(const QString &dosFolder, int files)
{
    // A byte each: every file takes one cluster, whatever the cluster size. One mcopy and one mdel
    // for them all; mcopy writes them in the order given.
    QStringList local, other;
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("F%1.BIN").arg(i, 4, 10, QLatin1Char('0'));
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("x", 1) != 1)
            return false;
        local << file.fileName();
        // Only even indices are deleted: with files = 4, F0000 and F0002 go, leaving one free
        // cluster between kept ones.
        if (i % 2 == 0)
            other << QStringLiteral("::") + dosFolder + u'/' + name;
    }
    if (!mkdir(dosFolder) ||
        !mtools(QStringLiteral("mcopy"),
                QStringList{QStringLiteral("-o")} + local + QStringList{QStringLiteral("::") + dosFolder}) ||
        !mtools(QStringLiteral("mdel"), other))
        return false;
    // On FAT32 mtools takes the next free cluster from the FSInfo sector, past the gaps: that hint is
    // made unknown, so the next files are given the first free clusters.
    QFile image(m_path);
    if (!image.open(QIODevice::ReadWrite))
        return false;
    const QByteArray boot = image.read(512);
    // A zero 16-bit sectors-per-FAT field at bytes 22–23 marks FAT32; other volumes have no FSInfo
    // sector, so there is nothing to reset.
    if (boot.size() < 512 || uint8_t(boot[22]) != 0 || uint8_t(boot[23]) != 0)
        return true;
    // Bytes 48–49 give the FSInfo sector number; this assumes 512-byte sectors. At offset 492 is
    // the next-free-cluster hint, and 0xFFFFFFFF means unknown.
    const qint64 fsInfo = (uint8_t(boot[48]) | uint8_t(boot[49]) << 8) * 512;
    return image.seek(fsInfo + 492) && image.write("\xFF\xFF\xFF\xFF", 4) == 4;
}

QByteArray FatImage::bytes() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

qsizetype FatImage::findEntry(const QByteArray &image, const QByteArray &shortName, bool deleted,
                              qsizetype from)
{
    QByteArray key = shortName;
    // A deleted entry has 0xE5 in place of its first name byte, so the key is changed to match it.
    if (deleted)
        key[0] = char(0xE5);
    for (qsizetype at = image.indexOf(key, from); at >= 0; at = image.indexOf(key, at + 1)) {
        // Only matches on a 32-byte entry boundary count; the same bytes inside file data are
        // skipped.
        if (at % 32 == 0)
            return at;
    }
    return -1;
}

QByteArray ReadBack(CDosPartition &scanner, const DosDir &record, bool contiguous)
{
    const std::vector<uint64_t> clusters =
        scanner.GetClusterList(record.nStart, record.nSize, contiguous ? 1 : 0);
    const int clusterBytes = scanner.m_nSectorsPerCluster * int(CDosPartition::kSectorSize);
    QByteArray out;
    QByteArray cluster(clusterBytes, '\0');
    for (uint64_t c : clusters) {
        if (!scanner.ReadCluster(c, 0, cluster.data(), scanner.m_nSectorsPerCluster))
            return {};
        out += cluster;
    }
    return out.left(qsizetype(record.nSize));
}

void ScanVolume(CDosPartition &scanner, uint64_t first, uint64_t end)
{
    scanner.SetRange(first, end);
    // The range and the drive must be set before Scan reads the served volume.
    scanner.m_nDrive = kTestDrive;
    scanner.Scan(0);
}

ProgressLog::ProgressLog(FileSysScanner &scanner, const RecordingResults &results)
{
    const auto log = [this, &results](const QString &line) {
        // Each line carries the number of results events recorded so far, for example "status@3".
        lines << line + QLatin1Char('@') + QString::number(results.events.size());
    };
    // m_context is the receiver, so these connections end when the log is destroyed.
    QObject::connect(&scanner, &FileSysScanner::SetMaxProgressValue, &m_context,
                     [log](quint32 value) { log(QStringLiteral("max ") + QString::number(value)); });
    QObject::connect(&scanner, &FileSysScanner::SetProgressValue, &m_context,
                     [log](quint32 value) { log(QStringLiteral("value ") + QString::number(value)); });
    QObject::connect(&scanner, &FileSysScanner::SetStatusMsg, &m_context,
                     [log] { log(QStringLiteral("status")); });
    QObject::connect(&scanner, &FileSysScanner::StepProgressBar, &m_context,
                     [log] { log(QStringLiteral("step")); });
    QObject::connect(&scanner, qOverload<const QString &>(&FileSysScanner::ProcessInfo), &m_context,
                     [log](const QString &text) { log(QStringLiteral("info ") + text); });
}

QStringList ProgressLog::walk() const
{
    // Without a "max 100000@0" line the walk is empty.
    const qsizetype first = lines.indexOf(QStringLiteral("max 100000@0"));
    if (first < 0)
        return {};
    qsizetype end = first;
    // The slice stops before the first line holding three blanks and "Entries Found"; if there is
    // none, it runs to the end.
    while (end < lines.size() && !lines[end].contains(QStringLiteral("   Entries Found")))
        ++end;
    return lines.mid(first, end - first);
}

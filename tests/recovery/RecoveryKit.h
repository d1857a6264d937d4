#pragma once

// Whole recoveries from fixture images: the signatures the scans select files by, the manifests
// the fixture scripts wrote, the image served as a volume of the device table, and a cross-check
// with The Sleuth Kit where it is installed.

#include "SavingKit.h"

#include "common/IndexingResults.h"

#include "carving/FormatIds.h"
#include "carving/HeaderList.h"
#include "platform/DeviceTable.h"
#include "platform/SectorSource.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <cstring>
#include <optional>

// The signatures of the types on the images: the scans list only files of these types, and
// carving finds photos in free clusters by the JPEG signature.
struct RecoverySignatures
{
    HeaderEntry entries[3]{};
    HeaderEntry *previous = theApp.g_pActiveHeaders;
    RecoverySignatures()
    {
        const struct
        {
            const char *extension;
            QByteArray signature;
            uint8_t formatId;
        } rows[] = {{"JPEG, JPG", QByteArray("\xFF\xD8\xFF", 3), FormatIds::kJpeg},
                    {"PNG", QByteArray("\x89PNG\r\n\x1A\n", 8), FormatIds::kPng},
                    {"MP3", QByteArray("ID3", 3), FormatIds::kMp3Id3}};
        for (int i = 0; i < 3; ++i) {
            HeaderEntry &e = entries[i];
            std::strcpy(e.Extension, rows[i].extension);
            e.SignatureLength = uint8_t(rows[i].signature.size());
            std::memcpy(e.Signature, rows[i].signature.constData(), size_t(rows[i].signature.size()));
            e.Enabled = 1;
            e.FormatId = rows[i].formatId;
            e.BuiltIn = 1;
            e.pNext = i < 2 ? &entries[i + 1] : nullptr;
        }
        theApp.g_pActiveHeaders = entries;
    }
    ~RecoverySignatures() { theApp.g_pActiveHeaders = previous; }
    RecoverySignatures(const RecoverySignatures &) = delete;
    RecoverySignatures &operator=(const RecoverySignatures &) = delete;
};

inline QByteArray Sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

struct ManifestLine
{
    QString kind, path, sha256, time;
};

// The lines of `image` in a manifest of tests/fixtures/saving: image, kind, path, sha256, time.
inline QList<ManifestLine> ReadManifest(const QString &manifest, const QString &image)
{
    QList<ManifestLine> lines;
    for (const QString &line :
         QString::fromUtf8(ReadAll(QUARVEL_FIXTURES "/saving/" + manifest)).split('\n')) {
        const QStringList f = line.split('\t');
        if (f.size() >= 4 && f[0] == image)
            lines.append({f[1], f[2], f[3], f.value(4)});
    }
    return lines;
}

// A fixture image served as volume `drive` of the device table, from memory or from a file in
// `folder` (whose clusters the savers then copy in the kernel), `start` sectors into it. The
// device is also written to `folder`/volume.img for The Sleuth Kit.
struct FixtureVolume
{
    QByteArray bytes;
    std::shared_ptr<MemorySectorSource> memory;
    QString file;
    uint8_t drive;
    uint64_t start;

    // `damage` may change the image before it is served.
    FixtureVolume(const QString &fixture, uint8_t driveNumber, const QString &folder, bool fromFile,
                  uint64_t startSector = 0, const std::function<void(QByteArray &)> &damage = {})
        : bytes(qUncompress(ReadAll(QUARVEL_FIXTURES "/saving/" + fixture)))
        , file(QDir(folder).filePath(QStringLiteral("volume.img")))
        , drive(driveNumber)
        , start(startSector)
    {
        if (damage)
            damage(bytes);
        bytes.prepend(QByteArray(qsizetype(start * 512), '\0'));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
        DeviceSlot slot;
        if (fromFile) {
            slot.path = file;
        } else {
            memory = std::make_shared<MemorySectorSource>(bytes);
            slot.source = memory;
        }
        DeviceTable::instance().setVolume(drive, slot);
    }
    ~FixtureVolume() { DeviceTable::instance().removeVolume(drive); }
    FixtureVolume(const FixtureVolume &) = delete;
    FixtureVolume &operator=(const FixtureVolume &) = delete;
    // What the device holds now (the save must not have changed it).
    QByteArray Current() const { return memory ? memory->bytes() : ReadAll(file); }
    // One past the volume's last sector.
    uint64_t End() const { return uint64_t(bytes.size()) / 512; }
};

// A volume selected as the source drive, with the file-system family its scanner serves.
struct SelectedVolume
{
    DriveEntry drive;
    explicit SelectedVolume(uint8_t ioDrive, uint8_t fsFamily)
    {
        drive.Kind = Volume;
        VolumeDetail *detail = AttachVolumeDetail(&drive);
        detail->IoDrive = ioDrive;
        detail->FsFamily = fsFamily;
        g_pSelectedDrive = &drive;
    }
    ~SelectedVolume()
    {
        if (g_pSelectedDrive == &drive)
            g_pSelectedDrive = nullptr;
        delete static_cast<VolumeDetail *>(drive.Detail);
        drive.Detail = nullptr;
    }
    SelectedVolume(const SelectedVolume &) = delete;
    SelectedVolume &operator=(const SelectedVolume &) = delete;
};

// A fixture volume scanned by a file-system scanner, ready to save from: the image served as
// volume `ioDrive` and selected as the source, the scanner installed where the savers look for it
// (`installed`), every entry in the result tree.
template<typename Scanner>
struct ScannedFixture
{
    ResultTree tree; // last to go: its reset frees the scanner
    IndexingResults results;
    RecoverySignatures signatures;
    QTemporaryDir temp;
    FixtureVolume volume;
    SelectedVolume selected;
    Scanner *scanner = new Scanner;
    QString dest = temp.filePath("dest");
    QSavingFilesThread thread;

    ScannedFixture(const QString &fixture, uint8_t ioDrive, uint8_t fsFamily, Scanner *&installed, bool fromFile,
                   uint64_t start, const std::function<void(QByteArray &)> &damage)
        : volume(fixture, ioDrive, temp.path(), fromFile, start, damage)
        , selected(ioDrive, fsFamily)
    {
        installed = scanner;
        theApp.g_pScanResults = &results;
        scanner->SetRange(start, volume.End());
        scanner->Scan(0);
        theApp.g_pScanResults = nullptr;
        QDir().mkpath(dest);
    }
};

// The bytes The Sleuth Kit reads for `path` (from the volume's root) of the volume; none when the
// kit is not installed or does not find the file.
inline std::optional<QByteArray> SleuthKitBytes(const FixtureVolume &volume, const QString &path)
{
    const QString ifind = QStandardPaths::findExecutable(QStringLiteral("ifind"));
    const QString icat = QStandardPaths::findExecutable(QStringLiteral("icat"));
    if (ifind.isEmpty() || icat.isEmpty())
        return std::nullopt;
    const QString offset = QString::number(volume.start);
    QProcess find;
    find.start(ifind, {QStringLiteral("-o"), offset, QStringLiteral("-n"), u'/' + path, volume.file});
    if (!find.waitForFinished(30000) || find.exitCode() != 0)
        return std::nullopt;
    const QString inode = QString::fromLatin1(find.readAllStandardOutput()).trimmed();
    if (inode.isEmpty() || !inode.front().isDigit())
        return std::nullopt;
    QProcess cat;
    cat.start(icat, {QStringLiteral("-o"), offset, volume.file, inode});
    if (!cat.waitForFinished(30000) || cat.exitCode() != 0)
        return std::nullopt;
    return cat.readAllStandardOutput();
}

inline bool HasSleuthKit()
{
    return !QStandardPaths::findExecutable(QStringLiteral("icat")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("ifind")).isEmpty();
}

// Marks every found entry again (a save unmarks what it wrote) and saves through the worker's own
// start, which picks the saver and its source by the selected volume's file system.
inline bool SaveEverything(QSavingFilesThread &thread, const QString &destination)
{
    for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
        ref->pEntry->bMarkNormal = MarkState::Marked;
    thread.Start(destination);
    return thread.wait(120000);
}

// A recovery into `destination` against the manifest lines of `image`: every live file at its
// path below Root with its bytes and write time, every deleted file's bytes somewhere below Root,
// and both as The Sleuth Kit reads them from `volume` (when it is installed). `sourceName` gives
// the name on the volume of a path below Root.
inline void CheckRecovered(const QList<ManifestLine> &manifest, const QString &destination,
                           const FixtureVolume &volume,
                           const std::function<QString(const QString &)> &sourceName)
{
    QVERIFY(!manifest.isEmpty());
    const QString root = destination + QStringLiteral("/Root/");
    QSet<QByteArray> saved;
    for (const QString &f : FilesBelow(destination))
        saved.insert(Sha256(ReadAll(destination + u'/' + f)));
    for (const ManifestLine &m : manifest) {
        const std::optional<QByteArray> sleuth = SleuthKitBytes(volume, sourceName(m.path));
        if (m.kind == QLatin1String("live")) {
            QVERIFY2(QFileInfo::exists(root + m.path), qPrintable(m.path));
            const QByteArray bytes = ReadAll(root + m.path);
            QCOMPARE(Sha256(bytes), m.sha256.toLatin1());
            QCOMPARE(QFileInfo(root + m.path).lastModified(), QDateTime::fromString(m.time, Qt::ISODate));
            if (sleuth)
                QVERIFY2(*sleuth == bytes, qPrintable(m.path));
        } else {
            QVERIFY2(saved.contains(m.sha256.toLatin1()), qPrintable(m.kind + u' ' + m.path));
            if (sleuth)
                QCOMPARE(Sha256(*sleuth), m.sha256.toLatin1());
        }
        QVERIFY2(!HasSleuthKit() || sleuth, qPrintable(m.path));
    }
}

// A second save into the same folder writes beside the first: nothing overwritten, as many files
// counted again.
inline void CheckSecondSave(QSavingFilesThread &thread, const QString &destination)
{
    QHash<QString, QByteArray> first;
    for (const QString &f : FilesBelow(destination))
        first.insert(f, Sha256(ReadAll(destination + u'/' + f)));
    const uint32_t count = g_nSavedFileCount;
    QVERIFY(SaveEverything(thread, destination));
    QCOMPARE(g_nSavedFileCount.load(), count);
    QCOMPARE(FilesBelow(destination).size(), 2 * first.size());
    for (auto it = first.cbegin(); it != first.cend(); ++it)
        QCOMPARE(Sha256(ReadAll(destination + u'/' + it.key())), it.value());
}

// A saved scan is resumed only against the volume it was saved from. Two cards of one size formatted
// alike (mkfs.exfat, mkfs.fat -F 32 and mkntfs, each with the label CARD) agree on their place, size,
// label and geometry; the second holds other photos under the same names, or other bytes of the
// same sizes written in the same order (so that even its allocation table is the first one's). The
// first card is scanned and its scan saved; then the second card is served in its place, as a volume,
// inside a disk image file or as a volume image file, and the scan is resumed: the user is asked to
// connect the card the scan was saved from, and nothing is listed, so nothing can be saved under the
// scan's names. Against its own card the same scan gives every photo back byte for byte, and so does
// a file of an earlier writer, which kept no serial number.
//
// An NTFS entry whose record is another file's (a scan file whose entries name each other's records)
// is not read: the file is listed as not read from the source instead of being saved with the other
// file's bytes.
//
// The exFAT and NTFS cards are made by scripts/make-fixtures-identity.sh; the FAT32 cards here, with
// mkfs.fat and mtools.

#include "ResumeKit.h"
#include "recovery/RecoveryKit.h"
#include "scanners/fat/FatTestKit.h"

#include "common/DiskImageKit.h"
#include "common/ImageFileKit.h"

#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoFile.h"
#include "resume/ScanInfoSave.h"
#include "resume/VolumeSerial.h"

#include <QtTest>

#include <memory>

namespace {

constexpr int kPhotos = 9;

enum class Fs
{
    ExFat,
    Fat32,
    Ntfs
};

// Where the card is read: a volume of the drive list, the volume of a disk image file (partition at
// 2048) or a volume image file.
enum class Served
{
    Volume,
    InDiskImage,
    VolumeImage
};

QString PhotoName(int n)
{
    return QStringLiteral("IMG_000%1.JPG").arg(n);
}

// Photo n of a card: "card" the photo itself, "other" the next photo, "same" the photo with every
// byte between its first 4 and its last 2 inverted.
QByteArray CardPhoto(const QString &set, int n)
{
    const auto photo = [](int k) {
        return ReadAll(QStringLiteral(QUARVEL_FIXTURES "/layouts/photo%1.jpg").arg(k));
    };
    if (set == QLatin1String("other"))
        return photo(n % kPhotos + 1);
    QByteArray bytes = photo(n);
    if (set == QLatin1String("same"))
        for (qsizetype i = 4; i + 2 < bytes.size(); ++i)
            bytes[i] = char(~uint8_t(bytes[i]));
    return bytes;
}

uint8_t FamilyOf(Fs fs)
{
    return fs == Fs::ExFat ? FsFamilyCode::ExFat : fs == Fs::Fat32 ? FsFamilyCode::Fat : FsFamilyCode::Ntfs;
}

// The volume of a card; the FAT32 cards get serials of their own, as mkfs.fat gives them by the clock.
QByteArray Card(Fs fs, const QString &set)
{
    if (fs != Fs::Fat32)
        return qUncompress(
            ReadAll(QStringLiteral(QUARVEL_FIXTURES "/identity/%1-%2.img.qz")
                        .arg(fs == Fs::ExFat ? QStringLiteral("exfat") : QStringLiteral("ntfs"), set)));
    const QString serial = set == QLatin1String("card")    ? QStringLiteral("1A2B3C4D")
                           : set == QLatin1String("other") ? QStringLiteral("5E6F7081")
                                                           : QStringLiteral("92A3B4C5");
    FatImage image({"-F", "32", "-n", "CARD", "-i", serial}, 34816);
    if (!image.isValid() || !image.mkdir(QStringLiteral("/DCIM")))
        return {};
    for (int n = 1; n <= kPhotos; ++n)
        if (!image.put(QStringLiteral("/DCIM/") + PhotoName(n), CardPhoto(set, n)))
            return {};
    return image.bytes();
}

// A card served from an image file: the file is written again for another card, with the same name,
// size and date, as another card imaged over the first one's image would be.
struct ImageServed
{
    QString path;
    Served served;
    DriveEntry *entry = nullptr;
    uint64_t first = 0;

    ImageServed(const QString &folder, Served how)
        : path(folder + QStringLiteral("/card.img"))
        , served(how)
    {
    }
    ~ImageServed() { FreeDriveLists(); }

    bool write(const QByteArray &volume, uint8_t family)
    {
        const uint32_t sectors = uint32_t(volume.size() / 512);
        const QString date = QStringLiteral("2026/12/1 Tue 10:00:00");
        QByteArray file;
        if (served == Served::InDiskImage) {
            QByteArray disk = Mbr({{uint8_t(family == FsFamilyCode::Fat ? 0x0C : 0x07), 2048, sectors}});
            disk.append(QByteArray(2047 * 512, '\0'));
            disk.append(volume);
            file = ImageFile(disk, FixedDiskImage, QByteArray(431, '\0'), uint32_t(disk.size() / 512), date);
        } else {
            VolumeDetail v;
            SetFieldText(v.Label, QStringLiteral("CARD"));
            v.FsFamily = family;
            v.PartitionType = family == FsFamilyCode::Fat ? PartitionTypeCode::Fat : PartitionTypeCode::None;
            v.TotalSectors = sectors;
            v.EndSector = sectors;
            v.TotalBytes = uint64_t(volume.size());
            v.BytesPerSector = 512;
            QByteArray detail(int(DriveLayout::VolumeDetailSize), '\0');
            SerializeVolumeDetail(v, reinterpret_cast<uint8_t *>(detail.data()));
            file = ImageFile(volume, VolumeImage, detail, sectors, date);
        }
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
    }

    // The image's volume selected in image mode, as the drive page leaves it.
    bool select()
    {
        FreeDriveLists();
        AddImageFileEntry(path);
        entry = nullptr;
        const uint8_t kind = served == Served::InDiskImage ? ImageVolume : VolumeImage;
        for (DriveEntry *e = g_pDriveList; e && !entry; e = e->Next)
            if (e->Kind == kind)
                entry = e;
        if (!entry)
            return false;
        theApp.g_bImageMode = 1;
        theApp.g_strImagePath = path;
        g_pSelectedDrive = entry;
        first = served == Served::InDiskImage ? VolumeDetailOf(entry)->StartSector : 0;
        return true;
    }
};

void ScanFrom(uint8_t family, uint64_t first, uint64_t end)
{
    VolumeIndexer indexer;
    theApp.g_pScanResults = &indexer;
    if (family == FsFamilyCode::Fat) {
        theApp.g_pDosPartition = new CDosPartition;
        theApp.g_pDosPartition->SetRange(first, end);
        theApp.g_pDosPartition->Scan(0);
    } else if (family == FsFamilyCode::ExFat) {
        theApp.g_pExFat = new CexFAT;
        theApp.g_pExFat->SetRange(first, end);
        theApp.g_pExFat->Scan(0);
    } else {
        theApp.g_pNtfs = new NTFileSys;
        theApp.g_pNtfs->SetRange(first, end);
        theApp.g_pNtfs->Scan(0);
    }
    theApp.g_pScanResults = nullptr;
}

// What a resume told: the sources it asked to connect and its error texts.
struct Resumed
{
    QStringList hints;
    QStringList errors;
};

Resumed Resume(const QString &file)
{
    VolumeIndexer indexer;
    theApp.g_pScanResults = &indexer;
    QResumeRecoveryThread worker;
    QSignalSpy errors(&worker, &QResumeRecoveryThread::ErrorInFile);
    QSignalSpy hints(&worker, &QResumeRecoveryThread::HintForConnectDrive);
    worker.Start(file);
    worker.wait(60000);
    theApp.g_pScanResults = nullptr;
    Resumed out;
    for (const QList<QVariant> &hint : std::as_const(hints))
        out.hints << hint.value(0).toString();
    for (const QList<QVariant> &error : std::as_const(errors))
        out.errors << error.value(0).toString();
    return out;
}

// Saves everything listed into `dest`: the files saved, by their path below it.
QHash<QString, QByteArray> SaveAll(const QString &dest, QList<UnsavedEntry> *unsaved = nullptr)
{
    QSavingFilesThread saver;
    QDir().mkpath(dest);
    SaveEverything(saver, dest);
    if (unsaved)
        *unsaved = saver.UnsavedEntries();
    QHash<QString, QByteArray> files;
    for (const QString &f : FilesBelow(dest))
        files.insert(f, ReadAll(dest + u'/' + f));
    return files;
}

// Every photo of `set` at its path, byte for byte.
void CheckPhotos(const QHash<QString, QByteArray> &files, const QString &set)
{
    for (int n = 1; n <= kPhotos; ++n) {
        const QString path = QStringLiteral("Root/DCIM/") + PhotoName(n);
        QVERIFY2(files.contains(path), qPrintable(path));
        QVERIFY2(files.value(path) == CardPhoto(set, n), qPrintable(path));
    }
}

// The offset of the serial kept in a scan file: the volume record of the source record.
constexpr qsizetype kSerialInFile =
    qsizetype(ScanInfoLayout::HeaderSize + ScanInfoLayout::Vol + VolumeSerialLayout::Length);

} // namespace

class TestVolumeIdentity : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ResetResumeState(); }

    void resumedAgainst_data()
    {
        QTest::addColumn<Fs>("fs");
        QTest::addColumn<Served>("served");
        QTest::addColumn<QString>("against"); // the card served at the resume
        QTest::addColumn<bool>("oldFile");    // the file as an earlier writer wrote it: no serial
        const struct
        {
            const char *name;
            Fs fs;
        } systems[] = {{"exFAT", Fs::ExFat}, {"FAT32", Fs::Fat32}, {"NTFS", Fs::Ntfs}};
        for (const auto &s : systems) {
            QTest::addRow("%s, its own card", s.name) << s.fs << Served::Volume << "card" << false;
            QTest::addRow("%s, another card", s.name) << s.fs << Served::Volume << "other" << false;
            QTest::addRow("%s, another card with the same sizes", s.name)
                << s.fs << Served::Volume << "same" << false;
            QTest::addRow("%s, its own card, a file without serial", s.name)
                << s.fs << Served::Volume << "card" << true;
            QTest::addRow("%s in a disk image, its own card", s.name)
                << s.fs << Served::InDiskImage << "card" << false;
            QTest::addRow("%s in a disk image, another card with the same sizes", s.name)
                << s.fs << Served::InDiskImage << "same" << false;
        }
        QTest::newRow("exFAT volume image, its own card")
            << Fs::ExFat << Served::VolumeImage << "card" << false;
        QTest::newRow("exFAT volume image, another card")
            << Fs::ExFat << Served::VolumeImage << "other" << false;
        QTest::newRow("NTFS volume image, another card with the same sizes")
            << Fs::Ntfs << Served::VolumeImage << "same" << false;
    }
    void resumedAgainst()
    {
        QFETCH(Fs, fs);
        QFETCH(Served, served);
        QFETCH(QString, against);
        QFETCH(bool, oldFile);
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        const uint8_t family = FamilyOf(fs);
        const QByteArray card = Card(fs, QStringLiteral("card"));
        const QByteArray second = against == QLatin1String("card") ? card : Card(fs, against);
        QVERIFY(!card.isEmpty() && second.size() == card.size());
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        std::unique_ptr<LiveVolume> live;
        ImageServed image(temp.path(), served);
        const uint64_t sectors = uint64_t(card.size()) / 512;

        // The first card scanned, every photo saved, the scan saved.
        if (served == Served::Volume) {
            live = std::make_unique<LiveVolume>(card, family);
        } else {
            QVERIFY(image.write(card, family));
            QVERIFY(image.select());
        }
        ScanFrom(family, image.first, image.first + sectors);
        CheckPhotos(SaveAll(temp.filePath(QStringLiteral("scanned"))), QStringLiteral("card"));
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        theApp.ResetScanState();
        theApp.g_EntryIds.clear();
        g_pSelectedDrive = nullptr;
        theApp.g_bImageMode = 0;
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            QCOMPARE(int(bytes[kSerialInFile]), fs == Fs::Ntfs ? 8 : 4);
            if (oldFile) {
                bytes.replace(kSerialInFile, 9, QByteArray(9, '\0'));
                QVERIFY(f.seek(0) && f.write(bytes) == bytes.size());
            }
        }

        // The card in the reader now, at the same place.
        live.reset();
        if (served == Served::Volume) {
            live = std::make_unique<LiveVolume>(second, family);
            g_pSelectedDrive = nullptr;
        } else {
            QVERIFY(image.write(second, family));
            FreeDriveLists();
        }
        const Resumed resumed = Resume(file);
        const QHash<QString, QByteArray> saved = SaveAll(temp.filePath(QStringLiteral("resumed")));
        if (against == QLatin1String("card")) {
            QVERIFY2(resumed.hints.isEmpty() && resumed.errors.isEmpty(),
                     qPrintable((resumed.hints + resumed.errors).join(u'\n')));
            CheckPhotos(saved, QStringLiteral("card"));
        } else {
            // Told as a card that is not connected, before anything is listed: nothing to save.
            QCOMPARE(resumed.hints.size(), 1);
            QVERIFY(resumed.errors.isEmpty());
            QVERIFY(theApp.g_EntryById.isEmpty());
            QVERIFY2(saved.isEmpty(), qPrintable(QStringList(saved.keys()).join(u'\n')));
        }
    }

    // Two entries of a saved NTFS scan that name each other's records: neither is read from the
    // other's record; both are told as not read, and every other photo is saved.
    void ntfsEntriesNamingEachOthersRecords()
    {
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        const QByteArray card = Card(Fs::Ntfs, QStringLiteral("card"));
        QVERIFY(!card.isEmpty());
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        LiveVolume live(card, FsFamilyCode::Ntfs);
        ScanFrom(FsFamilyCode::Ntfs, 0, uint64_t(card.size()) / 512);
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        theApp.ResetScanState();
        theApp.g_EntryIds.clear();

        // The entries' places in the file, by name; their first cluster and id exchanged.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        QHash<QString, qsizetype> at;
        {
            QBuffer buffer(&bytes);
            QVERIFY(buffer.open(QIODevice::ReadOnly));
            ScanInfoReader reader(buffer);
            QString date;
            SavedDriveInfo drive;
            ScannerState state;
            QVERIFY(reader.ReadHeader(date) == ScanInfoReader::Result::Ok);
            QVERIFY(reader.ReadDriveInfo(drive) == ScanInfoReader::Result::Ok);
            QVERIFY(reader.ReadScannerState(drive, state) == ScanInfoReader::Result::Ok);
            const uint32_t count = reader.ReadEntryCount();
            SavedEntry entry;
            for (uint32_t i = 0; i < count; ++i) {
                const qsizetype here = bytes.size() - qsizetype(reader.bytesLeft());
                QVERIFY(reader.ReadEntry(entry));
                at.insert(entry.Name, here);
            }
        }
        const qsizetype one = at.value(PhotoName(1), -1), two = at.value(PhotoName(2), -1);
        QVERIFY(one > 0 && two > 0);
        for (const qsizetype field :
             {qsizetype(ScanInfoLayout::Record::Start), qsizetype(ScanInfoLayout::Record::Id)}) {
            const QByteArray first = bytes.mid(one + field, 8);
            bytes.replace(one + field, 8, bytes.mid(two + field, 8));
            bytes.replace(two + field, 8, first);
        }
        QVERIFY(f.seek(0) && f.write(bytes) == bytes.size());
        f.close();

        const Resumed resumed = Resume(file);
        QVERIFY2(resumed.hints.isEmpty() && resumed.errors.isEmpty(),
                 qPrintable((resumed.hints + resumed.errors).join(u'\n')));
        QList<UnsavedEntry> unsaved;
        const QHash<QString, QByteArray> saved = SaveAll(temp.filePath(QStringLiteral("resumed")), &unsaved);
        QStringList unsavedNames;
        for (const UnsavedEntry &u : std::as_const(unsaved)) {
            QCOMPARE(u.reason, QSavingFilesThread::UnreadableReason());
            unsavedNames << u.name;
        }
        unsavedNames.sort();
        QCOMPARE(unsavedNames, (QStringList{PhotoName(1), PhotoName(2)}));
        for (int n = 1; n <= kPhotos; ++n) {
            const QString path = QStringLiteral("Root/DCIM/") + PhotoName(n);
            // No file under a photo's name with other bytes.
            if (saved.contains(path))
                QVERIFY2(saved.value(path) == CardPhoto(QStringLiteral("card"), n), qPrintable(path));
            if (n > 2)
                QVERIFY2(saved.contains(path), qPrintable(path));
        }
    }
};

QTEST_MAIN(TestVolumeIdentity)
#include "tst_volumeidentity.moc"

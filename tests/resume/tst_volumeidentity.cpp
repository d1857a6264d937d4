// A saved scan is resumed only against the medium it was saved from. Two cards of one size formatted
// alike (mkfs.exfat, mkfs.fat -F 32 and mkntfs, each with the label CARD) agree on their place, size,
// label and geometry; the second holds other photos under the same names, or other bytes of the
// same sizes written in the same order (so that even its allocation table is the first one's). The
// first card is scanned and its scan saved; then the second card is served in its place, as a volume,
// inside a disk image file or as a volume image file, and the scan is resumed: the user is told that
// the card in that place is not the one the scan was saved from, and nothing is listed, so nothing
// can be saved under the scan's names. Against its own card the same scan gives every photo back
// byte for byte, and so does a file of an earlier writer, which kept no serial number. The card
// itself with a photo edited since the scan is taken, the user told that its files have changed.
//
// The same holds where the serial cannot tell (a FAT card swapped in the reader before the scan is
// saved, FAT serials of 0 or all ones or without their extended boot signature, a boot sector that
// fails at the resume), for two cards connected at once, and for the raw scan of a card's disk in a
// reader that reports its own serial: the fingerprint of the first files found tells the cards
// apart. Saving the scan asks the card for nothing; the resume asks each boot sector once.
//
// An NTFS entry whose record is another file's (a scan file whose entries name each other's records)
// is not read: the file is listed as not read from the source instead of being saved with the other
// file's bytes.
//
// The exFAT and NTFS cards are made by scripts/make-fixtures-identity.sh; the FAT cards here, with
// mkfs.fat and mtools.

#include "CardKit.h"

#include "common/DiskImageKit.h"
#include "common/ImageFileKit.h"

#include "carving/RawFileSys.h"

#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "media/SectorAccess.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoFile.h"
#include "resume/ScanInfoSave.h"
#include "resume/SourceIdentity.h"
#include "resume/VolumeSerial.h"

#include <QtTest>

#include <memory>

namespace {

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

// What a resume of a disk scan told.
enum class Told
{
    Nothing,     // taken without a word
    NothingKept, // taken with the notice that the file keeps nothing to confirm it by
    Changed,     // taken with the notice that some of its files differ
    OtherMedium, // refused: another medium in the scanned one's place
    NotTold,     // refused: its files differ, and nothing tells it as the scanned one
};

uint8_t FamilyOf(Fs fs)
{
    return fs == Fs::ExFat ? FsFamilyCode::ExFat : fs == Fs::Fat32 ? FsFamilyCode::Fat : FsFamilyCode::Ntfs;
}

// The volume of a card.
QByteArray Card(Fs fs, const QString &set)
{
    if (fs == Fs::Fat32)
        return FatCard(32, set);
    return qUncompress(
        ReadAll(QStringLiteral(QUARVEL_FIXTURES "/identity/%1-%2.img.qz")
                    .arg(fs == Fs::ExFat ? QStringLiteral("exfat") : QStringLiteral("ntfs"), set)));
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

// The offset of the serial kept in a scan file: the volume record of the source record.
constexpr qsizetype kSerialInFile =
    qsizetype(ScanInfoLayout::HeaderSize + ScanInfoLayout::Vol + VolumeSerialLayout::Length);
// The fingerprint's sample count in the scan file of a volume: the disk record it leaves zero.
constexpr qsizetype kFingerprintInFile = qsizetype(ScanInfoLayout::HeaderSize + ScanInfoLayout::Disk);

// The scan file as an earlier writer left it: neither serial nor fingerprint kept.
bool MakeEarlierFile(QFile &f, QByteArray &bytes)
{
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    ScanInfoReader reader(buffer);
    QString date;
    SavedDriveInfo drive;
    if (reader.ReadHeader(date) != ScanInfoReader::Result::Ok ||
        reader.ReadDriveInfo(drive) != ScanInfoReader::Result::Ok)
        return false;
    buffer.close();
    StoreVolumeSerial(drive, VolumeSerial());
    StoreFingerprint(drive, MediumFingerprint());
    StoreDiskVolumeSerial(drive, ScannedSource::DiskVolumeSerial());
    bytes.replace(
        qsizetype(ScanInfoLayout::HeaderSize), qsizetype(drive.Bytes.size()),
        QByteArray(reinterpret_cast<const char *>(drive.Bytes.data()), qsizetype(drive.Bytes.size())));
    return f.seek(0) && f.write(bytes) == bytes.size();
}

} // namespace
Q_DECLARE_METATYPE(Told)
Q_DECLARE_METATYPE(Serial)

class TestVolumeIdentity : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ResetResumeState(); }

    void resumedAgainst_data()
    {
        QTest::addColumn<Fs>("fs");
        QTest::addColumn<Served>("served");
        QTest::addColumn<QString>("against"); // the card served at the resume ("edited": its own, a
                                              // sampled photo edited in place since the scan)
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
            QTest::addRow("%s, its own card, a photo edited", s.name) << s.fs << Served::Volume << "edited" << false;
            QTest::addRow("%s in a disk image, its own card, a photo edited", s.name)
                << s.fs << Served::InDiskImage << "edited" << false;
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
        const bool edited = against == QLatin1String("edited");
        QByteArray second = against == QLatin1String("card") || edited ? card : Card(fs, against);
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
        if (edited) {
            // One byte of the second sample's first sector, counted from the medium's start as the
            // scan read it (the image's disk, where the volume lies at image.first).
            const FingerprintSample sample = ScannedSource::Current().fingerprint.samples[1];
            QVERIFY(sample.sectors == kSampleSectors && sample.sector >= image.first);
            const qsizetype at = qsizetype((sample.sector - image.first) * 512 + 100);
            second[at] = char(second[at] ^ 0x40);
        }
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
            QVERIFY(bytes[kFingerprintInFile] != 0);
            if (oldFile)
                QVERIFY(MakeEarlierFile(f, bytes));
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
            // A file that keeps nothing of the card confirms nothing: the user is told so.
            QVERIFY2(resumed.hints.isEmpty() && resumed.others.isEmpty(), qPrintable(resumed.told()));
            QCOMPARE(resumed.errors, oldFile
                                         ? QStringList{MediumUnconfirmedText(UnconfirmedReason::NothingKept)}
                                         : QStringList());
            CheckPhotos(saved, QStringLiteral("card"));
        } else if (edited) {
            QVERIFY2(resumed.hints.isEmpty() && resumed.others.isEmpty(), qPrintable(resumed.told()));
            QCOMPARE(resumed.errors, QStringList{MediumUnconfirmedText(UnconfirmedReason::FilesChanged)});
            // Every photo as the card holds it now: one of them edited, the others as scanned.
            int changed = 0;
            for (int n = 1; n <= kPhotos; ++n) {
                const QByteArray photo = CardPhoto(QStringLiteral("card"), n);
                const QByteArray got = saved.value(QStringLiteral("Root/DCIM/") + PhotoName(n));
                QCOMPARE(got.size(), photo.size());
                if (got != photo) {
                    QCOMPARE(got.at(100), char(photo.at(100) ^ 0x40));
                    QCOMPARE(got.left(100) + got.mid(101), photo.left(100) + photo.mid(101));
                    ++changed;
                }
            }
            QCOMPARE(changed, 1);
        } else {
            // Told as another card in the scanned one's place, before anything is listed: nothing to
            // save.
            QCOMPARE(resumed.others.size(), 1);
            QVERIFY(resumed.hints.isEmpty() && resumed.errors.isEmpty());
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

    // FAT cards whose serial cannot settle which card is in the reader: the scanned card swapped for
    // another before the scan is saved (the serial is the scanned card's, not the one in the reader
    // then), serials that say nothing, and a boot sector that fails at the resume. Another card in
    // the scanned one's place is told as such and nothing is listed; the scanned card gives every
    // photo back byte for byte.
    void fatCardsTold_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<Serial>("serial");
        QTest::addColumn<bool>("swappedBeforeSave"); // the other card is in the reader at the save
        QTest::addColumn<QString>("against");        // the card served at the resume
        QTest::addColumn<bool>("bootFails");         // its sector 0 fails every read then
        QTest::newRow("FAT32, swapped before the save, resumed against the scanned card")
            << 32 << Serial::Own << true << "card" << false;
        QTest::newRow("FAT32, swapped before the save, resumed against the card swapped in")
            << 32 << Serial::Own << true << "other" << false;
        QTest::newRow("FAT16 without extended signature, its own card")
            << 16 << Serial::NoSignature << false << "card" << false;
        QTest::newRow("FAT16 without extended signature, another card")
            << 16 << Serial::NoSignature << false << "other" << false;
        QTest::newRow("FAT16 without extended signature, another card with the same sizes")
            << 16 << Serial::NoSignature << false << "same" << false;
        QTest::newRow("FAT32 serial 0, its own card") << 32 << Serial::Zero << false << "card" << false;
        QTest::newRow("FAT32 serial 0, another card") << 32 << Serial::Zero << false << "other" << false;
        QTest::newRow("FAT32 serial FFFFFFFF, another card")
            << 32 << Serial::AllOnes << false << "other" << false;
        QTest::newRow("FAT16, its own card, boot sector failing")
            << 16 << Serial::Own << false << "card" << true;
        QTest::newRow("FAT16, another card, boot sector failing")
            << 16 << Serial::Own << false << "other" << true;
        QTest::newRow("FAT32, its own card, boot sector failing")
            << 32 << Serial::Own << false << "card" << true;
    }
    void fatCardsTold()
    {
        QFETCH(int, bits);
        QFETCH(Serial, serial);
        QFETCH(bool, swappedBeforeSave);
        QFETCH(QString, against);
        QFETCH(bool, bootFails);
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        const QByteArray card = FatCard(bits, QStringLiteral("card"), serial);
        const QByteArray second = against == QLatin1String("card") ? card : FatCard(bits, against, serial);
        const QByteArray swapped = FatCard(bits, QStringLiteral("other"), serial);
        QVERIFY(!card.isEmpty() && second.size() == card.size() && swapped.size() == card.size());
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        {
            LiveVolume live(card, FsFamilyCode::Fat);
            ScanFrom(FsFamilyCode::Fat, 0, uint64_t(card.size()) / 512);
            if (swappedBeforeSave)
                ServeCard(swapped);
            QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        }
        ResetResumeState();
        theApp.g_nListMode = ListMode::NormalList;

        LiveVolume live(second, FsFamilyCode::Fat);
        g_pSelectedDrive = nullptr;
        if (bootFails)
            ServeCard(second, 0, 1);
        const Resumed resumed = Resume(file, true);
        const QHash<QString, QByteArray> saved = SaveAll(temp.filePath(QStringLiteral("resumed")));
        if (against == QLatin1String("card")) {
            QVERIFY2(resumed.hints.isEmpty() && resumed.others.isEmpty(), qPrintable(resumed.told()));
            // Without its boot sector a FAT16 volume's layout is placed as most have it, and told.
            for (const QString &error : resumed.errors)
                QCOMPARE(error, LayoutUnconfirmedText());
            CheckPhotos(saved, QStringLiteral("card"));
        } else {
            // Told as another card where its own boot sector holds another serial; where no serial
            // tells, only that its files differ.
            if (serial == Serial::Own && !bootFails) {
                QCOMPARE(resumed.others, QStringList{QStringLiteral("CARD (/media/card)")});
                QVERIFY(resumed.errors.isEmpty());
            } else {
                QCOMPARE(resumed.errors, QStringList{MediumNotToldText(RefusalReason::FilesDiffer)});
                QVERIFY(resumed.others.isEmpty());
            }
            QVERIFY(resumed.hints.isEmpty());
            QVERIFY(theApp.g_EntryById.isEmpty());
            QVERIFY2(saved.isEmpty(), qPrintable(QStringList(saved.keys()).join(u'\n')));
        }
    }

    // Two cards of the same size and label in two readers, each the volume of its own: the scan of
    // one is resumed against that one, wherever it stands in the drive list, also when a rebuilt
    // list (the cards the other way round) is swapped in between the page's check and the start:
    // the run takes the card the check found, never an entry of the list it looked through.
    void scannedCardAmongTwo_data()
    {
        QTest::addColumn<bool>("scannedFirst");
        QTest::addColumn<bool>("rebuiltAfterCheck");
        QTest::newRow("the scanned card listed first") << true << false;
        QTest::newRow("the scanned card listed second") << false << false;
        QTest::newRow("listed first, the list rebuilt after the check") << true << true;
        QTest::newRow("listed second, the list rebuilt after the check") << false << true;
    }
    void scannedCardAmongTwo()
    {
        QFETCH(bool, scannedFirst);
        QFETCH(bool, rebuiltAfterCheck);
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        const QByteArray card = FatCard(32, QStringLiteral("card"));
        const QByteArray other = FatCard(32, QStringLiteral("other"));
        QVERIFY(!card.isEmpty() && other.size() == card.size());
        constexpr uint8_t kOtherVolume = kVolume + 1;
        const auto addCard = [](DriveLists &lists, uint8_t io, const QByteArray &bytes, const QString &name) {
            return ListCard(lists, io, std::make_shared<MemorySectorSource>(bytes), name);
        };
        const auto listBoth = [&](DriveLists &lists, bool first) {
            DriveEntry *scanned = nullptr;
            if (!first)
                addCard(lists, kOtherVolume, other, QStringLiteral("CARD (/media/b)"));
            scanned = addCard(lists, kVolume, card, QStringLiteral("CARD (/media/a)"));
            if (first)
                addCard(lists, kOtherVolume, other, QStringLiteral("CARD (/media/b)"));
            return scanned;
        };
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        FreeDriveLists();
        g_pSelectedDrive = listBoth(g_DriveLists, scannedFirst);
        ScanFrom(FsFamilyCode::Fat, 0, uint64_t(card.size()) / 512);
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        ResetResumeState();
        theApp.g_nListMode = ListMode::NormalList;
        FreeDriveLists();
        listBoth(g_DriveLists, scannedFirst);
        g_pSelectedDrive = nullptr;

        const Resumed resumed = Resume(file, true, [&] {
            if (!rebuiltAfterCheck)
                return;
            DriveLists rebuilt;
            listBoth(rebuilt, !scannedFirst);
            SwapInDriveLists(rebuilt);
        });
        QVERIFY2(resumed.taken(), qPrintable(resumed.told()));
        QVERIFY(g_pSelectedDrive && VolumeDetailOf(g_pSelectedDrive));
        QCOMPARE(int(VolumeDetailOf(g_pSelectedDrive)->IoDrive), int(kVolume));
        CheckPhotos(SaveAll(temp.filePath(QStringLiteral("resumed"))), QStringLiteral("card"));
        FreeDriveLists();
        DeviceTable::instance().removeVolume(kVolume);
        DeviceTable::instance().removeVolume(kOtherVolume);
    }

    // A card whose first sectors fail by the time its scan is saved: the save asks the card for
    // nothing, and the resume (the page's check, then the worker) asks each of its boot sectors at
    // most once, telling the card by its fingerprint.
    void failingCardAskedOnce()
    {
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        const QByteArray card = FatCard(32, QStringLiteral("card"));
        QVERIFY(!card.isEmpty());
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        {
            LiveVolume live(card, FsFamilyCode::Fat);
            ScanFrom(FsFamilyCode::Fat, 0, uint64_t(card.size()) / 512);
            const auto failing = ServeCard(card, 0, 8);
            QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
            QCOMPARE(failing->reads(), 0);
        }
        ResetResumeState();
        theApp.g_nListMode = ListMode::NormalList;

        LiveVolume live(card, FsFamilyCode::Fat);
        g_pSelectedDrive = nullptr;
        const auto failing = ServeCard(card, 0, 8);
        const Resumed resumed = Resume(file, true);
        QVERIFY2(resumed.hints.isEmpty() && resumed.others.isEmpty(), qPrintable(resumed.told()));
        QVERIFY(!theApp.g_EntryById.isEmpty());
        QCOMPARE(failing->readsOf(0), 1);
        QCOMPARE(failing->readsOf(6), 1);
    }

    // The raw scan of a card's disk in a card reader, which reports its own serial whatever card it
    // holds: resumed with another card of the same size in the reader, the scan is refused before
    // anything is listed; with the scanned card, every photo comes back byte for byte. A file that
    // keeps no fingerprint (an earlier writer's) confirms nothing, and the card is taken with the
    // notice. The card with a photo edited since the scan (16 of its bytes) is told by the serial of
    // the volume the disk holds, read from the disk's start as the scan read it (from sector 0 on a
    // card formatted without a table, else from the volume its table's first entry places), with a
    // sample that still holds its 4 KiB: taken with the notice that some of its files differ. Where
    // that volume keeps no serial that tells, the refusal says only that its files differ.
    void diskScanResumedAgainst_data()
    {
        QTest::addColumn<QString>("against"); // "edited": its own, a sampled photo's bytes 3000-3015 changed
        QTest::addColumn<Serial>("serial");
        QTest::addColumn<bool>("partitioned"); // the card's volume in a partition at 2048, else at 0
        QTest::addColumn<bool>("oldFile");
        QTest::addColumn<Told>("told");
        QTest::newRow("its own card") << "card" << Serial::Own << false << false << Told::Nothing;
        QTest::newRow("another card") << "other" << Serial::Own << false << false << Told::OtherMedium;
        QTest::newRow("another card with the same sizes")
            << "same" << Serial::Own << false << false << Told::OtherMedium;
        QTest::newRow("its own card, a file without fingerprint")
            << "card" << Serial::Own << false << true << Told::NothingKept;
        QTest::newRow("its own card, a photo edited")
            << "edited" << Serial::Own << false << false << Told::Changed;
        QTest::newRow("its own card in a partition, a photo edited")
            << "edited" << Serial::Own << true << false << Told::Changed;
        QTest::newRow("another card in a partition")
            << "other" << Serial::Own << true << false << Told::OtherMedium;
        QTest::newRow("its own card without a serial, a photo edited")
            << "edited" << Serial::Zero << false << false << Told::NotTold;
        QTest::newRow("another card of one serial")
            << "other" << Serial::Shared << true << false << Told::NotTold;
        QTest::newRow("its own card, a photo edited, a file without the volume's serial")
            << "edited" << Serial::Own << true << true << Told::NotTold;
    }
    void diskScanResumedAgainst()
    {
        QFETCH(QString, against);
        QFETCH(Serial, serial);
        QFETCH(bool, partitioned);
        QFETCH(bool, oldFile);
        QFETCH(Told, told);
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        const auto disk = [&](const QString &set) {
            const QByteArray volume = FatCard(32, set, serial);
            if (!partitioned || volume.isEmpty())
                return volume;
            return Mbr({{uint8_t(0x0C), 2048, uint32_t(volume.size() / 512)}}) +
                   QByteArray(2047 * 512, '\0') + volume;
        };
        const bool edited = against == QLatin1String("edited");
        const QByteArray card = disk(QStringLiteral("card"));
        QByteArray second = against == QLatin1String("card") || edited ? card : disk(against);
        QVERIFY(!card.isEmpty() && second.size() == card.size());
        const uint64_t sectors = uint64_t(card.size()) / 512;
        // The reader's disk, holding `bytes`, as the drive list lists it: "Drive 1", the reader's serial.
        const auto inReader = [&](const QByteArray &bytes) {
            FreeDriveLists();
            DeviceSlot slot;
            slot.source = std::make_shared<MemorySectorSource>(bytes);
            slot.media = MediaKind::Removable;
            DeviceTable::instance().setDisk(0, slot);
            DriveEntry *entry = AppendDriveEntry(RemovableDisk);
            SetFieldText(entry->Name, QStringLiteral("Drive 1"));
            SetFieldText(entry->SizeText, sizeof entry->SizeText, "17.00 MB");
            DiskDetail *d = AttachDiskDetail(entry);
            d->DriveNumber = 0x80;
            d->TotalSectors = sectors;
            d->Identity = new DiskIdentity;
            std::strcpy(d->Identity->Serial, "READER-0001");
            return entry;
        };
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        g_pSelectedDrive = inReader(card);
        theApp.g_nScanSectorSize = 512;
        {
            RawFileSys scan;
            scan.ScanSectors(0, sectors, 0x80);
        }
        QVERIFY(theApp.g_nFilesFound.load() >= uint32_t(kPhotos));
        // 16 bytes of the second file sampled, inside its first 4 KiB.
        QByteArray edit;
        if (edited) {
            const FingerprintSample sample = ScannedSource::Current().fingerprint.samples[1];
            QCOMPARE(int(sample.sectors), int(kSampleSectors));
            const qsizetype at = qsizetype(sample.sector * 512 + 3000);
            edit = second.mid(at, 16);
            for (qsizetype i = 0; i < 16; ++i)
                second[at + i] = char(second[at + i] ^ 0x5A);
        }
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            // The serial of the volume the disk holds is kept where it tells.
            const qsizetype kept =
                qsizetype(ScanInfoLayout::HeaderSize + ScanInfoLayout::Vol + DiskVolumeLayout::Length);
            QCOMPARE(int(bytes[kept]), serial == Serial::Zero ? 0 : 4);
            if (oldFile && !edited) {
                QVERIFY(MakeEarlierFile(f, bytes));
            } else if (oldFile) {
                // Kept its fingerprint, not the serial (as a file of the last version).
                bytes[kept] = 0;
                QVERIFY(f.seek(0) && f.write(bytes) == bytes.size());
            }
        }
        ResetResumeState();
        theApp.g_nListMode = ListMode::NormalList;
        inReader(second);

        const Resumed resumed = Resume(file, true);
        // What each listed file holds where the resumed scan reads it: the disk in the reader now.
        QSet<QByteArray> listed;
        for (const DosDirRef *ref : std::as_const(theApp.g_EntryById)) {
            QByteArray bytes(qsizetype(ref->pEntry->nSize), '\0');
            QVERIFY(ReadWriteSectors(SourceDriveNumber(g_pSelectedDrive), ref->pEntry->nStart, bytes.data(),
                                     uint32_t(bytes.size())));
            listed.insert(bytes);
        }
        switch (told) {
        case Told::Nothing:
        case Told::NothingKept:
        case Told::Changed: {
            QVERIFY2(resumed.hints.isEmpty() && resumed.others.isEmpty(), qPrintable(resumed.told()));
            const QStringList notice =
                told == Told::Nothing ? QStringList()
                : told == Told::NothingKept
                    ? QStringList{MediumUnconfirmedText(UnconfirmedReason::NothingKept)}
                    : QStringList{MediumUnconfirmedText(UnconfirmedReason::FilesChanged)};
            QCOMPARE(resumed.errors, notice);
            // Every photo as the card holds it now: the edited one with its 16 bytes changed.
            int changed = 0;
            for (int n = 1; n <= kPhotos; ++n) {
                const QByteArray photo = CardPhoto(QStringLiteral("card"), n);
                if (listed.contains(photo))
                    continue;
                QByteArray now = photo;
                for (qsizetype i = 0; i < 16; ++i)
                    now[3000 + i] = char(now[3000 + i] ^ 0x5A);
                QVERIFY2(edited && listed.contains(now), qPrintable(PhotoName(n)));
                QCOMPARE(photo.mid(3000, 16), edit);
                ++changed;
            }
            QCOMPARE(changed, edited ? 1 : 0);
            break;
        }
        case Told::OtherMedium:
            QCOMPARE(resumed.others, QStringList{QStringLiteral("Drive 1")});
            QVERIFY(resumed.hints.isEmpty() && resumed.errors.isEmpty());
            QVERIFY(listed.isEmpty());
            break;
        case Told::NotTold:
            QCOMPARE(resumed.errors, QStringList{MediumNotToldText(RefusalReason::FilesDiffer)});
            QVERIFY(resumed.hints.isEmpty() && resumed.others.isEmpty());
            QVERIFY(listed.isEmpty());
            break;
        }
        FreeDriveLists();
        DeviceTable::instance().removeDisk(0);
    }
};

QTEST_MAIN(TestVolumeIdentity)
#include "tst_volumeidentity.moc"

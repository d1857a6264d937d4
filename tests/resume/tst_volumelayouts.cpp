// FAT and exFAT volumes laid out as their formatters lay them out when asked to, rather than as most
// volumes are: an exFAT heap that does not follow the FAT at the FAT's own alignment (mkfs.exfat -b),
// with clusters of one sector too (a folder kept in one run over 21 clusters, with entry sets that
// begin in one cluster and end in the next), FAT volumes of one FAT (mkfs.fat -f 1), FAT12 and FAT16
// volumes with a reserved area of 32 sectors or more, a FAT32 volume with fewer, a FAT12 FAT of 16 sectors,
// FAT volumes of every media byte (mkfs.fat -M, mformat -f 720), and volumes of 1024-, 2048- and 4096-byte
// sectors. Each holds nine photos in /DCIM, the last one deleted; on the FAT volumes that are walked the live
// photos lie in pieces between the clusters of other files. Each is scanned and everything found is saved;
// the scan is saved, resumed and everything saved again: both times every photo comes back byte for byte, the
// live ones at their paths. A volume of sectors other than 512 bytes is not walked: the sector scan gives its
// photos back without their names.
//
// A resumed scan takes what the scan file does not keep (where the exFAT heap starts, how many FATs
// there are) from the volume's boot sector, or its copy; without either it finds the exFAT heap by
// the root folder and a second FAT where two would put it (the table itself, not only the bytes a FAT
// begins with), and where nothing tells, it says so.

#include "ResumeKit.h"
#include "recovery/RecoveryKit.h"
#include "scanners/fat/FatTestKit.h"

#include "media/ByteReader.h"
#include "media/GlobalApp.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoSave.h"

#include <QtTest>

namespace {

constexpr int kPhotos = 9; // the last one deleted

QByteArray Photo(int n)
{
    return ReadAll(QStringLiteral(QUARVEL_FIXTURES "/layouts/photo%1.jpg").arg(n));
}

QString PhotoName(int n)
{
    return QStringLiteral("IMG_000%1.JPG").arg(n);
}

// The volume of a row: an exFAT fixture, or a FAT volume made with mkfs.fat (or, when the options
// begin with "mformat", mformat) and mtools, formatted again with mformat and `over` when given,
// its photos `fragmented` or not.
QByteArray MakeVolume(const QString &fixture, const QStringList &mkfs, int kib, bool fragmented,
                      const QStringList &over = {})
{
    if (!fixture.isEmpty())
        return qUncompress(ReadAll(QUARVEL_FIXTURES "/layouts/" + fixture + ".img.qz"));
    const bool mformat = mkfs.value(0) == QLatin1String("mformat");
    FatImage image(mformat ? mkfs.mid(1) : mkfs, kib,
                   mformat ? FatImage::Formatter::Mformat : FatImage::Formatter::MkfsFat);
    if (!image.isValid() || (!over.isEmpty() && !image.reformat(over)) || !image.mkdir(QStringLiteral("/DCIM")))
        return {};
    if (fragmented && !image.fragmentFreeSpace(QStringLiteral("/FILL"), 32))
        return {};
    for (int n = 1; n <= kPhotos; ++n)
        if (!image.put(QStringLiteral("/DCIM/") + PhotoName(n), Photo(n)))
            return {};
    if (!image.del(QStringLiteral("/DCIM/") + PhotoName(kPhotos)))
        return {};
    return image.bytes();
}

// Writes what a FAT begins with (F8 FF FF) at the start of the sector after the first FAT of the
// volume whose intact boot sector is at the start of `image`.
void MarkAfterFirstFat(QByteArray &image, const QByteArray &boot)
{
    const ByteReader b(boot);
    const uint32_t perFat = b.u16le(22) ? b.u16le(22) : b.u32le(36);
    image.replace(qsizetype(b.u16le(14) + perFat) * 512, 3, QByteArray("\xF8\xFF\xFF", 3));
}

// Saves everything found into `dest`, then checks it: every photo's bytes among the files saved;
// when the volume was walked, each live photo at its path; and no file under a photo's name holds
// other bytes.
void CheckSaved(const QString &dest, bool walked)
{
    QSavingFilesThread saver;
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(SaveEverything(saver, dest));
    QSet<QByteArray> saved;
    QHash<QString, QByteArray> byName;
    for (const QString &f : FilesBelow(dest)) {
        const QByteArray bytes = ReadAll(dest + u'/' + f);
        saved.insert(Sha256(bytes));
        byName.insert(f.section(u'/', -1), bytes);
    }
    for (int n = 1; n <= kPhotos; ++n) {
        const QByteArray photo = Photo(n);
        QVERIFY2(saved.contains(Sha256(photo)), qPrintable(PhotoName(n)));
        if (byName.contains(PhotoName(n)))
            QVERIFY2(byName.value(PhotoName(n)) == photo, qPrintable(PhotoName(n)));
        if (walked && n < kPhotos)
            QCOMPARE(ReadAll(dest + QStringLiteral("/Root/DCIM/") + PhotoName(n)), photo);
    }
}

void ZeroSectors(QByteArray &image, const QList<int> &sectors)
{
    for (const int s : sectors)
        image.replace(qsizetype(s) * 512, 512, QByteArray(512, '\0'));
}

// Writes `media` as the first byte of every FAT of the FAT volume whose boot sector is at the start
// of `image`.
void SetFatIds(QByteArray &image, uint8_t media)
{
    const QByteArray boot = image.left(512);
    const ByteReader b(boot);
    const uint32_t perFat = b.u16le(22) ? b.u16le(22) : b.u32le(36);
    for (uint32_t copy = 0; copy < b.u8(16); ++copy)
        image[qsizetype(b.u16le(14) + copy * perFat) * 512] = char(media);
}

// Scans the FAT volume `scanned` (its photos made by MakeVolume) as a live volume, saves everything
// and checks it (CheckSaved), saves the scan, resumes it against `resumed` and checks what it saves
// again.
void LiveAndResumed(const QByteArray &scanned, const QByteArray &resumed, bool walked)
{
    QTemporaryDir temp;
    const QString file = temp.filePath(QStringLiteral("card.DAT"));
    {
        LiveVolume served(scanned, FsFamilyCode::Fat);
        ScanSelected(FsFamilyCode::Fat, uint64_t(scanned.size()) / 512);
        QCOMPARE(theApp.g_pDosPartition->m_bNoBoot != 0, !walked);
        CheckSaved(temp.filePath(QStringLiteral("scanned")), walked);
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        theApp.ResetScanState();
        g_pSelectedDrive = nullptr;
    }
    LiveVolume served(resumed, FsFamilyCode::Fat);
    QStringList errors;
    QVERIFY2(ResumeFrom(file, &errors), qPrintable(errors.join(u'\n')));
    CheckSaved(temp.filePath(QStringLiteral("resumed")), walked);
}

} // namespace

class TestVolumeLayouts : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ResetResumeState(); }

    void liveAndResumed_data()
    {
        QTest::addColumn<QString>("fixture"); // an exFAT fixture, or empty for a FAT volume
        QTest::addColumn<QStringList>("mkfs");
        QTest::addColumn<int>("kib");
        QTest::addColumn<bool>("walked");
        const bool walked = true, carved = false;
        QTest::newRow("exFAT, heap off the FAT's alignment") << "exfat-b2k" << QStringList() << 0 << walked;
        QTest::newRow("exFAT, heap off the FAT's alignment, one-sector clusters")
            << "exfat-b2k-c512" << QStringList() << 0 << walked;
        QTest::newRow("exFAT, 4096-byte sectors") << "exfat-4k" << QStringList() << 0 << carved;
        QTest::newRow("FAT32, one FAT") << QString() << QStringList{"-F", "32", "-f", "1"} << 34816 << walked;
        QTest::newRow("FAT16, one FAT") << QString() << QStringList{"-F", "16", "-f", "1"} << 16384 << walked;
        QTest::newRow("FAT12, one FAT") << QString() << QStringList{"-F", "12", "-f", "1"} << 4096 << walked;
        QTest::newRow("FAT16, 40 reserved sectors")
            << QString() << QStringList{"-F", "16", "-R", "40"} << 16384 << walked;
        QTest::newRow("FAT12, 34 reserved sectors")
            << QString() << QStringList{"-F", "12", "-R", "34"} << 4096 << walked;
        QTest::newRow("FAT32, 8 reserved sectors")
            << QString() << QStringList{"-F", "32", "-R", "8"} << 34816 << walked;
        QTest::newRow("FAT12, 16 sectors a FAT") << QString() << QStringList{"-F", "12"} << 16384 << walked;
        QTest::newRow("FAT16, 1024-byte sectors")
            << QString() << QStringList{"-F", "16", "-S", "1024"} << 16384 << carved;
        QTest::newRow("FAT12, 1024-byte sectors")
            << QString() << QStringList{"-F", "12", "-S", "1024"} << 4096 << carved;
        QTest::newRow("FAT16, 2048-byte sectors")
            << QString() << QStringList{"-F", "16", "-S", "2048"} << 32768 << carved;
        QTest::newRow("FAT16, media byte F9")
            << QString() << QStringList{"-F", "16", "-M", "0xF9"} << 16384 << walked;
        QTest::newRow("FAT12, media byte FA")
            << QString() << QStringList{"-F", "12", "-M", "0xFA"} << 4096 << walked;
        QTest::newRow("FAT32, media byte FF")
            << QString() << QStringList{"-F", "32", "-M", "0xFF"} << 34816 << walked;
        QTest::newRow("FAT16, one FAT, media byte F0")
            << QString() << QStringList{"-F", "16", "-f", "1", "-M", "0xF0"} << 16384 << walked;
        QTest::newRow("FAT32, one FAT, media byte F9")
            << QString() << QStringList{"-F", "32", "-f", "1", "-M", "0xF9"} << 34816 << walked;
        QTest::newRow("FAT12, mformat -f 720 (media byte F9)")
            << QString() << QStringList{"mformat", "-f", "720"} << 0 << walked;
    }
    void liveAndResumed()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, mkfs);
        QFETCH(int, kib);
        QFETCH(bool, walked);
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        const QByteArray image = MakeVolume(fixture, mkfs, kib, walked);
        QVERIFY(!image.isEmpty());
        const uint8_t family = fixture.isEmpty() ? FsFamilyCode::Fat : FsFamilyCode::ExFat;
        QTemporaryDir temp;
        LiveVolume served(image, family);
        ScanSelected(family, uint64_t(image.size()) / 512);
        const bool noBoot = family == FsFamilyCode::Fat ? theApp.g_pDosPartition->m_bNoBoot != 0
                                                        : theApp.g_pExFat->m_bNoBoot != 0;
        QCOMPARE(noBoot, !walked);
        CheckSaved(temp.filePath(QStringLiteral("scanned")), walked);

        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        theApp.ResetScanState();
        g_pSelectedDrive = nullptr;
        QStringList errors;
        QVERIFY2(ResumeFrom(file, &errors), qPrintable(errors.join(u'\n')));
        CheckSaved(temp.filePath(QStringLiteral("resumed")), walked);
        QCOMPARE(Sha256(served.source->bytes()), Sha256(image));
    }

    // A FAT16 volume formatted over a FAT32 one by a formatter that leaves sector 6 as it was: the
    // FAT32 volume's copy of its boot sector stays there and describes tables the volume no longer
    // has. It is left alone: with the boot sector's field lost the volume gets the sector scan, and a
    // scan saved while the boot sector was whole resumes with its saved layout once it is lost.
    void staleBootCopy_data()
    {
        QTest::addColumn<int>("lostAtScan");   // boot sector byte zeroed before the scan; -1 none
        QTest::addColumn<int>("lostAtResume"); // zeroed after the scan was saved; -1 none
        QTest::newRow("sound") << -1 << -1;
        QTest::newRow("sectors per cluster lost") << 13 << -1;
        QTest::newRow("bytes per sector lost") << 12 << -1;
        QTest::newRow("sectors per cluster lost after the scan was saved") << -1 << 13;
    }
    void staleBootCopy()
    {
        QFETCH(int, lostAtScan);
        QFETCH(int, lostAtResume);
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        const bool walked = lostAtScan < 0;
        QByteArray image = MakeVolume(QString(), {"-F", "32", "-s", "1"}, 65536, walked,
                                      {"-R", "8", "-T", "131072", "-h", "16", "-s", "32"});
        QVERIFY(!image.isEmpty());
        QVERIFY(image.mid(6 * 512 + 82, 5) == "FAT32" && image.mid(54, 5) == "FAT16");
        if (lostAtScan >= 0)
            image[lostAtScan] = 0;
        QByteArray resumed = image;
        if (lostAtResume >= 0)
            resumed[lostAtResume] = 0;
        LiveAndResumed(image, resumed, walked);
    }

    // Both FATs begin with a valid media byte other than the boot sector's (F8), and agree: they are
    // the volume's tables, and its fragmented photos come back whole, live and resumed. A volume of
    // one FAT has nothing to agree with: its FAT is not taken.
    void fatsOfAnotherMediaByte_data()
    {
        QTest::addColumn<QStringList>("mkfs");
        QTest::addColumn<int>("kib");
        QTest::addColumn<int>("fatId");
        QTest::addColumn<bool>("taken");
        QTest::newRow("FAT16, FATs beginning F0") << QStringList{"-F", "16"} << 16384 << 0xF0 << true;
        QTest::newRow("FAT32, FATs beginning F0") << QStringList{"-F", "32"} << 34816 << 0xF0 << true;
        QTest::newRow("FAT12, FATs beginning FF") << QStringList{"-F", "12"} << 4096 << 0xFF << true;
        QTest::newRow("FAT16, one FAT beginning F0")
            << QStringList{"-F", "16", "-f", "1"} << 16384 << 0xF0 << false;
    }
    void fatsOfAnotherMediaByte()
    {
        QFETCH(QStringList, mkfs);
        QFETCH(int, kib);
        QFETCH(int, fatId);
        QFETCH(bool, taken);
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        QByteArray image = MakeVolume(QString(), mkfs, kib, true);
        QVERIFY(!image.isEmpty());
        QCOMPARE(uint8_t(image[21]), uint8_t(0xF8));
        SetFatIds(image, uint8_t(fatId));
        if (taken) {
            LiveAndResumed(image, image, true);
            return;
        }
        LiveVolume served(image, FsFamilyCode::Fat);
        ScanSelected(FsFamilyCode::Fat, uint64_t(image.size()) / 512);
        QCOMPARE(theApp.g_pDosPartition->m_nFatState, uint8_t(2));
    }

    // A scan file whose FAT kind is not the one the volume's boot sector gives (a damaged file, or one
    // written before the kind was told by the cluster count): the table is read with the boot
    // sector's kind, as the scan read it.
    void fileOfAnotherKind_data()
    {
        QTest::addColumn<QStringList>("mkfs");
        QTest::addColumn<int>("kib");
        QTest::addColumn<int>("fileKind");
        const int fat12 = FatKindCode::Fat12, fat16 = FatKindCode::Fat16, fat32 = FatKindCode::Fat32;
        QTest::newRow("FAT32 that the file calls FAT16") << QStringList{"-F", "32"} << 34816 << fat16;
        QTest::newRow("FAT32 that the file calls FAT12") << QStringList{"-F", "32"} << 34816 << fat12;
        QTest::newRow("FAT16 that the file calls FAT12") << QStringList{"-F", "16"} << 16384 << fat12;
        QTest::newRow("FAT16 of 40 reserved sectors that the file calls FAT32")
            << QStringList{"-F", "16", "-R", "40"} << 16384 << fat32;
        QTest::newRow("FAT12 that the file calls FAT16") << QStringList{"-F", "12"} << 4096 << fat16;
    }
    void fileOfAnotherKind()
    {
        QFETCH(QStringList, mkfs);
        QFETCH(int, kib);
        QFETCH(int, fileKind);
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        const QByteArray image = MakeVolume(QString(), mkfs, kib, true);
        QVERIFY(!image.isEmpty());
        QTemporaryDir temp;
        LiveVolume served(image, FsFamilyCode::Fat);
        ScanSelected(FsFamilyCode::Fat, uint64_t(image.size()) / 512);
        QVERIFY(theApp.g_pDosPartition->m_nFatKind != fileKind);
        theApp.g_pDosPartition->m_nFatKind = uint8_t(fileKind);
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        theApp.ResetScanState();
        g_pSelectedDrive = nullptr;
        QStringList errors;
        QVERIFY2(ResumeFrom(file, &errors), qPrintable(errors.join(u'\n')));
        CheckSaved(temp.filePath(QStringLiteral("resumed")), true);
    }

    void resumedWithoutBootSector_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("mkfs");
        QTest::addColumn<int>("kib");
        QTest::addColumn<QList<int>>("lost"); // sectors zeroed after the scan was saved
        QTest::addColumn<bool>("marked");     // the sector after the first FAT then begins F8 FF FF
        QTest::addColumn<bool>("confirmed");  // the layout is placed without a word
        const bool marked = true;
        QTest::newRow("exFAT, main boot sector lost")
            << "exfat-b2k" << QStringList() << 0 << QList<int>{0} << !marked << true;
        QTest::newRow("exFAT, both boot sectors lost: the heap by the root folder")
            << "exfat-b2k" << QStringList() << 0 << QList<int>{0, 12} << !marked << true;
        QTest::newRow("exFAT, one-sector clusters, both boot sectors lost")
            << "exfat-b2k-c512" << QStringList() << 0 << QList<int>{0, 12} << !marked << true;
        QTest::newRow("FAT32, one FAT, main boot sector lost")
            << QString() << QStringList{"-F", "32", "-f", "1"} << 34816 << QList<int>{0} << !marked << true;
        QTest::newRow("FAT16, two FATs, boot sector lost: the second FAT")
            << QString() << QStringList{"-F", "16"} << 16384 << QList<int>{0} << !marked << true;
        QTest::newRow("FAT16, media byte F9, two FATs, boot sector lost: the second FAT")
            << QString() << QStringList{"-F", "16", "-M", "0xF9"} << 16384 << QList<int>{0} << !marked
            << true;
        QTest::newRow("FAT32, media byte FA, two FATs, both boot sectors lost: the second FAT")
            << QString() << QStringList{"-F", "32", "-M", "0xFA"} << 34816 << QList<int>{0, 6} << !marked
            << true;
        QTest::newRow("FAT32, one FAT, both boot sectors lost")
            << QString() << QStringList{"-F", "32", "-f", "1"} << 34816 << QList<int>{0, 6} << !marked
            << false;
        QTest::newRow("FAT12, one FAT, boot sector lost")
            << QString() << QStringList{"-F", "12", "-f", "1"} << 4096 << QList<int>{0} << !marked << false;
        // What follows the one FAT begins as a second FAT would: that is no second FAT yet.
        QTest::newRow("FAT32, one FAT, both boot sectors lost, F8 FF FF after the FAT")
            << QString() << QStringList{"-F", "32", "-f", "1"} << 34816 << QList<int>{0, 6} << marked
            << false;
        QTest::newRow("FAT16, one FAT, boot sector lost, F8 FF FF after the FAT")
            << QString() << QStringList{"-F", "16", "-f", "1"} << 16384 << QList<int>{0} << marked << false;
    }
    void resumedWithoutBootSector()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, mkfs);
        QFETCH(int, kib);
        QFETCH(QList<int>, lost);
        QFETCH(bool, marked);
        QFETCH(bool, confirmed);
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        QByteArray image = MakeVolume(fixture, mkfs, kib, true);
        QVERIFY(!image.isEmpty());
        const uint8_t family = fixture.isEmpty() ? FsFamilyCode::Fat : FsFamilyCode::ExFat;
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        {
            LiveVolume served(image, family);
            ScanSelected(family, uint64_t(image.size()) / 512);
            QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
            theApp.ResetScanState();
            g_pSelectedDrive = nullptr;
        }
        const QByteArray boot = image.left(512);
        ZeroSectors(image, lost);
        if (marked)
            MarkAfterFirstFat(image, boot);
        LiveVolume served(image, family);
        QStringList errors;
        const bool clean = ResumeFrom(file, &errors);
        if (confirmed) {
            QVERIFY2(clean, qPrintable(errors.join(u'\n')));
            CheckSaved(temp.filePath(QStringLiteral("resumed")), true);
        } else {
            // The entries are listed all the same, with the notice that where they lie is a guess.
            QCOMPARE(errors, QStringList{LayoutUnconfirmedText()});
            QVERIFY(!theApp.g_EntryById.isEmpty());
        }
    }
};

QTEST_MAIN(TestVolumeLayouts)
#include "tst_volumelayouts.moc"

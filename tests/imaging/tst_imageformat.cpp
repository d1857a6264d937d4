// The disk-image tail (detail record and trailer) as the worker writes it, against golden tails made
// from the format's tables by scripts/make-fixtures-imaging.py, and read back by the drive list and
// the range setter.
#include "ImagingKit.h"

#include "imaging/ScanRange.h"
#include "media/DriveList.h"
#include "media/ImageTrailer.h"

#include <QTemporaryDir>
#include <QTest>

// Checks the image tail the worker appends after the copied sectors and how the drive list and the
// range setter read it back; each row builds its media in m_dir, which lives for the whole test
// case.
class TestImageFormat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void goldenTails_data();
    void goldenTails();
    void readersTestTheTrailer_data();
    void readersTestTheTrailer();
    void nameField_data();
    void nameField();
    void opticalDiscCountsUnitsOf512();

private:
    QTemporaryDir m_dir;
};

// With the clock fixed at GoldenClock and the C locale, the created text comes out as "2015/6/23
// Tue 14:05:09" in both the golden tails and the checks.
void TestImageFormat::initTestCase()
{
    FixImagingClock();
}

// Freeing the drive lists after each row means the next row's AddImageFileEntry result is read
// from an empty list, and image mode is switched off again for rows that do not set it.
void TestImageFormat::cleanup()
{
    FreeDriveLists();
    theApp.g_bImageMode = 0;
    theApp.g_strImagePath.clear();
}

void TestImageFormat::goldenTails_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("imageKind");
    QTest::newRow("fixed disk: region of the disk, identity kept") << int(FixedDisk) << 6;
    QTest::newRow("removable disk: 94 zero bytes of identity") << int(RemovableDisk) << 10;
    QTest::newRow("volume: from its first sector, family byte") << int(Volume) << 7;
    // The optical region of 1000 sectors of 2048 bytes becomes 4000 units of 512 in the tail.
    QTest::newRow("optical drive: 2048-byte sectors counted in fours") << int(OpticalDrive) << 8;
}

void TestImageFormat::goldenTails()
{
    QFETCH(int, kind);
    QFETCH(int, imageKind);
    GoldenSource s(kind);
    // The 16 extra sectors let a read past the region's end show up as extra bytes in the file.
    const uint64_t sectors = s.end + 16; // the medium goes on past the region
    const QByteArray medium = NumberedSectors(sectors, s.sectorSize);
    ServedMedium served(s.drive, std::make_shared<MemorySectorSource>(medium, s.sectorSize), s.sectorSize);
    const QString path = m_dir.filePath(QStringLiteral("golden-%1.img").arg(kind));

    QCreateImageThread worker;
    RunImaging(worker, &s.entry, s.first, s.end, path);
    QCOMPARE(int(worker.LastOutcome().result), int(ImagingOutcome::Result::Completed));

    const QByteArray golden = ReadFileBytes(QStringLiteral(QUARVEL_FIXTURES "/imaging/") + s.tailFile);
    QVERIFY(!golden.isEmpty());
    const QByteArray data =
        medium.mid(qsizetype(s.first * s.sectorSize), qsizetype((s.end - s.first) * s.sectorSize));
    const QByteArray file = ReadFileBytes(path);
    // The file must be exactly the region's bytes followed by the golden tail; any padding or
    // overrun changes the size.
    QCOMPARE(file.size(), data.size() + golden.size());
    QVERIFY(file.startsWith(data));
    QCOMPARE(file.mid(data.size()).toHex(), golden.toHex());

    // The drive list reads it back as an image source.
    const uint32_t units = uint32_t((s.end - s.first) * s.sectorSize / 512);
    // units is the region in 512-byte units: for example, a volume gives (3072 − 2048) × 512 / 512
    // = 1024, and an optical drive gives 1000 × 2048 / 512 = 4000.
    QCOMPARE(AddImageFileEntry(path), ImageFileCheck::Added);
    DriveEntry *image = g_pDriveList;
    QVERIFY(image);
    QCOMPARE(int(image->Kind), imageKind);
    QCOMPARE(FieldText(image->CreatedText), QString("2015/6/23 Tue 14:05:09"));
    char16_t size[32] = {};
    SectorsToSizeText(units, size);
    QCOMPARE(FieldText(image->SizeText, sizeof image->SizeText), FieldText(size));
    // Kinds 6 and 10 are the disk images. They carry a DiskDetail whose identity is filled from
    // the record.
    if (imageKind == 6 || imageKind == 10) {
        const DiskDetail *d = DiskDetailOf(image);
        QVERIFY(d && d->Identity);
        QCOMPARE(d->TotalSectors, DiskDetailOf(&s.entry)->TotalSectors); // the whole disk, not the region
        QCOMPARE(d->BytesPerSector, 512u);
        QCOMPARE(FieldText(d->SizeText), FieldText(DiskDetailOf(&s.entry)->SizeText));
        QCOMPARE(QByteArray(d->Identity->Model), QByteArray(imageKind == 6 ? "ST500DM002-1BD142" : ""));
        // The removable disk's identity is stored as zeros, so both Model and Temperature read
        // back empty, even though the source had "CARD" and 38.
        QCOMPARE(d->Identity->Temperature, imageKind == 6 ? 38u : 0u);
    } else if (imageKind == 7) {
        const VolumeDetail *v = VolumeDetailOf(image);
        QVERIFY(v);
        QCOMPARE(v->StartSector, 2048ull);
        QCOMPARE(v->FsFamily, FsFamilyCode::Ntfs);
        QCOMPARE(v->BytesPerSector, 512u);
        QCOMPARE(FieldText(v->SizeText), QString("931.51 GB"));
    } else {
        QVERIFY(!image->Detail); // readers skip an optical image's record
    }

    // The range setter reads the count in image mode.
    theApp.g_bImageMode = 1;
    theApp.g_strImagePath = path;
    // The start is set to 5 so that resetting it to 0 can be observed.
    theApp.g_nRegionStart = theApp.g_nScanStart = 5;
    SetScanRangeFromImage();
    QCOMPARE(quint64(theApp.g_nScanStart), 0ull);
    QCOMPARE(quint64(theApp.g_nRegionEnd), quint64(units));
    QCOMPARE(quint64(theApp.g_nScanEnd), quint64(units));
}

void TestImageFormat::readersTestTheTrailer_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("offset"); // from the trailer's start; -1 none
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("check");
    QTest::addColumn<bool>("rangeSet");
    const int added = int(ImageFileCheck::Added), foreign = int(ImageFileCheck::ForeignImage),
              undefined = int(ImageFileCheck::UndefinedFormat);
    QTest::newRow("as written") << "a.img" << -1 << QByteArray() << added << true;
    // Offset 178 is the first byte after the 42-character signature, which begins at trailer
    // offset 136. Overwriting 264 bytes from there still gives Added.
    QTest::newRow("the signature area after 42 characters is not looked at")
        << "b.img" << 178 << QByteArray(264, 'x') << added << true;
    // Even a foreign image has its range set, because the range setter does not check the
    // signature.
    QTest::newRow("one signature character differs") << "c.img" << 150 << QByteArray("q") << foreign << true;
    QTest::newRow("a kind that is no image kind") << "d.img" << 4 << QByteArray("\x01", 1) << foreign << true;
    // The name check is case-sensitive and looks at the suffix only. Both these rows are refused
    // and leave the range untouched.
    QTest::newRow("disk.IMG: the extension is compared exactly")
        << "disk.IMG" << -1 << QByteArray() << undefined << false;
    QTest::newRow("a name that only contains .img")
        << "e.img.bak" << -1 << QByteArray() << undefined << false;
}

void TestImageFormat::readersTestTheTrailer()
{
    QFETCH(QString, name);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(int, check);
    QFETCH(bool, rangeSet);
    GoldenSource s(Volume);
    QByteArray tail = BuildImageTail(s.entry, 1024, QStringLiteral("2015/6/23 Tue 14:05:09"));
    if (offset >= 0)
        tail.replace(qsizetype(ImageTrailerLayout::VolumeRecordSize) + offset, bytes.size(), bytes);
    const QString path = m_dir.filePath(name);
    // The tail follows 1024 sectors of filler, so an accepted range ends at 1024, the unit count
    // the tail was built with.
    QVERIFY(WriteFileBytes(path, QByteArray(1024 * 512, '\x5A') + tail));
    QCOMPARE(int(AddImageFileEntry(path)), check);
    theApp.g_bImageMode = 1;
    theApp.g_strImagePath = path;
    // The range end is preset to 7 so that a trailer the setter ignores leaves a visible 7.
    theApp.g_nRegionEnd = theApp.g_nScanEnd = 7;
    SetScanRangeFromImage();
    QCOMPARE(quint64(theApp.g_nRegionEnd), rangeSet ? 1024ull : 7ull);
}

void TestImageFormat::nameField_data()
{
    QTest::addColumn<int>("units");
    QTest::newRow("63 units: a terminating zero unit") << 63;
    QTest::newRow("64 units: the field is full, no terminator") << 64;
    QTest::newRow("100 units: the first 64") << 100;
}

void TestImageFormat::nameField()
{
    QFETCH(int, units);
    DriveEntry e;
    e.Kind = RemovableDisk;
    QString name;
    for (int i = 0; i < units; ++i)
        name += QChar(u'A' + i % 26);
    SetFieldText(e.Name, name);
    const QByteArray tail = BuildImageTail(e, 1, QString());
    // A removable-disk tail is a 431-byte detail record followed by the 512-byte trailer.
    QCOMPARE(tail.size(), 431 + 512);
    // The name sits at trailer offset 8, in 64 UTF-16 little-endian units, which is 128 bytes.
    const QByteArray field = tail.mid(431 + 8, 128);
    QString stored;
    for (int i = 0; i < 64; ++i)
        stored += QChar(char16_t(uint8_t(field[2 * i]) | uint8_t(field[2 * i + 1]) << 8));
    // The stored name is cut or zero-padded to 64 units: 63 gives one zero terminator, 64 fills
    // the field exactly, and 100 keeps the first 64.
    QCOMPARE(stored, name.leftJustified(64, QChar(0), true));
    // The signature follows the field directly, whatever the name.
    QCOMPARE(tail.mid(431 + 136, 42), QByteArray(kImageSignature));
}

void TestImageFormat::opticalDiscCountsUnitsOf512()
{
    // A 700 MB disc of 358,400 sectors of 2048 bytes.
    GoldenSource s(OpticalDrive);
    // 358400 sectors of 2048 bytes are 358400 × 4 = 1433600 units of 512.
    const QByteArray tail = BuildImageTail(s.entry, 358400 * 4, QString());
    // The trailer starts at 404, right after the volume record written for an optical source.
    const ByteReader trailer(tail.constData() + 404, 512);
    QCOMPARE(trailer.u32le(0), 1433600u);
    QCOMPARE(trailer.u32le(443), 0u);
    // The record keeps the disc's real 2048-byte sector size, while the trailer counts in units of
    // 512.
    QCOMPARE(ByteReader(tail).u32le(DriveLayout::Vol::BytesPerSector), 2048u);
}

QTEST_GUILESS_MAIN(TestImageFormat)
#include "tst_imageformat.moc"

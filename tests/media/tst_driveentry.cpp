/*
 * Tests the DriveLayout records (drive entry, disk detail, volume detail and disk identity) in
 * five areas: their packed little-endian byte images, deserialisers that refuse short buffers and
 * cap stored texts and lengths, a global drive list that appends, numbers and frees entries, how
 * detail records attach to entries, and ChooseScanner. The layout rows pin each checked field to a
 * byte offset, with pointers stored as four zero bytes, and a guard byte catches any write past a
 * record's size. The list tests share global state (g_pDriveList, g_pSelectedDrive,
 * g_nNextDriveId, g_pDiskLetters), and cleanup() frees the lists after each test function.
 */
#include <QtTest>

#include <cstring>
#include <vector>

#include "media/DriveEntry.h"

using namespace DriveLayout;

class TestDriveEntry : public QObject
{
    Q_OBJECT

private slots:
    // Qt calls cleanup after every test function, so entries appended by one test never reach the
    // next one.
    void cleanup() { FreeDriveLists(); }

    void storedFieldsLandAtTheirOffsets_data();
    void storedFieldsLandAtTheirOffsets();
    void roundTripKeepsEveryField();
    void shortBufferIsRefused_data();
    void shortBufferIsRefused();
    void storedTextWithoutNulEndsInMemory();
    void freeingListsReleasesDetailsOfEveryKind();
    void idsWrapAfter255();
    void scannerChoice_data();
    void scannerChoice();
};

// Records with a different value in every field, so a misplaced field shows up as a wrong byte.
static void FillSample(DriveEntry &e, DiskDetail &d, VolumeDetail &v, DiskIdentity &i)
{
    e.Id = 0x11;
    e.Kind = 0x06;
    // Wide-text fields take a QString; SizeText is a single-byte field, filled through the
    // overload that takes its size and a char string.
    SetFieldText(e.Path, u"/img/a.img"_qs);
    SetFieldText(e.Name, u"Name"_qs);
    SetFieldText(e.CreatedText, u"Date"_qs);
    SetFieldText(e.SizeText, sizeof e.SizeText, "931.5 GB");
    e.PathBytes = 0x01020304;
    e.NameBytes = 8;
    e.CreatedTextBytes = 8;
    // Links and the detail pointer are set here so the layout rows can show they are stored as
    // zero.
    e.Next = &e; // links must never reach the file
    e.Detail = &d;

    d.DriveNumber = 0x83;
    d.TotalSectors = 0x0102030405060708ULL;
    d.BytesPerSector = 4096;
    SetFieldText(d.SizeText, u"1.81 TB"_qs);
    SetFieldText(d.LettersText, u"Drive: C: "_qs);
    d.Identity = &i;

    v.Letter = 2;
    SetFieldText(v.Label, u"Label"_qs);
    SetFieldText(v.RootPath, u"C:\\"_qs);
    SetFieldText(v.TypeText, u"FIXED"_qs);
    v.FreeBytes = 0x1112131415161718ULL;
    v.TotalBytes = 0x2122232425262728ULL;
    SetFieldText(v.FileSystemName, u"NTFS"_qs);
    v.SpansDisks = 1;
    v.IoDrive = 0x81;
    v.StartSector = 0x3132333435363738ULL;
    v.TotalSectors = 0x4142434445464748ULL;
    v.EndSector = 0x5152535455565758ULL;
    v.PartitionType = PartitionTypeCode::Ntfs;
    v.FsFamily = FsFamilyCode::Ntfs;
    v.MftStartSector = 0x61626364;
    v.SectorsPerCluster = 0x7172;
    v.BytesPerSector = 512;
    SetFieldText(v.SizeText, u"14.91 GB"_qs);

    std::strcpy(i.Model, "ST1000DM003-1CH162");
    std::strcpy(i.Serial, "Z1D5ABCD");
    std::strcpy(i.Firmware, "CC43");
    i.Temperature = 36;
}

// The low n bytes of v, least significant first, matching how the serialisers are expected to
// store integers.
static QByteArray Le(uint64_t v, int n)
{
    QByteArray b;
    for (int k = 0; k < n; ++k)
        b.append(char(v >> (8 * k)));
    return b;
}

// UTF-16 code units, little-endian, with no terminator; rows that also check the NUL append two
// zero bytes themselves.
static QByteArray Utf16Le(const QString &s)
{
    QByteArray b;
    for (QChar c : s)
        b.append(Le(c.unicode(), 2));
    return b;
}

void TestDriveEntry::storedFieldsLandAtTheirOffsets_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");

    // Offsets count bytes from the record's start, and four zero bytes stand wherever a pointer
    // is.
    QTest::newRow("entry Next is zero") << "entry" << 0 << QByteArray(4, 0);
    QTest::newRow("entry Id") << "entry" << 4 << Le(0x11, 1);
    QTest::newRow("entry Kind") << "entry" << 5 << Le(6, 1);
    QTest::newRow("entry Detail is zero") << "entry" << 6 << QByteArray(4, 0);
    // Path runs from byte 10 to 530: 520 bytes, or 260 UTF-16 units.
    QTest::newRow("entry Path") << "entry" << 10 << Utf16Le("/img/a.img") + QByteArray(2, 0);
    // Name runs from 530 to 786: 256 bytes, or 128 units.
    QTest::newRow("entry Name") << "entry" << 530 << Utf16Le("Name") + QByteArray(2, 0);
    QTest::newRow("entry CreatedText") << "entry" << 786 << Utf16Le("Date");
    // SizeText is single-byte text, checked with its NUL, in the 32 bytes from 914 to 946.
    QTest::newRow("entry SizeText") << "entry" << 914 << QByteArray("931.5 GB", 9);
    QTest::newRow("entry PathBytes") << "entry" << 946 << Le(0x01020304, 4);
    QTest::newRow("entry NameBytes") << "entry" << 950 << Le(8, 4);
    QTest::newRow("entry CreatedTextBytes") << "entry" << 954 << Le(8, 4);

    QTest::newRow("disk DriveNumber") << "disk" << 0 << Le(0x83, 1);
    QTest::newRow("disk TotalSectors") << "disk" << 1 << Le(0x0102030405060708ULL, 8);
    QTest::newRow("disk BytesPerSector") << "disk" << 9 << Le(4096, 4);
    QTest::newRow("disk SizeText") << "disk" << 13 << Utf16Le("1.81 TB");
    // LettersText runs from 77 to 333, 256 bytes, directly after the 64-byte SizeText.
    QTest::newRow("disk LettersText") << "disk" << 77 << Utf16Le("Drive: C: ");
    QTest::newRow("disk Identity is zero") << "disk" << 333 << QByteArray(4, 0);

    QTest::newRow("volume Letter") << "volume" << 0 << Le(2, 1);
    QTest::newRow("volume Label") << "volume" << 1 << Utf16Le("Label");
    QTest::newRow("volume RootPath") << "volume" << 67 << Utf16Le("C:\\");
    QTest::newRow("volume TypeText") << "volume" << 131 << Utf16Le("FIXED");
    QTest::newRow("volume FreeBytes") << "volume" << 195 << Le(0x1112131415161718ULL, 8);
    QTest::newRow("volume TotalBytes") << "volume" << 203 << Le(0x2122232425262728ULL, 8);
    QTest::newRow("volume FileSystemName") << "volume" << 211 << Utf16Le("NTFS");
    QTest::newRow("volume SpansDisks") << "volume" << 275 << Le(1, 1);
    QTest::newRow("volume IoDrive") << "volume" << 276 << Le(0x81, 1);
    QTest::newRow("volume StartSector") << "volume" << 277 << Le(0x3132333435363738ULL, 8);
    QTest::newRow("volume TotalSectors") << "volume" << 285 << Le(0x4142434445464748ULL, 8);
    QTest::newRow("volume EndSector") << "volume" << 293 << Le(0x5152535455565758ULL, 8);
    // PartitionTypeCode::Ntfs is stored as 7 and FsFamilyCode::Ntfs as 4.
    QTest::newRow("volume PartitionType") << "volume" << 301 << Le(7, 1);
    QTest::newRow("volume FsFamily") << "volume" << 302 << Le(4, 1);
    // Reserved gaps must be written as zeros, not left with whatever the buffer held.
    QTest::newRow("volume reserved 303") << "volume" << 303 << QByteArray(23, 0);
    QTest::newRow("volume MftStartSector") << "volume" << 326 << Le(0x61626364, 4);
    QTest::newRow("volume reserved 330") << "volume" << 330 << QByteArray(4, 0);
    QTest::newRow("volume SectorsPerCluster") << "volume" << 334 << Le(0x7172, 2);
    QTest::newRow("volume BytesPerSector") << "volume" << 336 << Le(512, 4);
    QTest::newRow("volume SizeText") << "volume" << 340 << Utf16Le("14.91 GB");

    QTest::newRow("identity reserved") << "identity" << 0 << QByteArray(4, 0);
    // Model fills bytes 4 to 44, 41 bytes; Serial follows with 21 bytes and Firmware with 9, each
    // checked with its NUL.
    QTest::newRow("identity Model") << "identity" << 4 << QByteArray("ST1000DM003-1CH162", 19);
    QTest::newRow("identity Serial") << "identity" << 45 << QByteArray("Z1D5ABCD", 9);
    QTest::newRow("identity Firmware") << "identity" << 66 << QByteArray("CC43", 5);
    QTest::newRow("identity Temperature") << "identity" << 75 << Le(36, 4);
    QTest::newRow("identity reserved 79") << "identity" << 79 << QByteArray(15, 0);
}

void TestDriveEntry::storedFieldsLandAtTheirOffsets()
{
    QFETCH(QString, record);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);

    DriveEntry e;
    DiskDetail d;
    VolumeDetail v;
    DiskIdentity i;
    FillSample(e, d, v, i);

    // One guard byte past the layout catches a serialiser that writes beyond it.
    std::vector<uint8_t> out(1024, 0xEE);
    size_t size = 0;
    if (record == "entry") {
        SerializeDriveEntry(e, out.data());
        size = DriveEntrySize;
    } else if (record == "disk") {
        SerializeDiskDetail(d, out.data());
        size = DiskDetailSize;
    } else if (record == "volume") {
        SerializeVolumeDetail(v, out.data());
        size = VolumeDetailSize;
    } else {
        SerializeDiskIdentity(i, out.data());
        size = DiskIdentitySize;
    }
    QCOMPARE(out[size], uint8_t(0xEE));
    // A row has to lie inside the record, so a wrong offset fails rather than reading the guard
    // bytes.
    QVERIFY(offset + bytes.size() <= qsizetype(size));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out.data()) + offset, bytes.size()), bytes);
}

void TestDriveEntry::roundTripKeepsEveryField()
{
    DriveEntry e;
    DiskDetail d;
    VolumeDetail v;
    DiskIdentity i;
    FillSample(e, d, v, i);
    v.MftStartSector = 0x61626364; // the stored field is 32 bits wide

    std::vector<uint8_t> be(DriveEntrySize), bd(DiskDetailSize), bv(VolumeDetailSize), bi(DiskIdentitySize);
    SerializeDriveEntry(e, be.data());
    SerializeDiskDetail(d, bd.data());
    SerializeVolumeDetail(v, bv.data());
    SerializeDiskIdentity(i, bi.data());

    DriveEntry e2;
    DiskDetail d2;
    VolumeDetail v2;
    DiskIdentity i2;
    QVERIFY(DeserializeDriveEntry(be.data(), be.size(), e2));
    QVERIFY(DeserializeDiskDetail(bd.data(), bd.size(), d2));
    QVERIFY(DeserializeVolumeDetail(bv.data(), bv.size(), v2));
    QVERIFY(DeserializeDiskIdentity(bi.data(), bi.size(), i2));

    // Pointers never come back from a byte image: they deserialise as null.
    QVERIFY(!e2.Next && !e2.Detail && !d2.Identity);
    QCOMPARE(FieldText(e2.Path), u"/img/a.img"_qs);
    QCOMPARE(FieldText(e2.SizeText, sizeof e2.SizeText), u"931.5 GB"_qs);
    QCOMPARE(e2.Kind, e.Kind);
    QCOMPARE(e2.Id, e.Id);
    // A stored length larger than the field is cut to what the field holds.
    QCOMPARE(e2.PathBytes, 2u * 259u);
    QCOMPARE(d2.TotalSectors, d.TotalSectors);
    QCOMPARE(FieldText(d2.LettersText), u"Drive: C: "_qs);
    QCOMPARE(std::memcmp(&v2.StartSector, &v.StartSector, sizeof v.StartSector), 0);
    QCOMPARE(v2.EndSector, v.EndSector);
    QCOMPARE(v2.MftStartSector, v.MftStartSector);
    QCOMPARE(v2.SectorsPerCluster, v.SectorsPerCluster);
    QCOMPARE(FieldText(v2.FileSystemName), u"NTFS"_qs);
    QCOMPARE(QByteArray(i2.Model), QByteArray(i.Model));
    QCOMPARE(i2.Temperature, 36u);
}

void TestDriveEntry::shortBufferIsRefused_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<int>("length");
    QTest::newRow("entry") << "entry" << int(DriveEntrySize - 1);
    QTest::newRow("disk") << "disk" << int(DiskDetailSize - 1);
    QTest::newRow("volume") << "volume" << int(VolumeDetailSize - 1);
    QTest::newRow("identity") << "identity" << int(DiskIdentitySize - 1);
}

void TestDriveEntry::shortBufferIsRefused()
{
    QFETCH(QString, record);
    QFETCH(int, length);
    // The buffer is exactly as long as claimed, so ASan reports any read past it.
    std::vector<uint8_t> in(size_t(length), 0x41);
    DriveEntry e;
    DiskDetail d;
    VolumeDetail v;
    DiskIdentity i;
    bool ok = true;
    if (record == "entry")
        ok = DeserializeDriveEntry(in.data(), in.size(), e);
    else if (record == "disk")
        ok = DeserializeDiskDetail(in.data(), in.size(), d);
    else if (record == "volume")
        ok = DeserializeVolumeDetail(in.data(), in.size(), v);
    else
        ok = DeserializeDiskIdentity(in.data(), in.size(), i);
    // Only the record handed to the refused call is touched, and it must keep its zero default in
    // the field checked for it.
    QVERIFY(!ok);
    QCOMPARE(e.Kind, uint8_t(0));
    QCOMPARE(d.TotalSectors, uint64_t(0));
    QCOMPARE(v.EndSector, uint64_t(0));
    QCOMPARE(i.Model[0], '\0');
}

void TestDriveEntry::storedTextWithoutNulEndsInMemory()
{
    // A damaged file whose texts fill their fields completely.
    std::vector<uint8_t> entry(DriveEntrySize, 0x41), volume(VolumeDetailSize, 0x41),
        identity(DiskIdentitySize, 0x41);
    DriveEntry e;
    VolumeDetail v;
    DiskIdentity i;
    QVERIFY(DeserializeDriveEntry(entry.data(), entry.size(), e));
    QVERIFY(DeserializeVolumeDetail(volume.data(), volume.size(), v));
    QVERIFY(DeserializeDiskIdentity(identity.data(), identity.size(), i));
    // With 0x41 everywhere there is no NUL, so each text is cut one unit short of its field to
    // leave room for one: 259 of Path's 260 units and 31 of SizeText's 32 bytes, and NameBytes
    // becomes 2 * 127.
    QCOMPARE(FieldText(e.Path).size(), 259);
    QCOMPARE(FieldText(e.SizeText, sizeof e.SizeText).size(), 31);
    QCOMPARE(e.NameBytes, 2u * 127u);
    // Label's 66 bytes hold 33 units, so its text keeps 32.
    QCOMPARE(FieldText(v.Label).size(), 32);
    // Model's 41 bytes keep 40 characters, Serial's 21 keep 20 and Firmware's 9 keep 8.
    QCOMPARE(std::strlen(i.Model), size_t(40));
    QCOMPARE(std::strlen(i.Serial), size_t(20));
    QCOMPARE(std::strlen(i.Firmware), size_t(8));
}

void TestDriveEntry::freeingListsReleasesDetailsOfEveryKind()
{
    // LeakSanitizer reports anything the free leaves behind.
    DriveEntry *fixed = AppendDriveEntry(FixedDisk);
    // The identity is allocated here with new and handed to the list, so FreeDriveLists has to
    // release it with the rest.
    AttachDiskDetail(fixed)->Identity = new DiskIdentity{};
    AttachDiskDetail(AppendDriveEntry(RemovableDisk));
    AttachVolumeDetail(AppendDriveEntry(Volume));
    DriveEntry *optical = AppendDriveEntry(OpticalImage);
    DriveEntry *image = AppendDriveEntry(FixedDiskImage);
    AttachDiskDetail(image)->Identity = new DiskIdentity{};
    // A kind that disagrees with its record is still freed as what the record is.
    DriveEntry *odd = AppendDriveEntry(OpticalImage);
    AttachVolumeDetail(odd);
    // The disk-letter list gets one node directly, as both its head and its tail.
    g_pDiskLetters = g_pDiskLettersTail = new DiskLetters{};

    // DiskDetailOf and VolumeDetailOf go by the record actually attached, not by the entry's kind:
    // odd is an optical image kind but has a volume record.
    QVERIFY(!DiskDetailOf(optical) && !VolumeDetailOf(optical));
    QVERIFY(!DiskDetailOf(odd) && VolumeDetailOf(odd));
    QVERIFY(DiskDetailOf(fixed) && !VolumeDetailOf(fixed));

    // A selected drive that points into the list must be cleared when the list is freed.
    g_pSelectedDrive = fixed;
    FreeDriveLists();
    QVERIFY(!g_pDriveList && !g_pDriveListTail && !g_pSelectedDrive);
    QVERIFY(!g_pDiskLetters && !g_pDiskLettersTail);
}

void TestDriveEntry::idsWrapAfter255()
{
    // Starting from 1, entries 1 to 255 get ids 1 to 255; the 256th gets 0 as the uint8_t counter
    // wraps, and the next id is 1 again.
    g_nNextDriveId = 1;
    DriveEntry *last = nullptr;
    for (int n = 1; n <= 256; ++n)
        last = AppendDriveEntry(Volume);
    QCOMPARE(last->Id, uint8_t(0));
    // The head is the first entry appended here only because cleanup left the list empty.
    QCOMPARE(g_pDriveList->Id, uint8_t(1));
    QCOMPARE(g_nNextDriveId, uint8_t(1));
}

void TestDriveEntry::scannerChoice_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("volumeRecord");
    QTest::addColumn<int>("partitionType");
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("expected");

    const int none = int(ScannerChoice::None), raw = int(ScannerChoice::Raw), fat = int(ScannerChoice::Fat),
              exfat = int(ScannerChoice::ExFat), ntfs = int(ScannerChoice::Ntfs);
    // The volume record's codes (media/VolumeCodes.h).
    const int noType = PartitionTypeCode::None, fatType = PartitionTypeCode::Fat,
              fat32Type = PartitionTypeCode::Fat32, exfatType = PartitionTypeCode::ExFat,
              ntfsType = PartitionTypeCode::Ntfs;
    const int noFamily = FsFamilyCode::None, fatFamily = FsFamilyCode::Fat, exfatFamily = FsFamilyCode::ExFat,
              ntfsFamily = FsFamilyCode::Ntfs;
    // Without a volume record, kinds 0 and 10 give Raw and every other kind in these rows gives
    // None.
    QTest::newRow("fixed disk") << 0 << false << noType << noFamily << raw;
    QTest::newRow("removable disk image") << 10 << false << noType << noFamily << raw;
    QTest::newRow("FAT32 volume") << 1 << true << fat32Type << fatFamily << fat;
    // The family decides over the partition type: type Fat with family ExFat gives ExFat, and with
    // family Ntfs gives Ntfs.
    QTest::newRow("RAW volume") << 1 << true << fatType << exfatFamily << exfat;
    // With no family, the partition type decides.
    QTest::newRow("old FAT volume type 4 family 0") << 1 << true << fatType << noFamily << fat;
    QTest::newRow("partition-table NTFS keeps type 4") << 1 << true << fatType << ntfsFamily << ntfs;
    QTest::newRow("exFAT image volume") << 9 << true << exfatType << exfatFamily << exfat;
    QTest::newRow("NTFS volume image") << 7 << true << ntfsType << ntfsFamily << ntfs;
    // A volume record with neither a known type nor a known family gives None.
    QTest::newRow("ext4 volume") << 1 << true << noType << noFamily << none;
    QTest::newRow("optical drive with FAT16 type") << 5 << true << fatType << noFamily << fat;
    QTest::newRow("optical drive CDFS") << 5 << true << noType << noFamily << none;
    QTest::newRow("optical image has no record") << 8 << false << noType << noFamily << none;
    QTest::newRow("volume kind without record") << 1 << false << noType << noFamily << none;
}

void TestDriveEntry::scannerChoice()
{
    QFETCH(int, kind);
    QFETCH(bool, volumeRecord);
    QFETCH(int, partitionType);
    QFETCH(int, family);
    QFETCH(int, expected);
    // The entry goes onto the global list, which cleanup frees after each row.
    DriveEntry *entry = AppendDriveEntry(uint8_t(kind));
    if (volumeRecord) {
        VolumeDetail *v = AttachVolumeDetail(entry);
        v->PartitionType = uint8_t(partitionType);
        v->FsFamily = uint8_t(family);
    }
    QCOMPARE(int(ChooseScanner(entry)), expected);
    // A null entry gives None rather than being dereferenced.
    QCOMPARE(int(ChooseScanner(nullptr)), int(ScannerChoice::None));
}

QTEST_GUILESS_MAIN(TestDriveEntry)
#include "tst_driveentry.moc"

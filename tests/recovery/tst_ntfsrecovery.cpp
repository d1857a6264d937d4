// Whole recoveries from an NTFS image (scripts/make-fixtures-fs-saving.sh): scan with the NTFS
// scanner, mark everything, save through the worker with the scanner as its source, and compare
// with the manifest the script wrote and with The Sleuth Kit. The image holds plain, resident,
// sparse and compressed files (units stored compressed, whole and as holes), deleted ones among
// them.

#include "RecoveryKit.h"

#include "media/ByteReader.h"
#include "recovery/NtfsScannerSaveSource.h"
#include "scanners/ntfs/NTFileSys.h"

#include <QtTest>

namespace {

constexpr uint8_t kVolume = 6;

struct NtfsRecovery : ScannedFixture<NTFileSys>
{
    explicit NtfsRecovery(bool fromFile, uint64_t start = 0,
                          const std::function<void(QByteArray &)> &damage = {})
        : ScannedFixture("ntfs.img.qz", kVolume, FsFamilyCode::Ntfs, theApp.g_pNtfs, fromFile, start, damage)
    {
    }
};

// Where record `record` of the image's MFT starts (the MFT's first run holds the first records).
qsizetype RecordOffset(const QByteArray &image, uint32_t record)
{
    const ByteReader boot(image);
    const uint64_t clusterBytes = uint64_t(boot.u8(13)) * 512;
    return qsizetype(boot.u64le(48) * clusterBytes + uint64_t(record) * 1024);
}

// The offset in the image of the first attribute of `type` in record `record`; -1 for none.
qsizetype AttributeOffset(const QByteArray &image, uint32_t record, uint32_t type)
{
    const qsizetype base = RecordOffset(image, record);
    const ByteReader r(image);
    qsizetype at = base + r.u16le(size_t(base) + 0x14);
    while (at + 8 < base + 1024) {
        const uint32_t t = r.u32le(size_t(at));
        const uint32_t length = r.u32le(size_t(at) + 4);
        if (t == type)
            return at;
        if (t == 0xFFFFFFFF || length == 0)
            break;
        at += length;
    }
    return -1;
}

QString Same(const QString &path)
{
    return path;
}

// Records of the image (the script makes four folders, then IMG_0001.JPG and tiny.png, taking
// mkntfs's free records from 64 on).
constexpr uint32_t kPhotoRecord = 68;
constexpr uint32_t kTinyRecord = 69;
constexpr uint32_t kDeletedRecord = 73; // Trip/gone.jpg

} // namespace

class TestNtfsRecovery : public QObject
{
    Q_OBJECT

private slots:
    void image_data()
    {
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<uint64_t>("start");
        QTest::newRow("served from memory") << false << uint64_t(0);
        QTest::newRow("image file") << true << uint64_t(0);
        QTest::newRow("2048 sectors into its device") << false << uint64_t(2048);
    }
    // Plain, resident, sparse and compressed files, live and deleted, come back with their bytes
    // and write times; nothing lands outside Root and the image is not changed.
    void image()
    {
        QFETCH(bool, fromFile);
        QFETCH(uint64_t, start);
        NtfsRecovery r(fromFile, start);
        QCOMPARE(int(r.scanner->m_bNoBoot), 0);
        const QByteArray before = Sha256(r.volume.bytes);
        QVERIFY(SaveEverything(r.thread, r.dest));
        QVERIFY(r.thread.m_bNtfs);
        QVERIFY(r.thread.UnsavedEntries().isEmpty());

        CheckRecovered(ReadManifest("fs-manifest.txt", "ntfs"), r.dest, r.volume, Same);
        if (QTest::currentTestFailed())
            return;
        for (const QString &f : FilesBelow(r.temp.path()))
            QVERIFY2(f.startsWith("dest/Root/") || f == "volume.img", qPrintable(f));
        QCOMPARE(Sha256(r.volume.Current()), before);
        CheckSecondSave(r.thread, r.dest);
    }

    // A file whose $DATA says encrypted is copied as it is stored.
    void encryptedCopiedAsStored()
    {
        NtfsRecovery r(false, 0, [](QByteArray &image) {
            const qsizetype data = AttributeOffset(image, kPhotoRecord, 0x80);
            if (data > 0) {
                image[data + 0x0C] = 0;
                image[data + 0x0D] = 0x40;
            }
        });
        QVERIFY(SaveEverything(r.thread, r.dest));
        const QString photo = r.dest + "/Root/DCIM/100CANON/IMG_0001.JPG";
        QCOMPARE(Sha256(ReadAll(photo)), ReadManifest("fs-manifest.txt", "ntfs").value(0).sha256.toLatin1());
        QVERIFY(theApp.g_EntryById.contains(kPhotoRecord));
        QCOMPARE(int(theApp.g_EntryById.value(kPhotoRecord)->pEntry->bAllocFlag), 2);
    }

    // A resident value whose length reaches past its record is not copied from beyond it.
    void residentValuePastRecord()
    {
        NtfsRecovery r(false, 0, [](QByteArray &image) {
            const qsizetype data = AttributeOffset(image, kTinyRecord, 0x80);
            if (data > 0 && image[data + 8] == 0 && image[data + 0x10] == char(200)) {
                image[data + 0x10] = char(0xF0);
                image[data + 0x11] = char(0x03); // 1008 bytes
            }
        });
        QVERIFY(theApp.g_EntryById.contains(kTinyRecord));
        QCOMPARE(DosDirName(*theApp.g_EntryById.value(kTinyRecord)->pEntry), QStringLiteral("tiny.png"));
        QVERIFY(SaveEverything(r.thread, r.dest));
        QVERIFY(QFileInfo::exists(r.dest + "/Root/tiny.png"));
        QCOMPARE(QFileInfo(r.dest + "/Root/tiny.png").size(), 0);
    }

    // The sector the embedded previews of a file are read from holds the file's first bytes: for
    // a live and a deleted file, and for a scan resumed with a record map (the entry then carries
    // its record's sector). Sectors are the device's.
    void firstDataSector()
    {
        NtfsRecovery r(false, 2048); // device sectors: the volume's start counts
        NtfsScannerSaveSource source(r.scanner);
        const QByteArray sunset = ReadAll(QUARVEL_FIXTURES "/fat/sunset.jpg").left(512);
        const QByteArray beach = ReadAll(QUARVEL_FIXTURES "/fat/beach.jpg").left(512);
        const struct
        {
            uint32_t record;
            QByteArray head;
        } rows[] = {{kPhotoRecord, sunset}, {kDeletedRecord, beach}};
        for (const auto &row : rows) {
            QVERIFY(theApp.g_EntryById.contains(row.record));
            DosDir entry = *theApp.g_EntryById.value(row.record)->pEntry;
            const uint64_t sector = source.FirstDataSector(entry);
            QCOMPARE(r.volume.bytes.mid(qsizetype(sector * 512), 512), row.head);

            uint64_t second = 0;
            DosDir resumed = entry;
            resumed.nStart = r.scanner->MftRecordToSector(row.record, second);
            r.scanner->m_RecordMap = {ntfs::MftRecordLocation{resumed.nStart, row.record, 0, 0}};
            QCOMPARE(source.FirstDataSector(resumed), sector);
            r.scanner->m_RecordMap.clear();
        }
        QVERIFY(theApp.g_EntryById.value(kDeletedRecord)->pEntry->bDeleted);
    }

    // Without a boot sector the scan lists device sectors: the photo comes back from its sectors.
    void withoutBootSector()
    {
        NtfsRecovery r(false, 0, [](QByteArray &image) {
            image.replace(0, 512, QByteArray(512, '\0'));
            image.replace(image.size() - 512, 512, QByteArray(512, '\0'));
        });
        QCOMPARE(int(r.scanner->m_bNoBoot), 1);
        QVERIFY(SaveEverything(r.thread, r.dest));
        QSet<QByteArray> saved;
        for (const QString &f : FilesBelow(r.dest)) {
            QVERIFY2(f.startsWith("Root/"), qPrintable(f));
            saved.insert(Sha256(ReadAll(r.dest + u'/' + f)));
        }
        QVERIFY(saved.contains(ReadManifest("fs-manifest.txt", "ntfs").value(0).sha256.toLatin1()));
    }
};

QTEST_GUILESS_MAIN(TestNtfsRecovery)
#include "tst_ntfsrecovery.moc"

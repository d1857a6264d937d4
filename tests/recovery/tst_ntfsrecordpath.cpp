// One damaged attribute-list entry, met by every reader of NTFS records: the MFT load, the index
// walk, the free-cluster search and the saver each refuse the record it names with the same reason,
// and each does with the runs it gathered what its own job allows.

#include "SavingKit.h"

#include "recovery/NtfsScannerSaveSource.h"
#include "scanners/ntfs/NtfsTestKit.h"

#include <QtTest>

using namespace ntfs;

// The NTFS test kit (hand-built records and index blocks) is compiled in here.
#include "scanners/ntfs/NtfsTestKit.cpp"

namespace {

enum class Reader
{
    Load,
    Walk,
    Carving,
    Saver,
};

enum class Damage
{
    None,
    NotAFileRecord, // the entry names a record of zeros
    OtherNumber,    // the record the entry names gives another number as its own
    PastTheMft,     // the entry names a record the MFT's runs do not reach
    EntryTooShort,  // the list's first entry is shorter than its fixed fields
};

constexpr int kSectors = 256; // one sector a cluster
constexpr int kMftSector = 16;
constexpr uint32_t kPhotoRecord = 40;
constexpr int kPhotoCluster = 210;
constexpr int kPhotoSize = 2000;
constexpr int kBitmapCluster = 200;
constexpr int kIndexCluster = 180;

int recordSector(uint32_t record)
{
    return kMftSector + 2 * int(record);
}

QByteArray runs(std::initializer_list<int> bytes)
{
    QByteArray b;
    for (int v : bytes)
        b += char(v);
    return b;
}

// A FILE record whose attribute list's last entry names `extension`, damaged as asked; `data`
// (when given) adds its own $DATA after its name.
QByteArray listed(RecordBuilder builder, QList<QPair<uint8_t, uint32_t>> entries, uint32_t extension,
                  Damage damage, const QString &name, const std::function<void(RecordBuilder &)> &data = {})
{
    entries.last().second = damage == Damage::NotAFileRecord ? 24
                            : damage == Damage::PastTheMft   ? 1000
                                                             : extension;
    builder.standardInformation(0).attributeList(entries);
    const int list = builder.lastAttribute();
    builder.fileName(5, name, 3);
    if (data)
        data(builder);
    QByteArray record = builder.finish();
    if (damage == Damage::EntryTooShort) {
        const int first = list + int(uint8_t(record[list + 0x14]));
        PutLe(record, first + 4, 0x10, 2);
    }
    return record;
}

// A volume whose $MFT (record 0), root folder (5), $Bitmap (6) and photo (40) each keep the rest
// of their runs in an extension record named by an attribute list: records 20 to 23 when intact,
// which say they are records 120 to 123 when their numbers are damaged. Record 24 holds zeros; the
// MFT's own run covers records 0 to 63.
QByteArray volume(Damage damage)
{
    QByteArray v(kSectors * 512, '\0');
    v.replace(3, 8, "NTFS    ");
    PutLe(v, 11, 512, 2);
    v[13] = 1;
    PutLe(v, 40, uint64_t(kSectors - 1), 8);
    PutLe(v, 48, kMftSector, 8);
    PutLe(v, 56, 250, 8);
    v[510] = char(0x55);
    v[511] = char(0xAA);
    auto put = [&](uint32_t record, const QByteArray &bytes) {
        v.replace(recordSector(record) * 512, 1024, bytes);
    };
    const auto extension = [damage](uint32_t record) {
        return RecordBuilder().number(damage == Damage::OtherNumber ? record + 100 : record);
    };

    // $MFT: 128 clusters from its own record, 8 more at 160 from record 20.
    put(0,
        listed(RecordBuilder(), {{0x10, 0}, {0x80, 0}, {0x80, 0}}, 20, damage, "$MFT", [](RecordBuilder &b) {
            b.runData(runs({0x12, 0x80, 0x00, kMftSector}), 65536);
        }));
    put(20, extension(20).runData(runs({0x21, 0x08, 0xA0, 0x00}), 4096).finish());

    // The root folder's index allocation: one block at 180 listing the photo.
    put(5, listed(RecordBuilder(3).number(5), {{0x10, 5}, {0x90, 5}, {0xA0, 0}}, 21, damage, "."));
    put(21, extension(21).indexAllocation(runs({0x21, 0x08, kIndexCluster, 0x00})).finish());
    const QByteArray block =
        IndexBlock(IndexEntryBytes(kPhotoRecord, 5, QStringLiteral("photo.jpg"), 1, kPhotoSize, false));
    v.replace(kIndexCluster * 512, block.size(), block);

    // $Bitmap: one cluster at 200; clusters 0-239 in use, 240-255 free.
    put(6, listed(RecordBuilder().number(6), {{0x10, 6}, {0x80, 0}}, 22, damage, "$Bitmap"));
    put(22, extension(22).runData(runs({0x21, 0x01, kBitmapCluster, 0x00}), 32).finish());
    v.replace(kBitmapCluster * 512, 30, QByteArray(30, char(0xFF)));

    // The photo: four clusters at 210.
    put(kPhotoRecord, listed(RecordBuilder().number(kPhotoRecord), {{0x10, kPhotoRecord}, {0x80, 0}}, 23,
                             damage, "photo.jpg"));
    put(23, extension(23).runData(runs({0x21, 0x04, kPhotoCluster, 0x00}), kPhotoSize).finish());
    v.replace(kPhotoCluster * 512, kPhotoSize, Pattern(kPhotoSize, 40));
    return v;
}

} // namespace

class TestNtfsRecordPath : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ForgetVolume(); }

    void damagedListEntry_data()
    {
        QTest::addColumn<Reader>("reader");
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<RecordRefusal>("refusal");
        const struct
        {
            const char *name;
            Damage damage;
            RecordRefusal refusal;
        } damages[] = {
            {"intact", Damage::None, RecordRefusal::None},
            {"names a record of zeros", Damage::NotAFileRecord, RecordRefusal::NotFileRecord},
            {"names a record of another number", Damage::OtherNumber, RecordRefusal::OtherRecord},
            {"names a record past the MFT", Damage::PastTheMft, RecordRefusal::Unplaced},
            {"first entry too short", Damage::EntryTooShort, RecordRefusal::ListUnusable},
        };
        const struct
        {
            const char *name;
            Reader reader;
        } readers[] = {{"load", Reader::Load},
                       {"walk", Reader::Walk},
                       {"carving", Reader::Carving},
                       {"saver", Reader::Saver}};
        for (const auto &r : readers)
            for (const auto &d : damages)
                QTest::addRow("%s, %s", r.name, d.name) << r.reader << d.damage << d.refusal;
    }
    void damagedListEntry()
    {
        QFETCH(Reader, reader);
        QFETCH(Damage, damage);
        QFETCH(RecordRefusal, refusal);
        const bool intact = damage == Damage::None;
        ServeVolume(volume(damage));
        ResultsFixture fixture;
        TestSignatures signatures(StandardRows());
        NTFileSys scanner;
        scanner.SetRange(0, kSectors);
        scanner.m_nDrive = kTestDrive;
        scanner.m_nSectorsPerCluster = 1;
        scanner.m_nMftSector = kMftSector;
        // The MFT's own run places every record of the volume, whatever its list says.
        QVERIFY(scanner.LoadMft());
        if (reader != Reader::Load)
            scanner.m_ListRefusal = RecordRefusal::Stopped;

        switch (reader) {
        case Reader::Load:
            QCOMPARE(scanner.m_nRunCount, intact ? 2u : 1u);
            break;
        case Reader::Walk: {
            scanner.WalkFolder(5);
            QCOMPARE(fixture.countNamed("photo.jpg"), intact ? 1 : 0);
            break;
        }
        case Reader::Carving: {
            scanner.BuildFreeClusterList();
            const std::vector<FreeExtent> expected =
                intact ? std::vector<FreeExtent>{{240, 16}} : std::vector<FreeExtent>{};
            QCOMPARE(scanner.m_FreeExtents, expected);
            break;
        }
        case Reader::Saver: {
            ResultTree tree;
            QTemporaryDir dest;
            QSavingFilesThread thread;
            thread.m_bNtfs = true;
            thread.SetNtfsSource(std::make_shared<NtfsScannerSaveSource>(&scanner));
            tree.Add(kPhotoRecord, 5, QStringLiteral("photo.jpg")).nSize = kPhotoSize;
            RunSave(thread, dest.path());
            const QString saved = dest.path() + QStringLiteral("/Root/photo.jpg");
            QCOMPARE(QFileInfo::exists(saved), intact);
            QCOMPARE(thread.UnsavedEntries().isEmpty(), intact);
            for (const UnsavedEntry &u : thread.UnsavedEntries())
                QCOMPARE(u.reason, QSavingFilesThread::UnreadableReason());
            if (intact)
                QCOMPARE(ReadAll(saved), Pattern(kPhotoSize, 40));
            break;
        }
        }
        QCOMPARE(scanner.m_ListRefusal.load(), refusal);
    }

    // Previews read found files while the scan runs: reading a file's runs, whose record has an
    // attribute list, leaves the flag of the record the walk parsed last as it was.
    void entryReadsKeepWalkState()
    {
        ServeVolume(volume(Damage::None));
        NTFileSys scanner;
        scanner.SetRange(0, kSectors);
        scanner.m_nDrive = kTestDrive;
        scanner.m_nSectorsPerCluster = 1;
        scanner.m_nMftSector = kMftSector;
        QVERIFY(scanner.LoadMft());
        scanner.m_bAttributeList = 0;

        DosDir photo{};
        photo.nId = kPhotoRecord;
        uint32_t tableBytes = 0;
        uint64_t clusters = 0;
        std::vector<MftRun> plain;
        std::vector<ntfs::CompressedRun> compressed;
        QVERIFY(scanner.GetDataRuns(photo, tableBytes, clusters, nullptr, plain, compressed));
        QCOMPARE(clusters, uint64_t(4));
        NtfsScannerSaveSource source(&scanner);
        source.FirstDataSector(photo);
        QCOMPARE(scanner.m_bAttributeList, uint8_t(0));
    }
};

QTEST_GUILESS_MAIN(TestNtfsRecordPath)
#include "tst_ntfsrecordpath.moc"

/*
 * Tests the loader, byte-order swap, parser, serializer, appender and rewriter of the header list
 * file, which is a flat run of 321-byte records. Each test points theApp.g_strHeaderFilePath at a
 * file in a temporary folder, writes records built by hand, calls LoadHeaderList and inspects the
 * lists it fills: the master list (g_pHeaderList and its tail) and the working copy
 * (g_pActiveHeaders and its tail). init deletes the file and frees both lists before every test,
 * so each load sees only what that test wrote. The last test instead loads the generated file from
 * the build folder and checks that it covers every built-in FormatId in the required row order.
 */
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"

#include <QTemporaryDir>
#include <QtTest>

#include <set>

using namespace FormatIds;

namespace {

// The fields of one record as the tests write them; rows left at the defaults are enabled, in
// group 6 and have a file size of 0.
struct Row
{
    QByteArray name;
    QByteArray ext;
    uint32_t offset;
    QByteArray signature;
    uint8_t formatId;
    uint8_t enabled = 1;
    uint8_t group = 6;
    uint32_t fileSize = 0;
};

// One record in the file's layout, built by hand (not by the code under test).
QByteArray record(const Row &r)
{
    // The record starts as 321 zero bytes. The name goes at 8 with its 16-bit length at 268, the
    // extension at 272 with its length at 288, the offset at 292, the signature length at 296 and
    // its bytes at 297, then the enabled flag at 312, the format id at 314, the file size at 315,
    // the built-in flag at 319 and the group at 320.
    QByteArray b(321, '\0');
    // Writes the high byte first, so a length of 9 becomes the bytes 00 09, as in the file.
    auto put16 = [&](int at, uint32_t v) {
        b[at] = char(v >> 8);
        b[at + 1] = char(v);
    };
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (24 - 8 * i));
    };
    b.replace(8, r.name.size(), r.name);
    put16(268, uint32_t(r.name.size()));
    // Only 16 extension bytes fit, but the length field keeps the full size, so longer texts can
    // be stored with their true length.
    b.replace(272, qMin<qsizetype>(r.ext.size(), 16), r.ext.left(16));
    put16(288, uint32_t(r.ext.size()));
    put32(292, r.offset);
    b[296] = char(r.signature.size());
    // Byte 296 holds the signature's full length while at most 15 bytes are stored, which lets
    // tests write lengths the field cannot hold.
    b.replace(297, qMin<qsizetype>(r.signature.size(), 15), r.signature.left(15));
    b[312] = char(r.enabled);
    b[313] = 1;
    b[314] = char(r.formatId);
    put32(315, r.fileSize);
    b[319] = 1;
    b[320] = char(r.group);
    return b;
}

// The signature FF D8 FF sits at offset 0; the formatId parameter lets tests tell otherwise equal
// rows apart.
Row jpeg(uint8_t formatId = kJpeg)
{
    return Row{"JPEG Image", "JPEG, JPG", 0, QByteArray("\xFF\xD8\xFF", 3), formatId};
}

// Collects the ids by following pNext; a null head gives an empty list.
QList<int> formatIds(const HeaderEntry *head)
{
    QList<int> ids;
    for (; head; head = head->pNext)
        ids << head->FormatId;
    return ids;
}

} // namespace

class TestHeaderList : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();
    void wholeRecordsOnly_data();
    void wholeRecordsOnly();
    void unusableRecordsAreSkipped_data();
    void unusableRecordsAreSkipped();
    void fieldsInHostOrder();
    void workingCopyLinksBothWays();
    void reloadRestoresEnabled();
    void missingFileGivesEmptyLists();
    void swapIsItsOwnInverse();
    void hasExtension_data();
    void hasExtension();
    void appendTakesNextFormatId_data();
    void appendTakesNextFormatId();
    void appendAfterTornWriteStaysAligned();
    void appendRefusesUnusableSignature();
    void rewriteReplacesFile();
    void generatedFileCoversEveryFormat();

private:
    void writeFile(const QByteArray &bytes);
    // Lives for the whole run; every header file a test writes goes inside it.
    QTemporaryDir m_dir;
};

// Runs before each test, so no list or file from an earlier test reaches the next.
void TestHeaderList::init()
{
    theApp.g_strHeaderFilePath = m_dir.filePath(QStringLiteral("HeaderFile.cfg"));
    QFile::remove(theApp.g_strHeaderFilePath);
    FreeHeaderLists();
}

void TestHeaderList::cleanupTestCase()
{
    FreeHeaderLists();
    QVERIFY(!theApp.g_pHeaderList && !theApp.g_pActiveHeaders);
}

void TestHeaderList::writeFile(const QByteArray &bytes)
{
    QFile f(theApp.g_strHeaderFilePath);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Records are 321 bytes and only whole ones count: 700 bytes is 2 × 321 + 58, so the last 58 bytes
// are dropped, and 320 bytes holds none.
void TestHeaderList::wholeRecordsOnly_data()
{
    QTest::addColumn<int>("fileBytes");
    QTest::addColumn<int>("records");
    QTest::newRow("642 bytes: two") << 642 << 2;
    QTest::newRow("700 bytes: two, 58 ignored") << 700 << 2;
    QTest::newRow("320 bytes: none") << 320 << 0;
    QTest::newRow("321 bytes: one") << 321 << 1;
    QTest::newRow("empty") << 0 << 0;
}

void TestHeaderList::wholeRecordsOnly()
{
    QFETCH(int, fileBytes);
    QFETCH(int, records);
    QByteArray bytes;
    // The three rows have the ids kJpeg, kJpeg+1 and kJpeg+2, so cutting the bytes with left() can
    // end in the middle of a record.
    for (int i = 0; i < 3; ++i)
        bytes += record(jpeg(uint8_t(kJpeg + i)));
    writeFile(bytes.left(fileBytes));
    LoadHeaderList();
    QCOMPARE(HeaderListCount(theApp.g_pHeaderList), records);
    QCOMPARE(HeaderListCount(theApp.g_pActiveHeaders), records);
    // Each list's pointers are null exactly when no record was loaded.
    QCOMPARE(theApp.g_pHeaderList == nullptr, records == 0);
    QCOMPARE(theApp.g_pActiveHeadersTail == nullptr, records == 0);
    // Loading twice gives the same lists (the first load's nodes are freed: ASan reports a leak).
    LoadHeaderList();
    QCOMPARE(HeaderListCount(theApp.g_pHeaderList), records);
}

// A record is kept only if its signature offset is below 512 and its length is 1 to 15. Offset 511
// with 15 bytes passes, while 0xFFFFFFFF is refused rather than wrapping around.
void TestHeaderList::unusableRecordsAreSkipped_data()
{
    QTest::addColumn<quint32>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("kept");
    QTest::newRow("offset 511, 15 bytes") << 511u << 15 << true;
    QTest::newRow("offset 0, 1 byte") << 0u << 1 << true;
    QTest::newRow("offset 512") << 512u << 4 << false;
    QTest::newRow("offset 0xFFFFFFFF") << 0xFFFFFFFFu << 4 << false;
    QTest::newRow("length 0") << 0u << 0 << false;
    QTest::newRow("length 16") << 0u << 16 << false;
    QTest::newRow("length 255") << 0u << 255 << false;
}

void TestHeaderList::unusableRecordsAreSkipped()
{
    QFETCH(quint32, offset);
    QFETCH(int, length);
    QFETCH(bool, kept);
    // The stored signature is capped at 15 bytes, then byte 296 is overwritten with the raw
    // length, so lengths 16 and 255 reach the loader.
    Row odd{"Odd", "ODD", offset, QByteArray(qMin(length, 15), 'x'), 40};
    QByteArray rec = record(odd);
    rec[296] = char(length);
    // Good records on both sides show that a refused record is skipped without ending the load or
    // shifting its neighbours.
    writeFile(record(jpeg()) + rec + record(jpeg(17)));
    LoadHeaderList();
    const QList<int> expected = kept ? QList<int>{kJpeg, 40, 17} : QList<int>{kJpeg, 17};
    QCOMPARE(formatIds(theApp.g_pHeaderList), expected);
    QCOMPARE(formatIds(theApp.g_pActiveHeaders), formatIds(theApp.g_pHeaderList));
}

void TestHeaderList::fieldsInHostOrder()
{
    // Every multi-byte value has distinct bytes (0x1FE, 0x00ABCDEF), so a field read in the wrong
    // byte order would show.
    Row r{"Long Name", "ABCDEFGHIJKLMNOP", 0x1FE, QByteArray("\x01\x02\x03", 3), 123, 0, 5, 0x00ABCDEF};
    writeFile(record(r));
    LoadHeaderList();
    const HeaderEntry *e = theApp.g_pActiveHeaders;
    QVERIFY(e);
    QCOMPARE(HeaderEntryName(*e), QStringLiteral("Long Name"));
    QCOMPARE(e->SoftwareNameLength, 9u);
    // A 16-character extension has no room for its NUL: it is cut to 15 so C readers stop in the field.
    QCOMPARE(HeaderEntryExtension(*e), QStringLiteral("ABCDEFGHIJKLMNO"));
    QCOMPARE(int(e->Extension[15]), 0);
    // The length stays 16 although only 15 characters are kept.
    QCOMPARE(e->ExtensionLength, 16u);
    QCOMPARE(e->SignatureOffset, 0x1FEu);
    QCOMPARE(int(e->SignatureLength), 3);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(e->Signature), 3), QByteArray("\x01\x02\x03", 3));
    QCOMPARE(int(e->Enabled), 0);
    QCOMPARE(int(e->FormatId), 123);
    QCOMPARE(e->FileSize, 0x00ABCDEFu);
    QCOMPARE(int(e->BuiltIn), 1);
    QCOMPARE(int(e->Group), 5);
    QCOMPARE(int(e->SoftwareName[259]), 0);
}

void TestHeaderList::workingCopyLinksBothWays()
{
    writeFile(record(jpeg(1)) + record(jpeg(2)) + record(jpeg(3)));
    LoadHeaderList();
    QCOMPARE(formatIds(theApp.g_pActiveHeaders), (QList<int>{1, 2, 3}));
    QList<int> backwards;
    for (const HeaderEntry *e = theApp.g_pActiveHeadersTail; e; e = e->pPrev)
        backwards << e->FormatId;
    QCOMPARE(backwards, (QList<int>{3, 2, 1}));
    // The working copy has its own nodes, so edits to one list do not reach the other;
    // reloadRestoresEnabled relies on this.
    QVERIFY(theApp.g_pActiveHeaders != theApp.g_pHeaderList); // separate nodes
    QCOMPARE(theApp.g_pHeaderListTail->FormatId, uint8_t(3));
}

void TestHeaderList::reloadRestoresEnabled()
{
    Row off = jpeg(17);
    off.enabled = 0;
    writeFile(record(jpeg()) + record(off));
    LoadHeaderList();
    // Both lists are changed before the reload, which must replace every value with the file's:
    // enabled 1 for the first row and 0 for the second, and offset 0.
    theApp.g_pActiveHeaders->Enabled = 0;
    theApp.g_pActiveHeadersTail->Enabled = 1;
    theApp.g_pHeaderList->Enabled = 0;
    theApp.g_pActiveHeaders->SignatureOffset = 6;
    LoadHeaderList();
    QCOMPARE(int(theApp.g_pActiveHeaders->Enabled), 1);
    QCOMPARE(int(theApp.g_pActiveHeadersTail->Enabled), 0);
    QCOMPARE(int(theApp.g_pHeaderList->Enabled), 1);
    QCOMPARE(theApp.g_pActiveHeaders->SignatureOffset, 0u);
}

void TestHeaderList::missingFileGivesEmptyLists()
{
    writeFile(record(jpeg()));
    LoadHeaderList();
    QVERIFY(theApp.g_pHeaderList);
    QFile::remove(theApp.g_strHeaderFilePath);
    LoadHeaderList();
    QVERIFY(!theApp.g_pHeaderList && !theApp.g_pHeaderListTail);
    QVERIFY(!theApp.g_pActiveHeaders && !theApp.g_pActiveHeadersTail);
    // With no records, the next user id starts at 1.
    QCOMPARE(NextUserFormatId(), 1);
}

void TestHeaderList::swapIsItsOwnInverse()
{
    const QByteArray file = record(Row{"N", "EXT", 0x0102, QByteArray("a"), 7, 1, 6, 0x01020304});
    HeaderEntry raw{};
    // Copying the file's bytes over the struct leaves the multi-byte fields in big-endian order.
    // With g_bBigEndianHost at 0, the swap turns them into host order, and a second swap restores
    // the file's bytes.
    std::memcpy(&raw, file.constData(), 321); // the file's bytes as they stand
    SwapHeaderEntryFields(&raw);
    QCOMPARE(raw.SoftwareNameLength, 1u);
    QCOMPARE(raw.ExtensionLength, 3u);
    QCOMPARE(raw.SignatureOffset, 0x0102u);
    QCOMPARE(raw.FileSize, 0x01020304u);
    SwapHeaderEntryFields(&raw);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&raw), 321), file);
    // Nonzero reserved bytes after a length do not become part of it.
    HeaderEntry dirty{};
    QByteArray dirtyFile = file;
    // Bytes 270 and 291 lie just after the 16-bit lengths at 268 and 288; the swap must read only
    // the two length bytes.
    dirtyFile[270] = char(0xFF);
    dirtyFile[291] = char(0x01);
    std::memcpy(&dirty, dirtyFile.constData(), 321);
    SwapHeaderEntryFields(&dirty);
    QCOMPARE(dirty.SoftwareNameLength, 1u);
    QCOMPARE(dirty.ExtensionLength, 3u);
    // And the writer produces the same bytes from host order.
    HeaderEntry parsed{};
    QVERIFY(ParseHeaderRecord(reinterpret_cast<const uint8_t *>(file.constData()), 321, parsed));
    QCOMPARE(SerializeHeaderRecord(parsed), file);
    // 320 bytes is one short of a record, so parsing fails.
    QVERIFY(!ParseHeaderRecord(reinterpret_cast<const uint8_t *>(file.constData()), 320, parsed));
    // A big-endian host leaves the fields as they are.
    theApp.g_bBigEndianHost = 1;
    SwapHeaderEntryFields(&raw);
    theApp.g_bBigEndianHost = 0;
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&raw), 321), file);
}

void TestHeaderList::hasExtension_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("found");
    // Matching takes the whole extension text, ignoring case, so "JPG" alone does not match "JPEG,
    // JPG" and the empty text matches nothing.
    QTest::newRow("whole text") << "JPEG, JPG" << true;
    QTest::newRow("other case") << "jpeg, jpg" << true;
    QTest::newRow("one form of several") << "JPG" << false;
    QTest::newRow("single form") << "png" << true;
    QTest::newRow("absent") << "XYZ" << false;
    QTest::newRow("empty") << "" << false;
}

void TestHeaderList::hasExtension()
{
    QFETCH(QString, query);
    QFETCH(bool, found);
    writeFile(record(jpeg()) + record(Row{"PNG", "PNG", 0, QByteArray("\x89PNG"), 21}));
    LoadHeaderList();
    QCOMPARE(HeaderListHasExtension(query), found);
}

void TestHeaderList::appendTakesNextFormatId_data()
{
    QTest::addColumn<int>("lastFormatId"); // -1: empty file
    QTest::addColumn<int>("expected");     // -1: refused
    // The next id is the last record's FormatId plus one: 109 gives 110. After 255 the uint8_t id
    // would wrap to 0, so the append is refused.
    QTest::newRow("after 109") << 109 << 110;
    QTest::newRow("after 110") << 110 << 111;
    QTest::newRow("after 254") << 254 << 255;
    QTest::newRow("after 255 would wrap to 0") << 255 << -1;
    QTest::newRow("empty list") << -1 << 1;
}

void TestHeaderList::appendTakesNextFormatId()
{
    QFETCH(int, lastFormatId);
    QFETCH(int, expected);
    QByteArray bytes = record(jpeg());
    if (lastFormatId >= 0)
        bytes += record(Row{"Last", "LST", 0, QByteArray("L"), uint8_t(lastFormatId)});
    else
        bytes.clear();
    writeFile(bytes);
    LoadHeaderList();
    QCOMPARE(NextUserFormatId(), expected);

    HeaderEntry user{};
    std::memcpy(user.SoftwareName, "Mine", 4);
    user.SoftwareNameLength = 4;
    std::memcpy(user.Extension, "MNE", 3);
    user.ExtensionLength = 3;
    user.SignatureOffset = 8;
    user.SignatureLength = 2;
    user.Signature[0] = 'M';
    user.Signature[1] = 'N';
    user.Enabled = 1;
    user.FileSize = 2048;
    user.Group = 6;
    // Both values must be overridden by the append: byte 319 is written as 0 and byte 314 as the
    // expected id.
    user.BuiltIn = 1;     // an added type is never built in
    user.FormatId = kCr2; // nor does it choose its recogniser
    QCOMPARE(AppendHeaderEntry(user), expected >= 0);
    QFile f(theApp.g_strHeaderFilePath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    // A refused append leaves the file exactly as it was.
    if (expected < 0) {
        QCOMPARE(after, bytes);
        return;
    }
    QCOMPARE(after.size(), bytes.size() + 321);
    QCOMPARE(after.left(bytes.size()), bytes);
    const QByteArray added = after.right(321);
    QCOMPARE(int(uint8_t(added[314])), expected);
    QCOMPARE(added.mid(315, 4), QByteArray("\x00\x00\x08\x00", 4)); // 2048 big-endian
    QCOMPARE(added.mid(292, 4), QByteArray("\x00\x00\x00\x08", 4));
    // The extension length reads 00 03 and is followed by two zero bytes, so nothing stray lands
    // in the reserved bytes.
    QCOMPARE(added.mid(288, 4), QByteArray("\x00\x03\x00\x00", 4));
    QCOMPARE(int(added[319]), 0); // a user type
    // The lists were reloaded with the new record at the end.
    QCOMPARE(int(theApp.g_pActiveHeadersTail->FormatId), expected);
    QCOMPARE(HeaderEntryExtension(*theApp.g_pHeaderListTail), QStringLiteral("MNE"));
}

void TestHeaderList::appendAfterTornWriteStaysAligned()
{
    // The 100 bytes after the record are a partial one. The append must write at 321 so that the
    // file ends as 642 bytes, two whole records.
    writeFile(record(jpeg(kLastBuiltIn)) + QByteArray(100, 'x'));
    LoadHeaderList();
    HeaderEntry user{};
    user.SignatureLength = 1;
    user.Signature[0] = 'U';
    QVERIFY(AppendHeaderEntry(user));
    QFile f(theApp.g_strHeaderFilePath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.size(), 642);
    QCOMPARE(formatIds(theApp.g_pHeaderList), (QList<int>{kLastBuiltIn, kFirstUserFormatId}));
}

// An offset of 512 or a signature length of 0 is refused just as on load, and the file stays at
// 321 bytes.
void TestHeaderList::appendRefusesUnusableSignature()
{
    writeFile(record(jpeg(kLastBuiltIn)));
    LoadHeaderList();
    HeaderEntry user{};
    user.SignatureLength = 2;
    user.SignatureOffset = 512;
    QVERIFY(!AppendHeaderEntry(user));
    user.SignatureOffset = 0;
    user.SignatureLength = 0;
    QVERIFY(!AppendHeaderEntry(user));
    QCOMPARE(QFileInfo(theApp.g_strHeaderFilePath).size(), 321);
}

void TestHeaderList::rewriteReplacesFile()
{
    // The rewrite gets the records minus the user row. The file must then hold only the rest, and
    // the lists must be reloaded from it.
    writeFile(record(jpeg()) + record(jpeg(kLastBuiltIn)) + record(jpeg(kFirstUserFormatId)));
    LoadHeaderList();
    QList<HeaderEntry> keep;
    for (const HeaderEntry *e = theApp.g_pHeaderList; e; e = e->pNext) {
        if (e->FormatId != kFirstUserFormatId)
            keep << *e;
    }
    QVERIFY(RewriteHeaderFile(keep));
    QFile f(theApp.g_strHeaderFilePath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), record(jpeg()) + record(jpeg(kLastBuiltIn)));
    QCOMPARE(formatIds(theApp.g_pHeaderList), (QList<int>{kJpeg, kLastBuiltIn}));
    // A folder that does not exist: nothing written, the old lists stay.
    theApp.g_strHeaderFilePath = m_dir.filePath(QStringLiteral("missing/HeaderFile.cfg"));
    // Writing fails when the folder is missing, and the call reports false.
    QVERIFY(!RewriteHeaderFile(keep));
}

// Uses the file generated for the program; its size must be a whole number of records, and every
// record must load.
void TestHeaderList::generatedFileCoversEveryFormat()
{
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
    QVERIFY(QFileInfo::exists(theApp.g_strHeaderFilePath));
    QCOMPARE(QFileInfo(theApp.g_strHeaderFilePath).size() % 321, 0);
    LoadHeaderList();
    // Every record loaded (none refused as unusable).
    QCOMPARE(HeaderListCount(theApp.g_pHeaderList), int(QFileInfo(theApp.g_strHeaderFilePath).size() / 321));
    std::set<int> ids;
    int tiffIndex = -1, firstRawIndex = -1, divx = -1, avi = -1, au = -1, snd = -1, index = 0;
    for (const HeaderEntry *e = theApp.g_pHeaderList; e; e = e->pNext, ++index) {
        ids.insert(e->FormatId);
        QVERIFY(e->FormatId <= kLastBuiltIn);
        QVERIFY(e->Group == 6 || e->Group == 5 || e->Group == 3);
        QCOMPARE(int(e->BuiltIn), 1);
        QVERIFY(!HeaderEntryExtension(*e).isEmpty());
        const QByteArray sig(reinterpret_cast<const char *>(e->Signature), 4);
        const bool tiffHeader = sig == QByteArray("II*\0", 4) || sig == QByteArray("MM\0*", 4);
        // For each row with a TIFF header, this notes the first plain TIFF row and the first row
        // of another format. A row of another format must never follow a plain TIFF row.
        if (tiffHeader && (e->FormatId == kTiffLe || e->FormatId == kTiffBe) && tiffIndex < 0)
            tiffIndex = index;
        if (tiffHeader && e->FormatId != kTiffLe && e->FormatId != kTiffBe && firstRawIndex < 0)
            firstRawIndex = index;
        if (tiffHeader && e->FormatId != kTiffLe && e->FormatId != kTiffBe)
            QVERIFY2(tiffIndex < 0, "a camera raw row follows plain TIFF");
        if (e->FormatId == kDivx && divx < 0)
            divx = index;
        if (e->FormatId == kAvi && avi < 0)
            avi = index;
        if (e->FormatId == kAu && au < 0)
            au = index;
        if ((e->FormatId == kSndElecbyte || e->FormatId == kSndDotSnd || e->FormatId == kSndElecbyteShort) &&
            snd < 0)
            snd = index;
    }
    // Each id from 0 to kLastBuiltIn must have a row. With kLastBuiltIn as the tail, the next free
    // id is kFirstUserFormatId.
    for (int id = 0; id <= kLastBuiltIn; ++id)
        QVERIFY2(ids.count(id), qPrintable(QStringLiteral("no row for FormatId %1").arg(id)));
    QCOMPARE(int(theApp.g_pHeaderListTail->FormatId), kLastBuiltIn);
    QCOMPARE(NextUserFormatId(), int(kFirstUserFormatId));
    QVERIFY(firstRawIndex >= 0 && tiffIndex > firstRawIndex);
    // DivX rows must come before AVI rows, and AU rows before all three SND kinds.
    QVERIFY(divx >= 0 && divx < avi);
    QVERIFY(au >= 0 && au < snd);
    QVERIFY(HeaderListHasExtension(QStringLiteral("JPEG, JPG")));
}

QTEST_GUILESS_MAIN(TestHeaderList)
#include "tst_headerlist.moc"

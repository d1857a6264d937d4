/*
 * Tests ByteReader, a view over a byte buffer that checks its bounds, and FollowingReader, a
 * window aligned to sectors that refills itself through a callback. Data-driven rows feed
 * fixed-width reads, range checks and NUL-cut texts. Each set has a row at the end, one a byte
 * past it and one with an offset near SIZE_MAX, so a bound that overflows shows up as a wrong
 * result. The search tests check findByte and findPair against hand-picked markers and against a
 * plain byte walk over seeded random buffers. The window tests drive FollowingReader through
 * CountingMedium, whose read counter shows when ensure() refills and when it does not.
 */
#include "media/ByteReader.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cstdint>
#include <limits>

class TestByteReader : public QObject
{
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void ranges_data();
    void ranges();
    void subRanges();
    void findStaysInside();
    void signedReads();
    void texts_data();
    void texts();
    void findByteMeetsEveryCandidate();
    void findPairMatchesAPlainSearch();
    void followingWindow();
    void followingWindowReadsNothingBeforeALoad();
    void followingWindowFailedFill();
};

namespace {
// Ten bytes counting up from 0x01, so each multi-byte read shows its offsets in its value: a
// little-endian u16 at 0 reads 0x0201, a big-endian one 0x0102.
const uint8_t kBytes[10] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
}

// Each row gives the width in bytes, the byte order, the offset, whether the field fits in the ten
// bytes and the expected value; for each width there is a last whole field and one that runs a
// byte past the end.
void TestByteReader::reads_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint64>("value");
    QTest::newRow("u8 first") << 1 << false << quint64(0) << true << quint64(0x01);
    QTest::newRow("u8 last") << 1 << false << quint64(9) << true << quint64(0x0A);
    QTest::newRow("u8 past") << 1 << false << quint64(10) << false << quint64(0);
    QTest::newRow("u16le") << 2 << false << quint64(0) << true << quint64(0x0201);
    QTest::newRow("u16be") << 2 << true << quint64(0) << true << quint64(0x0102);
    QTest::newRow("u16 at the last whole pair") << 2 << false << quint64(8) << true << quint64(0x0A09);
    QTest::newRow("u16 one byte short") << 2 << false << quint64(9) << false << quint64(0);
    QTest::newRow("u32le") << 4 << false << quint64(2) << true << quint64(0x06050403);
    QTest::newRow("u32be") << 4 << true << quint64(2) << true << quint64(0x03040506);
    // Offset 7 plus 4 bytes needs index 10, one past the last byte at index 9.
    QTest::newRow("u32 one byte short") << 4 << true << quint64(7) << false << quint64(0);
    QTest::newRow("u64le") << 8 << false << quint64(2) << true << quint64(0x0A09080706050403ULL);
    QTest::newRow("u64be") << 8 << true << quint64(0) << true << quint64(0x0102030405060708ULL);
    // 3 + 8 = 11 bytes are needed and only 10 exist.
    QTest::newRow("u64 one byte short") << 8 << false << quint64(3) << false << quint64(0);
    // Offset plus width wraps past SIZE_MAX to a small number, which must still be refused.
    QTest::newRow("offset near SIZE_MAX")
        << 4 << false << quint64(std::numeric_limits<size_t>::max() - 1) << false << quint64(0);
}

// Checks both forms of each read: readX returns a bool and fills an out value, while the
// value-returning form gives the caller's fallback when the field is not all there.
void TestByteReader::reads()
{
    QFETCH(int, width);
    QFETCH(bool, bigEndian);
    QFETCH(quint64, offset);
    QFETCH(bool, ok);
    QFETCH(quint64, value);
    const ByteReader r(kBytes, sizeof kBytes);
    const auto at = size_t(offset);
    bool got = false;
    // 0xDEAD marks a value no read has set; v is only compared when the row expects success.
    quint64 v = 0xDEAD;
    switch (width) {
    case 1: {
        uint8_t x = 0;
        got = r.readU8(at, x);
        v = x;
        QCOMPARE(quint64(r.u8(at, 0xEE)), ok ? value : quint64(0xEE));
        break;
    }
    case 2: {
        uint16_t x = 0;
        got = bigEndian ? r.readU16BE(at, x) : r.readU16LE(at, x);
        v = x;
        QCOMPARE(quint64(r.u16(at, bigEndian, 0xEEEE)), ok ? value : quint64(0xEEEE));
        break;
    }
    case 4: {
        uint32_t x = 0;
        got = bigEndian ? r.readU32BE(at, x) : r.readU32LE(at, x);
        v = x;
        QCOMPARE(quint64(r.u32(at, bigEndian, 7)), ok ? value : quint64(7));
        break;
    }
    default: {
        uint64_t x = 0;
        got = bigEndian ? r.readU64BE(at, x) : r.readU64LE(at, x);
        v = x;
        // u64le and u64be are called without a fallback here, so a refused read is expected to
        // give 0.
        QCOMPARE(quint64(bigEndian ? r.u64be(at) : r.u64le(at)), ok ? value : quint64(0));
        break;
    }
    }
    QCOMPARE(got, ok);
    if (ok)
        QCOMPARE(v, value);
}

void TestByteReader::ranges_data()
{
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<quint64>("length");
    QTest::addColumn<bool>("inside");
    QTest::newRow("whole") << quint64(0) << quint64(10) << true;
    // A zero-length range that starts exactly at the end is inside; one that starts a byte later
    // is not.
    QTest::newRow("empty at the end") << quint64(10) << quint64(0) << true;
    QTest::newRow("one past") << quint64(5) << quint64(6) << false;
    QTest::newRow("start past") << quint64(11) << quint64(0) << false;
    // 2 + SIZE_MAX wraps to 1, which would pass a plain offset + length <= size test.
    QTest::newRow("length wraps") << quint64(2) << quint64(std::numeric_limits<size_t>::max()) << false;
    QTest::newRow("both huge") << quint64(std::numeric_limits<size_t>::max()) << quint64(2) << false;
}

// has, sub, copy and bytes must all agree on whether each range is inside.
void TestByteReader::ranges()
{
    QFETCH(quint64, offset);
    QFETCH(quint64, length);
    QFETCH(bool, inside);
    const ByteReader r(kBytes, sizeof kBytes);
    QCOMPARE(r.has(size_t(offset), size_t(length)), inside);
    ByteReader sub;
    QCOMPARE(r.sub(size_t(offset), size_t(length), sub), inside);
    uint8_t out[16] = {};
    // copy is only tried where the 16-byte out buffer can hold the length, so the wrapping rows
    // skip it.
    if (length <= sizeof out)
        QCOMPARE(r.copy(size_t(offset), out, size_t(length)), inside);
    // bytes gives an empty array for a range outside the view, not a partial one.
    QCOMPARE(r.bytes(size_t(offset), size_t(length)).size(), inside ? qsizetype(length) : 0);
}

void TestByteReader::subRanges()
{
    const ByteReader r(kBytes, sizeof kBytes);
    // sub(4, 4) covers bytes 4 to 7, so its first big-endian u32 is 0x05060708.
    const ByteReader s = r.sub(4, 4);
    QCOMPARE(s.size(), size_t(4));
    QCOMPARE(s.u32be(0), 0x05060708u);
    // A sub-range is bounded by its own end, not its parent's.
    QCOMPARE(s.u8(4, 0xEE), uint8_t(0xEE));
    // 8 + 3 runs one byte past the end, so the value-returning sub gives an empty reader, not a
    // shortened one.
    QVERIFY(r.sub(8, 3).isEmpty());
    // tail(7) keeps bytes 7, 8 and 9; tail(11) starts past the end and is empty.
    QCOMPARE(r.tail(7).size(), size_t(3));
    QVERIFY(r.tail(11).isEmpty());
    // A null pointer gives an empty reader whatever size comes with it.
    QVERIFY(ByteReader(nullptr, 100).isEmpty());
    QVERIFY(!ByteReader().has(0, 1));
    QVERIFY(r.equals(8, "\x09\x0A", 2));
    // Two bytes from 9 would need index 10, so the comparison fails even before the contents are
    // checked.
    QVERIFY(!r.equals(9, "\x0A\x0B", 2));
}

void TestByteReader::findStaysInside()
{
    const ByteReader r(kBytes, sizeof kBytes);
    QCOMPARE(r.find("\x03\x04", 2).value_or(99), size_t(2));
    QCOMPARE(r.find("\x09\x0A", 2).value_or(99), size_t(8));
    QVERIFY(!r.find("\x0A\x0B", 2)); // would need a byte past the end
    // The third argument is where the search starts: from 3, the pair at 2 can no longer be found.
    QVERIFY(!r.find("\x03\x04", 2, 3));
    // An empty needle finds nothing rather than matching at offset 0.
    QVERIFY(!r.find("", 0));
    QVERIFY(!r.find("\x01", 1, 11));
}

void TestByteReader::signedReads()
{
    const uint8_t bytes[8] = {0xFF, 0xFE, 0x80, 0x00, 0x00, 0x00, 0x00, 0x80};
    const ByteReader r(bytes, sizeof bytes);
    QCOMPARE(r.s8(0), int8_t(-1));
    // Little-endian FF FE is 0xFEFF, which is -257 as int16; big-endian it is 0xFFFE, which is -2.
    QCOMPARE(r.s16(0, false), int16_t(-257));
    QCOMPARE(r.s16(0, true), int16_t(-2));
    QCOMPARE(r.s32(0, true), int32_t(0xFFFE8000u));
    // Little-endian reverses all eight bytes into 80 00 00 00 00 80 FE FF.
    QCOMPARE(r.s64(0, false), int64_t(0x800000000080FEFFULL));
    QCOMPARE(r.s64(0, true), int64_t(0xFFFE800000000080ULL));
    // A field that is not all there reads as the fallback, not as a negative number.
    QCOMPARE(r.s16(7, false), int16_t(0));
    // From offset 6 only two bytes remain, so the caller's fallback -5 comes back.
    QCOMPARE(r.s32(6, true, -5), int32_t(-5));
}

void TestByteReader::texts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<quint64>("maxLength");
    QTest::addColumn<QByteArray>("text");
    // Each row gives the view's bytes, an offset and a maximum; the text ends at the first NUL, at
    // the maximum or at the view's end, whichever comes first.
    QTest::newRow("up to the NUL") << QByteArray("Make\0Model", 10) << quint64(0) << quint64(10)
                                   << QByteArray("Make");
    QTest::newRow("from an offset") << QByteArray("Make\0Model", 10) << quint64(5) << quint64(10)
                                    << QByteArray("Model");
    QTest::newRow("cut at the maximum")
        << QByteArray("Canon EOS") << quint64(0) << quint64(5) << QByteArray("Canon");
    QTest::newRow("cut at the view's end without a NUL")
        << QByteArray("Nikon") << quint64(2) << quint64(100) << QByteArray("kon");
    QTest::newRow("offset at the end") << QByteArray("abc") << quint64(3) << quint64(4) << QByteArray();
    // SIZE_MAX as the offset checks that offset plus maximum does not wrap back into the view.
    QTest::newRow("offset far past") << QByteArray("abc") << quint64(std::numeric_limits<size_t>::max())
                                     << quint64(4) << QByteArray();
    QTest::newRow("maximum 0") << QByteArray("abc") << quint64(0) << quint64(0) << QByteArray();
}

void TestByteReader::texts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint64, offset);
    QFETCH(quint64, maxLength);
    QFETCH(QByteArray, text);
    QCOMPARE(ByteReader(bytes).text(size_t(offset), size_t(maxLength)), text);
}

void TestByteReader::findByteMeetsEveryCandidate()
{
    // Candidates for a two-byte marker: the vectorised search must not skip the second of two
    // 0xFF bytes in a row, nor one at the very end.
    const QByteArray bytes = QByteArray::fromHex("00FFFFD9000000FF");
    // The bytes are 00 FF FF D9 00 00 00 FF, with 0xFF at 1, 2 and 7.
    const ByteReader r(bytes);
    QCOMPARE(r.findByte(0xFF).value_or(99), size_t(1));
    // Starting at 2 must give the second FF of the run, not the next one at 7.
    QCOMPARE(r.findByte(0xFF, 2).value_or(99), size_t(2));
    QCOMPARE(r.findByte(0xFF, 3).value_or(99), size_t(7));
    // A start of 8 equals the size, so nothing is left to search.
    QVERIFY(!r.findByte(0xFF, 8));
    QVERIFY(!r.findByte(0xAB));
    // FF D9 begins at the second FF of the run, not the first.
    QCOMPARE(r.find("\xFF\xD9", 2).value_or(99), size_t(2));
    QVERIFY(!r.find("\xFF\x00", 2)); // the last 0xFF has no byte behind it
}

void TestByteReader::findPairMatchesAPlainSearch()
{
    // Sizes around the 16-byte blocks, markers at every place of a block and across two blocks,
    // 0xFF runs and a lone 0xFF at the end: the block search must give what a byte walk gives.
    QRandomGenerator rng(11);
    // Sizes 0 to 69 cover an empty buffer and more than four 16-byte blocks.
    for (int size = 0; size < 70; ++size) {
        for (int round = 0; round < 40; ++round) {
            QByteArray bytes(size, '\0');
            for (char &c : bytes) {
                // One pick in eight gives 0xFF and one in eight 0xD9, so pairs and FF runs turn up
                // in most blocks; the other picks are any byte.
                const quint32 pick = rng.bounded(8);
                c = pick == 0 ? '\xFF' : pick == 1 ? '\xD9' : char(rng.bounded(256));
            }
            const ByteReader r(bytes);
            // bounded(size + 3) gives starts up to size + 2, so starts at the end and past it are
            // checked as well.
            const size_t from = size_t(rng.bounded(size + 3));
            std::optional<size_t> expected;
            // The reference search takes the first i from the start whose byte and the byte after
            // it form FF D9; i + 1 < size leaves a trailing FF unmatched.
            for (size_t i = from; i + 1 < size_t(size); ++i) {
                if (uint8_t(bytes[qsizetype(i)]) == 0xFF && uint8_t(bytes[qsizetype(i + 1)]) == 0xD9) {
                    expected = i;
                    break;
                }
            }
            const std::optional<size_t> got = r.findPair(0xFF, 0xD9, from);
            // On a mismatch the message gives the size, the start and the buffer in hex.
            QVERIFY2(got == expected, qPrintable(QStringLiteral("size %1 from %2: %3")
                                                     .arg(size)
                                                     .arg(from)
                                                     .arg(QString::fromLatin1(bytes.toHex()))));
        }
    }
}

namespace {

// A medium of `sectors` sectors of `ss` bytes whose byte i is (i * 7) & 0xFF; counts its reads.
struct CountingMedium
{
    // Sector size in bytes.
    uint32_t ss = 512;
    uint64_t sectors = 16;
    // Counts every call of the callback, refused ones included, so tests can tell whether a refill
    // took place.
    int reads = 0;
    // First sector asked for by the most recent call.
    uint64_t lastFirst = 0;

    // The callback fills bytes starting at sector first, each set to the low eight bits of seven
    // times its position on the medium, and refuses a first at or past sectors. It captures this,
    // so the medium must outlive the reader holding it, as it does here by being declared first.
    FollowingReader::Fill fill()
    {
        return [this](uint64_t first, uint8_t *buffer, uint32_t bytes) {
            ++reads;
            lastFirst = first;
            if (first >= sectors)
                return false;
            for (uint32_t i = 0; i < bytes; ++i)
                buffer[i] = uint8_t((first * ss + i) * 7);
            return true;
        };
    }
};

} // namespace

void TestByteReader::followingWindow()
{
    CountingMedium medium;
    // 512-byte sectors and a two-sector window of 1024 bytes.
    FollowingReader w(medium.ss, 2 * medium.ss, medium.fill());
    // 1300 / 512 = 2, so sector 2 is filled and the window covers bytes 1024 to 2047.
    QVERIFY(w.load(1300));
    // The window starts on the sector holding the offset.
    QCOMPARE(w.base(), quint64(1024));
    QCOMPARE(medium.lastFirst, quint64(2));
    // Offsets passed to the window are positions on the medium, not within the window: byte 1300
    // holds uint8(1300 * 7).
    QCOMPARE(w.u8(1300), uint8_t(1300 * 7));
    QCOMPARE(w.u16(1300, true), uint16_t(uint8_t(1300 * 7) << 8 | uint8_t(1301 * 7)));
    // Fields straddling the window's end (or before its start) read as 0.
    QCOMPARE(w.u32(2046, false), 0u);
    QCOMPARE(w.u8(1023), uint8_t(0));
    // Two bytes from 2047 would need byte 2048.
    QVERIFY(!w.equals(2047, "\0\0", 2));
    // ensure() refills only when the bytes are not already there.
    const int before = medium.reads;
    // Bytes 1500 to 1599 already lie within 1024 to 2047, so no fill is made.
    QVERIFY(w.ensure(1500, 100));
    QCOMPARE(medium.reads, before);
    // Bytes 2046 to 2049 are not held, so one fill moves the window to sector 3, the one holding
    // 2046, at 1536.
    QVERIFY(w.ensure(2046, 4));
    QCOMPARE(medium.reads, before + 1);
    QCOMPARE(w.base(), quint64(1536));
    // 2046 - 1536 = 510, so bytes must return the same two bytes the view shows at index 510 of
    // the window.
    QCOMPARE(w.bytes(2046, 2),
             QByteArray::fromRawData(reinterpret_cast<const char *>(w.view().data()) + 510, 2));
    // More than a window can never be held.
    QVERIFY(!w.ensure(0, 2 * medium.ss + 1));
}

void TestByteReader::followingWindowReadsNothingBeforeALoad()
{
    CountingMedium medium;
    // A window of a single sector.
    FollowingReader w(medium.ss, medium.ss, medium.fill());
    // Before any load nothing is held, so reads give 0.
    QVERIFY(!w.holds(0, 1));
    QCOMPARE(w.u8(0), uint8_t(0));
    // ensure loads on demand: sector 0 is filled and byte 3 holds 3 * 7 = 21.
    QVERIFY(w.ensure(3, 1));
    QCOMPARE(w.u8(3), uint8_t(21));
}

void TestByteReader::followingWindowFailedFill()
{
    CountingMedium medium;
    FollowingReader w(medium.ss, medium.ss, medium.fill());
    // Sector 16 is the first past the 16-sector medium, so the fill refuses it and load fails.
    QVERIFY(!w.load(uint64_t(medium.sectors) * medium.ss));
    QVERIFY(!w.ensure(uint64_t(medium.sectors + 3) * medium.ss, 4));
    // Offsets near the top of the 64-bit range neither wrap nor reach back to the start.
    QVERIFY(!w.ensure(std::numeric_limits<uint64_t>::max() - 1, 4));
    // Failed loads leave nothing held, so even offset 0 cannot be read.
    QVERIFY(!w.holds(0, 1));
}

QTEST_GUILESS_MAIN(TestByteReader)
#include "tst_bytereader.moc"

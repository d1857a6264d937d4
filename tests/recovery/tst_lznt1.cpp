// LZNT1 expansion of NTFS compression units.

#include "Lznt1Encoder.h"

#include "recovery/Lznt1.h"

#include <QtTest>

#include <vector>

namespace {

// Each int is truncated to one char, so values from 0 to 255 give exactly that byte.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Puts the chunk header low byte first. For example, 0xB008 becomes the bytes 0x08, 0xB0. The low
// 12 bits give the chunk's data size minus one.
QByteArray Header(uint16_t value)
{
    return Bytes({value & 0xFF, value >> 8});
}

QByteArray Word(unsigned value)
{
    return Bytes({int(value & 0xFF), int(value >> 8)});
}

// A compressed chunk of `literals` (flag bytes inserted) followed by one back-reference word.
QByteArray ChunkWithReference(const QByteArray &literals, uint16_t word)
{
    // Every group of up to eight tokens follows a flag byte, where a set bit marks a
    // back-reference. With 16 literals there are two zero-flag groups, then inGroup is 0, so flag
    // 0x01 is followed by the word alone.
    QByteArray data;
    qsizetype i = 0;
    while (true) {
        const qsizetype inGroup = std::min<qsizetype>(8, literals.size() - i);
        if (inGroup == 8) {
            data.append('\0');
            data.append(literals.mid(i, 8));
            i += 8;
            continue;
        }
        data.append(char(1u << inGroup));
        data.append(literals.mid(i, inGroup));
        data.append(Word(word));
        break;
    }
    // 0xB000 marks the chunk as compressed. The low bits count the data after the header minus
    // one.
    return Header(uint16_t(0xB000 | (data.size() - 1))) + data;
}

// "abc", a back-reference repeating "c" up to `position`, then `word` as a second back-reference.
QByteArray ChunkReachingThen(unsigned position, uint16_t word)
{
    // Flag 0x18 sets bits 3 and 4, so both words after "abc" are back-references. The first has
    // distance field 0, meaning distance 1, and length field position - 6, meaning length position
    // - 3. For 4093 it copies 4090 'c' bytes, which ends the output at `position`.
    const QByteArray data = Bytes({0x18, 'a', 'b', 'c'}) + Word(position - 3 - 3) + Word(word);
    return Header(uint16_t(0xB000 | (data.size() - 1))) + data;
}

struct Outcome
{
    bool ok;
    unsigned count;
    QByteArray out;
};

Outcome Expand(const QByteArray &stream, unsigned capacity = 65536)
{
    // The 0xAA fill shows any byte the expansion leaves unwritten. `count` goes in as the capacity
    // and comes back as the number of bytes produced.
    std::vector<unsigned char> dest(capacity, 0xAA);
    unsigned count = capacity;
    const bool ok = Lznt1Decompress(dest.data(), &count, reinterpret_cast<const unsigned char *>(stream.constData()),
                                    unsigned(stream.size()));
    return {ok, count, QByteArray(reinterpret_cast<const char *>(dest.data()), qsizetype(dest.size()))};
}

// 7 is odd, so the first 256 bytes are all distinct, and a copy from the wrong distance shows.
QByteArray Sequence(int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(i * 7 + 1));
    return b;
}

} // namespace

class TestLznt1 : public QObject
{
    Q_OBJECT

private slots:
    void streams_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<unsigned>("count");
        QTest::addColumn<QByteArray>("expected"); // the first bytes of the output

        const QByteArray block(4096, 'x');
        // 0x3FFF has no compressed bit, and its size field 0xFFF stands for 4096 stored bytes.
        QTest::newRow("stored chunk") << Header(0x3FFF) + block << true << 4096u << block;
        // A stored chunk must fill all 4096 bytes, so 4095 is refused.
        QTest::newRow("stored chunk of 4095") << Header(0x3FFE) + QByteArray(4095, 'x') << false << 0u << QByteArray();
        // The 16 zeros that follow show that the output after a short chunk is zeroed, not left as
        // 0xAA.
        QTest::newRow("eight literals") << Header(0xB008) + Bytes({0}) + QByteArray("ABCDEFGH") << true << 8u
                                        << QByteArray("ABCDEFGH") + QByteArray(16, '\0');
        // Distance 1, length 10 after "A": the copy repeats the byte.
        QTest::newRow("overlapping copy") << Header(0xB003) + Bytes({0x02, 'A'}) + Word(0x0007) << true << 11u
                                          << QByteArray(11, 'A') + QByteArray(4, '\0');
        // At position 16: 4 distance bits and 12 length bits (distance 16, length 3).
        QTest::newRow("split at 16") << ChunkWithReference(Sequence(16), (15u << 12) | 0) << true << 19u
                                     << Sequence(16) + Sequence(3);
        // At position 17: 5 and 11 (distance 17, length 4).
        QTest::newRow("split at 17") << ChunkWithReference(Sequence(17), (16u << 11) | 1) << true << 21u
                                     << Sequence(17) + Sequence(4);
        // Near the chunk's end: 12 and 4 (distance 4093, length 3).
        QTest::newRow("split at 4093") << ChunkReachingThen(4093, (4092u << 4) | 0) << true << 4096u
                                       << QByteArray("abc") + QByteArray(4090, 'c') + QByteArray("abc");
        // At 4095, a length of 3 would run past the chunk's 4096 bytes, so expansion stops after
        // what it had.
        QTest::newRow("reference past the chunk") << ChunkReachingThen(4095, (4094u << 4) | 0) << false << 4095u
                                                  << QByteArray("abc") + QByteArray(4092, 'c');
        // With no byte yet written, any distance reaches before the chunk.
        QTest::newRow("reference at position 0") << Header(0xB002) + Bytes({0x01}) + Word(0) << false << 0u
                                                 << QByteArray();
        // At position 2 the top 4 bits hold the distance field: 0x2000 gives field 2, which is
        // distance 3, one byte before the start.
        QTest::newRow("reference before the chunk")
            << Header(0xB004) + Bytes({0x04, 'A', 'B'}) + Word(0x2000) << false << 2u << QByteArray("AB");
        // One byte of a back-reference left at the chunk's end: malformed, not read past.
        QTest::newRow("half a reference") << Header(0xB002) + Bytes({0x02, 'A', 0x07}) + Bytes({0, 0}) << false << 1u
                                          << QByteArray("A");
        QTest::newRow("five-byte source") << Header(0xB002) + Bytes({0, 'A', 'B'}) << false << 0u << QByteArray();
        // 0xB0FF claims 256 data bytes, but only 5 follow.
        QTest::newRow("chunk past the source") << Header(0xB0FF) + Bytes({0, 'A', 'B', 'C', 'D'}) << false << 0u
                                               << QByteArray();
        QTest::newRow("empty source") << QByteArray() << true << 0u << QByteArray();
        // A zero header ends the stream, so the third chunk is never expanded.
        QTest::newRow("zero header ends") << Header(0xB008) + Bytes({0}) + QByteArray("ABCDEFGH") + Header(0) +
                                                 Header(0xB008) + Bytes({0}) + QByteArray("IJKLMNOP")
                                          << true << 8u << QByteArray("ABCDEFGH");
    }
    void streams()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, expected);
        const Outcome r = Expand(stream);
        QTEST(r.ok, "ok");
        QTEST(r.count, "count");
        // Only the first bytes are compared; bytes past `expected` may hold zeros or the fill.
        QCOMPARE(r.out.left(expected.size()), expected);
    }

    // A destination of two chunks ends a three-chunk stream after two, regularly; one that cannot
    // hold a whole chunk is refused, and nothing is written past the destination.
    void destinationBounds()
    {
        const QByteArray chunk = Header(0xB008) + Bytes({0}) + QByteArray("ABCDEFGH");
        // With room for two chunks, the third is left out and the call still succeeds.
        const Outcome two = Expand(chunk + chunk + chunk, 8192);
        QVERIFY(two.ok);
        QCOMPARE(two.count, 16u);
        const Outcome small = Expand(chunk, 4095);
        QVERIFY(!small.ok);
        QCOMPARE(small.count, 0u);
        // A refused call leaves every destination byte at the 0xAA fill.
        QCOMPARE(small.out, QByteArray(4095, char(0xAA)));
    }

    // Whatever the encoder makes expands back to the same bytes.
    void roundTrip()
    {
        QByteArray plain;
        uint32_t state = 7;
        // The plain text is 3 * 4096 + 1000 bytes, so the last chunk is partly filled.
        for (int i = 0; i < 3 * 4096 + 1000; ++i) {
            state = state * 1103515245u + 12345u;
            // In every 1000 bytes, the first 600 cycle through five letters, changing every 37
            // bytes, and can be compressed. The other 400 come from the linear congruential state.
            plain.append(i % 1000 < 600 ? char('a' + (i / 37) % 5) : char(state >> 24));
        }
        const QByteArray stream = Lznt1Encode(plain);
        // A shorter stream shows the encoder produced back-references and did not only store
        // chunks.
        QVERIFY(stream.size() < plain.size());
        const Outcome r = Expand(stream, 16 * 4096);
        QVERIFY(r.ok);
        QCOMPARE(r.count, unsigned(plain.size()));
        QCOMPARE(r.out.left(plain.size()), plain);
        // The last chunk's other 3096 bytes must come back as zeros.
        QCOMPARE(r.out.mid(plain.size(), 4096 - 1000), QByteArray(4096 - 1000, '\0'));
    }
};

QTEST_GUILESS_MAIN(TestLznt1)
#include "tst_lznt1.moc"

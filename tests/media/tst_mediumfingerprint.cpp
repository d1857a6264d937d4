// The fingerprint of a scanned medium: what a sample takes of the bytes a scan read (never a blank
// sector, which is what an unreadable one reads as), and how the samples compare with the medium
// read again: a sample that does not read whole tells nothing, one that differs decides, and read on
// past it, the others tell whether some files still hold their first sectors.

#include "media/MediumFingerprint.h"

#include <QtTest>

#include <cstring>

namespace {

// Sectors of 512 bytes: sector i filled with the byte `fill[i]`, or with a pattern of i where that is -1.
QByteArray Sectors(const QList<int> &fill)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < fill.size(); ++i) {
        QByteArray sector(512, char(fill[i] < 0 ? 0 : fill[i]));
        if (fill[i] < 0)
            for (int b = 0; b < 512; ++b)
                sector[b] = char((b * 7 + i * 13) & 0xFF);
        bytes.append(sector);
    }
    return bytes;
}

} // namespace

class TestMediumFingerprint : public QObject
{
    Q_OBJECT

private slots:
    void sampleSectors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("sectors");
        QTest::newRow("three sectors of data") << Sectors({-1, -1, -1}) << 3;
        QTest::newRow("ten sectors: at most eight") << Sectors(QList<int>(10, -1)) << int(kSampleSectors);
        QTest::newRow("a zero sector ends it") << Sectors({-1, 0, -1}) << 1;
        QTest::newRow("an erased sector ends it") << Sectors({-1, -1, 0xFF, -1}) << 2;
        QTest::newRow("a blank first sector: none") << Sectors({0, -1}) << 0;
        QTest::newRow("a part of a sector is not taken") << Sectors({-1}).left(300) << 0;
        QTest::newRow("a sector and a part") << Sectors({-1, -1}).left(700) << 1;
    }
    void sampleSectors()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, sectors);
        QCOMPARE(int(SampleSectors(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()))),
                 sectors);
        MediumFingerprint fingerprint;
        fingerprint.add(40, reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        QCOMPARE(int(fingerprint.count), sectors ? 1 : 0);
        if (sectors)
            QCOMPARE(int(fingerprint.samples[0].sectors), sectors);
    }

    // Samples at 100, 200 and 300 taken from `then`, compared with the medium as `now` reads: each
    // sample's sectors, whole, or `short` (fewer bytes than asked: unreadable now).
    void compare_data()
    {
        QTest::addColumn<QStringList>("now"); // per sample: "same", "other" or "short"
        QTest::addColumn<int>("match");
        QTest::newRow("all the same") << QStringList{"same", "same", "same"} << int(SampleMatch::Same);
        QTest::newRow("one differs") << QStringList{"same", "other", "same"} << int(SampleMatch::Differs);
        QTest::newRow("one differs, the others unreadable")
            << QStringList{"short", "other", "short"} << int(SampleMatch::Differs);
        QTest::newRow("one unreadable, the others the same")
            << QStringList{"short", "same", "same"} << int(SampleMatch::Same);
        QTest::newRow("none readable") << QStringList{"short", "short", "short"} << int(SampleMatch::Unknown);
    }
    void compare()
    {
        QFETCH(QStringList, now);
        QFETCH(int, match);
        MediumFingerprint fingerprint;
        const QByteArray then = Sectors({-1, -1, -1, 0});
        for (int i = 0; i < 3; ++i) {
            QByteArray bytes = then;
            bytes[i] = char(i + 1); // each sample's own bytes
            fingerprint.add(uint64_t(100 * (i + 1)), reinterpret_cast<const uint8_t *>(bytes.constData()),
                            size_t(bytes.size()));
        }
        QCOMPARE(int(fingerprint.count), 3);
        QCOMPARE(int(fingerprint.samples[0].sectors), 3);
        int reads = 0;
        const SampleMatch got = CompareFingerprint(fingerprint, [&](uint64_t sector, uint8_t *buffer,
                                                                    uint32_t sectors) -> uint32_t {
            ++reads;
            const int i = int(sector / 100) - 1;
            QByteArray bytes = then.left(qsizetype(sectors) * 512);
            bytes[i] = char(i + 1);
            if (now[i] == QLatin1String("other"))
                bytes[511] = char(bytes[511] ^ 1);
            std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
            return now[i] == QLatin1String("short") ? uint32_t(bytes.size()) - 512 : uint32_t(bytes.size());
        });
        QCOMPARE(int(got), match);
        // A sample that differs settles it: nothing more is read.
        const qsizetype firstOther = now.indexOf(QStringLiteral("other"));
        QCOMPARE(reads, firstOther < 0 ? 3 : int(firstOther) + 1);
    }

    // Read on past a sample that differs, every sample is read once and tells whether it still holds
    // its bytes; of those that do, only samples of kSampleSectors count as whole. Samples at 100
    // and 200 are whole, the one at 300 is two sectors (its third is blank).
    void matchPastADifference_data()
    {
        QTest::addColumn<QStringList>("now"); // per sample: "same", "other" or "short"
        QTest::addColumn<int>("same");
        QTest::addColumn<int>("whole");
        QTest::addColumn<int>("differs");
        QTest::newRow("the first differs") << QStringList{"other", "same", "same"} << 2 << 1 << 1;
        QTest::newRow("a short one the same") << QStringList{"other", "other", "same"} << 1 << 0 << 2;
        QTest::newRow("a whole one the same, one unreadable")
            << QStringList{"same", "short", "other"} << 1 << 1 << 1;
        QTest::newRow("none the same") << QStringList{"other", "short", "other"} << 0 << 0 << 2;
    }
    void matchPastADifference()
    {
        QFETCH(QStringList, now);
        QFETCH(int, same);
        QFETCH(int, whole);
        QFETCH(int, differs);
        const auto then = [](int i) {
            QByteArray bytes = Sectors(i == 2 ? QList<int>{-1, -1, 0} : QList<int>(int(kSampleSectors), -1));
            bytes[0] = char(i + 1);
            return bytes;
        };
        MediumFingerprint fingerprint;
        for (int i = 0; i < 3; ++i)
            fingerprint.add(uint64_t(100 * (i + 1)), reinterpret_cast<const uint8_t *>(then(i).constData()),
                            size_t(then(i).size()));
        QCOMPARE(int(fingerprint.samples[0].sectors), int(kSampleSectors));
        QCOMPARE(int(fingerprint.samples[2].sectors), 2);
        QList<uint64_t> read;
        const FingerprintMatch match = MatchFingerprint(
            fingerprint,
            [&](uint64_t sector, uint8_t *buffer, uint32_t sectors) -> uint32_t {
                read << sector;
                const int i = int(sector / 100) - 1;
                QByteArray bytes = then(i).left(qsizetype(sectors) * 512);
                if (now[i] == QLatin1String("other"))
                    bytes[511] = char(bytes[511] ^ 1);
                std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
                return now[i] == QLatin1String("short") ? uint32_t(bytes.size()) - 512 : uint32_t(bytes.size());
            },
            false);
        QCOMPARE(read, (QList<uint64_t>{100, 200, 300}));
        QCOMPARE(match.same, same);
        QCOMPARE(match.wholeSame, whole);
        QCOMPARE(match.differs, differs);
        QCOMPARE(int(match.verdict()), int(differs ? SampleMatch::Differs : SampleMatch::Same));
    }

    // The fingerprint takes the first samples only; a new scan begins it anew.
    void scannedSourceKeepsTheFirstSamples()
    {
        const QByteArray bytes = Sectors({-1, -1});
        const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
        ScannedSource::Begin();
        for (uint64_t at = 1; ScannedSource::WantsSample(); ++at)
            ScannedSource::NoteSample(at, data, size_t(bytes.size()));
        ScannedSource::NoteSample(99, data, size_t(bytes.size()));
        const ScannedSource::Identity identity = ScannedSource::Current();
        QCOMPARE(int(identity.fingerprint.count), MediumFingerprint::kMaxSamples);
        QCOMPARE(identity.fingerprint.samples[MediumFingerprint::kMaxSamples - 1].sector,
                 uint64_t(MediumFingerprint::kMaxSamples));
        ScannedSource::Begin();
        QVERIFY(ScannedSource::Current().fingerprint.empty());
        QVERIFY(!ScannedSource::Current().hasBoot);
    }
};

QTEST_GUILESS_MAIN(TestMediumFingerprint)
#include "tst_mediumfingerprint.moc"

#include "common/RawScanHelpers.h"
#include "common/RecordingResults.h"
#include "media/ByteReader.h"
#include "carving/HeaderList.h"
#include "carving/RawFileSys.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The fast scan (signature index, recogniser reads served from the batch) against the reference
// (list walked at every step, every read from the medium): on a mixed image both must give the same
// ordered record of folders, files, sizes, names and signals.
class TestRawGolden : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup()
    {
        ResetAppState();
        DeviceTable::instance().clear();
        FreeHeaderLists();
    }
    void fastEqualsReference_data();
    void fastEqualsReference();

private:
    QTemporaryDir m_config;
};

namespace {

const QByteArray kUser("UHIT");
const QByteArray kExact("XHIT");

// One line per event, without the clock-dependent time texts.
QStringList describe(const RecordingResults &rec)
{
    QStringList out;
    for (const auto &e : rec.events) {
        const DosDir &r = e.record;
        QString line = QString::number(int(e.call)) + QLatin1Char('|') + e.name + QLatin1Char('|') + e.text;
        if (e.call == RecordingResults::Call::SectorReadLabel)
            line += QLatin1Char('|') + e.texts.value(0);
        line += QStringLiteral("|%1|%2|%3|%4|%5|%6|%7|%8")
                    .arg(e.number)
                    .arg(e.category)
                    .arg(r.nStart)
                    .arg(r.nSize)
                    .arg(r.nId)
                    .arg(r.nParentId)
                    .arg(r.nEmbedded1Offset)
                    .arg(r.dwEmbedded1Length);
        out.append(line);
    }
    return out;
}

QStringList describeFiles()
{
    QStringList out;
    QMutexLocker lock(&theApp.g_ResultsLock);
    for (quint64 id : std::as_const(theApp.g_EntryIds)) {
        const DosDir &e = *theApp.g_EntryById.value(id)->pEntry;
        out.append(QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(id)
                       .arg(e.nParentId)
                       .arg(e.nSize)
                       .arg(e.nEmbedded1Offset)
                       .arg(e.dwEmbedded1Length)
                       .arg(DosDirName(e)));
    }
    return out;
}

// Random bytes, zero runs, pieces of the committed picture fixtures and planted test hits.
QByteArray mixedImage(quint32 seed, int mib)
{
    const qsizetype size = qsizetype(mib) << 20;
    QByteArray bytes(size, '\0');
    QRandomGenerator rng{seed};
    auto *data = reinterpret_cast<uint8_t *>(bytes.data());
    // Alternate 1 MiB random stretches with zero runs and a compressible pattern.
    for (qsizetype at = 0; at < size; at += 1 << 20) {
        const int kind = int((at >> 20) % 3);
        if (kind == 0)
            rng.fillRange(reinterpret_cast<quint32 *>(data + at), (1 << 20) / 4);
        else if (kind == 2)
            for (int n = 0; n < (1 << 20); ++n)
                data[at + n] = uint8_t(n * 7 >> 3);
    }
    const QDir fixtures(QStringLiteral(QUARVEL_FIXTURES));
    qsizetype place = 3 * 512;
    for (const QString &dir : {QStringLiteral("images"), QStringLiteral("audio"), QStringLiteral("video")}) {
        const QDir sub(fixtures.filePath(dir));
        for (const QString &name : sub.entryList(QDir::Files, QDir::Name)) {
            QFile f(sub.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray file = f.read(4 << 20);
            if (place + file.size() > size)
                break;
            std::memcpy(data + place, file.constData(), size_t(file.size()));
            place += (file.size() + 511) / 512 * 512 + 512 * qsizetype(1 + rng.bounded(40));
        }
    }
    // Test hits, exact and not, some on batch boundaries and some whose skips cross them.
    const qsizetype sectors = size / 512;
    for (int n = 0; n < 600; ++n) {
        const qsizetype s = n % 10 == 0 ? (qsizetype(rng.bounded(int(sectors / 2048))) * 2048 + 2047)
                                        : qsizetype(rng.bounded(int(sectors)));
        TestHit h;
        h.size = rng.bounded(40) == 0 ? 1 + rng.bounded(3u << 20) : 512 + rng.bounded(60000u);
        h.exact = rng.bounded(3) == 0;
        h.reject = rng.bounded(8) == 0;
        h.embedded = rng.bounded(4) == 0;
        if (rng.bounded(3) == 0)
            h.title = QByteArray("t/") + QByteArray::number(n);
        const QByteArray b = rng.bounded(4) == 0 ? kUser : h.bytes(kExact);
        std::memcpy(data + s * 512, b.constData(), size_t(b.size()));
    }
    return bytes;
}

// The fixture JPEG up to its scan data: the EXIF header with its thumbnail, the tables and the
// start-of-scan segment. *scanAt is where the start-of-scan segment begins.
QByteArray jpegOpening(qsizetype *scanAt)
{
    QFile f(QStringLiteral(QUARVEL_FIXTURES "/images/jfif-exif.jpg"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray jpeg = f.readAll();
    for (qsizetype p = 2; p + 4 <= jpeg.size();) {
        const auto marker = uint8_t(jpeg[p + 1]);
        const qsizetype length = qsizetype(ByteReader(jpeg).u16be(size_t(p + 2)));
        if (marker == 0xDA) {
            *scanAt = p;
            return jpeg.left(p + 2 + length);
        }
        p += 2 + length;
    }
    return {};
}

// Entropy-coded bytes: random, with every FF followed by a stuffed 00, so no marker pair occurs.
QByteArray scanData(QRandomGenerator &rng, qsizetype length)
{
    QByteArray out;
    out.reserve(length + 1);
    while (out.size() < length) {
        const auto b = char(rng.bounded(256));
        out.append(b);
        if (uint8_t(b) == 0xFF)
            out.append('\0');
    }
    out.truncate(length);
    if (!out.isEmpty() && uint8_t(out.back()) == 0xFF)
        out.back() = '\0';
    return out;
}

// Photos of up to a few MiB in random bytes (whose own FF D9 pairs come every 64 KiB or so), laid
// out to meet every turn of the end-of-image search: ends on both sides of a batch boundary and
// split over one, forty pairs in a segment ahead of the scan data, photos cut short by another
// written over their rest, a photo whose end never comes (30 MiB of zeros behind it), and a last
// photo that runs on to the image's end.
QByteArray photoImage(quint32 seed, int mib, QList<quint64> *photos)
{
    constexpr qsizetype kBatch = 2048 * 512;
    const qsizetype size = qsizetype(mib) << 20;
    QByteArray bytes(size, '\0');
    QRandomGenerator rng{seed};
    rng.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size_t(size / 4));
    qsizetype scanAt = 0;
    const QByteArray opening = jpegOpening(&scanAt);
    if (opening.isEmpty())
        return {};
    QByteArray markers("\xFF\xE2\x00\x52", 4); // APP2: forty end markers
    for (int n = 0; n < 40; ++n)
        markers.append("\xFF\xD9", 2);
    const QByteArray withMarkers = opening.left(scanAt) + markers + opening.mid(scanAt);

    qsizetype at = 512;
    // `keep` > 0: only the photo's first `keep` sectors, the next photo written right behind them.
    auto place = [&](const QByteArray &head, qsizetype entropy, bool end, qsizetype keep = 0) {
        QByteArray file = head + scanData(rng, entropy);
        if (end)
            file.append("\xFF\xD9", 2);
        if (keep > 0)
            file.truncate(keep * 512);
        std::memcpy(bytes.data() + at, file.constData(), size_t(file.size()));
        const qsizetype fileEnd = at + file.size();
        photos->append(quint64(at / 512));
        at = (fileEnd + 511) / 512 * 512 + (keep > 0 ? 0 : 512 * qsizetype(rng.bounded(8)));
        return fileEnd;
    };
    // Length of scan data that puts the end marker's FF at `offset` within a batch.
    auto entropyEndingAt = [&](const QByteArray &head, qsizetype batches, qsizetype offset) {
        const qsizetype start = at + head.size();
        return (start / kBatch + batches) * kBatch + offset - start;
    };
    place(opening, 2500000, true);
    place(withMarkers, 1200000, true);
    place(opening, entropyEndingAt(opening, 2, kBatch - 1), true); // FF ends a batch, D9 opens the next
    place(opening, entropyEndingAt(opening, 1, kBatch - 2), true); // the pair closes a batch
    place(opening, entropyEndingAt(opening, 1, 0), true);          // the pair opens a batch
    place(opening, 900000, true, 700);                             // cut by the next photo
    place(withMarkers, 3000000, true, 2048 + 5);                   // cut in a later batch
    place(withMarkers, 0, false);                                  // no end: zeros follow
    std::memset(bytes.data() + at, 0, size_t(31 * kBatch));
    at += 31 * kBatch + 512;
    while (at + 3 * kBatch < size)
        place(rng.bounded(2) ? opening : withMarkers, 100000 + qsizetype(rng.bounded(1500000)), true);
    // The last photo runs to the end of the image.
    place(opening, size - at - opening.size() - 2, true);
    return bytes;
}

} // namespace

void TestRawGolden::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    SetPreviewPreference(true);
}

void TestRawGolden::fastEqualsReference_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("mib");
    QTest::addColumn<quint64>("first");
    QTest::addColumn<quint64>("endBack"); // sectors left out at the end
    QTest::addColumn<int>("threads");     // read-ahead workers of the fast path (0: its own choice)
    QTest::addColumn<bool>("photos");     // the photo-dense image instead of the mixed one
    QTest::addColumn<quint64>("badFrom"); // bytes whose reads fail: [badFrom, badTo)
    QTest::addColumn<quint64>("badTo");
    QTest::newRow("whole image") << 11u << 24 << quint64(0) << quint64(0) << 0 << false << quint64(0)
                                 << quint64(0);
    QTest::newRow("odd region, one worker")
        << 12u << 24 << quint64(777) << quint64(1001) << 1 << false << quint64(0) << quint64(0);
    QTest::newRow("many workers") << 13u << 16 << quint64(5) << quint64(3) << 6 << false << quint64(0)
                                  << quint64(0);
    // The range ends inside the last photo, whose end lies behind it.
    QTest::newRow("photos") << 21u << 44 << quint64(0) << quint64(2100) << 0 << true << quint64(0)
                            << quint64(0);
    QTest::newRow("photos, unreadable stretch in the second, odd start")
        << 22u << 44 << quint64(777) << quint64(0) << 2 << true << quint64(3600000) << quint64(3600100);
}

void TestRawGolden::fastEqualsReference()
{
    QFETCH(quint32, seed);
    QFETCH(int, mib);
    QFETCH(quint64, first);
    QFETCH(quint64, endBack);
    QFETCH(int, threads);
    QFETCH(bool, photos);
    QFETCH(quint64, badFrom);
    QFETCH(quint64, badTo);

    MemoryImage image(0);
    QList<quint64> placed; // first sectors of the planted photos
    image.bytes = photos ? photoImage(seed, mib, &placed) : mixedImage(seed, mib);
    QVERIFY(!image.bytes.isEmpty());
    uint8_t drive = image.attach();
    if (badTo > badFrom) {
        DeviceSlot slot;
        slot.source = std::make_shared<FlakySource>(
            image.bytes, std::vector<std::pair<uint64_t, uint64_t>>{{badFrom, badTo}});
        DeviceTable::instance().setDisk(0, slot);
        drive = 0x80;
    }
    const quint64 end = quint64(image.bytes.size() / 512) - endBack;

    // The program's own list with every built-in type selected, then the test rows.
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR) + QStringLiteral("/HeaderFile.cfg");
    LoadHeaderList();
    HeaderRows extra;
    extra.add("PNG", kStandInId, 0, kExact, 6);
    extra.add("USR", UserId(20), 0, kUser, 5, 3);
    extra.add("ODD", UserId(21), 510, "\xAB\xCD\xEF", 3, 2);
    HeaderEntry *tail = nullptr;
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext) {
        h->Enabled = 1;
        tail = h;
    }
    if (tail)
        tail->pNext = extra.head();
    else
        extra.install();
    InstallTestRecogniser(kStandInId);

    QStringList runs[2];
    QStringList files[2];
    const RawFileSys::MatchMode modes[2] = {RawFileSys::MatchMode::Plain, RawFileSys::MatchMode::Indexed};
    for (int m = 0; m < 2; ++m) {
        ResetAppState();
        InstallTestRecogniser(kStandInId);
        RecordingResults rec;
        RawFileSys raw;
        raw.SetMatchMode(modes[m]);
        raw.SetReadAheadThreads(threads);
        rec.attachRawScan(&raw);
        raw.ScanSectors(first, end, drive);
        runs[m] = describe(rec);
        files[m] = describeFiles();
    }
    if (tail)
        tail->pNext = nullptr; // the extra rows go with `extra`
    // The mixed image's test hits are far more than 200; every planted photo in the range is found.
    QVERIFY2(files[0].size() > (photos ? 0 : 200), qPrintable(QString::number(files[0].size())));
    // (A photo that starts in the unreadable batch is not looked at.)
    const auto batchOf = [&](quint64 sector) { return (sector - first) / 2048; };
    for (quint64 sector : std::as_const(placed)) {
        const bool unreadable = badTo > badFrom && batchOf(sector) == batchOf(badFrom / 512);
        if (sector >= first && sector < end && !unreadable)
            QVERIFY2(theApp.g_EntryById.contains(sector), qPrintable(QString::number(sector)));
    }
    for (qsizetype n = 0; n < std::min(runs[0].size(), runs[1].size()); ++n)
        QCOMPARE(runs[1][n], runs[0][n]);
    QCOMPARE(runs[1].size(), runs[0].size());
    QCOMPARE(files[1], files[0]);
}

QTEST_GUILESS_MAIN(TestRawGolden)
#include "tst_rawgolden.moc"

/*
 * Checks that the raw scan's indexed match mode gives the same results as its plain mode on one
 * synthetic disk image. mixedImage builds the image from random, zero and patterned megabytes,
 * fixture files and planted test hits. The test attaches the image as a drive and loads the header
 * list with every type enabled plus three extra rows. It then scans the same sector range once per
 * mode, resetting app state before each run. describe and describeFiles flatten each run's events
 * and entry table to strings, which are compared pairwise.
 */
#include "common/RawScanHelpers.h"
#include "common/RecordingResults.h"
#include "media/HeaderList.h"
#include "media/RawFileSys.h"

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
    // Runs after every data row, so the next row starts with empty global results, no attached
    // drives and no loaded header lists.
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

// Signature of the USR row; it is copied into the image bare, without going through
// TestHit::bytes.
const QByteArray kUser("UHIT");
// Signature of the PNG test row; what is planted is the output of TestHit::bytes for it, carrying
// the hit's size, exact, reject, embedded and title settings.
const QByteArray kExact("XHIT");

// One line per event, without the clock-dependent time texts.
QStringList describe(const RecordingResults &rec)
{
    QStringList out;
    for (const auto &e : rec.events) {
        const DosDir &r = e.record;
        QString line = QString::number(int(e.call)) + QLatin1Char('|') + e.name + QLatin1Char('|') + e.text;
        // Only label reads add their first text; other calls keep the same field count from here
        // on.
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
        // The kind cycles per MiB: 0 gets random words, 1 stays zero, and 2 gets the byte pattern
        // (n*7)>>3, e.g. n=8 gives 7.
        const int kind = int((at >> 20) % 3);
        if (kind == 0)
            rng.fillRange(reinterpret_cast<quint32 *>(data + at), (1 << 20) / 4);
        else if (kind == 2)
            for (int n = 0; n < (1 << 20); ++n)
                data[at + n] = uint8_t(n * 7 >> 3);
    }
    const QDir fixtures(QStringLiteral(QUARVEL_FIXTURES));
    // Fixtures start at byte 1536 (sector 3), so every copy is sector aligned.
    qsizetype place = 3 * 512;
    for (const QString &dir : {QStringLiteral("images"), QStringLiteral("audio"), QStringLiteral("video")}) {
        const QDir sub(fixtures.filePath(dir));
        for (const QString &name : sub.entryList(QDir::Files, QDir::Name)) {
            QFile f(sub.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            // At most 4 MiB of each fixture is taken; a fixture that no longer fits ends its
            // directory, but the next directory is still tried.
            const QByteArray file = f.read(4 << 20);
            if (place + file.size() > size)
                break;
            std::memcpy(data + place, file.constData(), size_t(file.size()));
            // Advances to the next sector boundary after the file, then 1 to 40 extra sectors;
            // e.g. a 1000-byte file with a draw of 2 moves place by 1024 + 1536.
            place += (file.size() + 511) / 512 * 512 + 512 * qsizetype(1 + rng.bounded(40));
        }
    }
    // Test hits, exact and not, some on batch boundaries and some whose skips cross them.
    const qsizetype sectors = size / 512;
    for (int n = 0; n < 600; ++n) {
        // Every tenth hit goes on the last sector of a 2048-sector block, e.g. block 3 gives
        // sector 8191; the rest go anywhere.
        const qsizetype s = n % 10 == 0 ? (qsizetype(rng.bounded(int(sectors / 2048))) * 2048 + 2047)
                                        : qsizetype(rng.bounded(int(sectors)));
        TestHit h;
        // One hit in 40 claims up to 3 MiB, so its skip can reach past many batches; the rest
        // claim 512 to 60511 bytes.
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

} // namespace

void TestRawGolden::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Settings written during the test go to the temporary directory instead of the user's
    // configuration.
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
    QTest::newRow("whole image") << 11u << 24 << quint64(0) << quint64(0) << 0;
    QTest::newRow("odd region, one worker") << 12u << 24 << quint64(777) << quint64(1001) << 1;
    QTest::newRow("many workers") << 13u << 16 << quint64(5) << quint64(3) << 6;
}

void TestRawGolden::fastEqualsReference()
{
    QFETCH(quint32, seed);
    QFETCH(int, mib);
    QFETCH(quint64, first);
    QFETCH(quint64, endBack);
    QFETCH(int, threads);

    MemoryImage image(0);
    image.bytes = mixedImage(seed, mib);
    const uint8_t drive = image.attach();
    // The scan ends endBack sectors short of the image; e.g. 24 MiB is 49152 sectors, so the
    // odd-region row ends at 48151.
    const quint64 end = quint64(image.bytes.size() / 512) - endBack;

    // The program's own list with every built-in type selected, then the test rows.
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR) + QStringLiteral("/HeaderFile.cfg");
    LoadHeaderList();
    HeaderRows extra;
    extra.add("PNG", 40, 0, kExact, 6);
    extra.add("USR", 130, 0, kUser, 5, 3);
    extra.add("ODD", 131, 510, "\xAB\xCD\xEF", 3, 2);
    HeaderEntry *tail = nullptr;
    // Enables every loaded type and finds the last row, so the extra rows can be chained after it.
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext) {
        h->Enabled = 1;
        tail = h;
    }
    if (tail)
        tail->pNext = extra.head();
    else
        extra.install();
    InstallTestRecogniser(40);

    QStringList runs[2];
    QStringList files[2];
    const RawFileSys::MatchMode modes[2] = {RawFileSys::MatchMode::Plain, RawFileSys::MatchMode::Indexed};
    for (int m = 0; m < 2; ++m) {
        // Both modes must start from the same state; the reset is why the recogniser is installed
        // again right after.
        ResetAppState();
        InstallTestRecogniser(40);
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
    // Guards against an empty comparison: the plain run must have found more than 200 entries.
    QVERIFY2(files[0].size() > 200, qPrintable(QString::number(files[0].size())));
    // Comparing line by line before the sizes makes a failure report the first differing event
    // instead of just a count.
    for (qsizetype n = 0; n < std::min(runs[0].size(), runs[1].size()); ++n)
        QCOMPARE(runs[1][n], runs[0][n]);
    QCOMPARE(runs[1].size(), runs[0].size());
    QCOMPARE(files[1], files[0]);
}

QTEST_GUILESS_MAIN(TestRawGolden)
#include "tst_rawgolden.moc"

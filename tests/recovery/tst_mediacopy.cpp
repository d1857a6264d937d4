// Copies of found media for the player: how much of a file is copied by its type, and the raw copy
// by sector range: its bytes, where a failing read ends it, and that a name from the disk never
// leaves the private folder or meets an earlier copy.

#include "common/RawScanHelpers.h"
#include "media/DosDir.h"
#include "platform/DeviceTable.h"
#include "platform/SectorSource.h"
#include "recovery/CarvedMovieCopy.h"
#include "recovery/MediaCopy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kDisk = 23;
constexpr uint8_t kDrive = 0x80 + kDisk;

// A medium whose reads start failing after a number of good ones, and that counts the reads
// reaching past its end.
class FailingSource : public MemorySectorSource
{
public:
    FailingSource(QByteArray bytes, int goodReads, uint32_t unit)
        : MemorySectorSource(std::move(bytes), unit)
        , m_goodReads(goodReads)
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        if (offset + length > size())
            ++readsPastEnd;
        if (m_goodReads-- <= 0)
            return -1;
        return MemorySectorSource::readAt(offset, buffer, length);
    }
    int readsPastEnd = 0;

private:
    int m_goodReads;
};

QByteArray Pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 511) & 0xFF);
    return bytes;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestMediaCopy : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void copyLengthByName_data();
    void copyLengthByName();
    void rawCopy_data();
    void rawCopy();
    void endsAtTheBadRange_data();
    void endsAtTheBadRange();
    void endsAtTheMediumsEnd_data();
    void endsAtTheMediumsEnd();
    void namesFromTheDiskStayInTheFolder();
};

void TestMediaCopy::cleanup()
{
    DeviceTable::instance().removeDisk(kDisk);
}

void TestMediaCopy::copyLengthByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("copied");
    QTest::newRow("200 MB CLIP.MP4") << "CLIP.MP4" << qint64(200000000) << qint64(15728640);
    QTest::newRow("3 MB video whole") << "clip.mp4" << qint64(3000000) << qint64(3000000);
    QTest::newRow("song.Mid is audio") << "song.Mid" << qint64(50000000) << qint64(10485760);
    QTest::newRow("track.midi, five characters") << "track.midi" << qint64(50000000) << qint64(10485760);
    QTest::newRow("movie.3gp") << "movie.3gp" << qint64(50000000) << qint64(15728640);
    QTest::newRow("film.mpeg") << "film.mpeg" << qint64(50000000) << qint64(15728640);
    QTest::newRow("notes.txt of 5 MB") << "notes.txt" << qint64(5000000) << qint64(2097152);
    QTest::newRow("12 MiB WAV") << "big.wav" << qint64(12582912) << qint64(10485760);
    QTest::newRow("12 MiB Ogg Vorbis is audio") << "song.OGG" << qint64(12582912) << qint64(10485760);
    QTest::newRow("12 MiB MPEG-4 audio") << "song.m4a" << qint64(12582912) << qint64(10485760);
    QTest::newRow("20 MB Matroska is video") << "film.mkv" << qint64(20000000) << qint64(15728640);
    QTest::newRow("Core Audio stays other") << "tone.caf" << qint64(5000000) << qint64(2097152);
    QTest::newRow("no dot") << "mp4" << qint64(5000000) << qint64(2097152);
    QTest::newRow("ending only inside the name") << "a.mp4.bak" << qint64(5000000) << qint64(2097152);
}

void TestMediaCopy::copyLengthByName()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(qint64, copied);
    QCOMPARE(qint64(MediaCopyLength(name, uint64_t(size))), copied);
}

void TestMediaCopy::rawCopy_data()
{
    QTest::addColumn<uint32_t>("unit");
    QTest::addColumn<qint64>("entrySize");
    QTest::addColumn<int>("goodReads");
    QTest::addColumn<qint64>("expected");
    const qint64 read = 64 * 512;
    QTest::newRow("whole file") << 512u << qint64(100000) << 1000 << qint64(100000);
    QTest::newRow("10th read fails") << 512u << qint64(2000000) << 9 << 9 * read;
    QTest::newRow("10th read fails, short entry") << 512u << qint64(5000) << 9 << qint64(5000);
    QTest::newRow("first read fails") << 512u << qint64(5000) << 0 << qint64(0);
    // No zeros stand for what lies past the medium's end.
    QTest::newRow("medium ends inside the file")
        << 512u << qint64(5 << 20) << 1000 << qint64((4 << 20) - 6 * 512);
    QTest::newRow("optical units") << 2048u << qint64(300000) << 1000 << qint64(300000);
    QTest::newRow("empty entry") << 512u << qint64(0) << 1000 << qint64(0);
}

void TestMediaCopy::rawCopy()
{
    QFETCH(uint32_t, unit);
    QFETCH(qint64, entrySize);
    QFETCH(int, goodReads);
    QFETCH(qint64, expected);
    const QByteArray medium = Pattern(4 << 20);
    DeviceSlot slot;
    slot.source = std::make_shared<FailingSource>(medium, goodReads, unit);
    slot.unit = unit;
    DeviceTable::instance().setDisk(kDisk, slot);

    QTemporaryDir dir;
    PreviewContext context;
    context.drive = kDrive;
    context.unitBytes = unit;
    context.folder = dir.path();
    DosDir entry{};
    entry.nId = 41;
    entry.nStart = 6;
    QList<uint64_t> progress;
    context.progress = [&progress](uint64_t done, uint64_t) { progress << done; };
    const QString path = WriteRawMediaCopy(context, entry, QStringLiteral("clip.mp4"), uint64_t(entrySize));
    if (expected == 0 && entrySize != 0) {
        // Nothing of the file could be read: no copy is left to play.
        QVERIFY(path.isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
        return;
    }
    QVERIFY(!path.isEmpty());
    QCOMPARE(QFileInfo(path).dir().path(), dir.path());
    QCOMPARE(ReadAll(path), medium.mid(6 * unit, expected));
    QCOMPARE(progress.first(), 0u);
    QCOMPARE(progress.last(), uint64_t(expected));
}

// A copy for the player ends at the first read that fails, which is not read again: it keeps what
// the reads before it delivered (64 units of the media copy, a chunk of the carved run), and what
// the failed read itself delivered up to the bad range.
void TestMediaCopy::endsAtTheBadRange_data()
{
    QTest::addColumn<bool>("chunks");     // the carved run reader's chunks, else the raw media copy
    QTest::addColumn<quint64>("badFrom"); // the first failing sector; 128 fail
    QTest::addColumn<bool>("shortReads"); // a failing read delivers what lies before the bad range
    QTest::addColumn<quint64>("copiedTo"); // one past the last sector copied
    QTest::newRow("media copy") << false << quint64(100) << false << quint64(70);
    QTest::newRow("media copy, bad range at a read's start") << false << quint64(70) << false << quint64(70);
    QTest::newRow("media copy, short reads") << false << quint64(100) << true << quint64(100);
    QTest::newRow("carved run") << true << quint64(100) << false << quint64(94);
    QTest::newRow("carved run, bad range at a chunk's start") << true << quint64(94) << false << quint64(94);
    QTest::newRow("carved run, short reads") << true << quint64(100) << true << quint64(100);
}

void TestMediaCopy::endsAtTheBadRange()
{
    QFETCH(bool, chunks);
    QFETCH(quint64, badFrom);
    QFETCH(bool, shortReads);
    QFETCH(quint64, copiedTo);
    const QByteArray medium = Pattern(4 << 20);
    DeviceSlot slot;
    auto flaky = std::make_shared<FlakySource>(
        medium, std::vector<std::pair<uint64_t, uint64_t>>{{badFrom * 512, (badFrom + 128) * 512}});
    flaky->shortReads = shortReads;
    slot.source = flaky;
    slot.unit = 512;
    DeviceTable::instance().setDisk(kDisk, slot);
    const uint64_t start = 6;
    const QByteArray expected = medium.mid(qsizetype(start * 512), qsizetype((copiedTo - start) * 512));
    if (chunks) {
        QByteArray copied;
        CarvedCopyTarget target;
        target.write = [&copied](const char *data, size_t size) { copied.append(data, qsizetype(size)); };
        CarvedRunReader reader(kDrive, 512);
        QCOMPARE(reader.CopyRun(target, start, 1 << 20, false), uint64_t(expected.size()));
        QCOMPARE(copied, expected);
        return;
    }
    QTemporaryDir dir;
    PreviewContext context;
    context.drive = kDrive;
    context.folder = dir.path();
    DosDir entry{};
    entry.nId = 41;
    entry.nStart = start;
    const QString path = WriteRawMediaCopy(context, entry, QStringLiteral("clip.mp4"), 1 << 20);
    QCOMPARE(ReadAll(path), expected);
}

// A copy for the player that reaches the medium's end ends there, as at a bad sector, and one that
// starts past it (up to the top of the sector range, as a damaged scan record may say) has nothing
// to copy: nothing past the end is asked for.
void TestMediaCopy::endsAtTheMediumsEnd_data()
{
    QTest::addColumn<bool>("chunks"); // the carved run reader's chunks, else the raw media copy
    QTest::addColumn<quint64>("start");
    QTest::addColumn<qint64>("expected"); // bytes copied
    const quint64 end = (4 << 20) / 512;
    for (const bool chunks : {false, true}) {
        const char *road = chunks ? "carved run" : "media copy";
        QTest::addRow("%s, across the end", road) << chunks << end - 12 << qint64(12 * 512);
        QTest::addRow("%s, past the end", road) << chunks << end << qint64(0);
        QTest::addRow("%s, at the top of the range", road) << chunks << quint64(UINT64_MAX - 1) << qint64(0);
    }
}

void TestMediaCopy::endsAtTheMediumsEnd()
{
    QFETCH(bool, chunks);
    QFETCH(quint64, start);
    QFETCH(qint64, expected);
    const QByteArray medium = Pattern(4 << 20);
    auto source = std::make_shared<FailingSource>(medium, 1000, 512);
    DeviceSlot slot;
    slot.source = source;
    slot.unit = 512;
    DeviceTable::instance().setDisk(kDisk, slot);
    const QByteArray bytes = medium.mid(qsizetype(std::min<quint64>(start, 8192) * 512), expected);
    if (chunks) {
        QByteArray copied;
        CarvedCopyTarget target;
        target.write = [&copied](const char *data, size_t size) { copied.append(data, qsizetype(size)); };
        CarvedRunReader reader(kDrive, 512);
        QCOMPARE(reader.CopyRun(target, start, 1 << 20, false), uint64_t(expected));
        QCOMPARE(copied, bytes);
    } else {
        QTemporaryDir dir;
        PreviewContext context;
        context.drive = kDrive;
        context.folder = dir.path();
        DosDir entry{};
        entry.nId = 41;
        entry.nStart = start;
        const QString path = WriteRawMediaCopy(context, entry, QStringLiteral("clip.mp4"), 1 << 20);
        if (expected == 0) {
            QVERIFY(path.isEmpty());
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
        } else {
            QCOMPARE(ReadAll(path), bytes);
        }
    }
    QCOMPARE(source->readsPastEnd, 0);
}

void TestMediaCopy::namesFromTheDiskStayInTheFolder()
{
    DeviceSlot slot;
    slot.source = std::make_shared<MemorySectorSource>(Pattern(1 << 20));
    DeviceTable::instance().setDisk(kDisk, slot);
    QTemporaryDir dir;
    PreviewContext context;
    context.drive = kDrive;
    context.folder = dir.path();
    std::atomic<uint32_t> counter{0};
    context.counter = &counter;
    DosDir entry{};
    entry.nId = 7;

    // A link planted under the name the next copy takes is not written through.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("victim"));
    QVERIFY(QFile::link(target, dir.filePath(NextMediaCopyName(context, 7, QStringLiteral("a.mp3")))));
    counter = 0;

    QStringList paths;
    // The last: a long name of halves of surrogate pairs, longer as a file name than as its text.
    for (const QString &name : {QStringLiteral("../../a.mp3"), QStringLiteral("a.mp3"),
                                QStringLiteral("a.mp3"), QStringLiteral(".."), QString(),
                                QString(120, QChar(0xDC01)) + QStringLiteral(".mp4")}) {
        const QString path = WriteRawMediaCopy(context, entry, name, 1000);
        QVERIFY2(!path.isEmpty(), qPrintable(name));
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        QCOMPARE(QFileInfo(path).size(), 1000);
        paths << path;
    }
    QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), paths.size());
    QVERIFY(!QFile::exists(target));
    QVERIFY(QFileInfo(paths[1]).fileName().endsWith(QStringLiteral("a.mp3")));
}

QTEST_GUILESS_MAIN(TestMediaCopy)
#include "tst_mediacopy.moc"

// A save from a failing card saves what reads first. The copy loop's first pass reads a failed
// request as the scan does (a bounded number of failing reads for an unreadable area) and passes
// over what that search gives up; the second pass reads it as a save reads every sector. Together
// they give every sector one pass reads; a save of dead and readable photos saves each readable one
// before the dead ones cost more than the bounded search, in whatever order it meets them, tells
// the same at its end as a save that read everything at once, and a stop in either pass keeps what
// was saved and tells the rest stopped.

#include "SavingKit.h"

#include "recovery/CopyEngine.h"

#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace {

constexpr uint32_t kSector = 512;

// Failing reads a first pass may spend on one unreadable area (or on the bad sectors of one
// request): the search's own bound and the few reads that look for its edges and for gaps in it.
constexpr int kAreaFailures = 64;

// A disk in memory whose requests fail whole where they touch a bad sector, counted.
struct BadDisk
{
    QByteArray bytes;
    std::set<uint64_t> bad;
    int failed = 0;

    SectorRead Reader()
    {
        return [this](uint64_t sector, void *buffer, uint32_t sectors) -> uint32_t {
            if (bad.lower_bound(sector) != bad.lower_bound(sector + sectors)) {
                ++failed;
                return 0;
            }
            std::memcpy(buffer, bytes.constData() + sector * kSector, size_t(sectors) * kSector);
            return sectors;
        };
    }
};

// Keeps what a copy writes, and what a later pass writes over it.
struct HeldSink : ByteSink
{
    QByteArray bytes;
    bool Write(const void *data, size_t size) override
    {
        bytes.append(static_cast<const char *>(data), qsizetype(size));
        return true;
    }
    bool WriteAt(const void *data, size_t size, uint64_t offset) override
    {
        if (offset + size > uint64_t(bytes.size()))
            return false;
        bytes.replace(qsizetype(offset), qsizetype(size), static_cast<const char *>(data), qsizetype(size));
        return true;
    }
};

using Ranges = QList<QPair<int, int>>; // sectors [first, end) of the file

// A file whose writes go through, but whose writes over what was written are refused for want of
// room (a copy-on-write file system, a quota).
struct RefusedWriteOver : ByteSink
{
    explicit RefusedWriteOver(OutputFile &file)
        : m_file(file)
    {
    }
    bool Write(const void *data, size_t size) override { return m_file.Write(data, size); }
    bool WriteAt(const void *, size_t, uint64_t) override
    {
        m_error = ENOSPC;
        return false;
    }
    OutputFile &m_file;
};

// A volume of 512-byte clusters (cluster 2 at sector 0) whose reads of listed sectors fail; each
// failing read notes how many files the save had saved by then, and one of them may raise the stop.
class CardVolume : public MemoryClusterVolume
{
public:
    CardVolume()
        : MemoryClusterVolume(QByteArray(), 1)
    {
    }
    bool ReadSectors(uint64_t sector, void *buffer, uint32_t sectors) override
    {
        const bool ok = MemoryClusterVolume::ReadSectors(sector, buffer, sectors);
        if (!ok) {
            savedAtFailure.push_back(g_nSavedFileCount.load());
            if (stopOnceSaved && g_nSavedFileCount.load() >= *stopOnceSaved)
                theApp.g_bStop = 1;
        }
        if (theApp.g_bStop)
            ++readsAfterStop;
        return ok;
    }
    std::vector<uint32_t> savedAtFailure;
    std::optional<uint32_t> stopOnceSaved; // raise the stop at a failing read once this many were saved
    int readsAfterStop = 0;                // counted from the read that raised it
};

struct CardFile
{
    QString name;
    int sectors;
    Ranges bad;
    bool pastEnd = false; // its clusters lie past the card's end: not read at all
    bool zeros = false;   // its readable sectors hold zeros
};

// Nine readable photos, three dead ones of 4 MB, and one with an unreadable area that holds a
// readable block and a bad sector of its own elsewhere, in one folder.
QList<CardFile> CardFiles()
{
    QList<CardFile> files;
    for (int i = 0; i < 9; ++i)
        files.append({QStringLiteral("IMG_%1.JPG").arg(100 + i), 300 + 97 * i, {}});
    for (int i = 0; i < 3; ++i)
        files.append({QStringLiteral("DEAD_%1.JPG").arg(i), 8192, {{0, 8192}}});
    files.append({"PART.JPG", 4096, {{1000, 1800}, {1900, 1901}}});
    return files;
}

// The files of CardFiles in the order of `kinds`: R the readable photos, D the dead ones, P the one
// in part, and L one more that lies past the card's end (its save fails before anything is read).
QList<CardFile> InOrder(const QStringList &kinds)
{
    const QList<CardFile> all = CardFiles();
    QList<CardFile> files;
    for (const QString &kind : kinds) {
        if (kind == "L")
            files.append({"LOST.JPG", 8, {}, true});
        else
            for (const CardFile &f : all)
            if (f.name.startsWith(kind == "R" ? "IMG" : kind == "D" ? "DEAD" : "PART"))
                files.append(f);
    }
    return files;
}

struct Card
{
    ResultTree tree;
    QTemporaryDir temp;
    QString dest;
    std::shared_ptr<CardVolume> volume = std::make_shared<CardVolume>();
    QSavingFilesThread thread;
    QHash<QString, QByteArray> bytes;    // each file's own
    QHash<QString, QByteArray> expected; // what its save holds: zeros for its bad sectors
    QHash<QString, uint64_t> ids;

    // The files in the order the save meets them.
    explicit Card(const QList<CardFile> &files)
    {
        dest = temp.filePath("dest");
        QDir().mkpath(dest);
        thread.m_bFat = true;
        thread.SetClusterSource(volume);
        tree.Add(1, 0, "root", true);
        tree.Add(2, 1, "DCIM", true);
        uint64_t cluster = 2, id = 10;
        for (const CardFile &f : files) {
            QByteArray data = Pattern(qsizetype(f.sectors) * kSector - 77, uint32_t(id));
            if (f.zeros)
                data.fill('\0');
            QByteArray zeros = data;
            for (const auto &[first, end] : f.bad)
                for (int s = first; s < end; ++s)
                    // The readable block inside the area of PART.JPG.
                    if (!(f.name == "PART.JPG" && s >= 1400 && s < 1408)) {
                        volume->failing.insert(volume->ClusterSector(cluster) + uint64_t(s));
                        zeros.replace(qsizetype(s) * kSector, kSector, QByteArray(kSector, '\0'));
                    }
            zeros.truncate(data.size());
            DosDir &e = tree.Add(id, 2, f.name);
            e.nSize = uint64_t(data.size());
            ids.insert(f.name, id++);
            if (f.pastEnd) {
                e.nStart = 1u << 30;
                continue;
            }
            e.nStart = cluster;
            volume->Put(cluster, data);
            bytes.insert(f.name, data);
            expected.insert(f.name, zeros);
            // Each file from a 4 KiB block's start: the blocks a disk fails whole are the file's.
            cluster += uint64_t(f.sectors + 7) / 8 * 8;
        }
        volume->sectorEnd = volume->ClusterSector(cluster);
        // The folder's entries in the order given (the save takes the last filed first).
        theApp.g_ChildrenByParent.remove(2);
        for (qsizetype i = files.size() - 1; i >= 0; --i)
            theApp.g_ChildrenByParent.insert(2, theApp.g_EntryById.value(ids.value(files[i].name)));
    }
    QString Folder() const { return dest + "/Root/DCIM"; }
    void Save() { RunSave(thread, dest); }
};

// Whether `got` holds `want` byte for byte but in the sectors `unread` (4 KiB blocks about them
// included), where it holds zeros; and has its size.
bool SameOutside(const QByteArray &got, const QByteArray &want, const Ranges &unread)
{
    if (got.size() != want.size())
        return false;
    for (qsizetype at = 0; at < want.size(); at += kSector) {
        const qsizetype sector = at / kSector;
        const bool inside = std::any_of(unread.cbegin(), unread.cend(), [&](const QPair<int, int> &r) {
            return sector >= r.first / 8 * 8 && sector < (r.second + 7) / 8 * 8;
        });
        const QByteArray part = got.mid(at, kSector);
        if (inside ? part != QByteArray(part.size(), '\0') && part != want.mid(at, kSector) : part != want.mid(at, kSector))
            return false;
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Ranges)

class TestReadableFirst : public QObject
{
    Q_OBJECT

private slots:
    void init() { theApp.g_bStop = 0; }
    void cleanup() { theApp.g_bStop = 0; }

    // One file of three requests read in one pass, and in two: the second pass gives every sector
    // the one pass gives (and no byte but the file's own), counts them the same, and the first
    // pass spends a bounded number of failing reads on each area. Also with small requests from a
    // file that does not start on a 4 KiB block: an area whose last bad sector starts a block
    // fails that block whole where a request starts there, and not where one pass's request holds
    // the sector before it; the second pass reads it as one pass's requests do.
    void twoPassesReadWhatOnePassReads_data()
    {
        QTest::addColumn<Ranges>("bad");
        QTest::addColumn<int>("areas"); // what the first pass's bound is counted per
        QTest::addColumn<uint64_t>("start"); // the file's first sector
        QTest::addColumn<uint32_t>("requestBytes");
        const auto row = [](const char *name, const Ranges &bad, int areas = 1) {
            QTest::newRow(name) << bad << areas << uint64_t(1000) << uint32_t(1u << 20);
        };
        row("area inside a request", {{300, 700}});
        row("area not on block edges", {{303, 717}});
        row("area with a readable block inside", {{300, 800}, {808, 1300}});
        row("area over a request's end", {{1900, 2300}}, 2);
        row("area from the file's start", {{0, 400}});
        row("area to the file's end", {{5000, 6144}});
        row("the whole file", {{0, 6144}});
        row("scattered bad sectors", {{10, 11}, {500, 501}, {3001, 3002}, {4097, 4098}});
        Ranges alternate;
        for (int s = 2048; s < 2304; s += 2)
            alternate.append({s, s + 1});
        row("every other sector", alternate);
        // The area [1504, 1937) on the disk; its first pass's search is bounded per request it
        // meets as well.
        for (const uint32_t request : {4096u, 12288u})
            QTest::addRow("area ending on a block start, %u-byte requests", request)
                << Ranges{{1504 - 1001, 1937 - 1001}} << 2 << uint64_t(1001) << request;
    }
    void twoPassesReadWhatOnePassReads()
    {
        QFETCH(Ranges, bad);
        QFETCH(int, areas);
        QFETCH(uint64_t, start);
        QFETCH(uint32_t, requestBytes);
        const uint64_t kFile = start;
        constexpr uint64_t kSectors = 6144;
        const auto disk = [&] {
            BadDisk d;
            d.bytes = Pattern(qsizetype((kFile + kSectors + 64) * kSector), 3);
            for (const auto &[first, end] : bad)
                for (int s = first; s < end; ++s)
                    d.bad.insert(kFile + uint64_t(s));
            return d;
        };
        const auto job = [requestBytes](BadDisk &d) {
            CopyJob j;
            j.size = kSectors * kSector - 100;
            j.requestBytes = requestBytes;
            j.readSectors = d.Reader();
            return j;
        };
        const std::vector<CopyExtent> extents{CopyExtent{kFile, kSectors, 1}};

        BadDisk once = disk();
        HeldSink onePass;
        CopyCount oneCount;
        QCOMPARE(CopyExtents(job(once), extents, onePass, &oneCount), CopyOutcome::Done);

        BadDisk twice = disk();
        HeldSink twoPasses;
        CopyCount firstCount, secondCount;
        std::vector<PassedOver> passed;
        CopyJob first = job(twice);
        first.passOver = &passed;
        QCOMPARE(CopyExtents(first, extents, twoPasses, &firstCount), CopyOutcome::Done);
        const int firstFailures = twice.failed;
        QVERIFY2(firstFailures <= areas * kAreaFailures, qPrintable(QString::number(firstFailures)));
        QCOMPARE(twoPasses.bytes.size(), onePass.bytes.size());
        QCOMPARE(ReadPassedOver(job(twice), passed, twoPasses, &secondCount), CopyOutcome::Done);

        const QByteArray file = once.bytes.mid(qsizetype(kFile * kSector), onePass.bytes.size());
        QCOMPARE(twoPasses.bytes.size(), file.size());
        for (qsizetype at = 0; at < file.size(); at += kSector) {
            const QByteArray own = file.mid(at, kSector), one = onePass.bytes.mid(at, kSector);
            const QByteArray two = twoPasses.bytes.mid(at, kSector);
            // Every sector one pass delivered; any other is zeros or the file's own.
            QVERIFY2(one == QByteArray(one.size(), '\0') ? two == one || two == own : two == own,
                     qPrintable(QString("sector %1").arg(at / kSector)));
        }
        CopyCount both = firstCount;
        both += secondCount;
        QVERIFY(both.read >= oneCount.read);
        QCOMPARE(both.read + both.unreadable, oneCount.read + oneCount.unreadable);
        QCOMPARE(both.written, oneCount.written);
        QCOMPARE(both.unread, 0ull);
    }

    // The card: nine readable photos, three dead ones and one in part, met dead ones first, last
    // or between. Every readable photo is saved byte for byte before the dead ones cost more failing
    // reads than the bounded search of each area; then the passed-over stretches are read and
    // every readable sector lands. The end tells what a save that read everything at once tells.
    void readablePhotosFirst_data()
    {
        QTest::addColumn<QStringList>("order"); // as InOrder takes it
        QTest::newRow("dead ones first") << QStringList{"D", "L", "P", "R"};
        QTest::newRow("dead ones last") << QStringList{"R", "P", "D", "L"};
        QTest::newRow("dead ones between") << QStringList{"P", "D", "L", "R"};
    }
    void readablePhotosFirst()
    {
        QFETCH(QStringList, order);
        const QList<CardFile> all = CardFiles();
        Card card(InOrder(order));
        card.Save();

        const auto before = std::count_if(card.volume->savedAtFailure.cbegin(), card.volume->savedAtFailure.cend(),
                                          [](uint32_t saved) { return saved < 9; });
        // Three dead photos and the area of PART.JPG, and its bad sector of its own.
        QVERIFY2(before <= 4 * kAreaFailures + 2, qPrintable(QString::number(before)));
        for (const CardFile &f : all) {
            const QString path = card.Folder() + "/" + f.name;
            const bool readable = f.name.startsWith("IMG") || f.name == "PART.JPG";
            QCOMPARE(QFile::exists(path), readable);
            if (readable)
                QVERIFY2(ReadAll(path) == card.expected.value(f.name), qPrintable(f.name));
            QCOMPARE(int(card.tree.Entry(card.ids.value(f.name)).bMarkNormal),
                     int(readable ? MarkState::Unmarked : MarkState::Marked));
        }
        QCOMPARE(g_nSavedFileCount.load(), 10u);
        QCOMPARE(card.thread.PartlyReadFiles().size(), 1);
        QCOMPARE(card.thread.PartlyReadFiles().first().zeroBytes, uint64_t(801 * kSector - 8 * kSector));
        QCOMPARE(card.thread.PartlyReadReport(),
                 QString("Saved with unreadable parts, filled with zeros:\nPART.JPG in %1: 397 KB")
                     .arg(card.Folder()));
        // In the order the save met them, also where the dead ones were settled after the other.
        QCOMPARE(card.thread.UnsavedReport(),
                 QString("4 file(s) could not be written to %1: could not be read from the source. They are "
                         "still marked.\nDEAD_0.JPG in %1\nDEAD_1.JPG in %1\nDEAD_2.JPG in %1\nLOST.JPG in %1")
                     .arg(card.Folder()));
    }

    // A stop in the first pass, at the first failing read: the readable photos met before it are
    // saved, nothing is read after it, and the rest is told stopped and keeps its marks. A stop
    // once a file was held (in the second pass, at its first failing read, or before it): every
    // readable photo is saved, the held file in part is kept as its first pass left it (zeros where
    // its area was not read again), counted, told with what was left unread and still marked; the
    // dead ones, of which nothing was read, are not made and are told stopped.
    void stopInEitherPass_data()
    {
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("stopOnceSaved");
        QTest::addColumn<bool>("partKept");
        QTest::newRow("first pass") << QStringList{"R", "D", "P"} << 0 << false;
        QTest::newRow("second pass") << QStringList{"D", "P", "R"} << 9 << true;
        QTest::newRow("first pass, a file held already") << QStringList{"P", "R", "D"} << 9 << true;
    }
    void stopInEitherPass()
    {
        QFETCH(QStringList, order);
        QFETCH(int, stopOnceSaved);
        QFETCH(bool, partKept);
        const QList<CardFile> all = CardFiles();
        Card card(InOrder(order));
        card.volume->stopOnceSaved = uint32_t(stopOnceSaved);
        card.Save();

        QCOMPARE(card.volume->readsAfterStop, 1); // the one that raised it
        QStringList kept;
        for (const CardFile &f : all)
            if (f.name.startsWith("IMG")) {
                kept << f.name;
                QVERIFY2(ReadAll(card.Folder() + "/" + f.name) == card.bytes.value(f.name), qPrintable(f.name));
            }
        if (partKept) {
            kept << "PART.JPG";
            kept.sort();
            // What the first pass read of it, its area (the readable block inside it too) zeros.
            QVERIFY(SameOutside(ReadAll(card.Folder() + "/PART.JPG"), card.expected.value("PART.JPG"), {{1000, 1800}}));
        }
        QCOMPARE(FilesBelow(card.Folder()), kept);
        QCOMPARE(g_nSavedFileCount.load(), partKept ? 10u : 9u);
        for (const CardFile &f : all)
            QCOMPARE(int(card.tree.Entry(card.ids.value(f.name)).bMarkNormal),
                     int(f.name.startsWith("IMG") ? MarkState::Unmarked : MarkState::Marked));
        for (const UnsavedEntry &u : card.thread.UnsavedEntries())
            QCOMPARE(u.reason, QSavingFilesThread::StoppedReason());
        QCOMPARE(card.thread.StillMarkedEntries().size(), 4);
        QCOMPARE(card.thread.UnsavedReport(),
                 QString("%1 file(s) were written to %2. The recovery was stopped: %3 file(s) were not written "
                         "and are still marked.")
                     .arg(partKept ? 10 : 9)
                     .arg(card.dest)
                     .arg(partKept ? 3 : 4));
        if (!partKept) {
            QVERIFY(card.thread.PartlyReadFiles().isEmpty());
            return;
        }
        // The area, 800 sectors, was left unread; the bad sector after it was found unreadable.
        QCOMPARE(card.thread.PartlyReadReport(),
                 QString("Saved as far as they were read before the recovery was stopped, with zeros for the "
                         "parts left unread; they are still marked:\nPART.JPG in %1: 400 KB\n\n"
                         "Saved with unreadable parts, filled with zeros:\nPART.JPG in %1: 512 bytes")
                     .arg(card.Folder()));
    }

    // A held file of which the first pass read only zeros (its other sectors unreadable) stands
    // under no name. Neither a stop in the second pass, before anything else of it was read, nor a
    // second pass that reads no more of it makes it: a file of only zeros would stand for one never
    // read. It is told unsaved and stays marked.
    void heldFileOfZerosIsNotMade_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stopped in the second pass") << true;
        QTest::newRow("second pass read to its end") << false;
    }
    void heldFileOfZerosIsNotMade()
    {
        QFETCH(bool, stop);
        QList<CardFile> files{{"ZEROS.JPG", 1000, {{0, 400}}, false, true}};
        files += InOrder({"R"});
        Card card(files);
        if (stop)
            card.volume->stopOnceSaved = 9u;
        card.Save();

        if (stop)
            QCOMPARE(card.volume->readsAfterStop, 1);
        QVERIFY(!FilesBelow(card.dest).join(",").contains("ZEROS"));
        QCOMPARE(g_nSavedFileCount.load(), 9u);
        QCOMPARE(int(card.tree.Entry(card.ids.value("ZEROS.JPG")).bMarkNormal), int(MarkState::Marked));
        QCOMPARE(card.thread.UnsavedEntries().size(), 1);
        QCOMPARE(card.thread.UnsavedEntries().first().name, QString("ZEROS.JPG"));
        QCOMPARE(card.thread.UnsavedEntries().first().reason,
                 stop ? QSavingFilesThread::StoppedReason() : QSavingFilesThread::UnreadableReason());
        QVERIFY(card.thread.PartlyReadFiles().isEmpty());
    }

    // The destination fills up during a later file. The held file's second pass writes over its own
    // bytes, needs no new room and still runs: it is saved whole from what reads. The dead photos,
    // held but never made (nothing of them was read), would need room: they are not read, stay
    // marked and are told with the files the full destination kept from being written.
    void destinationFullDuringALaterFile()
    {
        Card card(InOrder({"P", "D", "R"}));
        card.thread.SetSinkWrapper([](OutputFile &file) -> std::unique_ptr<ByteSink> {
            if (file.name() == "IMG_102.JPG")
                return std::make_unique<LimitedSink>(file, 4096, ENOSPC);
            return nullptr;
        });
        card.Save();

        QCOMPARE(FilesBelow(card.Folder()), QStringList({"IMG_100.JPG", "IMG_101.JPG", "PART.JPG"}));
        QVERIFY(ReadAll(card.Folder() + "/PART.JPG") == card.expected.value("PART.JPG"));
        QCOMPARE(int(card.tree.Entry(card.ids.value("PART.JPG")).bMarkNormal), int(MarkState::Unmarked));
        for (const QString &name : QStringList{"DEAD_0.JPG", "IMG_102.JPG", "IMG_108.JPG"})
            QCOMPARE(int(card.tree.Entry(card.ids.value(name)).bMarkNormal), int(MarkState::Marked));
        QCOMPARE(g_nSavedFileCount.load(), 3u);
        QCOMPARE(card.thread.UnsavedReport(),
                 QString("3 file(s) were written to %1. Then the destination took no more files (%2): 10 file(s) "
                         "were not written and are still marked.")
                     .arg(card.dest, QString::fromLocal8Bit(std::strerror(ENOSPC))));
    }

    // A write of the second pass refused for want of room (a copy-on-write file system, a quota):
    // that file is kept as far as it was read, and so is the next held one, which is not read; both
    // are counted, told with what was left unread and stay marked.
    void writeRefusedInTheSecondPass()
    {
        QList<CardFile> files{{"A.JPG", 4096, {{1000, 1800}}}, {"B.JPG", 4096, {{2000, 2100}}}};
        files += InOrder({"R"});
        const int failingInAll = [&] {
            Card once(files);
            once.Save();
            return once.volume->failedReads;
        }();
        Card card(files);
        card.thread.SetSinkWrapper([](OutputFile &file) -> std::unique_ptr<ByteSink> {
            if (file.name() == "A.JPG")
                return std::make_unique<RefusedWriteOver>(file);
            return nullptr;
        });
        card.Save();

        QStringList all{"A.JPG", "B.JPG"};
        for (int i = 0; i < 9; ++i)
            all << QStringLiteral("IMG_%1.JPG").arg(100 + i);
        QCOMPARE(FilesBelow(card.Folder()), all);
        QVERIFY(SameOutside(ReadAll(card.Folder() + "/A.JPG"), card.expected.value("A.JPG"), {{1000, 1800}}));
        QVERIFY(SameOutside(ReadAll(card.Folder() + "/B.JPG"), card.expected.value("B.JPG"), {{2000, 2100}}));
        // The second pass read A's area, and not B's.
        QVERIFY(card.volume->failedReads < failingInAll);
        for (const QString &name : QStringList{"A.JPG", "B.JPG"})
            QCOMPARE(int(card.tree.Entry(card.ids.value(name)).bMarkNormal), int(MarkState::Marked));
        QCOMPARE(g_nSavedFileCount.load(), 11u);
        QVERIFY(card.thread.UnsavedEntries().isEmpty());
        QCOMPARE(card.thread.StillMarkedEntries().size(), 2);
        const QString report = card.thread.PartlyReadReport();
        QVERIFY2(report.startsWith(QString("Saved as far as they were read before a write to the destination failed "
                                           "(%1), with zeros for the parts left unread; they are still marked:\n"
                                           "A.JPG in %2: 400 KB\nB.JPG in %2: ")
                                       .arg(QString::fromLocal8Bit(std::strerror(ENOSPC)), card.Folder())),
                 qPrintable(report));
    }

    // The program may be killed at any moment of a save: at none does the destination hold a file of
    // only zeros. A dead photo is not made while its reads fail, in either pass; a file whose first
    // bytes were not read appears under its name only with bytes that were.
    void noFileOfOnlyZerosAtAnyMoment()
    {
        QList<CardFile> files = InOrder({"D", "P"});
        files.append({"LATE.JPG", 2048, {{0, 600}}}); // its first sectors unreadable, the rest not
        files += InOrder({"R"});
        Card card(files);
        QStringList zerosOnly;
        int reads = 0;
        card.volume->gate = [&] {
            if (++reads % 8 != 0)
                return;
            for (const QString &name : FilesBelow(card.dest)) {
                // Read up to its first byte that is not zero.
                QFile file(card.dest + "/" + name);
                bool other = file.open(QIODevice::ReadOnly) && file.size() == 0;
                while (!other && !file.atEnd()) {
                    const QByteArray part = file.read(1 << 16);
                    other = part.isEmpty() || part.count('\0') != part.size();
                }
                if (!other && !zerosOnly.contains(name))
                    zerosOnly << name;
            }
        };
        card.Save();
        QVERIFY2(zerosOnly.isEmpty(), qPrintable(zerosOnly.join(", ")));
        QVERIFY(reads > 1000);
        QVERIFY(!QFile::exists(card.Folder() + "/DEAD_0.JPG"));
        QVERIFY(ReadAll(card.Folder() + "/LATE.JPG") == card.expected.value("LATE.JPG"));
        QVERIFY(ReadAll(card.Folder() + "/PART.JPG") == card.expected.value("PART.JPG"));
        QCOMPARE(FilesBelow(card.Folder()).filter(".unfinished-"), QStringList());
    }

    // A held file that is not as its first pass left it when the second pass comes (cut, grown,
    // replaced, removed) is left as it is, not told saved and stays marked.
    void heldFileChangedMeanwhile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("truncated in place") << "truncated";
        QTest::newRow("grown in place") << "grown";
        // Same inode, same size: on a file system that keeps times to the second (FAT) nothing else
        // of the file tells.
        QTest::newRow("written in place") << "written";
        QTest::newRow("replaced") << "replaced";
        QTest::newRow("removed") << "removed";
    }
    void heldFileChangedMeanwhile()
    {
        QFETCH(QString, change);
        Card card(InOrder({"P", "R"}));
        const QString part = card.Folder() + "/PART.JPG";
        QByteArray left;
        bool changed = false;
        card.volume->gate = [&] {
            // Once the first readable photo after it is saved.
            if (g_nSavedFileCount.load() != 1 || changed)
                return;
            changed = true;
            QFile file(part);
            if (change == "truncated") {
                file.open(QIODevice::ReadWrite);
                file.resize(0);
            } else if (change == "grown") {
                file.open(QIODevice::Append);
                file.write("x");
            } else if (change == "written") {
                file.open(QIODevice::ReadWrite);
                file.write("the user's own text");
            } else if (change == "replaced") {
                QFile::rename(part, part + ".moved");
                file.open(QIODevice::WriteOnly);
                file.write("the user's own file");
            } else {
                file.remove();
            }
            file.close();
            left = ReadAll(part);
        };
        card.Save();
        QVERIFY(changed);
        QCOMPARE(QFile::exists(part), change != "removed");
        QCOMPARE(ReadAll(part), left);
        QCOMPARE(g_nSavedFileCount.load(), 9u);
        QCOMPARE(int(card.tree.Entry(card.ids.value("PART.JPG")).bMarkNormal), int(MarkState::Marked));
        QCOMPARE(card.thread.UnsavedEntries().size(), 1);
        QCOMPARE(card.thread.UnsavedEntries().first().reason, QSavingFilesThread::ChangedReason());
        QVERIFY(card.thread.PartlyReadFiles().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestReadableFirst)
#include "tst_readablefirst.moc"

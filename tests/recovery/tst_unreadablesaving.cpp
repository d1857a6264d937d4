// Saving from a source that cannot give every sector: FAT32, exFAT and NTFS fixture images cut
// halfway through their files, and served by a medium whose reads fail in listed ranges.
//
// Each volume is saved three times with the same scan: from the whole image (what the files hold),
// from the image with every failing sector replaced by a marked pattern (where each file's bytes
// lie on the medium), and from the failing medium. Then a file whose bytes all lie in failing
// sectors must not be written and must be reported unsaved with its reason; a file with some must
// be written with zeros exactly there (and in the rest of a 4 KiB block that a failing sector
// starts, which the reading gives up with it), counted saved and listed with its unreadable
// kilobytes; the rest must come back byte for byte. Of an image cut short nothing past its end is
// read: what lies there is unreadable without a read.

#include "RecoveryKit.h"

#include "common/RawScanHelpers.h"
#include "recovery/NtfsScannerSaveSource.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include <QtTest>

#include <cstring>

namespace {

constexpr uint8_t kVolume = 7;
constexpr uint32_t kSector = 512;

using Ranges = QList<QPair<quint64, quint64>>; // sectors [first, end)

// A failing sector's stand-in: a tag and its number, so a file's bytes can be traced to it.
QByteArray MarkedSector(uint64_t sector)
{
    QByteArray b(kSector, '\0');
    for (qsizetype at = 0; at < b.size(); at += 16) {
        std::memcpy(b.data() + at, "\xEEUNREAD", 8);
        std::memcpy(b.data() + at + 8, &sector, 8);
    }
    return b;
}

QByteArray WithMarkedSectors(QByteArray image, const Ranges &bad)
{
    for (const auto &[first, end] : bad)
        for (uint64_t s = first; s < end && (s + 1) * kSector <= uint64_t(image.size()); ++s)
            image.replace(qsizetype(s * kSector), kSector, MarkedSector(s));
    return image;
}

// What one save left: the files below Root by path, and the worker's account of it.
struct SaveOutcome
{
    QHash<QString, QByteArray> files;
    QList<UnsavedEntry> unsaved;
    QList<PartlyReadFile> partly;
    QString unsavedReport;
    QString partlyReport;
    uint32_t counted = 0;
};

struct Row
{
    QString fixture;
    uint8_t family = FsFamilyCode::None;
    uint64_t cut = 0; // sectors kept; 0: the image is whole
    Ranges bad;       // sectors whose reads fail
    bool shortReads = false;
};

template<typename Scanner> class Volume
{
public:
    Volume(const Row &row, Scanner *&installed)
        : m_row(row)
        , m_whole(qUncompress(ReadAll(QUARVEL_FIXTURES "/saving/" + row.fixture)))
    {
        if (row.cut)
            m_bad << qMakePair(quint64(row.cut), quint64(m_whole.size() / kSector));
        m_bad += row.bad;
        // The scan reads the cut image, as the user has it; ranges that fail fail only the save.
        m_fixture = std::make_unique<ScannedFixture<Scanner>>(
            row.fixture, kVolume, row.family, installed, false, 0, [&](QByteArray &image) {
                if (row.cut)
                    image.truncate(qsizetype(row.cut * kSector));
            });
    }

    std::shared_ptr<SectorSource> Failing()
    {
        if (m_row.cut) {
            m_cutMedium = std::make_shared<EndWatchingMedium>(m_whole.left(qsizetype(m_row.cut * kSector)));
            return m_cutMedium;
        }
        std::vector<std::pair<uint64_t, uint64_t>> bytes;
        for (const auto &[first, end] : m_row.bad)
            bytes.emplace_back(first * kSector, end * kSector);
        auto flaky = std::make_shared<FlakySource>(m_whole, bytes);
        flaky->shortReads = m_row.shortReads;
        return flaky;
    }
    std::shared_ptr<SectorSource> Whole() const { return std::make_shared<MemorySectorSource>(m_whole); }
    std::shared_ptr<SectorSource> Marked() const
    {
        return std::make_shared<MemorySectorSource>(WithMarkedSectors(m_whole, m_bad));
    }

    SaveOutcome SaveFrom(const std::shared_ptr<SectorSource> &medium, const QString &folder)
    {
        Serve(medium);
        const QString dest = m_fixture->temp.filePath(folder);
        QDir().mkpath(dest);
        SaveOutcome out;
        if (!SaveEverything(m_fixture->thread, dest))
            return out;
        const QString root = dest + "/Root/";
        for (const QString &f : FilesBelow(root))
            out.files.insert(f, ReadAll(root + f));
        out.unsaved = m_fixture->thread.UnsavedEntries();
        out.partly = m_fixture->thread.PartlyReadFiles();
        out.unsavedReport = m_fixture->thread.UnsavedReport();
        out.partlyReport = m_fixture->thread.PartlyReadReport();
        out.counted = g_nSavedFileCount;
        return out;
    }
    QString Dest(const QString &folder) const { return m_fixture->temp.filePath(folder); }
    // Reads of the cut medium that reached past its end.
    int ReadsPastEnd() const { return m_cutMedium ? m_cutMedium->readsPastEnd.load() : 0; }

private:
    void Serve(const std::shared_ptr<SectorSource> &medium)
    {
        DeviceSlot slot;
        slot.source = medium;
        DeviceTable::instance().setVolume(kVolume, slot);
    }

    Row m_row;
    QByteArray m_whole;
    std::shared_ptr<EndWatchingMedium> m_cutMedium;
    Ranges m_bad;
    std::unique_ptr<ScannedFixture<Scanner>> m_fixture;
};

// Whether block `at` of a file saved from the marked image is a marked sector (and not the bytes
// the file holds there).
bool IsMarked(const QByteArray &marked, const QByteArray &whole, qsizetype at)
{
    const QByteArray block = marked.mid(at, kSector);
    return block != whole.mid(at, kSector) && MarkedSector(0).left(8).startsWith(block.left(8));
}

// The medium's sector behind a marked block.
uint64_t MarkedNumber(const QByteArray &marked, qsizetype at)
{
    uint64_t sector = 0;
    if (marked.size() >= at + 16)
        std::memcpy(&sector, marked.constData() + at + 8, 8);
    return sector;
}

enum class Kind
{
    Whole,
    Partly,
    Unreadable,
    Untraced, // a compressed file: its bytes are not the medium's, sector for sector
};

struct Tally
{
    int whole = 0, partly = 0, unreadable = 0;
};

void Check(const SaveOutcome &whole, const SaveOutcome &marked, const SaveOutcome &failing, Tally &tally)
{
    QVERIFY(!whole.files.isEmpty());
    QVERIFY(whole.unsaved.isEmpty());
    QVERIFY(whole.partly.isEmpty());
    QVERIFY(whole.partlyReport.isEmpty());
    uint32_t expectedCount = 0;
    for (auto it = whole.files.cbegin(); it != whole.files.cend(); ++it) {
        const QString &path = it.key();
        const QByteArray &bytes = it.value();
        const QString name = path.section(u'/', -1);
        const QString folder = path.contains(u'/') ? u'/' + path.section(u'/', 0, -2) : QString();
        Kind kind = Kind::Whole;
        qsizetype markedBytes = 0;
        if (!marked.files.contains(path)) {
            kind = Kind::Unreadable; // its record lies in a failing sector
        } else if (marked.files.value(path) != bytes) {
            const QByteArray m = marked.files.value(path);
            bool traced = m.size() == bytes.size();
            bool dataLeft = false; // a block the medium holds (not a hole of zeros) that is readable
            for (qsizetype at = 0; traced && at < bytes.size(); at += kSector) {
                const QByteArray block = bytes.mid(at, kSector);
                if (IsMarked(m, bytes, at))
                    markedBytes += block.size();
                else if (!(traced = m.mid(at, kSector) == block))
                    break;
                else
                    dataLeft = dataLeft || block.count('\0') != block.size();
            }
            kind = !traced ? Kind::Untraced : dataLeft ? Kind::Partly : Kind::Unreadable;
        }
        const auto listed =
            std::find_if(failing.partly.cbegin(), failing.partly.cend(), [&](const PartlyReadFile &f) {
                return f.name == name && f.folder.endsWith(QStringLiteral("/Root") + folder);
            });
        const auto unsaved = std::find_if(failing.unsaved.cbegin(), failing.unsaved.cend(),
                                          [&](const UnsavedEntry &u) { return u.name == name; });
        switch (kind) {
        case Kind::Whole:
            ++tally.whole;
            ++expectedCount;
            QVERIFY2(failing.files.value(path) == bytes, qPrintable(path));
            QVERIFY2(listed == failing.partly.cend(), qPrintable(path));
            break;
        case Kind::Unreadable:
            ++tally.unreadable;
            QVERIFY2(!failing.files.contains(path), qPrintable(path));
            QVERIFY2(unsaved != failing.unsaved.cend(), qPrintable(path));
            QCOMPARE(unsaved->reason, QSavingFilesThread::UnreadableReason());
            QVERIFY2(failing.unsavedReport.contains(name), qPrintable(failing.unsavedReport));
            break;
        case Kind::Partly: {
            ++tally.partly;
            ++expectedCount;
            QVERIFY2(failing.files.contains(path), qPrintable(path));
            const QByteArray got = failing.files.value(path);
            QCOMPARE(got.size(), bytes.size());
            const QByteArray m = marked.files.value(path);
            // A bad sector at the start of a 4 KiB block of the medium is taken for the whole block:
            // the sectors after it in that block may be zeros too, and are counted as zeros.
            qsizetype blockEnd = 0;
            qsizetype givenUp = 0, mayGiveUp = 0;
            for (qsizetype at = 0; at < bytes.size(); at += kSector) {
                const QByteArray zeros(std::min<qsizetype>(kSector, bytes.size() - at), '\0');
                QByteArray expected = bytes.mid(at, kSector);
                if (IsMarked(m, bytes, at)) {
                    expected = zeros;
                    if (MarkedNumber(m, at) % (4096 / kSector) == 0)
                        blockEnd = at + 4096;
                } else if (at < blockEnd) {
                    mayGiveUp += zeros.size();
                    if (got.mid(at, kSector) == zeros && expected != zeros) {
                        givenUp += zeros.size();
                        continue;
                    }
                }
                QVERIFY2(got.mid(at, kSector) == expected, qPrintable(path + " at " + QString::number(at)));
            }
            QVERIFY2(listed != failing.partly.cend(), qPrintable(path));
            // Whole sectors are counted: the last one may reach past the file's end.
            QVERIFY2(listed->zeroBytes >= uint64_t(markedBytes + givenUp) &&
                         listed->zeroBytes < uint64_t(markedBytes + mayGiveUp) + kSector,
                     qPrintable(path + ": " + QString::number(listed->zeroBytes)));
            QVERIFY2(failing.partlyReport.contains(name), qPrintable(failing.partlyReport));
            break;
        }
        case Kind::Untraced:
            QVERIFY2(failing.files.contains(path) ? listed != failing.partly.cend()
                                                  : unsaved != failing.unsaved.cend(),
                     qPrintable(path));
            expectedCount += failing.files.contains(path) ? 1 : 0;
            break;
        }
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(failing.counted, expectedCount);
    if (!failing.partly.isEmpty())
        QVERIFY(failing.partlyReport.startsWith(
            QStringLiteral("Saved with unreadable parts, filled with zeros:\n")));
    // Nothing but what the whole image gave is written.
    for (auto it = failing.files.cbegin(); it != failing.files.cend(); ++it)
        QVERIFY2(whole.files.contains(it.key()), qPrintable(it.key()));
}

template<typename Scanner> void Run(const Row &row, Scanner *&installed, Tally &tally)
{
    Volume<Scanner> volume(row, installed);
    const SaveOutcome whole = volume.SaveFrom(volume.Whole(), "whole");
    const SaveOutcome marked = volume.SaveFrom(volume.Marked(), "marked");
    const SaveOutcome failing = volume.SaveFrom(volume.Failing(), "failing");
    Check(whole, marked, failing, tally);
    QCOMPARE(volume.ReadsPastEnd(), 0);
}

} // namespace

Q_DECLARE_METATYPE(Ranges)

class TestUnreadableSaving : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { DeviceTable::instance().removeVolume(kVolume); }

    void savedAroundUnreadableSectors_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<quint64>("cut");
        QTest::addColumn<Ranges>("bad");
        QTest::addColumn<bool>("shortReads");
        QTest::addColumn<QString>(
            "kinds"); // which outcomes the layout gives: w(hole), p(artly), u(nreadable)
        // Cut halfway through the sectors its files occupy, before the scan.
        QTest::newRow("FAT32 cut") << "fat32.img.qz" << quint64(1250) << Ranges{} << false << "wpu";
        QTest::newRow("exFAT cut") << "exfat.img.qz" << quint64(4232) << Ranges{} << false << "wpu";
        QTest::newRow("NTFS cut") << "ntfs.img.qz" << quint64(3300) << Ranges{} << false << "wpu";
        // Ranges inside one file, and over the whole of another.
        QTest::newRow("FAT32 failing ranges")
            << "fat32.img.qz" << quint64(0) << Ranges{{1180, 1184}, {1276, 1320}} << false << "wpu";
        QTest::newRow("FAT32 failing ranges, short reads")
            << "fat32.img.qz" << quint64(0) << Ranges{{1180, 1184}, {1276, 1320}} << true << "wpu";
        QTest::newRow("exFAT failing ranges")
            << "exfat.img.qz" << quint64(0) << Ranges{{4160, 4163}, {4248, 4250}} << false << "wpu";
        QTest::newRow("NTFS failing ranges")
            << "ntfs.img.qz" << quint64(0) << Ranges{{2900, 2904}, {3904, 3916}} << true << "wpu";
    }
    void savedAroundUnreadableSectors()
    {
        QFETCH(QString, fixture);
        QFETCH(quint64, cut);
        QFETCH(Ranges, bad);
        QFETCH(bool, shortReads);
        QFETCH(QString, kinds);
        const Row row{fixture,
                      uint8_t(fixture.startsWith("fat")     ? 2
                              : fixture.startsWith("exfat") ? 3
                                                            : 4),
                      cut, bad, shortReads};
        Tally tally;
        if (fixture.startsWith("fat"))
            Run<CDosPartition>(row, theApp.g_pDosPartition, tally);
        else if (fixture.startsWith("exfat"))
            Run<CexFAT>(row, theApp.g_pExFat, tally);
        else
            Run<NTFileSys>(row, theApp.g_pNtfs, tally);
        if (QTest::currentTestFailed())
            return;
        // The row shows what it is meant to.
        QCOMPARE(tally.whole > 0, kinds.contains(u'w'));
        QCOMPARE(tally.partly > 0, kinds.contains(u'p'));
        QCOMPARE(tally.unreadable > 0, kinds.contains(u'u'));
    }
};

QTEST_GUILESS_MAIN(TestUnreadableSaving)
#include "tst_unreadablesaving.moc"

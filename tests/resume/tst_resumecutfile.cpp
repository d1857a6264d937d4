// A scan-information file cut short, or holding fewer entries than its count, is never resumed as a
// whole scan. The sound file is the save of a scan of the FAT32 fixture (made by the program's own
// save); each copy of it is cut at one place and resumed by the worker. A cut before the entries
// (in the header, the source record, the scanner block or the entry count) is refused as not a scan
// file and touches nothing; a cut among the entries lists what was read before it and tells how
// many entries are missing; neither is reported complete.

#include "ResumeKit.h"

#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoFile.h"
#include "resume/ScanInfoSave.h"
#include "scanners/fat/CDosPartition.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

namespace {

// Where the parts of the sound file begin, and where each entry ends.
struct FileLayout
{
    qsizetype state = 0; // the scanner block
    qsizetype count = 0; // the entry count
    QList<qsizetype> entryEnds;
};

FileLayout LayoutOf(const QByteArray &bytes)
{
    FileLayout layout;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    ScanInfoReader reader(buffer);
    const auto at = [&] { return bytes.size() - qsizetype(reader.bytesLeft()); };
    QString date;
    SavedDriveInfo drive;
    ScannerState state;
    if (reader.ReadHeader(date) != ScanInfoReader::Result::Ok ||
        reader.ReadDriveInfo(drive) != ScanInfoReader::Result::Ok)
        return layout;
    layout.state = at();
    if (reader.ReadScannerState(drive, state) != ScanInfoReader::Result::Ok)
        return layout;
    layout.count = at();
    const uint32_t count = reader.ReadEntryCount();
    SavedEntry entry;
    for (uint32_t i = 0; i < count && reader.ReadEntry(entry); ++i)
        layout.entryEnds << at();
    return layout;
}

// How a row changes the sound file.
enum class Change
{
    CutAt,   // keep the first `at` bytes
    CountIs, // the entry count becomes `at`
};

} // namespace

class TestResumeCutFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        theApp.g_nListMode = 1;
        m_volume = std::make_unique<LiveVolume>(QStringLiteral("fat32"), FsFamilyCode::Fat);
        IndexingRecorder scanned;
        theApp.g_pScanResults = &scanned;
        theApp.g_pDosPartition = new CDosPartition;
        theApp.g_pDosPartition->SetRange(0, uint64_t(m_volume->bytes.size()) / 512);
        theApp.g_pDosPartition->Scan(0);
        theApp.g_pScanResults = nullptr;
        QVERIFY(scanned.insertions.size() > 10);
        QVERIFY(m_temp.isValid());
        const QString sound = m_temp.filePath(QStringLiteral("sound.DAT"));
        QCOMPARE(WriteScanInformation(sound, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        m_sound = ReadAll(sound);
        m_layout = LayoutOf(m_sound);
        // The count is that of the entries written, and they run to the file's end.
        QCOMPARE(qFromLittleEndian<uint32_t>(m_sound.constData() + m_layout.count),
                 uint32_t(m_layout.entryEnds.size()));
        QCOMPARE(m_layout.entryEnds.size(), scanned.insertions.size());
        QCOMPARE(m_layout.entryEnds.last(), m_sound.size());
        Reset();
        const ResumeOutcome whole = ResumeRecorded(sound);
        QVERIFY(whole.errors.isEmpty());
        QCOMPARE(whole.completed, 1);
        QCOMPARE(whole.insertions, scanned.insertions);
        m_whole = whole.insertions;
    }

    void cleanupTestCase()
    {
        Reset();
        m_volume.reset();
    }

    void cuts_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("where"); // a part of the file and an offset inside it
        QTest::addColumn<int>("listed");    // entries listed; -1: the file is refused
        const int cut = int(Change::CutAt), count = int(Change::CountIs);
        QTest::newRow("inside the header") << cut << "header 100" << -1;
        QTest::newRow("inside the source record") << cut << "header 900" << -1;
        QTest::newRow("inside the scanner block") << cut << "state 20" << -1;
        QTest::newRow("at the scanner block's last byte") << cut << "count -1" << -1;
        QTest::newRow("right before the entry count") << cut << "count 0" << -1;
        QTest::newRow("inside the entry count") << cut << "count 2" << -1;
        QTest::newRow("after the entry count") << cut << "count 4" << 0;
        QTest::newRow("inside the first record") << cut << "entry0 40" << 0;
        QTest::newRow("inside the second entry's record") << cut << "entry1 40" << 1;
        QTest::newRow("inside the second entry's name") << cut << "entry1 88" << 1;
        QTest::newRow("inside the tenth entry's size fields") << cut << "entry9 85" << 9;
        QTest::newRow("inside the last entry") << cut << "last -3" << -2;
        QTest::newRow("one byte short") << cut << "last -1" << -2;
        // A count past the entries the file holds (as a hand-made or foreign file may give): the
        // entries it holds, and the notice.
        QTest::newRow("count one more than the entries") << count << "entries 1" << -3;
        QTest::newRow("count 0xFFFFFFFF") << count << "max 0" << -3;
    }

    void cuts()
    {
        QFETCH(int, change);
        QFETCH(QString, where);
        QFETCH(int, listed);
        const QStringList part = where.split(u' ');
        const qsizetype offset = part.at(1).toLongLong();
        const QString name = part.at(0);
        const qsizetype last = m_layout.entryEnds.size() - 1;
        qsizetype at = 0;
        if (name == u"header")
            at = offset;
        else if (name == u"state")
            at = m_layout.state + offset;
        else if (name == u"count")
            at = m_layout.count + offset;
        else if (name.startsWith(u"entry"))
            at = (name == u"entry0" ? m_layout.count + 4 : m_layout.entryEnds.at(name.mid(5).toInt() - 1)) +
                 offset;
        else if (name == u"last")
            at = m_layout.entryEnds.at(last) + offset;
        else if (name == u"entries")
            at = m_layout.entryEnds.size() + offset;
        else
            at = UINT32_MAX;
        if (listed == -2)
            listed = int(last);
        if (listed == -3)
            listed = int(m_layout.entryEnds.size());

        QByteArray bytes = m_sound;
        uint32_t count = uint32_t(m_layout.entryEnds.size());
        if (Change(change) == Change::CutAt) {
            QVERIFY(at > 0 && at < bytes.size());
            bytes.truncate(at);
        } else {
            count = uint32_t(at);
            qToLittleEndian<uint32_t>(count, bytes.data() + m_layout.count);
        }
        const QString path = m_temp.filePath(QStringLiteral("changed.DAT"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(bytes), bytes.size());
        out.close();

        Reset();
        const ResumeOutcome got = ResumeRecorded(path);
        if (listed < 0) {
            // Nothing is listed: the window reports no data, never a completed scan.
            QCOMPARE(got.errors, QStringList{ScanInfoInvalidText()});
            QVERIFY(got.insertions.isEmpty());
            return;
        }
        QCOMPARE(got.completed, 0);
        QCOMPARE(got.errors, QStringList{EntriesMissingText(uint32_t(listed), count)});
        // What was read before the cut is listed as the whole file lists it.
        QCOMPARE(got.insertions, m_whole.mid(0, listed));
    }

    void everyEntryBoundary()
    {
        // Cut after each whole entry: the entries before it, the notice, never complete.
        const QString path = m_temp.filePath(QStringLiteral("boundary.DAT"));
        const uint32_t count = uint32_t(m_layout.entryEnds.size());
        for (qsizetype i = 0; i + 1 < m_layout.entryEnds.size(); ++i) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(m_sound.left(m_layout.entryEnds.at(i)));
            out.close();
            Reset();
            const ResumeOutcome got = ResumeRecorded(path);
            QCOMPARE(got.completed, 0);
            QCOMPARE(got.errors, QStringList{EntriesMissingText(uint32_t(i + 1), count)});
            QCOMPARE(got.insertions, m_whole.mid(0, i + 1));
        }
    }

private:
    static void Reset()
    {
        theApp.ResetScanState();
        theApp.g_EntryIds.clear();
        theApp.g_bStop = 0;
        theApp.g_bScanInfoSaved = 0;
    }

    RecoverySignatures m_signatures;
    QTemporaryDir m_temp;
    std::unique_ptr<LiveVolume> m_volume;
    QByteArray m_sound;
    FileLayout m_layout;
    QList<IndexingRecorder::Insertion> m_whole;
};

QTEST_MAIN(TestResumeCutFile)
#include "tst_resumecutfile.moc"

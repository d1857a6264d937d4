// A resume of a failing card through the saved-scans page and the real results window. The page
// answers while the check of the card reads it (the reads wait at a gate here, as a failing card
// keeps a read for seconds), and the resume's notices stand alone: one that tells the card could not
// be confirmed (its sampled files fail now, or failed when it was scanned so that the scan kept no
// sample), that some of its files differ, or that where its files lie is a guess, is shown before
// anything is listed, the resume goes on only once it is answered, and no "Scan Completed" covers it.
// Both hold for the page's check and for the worker's own lookup of the source. A card refused
// because its files differ is told so over the page, which stays. The window's header names the
// card that is read, at the place it is connected now, whatever other cards are listed.
// "--screenshots DIR" saves pictures of the page while it checks the card, of the notices over the
// results window or the page, and of the header (at the screen's own density).

#include "CardKit.h"
#include "ReloadWatch.h"
#include "common/DiskImageKit.h"
#include "common/SmallMachine.h"
#include "ui/DialogResponder.h"

#include "carving/HeaderList.h"
#include "media/MediumFingerprint.h"
#include "results/ResultViews.h"
#include "results/ResultsGlobals.h"
#include "results/ResultsWindowOps.h"
#include "results/ScanResults.h"
#include "resume/ScanInfoSave.h"
#include "resume/SourceIdentity.h"
#include "resume/widgets/ResumeRecoveryWindow.h"
#include "scanners/fat/FatTestKit.h"
#include "ui/ExtendedSmallMessageDlg.h"
#include "ui/WindowChrome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

QString g_shotsFolder;

// The screen where `w` lies, with whatever stands over it, as `name`.
void Shot(QWidget *w, const QString &name)
{
    if (g_shotsFolder.isEmpty() || !w)
        return;
    const int dpi = qRound(ComputeDpiScale() * 96);
    const QRect area = w->frameGeometry();
    QScreen *screen = w->screen();
    screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(QStringLiteral("%1/%2-%3dpi.png").arg(g_shotsFolder, name).arg(dpi));
}

// A card whose reads wait while its gate is shut, and that knows the threads that read it. Should
// the gate never be opened (a read made on the window's thread keeps the test from opening it), it
// opens itself after 20 s, so that the test goes on and fails instead of hanging.
class GatedCard : public CardSource
{
public:
    using CardSource::CardSource;
    std::atomic<bool> open{false};
    std::atomic<bool> openedItself{false};
    std::atomic<int> waiting{0};

    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        Gate();
        return CardSource::readAt(offset, buffer, length);
    }
    int64_t readUncached(uint64_t offset, void *buffer, uint32_t length) override
    {
        Gate();
        return CardSource::readUncached(offset, buffer, length);
    }
    QSet<Qt::HANDLE> threads() const
    {
        QMutexLocker lock(&m_threadsLock);
        return m_threads;
    }

private:
    void Gate()
    {
        {
            QMutexLocker lock(&m_threadsLock);
            m_threads.insert(QThread::currentThreadId());
        }
        ++waiting;
        QElapsedTimer shut;
        shut.start();
        while (!open) {
            if (shut.elapsed() > 20000) {
                openedItself = true;
                open = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    mutable QMutex m_threadsLock;
    QSet<Qt::HANDLE> m_threads;
};

// What the window and the dialogs showed, in order: each short notice with what was listed when it
// opened and when it was answered, and each other modal window ("Scan Completed") with whether a
// notice was still open under it.
class NoticeWatch : public QObject
{
public:
    // How long a notice stays open before it is answered: long enough for a resume that did not wait
    // for the answer to list a card of nine photos meanwhile.
    static constexpr int kHoldMs = 300;

    struct Seen
    {
        QString what; // the notice's text, or the other window's object name
        qsizetype listedAtOpen = -1, listedAtAnswer = -1;
        bool noticeUnder = false;
    };
    QList<Seen> seen;
    // Called once for each notice, while it is open.
    std::function<void()> whileOpen;

    NoticeWatch()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start(5);
    }

    static qsizetype Listed()
    {
        qsizetype rows = g_pScanResultsWindow ? g_pScanResultsWindow->LeftTree->topLevelItemCount() : 0;
        QMutexLocker lock(&theApp.g_ResultsLock);
        return rows + theApp.g_EntryById.size();
    }

private:
    void Poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->property("answered").toBool())
            return;
        auto *notice = qobject_cast<ExtendedSmallMessageDlg *>(modal);
        if (!notice) {
            bool under = false;
            for (QWidget *w : QApplication::topLevelWidgets())
                under |= w != modal && w->isVisible() && qobject_cast<ExtendedSmallMessageDlg *>(w);
            modal->setProperty("answered", true);
            seen.append({modal->objectName(), Listed(), Listed(), under});
            modal->close();
            return;
        }
        if (m_open != notice) {
            m_open = notice;
            m_opened.start();
            seen.append({notice->textEdit->toPlainText().trimmed(), Listed()});
            return;
        }
        if (m_opened.elapsed() < kHoldMs / 2)
            return;
        if (whileOpen && !std::exchange(m_shown, true))
            whileOpen();
        if (m_opened.elapsed() < kHoldMs)
            return;
        m_shown = false;
        notice->setProperty("answered", true);
        seen.last().listedAtAnswer = Listed();
        m_open = nullptr;
        notice->OkButton->click();
    }

    QTimer m_timer;
    QPointer<ExtendedSmallMessageDlg> m_open;
    bool m_shown = false;
    QElapsedTimer m_opened;
};

// A FAT card of nine photos (mkfs.fat `options`, `kib` KiB) labelled CARD.
QByteArray NinePhotoCard(const QStringList &options, int kib)
{
    FatImage image(options + QStringList{"-n", "CARD"}, kib);
    if (!image.isValid() || !image.mkdir(QStringLiteral("/DCIM")))
        return {};
    for (int n = 1; n <= kPhotos; ++n)
        if (!image.put(QStringLiteral("/DCIM/") + PhotoName(n), CardPhoto(QStringLiteral("card"), n)))
            return {};
    return image.bytes();
}

// Scans `card` as the live volume (at `root`) and saves the scan to `file`; the sectors of its
// samples. With `sampledFail`, the card is scanned again with those sectors failing, as a failing
// card's first files do, and the scan saved keeps no sample.
std::pair<uint64_t, uint64_t> ScanAndSave(const QByteArray &card, const QString &file,
                                          bool sampledFail = false,
                                          const QString &root = QStringLiteral("E:"))
{
    RecoverySignatures signatures;
    theApp.g_nListMode = ListMode::NormalList;
    std::pair<uint64_t, uint64_t> sampled{UINT64_MAX, 0};
    {
        LiveVolume live(card, FsFamilyCode::Fat);
        SetFieldText(VolumeDetailOf(live.entry)->RootPath, root);
        ScanSelected(FsFamilyCode::Fat, uint64_t(card.size()) / 512);
        const MediumFingerprint fingerprint = ScannedSource::Current().fingerprint;
        for (int i = 0; i < fingerprint.count; ++i) {
            const auto &sample = fingerprint.samples[size_t(i)];
            sampled.first = std::min(sampled.first, sample.sector);
            sampled.second = std::max(sampled.second, sample.sector + sample.sectors);
        }
        if (sampledFail) {
            ResetResumeState();
            theApp.g_nListMode = ListMode::NormalList;
            const auto failing = std::make_shared<CardSource>(card, sampled.first, sampled.second);
            DeviceSlot slot;
            slot.source = failing;
            DeviceTable::instance().setVolume(kVolume, slot);
            g_pSelectedDrive = live.entry;
            ScanSelected(FsFamilyCode::Fat, uint64_t(card.size()) / 512);
            if (!ScannedSource::Current().fingerprint.empty())
                return {};
        }
        if (WriteScanInformation(file, QDateTime::currentDateTime()) != ScanInfoSaveResult::Saved)
            return {};
    }
    ResetResumeState();
    theApp.g_nListMode = ListMode::NormalList;
    return sampled;
}

// The scan file at `path` without the samples of its medium, as an earlier version wrote it.
bool ForgetSamples(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    SavedDriveInfo drive;
    std::copy_n(bytes.constData() + ScanInfoLayout::HeaderSize, drive.Bytes.size(), drive.Bytes.begin());
    StoreFingerprint(drive, MediumFingerprint());
    bytes.replace(qsizetype(ScanInfoLayout::HeaderSize), qsizetype(drive.Bytes.size()),
                  QByteArray(reinterpret_cast<const char *>(drive.Bytes.data()), qsizetype(drive.Bytes.size())));
    return file.seek(0) && file.write(bytes) == bytes.size();
}

// A card in a reader at the resume: its medium, and where the drive list shows it.
struct InReader
{
    std::shared_ptr<SectorSource> card;
    QString root; // "F:"
};

// The program's operations, with the cards put into the drive list the page has just rebuilt (the
// made-up machine has no drives), in order, as cards in their readers would be listed.
ResultsWindowOps OpsWithCards(const QList<InReader> &cards)
{
    ResultsWindowOps ops = ProgramResultsWindowOps();
    const auto check = ops.checkResumeSource;
    ops.checkResumeSource = [check, cards](QWidget *w, const QString &path, std::function<void(bool)> done) {
        uint8_t io = kVolume;
        for (const InReader &reader : cards) {
            DriveEntry *entry =
                ListCard(g_DriveLists, io++, reader.card, QStringLiteral("CARD (%1)").arg(reader.root));
            SetFieldText(VolumeDetailOf(entry)->RootPath, reader.root);
        }
        check(w, path, std::move(done));
    };
    return ops;
}

ResultsWindowOps OpsWithCard(std::shared_ptr<SectorSource> card)
{
    return OpsWithCards({{std::move(card), QStringLiteral("E:")}});
}

// `dat` as the only row of the page's saved scans, selected.
void ListOnly(ResumeRecoveryWindow &page, const QString &dat)
{
    page.ClearImageSelection();
    page.SavedScanTreeWidget->clear();
    auto *row = new QTreeWidgetItem(page.SavedScanTreeWidget);
    row->setText(kKindColumn, QString::number(RowKind::ScanInfo));
    row->setText(0, QFileInfo(dat).fileName());
    row->setText(kPathColumn, dat);
    page.PickRow(page.SavedScanTreeWidget, row);
}

// The results window's resume has ended and the window shows its results.
bool ResumeOver()
{
    return g_pScanResultsWindow && g_pScanResultsWindow->isVisible() &&
           !g_pScanResultsWindow->ResumeWorker().isRunning() && !theApp.g_bBusy;
}

bool PhotosListed()
{
    QMutexLocker lock(&theApp.g_ResultsLock);
    int found = 0;
    for (int n = 1; n <= kPhotos; ++n)
        for (const QString &name : std::as_const(theApp.g_NameById))
            found += name.compare(PhotoName(n), Qt::CaseInsensitive) == 0 ? 1 : 0;
    return found >= kPhotos;
}

} // namespace

class TestResumeNotices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void checkReadsOffTheWindow();
    void noticeBeforeAnythingListed_data();
    void noticeBeforeAnythingListed();
    void refusalOverThePage_data();
    void refusalOverThePage();
    void headerNamesTheCardRead_data();
    void headerNamesTheCardRead();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ResumeRecoveryWindow> m_page;
};

void TestResumeNotices::initTestCase()
{
    if (Tool("mkfs.fat").isEmpty() || Tool("mcopy").isEmpty())
        QSKIP("mkfs.fat and mtools make the cards");
    // The page rebuilds the drive list: from a made-up machine without drives, not from this host's.
    SmallMachine machine(m_dir.filePath("machine"));
    LinuxDrives::SetRoots(machine.roots);
    InitPictureResources();
    theApp.g_fDpiScale = g_shotsFolder.isEmpty() ? 1.0f : ComputeDpiScale();
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
    LoadHeaderList();
    QVERIFY2(theApp.g_pActiveHeaders, "HeaderFile.cfg beside the tests");
    theApp.g_pDosPartition = new CDosPartition;
    theApp.g_pExFat = new CexFAT;
    theApp.g_pNtfs = new NTFileSys;
    m_page = std::make_unique<ResumeRecoveryWindow>();
    m_page->m_ThreadLoad.m_pauseMs = 0;
}

void TestResumeNotices::cleanup()
{
    if (m_page)
        m_page->hide();
    delete g_pScanResultsWindow;
    g_pScanResultsWindow = nullptr;
    ResultsWindow() = ProgramResultsWindowOps();
    ResetResumeState();
    FreeDriveLists();
    for (uint8_t io = kVolume; io < kVolume + 3; ++io)
        DeviceTable::instance().removeVolume(io);
}

void TestResumeNotices::checkReadsOffTheWindow()
{
    const QByteArray card = NinePhotoCard({"-F", "32"}, 34816);
    QVERIFY(!card.isEmpty());
    const QString file = m_dir.filePath("gated.DAT");
    QVERIFY(ScanAndSave(card, file).second > 0);
    const auto gated = std::make_shared<GatedCard>(card);
    ResultsWindow() = OpsWithCard(gated);

    // The page as the home window opens it: its lists loaded after a reload of the drive list.
    ResumeRecoveryWindow &page = *m_page;
    {
        ReloadWatch reload(page);
        page.OnThisPage();
        QTRY_VERIFY_WITH_TIMEOUT(reload.Over(), 60000);
    }
    ListOnly(page, file);
    DialogResponder responder;
    page.OnContinue();
    // The check has come to the card, and waits there.
    QTRY_VERIFY_WITH_TIMEOUT(gated->waiting > 0, 60000);
    // Meanwhile the window's thread serves its events, and the page shows it is checking: nothing to
    // click, the results window not shown yet.
    bool served = false;
    QTimer::singleShot(0, &page, [&served] { served = true; });
    QTRY_VERIFY(served);
    QVERIFY(!gated->openedItself);
    QVERIFY(page.isVisible());
    QCOMPARE(page.ProgressLabel->text(), QString("   Checking connected drives..."));
    QVERIFY(!page.ContinueButton->isEnabled() && !page.m_tools.back->isEnabled());
    QVERIFY(g_pScanResultsWindow && !g_pScanResultsWindow->isVisible());
    Shot(&page, "resume-page-checking-card");

    gated->open = true;
    QTRY_VERIFY_WITH_TIMEOUT(ResumeOver() && responder.texts("other").contains("MsgDlg"), 30000);
    QVERIFY(!page.isVisible());
    QVERIFY(PhotosListed());
    QVERIFY(responder.texts("small").isEmpty());
    // No read of the card was made on the window's thread.
    QVERIFY(!gated->threads().isEmpty());
    QVERIFY(!gated->threads().contains(QThread::currentThreadId()));
}

void TestResumeNotices::noticeBeforeAnythingListed_data()
{
    QTest::addColumn<bool>("pageCheck"); // the page checks the source, or the worker looks for it
    // What the resume meets: "unreadable" the sampled files failing now, "unsampled" failing when the
    // card was scanned (the scan kept no sample), "changed" a sampled photo edited since the scan,
    // "nothing" the file keeps no sample (as an earlier version wrote it), "layout" the boot sector lost.
    QTest::addColumn<QString>("what");
    QTest::newRow("card not confirmed, the page's check") << true << "unreadable";
    QTest::newRow("card not confirmed, the worker's own lookup") << false << "unreadable";
    QTest::newRow("card not sampled at the scan, the page's check") << true << "unsampled";
    QTest::newRow("card not sampled at the scan, the worker's own lookup") << false << "unsampled";
    QTest::newRow("card with a photo changed, the page's check") << true << "changed";
    QTest::newRow("a file that keeps no sample, the page's check") << true << "nothing";
    QTest::newRow("layout not confirmed, the page's check") << true << "layout";
    QTest::newRow("layout not confirmed, the worker's own lookup") << false << "layout";
}

void TestResumeNotices::noticeBeforeAnythingListed()
{
    QFETCH(bool, pageCheck);
    QFETCH(QString, what);
    const bool layout = what == QLatin1String("layout");
    // A FAT16 card of one FAT whose boot sector is lost tells nothing of where its data lies; the
    // files the scan sampled failing leave the card unconfirmed.
    const QByteArray card =
        layout ? NinePhotoCard({"-F", "16", "-f", "1"}, 16384) : NinePhotoCard({"-F", "32"}, 34816);
    QVERIFY(!card.isEmpty());
    const QString file = m_dir.filePath("told.DAT");
    const auto sampled = ScanAndSave(card, file, what == QLatin1String("unsampled"));
    QVERIFY(sampled.first < sampled.second);
    if (what == QLatin1String("nothing"))
        QVERIFY(ForgetSamples(file));
    QByteArray now = card;
    if (layout)
        now.replace(0, 512, QByteArray(512, '\0'));
    if (what == QLatin1String("changed"))
        now[qsizetype(sampled.first * 512 + 100)] = char(now[qsizetype(sampled.first * 512 + 100)] ^ 0x40);
    const auto failing = std::make_shared<CardSource>(
        now, what == QLatin1String("unreadable") ? CardSource::Ranges{sampled} : CardSource::Ranges{});
    const QString expected =
        layout                               ? LayoutUnconfirmedText()
        : what == QLatin1String("unsampled") ? MediumUnconfirmedText(UnconfirmedReason::NotSampled)
        : what == QLatin1String("changed")   ? MediumUnconfirmedText(UnconfirmedReason::FilesChanged)
        : what == QLatin1String("nothing")   ? MediumUnconfirmedText(UnconfirmedReason::NothingKept)
                                             : MediumUnconfirmedText(UnconfirmedReason::SamplesUnreadable);

    ResumeRecoveryWindow &page = *m_page;
    NoticeWatch watch;
    watch.whileOpen = [&] {
        Shot(g_pScanResultsWindow,
             QStringLiteral("resume-notice-%1-%2").arg(what, pageCheck ? "page" : "worker"));
    };
    if (pageCheck) {
        ResultsWindow() = OpsWithCard(failing);
        page.show();
        ListOnly(page, file);
        page.OnContinue();
    } else {
        // A window whose worker finds the source itself, its texts handled by the page.
        ResultsWindow() = ProgramResultsWindowOps();
        ListCard(g_DriveLists, kVolume, failing, QStringLiteral("CARD (/media/card)"));
        QWidget *window = ResultsWindow().createNew();
        ResultsWindow().connectResumeTexts(
            window, &page, [&page](const QString &text) { page.OnErrorInFile(text); },
            [&page](const QString &text) { page.OnHintForConnectDrive(text); },
            [&page](const QString &text) { page.OnHintForOtherMedium(text); });
        ResultsWindow().startResume(window, file);
        window->show();
    }
    QTRY_VERIFY_WITH_TIMEOUT(ResumeOver() && watch.seen.size() >= 2 && !watch.seen.last().what.isEmpty() &&
                                 watch.seen.last().what == "MsgDlg",
                             30000);
    QVERIFY(PhotosListed());
    // The notice, alone, over a window that lists nothing until it is answered; then the end.
    QCOMPARE(watch.seen.size(), 2);
    QCOMPARE(watch.seen[0].what, expected);
    QCOMPARE(watch.seen[0].listedAtOpen, 0);
    QCOMPARE(watch.seen[0].listedAtAnswer, 0);
    QCOMPARE(watch.seen[1].what, QString("MsgDlg"));
    QVERIFY(!watch.seen[1].noticeUnder);
}

void TestResumeNotices::refusalOverThePage_data()
{
    // The card at the resume: another of the scanned card's serial (its files differ), or the
    // scanned card with a stale serial in its boot sector's copy whose sector 0 and sampled files
    // fail now.
    QTest::addColumn<bool>("staleCopy");
    QTest::newRow("files differ") << false;
    QTest::newRow("a copy's serial differs, no sample read") << true;
}

void TestResumeNotices::refusalOverThePage()
{
    QFETCH(bool, staleCopy);
    const QByteArray card =
        FatCard(32, QStringLiteral("card"), staleCopy ? Serial::StaleCopy : Serial::Shared);
    QVERIFY(!card.isEmpty());
    const QString file = m_dir.filePath("refused.DAT");
    const auto sampled = ScanAndSave(card, file);
    QVERIFY(sampled.first < sampled.second);
    const auto connected =
        staleCopy ? std::make_shared<CardSource>(card, CardSource::Ranges{{0, 1}, sampled})
                  : std::make_shared<CardSource>(FatCard(32, QStringLiteral("other"), Serial::Shared));

    ResumeRecoveryWindow &page = *m_page;
    NoticeWatch watch;
    watch.whileOpen = [&] {
        Shot(&page, QStringLiteral("resume-refused-%1").arg(staleCopy ? "copy" : "files"));
    };
    ResultsWindow() = OpsWithCard(connected);
    page.show();
    ListOnly(page, file);
    ResultsShown shown;
    page.OnContinue();
    QTRY_VERIFY_WITH_TIMEOUT(
        !g_bResumePending && !watch.seen.isEmpty() && watch.seen.last().listedAtAnswer >= 0, 30000);
    QCOMPARE(watch.seen.size(), 1);
    QCOMPARE(watch.seen[0].what,
             MediumNotToldText(staleCopy ? RefusalReason::CopySerial : RefusalReason::FilesDiffer));
    QCOMPARE(watch.seen[0].listedAtAnswer, 0);
    QVERIFY(page.isVisible());
    QCOMPARE(shown.count, 0);
}

void TestResumeNotices::headerNamesTheCardRead_data()
{
    // The cards in their readers at the resume, in list order, each a set ("card": the scanned one,
    // "other": another of the same size and label) at a place; the one read is the card's.
    QTest::addColumn<QStringList>("sets");
    QTest::addColumn<int>("read"); // the position of the card read
    QTest::newRow("the card alone, at another place") << QStringList{"card"} << 0;
    QTest::newRow("another card, then the card") << QStringList{"other", "card"} << 1;
    QTest::newRow("two copies of the card") << QStringList{"card", "card"} << 0;
    QTest::newRow("another card between two copies") << QStringList{"other", "card", "card"} << 1;
}

void TestResumeNotices::headerNamesTheCardRead()
{
    QFETCH(QStringList, sets);
    QFETCH(int, read);
    const QByteArray card = FatCard(32, QStringLiteral("card"));
    const QByteArray other = FatCard(32, QStringLiteral("other"));
    QVERIFY(!card.isEmpty() && other.size() == card.size());
    const QString file = m_dir.filePath("header.DAT");
    // Scanned where the drive list called it M:.
    QVERIFY(ScanAndSave(card, file, false, QStringLiteral("M:")).second > 0);
    QList<InReader> readers;
    const QStringList roots{"F:", "G:", "H:"};
    for (qsizetype i = 0; i < sets.size(); ++i)
        readers.append(
            {std::make_shared<CardSource>(sets[i] == QLatin1String("card") ? card : other), roots[i]});

    ResumeRecoveryWindow &page = *m_page;
    ResultsWindow() = OpsWithCards(readers);
    page.show();
    ListOnly(page, file);
    DialogResponder responder;
    page.OnContinue();
    QTRY_VERIFY_WITH_TIMEOUT(ResumeOver() && responder.texts("other").contains("MsgDlg"), 30000);
    QVERIFY(PhotosListed());
    QVERIFY(responder.texts("small").isEmpty() && responder.texts("medium").isEmpty());
    // The card read is the one named, in the header and at the root of the tree.
    const QString name = QStringLiteral("CARD (%1)").arg(roots[read]);
    QCOMPARE(int(VolumeDetailOf(g_pSelectedDrive)->IoDrive), int(kVolume + read));
    ScanResults *w = g_pScanResultsWindow;
    QVERIFY2(w->DriveTextLabel->isVisible() && w->DriveTextLabel->text().contains(">" + name + "<"),
             qPrintable(w->DriveTextLabel->text()));
    QVERIFY(w->LeftTree->topLevelItemCount() > 0);
    QCOMPARE(w->LeftTree->topLevelItem(0)->text(0), name);
    Shot(w, QStringLiteral("resume-header-%1").arg(read));
}

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const qsizetype at = args.indexOf("--screenshots");
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (at >= 0 && (i == at || i == at + 1))
            continue;
        rest.push_back(argv[i]);
    }
    if (at >= 0 && at + 1 < args.size()) {
        g_shotsFolder = args[at + 1];
        QDir().mkpath(g_shotsFolder);
    }
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    TestResumeNotices test;
    int restCount = int(rest.size());
    return QTest::qExec(&test, restCount, rest.data());
}
#include "tst_resumenotices.moc"

// Recoveries started from the results window: FAT12/16/32 image files scanned, the root checked,
// Recover with the folder chooser answered by the test, the saving dialog shown and gone, the
// files compared with the images' manifest; a second recovery beside the first; Stop, and a stop
// question that its scan or save outlives; a folder on the source refused; a write failing
// half-way; the refusals before a folder is asked for; the context-menu start; the dialog's reset
// and keys.
//
// With "--screenshots <folder>" on a real display it saves pictures of the saving dialog instead
// of testing.

#include "SavingReportPictures.h"
#include "SavingTestKit.h"

#include "common/GatedSource.h"
#include "common/ImageFileKit.h"
#include "common/RawScanHelpers.h"
#include "common/ScanTestKit.h"
#include "media/DosDir.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "ui/DialogResponder.h"
#include "ui/ExtendedMediumMessageDlg.h"
#include "ui/ExtendedMessageDlg.h"
#include "ui/MessageChrome.h"
#include "platform/LinuxDrives.h"
#include "platform/SaveFiles.h"
#include "recovery/RecoveryStart.h"
#include "recovery/widgets/QSavingProgress.h"
#include "results/MsgInfoDlg.h"
#include "scanners/fat/CDosPartition.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <cerrno>
#include <cstring>

class TestResultsSaving : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void recoverImage_data();
    void recoverImage();
    void stopAsksThenStops();
    void stopQuestionOutlivedByScan();
    void stopQuestionOutlivedBySave();
    void folderOnTheSourceRefused();
    void failedWriteStaysMarked();
    void unreadableSectorsReported_data();
    void unreadableSectorsReported();
    void keptFileStaysChecked();
    void refusalsBeforeTheFolder_data();
    void refusalsBeforeTheFolder();
    void contextMenuChecksTheRow();
    void treeAndListAgreeAfterARecovery();
    void dialogResetAndKeys();
    void dialogTitleStripScales_data();
    void dialogTitleStripScales();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TestSignatures> m_signatures;
    int m_asked = 0;
    QString m_folder;
};

void TestResultsSaving::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    theApp.g_fDpiScale = 1.0f;
    m_signatures = std::make_unique<TestSignatures>(StandardRows());
    theApp.g_pDosPartition = new CDosPartition;
}

void TestResultsSaving::cleanupTestCase()
{
    delete theApp.g_pDosPartition;
    theApp.g_pDosPartition = nullptr;
}

void TestResultsSaving::init()
{
    m_asked = 0;
    m_folder.clear();
    g_chooseRecoveryFolder = [this](QWidget *) {
        ++m_asked;
        return m_folder;
    };
}

void TestResultsSaving::cleanup()
{
    CloseEndDialogs();
    FreeStoreLeftovers();
    FreeDriveLists();
    LinuxDrives::SetRoots(DriveRoots());
    theApp.g_bImageMode = 0;
    theApp.g_strImagePath.clear();
    theApp.g_bStop = 0;
    g_bFillingView = 0;
    g_bExtracting = 0;
    DeviceTable::instance().setImageOverride(nullptr);
}

void TestResultsSaving::recoverImage_data()
{
    QTest::addColumn<QString>("image");
    QTest::newRow("FAT12") << "fat12";
    QTest::newRow("FAT16") << "fat16";
    QTest::newRow("FAT32") << "fat32";
}

void TestResultsSaving::recoverImage()
{
    QFETCH(QString, image);
    QTemporaryDir temp;
    ScannedImage s;
    QVERIFY(Scan(s, image, temp.path()));
    ScanResults &w = *s.window;
    DialogResponder responder;
    m_folder = temp.filePath("saved");
    QVERIFY(QDir().mkpath(m_folder));

    // The user looks at DCIM when the recovery starts.
    QTreeWidgetItem *dcim = nullptr;
    for (QTreeWidgetItemIterator it(w.LeftTree); *it && !dcim; ++it) {
        if ((*it)->text(0).startsWith("DCIM"))
            dcim = *it;
    }
    QVERIFY(dcim);
    w.LeftTree->setCurrentItem(dcim);
    w.OnRightTreeWidgetItemShow(dcim, 0);
    auto shownNames = [&] {
        QStringList names;
        for (int i = 0; i < w.RightTree->topLevelItemCount(); ++i)
            names << w.RightTree->topLevelItem(i)->text(0);
        return names;
    };
    QCOMPARE(shownNames(), QStringList{"100CANON"});

    CheckRoot(w);
    QVERIFY(w.RecoverButton->isEnabled());
    w.RecoverButton->click();
    QCOMPARE(m_asked, 1);
    QVERIFY(w.SavingProgressDialog()->isVisible());
    QVERIFY(w.SavingProgressDialog()->isModal());
    QVERIFY(WaitForSave(w));
    QVERIFY2(responder.shown.isEmpty(), qPrintable(responder.shown.value(0).text));

    const QString root = m_folder + "/Root/";
    QSet<QByteArray> saved;
    for (const QString &f : FilesBelow(m_folder))
        saved.insert(Sha256(ReadAll(m_folder + "/" + f)));
    for (const ManifestLine &m : Manifest(image)) {
        if (m.kind == "live") {
            QVERIFY2(QFileInfo::exists(root + m.path), qPrintable(m.path + " in " + FilesBelow(m_folder).join('|')));
            QCOMPARE(Sha256(ReadAll(root + m.path)), m.sha256);
        } else if (m.kind == "deleted") {
            QVERIFY2(saved.contains(m.sha256), qPrintable(m.path));
        }
    }
    for (const QString &f : FilesBelow(m_folder))
        QVERIFY2(f.startsWith("Root/"), qPrintable(f));
    QCOMPARE(Sha256(ReadAll(s.imagePath)), s.imageSha);

    // The window after a recovery: marks gone, Recover and the views usable again.
    QCOMPARE(w.LeftTree->topLevelItem(0)->checkState(0), Qt::Unchecked);
    QCOMPARE(CountMarkedEntries().count, 0);
    QVERIFY(w.RecoverButton->isEnabled() && w.DetailsViewButton->isEnabled() && w.BackButton->isEnabled());
    QVERIFY(w.SavingProgressDialog()->prgBarMain->value() > 0);
    // The folder looked at stays chosen and shown.
    QCOMPARE(w.LeftTree->selectedItems(), QList<QTreeWidgetItem *>{dcim});
    QCOMPARE(shownNames(), QStringList{"100CANON"});
    QCOMPARE(w.RightTree->topLevelItem(0)->checkState(0), Qt::Unchecked);

    // A second recovery into the same folder writes beside the first, overwriting nothing.
    QHash<QString, QByteArray> first;
    for (const QString &f : FilesBelow(m_folder))
        first.insert(f, Sha256(ReadAll(m_folder + "/" + f)));
    CheckRoot(w);
    w.RecoverButton->click();
    QVERIFY(WaitForSave(w));
    const QStringList after = FilesBelow(m_folder);
    QCOMPARE(after.size(), 2 * first.size());
    for (auto it = first.cbegin(); it != first.cend(); ++it)
        QCOMPARE(Sha256(ReadAll(m_folder + "/" + it.key())), it.value());
    // Each file of the second save has the bytes of one of the first, under a name of its own.
    const QList<QByteArray> firstHashes = first.values();
    for (const QString &f : after) {
        if (!first.contains(f))
            QVERIFY2(firstHashes.contains(Sha256(ReadAll(m_folder + "/" + f))), qPrintable(f));
    }
    const QStringList again = after.filter("Root/DCIM/100CANON/IMG_0001");
    QCOMPARE(again.size(), 2);
    w.FreeResults();
}

void TestResultsSaving::stopAsksThenStops()
{
    QTemporaryDir temp;
    ScannedImage s;
    QVERIFY(Scan(s, "fat32", temp.path()));
    ScanResults &w = *s.window;
    m_folder = temp.filePath("saved");
    QVERIFY(QDir().mkpath(m_folder));
    std::atomic<int> writes{0};
    w.SavingWorker().SetSinkWrapper(
        [&](OutputFile &file) -> std::unique_ptr<ByteSink> { return std::make_unique<HoldingSink>(file, writes); });

    CheckRoot(w);
    const int marked = CountMarkedEntries().count;
    const int markedFiles = MarkedFiles();
    w.RecoverButton->click();
    QVERIFY(WaitFor([&] { return writes > 0; }));
    {
        // No first: the save goes on.
        DialogResponder no(DialogResponder::Answer::No);
        w.SavingProgressDialog()->stopBtn->click();
        QCOMPARE(no.texts("question").size(), 1);
        QVERIFY(no.texts("question").first().contains("Do you wish to abort the recovery?"));
        QVERIFY(!theApp.g_bStop);
        QVERIFY(w.SavingWorker().isRunning());
    }
    DialogResponder yes(DialogResponder::Answer::Yes);
    w.SavingProgressDialog()->stopBtn->click();
    QVERIFY(WaitForSave(w));
    QCOMPARE(yes.texts("question").size(), 1);
    // The file being written when Stop came is not left half-written, and nothing after it was.
    QVERIFY(FilesBelow(m_folder).size() <= 1);
    QVERIFY(FilesBelow(m_folder).size() < marked);
    QVERIFY(!theApp.g_bStop);
    QVERIFY(w.RecoverButton->isEnabled());
    // What the stop kept from being written keeps its mark, and the report says so: how many files
    // went into the folder chosen, and how many were left.
    QVERIFY(WaitFor([&] { return !yes.texts("medium").isEmpty(); }));
    const QString report = yes.texts("medium").first();
    const QString told = QString("%1 file(s) were written to %2. The recovery was stopped: %3 file(s) were "
                                 "not written and are still marked.")
                             .arg(FilesBelow(m_folder).size())
                             .arg(m_folder)
                             .arg(MarkedFiles());
    QVERIFY2(report.contains(told), qPrintable(report + " / " + told));
    QCOMPARE(int(FilesBelow(m_folder).size()) + MarkedFiles(), markedFiles);
    QCOMPARE(int(w.SavingWorker().UnsavedEntries().size()), MarkedFiles());
    w.FreeResults();
}

// The scan ends while its stop question is open: the end closes the question, an answer that comes
// after the end stops nothing and leaves the window as the end made it, and the recovery that
// follows writes every marked file.
void TestResultsSaving::stopQuestionOutlivedByScan()
{
    QTemporaryDir temp;
    const QByteArray volume = qUncompress(ReadAll(QUARVEL_FIXTURES "/saving/fat32.img.qz"));
    QVERIFY(!volume.isEmpty());
    const uint32_t sectors = uint32_t(volume.size() / 512);
    QVERIFY(
        AddImage(temp.filePath("fat32.img"),
                 ImageFile(volume, 7, VolumeDetailBytes(sectors, "FAT32", 2, 0x0C), sectors, "12/12/2026")));
    // The scan's reads wait at a gate until the question is on screen.
    auto gated = std::make_shared<GatedSource>(volume);
    DeviceTable::instance().setImageOverride(gated);
    delete theApp.g_pDosPartition;
    theApp.g_pDosPartition = new CDosPartition;
    auto window = NewWindow();
    ScanResults &w = *window;
    w.SavingProgressDialog()->setProperty("answered", true);
    w.ShowDriveInformation();
    w.StartScan(0, sectors);
    QVERIFY(WaitFor([&] { return gated->waiting > 0; }));

    bool completed = false, lateYes = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *done = qobject_cast<MsgInfoDlg *>(modal)) {
            completed = true;
            done->OkButton->click();
        } else if (modal && modal == w.StopQuestion()) {
            if (!gated->open) {
                gated->open = true; // the scan runs to its end under the question
            } else if (!theApp.g_bBusy && !w.FatWorker().isRunning() && !lateYes) {
                lateYes = true; // the scan is over and the question still asks
                w.StopQuestion()->YesButton->click();
            }
        }
    });
    poll.start(5);
    w.OnStop(); // returns once the question has closed
    QVERIFY(WaitFor([&] { return completed && !theApp.g_bBusy && !w.FatWorker().isRunning(); }));
    QTest::qWait(50);
    poll.stop();
    QVERIFY(!w.StopQuestion()->isVisible());
    QCOMPARE(int(theApp.g_bStop), 0);
    QVERIFY(w.LeftTree->topLevelItemCount() > 0);
    for (QPushButton *view :
         {w.ThumbViewButton, w.DetailsViewButton, w.ColumnViewButton, w.CoverFlowViewButton})
        QVERIFY(view->isEnabled());

    // The next operation runs whole: every marked file is written.
    DialogResponder responder;
    m_folder = temp.filePath("saved");
    QVERIFY(QDir().mkpath(m_folder));
    CheckRoot(w);
    const int markedFiles = MarkedFiles();
    QVERIFY(markedFiles > 0);
    w.RecoverButton->click();
    QVERIFY(WaitForSave(w));
    QCOMPARE(int(FilesBelow(m_folder).size()), markedFiles);
    QCOMPARE(MarkedFiles(), 0);
    QVERIFY2(responder.shown.isEmpty(), qPrintable(responder.shown.value(0).text));
    w.FreeResults();
}

// The save ends while its stop question is open: the end closes the question, an answer that comes
// after it stops nothing, and the next recovery writes every marked file again.
void TestResultsSaving::stopQuestionOutlivedBySave()
{
    QTemporaryDir temp;
    ScannedImage s;
    QVERIFY(Scan(s, "fat32", temp.path()));
    ScanResults &w = *s.window;
    m_folder = temp.filePath("saved");
    QVERIFY(QDir().mkpath(m_folder));
    std::atomic<int> writes{0};
    std::atomic<bool> open{false};
    w.SavingWorker().SetSinkWrapper([&](OutputFile &file) -> std::unique_ptr<ByteSink> {
        return std::make_unique<GatedSink>(file, writes, open);
    });
    CheckRoot(w);
    const int markedFiles = MarkedFiles();
    w.RecoverButton->click();
    QVERIFY(WaitFor([&] { return writes > 0; }));

    bool lateYes = false;
    QStringList messages;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *question = qobject_cast<ExtendedMessageDlg *>(modal)) {
            if (!open) {
                open = true; // the save runs to its end under the question
            } else if (!w.SavingWorker().isRunning() && !lateYes) {
                lateYes = true; // the save is over and the question still asks
                question->YesButton->click();
            }
        } else if (auto *medium = qobject_cast<ExtendedMediumMessageDlg *>(modal)) {
            messages << medium->textEdit->toPlainText();
            medium->OkButton->click();
        }
    });
    poll.start(5);
    w.SavingProgressDialog()->stopBtn->click(); // returns once the question has closed
    QVERIFY(WaitForSave(w));
    QTest::qWait(50);
    QCOMPARE(int(theApp.g_bStop), 0);
    QCOMPARE(int(FilesBelow(m_folder).size()), markedFiles);
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));

    // The next recovery writes every file again, beside the first ones.
    CheckRoot(w);
    w.RecoverButton->click();
    QVERIFY(WaitForSave(w));
    QTest::qWait(50);
    poll.stop();
    QCOMPARE(int(theApp.g_bStop), 0);
    QCOMPARE(int(FilesBelow(m_folder).size()), 2 * markedFiles);
    QCOMPARE(MarkedFiles(), 0);
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
    w.FreeResults();
}

void TestResultsSaving::folderOnTheSourceRefused()
{
    QTemporaryDir temp;
    ScannedImage s;
    QVERIFY(Scan(s, "fat16", temp.path()));
    ScanResults &w = *s.window;
    m_folder = temp.filePath("saved");
    QVERIFY(QDir().mkpath(m_folder));
    LinuxDrives::SetRoots(LoopRootsFor(temp.filePath("machine"), m_folder, s.imagePath));

    DialogResponder responder;
    CheckRoot(w);
    const int marked = CountMarkedEntries().count;
    w.RecoverButton->click();
    QCOMPARE(responder.texts("small"),
             QStringList{"\nSource and destination volume are same. Please select another location as destination."});
    QVERIFY(!w.SavingProgressDialog()->isVisible());
    QVERIFY(!w.SavingWorker().isRunning());
    QVERIFY(FilesBelow(m_folder).isEmpty());
    QCOMPARE(CountMarkedEntries().count, marked);
    w.FreeResults();
}

void TestResultsSaving::failedWriteStaysMarked()
{
    QTemporaryDir temp;
    ScannedImage s;
    QVERIFY(Scan(s, "fat32", temp.path()));
    ScanResults &w = *s.window;
    m_folder = temp.filePath("saved");
    QVERIFY(QDir().mkpath(m_folder));
    std::atomic<int> opened{0};
    // The first file opened fails after 100 bytes; the rest are written.
    w.SavingWorker().SetSinkWrapper([&](OutputFile &file) -> std::unique_ptr<ByteSink> {
        if (opened++ == 0)
            return std::make_unique<FailingSink>(file, 100, EIO);
        return nullptr;
    });
    CheckRoot(w);
    AddFileRows(w, true);

    DialogResponder responder;
    w.RecoverButton->click();
    QVERIFY(WaitForSave(w));
    QVERIFY(WaitFor([&] { return !responder.shown.isEmpty(); }));

    const QList<UnsavedEntry> unsaved = w.SavingWorker().UnsavedEntries();
    QCOMPARE(unsaved.size(), 1);
    const QStringList report = responder.texts("medium");
    QCOMPARE(report.size(), 1);
    QVERIFY2(report.first().contains(UnsavedHeading()), qPrintable(report.first()));
    QVERIFY2(report.first().contains(QString("1 file(s) could not be written to ")), qPrintable(report.first()));
    QVERIFY2(report.first().contains(QString::fromLocal8Bit(std::strerror(EIO)) + ". They are still marked."),
             qPrintable(report.first()));

    // Its row is checked again and it is marked; everything else was saved and unmarked.
    QTreeWidgetItem *row = RowOf(w, unsaved.first().id);
    QVERIFY(row);
    QCOMPARE(row->checkState(0), Qt::Checked);
    for (QTreeWidgetItemIterator it(w.RightTree); *it; ++it) {
        if ((*it)->checkState(0) == Qt::Checked)
            QCOMPARE((*it)->text(2), QString::number(unsaved.first().id));
    }
    QCOMPARE(theApp.g_EntryById.value(unsaved.first().id)->pEntry->bMarkNormal, uint8_t(MarkState::Marked));
    QCOMPARE(w.LeftTree->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
    QVERIFY(!w.MarkedSummaryLabel->text().isEmpty());
    for (const QString &f : FilesBelow(m_folder))
        QVERIFY2(!f.endsWith(QString::fromUtf16(theApp.g_EntryById.value(unsaved.first().id)->pEntry->pName)),
                 qPrintable(f));

    // The next Recover saves just that file.
    w.SavingWorker().SetSinkWrapper(nullptr);
    const int before = FilesBelow(m_folder).size();
    w.RecoverButton->click();
    QVERIFY(WaitForSave(w));
    QCOMPARE(FilesBelow(m_folder).size(), before + 1);
    QVERIFY(w.SavingWorker().UnsavedEntries().isEmpty());
    w.FreeResults();
}

void TestResultsSaving::unreadableSectorsReported_data()
{
    QTest::addColumn<quint64>("badFrom"); // sectors of the image that fail after the scan
    QTest::addColumn<quint64>("badTo");
    QTest::addColumn<bool>("unsaved");
    // The files lie from sector 1168 on; the mp3 from 1244 to 1260.
    QTest::newRow("the card fails from halfway through the mp3")
        << quint64(1250) << quint64(1u << 20) << true;
    QTest::newRow("one sector of the mp3") << quint64(1250) << quint64(1251) << false;
}

// A card whose sectors fail after the scan: the report after the save names the files that could
// not be read (still marked) and, in a second group, those written with zeros.
void TestResultsSaving::unreadableSectorsReported()
{
    QFETCH(quint64, badFrom);
    QFETCH(quint64, badTo);
    QFETCH(bool, unsaved);
    QTemporaryDir temp;
    ScannedImage s;
    QVERIFY(Scan(s, "fat32", temp.path()));
    ScanResults &w = *s.window;
    DeviceTable::instance().setImageOverride(std::make_shared<FlakySource>(
        ReadAll(s.imagePath), std::vector<std::pair<uint64_t, uint64_t>>{{badFrom * 512, badTo * 512}}));
    DialogResponder responder;
    m_folder = temp.filePath("saved");
    QVERIFY(QDir().mkpath(m_folder));
    CheckRoot(w);
    w.RecoverButton->click();
    QVERIFY(WaitForSave(w));
    QVERIFY(WaitFor([&] { return !responder.shown.isEmpty(); }));
    DeviceTable::instance().setImageOverride(nullptr);

    const QStringList report = responder.texts("medium");
    QCOMPARE(report.size(), 1);
    const QString &text = report.first();
    QVERIFY2(text.contains(unsaved ? UnsavedHeading() : PartlyReadHeading()), qPrintable(text));
    QCOMPARE(text.contains(QSavingFilesThread::UnreadableReason()), unsaved);
    const QString mp3 = QStringLiteral("A rather long file name for the saver test.mp3");
    const QString mp3Folder = m_folder + "/Root/Deep Folder/Level Two/Level Three";
    QVERIFY2(
        text.contains("Saved with unreadable parts, filled with zeros:\n" + mp3 + " in " + mp3Folder + ": "),
        qPrintable(text));
    QVERIFY(QFileInfo::exists(mp3Folder + "/" + mp3));
    // What could not be read stays marked; the rest was saved and unmarked.
    const QList<UnsavedEntry> left = w.SavingWorker().UnsavedEntries();
    QCOMPARE(left.isEmpty(), !unsaved);
    for (const UnsavedEntry &u : left) {
        QCOMPARE(u.reason, QSavingFilesThread::UnreadableReason());
        QVERIFY2(text.contains(u.name + " in "), qPrintable(u.name));
        QCOMPARE(theApp.g_EntryById.value(u.id)->pEntry->bMarkNormal, uint8_t(MarkState::Marked));
        QVERIFY(!QFileInfo::exists(u.folder + "/" + u.name));
    }
    w.FreeResults();
}

// A file held for the second pass (an unreadable area of the mp3) into a destination that refuses
// writes over what was written (a full copy-on-write file system): it is kept as far as it was
// read, its row is checked again and the report tells what was left unread.
void TestResultsSaving::keptFileStaysChecked()
{
    QTemporaryDir temp;
    ScannedImage s;
    QVERIFY(Scan(s, "fat32", temp.path()));
    ScanResults &w = *s.window;
    // The files lie from sector 1168 on; the mp3 from 1244 to 1260.
    DeviceTable::instance().setImageOverride(std::make_shared<FlakySource>(
        ReadAll(s.imagePath), std::vector<std::pair<uint64_t, uint64_t>>{{1248 * 512, 1256 * 512}}));
    w.SavingWorker().SetSinkWrapper(
        [](OutputFile &file) -> std::unique_ptr<ByteSink> { return std::make_unique<RefusingWritesOver>(file); });
    DialogResponder responder;
    m_folder = temp.filePath("saved");
    QVERIFY(QDir().mkpath(m_folder));
    CheckRoot(w);
    AddFileRows(w, true);
    w.RecoverButton->click();
    QVERIFY(WaitForSave(w));
    QVERIFY(WaitFor([&] { return !responder.shown.isEmpty(); }, 5000));
    DeviceTable::instance().setImageOverride(nullptr);

    const QString mp3 = QStringLiteral("A rather long file name for the saver test.mp3");
    const QString mp3Folder = m_folder + "/Root/Deep Folder/Level Two/Level Three";
    const QStringList report = responder.texts("medium");
    QCOMPARE(report.size(), 1);
    QVERIFY2(report.first().contains(PartlyReadHeading()), qPrintable(report.first()));
    QVERIFY2(report.first().contains(QString("Saved as far as they were read before a write to the destination "
                                             "failed (%1), with zeros for the parts left unread; they are still "
                                             "marked:\n%2 in %3: 4 KB")
                                         .arg(QString::fromLocal8Bit(std::strerror(ENOSPC)), mp3, mp3Folder)),
             qPrintable(report.first()));
    QVERIFY(QFileInfo::exists(mp3Folder + "/" + mp3));
    QVERIFY(w.SavingWorker().UnsavedEntries().isEmpty());
    const QList<UnsavedEntry> kept = w.SavingWorker().StillMarkedEntries();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().name, mp3);
    QTreeWidgetItem *row = RowOf(w, kept.first().id);
    QVERIFY(row);
    QCOMPARE(row->checkState(0), Qt::Checked);
    QCOMPARE(theApp.g_EntryById.value(kept.first().id)->pEntry->bMarkNormal, uint8_t(MarkState::Marked));
    QCOMPARE(w.LeftTree->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
    w.FreeResults();
}

void TestResultsSaving::refusalsBeforeTheFolder_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    const QString running = "\nApplication Running !!\nPlease halt the current process to Exit.";
    QTest::newRow("view filling") << "filling" << "x" << 0 << "" << "";
    QTest::newRow("extracting") << "extracting" << "x" << 0 << "" << "";
    QTest::newRow("worker running") << "busy" << "x" << 0 << "small" << running;
    QTest::newRow("nothing marked") << "unmarked" << "x" << 0 << "medium"
                                    << "\nSelect data for recovery.\n\nSelect files/folders in the scan result, "
                                       "that you wish to recover.";
    QTest::newRow("marked only in another list") << "file list" << "x" << 0 << "medium"
                                                 << "\nSelect data for recovery.\n\nSelect files/folders in the scan "
                                                    "result, that you wish to recover.";
    QTest::newRow("chooser cancelled") << "marked" << "" << 1 << "" << "";
    QTest::newRow("no free space readable") << "marked" << "/no/such/place" << 1 << "small"
                                            << "\n\nNot Enough Space Available";
}

void TestResultsSaving::refusalsBeforeTheFolder()
{
    QFETCH(QString, state);
    QFETCH(QString, folder);
    QFETCH(int, asked);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QTemporaryDir temp;
    ScannedImage s;
    QVERIFY(Scan(s, "fat12", temp.path()));
    ScanResults &w = *s.window;
    m_folder = folder;
    if (state != "unmarked" && state != "file list")
        CheckRoot(w);
    if (state == "file list") {
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
            ref->pEntry->bMarkFileList = MarkState::Marked;
    }
    g_bFillingView = state == "filling";
    g_bExtracting = state == "extracting";
    theApp.g_bBusy = state == "busy";

    DialogResponder responder;
    w.OnRecover();
    QTest::qWait(30);
    theApp.g_bBusy = 0;
    QCOMPARE(m_asked, asked);
    QVERIFY(!w.SavingProgressDialog()->isVisible());
    QVERIFY(!w.SavingWorker().isRunning());
    if (kind.isEmpty()) {
        QVERIFY(responder.shown.isEmpty());
    } else {
        QCOMPARE(responder.shown.size(), 1);
        QCOMPARE(responder.shown.first().kind, kind);
        QCOMPARE(responder.shown.first().text, text);
    }
    w.FreeResults();
}

void TestResultsSaving::contextMenuChecksTheRow()
{
    QTemporaryDir temp;
    ScannedImage s;
    QVERIFY(Scan(s, "fat16", temp.path()));
    ScanResults &w = *s.window;
    m_folder = temp.filePath("saved");
    QVERIFY(QDir().mkpath(m_folder));
    AddFileRows(w, false);
    // One file marked before, another selected but not checked.
    QTreeWidgetItem *marked = nullptr;
    QTreeWidgetItem *selected = nullptr;
    for (QTreeWidgetItemIterator it(w.RightTree); *it; ++it) {
        if ((*it)->text(0) == "IMG_0001.JPG")
            marked = *it;
        if ((*it)->text(0) == "Patch me please.jpg")
            selected = *it;
    }
    QVERIFY(marked && selected);
    marked->setCheckState(0, Qt::Checked);
    w.CheckedRightTreeWidgetItem(marked, 0);

    // Nothing selected: no menu start at all.
    w.RightTree->clearSelection();
    w.RecoverAction->trigger();
    QCOMPARE(m_asked, 0);
    // A scan still running refuses with the running message, before any folder is asked for.
    selected->setSelected(true);
    {
        DialogResponder responder;
        theApp.g_bBusy = 1;
        w.RecoverAction->trigger();
        theApp.g_bBusy = 0;
        QCOMPARE(responder.texts("small").size(), 1);
        QCOMPARE(m_asked, 0);
    }
    // Cancelling the chooser leaves the row as it was.
    m_folder.clear();
    w.RecoverAction->trigger();
    QCOMPARE(m_asked, 1);
    QCOMPARE(selected->checkState(0), Qt::Unchecked);

    m_folder = temp.filePath("saved");
    DialogResponder responder;
    w.RecoverAction->trigger();
    QCOMPARE(m_asked, 2);
    QCOMPARE(selected->checkState(0), Qt::Checked);
    QVERIFY(WaitForSave(w));
    QCOMPARE(selected->checkState(0), Qt::Unchecked);
    QVERIFY(responder.shown.isEmpty());
    const QStringList files = FilesBelow(m_folder);
    QVERIFY2(files.contains("Root/Patch me please.jpg"), qPrintable(files.join('|')));
    QVERIFY2(files.contains("Root/DCIM/100CANON/IMG_0001.JPG"), qPrintable(files.join('|')));
    QCOMPARE(files.size(), 2);
    w.FreeResults();
}

void TestResultsSaving::treeAndListAgreeAfterARecovery()
{
    // The user looks at 100CANON, checks the root's box to save everything and recovers: afterwards
    // the folder the tree highlights is the folder the list shows.
    QTemporaryDir temp;
    ScannedImage s;
    QVERIFY(Scan(s, "fat32", temp.path()));
    ScanResults &w = *s.window;
    m_folder = temp.filePath("saved");
    QVERIFY(QDir().mkpath(m_folder));
    w.resize(1000, 650);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.LeftTree->expandAll();
    QTreeWidgetItem *canon = RowWith(w.LeftTree, 0, "100CANON");
    QVERIFY(canon);
    QTest::mouseClick(w.LeftTree->viewport(), Qt::LeftButton, {}, NamePoint(w.LeftTree, canon));
    QCOMPARE(w.LeftTree->selectedItems(), QList<QTreeWidgetItem *>{canon});
    QTreeWidgetItem *root = w.LeftTree->topLevelItem(0);
    QTest::mouseClick(w.LeftTree->viewport(), Qt::LeftButton, {}, CheckBoxPoint(w.LeftTree, root));
    QCOMPARE(root->checkState(0), Qt::Checked);

    DialogResponder responder;
    w.RecoverButton->click();
    QVERIFY(WaitForSave(w));
    QCOMPARE(FilesBelow(m_folder).filter("Root/DCIM/100CANON/").size(), 1);
    const QList<QTreeWidgetItem *> highlighted = w.LeftTree->selectedItems();
    QCOMPARE(highlighted.size(), 1);
    QCOMPARE(highlighted[0]->text(1).toULongLong(), g_nShownFolderId);
    QVERIFY(w.RightTree->topLevelItemCount() > 0);
    for (int i = 0; i < w.RightTree->topLevelItemCount(); ++i)
        QCOMPARE(w.RightTree->topLevelItem(i)->text(3).toULongLong(), g_nShownFolderId);
    w.FreeResults();
}

void TestResultsSaving::dialogResetAndKeys()
{
    SelectDrive(OpticalDrive);
    auto w = NewWindow();
    QSavingProgress *dialog = w->SavingProgressDialog();
    dialog->setProperty("answered", true);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->CenterTitleLabel->text(), QString("Recovering Data"));

    // What a recovery leaves behind ...
    w->OnFileSavingStart("/media/saved/Root/DCIM");
    w->SavingFilesSectorRead("IMG_0001.JPG", 3);
    w->OnSavingProgress(40);
    dialog->stopBtn->setEnabled(false);
    QVERIFY(dialog->prgMsg2->toPlainText().startsWith("Saving Files in /media"));
    QCOMPARE(dialog->prgMsg1->toPlainText(), QString("Saving File(s)... "));
    w->OnUncheckAllSelectedItems(12);
    QCOMPARE(dialog->prgMsg3->toPlainText(), QString("Updating list..."));
    QCOMPARE(dialog->prgBarTemp->maximum(), 12);
    const QPixmap picture = dialog->PixmapLabel->pixmap();

    // ... is gone when the next one starts, even one of no entries.
    w->PrepareSavingPanel(0);
    QVERIFY(dialog->isVisible() && dialog->isModal());
    QVERIFY(dialog->prgMsg1->toPlainText().isEmpty() && dialog->prgMsg2->toPlainText().isEmpty() &&
            dialog->prgMsg3->toPlainText().isEmpty());
    QCOMPARE(dialog->prgBarMain->maximum(), 0);
    QCOMPARE(dialog->prgBarTemp->maximum(), 100);
    QCOMPARE(dialog->prgBarTemp->value(), -1);
    QVERIFY(dialog->stopBtn->isEnabled());
    // An optical drive keeps the picture shown before.
    QCOMPARE(dialog->PixmapLabel->pixmap().cacheKey(), picture.cacheKey());

    // A volume shows the drive picture.
    SelectDrive(Volume, MbrType::Fat32Lba, FsFamilyCode::Fat);
    w->PrepareSavingPanel(1);
    QVERIFY(dialog->PixmapLabel->pixmap().cacheKey() != picture.cacheKey());

    // No key closes it.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::keyClick(dialog, Qt::Key_Return);
    QVERIFY(dialog->isVisible());
    // The long text of a box is cut in the middle to its width.
    const QString longName = QString(300, 'a') + "END.JPG";
    w->SavingFilesSectorRead(longName, 1);
    QVERIFY(dialog->prgMsg3->toPlainText().endsWith("END.JPG"));
    QVERIFY(dialog->prgMsg3->toPlainText().size() < longName.size());
    dialog->hide();
}

void TestResultsSaving::dialogTitleStripScales_data()
{
    QTest::addColumn<float>("factor");
    QTest::newRow("96 DPI") << 1.0f;
    QTest::newRow("120 DPI") << 1.25f;
    QTest::newRow("144 DPI") << 1.5f;
}

void TestResultsSaving::dialogTitleStripScales()
{
    QFETCH(float, factor);
    theApp.g_fDpiScale = factor;
    QSavingProgress dialog;
    theApp.g_fDpiScale = 1.0f;
    QCOMPARE(dialog.size(), QSize(int(435 * factor), int(176 * factor)));
    QCOMPARE(dialog.frame->geometry(), dialog.rect());
    // The three pictures of the title strip run from the frame's left line to its right line
    // without a gap between them.
    QCOMPARE(dialog.label_3->x(), 1);
    QCOMPARE(dialog.label_3->geometry().right() + 1, dialog.CenterLabel->x());
    QCOMPARE(dialog.CenterLabel->geometry().right() + 1, dialog.label_2->x());
    QCOMPARE(dialog.label_2->geometry().right() + 1, dialog.frame->width() - 1);
    for (QLabel *part : {dialog.label_3, dialog.CenterLabel, dialog.label_2})
        QCOMPARE(part->geometry().top(), 1);
    QCOMPARE(dialog.CenterTitleLabel->x(), dialog.CenterLabel->x());
    QCOMPARE(dialog.CenterTitleLabel->width(), dialog.CenterLabel->width());
}

namespace {

int Screenshots(int argc, char **argv, const QString &folder)
{
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    theApp.g_fDpiScale = ComputeDpiScale();
    QDir().mkpath(folder);
    const QString tag = QStringLiteral("-%1dpi.png").arg(qRound(theApp.g_fDpiScale * 96));
    QTemporaryDir dir;
    const QByteArray volume = qUncompress(ReadAll(QUARVEL_FIXTURES "/saving/fat32.img.qz"));
    const uint32_t sectors = uint32_t(volume.size() / 512);
    AddImage(dir.filePath("Holiday card.img"), ImageFile(volume, 7, VolumeDetailBytes(sectors), sectors, "d"));
    auto w = NewWindow();
    w->show();
    w->PrepareSavingPanel(42);
    w->OnFileSavingStart("/home/anna/Recovered photos/Root/DCIM/100CANON");
    w->SavingFilesSectorRead("A rather long file name for the saver test of the dialog.mp3", 17);
    w->OnSavingProgress(63);
    QSavingProgress *dialog = w->SavingProgressDialog();
    QTest::qWait(300);
    bool ok = dialog->grab().save(folder + "/saving-dialog" + tag);
    dialog->hide();

    ok = SaveReportPictures(folder, tag) && ok;
    w.reset();
    FreeDriveLists();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--screenshots") == 0)
        return Screenshots(1, argv, QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    TestResultsSaving test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resultssaving.moc"

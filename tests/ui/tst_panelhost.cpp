// Both panels on one page, as the preferences window uses them: the outcome byte decides which
// message the page adds. With "--screenshots <folder>" on a real display, it instead saves a picture
// of every dialog and panel (see the developer notes for the Xvfb command).
#include "DialogResponder.h"
#include "HeaderFileFixture.h"
#include "PanelHost.h"

#include "media/GlobalApp.h"
#include "media/SourceReadLog.h"
#include "ui/AddHeaderAdvancedWdgt.h"
#include "ui/ExtendedMediumMessageDlg.h"
#include "ui/ExtendedMessageDlg.h"
#include "ui/ExtendedSmallMessageDlg.h"
#include "ui/ManuallyAddHeaderWdgt.h"
#include "ui/WindowChrome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Qt test object for the page that hosts both panels; QTest::qExec in main runs each private slot
// in turn, with init before every test function.
class TestPanelHost : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts at factor 1, whatever an earlier test set, so the sizes and line breaks it
    // measures are those of an unscaled 96 DPI layout.
    void init() { theApp.g_fDpiScale = 1.0f; }
    void optionsSwitchPanels();
    void pageMessages_data();
    void pageMessages();
    void smallMessageFitsItsBox_data();
    void smallMessageFitsItsBox();
};

// The learned panel is the one shown first; checking typedOption swaps the two, and Reset both
// empties the typed fields and brings the learned panel back.
void TestPanelHost::optionsSwitchPanels()
{
    PanelHost host;
    host.show();
    QVERIFY(host.learned->isVisible());
    QVERIFY(!host.typed->isVisible());
    host.typedOption->setChecked(true);
    QVERIFY(host.typed->isVisible());
    QVERIFY(!host.learned->isVisible());
    // A typed value left behind by the user is what Reset must clear, so the field is made
    // non-empty first.
    host.typed->SoftwareNameLineEdit->setText("x");
    host.Reset();
    QVERIFY(host.typed->SoftwareNameLineEdit->text().isEmpty());
    QVERIFY(host.learned->isVisible());
}

// A small message is centred in its box by empty paragraphs above it, as far as it fits there: a
// text that fills the box is read without a scroll bar.
void TestPanelHost::smallMessageFitsItsBox_data()
{
    // The text a small box must show whole; it holds no line break of its own, so every '\n' in
    // the box comes from the empty paragraphs added above it.
    QTest::addColumn<QString>("text");
    // Passed to WriteSmallMessage as the number of lines the caller says the text takes; 0 is used
    // for a text told as a single line.
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("blanks"); // empty paragraphs above the text; -1: as many as fit
    // A one-line text is centred by two empty paragraphs, so the box must read exactly "\n\n"
    // followed by the text.
    QTest::newRow("one line") << "Please fill all the entries" << 0 << 2;
    // A text told as two lines gets one empty paragraph above it, half the blanks a one-line text
    // gets.
    QTest::newRow("two lines") << "Source and destination volume are same. Please select another location" << 2
                               << 1;
    const QString longer = QStringLiteral(
        "The media connected could not be confirmed as the one scanned: its first files could not be read "
        "when it was scanned. Saved files may hold another card's data. Please connect only the media "
        "scanned.");
    // About five lines fill most of the box; how many blanks still fit depends on the fonts, so
    // blanks is -1 and only the fit and the text are checked, whether it is told as one line or
    // two.
    QTest::newRow("five lines, told as one") << longer << 0 << -1;
    QTest::newRow("five lines, told as two") << longer << 2 << -1;
}

void TestPanelHost::smallMessageFitsItsBox()
{
    QFETCH(QString, text);
    QFETCH(int, lineCount);
    QFETCH(int, blanks);
    {
        // How many lines a text takes depends on the fonts where the test runs: a text that does not
        // fit the box even alone is no case of this test there.
        ExtendedSmallMessageDlg alone;
        // The text is written alone, with no blank paragraphs, at the same 10-point format the
        // message writer uses, to see whether these fonts can show it at all.
        StartMessageText(alone.textEdit).insertText(text, MessageTextFormat(10, QFont::Normal));
        alone.show();
        QVERIFY(QTest::qWaitForWindowExposed(&alone));
        // A scroll bar on the bare text means no number of blanks could make it fit, so the row is
        // skipped instead of failing.
        if (alone.textEdit->verticalScrollBar()->isVisible())
            QSKIP("the text alone does not fit the box with these fonts");
    }
    ExtendedSmallMessageDlg box;
    // This is the writer under test: it puts empty paragraphs above the text, as many as the told
    // line count asks and the box can hold.
    WriteSmallMessage(box.textEdit, text, lineCount);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Removing every line break must give back the text unchanged, so the writer adds nothing but
    // empty paragraphs and never cuts or rewraps the text.
    QCOMPARE(box.textEdit->toPlainText().remove(QLatin1Char('\n')), text);
    // The blanks must not push the text below the visible area: a visible scroll bar means the
    // writer added more than fit.
    QVERIFY2(!box.textEdit->verticalScrollBar()->isVisible(), "the text does not fit its box");
    if (blanks >= 0)
        QCOMPARE(box.textEdit->toPlainText(), QString(blanks, QLatin1Char('\n')) + text);
}

void TestPanelHost::pageMessages_data()
{
    // Chooses the panel that is filled: true fills the typed-signature fields, false loads sample
    // files into the learned panel.
    QTest::addColumn<bool>("typedPanel");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("extension");
    // The kinds of the dialogs DialogResponder saw during the click, in order; lastText is the
    // text of the last one, and an empty string skips that check.
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<QString>("lastText");
    const QString added =
        "\nNew Header Added Successfully.\n\nNew header will be listed in the file format group "
        "under Advanced Settings.";
    QTest::newRow("typed, added") << true << "10"
                                  << "abc" << QStringList{"medium"} << added;
    // A size of 0 is refused by the panel with its own small message, and the page then adds
    // nothing after it, so that message is the only dialog.
    QTest::newRow("typed, refused with its own message")
        << true << "0"
        << "abc" << QStringList{"small"} << "\n\nPlease enter file size between 1 KB and 2048 MB";
    // "png" triggers the duplicate-extension question; the responder below answers Cancel, so the
    // addition is withdrawn and no message follows.
    QTest::newRow("typed, withdrawn") << true << "10"
                                      << "png" << QStringList{"question"} << "";
    // The learned panel takes no extension, so that column is left empty for its rows.
    QTest::newRow("learned, added") << false << "5"
                                    << "" << QStringList{"medium"} << added;
    // For the learned panel, a zero size is reported by the page as a failed addition in a medium
    // message, not as a small one.
    QTest::newRow("learned, zero size")
        << false << "0"
        << "" << QStringList{"medium"}
        << "\nFailed to add new header.\n\nNew header can't be processed due to zero average size of file.";
    QTest::newRow("learned, too large") << false << "3000"
                                        << "" << QStringList{"medium"}
                                        << "\nFailed to add new header.\n\nFor adding a new header, put "
                                           "average file size between 1 KB and 2048 MB.";
}

void TestPanelHost::pageMessages()
{
    QFETCH(bool, typedPanel);
    QFETCH(QString, size);
    QFETCH(QString, extension);
    QFETCH(QStringList, kinds);
    QFETCH(QString, lastText);
    // The header file starts as the installed one, so the panel adds its record to a known file.
    HeaderFileFixture file;
    file.write(HeaderFileFixture::installedFile());
    QTemporaryDir samples;
    PanelHost host;
    if (typedPanel) {
        host.typedOption->setChecked(true);
        host.typed->SoftwareNameLineEdit->setText("Name");
        host.typed->FileExtensionLineEdit->setText(extension);
        host.typed->MaxFileSizeLineEdit->setText(size);
        host.typed->HeaderLineEdit->setText("11 22 33");
        host.typed->AtOffsetLineEdit->setText("0");
    } else {
        // Ten samples of 300 bytes, each starting with "SMPL" and filled after that with its own
        // byte value i + 1, so they share a start and differ in the rest.
        QStringList paths;
        for (int i = 0; i < 10; ++i) {
            QByteArray bytes(300, char(i + 1));
            bytes.replace(0, 4, "SMPL");
            const QString path = samples.filePath(QStringLiteral("%1.smp").arg(i));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            paths << path;
        }
        // The learned panel works from the files it is given, and the size field is set after the
        // files are added.
        host.learned->AddSampleFiles(paths);
        host.learned->lineEdit->setText(size);
    }
    // The responder must exist before the click so it sees every dialog the click opens; it
    // answers Cancel to any question.
    DialogResponder responder(DialogResponder::Answer::Cancel);
    // The click runs the whole add path of the page: the panel's checks, its dialogs, and then the
    // page's own closing message.
    QTest::mouseClick(host.addButton, Qt::LeftButton);
    QStringList shownKinds;
    for (const auto &s : responder.shown)
        shownKinds << s.kind;
    QCOMPARE(shownKinds, kinds);
    // Only the last dialog's text is compared, because that is the message the page adds after the
    // panel's outcome.
    if (!lastText.isEmpty())
        QCOMPARE(responder.shown.constLast().text, lastText);
}

namespace {

// Shows a widget, lets it paint, and saves what the screen shows of it.
bool snap(QWidget *w, const QString &file)
{
    // The fixed position keeps the whole frame on screen, since the grab below reads screen pixels
    // and a window partly off screen would be cut.
    w->move(40, 40);
    w->show();
    w->raise();
    w->activateWindow();
    if (!QTest::qWaitForWindowExposed(w))
        return false;
    // The wait gives the window manager and the first paint time to finish, so the picture is not
    // an empty frame.
    QTest::qWait(300);
    const QRect r = w->frameGeometry();
    // Grabbing window 0 reads the screen itself, so the picture covers frameGeometry, title bar
    // and border included, not just the client area.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    w->hide();
    // Each file name and the size of the picture are printed, so a run shows which pictures were
    // made and how large they came out at this factor.
    std::printf("%s %dx%d\n", qPrintable(file), shot.width(), shot.height());
    return shot.save(file);
}

// The application object is built here rather than in main, because screen scaling has to be
// turned off before it exists.
int screenshots(int argc, char **argv, const QString &folder)
{
    // Must come before the QApplication: without it Qt reports 96 DPI on every screen and scales
    // by itself, so the program's own factor would not be seen.
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    theApp.g_fDpiScale = ComputeDpiScale();
    QDir().mkpath(folder);
    // The file suffix records the scale, for example factor 1.25 gives 1.25 * 96 = 120 and
    // "-120dpi.png".
    const QString tag = QStringLiteral("-%1dpi.png").arg(qRound(theApp.g_fDpiScale * 96));
    // Every snap's result is combined here, so a single failed grab or save makes the run exit
    // with 1 while the other pictures are still taken.
    bool ok = true;

    ExtendedSmallMessageDlg small;
    // Builds by hand what WriteSmallMessage makes for a one-line text: two empty paragraphs, then
    // the text in the 10-point message format.
    QTextCursor c = StartMessageText(small.textEdit);
    c.insertBlock();
    c.insertBlock();
    c.insertText(QStringLiteral("Please fill all the entries"), MessageTextFormat(10, QFont::Normal));
    ok &= snap(&small, folder + "/small-message" + tag);
    // The longest texts a small box shows as one message: a resume whose copy of the allocation
    // table did not read back or could not be rebuilt, whose volume's layout or medium could not be
    // confirmed, whose medium's files changed since the scan, or that found several media it could not
    // tell apart, and a scan save that could not read the table or whose scan never copied it whole.
    const std::pair<const char *, QString> smallTexts[] = {
        {"small-table-unreadable-resume",
         QStringLiteral(
             "The copy of the allocation table could not be read: not all found files are listed.")},
        {"small-table-unreadable-save",
         QStringLiteral("The copy of the allocation table could not be read. The scan information file was "
                        "not saved.")},
        {"small-table-not-rebuilt-resume",
         QStringLiteral("The allocation table could not be rebuilt: No space left on device. The scan cannot "
                        "be resumed.")},
        {"small-table-incomplete-save",
         QStringLiteral("The scan could not copy the whole allocation table. The scan information file was "
                        "not saved.")},
        {"small-layout-unconfirmed-resume",
         QStringLiteral("The volume's boot sector could not be read, so where its files lie is not "
                        "confirmed: saved files may hold wrong data.")},
        {"small-medium-unconfirmed-resume",
         QStringLiteral(
             "The media connected could not be confirmed as the one scanned: its first files could "
             "not be read when it was scanned. Saved files may hold another card's data.")},
        {"small-medium-nothing-kept-resume",
         QStringLiteral("The media connected could not be confirmed as the one scanned: the scan information "
                        "keeps no sample of it. Saved files may hold another card's data.")},
        {"small-medium-changed-resume",
         QStringLiteral("The media connected has the serial number and some files of the one scanned, but "
                        "others differ: saved files may be wrong.")},
        {"small-medium-files-differ-resume",
         QStringLiteral("The scan cannot be resumed: files it found hold other data on the media connected, "
                        "and nothing tells it is the one scanned.")},
        {"small-medium-copy-serial-resume",
         QStringLiteral("The scan cannot be resumed: the files it found do not read on the media connected, "
                        "whose boot sector copy has another serial number.")},
        {"small-media-undecided-resume",
         QStringLiteral("Several media connected match the one scanned, and none could be confirmed as it. "
                        "Please connect only the media scanned.")},
    };
    // Each long text is written as told in one line (lineCount 0), so the picture shows how many
    // blanks the writer still adds when the text fills most of the box.
    for (const auto &[name, text] : smallTexts) {
        ExtendedSmallMessageDlg box;
        WriteSmallMessage(box.textEdit, text, 0);
        ok &= snap(&box, folder + "/" + name + tag);
    }

    ExtendedMediumMessageDlg medium;
    WriteHeadedMessage(medium.textEdit, QStringLiteral("No photo, audio & video format selected"),
                       QStringLiteral("Please select at least one format to start scan."));
    ok &= snap(&medium, folder + "/medium-message" + tag);

    // The longest notices about a source that could not be read: a refused node at the end of a
    // scan (with the hint a user who is not root gets), the count of unreadable sectors after a
    // scan that found something and after one that found nothing, and an imaging that made no
    // image.
    ExtendedMediumMessageDlg refused;
    // The body is built from SourceErrorText for EACCES, so the picture shows the wording the
    // program itself produces for a refused device node.
    WriteHeadedMessage(refused.textEdit, QStringLiteral("The source could not be opened."),
                       SourceErrorText(EACCES, false) + QStringLiteral(". Nothing could be scanned."));
    ok &= snap(&refused, folder + "/medium-source-refused" + tag);
    ExtendedMediumMessageDlg sectors;
    WriteHeadedMessage(sectors.textEdit, QStringLiteral("Some sectors could not be read."),
                       QStringLiteral("1,234,567 sector(s) of the source could not be read and were skipped. "
                                      "Files stored there may be missing or incomplete."));
    ok &= snap(&sectors, folder + "/medium-unreadable-sectors" + tag);
    ExtendedMediumMessageDlg nothingFound;
    WriteHeadedMessage(nothingFound.textEdit, QStringLiteral("Not all of the source could be read."),
                       QStringLiteral("1,234,567 sector(s) of the source could not be read: ") +
                           SourceErrorText(EIO) +
                           QStringLiteral(". Nothing was found in the sectors that could be read."));
    ok &= snap(&nothingFound, folder + "/medium-unreadable-nothing-found" + tag);
    ExtendedMediumMessageDlg noImage;
    WriteHeadedMessage(noImage.textEdit, QStringLiteral("The image could not be created:"),
                       QStringLiteral("/media/user/STICK/Drive 1 ,14-05-09 Tue Jun 23 2015.img\n") +
                           QStringLiteral("The source could not be opened: ") +
                           SourceErrorText(EACCES, false));
    ok &= snap(&noImage, folder + "/medium-imaging-refused" + tag);

    ExtendedMessageDlg question;
    WriteHeadedMessage(question.textEdit, QStringLiteral("Scan cannot be resumed from the current stage."),
                       QStringLiteral("Do you wish to abort the scan?"));
    // The question dialog is set up as the duplicate-extension question shows it: Proceed visible
    // as "Add Header" and No styled as the active button.
    question.ProceedButton->setVisible(true);
    question.ProceedButton->setText(QStringLiteral("Add Header"));
    question.NoButton->setStyleSheet(MediumButtonActiveStyle(theApp.g_fDpiScale));
    ok &= snap(&question, folder + "/question" + tag);
    ExtendedMessageDlg stopSaving;
    WriteHeadedMessage(stopSaving.textEdit,
                       QStringLiteral("Recovery cannot be resumed from the current stage."),
                       QStringLiteral("Do you wish to abort the recovery?"));
    // With Proceed and Cancel hidden, only the remaining buttons show, which is the layout of the
    // stop-saving question.
    stopSaving.ProceedButton->hide();
    stopSaving.CancelButton->hide();
    ok &= snap(&stopSaving, folder + "/question-stop-saving" + tag);

    PanelHost host;
    QStringList names;
    // Six list entries stand in for picked files, so the learned panel is pictured with a filled
    // list and no files need to be read.
    for (int i = 1; i <= 6; ++i)
        host.learned->EnterItemInListWidget(QStringLiteral("/home/user/Pictures/IMG_%1.ORF").arg(1000 + i));
    ok &= snap(&host, folder + "/learned-panel" + tag);
    // The same host is then switched to the typed panel and filled; index 1 of SizeComboBox
    // selects MB, so the picture shows a 24 MB limit.
    host.typedOption->setChecked(true);
    host.typed->SoftwareNameLineEdit->setText(QStringLiteral("My Camera Raw"));
    host.typed->FileExtensionLineEdit->setText(QStringLiteral("mcr"));
    host.typed->MaxFileSizeLineEdit->setText(QStringLiteral("24"));
    host.typed->SizeComboBox->setCurrentIndex(1);
    host.typed->HeaderLineEdit->setText(QStringLiteral("4d 43 52 00"));
    host.typed->AtOffsetLineEdit->setText(QStringLiteral("0"));
    ok &= snap(&host, folder + "/typed-panel" + tag);
    return ok ? 0 : 1;
}

} // namespace

// "--screenshots <folder>" runs only the picture run; any other command line runs the tests, and
// QTest reads its own options from it.
int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--screenshots") == 0)
        return screenshots(1, argv, QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    TestPanelHost test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_panelhost.moc"

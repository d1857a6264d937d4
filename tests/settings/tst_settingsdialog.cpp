// The advanced settings dialog: its sizes in each mode, what OK, closing and Add File Type write,
// switching pages, Escape, its modality, and a factor without pictures. With "--screenshots <folder>"
// on a real display it saves its pages instead (see the README's developer notes).
#include "ui/DialogResponder.h"
#include "ui/HeaderFileFixture.h"

#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "ui/FramelessPage.h"
#include "ui/WindowChrome.h"
#include "settings/AdvanceSettingsDlg.h"
#include "settings/FileListWidget.h"
#include "settings/QPreferencesMainWindow.h"
#include "settings/SelectRegionWidget.h"
#include "settings/SpanSlider.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QTableWidget>
#include <QTest>

#include <cstring>
#include <memory>
#include <type_traits>

// The landed stand-ins are gone: the dialog is a dialog of its own, and the span slider and the
// loader belong to its pages.
static_assert(std::is_base_of_v<QDialog, AdvanceSettingsDlg>);
// kHasOwnSpanSlider is true only if calling CreateSpanSlider() on a T compiles, so the assert
// below fails if the dialog gains such a member; makeDialog reaches the slider through
// m_pSelectRegionWidget instead.
template<class T> constexpr bool kHasOwnSpanSlider = requires(T &d)
{
    d.CreateSpanSlider();
};
// Same check for LoadHeaderFile(): the assert below fails if the dialog itself gains that member.
template<class T> constexpr bool kHasOwnLoader = requires(T &d)
{
    d.LoadHeaderFile();
};
static_assert(!kHasOwnSpanSlider<AdvanceSettingsDlg>);
static_assert(!kHasOwnLoader<AdvanceSettingsDlg>);

namespace {

// Four records that init() writes into the fixture's header file before each test; the tests find
// them by extension (JPG, PNG, WAV, MP4) and treat row 0 of the photo table as the JPEG entry.
QByteArray smallFile()
{
    return HeaderFileFixture::record("JPEG Image", "JPG", 0, "\xff\xd8\xff", 16, 0, 1, 6) +
           HeaderFileFixture::record("Portable Network Graphics", "PNG", 0, "\x89PNG", 21, 0, 1, 6) +
           HeaderFileFixture::record("Wave Audio", "WAV", 8, "WAVE", 22, 0, 1, 5) +
           HeaderFileFixture::record("MPEG-4 Video", "MP4", 4, "ftyp", 34, 0, 1, 3);
}

// Walks theApp.g_pActiveHeaders and returns the Enabled flag of the first entry with a matching
// extension; -1 means no entry has it, which fails any comparison with 0 or 1.
int activeEnabled(const QString &extension)
{
    for (const HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        if (HeaderEntryExtension(*h) == extension)
            return h->Enabled;
    return -1;
}

// Replaces the box's whole text through its inner line edit, then presses Return on the box as a
// user ending an entry would; passing an empty text leaves the box with no number.
void typeInto(SectorSpinBox *box, const QString &text)
{
    QLineEdit *edit = box->findChild<QLineEdit *>();
    edit->selectAll();
    edit->insert(text);
    QTest::keyClick(box, Qt::Key_Return);
}

} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sizes_data();
    void sizes();
    void placedAboveTheMiddle();
    void okInScanModeWithAnInvalidRegion();
    void okInImagingModeWritesOnlyTheRegion();
    void closingActsAsOk();
    void addFileTypeLeavesWithoutWriting();
    void switchingPagesStartsTheRegionAgain();
    void escapeLeavesItOpenAndModal();
    void factorWithoutPictures();

private:
    // Each test gets its dialog here and owns it, so it is destroyed when the test returns.
    std::unique_ptr<AdvanceSettingsDlg> makeDialog(float factor = 1.0f);
    // Rebuilt by init() and released by cleanup(), so every test starts from the same four-record
    // file and a fresh preferences window.
    std::unique_ptr<HeaderFileFixture> m_file;
    std::unique_ptr<QPreferencesMainWindow> m_preferences;
};

void TestSettingsDialog::initTestCase()
{
    // Runs once before any test; factorWithoutPictures then checks that at 1.1 no picture or style
    // sheet is applied even though the pictures are available.
    InitPictureResources();
}

void TestSettingsDialog::init()
{
    // Reset before the preferences window is built, because makeDialog leaves the global factor at
    // whatever the previous test asked for.
    theApp.g_fDpiScale = 1.0f;
    m_file = std::make_unique<HeaderFileFixture>();
    m_file->write(smallFile());
    m_preferences = std::make_unique<QPreferencesMainWindow>();
    theApp.g_pPreferencesWindow = m_preferences.get();
    // Every test starts from the scan range 63..1000; a region that is not applied leaves
    // g_nRegionStart and g_nRegionEnd at these values.
    theApp.g_nScanStart = 63;
    theApp.g_nScanEnd = 1000;
}

void TestSettingsDialog::cleanup()
{
    // The globals are cleared before the objects they point to are destroyed, so nothing in theApp
    // points at a freed window between tests.
    theApp.g_pPreferencesWindow = nullptr;
    theApp.g_pAdvanceSettings = nullptr;
    m_preferences.reset();
    m_file.reset();
}

std::unique_ptr<AdvanceSettingsDlg> TestSettingsDialog::makeDialog(float factor)
{
    // Set before the dialog exists, so its constructor runs at the factor under test.
    theApp.g_fDpiScale = factor;
    auto dialog = std::make_unique<AdvanceSettingsDlg>();
    // The slider is created on the region widget by the test, because the dialog has no member of
    // its own that does it.
    dialog->m_pSelectRegionWidget->CreateSpanSlider();
    return dialog;
}

// Sizes are given at factor 1 and scaled in sizes(), so the same rows hold at 1.25; e.g. "scan
// region files" opens for scan, shows the region page, then the file list, and expects the plain
// scan size 427x515 with Add File Type shown.
void TestSettingsDialog::sizes_data()
{
    QTest::addColumn<float>("factor");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("spacerWidth");
    QTest::addColumn<bool>("addShown");
    for (float f : {1.0f, 1.25f}) {
        const QString at = QString(" at %1").arg(f);
        QTest::newRow(qPrintable("scan" + at)) << f << "scan" << QSize(427, 515) << 198 << true;
        QTest::newRow(qPrintable("scan, region page" + at))
            << f << "scan region" << QSize(427, 365) << 310 << false;
        QTest::newRow(qPrintable("scan, region, file types" + at))
            << f << "scan region files" << QSize(427, 515) << 198 << true;
        QTest::newRow(qPrintable("imaging" + at)) << f << "imaging" << QSize(427, 333) << 310 << false;
    }
}

void TestSettingsDialog::sizes()
{
    QFETCH(float, factor);
    QFETCH(QString, steps);
    QFETCH(QSize, size);
    QFETCH(int, spacerWidth);
    QFETCH(bool, addShown);
    auto dialog = makeDialog(factor);
    // Constructing the dialog registers it in theApp.g_pAdvanceSettings, which cleanup() clears.
    QCOMPARE(theApp.g_pAdvanceSettings, dialog.get());
    for (const QString &step : steps.split(' ')) {
        // Any word other than scan, imaging or region clicks the file list button, which is how
        // "files" is handled.
        if (step == "scan")
            dialog->OpenForScan(0);
        else if (step == "imaging")
            dialog->OpenForImaging(0);
        else if (step == "region")
            dialog->SelectRegionButton->click();
        else
            dialog->FileListButton->click();
    }
    // Each side is scaled on its own; at 1.0 the expected size is the row's size unchanged.
    const QSize scaled(Scaled(size.width(), factor), Scaled(size.height(), factor));
    QCOMPARE(dialog->size(), scaled);
    QCOMPARE(dialog->OuterFrame->size(), scaled);
    QCOMPARE(dialog->BottomSpacerLabel->width(), Scaled(spacerWidth, factor));
    QCOMPARE(dialog->AddFileTypeButton->isVisible(), addShown);
    QVERIFY(!dialog->SupportedFormatLabel->isVisible());
    // The page in view and its button agree; the other page is hidden.
    const bool files = dialog->m_pFileListWidget->isVisible();
    QCOMPARE(files, !dialog->m_pSelectRegionWidget->isVisible());
    QCOMPARE(dialog->FileListButton->isChecked(), files);
    // steps is compared as a whole string, so only the row whose steps are just "imaging" expects
    // the region button hidden.
    QCOMPARE(dialog->SelectRegionButton->isVisible(), steps != "imaging");
    // Everything in the dialog lies inside it.
    for (QWidget *w :
         {static_cast<QWidget *>(dialog->OkButton), static_cast<QWidget *>(dialog->FileListFrame),
          static_cast<QWidget *>(dialog->SelectRegionFrame)})
        if (w->isVisible())
            QVERIFY2(dialog->rect().contains(QRect(w->mapTo(dialog.get(), QPoint()), w->size())),
                     w->objectName().toLatin1());
    dialog->hide();
}

void TestSettingsDialog::placedAboveTheMiddle()
{
    auto dialog = makeDialog();
    const QRect desk = QGuiApplication::primaryScreen()->geometry();
    // The expected position centres width 427 and height 500 on the screen, then raises it by 35;
    // on a 1920x1080 screen that is (746, 255).
    QCOMPARE(dialog->pos(), QPoint((desk.width() - 427) / 2, (desk.height() - 500) / 2 - 35));
}

// With the end box emptied, OK shows one "medium" message about an invalid range and still closes;
// the region stays 63..1000 while the file-type choice is applied, so JPG becomes 0 and PNG stays
// 1.
void TestSettingsDialog::okInScanModeWithAnInvalidRegion()
{
    auto dialog = makeDialog();
    dialog->OpenForScan(0);
    QTableWidget *photo = dialog->m_pFileListWidget->m_pPhotoTable;
    photo->item(0, 0)->setCheckState(Qt::Unchecked); // "JPEG Image"
    dialog->SelectRegionButton->click();
    typeInto(dialog->m_pSelectRegionWidget->EndingSectorSpinBox, "");
    // Created before the click so the message the click raises is recorded in it.
    DialogResponder responder;
    dialog->OkButton->click();
    QCOMPARE(responder.texts("medium").size(), 1);
    QVERIFY(responder.texts("medium").first().contains("Invalid range selected."));
    QCOMPARE(quint64(theApp.g_nRegionStart), 63ull);
    QCOMPARE(quint64(theApp.g_nRegionEnd), 1000ull);
    QCOMPARE(activeEnabled("JPG"), 0);
    QCOMPARE(activeEnabled("PNG"), 1);
    QVERIFY(!dialog->isVisible());
}

void TestSettingsDialog::okInImagingModeWritesOnlyTheRegion()
{
    auto dialog = makeDialog();
    dialog->OpenForImaging(4);
    QVERIFY(dialog->m_pSelectRegionWidget->CreateImageLabel->isVisible());
    QVERIFY(!dialog->m_pSelectRegionWidget->Label1->isVisible());
    // The head of the loaded list is switched off; the later check that JPG is still 1 in the
    // active list expects imaging-mode OK not to carry such a change over.
    theApp.g_pHeaderList->Enabled = 0; // a choice left in the loaded list is not applied
    typeInto(dialog->m_pSelectRegionWidget->EndingSectorSpinBox, "124");
    DialogResponder responder;
    dialog->OkButton->click();
    QVERIFY(responder.shown.isEmpty());
    // 124 typed into the end box comes back as 992 in g_nRegionEnd, with no message shown.
    QCOMPARE(quint64(theApp.g_nRegionEnd), 992ull);
    QCOMPARE(activeEnabled("JPG"), 1);
    QVERIFY(!dialog->isVisible());
}

void TestSettingsDialog::closingActsAsOk()
{
    auto dialog = makeDialog();
    dialog->OpenForScan(0);
    // One click on the group box turns every audio type off, so WAV ends at 0 while MP4 stays at
    // 1.
    dialog->m_pFileListWidget->AudioCheckBox->click(); // the whole audio group off
    dialog->SelectRegionButton->click();
    typeInto(dialog->m_pSelectRegionWidget->StartingSectorSpinBox, "8");
    // close() returns true when the close is accepted; the start of 8 typed before it becomes 71,
    // and the audio change is kept, as with OK.
    QVERIFY(dialog->close());
    QVERIFY(!dialog->isVisible());
    QCOMPARE(quint64(theApp.g_nRegionStart), 71ull);
    QCOMPARE(activeEnabled("WAV"), 0);
    QCOMPARE(activeEnabled("MP4"), 1);
}

// Add File Type hides the dialog and shows the preferences window without applying either the
// unchecked JPG or the end of 100.
void TestSettingsDialog::addFileTypeLeavesWithoutWriting()
{
    auto dialog = makeDialog();
    dialog->OpenForScan(0);
    dialog->m_pFileListWidget->m_pPhotoTable->item(0, 0)->setCheckState(Qt::Unchecked);
    dialog->SelectRegionButton->click();
    typeInto(dialog->m_pSelectRegionWidget->EndingSectorSpinBox, "100");
    dialog->FileListButton->click();
    dialog->AddFileTypeButton->click();
    QVERIFY(!dialog->isVisible());
    QVERIFY(m_preferences->isVisible());
    QCOMPARE(quint64(theApp.g_nRegionEnd), 1000ull);
    QCOMPARE(activeEnabled("JPG"), 1);
}

// After start 20 and end 90 are typed, a trip to the file list and back puts the boxes and slider
// back to the scan range, shown as 7 and 125 for 63..1000.
void TestSettingsDialog::switchingPagesStartsTheRegionAgain()
{
    auto dialog = makeDialog();
    dialog->OpenForScan(0);
    dialog->SelectRegionButton->click();
    SelectRegionWidget *region = dialog->m_pSelectRegionWidget;
    typeInto(region->StartingSectorSpinBox, "20");
    typeInto(region->EndingSectorSpinBox, "90");
    dialog->FileListButton->click();
    dialog->SelectRegionButton->click();
    QCOMPARE(region->StartingSectorSpinBox->text(), QString("7"));
    QCOMPARE(region->EndingSectorSpinBox->text(), QString("125"));
    QCOMPARE(region->m_pSpanSlider->upperValue(), qint64(125));
}

void TestSettingsDialog::escapeLeavesItOpenAndModal()
{
    auto dialog = makeDialog();
    dialog->OpenForScan(0);
    // Waits until the dialog is really on screen before asking Qt for the active modal widget.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QCOMPARE(QApplication::activeModalWidget(), dialog.get());
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    // Escape on the dialog and on the OK button, and Return on the dialog, all leave it open; only
    // the OK click below closes it.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QTest::keyClick(dialog->OkButton, Qt::Key_Escape);
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    QVERIFY(dialog->isVisible());
    dialog->OkButton->click();
    QVERIFY(!dialog->isVisible());
    // Once hidden, the dialog no longer counts as the active modal widget.
    QVERIFY(QApplication::activeModalWidget() != dialog.get());
}

void TestSettingsDialog::factorWithoutPictures()
{
    // At 1.1 the buttons have no style sheet, the frame and first blank title have no pixmap, and
    // there are no number labels, yet the size is still scaled from 427x515.
    auto dialog = makeDialog(1.1f);
    dialog->OpenForScan(0);
    for (QWidget *w :
         {static_cast<QWidget *>(dialog->FileListButton), static_cast<QWidget *>(dialog->SelectRegionButton),
          static_cast<QWidget *>(dialog->AddFileTypeButton), static_cast<QWidget *>(dialog->OkButton)})
        QVERIFY2(w->styleSheet().isEmpty(), w->objectName().toLatin1());
    QVERIFY(dialog->FileListFrame->pixmap().isNull());
    QVERIFY(dialog->m_pBlankTitle[0]->pixmap().isNull());
    QVERIFY(dialog->m_pSelectRegionWidget->NumberLabels.isEmpty());
    QCOMPARE(dialog->size(), QSize(Scaled(427, 1.1f), Scaled(515, 1.1f)));
    dialog->OkButton->click();
    QVERIFY(!dialog->isVisible());
}

// With "--screenshots <folder>" on a real display: the file-types page, the region page and the
// imaging wording at the screen's density (see the developer notes for the Xvfb command).
static int takeScreenshots(int argc, char **argv, const QString &folder)
{
    // Runs before the QApplication is built; the dialog is then sized by ComputeDpiScale's factor,
    // whose value times 96 goes into each file name, e.g. 1.25 gives 120.
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    InitPictureResources();
    QDir().mkpath(folder);
    theApp.g_fDpiScale = ComputeDpiScale();
    const QString dpi = QString::number(qRound(theApp.g_fDpiScale * 96));
    // Uses the installed header file rather than the four-record fixture, with a scan range wide
    // enough for the sector numbers typed below.
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
    LoadHeaderList();
    theApp.g_nScanStart = 0;
    theApp.g_nScanEnd = 976773168;
    AdvanceSettingsDlg dialog;
    dialog.m_pSelectRegionWidget->CreateSpanSlider();
    auto save = [&](const QString &name) {
        // The pause lets pending layout and painting finish before grab() takes the picture.
        QTest::qWait(300);
        dialog.grab().save(QStringLiteral("%1/%2-%3.png").arg(folder, name, dpi));
    };
    dialog.OpenForScan(0);
    // Unchecks the third photo type so the saved picture includes an unchecked row.
    dialog.m_pFileListWidget->m_pPhotoTable->item(2, 0)->setCheckState(Qt::Unchecked);
    save("settings-filetypes");
    dialog.m_pFileListWidget->OnVideoButtonClicked();
    save("settings-videotypes");
    dialog.SelectRegionButton->click();
    typeInto(dialog.m_pSelectRegionWidget->StartingSectorSpinBox, "2048");
    typeInto(dialog.m_pSelectRegionWidget->EndingSectorSpinBox, "90000000");
    save("settings-region");
    dialog.hide();
    dialog.OpenForImaging(0);
    save("settings-imaging");
    dialog.hide();
    FreeHeaderLists();
    return 0;
}

int main(int argc, char **argv)
{
    // The option and folder must be the first two arguments; takeScreenshots gets argc 1, so its
    // QApplication sees only the program name.
    if (argc >= 3 && std::strcmp(argv[1], "--screenshots") == 0)
        return takeScreenshots(1, argv, QString::fromLocal8Bit(argv[2]));
    // Without the option this is an ordinary QTest run, with every argument passed on to qExec.
    QApplication app(argc, argv);
    TestSettingsDialog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsdialog.moc"

// The cover flow and the player in the results window, over a scanned FAT32 volume image
// (tests/fixtures/media): the cover-flow button shows a folder's photos as slides in row order,
// keys, clicks and rows keep slides and rows in step, and a selected song or video goes to the
// player as a copy equal to the file (at most the copy limit), under the partial-preview notice,
// which the folder tree's keys bring up as well and Return closes.
// The player runs on a recording back end here; tst_playerwindow plays real files.

#include "ResultsTestKit.h"

#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/UserSettings.h"
#include "ui/WindowChrome.h"
#include "platform/PrivateTemp.h"
#include "recovery/widgets/PlayerWindow.h"
#include "recovery/widgets/QMessageDialog.h"
#include "results/Browser.h"
#include "results/ItemIcons.h"
#include "results/MsgInfoDlg.h"
#include "results/ResultViews.h"
#include "results/ResultsLook.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"
#include "scanners/exfat/CexFAT.h"

#include "common/ImageFileKit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <cstring>
#include <functional>

namespace {

QByteArray Fixture(const QString &name)
{
    QFile f(QStringLiteral(QUARVEL_FIXTURES "/media/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Records what the player is asked, and keeps the bytes of each file it is given at that moment
// (an audio copy is deleted by the next hand-off).
class RecordingBackend : public PlayerBackend
{
public:
    struct Log
    {
        QStringList calls;
        QList<QByteArray> given;
        QStringList paths;
        QString refuse; // a file whose name ends so is refused as no decoder would take it
    };
    explicit RecordingBackend(Log *log)
        : m_log(log)
    {
    }
    void setSource(const QUrl &source) override
    {
        m_log->calls << QStringLiteral("setSource ") + source.toLocalFile();
        if (!source.isEmpty()) {
            m_log->paths << source.toLocalFile();
            m_log->given << ReadAll(source.toLocalFile());
        }
    }
    void play() override
    {
        m_log->calls << QStringLiteral("play");
        if (!m_log->refuse.isEmpty() && !m_log->paths.isEmpty() &&
            m_log->paths.last().endsWith(m_log->refuse)) {
            emit errorOccurred(QMediaPlayer::ResourceError,
                               QStringLiteral("This file contains no playable streams."));
            emit mediaStatusChanged(QMediaPlayer::InvalidMedia);
        }
    }
    void pause() override { m_log->calls << QStringLiteral("pause"); }
    void stop() override { m_log->calls << QStringLiteral("stop"); }
    void setPosition(qint64) override {}
    qint64 position() const override { return 0; }
    qint64 duration() const override { return 0; }
    QMediaPlayer::PlaybackState playbackState() const override { return QMediaPlayer::StoppedState; }
    QWidget *MakeVideoOutput(QWidget *) override { return nullptr; }

private:
    Log *m_log;
};

// Answers partial-preview notices: checks the box when asked to, then OK.
class NoticeAnswer : public QObject
{
public:
    int shown = 0;
    bool check = false;
    NoticeAnswer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *notice = qobject_cast<QMessageDialog *>(QApplication::activeModalWidget());
            if (!notice || notice->property("answered").toBool())
                return;
            notice->setProperty("answered", true);
            ++shown;
            if (check)
                notice->MessageCheck->click();
            notice->OKButton->click();
        });
        m_timer.start(5);
    }

private:
    QTimer m_timer;
};

QTreeWidgetItem *Find(QTreeWidget *tree, const QString &caption)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0).compare(caption, Qt::CaseInsensitive) == 0)
            return *it;
    }
    return nullptr;
}

QHash<QString, QColor> PhotoColours()
{
    QHash<QString, QColor> colours;
    for (const QByteArray &line : Fixture("photos.txt").split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 2)
            colours.insert(QString::fromLatin1(f[0]).toUpper(), QColor(QString::fromLatin1(f[1])));
    }
    return colours;
}

bool Near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QStringList RowNames(QTreeWidget *tree)
{
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        names << tree->topLevelItem(i)->text(0);
    return names;
}

QStringList SelectedNames(QTreeWidget *tree)
{
    QStringList names;
    for (QTreeWidgetItem *row : tree->selectedItems())
        names << row->text(0);
    return names;
}

} // namespace

class TestCoverFlowView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void slidesFollowTheFolderAndTheKeys();
    void typesHaveTheirOwnPicture_data();
    void typesHaveTheirOwnPicture();
    void mediaSlidesShowTheirType();
    void mediaGoesToThePlayerUnderTheNotice();
    void treeKeysPassTheNotice();
    void nothingToShowAfterASong();

private:
    void ShowFolder(const QString &name);

    QTemporaryDir m_dir;
    std::unique_ptr<ScanResults> m_window;
    RecordingBackend::Log m_log;
};

void TestCoverFlowView::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    theApp.g_fDpiScale = 1.0f;
    const QByteArray volume = qUncompress(Fixture("flow.img.qz"));
    QVERIFY(!volume.isEmpty());
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
    LoadHeaderList();
    QVERIFY(theApp.g_pActiveHeaders);
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        h->Enabled = 1;
    theApp.g_pDosPartition = new CDosPartition;
    theApp.g_pExFat = new CexFAT;
    theApp.g_pNtfs = new NTFileSys;
    WriteUserValue(UserSettingsKey::ShowPreviewDuringScanning, false);

    const uint32_t sectors = uint32_t(volume.size() / 512);
    QVERIFY(
        AddImage(m_dir.filePath("flow.img"), ImageFile(volume, 7, VolumeDetailBytes(sectors), sectors, "d")));
    m_window = NewWindow();
    m_window->SetPlayerBackendMaker([this] { return std::make_unique<RecordingBackend>(&m_log); });
    m_window->resize(1100, 760);
    m_window->show();
    m_window->StartScan(0, sectors);
    QVERIFY(WaitFor([this] { return !theApp.g_bBusy && !m_window->FatWorker().isRunning(); }));
    SettleScanEnd();
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *done = qobject_cast<MsgInfoDlg *>(top))
            done->OkButton->click();
    }
    QVERIFY(Find(m_window->LeftTree, "Photos"));
}

void TestCoverFlowView::cleanupTestCase()
{
    if (m_window)
        m_window->FreeResults();
    m_window.reset();
    delete theApp.g_pDosPartition;
    delete theApp.g_pExFat;
    delete theApp.g_pNtfs;
    theApp.g_pDosPartition = nullptr;
    theApp.g_pExFat = nullptr;
    theApp.g_pNtfs = nullptr;
    FreeDriveLists();
}

void TestCoverFlowView::ShowFolder(const QString &name)
{
    ScanResults &w = *m_window;
    QTreeWidgetItem *folder = Find(w.LeftTree, name);
    QVERIFY(folder);
    w.LeftTree->clearSelection();
    folder->setSelected(true);
    w.LeftTree->setCurrentItem(folder);
    if (!w.CoverFlowViewButton->isChecked() || !w.CoverFlow->isVisible())
        w.CoverFlowViewButton->click();
    else
        w.ShowRightTreeAndCoverFlowItem(folder);
    QVERIFY(w.CoverFlowViewButton->isChecked());
    QVERIFY(w.CoverFlow->isVisible());
}

void TestCoverFlowView::slidesFollowTheFolderAndTheKeys()
{
    ScanResults &w = *m_window;
    ShowFolder("Photos");
    Browser *flow = w.CoverFlow;
    QCOMPARE(flow->slideCount(), 30);
    QCOMPARE(w.RightTree->topLevelItemCount(), 30);
    // Slide i and row i are the same entry.
    const QStringList rows = RowNames(w.RightTree);
    for (int i = 0; i < 30; ++i) {
        QCOMPARE(flow->slideName(i), rows[i]);
        QCOMPARE(uint64_t(flow->slideKey(i)),
                 w.RightTree->topLevelItem(i)->text(2).toULongLong() & 0xFFFFFFFFu);
    }

    const QHash<QString, QColor> colours = PhotoColours();
    const auto centreColour = [flow] {
        const QImage frame = flow->grab().toImage();
        return frame.pixelColor(frame.width() / 2, frame.height() / 2);
    };
    QTRY_VERIFY_WITH_TIMEOUT(
        Near(centreColour(), colours.value(flow->slideName(flow->centerIndex()).toUpper())), 60000);

    // Once a key or a click has moved the flow, the caption and the selected row name the slide in
    // the centre, not the one that stood there before.
    flow->setFocus();
    const auto rightHalf = [flow] {
        QTest::mouseClick(flow, Qt::LeftButton, {}, QPoint(flow->width() - 20, flow->height() / 2));
    };
    const auto leftHalf = [flow] {
        QTest::mouseClick(flow, Qt::LeftButton, {}, QPoint(20, flow->height() / 2));
    };
    const struct
    {
        const char *what;
        std::function<void()> act;
        int centre;
    } moves[] = {
        {"Right", [flow] { QTest::keyClick(flow, Qt::Key_Right); }, 1},
        {"Up", [flow] { QTest::keyClick(flow, Qt::Key_Up); }, 2},
        {"Right", [flow] { QTest::keyClick(flow, Qt::Key_Right); }, 3},
        {"right half", rightHalf, 4},
        {"Ctrl+Right", [flow] { QTest::keyClick(flow, Qt::Key_Right, Qt::ControlModifier); }, 14},
        {"Left", [flow] { QTest::keyClick(flow, Qt::Key_Left); }, 13},
        {"left half", leftHalf, 12},
        {"Ctrl+Left", [flow] { QTest::keyClick(flow, Qt::Key_Left, Qt::ControlModifier); }, 2},
        {"Down", [flow] { QTest::keyClick(flow, Qt::Key_Down); }, 1},
        {"right half", rightHalf, 2},
    };
    for (const auto &move : moves) {
        move.act();
        QTRY_VERIFY2_WITH_TIMEOUT(flow->centerIndex() == move.centre && !flow->Core().animator.IsRunning(),
                                  move.what, 60000);
        const QString centre = flow->slideName(move.centre);
        QTRY_COMPARE_WITH_TIMEOUT(w.CoverFlowCaptionLabel->text(), centre, 60000);
        QCOMPARE(SelectedNames(w.RightTree), QStringList{centre});
        QTRY_VERIFY2_WITH_TIMEOUT(Near(centreColour(), colours.value(centre.toUpper())), move.what, 60000);
    }

    // Choosing a row brings its slide to the centre and names it.
    w.RightTree->setCurrentItem(w.RightTree->topLevelItem(20));
    QTRY_COMPARE_WITH_TIMEOUT(flow->centerIndex(), 20, 60000);
    QCOMPARE(w.CoverFlowCaptionLabel->text(), flow->slideName(20));
    QTRY_VERIFY_WITH_TIMEOUT(Near(centreColour(), colours.value(flow->slideName(20).toUpper())), 60000);

    // Pressing the button again on the folder shown changes nothing but the buttons.
    w.CoverFlowViewButton->click();
    QVERIFY(w.CoverFlowViewButton->isChecked());
    QCOMPARE(flow->slideCount(), 30);
}

// The type pictures of the file-type lists, by the name's extension in any case.
void TestCoverFlowView::typesHaveTheirOwnPicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("picture");
    const auto row = [](const char *name, const char *picture) {
        QTest::newRow(name) << QString::fromLatin1(name)
                            << (*picture ? QStringLiteral(":/images/%1.png").arg(QLatin1String(picture))
                                         : QString());
    };
    row("clip.MOV", "mov");
    row("clip.qt", "mov");
    row("clip.MP4", "mp4");
    row("clip.avi", "avi");
    row("clip.WMV", "WMV");
    row("clip.asf", "WMV");
    row("clip.MPG", "mpeg");
    row("clip.mpeg", "mpeg");
    row("clip.3GP", "3gp");
    row("clip.3g2", "3g2");
    row("clip.M4V", "mp4");
    row("clip.MKV", "mkv");
    row("clip.webm", "mkv");
    row("clip.MTS", "mts");
    row("clip.VOB", "vob");
    row("clip.DV", "DV");
    row("clip.RM", "RM");
    row("clip.MXF", "img_MXF");
    row("clip.F4V", "img_f4v");
    row("clip.MQV", "MQV_File");
    row("clip.DIVX", "divx");
    row("song.MP3", "mp3");
    row("song.WAV", "WAV");
    row("song.WMA", "WMA");
    row("song.ogg", "OGG");
    row("song.M4A", "M4A");
    row("song.AIF", "AIFF");
    row("song.AU", "AU");
    row("song.MID", "MIDI");
    row("song.AMR", "img_amr");
    row("song.CAF", "img_caff");
    row("no type", "");
    row("notes.txt", "");
    row("ends with a dot.", "");
}

void TestCoverFlowView::typesHaveTheirOwnPicture()
{
    QFETCH(QString, name);
    QFETCH(QString, picture);
    QCOMPARE(ItemIcons::TypePicture(name), picture);
    if (!picture.isEmpty())
        QVERIFY(!QImage(picture).isNull());
}

// The slides of songs and videos show their type: none is blank, none is the song placeholder for
// a video, and two types never share a picture.
void TestCoverFlowView::mediaSlidesShowTheirType()
{
    ScanResults &w = *m_window;
    ShowFolder("Media");
    Browser *flow = w.CoverFlow;
    const QImage song(SetPicture(ScreenFactor(), QStringLiteral("img_m4r")));
    QVERIFY(!song.isNull());
    QHash<QString, QImage> byType;
    for (int i = 0; i < flow->slideCount(); ++i) {
        const QString name = flow->slideName(i);
        const QImage slide = w.GetSlideImage(flow->slideKey(i), flow->slideSize());
        QVERIFY2(!slide.isNull(), qPrintable(name));
        QVERIFY2(slide.convertToFormat(QImage::Format_RGB32) != song.convertToFormat(QImage::Format_RGB32),
                 qPrintable(name));
        const QString type = name.section(u'.', -1).toUpper();
        if (byType.contains(type)) {
            QCOMPARE(slide, byType.value(type));
            continue;
        }
        for (auto other = byType.cbegin(); other != byType.cend(); ++other)
            QVERIFY2(slide != other.value(), qPrintable(name + u' ' + other.key()));
        byType.insert(type, slide);
    }
    for (const char *type : {"MOV", "MP4", "AVI", "WMV", "MPG", "MP3", "WAV", "OGG", "M4A", "CAF"})
        QVERIFY2(byType.contains(QLatin1String(type)), type);

    // What the flow draws is what the window gives it: the centre slide of a video is its type's
    // picture, on the dark card.
    QTreeWidgetItem *movRow = Find(w.RightTree, QStringLiteral("clip.mov"));
    QVERIFY(movRow);
    const int mov = w.RightTree->indexOfTopLevelItem(movRow);
    flow->showSlide(mov);
    QTRY_VERIFY_WITH_TIMEOUT(flow->centerIndex() == mov && !flow->Core().animator.IsRunning(), 60000);
    const auto *shown = flow->Core().state.slideImages[size_t(mov)].get();
    QVERIFY(shown);
    QCOMPARE(shown->convertToFormat(QImage::Format_RGB32),
             byType.value("MOV").convertToFormat(QImage::Format_RGB32));
}

void TestCoverFlowView::mediaGoesToThePlayerUnderTheNotice()
{
    ScanResults &w = *m_window;
    g_bShowPartialPreviewNotice = 1;
    ShowFolder("Media");
    QVERIFY(w.CoverFlow->slideCount() >= 7);
    // The details view previews what is selected (the cover flow shows slides only); the row it
    // selects first may already go to the player.
    NoticeAnswer answer;
    w.DetailsViewButton->click();
    QVERIFY(w.RightTree->topLevelItemCount() >= 7);
    QTest::qWait(50);
    const int before = answer.shown;
    answer.check = true;

    const auto select = [&w](const QString &name) {
        QTreeWidgetItem *row = Find(w.RightTree, name);
        QVERIFY2(row, qPrintable(name));
        w.RightTree->clearSelection();
        row->setSelected(true);
    };

    m_log = {};
    select("song.mp3");
    QTRY_COMPARE_WITH_TIMEOUT(m_log.given.size(), 1, 60000);
    QCOMPARE(m_log.given[0], Fixture("song.mp3"));
    const QString songCopy = m_log.paths[0];
    QVERIFY(songCopy.startsWith(PrivateTempFolder() + u'/'));
    QTRY_COMPARE_WITH_TIMEOUT(answer.shown, before + 1, 60000);
    QVERIFY(w.Player() && w.Player()->isVisible());

    // The box was checked: no notice until the next scan. The song's copy goes, the video's stays.
    select("clip.mp4");
    QTRY_COMPARE_WITH_TIMEOUT(m_log.given.size(), 2, 60000);
    QCOMPARE(m_log.given[1], Fixture("clip.mp4"));
    QVERIFY(!QFile::exists(songCopy));
    QVERIFY(QFile::exists(m_log.paths[1]));
    QTest::qWait(50);
    QCOMPARE(answer.shown, before + 1);

    // Large files are copied up to the limit of their type.
    select("big.wav");
    QTRY_COMPARE_WITH_TIMEOUT(m_log.given.size(), 3, 60000);
    QCOMPARE(m_log.given[2].size(), 10485760);
    select("big.mp4");
    QTRY_COMPARE_WITH_TIMEOUT(m_log.given.size(), 4, 60000);
    QCOMPARE(m_log.given[3].size(), 15728640);
    QVERIFY(m_log.given[3].startsWith(Fixture("clip.mp4")));

    // Each file was loaded after the player's source was cleared.
    const int firstLoad = m_log.calls.indexOf(QStringLiteral("setSource ") + songCopy);
    QVERIFY(firstLoad > 0);
    QCOMPARE(m_log.calls[firstLoad - 1], QStringLiteral("setSource "));

    // Ogg Vorbis and MPEG-4 audio go to the player like the other songs, copied whole under a name
    // that keeps their type.
    const struct
    {
        const char *name;
        const char *source; // the fixture the volume's file was copied from
    } songs[] = {{"song.ogg", "../audio/vorbis.ogg"}, {"song.m4a", "../video/ipod.m4a"}};
    for (const auto &song : songs) {
        const qsizetype given = m_log.given.size();
        select(QLatin1String(song.name));
        QTRY_COMPARE_WITH_TIMEOUT(m_log.given.size(), given + 1, 60000);
        QCOMPARE(m_log.given.last(), Fixture(QLatin1String(song.source)));
        QVERIFY2(m_log.paths.last().endsWith(QLatin1String(song.name).mid(4), Qt::CaseInsensitive),
                 qPrintable(m_log.paths.last()));
    }

    // A new scan switches the notice on again; a list-mode switch stops the player.
    g_bShowPartialPreviewNotice = 1;
    select("tone.wav");
    QTRY_COMPARE_WITH_TIMEOUT(answer.shown, before + 2, 60000);
    m_log.calls.clear();
    w.StopPlayer();
    QCOMPARE(m_log.calls, (QStringList{QStringLiteral("stop"), QStringLiteral("setSource ")}));
}

// The tree's Down key shows the folder it lands on, whose first file is a song or video: the file
// goes to the player and the partial-preview notice comes up over the window with OK focused.
// Return closes it, and the next Down moves the tree's highlight again: the notice keeps no key.
void TestCoverFlowView::treeKeysPassTheNotice()
{
    ScanResults &w = *m_window;
    g_bShowPartialPreviewNotice = 1;
    ShowFolder("Photos");
    w.DetailsViewButton->click();
    // The media folder is the volume's last: it is put first, so that a row follows it.
    QTreeWidgetItem *root = w.LeftTree->topLevelItem(0);
    QTreeWidgetItem *media = Find(w.LeftTree, QStringLiteral("Media"));
    QTreeWidgetItem *photos = Find(w.LeftTree, QStringLiteral("Photos"));
    QVERIFY(root && media && photos && media->parent() == root);
    root->insertChild(0, root->takeChild(root->indexOfChild(media)));
    root->setExpanded(true);
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::mouseClick(w.LeftTree->viewport(), Qt::LeftButton, {}, NamePoint(w.LeftTree, root));
    QTRY_COMPARE(QApplication::focusWidget(), w.LeftTree);
    QCOMPARE(g_nShownFolderId, root->text(1).toULongLong());

    // Answers the notice as a person at the keyboard: Return, once it is up with OK focused. A
    // notice that never gives OK the focus gets Return all the same, and a click when that fails,
    // so that the checks below fail instead of the notice waiting for ever.
    struct
    {
        int shown = 0;
        bool okFocused = false;
        bool clicked = false; // Return left it open
        QElapsedTimer up;
    } seen;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&seen] {
        auto *notice = qobject_cast<QMessageDialog *>(QApplication::activeModalWidget());
        if (!notice || !notice->isVisible())
            return;
        if (!notice->property("answered").toBool()) {
            if (notice->property("counted").isNull()) {
                notice->setProperty("counted", true);
                ++seen.shown;
                seen.up.start();
            }
            const bool focused = QApplication::focusWidget() == notice->OKButton;
            if (focused || seen.up.elapsed() > 20000) {
                notice->setProperty("answered", true);
                seen.okFocused = focused;
                QTest::keyClick(notice->windowHandle(), Qt::Key_Return);
            }
        } else if (seen.up.elapsed() > 30000) {
            seen.clicked = true;
            notice->OKButton->click();
        }
    });
    answer.start(5);

    const qsizetype given = m_log.given.size();
    QTest::keyClick(w.windowHandle(), Qt::Key_Down);
    QCOMPARE(w.LeftTree->selectedItems(), QList<QTreeWidgetItem *>{media});
    QCOMPARE(g_nShownFolderId, media->text(1).toULongLong());
    QCOMPARE(m_log.given.size(), given + 1);
    QCOMPARE(seen.shown, 1);
    QVERIFY(seen.okFocused);
    QVERIFY(!seen.clicked);
    QVERIFY(!w.PartialNotice()->isVisible());
    QCOMPARE(g_bShowPartialPreviewNotice, uint8_t(1));

    // The keys are the tree's again, once the window is active (the window manager gives the
    // window back its activation when its dialog goes; the offscreen platform leaves that to us).
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTRY_COMPARE(QApplication::focusWidget(), w.LeftTree);
    QTest::keyClick(w.windowHandle(), Qt::Key_Down);
    QCOMPARE(w.LeftTree->selectedItems(), QList<QTreeWidgetItem *>{photos});
    QCOMPARE(g_nShownFolderId, photos->text(1).toULongLong());
    QCOMPARE(seen.shown, 1);

    root->addChild(root->takeChild(root->indexOfChild(media)));
}

// A file nothing can show, selected while a song plays and after it: the no-preview picture, never
// an empty area.
void TestCoverFlowView::nothingToShowAfterASong()
{
    ScanResults &w = *m_window;
    g_bShowPartialPreviewNotice = 0;
    ShowFolder("Media");
    w.DetailsViewButton->click();
    // Clicked as the user does: the selection moves in one step.
    const auto select = [&w](const QString &name) {
        QTreeWidgetItem *row = Find(w.RightTree, name);
        QVERIFY2(row, qPrintable(name));
        w.RightTree->scrollToItem(row);
        QTest::mouseClick(w.RightTree->viewport(), Qt::LeftButton, {},
                          w.RightTree->visualItemRect(row).center());
        QVERIFY(row->isSelected());
    };
    const QImage noPreview = LoadPicture(nullptr, "NoPreview", false).toImage();
    QVERIFY(!noPreview.isNull());
    for (const char *song : {"song.mp3", "song.ogg"}) {
        const qsizetype given = m_log.given.size();
        select(QLatin1String(song));
        QTRY_COMPARE_WITH_TIMEOUT(m_log.given.size(), given + 1, 60000);
        QVERIFY(!w.PreviewLabel->isVisible());
        select("tone.caf");
        QVERIFY2(w.PreviewLabel->isVisible(), song);
        QCOMPARE(w.PreviewLabel->pixmap().toImage(), noPreview);
        QVERIFY(!w.PlayerHostLabel->isVisible());
    }

    // A song whose copy the player refuses (a cut MPEG-4 file without its index) shows the same.
    select("song.mp3");
    QTRY_VERIFY_WITH_TIMEOUT(w.PlayerHostLabel->isVisible(), 60000);
    m_log.refuse = QStringLiteral(".m4a");
    select("song.m4a");
    QTRY_VERIFY_WITH_TIMEOUT(w.PreviewLabel->isVisible(), 60000);
    QCOMPARE(w.PreviewLabel->pixmap().toImage(), noPreview);
    QVERIFY(!w.PlayerHostLabel->isVisible());
    m_log.refuse.clear();
}

namespace {

// With "--screenshots DIR" (on a display, QT_FONT_DPI chooses the screen factor): the cover flow of
// the photos folder and of the media folder, saved as coverflow-<dpi>.png and coverflow-media-<dpi>.png.
int Screenshots(int argc, char **argv, const QString &folder)
{
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    theApp.g_fDpiScale = ComputeDpiScale();
    QDir().mkpath(folder);
    const QString dpi = QString::number(qRound(theApp.g_fDpiScale * 96));
    QTemporaryDir dir;
    const QByteArray volume = qUncompress(Fixture("flow.img.qz"));
    if (volume.isEmpty())
        return 1;
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
    LoadHeaderList();
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        h->Enabled = 1;
    theApp.g_pDosPartition = new CDosPartition;
    WriteUserValue(UserSettingsKey::ShowPreviewDuringScanning, false);
    const uint32_t sectors = uint32_t(volume.size() / 512);
    AddImage(dir.filePath("flow.img"), ImageFile(volume, 7, VolumeDetailBytes(sectors), sectors, "d"));
    auto w = NewWindow();
    w->show();
    w->StartScan(0, sectors);
    WaitFor([&w] { return !theApp.g_bBusy && !w->FatWorker().isRunning(); });
    QTest::qWait(200);
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *done = qobject_cast<MsgInfoDlg *>(top))
            done->OkButton->click();
    }
    bool ok = true;
    const auto show = [&w](const QString &name) {
        QTreeWidgetItem *item = Find(w->LeftTree, name);
        if (!item)
            return false;
        w->LeftTree->clearSelection();
        item->setSelected(true);
        w->LeftTree->setCurrentItem(item);
        return true;
    };
    ok &= show(QStringLiteral("Photos"));
    w->CoverFlowViewButton->click();
    // Moved as the user moves it, so the caption names the centre slide.
    for (int step = 0; step < 3; ++step)
        QTest::keyClick(w->CoverFlow, Qt::Key_Right);
    QTest::qWait(800);
    ok &= Snap(w.get(), QStringLiteral("%1/coverflow-%2.png").arg(folder, dpi));
    // The songs and videos, with a movie at the centre: each type shows its own picture.
    ok &= show(QStringLiteral("Media"));
    w->ShowRightTreeAndCoverFlowItem(Find(w->LeftTree, QStringLiteral("Media")));
    if (QTreeWidgetItem *movie = Find(w->RightTree, QStringLiteral("clip.mov")))
        w->RightTree->setCurrentItem(movie);
    QTest::qWait(800);
    ok &= Snap(w.get(), QStringLiteral("%1/coverflow-media-%2.png").arg(folder, dpi));

    w->FreeResults();
    w.reset();
    delete theApp.g_pDosPartition;
    theApp.g_pDosPartition = nullptr;
    FreeDriveLists();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--screenshots") == 0)
        return Screenshots(1, argv, QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    TestCoverFlowView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_coverflowview.moc"

// The player window over a recording back end: what it asks of the player for each file, the play
// states it reports (also for bytes no decoder takes), the nudge after playback starts; and once,
// the real GStreamer back end playing extracted files to their end.

#include "recovery/widgets/PlayerWindow.h"
#include "recovery/widgets/QMessageDialog.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Records what the window asks and replays the player's answers.
class FakeBackend : public PlayerBackend
{
public:
    // Each request the window makes, in order; a cleared source shows as "setSource " with nothing
    // after it, since the empty URL's string is empty.
    QStringList calls;
    // Last state given to Set, which playbackState() returns; a fresh fake reports stopped.
    QMediaPlayer::PlaybackState state = QMediaPlayer::StoppedState;

    void setSource(const QUrl &source) override { calls << QStringLiteral("setSource ") + source.toString(); }
    // play, pause and stop log the call and then emit the matching state change at once, so the
    // window hears the new state before the call returns.
    void play() override
    {
        calls << QStringLiteral("play");
        Set(QMediaPlayer::PlayingState);
    }
    void pause() override
    {
        calls << QStringLiteral("pause");
        Set(QMediaPlayer::PausedState);
    }
    void stop() override
    {
        calls << QStringLiteral("stop");
        Set(QMediaPlayer::StoppedState);
    }
    // Position and duration stay 0 and seeks are dropped, and no video output widget is made.
    void setPosition(qint64) override {}
    qint64 position() const override { return 0; }
    qint64 duration() const override { return 0; }
    QMediaPlayer::PlaybackState playbackState() const override { return state; }
    QWidget *MakeVideoOutput(QWidget *) override { return nullptr; }

    // The state is stored before the signal goes out, so a slot that asks playbackState() sees the
    // new one.
    void Set(QMediaPlayer::PlaybackState s)
    {
        state = s;
        emit playbackStateChanged(s);
    }
    // Status and Error let a test replay the player's signals in any order; Error reports
    // FormatError every time.
    void Status(QMediaPlayer::MediaStatus s) { emit mediaStatusChanged(s); }
    void Error() { emit errorOccurred(QMediaPlayer::FormatError, QStringLiteral("no decoder")); }
};

// Holds a 400 x 200 host label and a window made with the host as its parent; the fake is moved
// into the window, and its raw pointer, taken before the move, lets the test keep driving it.
struct Player
{
    QLabel host;
    FakeBackend *backend = nullptr;
    PlayerWindow *window = nullptr;
    Player()
    {
        host.resize(400, 200);
        auto fake = std::make_unique<FakeBackend>();
        backend = fake.get();
        window = new PlayerWindow(&host, std::move(fake));
    }
};

// Makes a file of exactly size bytes, zero-filled by resize, and returns its full path, or an
// empty string if it cannot be opened or sized; size 0 gives an empty file.
QString WriteFile(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return {};
    return file.fileName();
}

} // namespace

class TestPlayerWindow : public QObject
{
    Q_OBJECT

private slots:
    void fileIsLoadedAfterClearingTheSource();
    void playStatesFromPlayerSequences_data();
    void playStatesFromPlayerSequences();
    void nudgeDelayBySize_data();
    void nudgeDelayBySize();
    void stopAndClearUnloads();
    void controlFillsTheHostLabel();
    void noticeSwitchAndKeys();
    void realPlayerPlaysToTheEnd_data();
    void realPlayerPlaysToTheEnd();
};

void TestPlayerWindow::fileIsLoadedAfterClearingTheSource()
{
    Player p;
    QTemporaryDir dir;
    // The space and '#' in the name must be encoded in the URL, so the expected call is built with
    // the same QUrl::fromLocalFile conversion.
    const QString path = WriteFile(dir, QStringLiteral("a b#1.mp3"), 3000);
    p.window->openFile(path);
    // Loading a file takes three calls: clear the source, set the file's URL, play.
    QCOMPARE(p.backend->calls,
             (QStringList{QStringLiteral("setSource "),
                          QStringLiteral("setSource ") + QUrl::fromLocalFile(path).toString(),
                          QStringLiteral("play")}));
    QCOMPARE(p.window->PlayerFileSize(), 3000u);

    // The same path again is loaded again; an empty one changes nothing.
    p.backend->calls.clear();
    p.window->openFile(path);
    // Clear, set and play again, even though the path is unchanged.
    QCOMPARE(p.backend->calls.size(), 3);
    p.backend->calls.clear();
    p.window->openFile(QString());
    QVERIFY(p.backend->calls.isEmpty());
    // The size of the previous file is kept.
    QCOMPARE(p.window->PlayerFileSize(), 3000u);

    // A missing file is still handed on, with size 0.
    p.window->openFile(dir.filePath(QStringLiteral("gone.wav")));
    // The size falls to 0, but the path is still set and played.
    QCOMPARE(p.window->PlayerFileSize(), 0u);
    QCOMPARE(p.backend->calls.last(), QStringLiteral("play"));
}

// "P" playing, "A" paused, "S" stopped, "L" loaded, "B" buffered, "I" invalid media, "E" an error.
void TestPlayerWindow::playStatesFromPlayerSequences_data()
{
    QTest::addColumn<QString>("events");
    // Second argument of each PlayStateChange, in order; the rows read 2 as playing, 1 as paused
    // and 0 as stopped.
    QTest::addColumn<QList<int>>("reported");
    QTest::addColumn<bool>("unplayable"); // the file is reported as one the player cannot play
    // Playing is reported only once the media is buffered: "PLB" reports it when B arrives, and
    // "PL" never reports it at all.
    QTest::newRow("a file that plays") << "LBPS" << QList<int>{2, 0} << false;
    QTest::newRow("playing reported before buffering") << "PLB" << QList<int>{2} << false;
    // An error after playing but before buffering marks the file unplayable and reports no state.
    QTest::newRow("random bytes: playing, then an error") << "PLEB" << QList<int>{} << true;
    // Two errors and an invalid status for one file still give a single Unplayable.
    QTest::newRow("no playable stream") << "PEIE" << QList<int>{} << true;
    QTest::newRow("invalid media alone") << "PI" << QList<int>{} << true;
    // After a buffered play, an error is not a refusal.
    QTest::newRow("an error after playing") << "LBPE" << QList<int>{2} << false;
    QTest::newRow("pause and play again") << "LBPAP" << QList<int>{2, 1, 2} << false;
    QTest::newRow("never buffered") << "PL" << QList<int>{} << false;
}

void TestPlayerWindow::playStatesFromPlayerSequences()
{
    QFETCH(QString, events);
    QFETCH(QList<int>, reported);
    QFETCH(bool, unplayable);
    Player p;
    QTemporaryDir dir;
    p.window->openFile(WriteFile(dir, QStringLiteral("clip.mp4"), 100));
    // openFile's play() has set the fake to playing; it is set back to stopped before the spies
    // exist, so they record only the sequence.
    p.backend->Set(QMediaPlayer::StoppedState); // the fake's play() above; the sequence starts here
    QSignalSpy states(p.window, &PlayerWindow::PlayStateChange);
    QSignalSpy refused(p.window, &PlayerWindow::Unplayable);
    for (QChar e : events) {
        switch (e.unicode()) {
        case 'P':
            p.backend->Set(QMediaPlayer::PlayingState);
            break;
        case 'A':
            p.backend->Set(QMediaPlayer::PausedState);
            break;
        case 'S':
            p.backend->Set(QMediaPlayer::StoppedState);
            break;
        case 'L':
            p.backend->Status(QMediaPlayer::LoadedMedia);
            break;
        case 'B':
            p.backend->Status(QMediaPlayer::BufferedMedia);
            break;
        case 'I':
            p.backend->Status(QMediaPlayer::InvalidMedia);
            break;
        case 'E':
            p.backend->Error();
            break;
        }
    }
    QList<int> got;
    for (const QList<QVariant> &args : states)
        got << args.at(1).toInt();
    QCOMPARE(got, reported);
    // A nudge timer runs only once something played.
    QCOMPARE(p.window->NudgeTimer() != nullptr, reported.contains(2));
    // At most one refusal per file, however many errors or invalid statuses arrive.
    QCOMPARE(refused.size(), unplayable ? 1 : 0);

    // The next file starts afresh.
    p.window->openFile(WriteFile(dir, QStringLiteral("next.mp4"), 100));
    // openFile's play() puts the fake in the playing state, and an error before buffering is a
    // refusal, as in "PLEB". So the count rises by one for every row, which shows the
    // once-per-file rule starts again.
    p.backend->Error();
    QCOMPARE(refused.size(), unplayable ? 2 : 1);
}

void TestPlayerWindow::nudgeDelayBySize_data()
{
    QTest::addColumn<qint64>("size");
    // At 50 ms a tick, 13 ticks is 650 ms. Exactly 15 MiB already takes 13, one byte under 10 MiB
    // still takes 7, and any file that is not empty takes at least 5.
    QTest::addColumn<int>("ticks"); // of 50 ms; 0: never
    QTest::newRow("16 MiB video") << qint64(16777216) << 13;
    QTest::newRow("exactly 15 MiB") << qint64(15728640) << 13;
    QTest::newRow("12 MiB video") << qint64(12582912) << 10;
    QTest::newRow("just under 10 MiB") << qint64(10485759) << 7;
    QTest::newRow("3 MiB audio") << qint64(3145728) << 5;
    QTest::newRow("one byte") << qint64(1) << 5;
    QTest::newRow("empty") << qint64(0) << 0;
}

void TestPlayerWindow::nudgeDelayBySize()
{
    QFETCH(qint64, size);
    QFETCH(int, ticks);
    Player p;
    QTemporaryDir dir;
    p.window->openFile(WriteFile(dir, QStringLiteral("f.bin"), size));
    // The fake is playing after openFile, so buffering alone starts the timer.
    p.backend->Status(QMediaPlayer::BufferedMedia);
    QVERIFY(p.window->NudgeTimer() && p.window->NudgeTimer()->isActive());
    QCOMPARE(p.window->NudgeTimer()->interval(), 50);
    // With the timer stopped, OnVideoTimer is called by hand, so the count does not depend on wall
    // time.
    p.window->NudgeTimer()->stop(); // ticks by hand

    QSignalSpy nudged(p.window, &PlayerWindow::Nudged);
    const QSize before = p.host.size();
    // The first Nudged ends the loop and must come on the row's tick; an empty file runs all 20
    // ticks without one.
    for (int tick = 1; tick <= 20; ++tick) {
        p.window->OnVideoTimer();
        if (!nudged.isEmpty()) {
            QCOMPARE(tick, ticks);
            break;
        }
    }
    QCOMPARE(nudged.size(), ticks ? 1 : 0);
    // Whatever the nudge does, the host label ends at its earlier size.
    QCOMPARE(p.host.size(), before);
}

void TestPlayerWindow::stopAndClearUnloads()
{
    Player p;
    QTemporaryDir dir;
    p.window->openFile(WriteFile(dir, QStringLiteral("x.wav"), 10));
    p.backend->calls.clear();
    p.window->StopAndClear();
    // Unloading stops the player and then clears its source, in that order.
    QCOMPARE(p.backend->calls, (QStringList{QStringLiteral("stop"), QStringLiteral("setSource ")}));
    // What the player says of the file it let go of is no longer news.
    QSignalSpy refused(p.window, &PlayerWindow::Unplayable);
    p.backend->Error();
    QVERIFY(refused.isEmpty());
    const QString next = WriteFile(dir, QStringLiteral("y.wav"), 10);
    p.window->openFile(next);
    // The second-last call is the new file's setSource, just before play, so a cleared window
    // loads the next file as usual.
    QCOMPARE(p.backend->calls.last(2).first(),
             QStringLiteral("setSource ") + QUrl::fromLocalFile(next).toString());
}

void TestPlayerWindow::controlFillsTheHostLabel()
{
    Player p;
    p.host.show();
    p.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(&p.host));
    QWidget *control = p.window->Control();
    // The control is put on the host label and grows to the host's full rect, 0,0 400 x 200.
    QCOMPARE(control->parentWidget(), &p.host);
    QTRY_COMPARE(control->geometry(), p.host.rect());
    QVERIFY(control->findChild<QSlider *>(QStringLiteral("PositionSlider")));
    p.window->hide();
    // Hiding the window hides the control with it.
    QVERIFY(!control->isVisible());
}

void TestPlayerWindow::noticeSwitchAndKeys()
{
    uint8_t show = 1;
    // The dialog writes to show through the pointer: checking the box sets it to 0, and unchecking
    // it sets it back to 1.
    QMessageDialog notice(nullptr, &show);
    QCOMPARE(notice.label->text().contains(
                 QStringLiteral("Partial preview of Audio and Video Files is available.")),
             true);
    QCOMPARE(notice.MessageCheck->text(), QStringLiteral("Don't show this message again"));
    QVERIFY(!notice.MessageCheck->isChecked());
    notice.MessageCheck->setChecked(true);
    QCOMPARE(show, 0);
    notice.MessageCheck->setChecked(false);
    QCOMPARE(show, 1);

    notice.show();
    QVERIFY(QTest::qWaitForWindowExposed(&notice));
    // Escape does not close the notice; only the OK button does.
    QTest::keyClick(&notice, Qt::Key_Escape);
    QVERIFY(notice.isVisible());
    notice.OKButton->click();
    QVERIFY(!notice.isVisible());
}

void TestPlayerWindow::realPlayerPlaysToTheEnd_data()
{
    QTest::addColumn<QString>("file");
    // Whose decoders a machine may lack: an error before playing then skips the row (Qt's list of
    // decodable formats leaves out containers GStreamer plays, so it cannot tell beforehand).
    QTest::addColumn<bool>("optional");
    QTest::newRow("mp3") << QStringLiteral("media/song.mp3") << false;
    QTest::newRow("wav") << QStringLiteral("media/tone.wav") << false;
    QTest::newRow("mp4") << QStringLiteral("media/clip.mp4") << false;
    QTest::newRow("ogg vorbis") << QStringLiteral("audio/vorbis.ogg") << true;
    QTest::newRow("m4a aac") << QStringLiteral("video/ipod.m4a") << true;
}

// Media files of the fixtures, played from a copy through the real back end.
void TestPlayerWindow::realPlayerPlaysToTheEnd()
{
    QFETCH(QString, file);
    QFETCH(bool, optional);
    // Skipped before any file is touched when no decoder is available at all.
    if (!MediaDecodingAvailable())
        QSKIP("no media decoder installed");
    const QString source = QStringLiteral(QUARVEL_FIXTURES "/") + file;
    QVERIFY2(QFile::exists(source), qPrintable(source));
    QTemporaryDir dir;
    // The fixture is played from a copy in a temporary folder that keeps its file name.
    const QString copy = dir.filePath(QFileInfo(file).fileName());
    QVERIFY(QFile::copy(source, copy));

    QLabel host;
    host.resize(400, 200);
    std::unique_ptr<PlayerBackend> backend = MakeMediaPlayerBackend();
    // The spy is attached through get() before ownership passes to the window.
    QSignalSpy errors(backend.get(), &PlayerBackend::errorOccurred);
    auto *window = new PlayerWindow(&host, std::move(backend));
    QVERIFY(window->CanPlay());
    host.show();
    window->show();
    QSignalSpy states(window, &PlayerWindow::PlayStateChange);
    QSignalSpy nudged(window, &PlayerWindow::Nudged);
    window->openFile(copy);
    // Up to 60 s for either the first error or a first reported state of playing, whichever comes
    // first.
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty() ||
                                 (!states.isEmpty() && states.first().at(1).toInt() == PlayerWindow::Playing),
                             60000);
    if (!errors.isEmpty()) {
        const auto error = errors.first().at(0).value<QMediaPlayer::Error>();
        // Qt's GStreamer back end reports a missing plug-in as a resource error.
        if (optional && (error == QMediaPlayer::ResourceError || error == QMediaPlayer::FormatError))
            QSKIP(qPrintable(QStringLiteral("no decoder installed: ") + errors.first().at(1).toString()));
        QFAIL(qPrintable(errors.first().at(1).toString()));
    }
    // Playing to the end must give one nudge and end in the stopped state, with no error along the
    // way.
    QTRY_COMPARE_WITH_TIMEOUT(nudged.size(), 1, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(states.last().at(1).toInt(), int(PlayerWindow::Stopped), 60000);
    QVERIFY(errors.isEmpty());
    window->StopAndClear();
}

QTEST_MAIN(TestPlayerWindow)
#include "tst_playerwindow.moc"

/*
 * Builds the media player panel: a video area with a play/pause button, a position slider and a
 * time label, or a picture and a message when no decoder is installed. With a host label, the
 * layout goes into the host and the window itself shrinks to zero size, only owning the back end.
 * openFile resets the per-source flags. The back end's state, status and error signals then pass
 * through UpdatePlayState, which emits PlayStateChange and, once per source, Unplayable. Entering
 * Playing starts a 50 ms timer; after enough ticks for the file's size, it resizes the host 10
 * pixels wider and back and emits Nudged.
 */
#include "recovery/widgets/PlayerWindow.h"

#include "ui/WindowChrome.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString TimeText(qint64 milliseconds)
{
    // Negative times show as 0:00; 125000 ms gives 2:05.
    const qint64 seconds = std::max<qint64>(milliseconds, 0) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// How far a tick of the nudge timer (50 ms) goes toward the nudge, by the file's size: a larger
// file takes longer before its picture stands.
float NudgeStep(quint64 size)
{
    // The thresholds are 15, 10 and 5 MiB: a 12 MiB file steps 0.1 and reaches 1.0 after about 10
    // ticks (about 500 ms), while an empty file steps 0.
    const auto s = qint64(size);
    if (s >= 15728640)
        return 0.08f;
    if (s >= 10485760)
        return 0.1f;
    if (s >= 5242880)
        return 0.15f;
    if (s >= 1)
        return 0.2f;
    return 0.0f;
}

} // namespace

PlayerWindow::PlayerWindow(QLabel *host, std::unique_ptr<PlayerBackend> backend)
    : QWidget(host)
    , m_host(host)
    , m_backend(std::move(backend))
{
    // A back end passed in (tests) is used as given; otherwise one is made only when decoders
    // exist, since constructing a player without them crashes.
    if (!m_backend && MediaDecodingAvailable())
        m_backend = MakeMediaPlayerBackend();

    m_control = new QWidget(this);
    m_control->setObjectName(QStringLiteral("PlayerControl"));
    m_control->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    if (m_backend)
        BuildControls();
    else
        BuildUnavailable();

    auto *layout = new QVBoxLayout;
    layout->addWidget(m_control, 0);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_host) {
        // The host's old layout is deleted first, because QWidget::setLayout does nothing for a
        // widget that already has one. The new layout reparents m_control into the host, which is
        // why the destructor deletes it explicitly.
        delete m_host->layout();
        m_host->setLayout(layout);
        // The window itself only owns the player; what shows is in the host label.
        setFixedSize(0, 0);
    } else {
        setLayout(layout);
    }

    if (m_backend) {
        PlayerBackend *b = m_backend.get();
        connect(this, &PlayerWindow::StopProcess, b, &PlayerBackend::stop);
        connect(b, &PlayerBackend::playbackStateChanged, this, &PlayerWindow::UpdatePlayState);
        // The status is kept because UpdatePlayState judges it together with the playback state,
        // which comes by its own signal.
        connect(b, &PlayerBackend::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            m_status = status;
            UpdatePlayState();
        });
        // Errors are only latched here; openFile clears the flag for the next source.
        connect(b, &PlayerBackend::errorOccurred, this, [this] {
            m_errorSinceSource = true;
            UpdatePlayState();
        });
        connect(b, &PlayerBackend::positionChanged, this, &PlayerWindow::UpdateTime);
        connect(b, &PlayerBackend::durationChanged, this, &PlayerWindow::UpdateTime);
    }
    connect(this, &PlayerWindow::PlayStateChange, this, &PlayerWindow::onPlayStateChange);
}

PlayerWindow::~PlayerWindow()
{
    // The back end goes first: its video output lives in the host label, which outlives this.
    m_backend.reset();
    // What this put into the host label goes with it.
    if (m_host && m_control) {
        delete m_host->layout();
        delete m_control;
    }
}

void PlayerWindow::BuildControls()
{
    auto *column = new QVBoxLayout(m_control);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QWidget *video = m_backend->MakeVideoOutput(m_control);
    if (video) {
        video->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        column->addWidget(video, 1);
    } else {
        column->addStretch(1);
    }

    auto *bar = new QWidget(m_control);
    bar->setObjectName(QStringLiteral("PlayerBar"));
    bar->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(bar);
    const float f = ScreenFactor();
    row->setContentsMargins(Scaled(4, f), Scaled(2, f), Scaled(6, f), Scaled(2, f));
    row->setSpacing(Scaled(6, f));
    m_playButton = new QToolButton(bar);
    m_playButton->setObjectName(QStringLiteral("PlayPauseButton"));
    m_playButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    m_playButton->setToolTip(tr("Play"));
    m_playButton->setAutoRaise(true);
    m_positionSlider = new QSlider(Qt::Horizontal, bar);
    m_positionSlider->setObjectName(QStringLiteral("PositionSlider"));
    // The range stays 0..0 until durationChanged gives the length.
    m_positionSlider->setRange(0, 0);
    m_timeLabel = new QLabel(TimeText(0) + QStringLiteral(" / ") + TimeText(0), bar);
    m_timeLabel->setObjectName(QStringLiteral("PlayerTimeLabel"));
    row->addWidget(m_playButton);
    row->addWidget(m_positionSlider, 1);
    row->addWidget(m_timeLabel);
    column->addWidget(bar, 0);

    connect(m_playButton, &QToolButton::clicked, this, [this] {
        if (m_backend->playbackState() == QMediaPlayer::PlayingState)
            m_backend->pause();
        else
            m_backend->play();
    });
    // sliderMoved fires only while the user drags, so the setValue calls in UpdateTime never seek.
    connect(m_positionSlider, &QSlider::sliderMoved, this,
            [this](int value) { m_backend->setPosition(qint64(value)); });
}

void PlayerWindow::BuildUnavailable()
{
    auto *column = new QVBoxLayout(m_control);
    column->setContentsMargins(0, 0, 0, 0);
    auto *picture = new QLabel(m_control);
    picture->setObjectName(QStringLiteral("NoPlayerPicture"));
    picture->setAlignment(Qt::AlignCenter);
    // An empty name from SetPicture leaves the label without a picture.
    const QString set = SetPicture(ScreenFactor(), QStringLiteral("NoPreview"));
    if (!set.isEmpty())
        picture->setPixmap(QPixmap(set));
    auto *text = new QLabel(tr("Audio and video cannot be played: no media decoder is installed. "
                               "Install the packages %1.")
                                .arg(MediaDecoderPackages()),
                            m_control);
    text->setObjectName(QStringLiteral("NoPlayerText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(picture, 1);
    column->addWidget(text, 0);
}

void PlayerWindow::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    // With a host, the visible controls sit in the host label rather than under this widget, so
    // their visibility is made to follow by hand.
    if (m_host && m_control)
        m_control->setVisible(visible);
}

void PlayerWindow::openFile(const QString &path)
{
    if (path.isEmpty())
        return;
    m_fileSize = 0;
    const QFileInfo info(path);
    // The size is recorded even without a back end; it only feeds NudgeStep. A missing file gives
    // 0, which stops the nudge at its first tick.
    m_fileSize = info.exists() ? quint64(info.size()) : 0;
    if (!m_backend)
        return;
    // The source is cleared first: a player given the same name again would keep the old file.
    m_backend->setSource(QUrl());
    // These are reset between the two setSource calls, so whatever the clearing reported is
    // forgotten. The new source starts with no error, nothing played and no Unplayable sent.
    m_errorSinceSource = false;
    m_playedSinceSource = false;
    m_unplayableReported = false;
    m_status = QMediaPlayer::NoMedia;
    // m_loaded enables Unplayable; StopAndClear clears it, so a source cleared on purpose is never
    // reported.
    m_loaded = true;
    m_backend->setSource(QUrl::fromLocalFile(path));
    m_backend->play();
}

void PlayerWindow::UpdatePlayState()
{
    if (!m_backend)
        return;
    // Starts from the current state, so PlayingState without buffered media leaves m_state
    // unchanged.
    int next = m_state;
    switch (m_backend->playbackState()) {
    case QMediaPlayer::PlayingState:
        // Qt reports playing as soon as play() is called, also for bytes it cannot decode: only
        // buffered media without an error is playing here.
        if (m_status == QMediaPlayer::BufferedMedia && !m_errorSinceSource) {
            next = Playing;
            m_playedSinceSource = true;
        }
        break;
    case QMediaPlayer::PausedState:
        next = Paused;
        break;
    case QMediaPlayer::StoppedState:
        next = Stopped;
        break;
    }
    if (m_playButton) {
        // The button follows Qt's own state rather than m_state, so it shows Pause as soon as
        // play() is called.
        const bool playing = m_backend->playbackState() == QMediaPlayer::PlayingState;
        m_playButton->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
        m_playButton->setToolTip(playing ? tr("Pause") : tr("Play"));
    }
    if (next != m_state) {
        const int old = m_state;
        m_state = next;
        emit PlayStateChange(old, next);
    }
    // An error once something played (a partial copy ends early) leaves what played on screen.
    if (m_loaded && !m_playedSinceSource && !m_unplayableReported &&
        (m_errorSinceSource || m_status == QMediaPlayer::InvalidMedia)) {
        m_unplayableReported = true;
        emit Unplayable();
    }
}

void PlayerWindow::UpdateTime()
{
    if (!m_backend || !m_positionSlider)
        return;
    const qint64 duration = m_backend->duration();
    const qint64 position = m_backend->position();
    // Durations above INT_MAX ms (about 24 days) are clamped to fit QSlider's int range.
    m_positionSlider->setRange(0, int(std::min<qint64>(duration, INT_MAX)));
    // While the user holds the slider, the handle is not pulled back to the playing position.
    if (!m_positionSlider->isSliderDown())
        m_positionSlider->setValue(int(std::min<qint64>(position, INT_MAX)));
    m_timeLabel->setText(TimeText(position) + QStringLiteral(" / ") + TimeText(duration));
}

void PlayerWindow::onPlayStateChange(int, int newState)
{
    if (newState != Playing)
        return;
    // The timer is made once and restarted, with its progress reset, on each entry into Playing.
    if (!m_nudgeTimer) {
        m_nudgeTimer = new QTimer(this);
        connect(m_nudgeTimer, &QTimer::timeout, this, &PlayerWindow::OnVideoTimer);
    }
    m_nudgeProgress = 0.0f;
    m_nudgeTimer->start(50);
}

void PlayerWindow::OnVideoTimer()
{
    const float step = NudgeStep(m_fileSize);
    if (step == 0.0f) {
        // An empty file never gets there; the timer would only tick on.
        if (m_nudgeTimer)
            m_nudgeTimer->stop();
        return;
    }
    m_nudgeProgress += step;
    if (m_nudgeProgress < 1.0f)
        return;
    // Resizes the host 10 pixels wider and then back to its old size, so it lays out its contents
    // twice.
    if (m_host) {
        const QSize size = m_host->size();
        m_host->resize(size.width() + 10, size.height());
        m_host->resize(size);
    }
    if (m_nudgeTimer)
        m_nudgeTimer->stop();
    emit Nudged();
}

void PlayerWindow::StopAndClear()
{
    m_loaded = false;
    // StopProcess reaches the back end's stop through the constructor's connection, before the
    // source is cleared.
    emit StopProcess();
    if (m_backend)
        m_backend->setSource(QUrl());
}

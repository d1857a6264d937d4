#pragma once
// The media player of the results window's preview area: plays the copy of a found audio or video
// file, with a bar of its own (play and pause, position, time). It fills the label it is given and
// is reused for every file; once a file plays it nudges that label's size so the picture is laid
// out again.

#include "recovery/widgets/PlayerBackend.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QSlider;
class QTimer;
class QToolButton;

class PlayerWindow : public QWidget
{
    Q_OBJECT

public:
    // Play states as the window reports them.
    enum PlayState
    {
        Stopped = 0,
        Paused = 1,
        Playing = 2,
    };

    // `host` is the preview area's label the player fills. Without a back end the player makes its
    // own when decoders are installed; without decoders it shows the no-preview picture and names
    // the packages that bring them.
    explicit PlayerWindow(QLabel *host, std::unique_ptr<PlayerBackend> backend = nullptr);
    ~PlayerWindow() override;

    // Stops playback and unloads the file.
    void StopAndClear();

    bool CanPlay() const { return m_backend != nullptr; }
    quint64 PlayerFileSize() const { return m_fileSize; }
    int PlayStateNow() const { return m_state; }
    QWidget *Control() const { return m_control; }
    QTimer *NudgeTimer() const { return m_nudgeTimer; }

    // Showing or hiding the player shows or hides what it put into the host label.
    void setVisible(bool visible) override;

public slots:
    void openFile(const QString &path);
    void onPlayStateChange(int oldState, int newState);
    void OnVideoTimer();

signals:
    void StopProcess();
    // The play state changed (0 stopped, 1 paused, 2 playing).
    void PlayStateChange(int oldState, int newState);
    // The host label was nudged (its width grown by 10 and put back).
    void Nudged();
    // The file given last cannot be played (no decoder takes it, or its copy is cut where the
    // demuxer needs it): the player refused it before anything played. Once per file.
    void Unplayable();

private:
    void UpdatePlayState();
    void UpdateTime();
    void BuildControls();
    void BuildUnavailable();

    QLabel *m_host = nullptr;
    std::unique_ptr<PlayerBackend> m_backend;
    QPointer<QWidget> m_control;
    QToolButton *m_playButton = nullptr;
    QSlider *m_positionSlider = nullptr;
    QLabel *m_timeLabel = nullptr;
    QTimer *m_nudgeTimer = nullptr;
    float m_nudgeProgress = 0.0f;
    quint64 m_fileSize = 0;

    int m_state = Stopped;
    QMediaPlayer::MediaStatus m_status = QMediaPlayer::NoMedia;
    bool m_errorSinceSource = false;
    bool m_loaded = false; // a file was given and not taken back
    bool m_playedSinceSource = false;
    bool m_unplayableReported = false;
};

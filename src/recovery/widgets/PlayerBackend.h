#pragma once
// What the player window needs of a media player: a source, play, pause, stop and a position, and
// the player's state, status and errors as they change. The window plays through Qt Multimedia;
// tests give it a recording stand-in.

#include <QMediaPlayer>
#include <QObject>
#include <QUrl>

#include <memory>

class QWidget;

class PlayerBackend : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~PlayerBackend() override = default;

    virtual void setSource(const QUrl &source) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void setPosition(qint64 milliseconds) = 0;
    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    virtual QMediaPlayer::PlaybackState playbackState() const = 0;
    // The widget the pictures of a video go to, made for `parent`; null when the back end shows none.
    virtual QWidget *MakeVideoOutput(QWidget *parent) = 0;

signals:
    void playbackStateChanged(QMediaPlayer::PlaybackState state);
    void mediaStatusChanged(QMediaPlayer::MediaStatus status);
    void errorOccurred(QMediaPlayer::Error error, const QString &text);
    void positionChanged(qint64 milliseconds);
    void durationChanged(qint64 milliseconds);
};

// Chooses the GStreamer back end of Qt Multimedia unless the user named one (its FFmpeg back end
// crashes without a screen or a sound device), then tells whether any media format can be decoded.
// Without decoders constructing a player crashes, so nothing may make one then.
bool MediaDecodingAvailable();

// The Debian packages that bring the decoders, for the message shown without them.
QString MediaDecoderPackages();

// QMediaPlayer with a QAudioOutput and a QVideoWidget. Only when MediaDecodingAvailable().
std::unique_ptr<PlayerBackend> MakeMediaPlayerBackend();

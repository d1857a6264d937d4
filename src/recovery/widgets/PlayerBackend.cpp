/*
 * Implements PlayerBackend with Qt Multimedia: a QMediaPlayer playing through its own
 * QAudioOutput, whose signals are passed on one to one. It also holds the check for available
 * decoders and the list of packages that supply them. The concrete class stays in an anonymous
 * namespace, so callers get it only through MakeMediaPlayerBackend.
 */
#include "recovery/widgets/PlayerBackend.h"

#include <QAudioOutput>
#include <QMediaFormat>
#include <QVideoWidget>

namespace {

class MediaPlayerBackend : public PlayerBackend
{
public:
    MediaPlayerBackend()
    {
        m_player.setAudioOutput(&m_audio);
        connect(&m_player, &QMediaPlayer::playbackStateChanged, this, &PlayerBackend::playbackStateChanged);
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &PlayerBackend::mediaStatusChanged);
        connect(&m_player, &QMediaPlayer::errorOccurred, this, &PlayerBackend::errorOccurred);
        connect(&m_player, &QMediaPlayer::positionChanged, this, &PlayerBackend::positionChanged);
        connect(&m_player, &QMediaPlayer::durationChanged, this, &PlayerBackend::durationChanged);
    }
    ~MediaPlayerBackend() override
    {
        // Playback stops and the video output is detached before the members are destroyed, so the
        // player no longer feeds a QVideoWidget that lives on in its parent.
        m_player.stop();
        m_player.setVideoOutput(static_cast<QObject *>(nullptr));
    }

    void setSource(const QUrl &source) override { m_player.setSource(source); }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    void setPosition(qint64 milliseconds) override { m_player.setPosition(milliseconds); }
    qint64 position() const override { return m_player.position(); }
    qint64 duration() const override { return m_player.duration(); }
    QMediaPlayer::PlaybackState playbackState() const override { return m_player.playbackState(); }
    QWidget *MakeVideoOutput(QWidget *parent) override
    {
        auto *video = new QVideoWidget(parent);
        m_player.setVideoOutput(video);
        return video;
    }

private:
    QMediaPlayer m_player;
    QAudioOutput m_audio;
};

} // namespace

bool MediaDecodingAvailable()
{
    // Set before the QMediaFormat below is made, so the decoder check runs on the back end the
    // variable names.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    // Worked out once per process; later calls return the first answer even if the variable has
    // changed since.
    static const bool available = !QMediaFormat().supportedFileFormats(QMediaFormat::Decode).isEmpty();
    return available;
}

QString MediaDecoderPackages()
{
    return QStringLiteral("gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav, "
                          "gstreamer1.0-plugins-ugly, gstreamer1.0-plugins-bad");
}

std::unique_ptr<PlayerBackend> MakeMediaPlayerBackend()
{
    return std::make_unique<MediaPlayerBackend>();
}

#include "tst_rec_support.h"

#include <QtTest>

using namespace rec_test;

// WAV (both forms), AIFF, AU, MIDI and MPEG audio: real files from the fixture script, files built
// here for the cases no tool writes, and hostile headers.
class TestRecAudio : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        ResetAppState();
        DeviceTable::instance().clear();
    }
    void audio_data();
    void audio() { checkRow(); }
};

namespace {

enum : int {
    kWavInfo = 22,
    kAiff = 25,
    kMidi = 27,
    kAu = 29,
    kWavFact = 77,
};

QByteArray audioFixture(const char *name)
{
    QFile f(QStringLiteral(QUARVEL_FIXTURES "/audio/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

QByteArray chunk(const char *id, const QByteArray &data, bool be = false)
{
    QByteArray c(id, 4);
    put32(c, 4, uint32_t(data.size()), be);
    return c + data;
}

QByteArray pcmFmt()
{
    QByteArray f;
    put16(f, 0, 1, false);     // PCM
    put16(f, 2, 1, false);     // mono
    put32(f, 4, 8000, false);  // sample rate
    put32(f, 8, 8000, false);  // byte rate
    put16(f, 12, 1, false);    // block align
    put16(f, 14, 8, false);    // bits
    return f;
}

// RIFF WAVE holding `chunks` behind "fmt ", its RIFF size from its own length.
QByteArray wav(const QList<QByteArray> &chunks)
{
    QByteArray body = QByteArray("WAVE") + chunk("fmt ", pcmFmt());
    for (const QByteArray &c : chunks)
        body += c;
    return chunk("RIFF", body);
}

QByteArray infoList(const QList<QByteArray> &subChunks)
{
    QByteArray body("INFO");
    for (const QByteArray &c : subChunks)
        body += c;
    return chunk("LIST", body);
}

QByteArray mtrk(const QByteArray &events)
{
    return chunk("MTrk", events, true);
}

QByteArray midi(const QList<QByteArray> &tracks)
{
    QByteArray b = chunk("MThd", QByteArray::fromHex("000100020060"), true);
    for (const QByteArray &t : tracks)
        b += t;
    return b;
}

} // namespace

void TestRecAudio::audio_data()
{
    addColumns();
    const QByteArray pcm = audioFixture("pcm.wav");
    const QByteArray adpcm = audioFixture("adpcm.wav");

    // WAV: the form without "fact" goes to one recogniser, the form with it to the other.
    addRow("wav pcm", {.file = pcm, .formatId = kWavInfo, .accepted = true, .size = kFileLength});
    addRow("wav pcm refused as fact form", {.file = pcm, .formatId = kWavFact});
    addRow("wav info: first sub-chunk IART without IPRD, playing time behind",
           {.file = audioFixture("pcm-info.wav"), .formatId = kWavInfo, .accepted = true, .size = kFileLength,
            .title = "Ann00:00:01"});
    addRow("wav adpcm refused as plain form", {.file = adpcm, .formatId = kWavInfo});
    // ffmpeg puts its INFO list between "fact" and "data": the data behind it still counts.
    addRow("wav adpcm: LIST between fact and data", {.file = adpcm, .formatId = kWavFact, .accepted = true,
                                                     .size = kFileLength});
    const QByteArray samples(16000, '\x80');
    addRow("wav info: IART padded to even, then IPRD",
           {.file = wav({infoList({chunk("IART", QByteArray("Anne\0", 5)) + QByteArray(1, '\0'),
                                   chunk("IPRD", QByteArray("Album\0", 6))}),
                         chunk("data", samples)}),
            .formatId = kWavInfo, .accepted = true, .size = kFileLength, .title = "Album00:00:02"});
    addRow("wav info: first sub-chunk INAM",
           {.file = wav({infoList({chunk("INAM", QByteArray("Name\0", 5))}), chunk("data", samples)}),
            .formatId = kWavInfo, .accepted = true, .size = kFileLength, .title = "Name00:00:02"});
    {
        QByteArray huge = wav({chunk("fact", QByteArray(4, '\0'))});
        huge += QByteArray("data");
        put32(huge, huge.size(), 0xFFFFFFF0u, false);
        addRow("wav fact: data size near 4 GiB keeps a 64-bit end",
               {.file = huge, .formatId = kWavFact, .accepted = true, .size = qint64(huge.size()) + 0xFFFFFFF0ll});
        QByteArray farFmt = wav({chunk("data", samples)});
        put32(farFmt, 16, 0xFFFFFFF0u, false);
        addRow("wav info: fmt size past the read", {.file = farFmt, .formatId = kWavInfo});
        QByteArray noFact = wav({chunk("data", samples)});
        addRow("wav fact: no fact chunk", {.file = noFact, .formatId = kWavFact});
    }

    // AIFF: the FORM size, a title from "(c) ", a date from "ANNO".
    addRow("aiff with (c)", {.file = audioFixture("tone.aiff"), .formatId = kAiff, .accepted = true,
                             .size = kFileLength, .exact = 1, .title = "Quarvel"});
    {
        QByteArray body = QByteArray("AIFC") + chunk("ANNO", QByteArray("Recorded: 2010-08-15 14:30:00\0", 30), true) +
                          chunk("SSND", QByteArray(600, '\x01'), true);
        addRow("aifc with ANNO date", {.file = chunk("FORM", body, true), .formatId = kAiff, .accepted = true,
                                       .size = kFileLength, .exact = 1, .title = "(Aug 15, 2010 02:30 PM)",
                                       .date = "20100815143000"});
        addRow("form without AIFF", {.file = chunk("FORM", QByteArray("ILBM") + QByteArray(600, '\x02'), true),
                                     .formatId = kAiff});
    }

    // AU: data offset plus data size.
    addRow("au", {.file = audioFixture("tone.au"), .formatId = kAu, .accepted = true, .size = kFileLength});

    // MIDI: the tracks up to the first that is not "MTrk"; the title from a track name.
    {
        const QByteArray t1 = mtrk(QByteArray::fromHex("00903C40600000FF2F00"));
        const QByteArray t2 = mtrk(QByteArray::fromHex("00FF0304") + "Song" + QByteArray::fromHex("00FF2F00"));
        const QByteArray two = midi({t1, t2});
        addRow("midi: second track named", {.file = two + "garbage", .formatId = kMidi, .accepted = true,
                                            .size = two.size(), .title = "Song"});
        const QByteArray empty = midi({t1, mtrk(QByteArray()), t2});
        addRow("midi: a track of length 0 ends the walk",
               {.file = empty, .formatId = kMidi, .accepted = true, .size = qint64(empty.size() - t2.size())});
        addRow("midi: header without tracks", {.file = midi({}) + "junkjunk", .formatId = kMidi});
    }
}

QTEST_GUILESS_MAIN(TestRecAudio)
#include "tst_rec_audio.moc"

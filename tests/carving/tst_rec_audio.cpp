/*
 * Drives the audio recognisers with byte images and checks what each accepts, the size it reports
 * and the title or date it pulls out. The helpers in the anonymous namespace build container
 * pieces (IFF-style chunks, MIDI tracks, MPEG frame runs, ID3v1, APE tags and Ogg pages). These
 * let the rows in audio_data describe cases no encoder writes, and checkRow judges each row
 * through the columns from the support header. frameHeader and frameRunLeavesHeader reach the MPEG
 * header helpers through the global g_nMpegAudioHeader, which must be set before a call and which
 * a frame run leaves holding the header that stopped it. stopRaised raises the global stop flag
 * around one run. The raw scan lays many files on a simulated disk and reads the results under the
 * results lock.
 */
#include "tst_rec_support.h"

#include "common/RecordingResults.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace rec_test;

// WAV (both forms), AIFF, AU, MIDI and MPEG audio: real files from the fixture script, files built
// here for the cases no tool writes, and hostile headers.
class TestRecAudio : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this after every test function and every data row, so state left by one row's
    // run never reaches the next.
    void cleanup()
    {
        ResetAppState();
        DeviceTable::instance().clear();
    }
    void audio_data();
    // Every row of audio_data is judged by the shared checker against the fields that the row
    // sets.
    void audio() { checkRow(); }
    void rawScanFindsEachWithItsSize();
    void frameHeader_data();
    void frameHeader();
    void frameRunLeavesHeader();
    void stopRaised_data();
    void stopRaised();
};

namespace {

QByteArray audioFixture(const char *name)
{
    // A missing or unreadable fixture ends the whole run through qFatal instead of failing one
    // row, since no row can be judged without its bytes.
    QFile f(QStringLiteral(QUARVEL_FIXTURES "/audio/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

QByteArray chunk(const char *id, const QByteArray &data, bool be = false)
{
    // Four id bytes and then a 32-bit size at offset 4, big-endian when be is set (AIFF, MIDI).
    // The size counts only data and no pad byte is added, so a caller that needs an even length
    // pads the chunk itself, as the IART row does.
    QByteArray c(id, 4);
    put32(c, 4, uint32_t(data.size()), be);
    return c + data;
}

QByteArray pcmFmt()
{
    // A 16-byte fmt body for 8000 Hz mono 8-bit. Its byte rate of 8000 makes every 8000 data bytes
    // one second, so the 16000 sample bytes used below play for 00:00:02.
    QByteArray f;
    put16(f, 0, 1, false);    // PCM
    put16(f, 2, 1, false);    // mono
    put32(f, 4, 8000, false); // sample rate
    put32(f, 8, 8000, false); // byte rate
    put16(f, 12, 1, false);   // block align
    put16(f, 14, 8, false);   // bits
    return f;
}

// RIFF WAVE holding `chunks` behind "fmt ", its RIFF size from its own length.
QByteArray wav(const QList<QByteArray> &chunks)
{
    // The RIFF size is the body length: "WAVE", the 24-byte fmt chunk and the chunks passed in.
    // The 8-byte RIFF header itself is not counted.
    QByteArray body = QByteArray("WAVE") + chunk("fmt ", pcmFmt());
    for (const QByteArray &c : chunks)
        body += c;
    return chunk("RIFF", body);
}

QByteArray infoList(const QList<QByteArray> &subChunks)
{
    // The sub-chunks are joined exactly as given, so any padding has to be inside them already.
    QByteArray body("INFO");
    for (const QByteArray &c : subChunks)
        body += c;
    return chunk("LIST", body);
}

QByteArray mtrk(const QByteArray &events)
{
    // The size is big-endian, as MIDI requires. The events are written raw, so an empty array
    // gives a track of length 0.
    return chunk("MTrk", events, true);
}

QByteArray midi(const QList<QByteArray> &tracks)
{
    // A fixed 6-byte MThd body, then the tracks exactly as passed. Nothing is appended, so any
    // bytes after the last track belong to the row.
    QByteArray b = chunk("MThd", QByteArray::fromHex("000100020060"), true);
    for (const QByteArray &t : tracks)
        b += t;
    return b;
}

// `count` frames of the given four-byte header, each `length` bytes with a filler payload.
QByteArray frames(const char *headerHex, int length, int count)
{
    // Also used for AMR and DSS blocks, where the header can be shorter than four bytes: "3C" with
    // length 32 gives one header byte and 31 filler bytes.
    QByteArray frame = QByteArray::fromHex(headerHex);
    frame.resize(length, '\x55');
    return frame.repeated(count);
}

QByteArray id3v1(const QByteArray &title)
{
    // "TAG", the title, then NUL padding to the fixed 128 bytes, which is why the sizes below add
    // 128.
    QByteArray t = QByteArray("TAG") + title;
    t.resize(128, '\0');
    return t;
}

// An APE tag of one item, with its header and footer.
QByteArray apeTag(const QByteArray &key, const QByteArray &value)
{
    QByteArray item;
    // The item is a little-endian value length and flags, then the key, a NUL and the value. For
    // "Title"/"Hello" that is 8 + 5 + 1 + 5 = 19 bytes.
    put32(item, 0, uint32_t(value.size()), false);
    put32(item, 4, 0, false);
    item += key + QByteArray(1, '\0') + value;
    auto part = [&](bool header) {
        QByteArray p("APETAGEX");
        put32(p, 8, 2000, false);
        // This size counts the item plus the 32-byte footer but not the header (19 + 32 = 51), as
        // APEv2 defines it. The whole tag is 32 + 19 + 32 = 83 bytes.
        put32(p, 12, uint32_t(item.size() + 32), false);
        put32(p, 16, 1, false);
        // Bit 31 says a header is present and bit 29 is set only in the header, so the two
        // otherwise equal parts can be told apart.
        put32(p, 20, header ? 0xA0000000u : 0x80000000u, false);
        p.resize(32, '\0');
        return p;
    };
    return part(true) + item + part(false);
}

// One Ogg page holding `packet` (shorter than 255 bytes), with its checksum.
QByteArray oggPage(const QByteArray &packet)
{
    QByteArray p("OggS");
    // The 27-byte fixed header is zero in every field except "OggS" and the segment count of 1 at
    // offset 26. One lacing byte equal to the packet size follows. A lacing value of 255 would
    // announce another segment, so the packet must be shorter than 255 bytes.
    p.resize(26, '\0');
    p += char(1);
    p += char(packet.size());
    p += packet;
    // CRC-32 over the whole page while the checksum field is still zero: MSB first, polynomial
    // 0x04C11DB7, start value 0, no final XOR. It is stored little-endian at offset 22.
    uint32_t crc = 0;
    for (const char c : std::as_const(p)) {
        crc ^= uint32_t(uint8_t(c)) << 24;
        for (int k = 0; k < 8; ++k)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    put32(p, 22, crc, false);
    return p;
}

// A Vorbis comment header with the encoder text and the comments.
QByteArray vorbisComments(const QByteArray &vendor, const QList<QByteArray> &comments)
{
    // After the type byte and "vorbis" come the vendor length and vendor, the comment count, then
    // each comment with its length in front. All lengths are 32-bit little-endian, written at the
    // current end.
    QByteArray c = QByteArray("\x03vorbis");
    put32(c, c.size(), uint32_t(vendor.size()), false);
    c += vendor;
    put32(c, c.size(), uint32_t(comments.size()), false);
    for (const QByteArray &text : comments) {
        put32(c, c.size(), uint32_t(text.size()), false);
        c += text;
    }
    return c;
}

QByteArray vorbisIdentification()
{
    // Seven bytes of type and "vorbis" plus 23 bytes of 0x01 make 30 bytes, so its page is 28 + 30
    // = 58 bytes.
    return QByteArray("\x01vorbis") + QByteArray(23, '\x01');
}

} // namespace

void TestRecAudio::audio_data()
{
    // Rows set fields by name and the rest keep their defaults. The rows that give only file and
    // formatId are the refusals.
    addColumns();
    const QByteArray pcm = audioFixture("pcm.wav");
    const QByteArray adpcm = audioFixture("adpcm.wav");

    // WAV: the form without "fact" goes to one recogniser, the form with it to the other.
    addRow("wav pcm", {.file = pcm, .formatId = kWavInfo, .accepted = true, .size = kFileLength});
    // The same PCM bytes must fail the fact recogniser, because the file has no "fact" chunk.
    addRow("wav pcm refused as fact form", {.file = pcm, .formatId = kWavFact});
    addRow("wav info: first sub-chunk IART without IPRD, playing time behind",
           {.file = audioFixture("pcm-info.wav"),
            .formatId = kWavInfo,
            .accepted = true,
            .size = kFileLength,
            .title = "Ann00:00:01"});
    addRow("wav adpcm refused as plain form", {.file = adpcm, .formatId = kWavInfo});
    // ffmpeg puts its INFO list between "fact" and "data": the data behind it still counts.
    addRow("wav adpcm: LIST between fact and data",
           {.file = adpcm, .formatId = kWavFact, .accepted = true, .size = kFileLength});
    // At the byte rate of 8000 from pcmFmt these 16000 bytes play two seconds, and that time is
    // appended to the expected title.
    const QByteArray samples(16000, '\x80');
    // "Anne\0" is 5 bytes, so a pad byte follows outside the chunk's size and the walk must step
    // over it to reach IPRD. The expected title shows that IPRD wins over IART when both exist.
    addRow("wav info: IART padded to even, then IPRD",
           {.file = wav({infoList({chunk("IART", QByteArray("Anne\0", 5)) + QByteArray(1, '\0'),
                                   chunk("IPRD", QByteArray("Album\0", 6))}),
                         chunk("data", samples)}),
            .formatId = kWavInfo,
            .accepted = true,
            .size = kFileLength,
            .title = "Album00:00:02"});
    addRow("wav info: first sub-chunk INAM",
           {.file = wav({infoList({chunk("INAM", QByteArray("Name\0", 5))}), chunk("data", samples)}),
            .formatId = kWavInfo,
            .accepted = true,
            .size = kFileLength,
            .title = "Name00:00:02"});
    {
        // A fact chunk, then "data" declaring 0xFFFFFFF0 bytes with no samples behind it. The
        // expected end is the header length plus that size in 64 bits, past 4 GiB, where a 32-bit
        // sum would wrap.
        QByteArray huge = wav({chunk("fact", QByteArray(4, '\0'))});
        huge += QByteArray("data");
        put32(huge, huge.size(), 0xFFFFFFF0u, false);
        addRow("wav fact: data size near 4 GiB keeps a 64-bit end",
               {.file = huge,
                .formatId = kWavFact,
                .accepted = true,
                .size = qint64(huge.size()) + 0xFFFFFFF0ll});
        QByteArray farFmt = wav({chunk("data", samples)});
        // Offset 16 is the "fmt " size, just after "RIFF", its size and "WAVE". Setting it far
        // past the bytes read must make the recogniser refuse the file rather than read out of
        // range.
        put32(farFmt, 16, 0xFFFFFFF0u, false);
        addRow("wav info: fmt size past the read", {.file = farFmt, .formatId = kWavInfo});
        QByteArray noFact = wav({chunk("data", samples)});
        addRow("wav fact: no fact chunk", {.file = noFact, .formatId = kWavFact});
    }

    // AIFF: the FORM size, a title from "(c) ", a date from "ANNO".
    addRow("aiff with (c)", {.file = audioFixture("tone.aiff"),
                             .formatId = kAiff,
                             .accepted = true,
                             .size = kFileLength,
                             .exact = 1,
                             .title = "Quarvel"});
    {
        // The ANNO text is 30 bytes with its NUL. The row expects both the compact date and a
        // formatted form of it as the title.
        QByteArray body = QByteArray("AIFC") +
                          chunk("ANNO", QByteArray("Recorded: 2010-08-15 14:30:00\0", 30), true) +
                          chunk("SSND", QByteArray(600, '\x01'), true);
        addRow("aifc with ANNO date", {.file = chunk("FORM", body, true),
                                       .formatId = kAiff,
                                       .accepted = true,
                                       .size = kFileLength,
                                       .exact = 1,
                                       .title = "(Aug 15, 2010 02:30 PM)",
                                       .date = "20100815143000"});
        // A FORM whose type is ILBM is not audio, so the AIFF recogniser must refuse it.
        addRow(
            "form without AIFF",
            {.file = chunk("FORM", QByteArray("ILBM") + QByteArray(600, '\x02'), true), .formatId = kAiff});
    }

    // AU: data offset plus data size.
    addRow("au", {.file = audioFixture("tone.au"), .formatId = kAu, .accepted = true, .size = kFileLength});

    // MIDI: the tracks up to the first that is not "MTrk"; the title from a track name.
    {
        // t1 has no name and t2 carries a name event with "Song", so the title comes from the
        // second track. The size of two.size() leaves out the trailing "garbage".
        const QByteArray t1 = mtrk(QByteArray::fromHex("00903C40600000FF2F00"));
        const QByteArray t2 =
            mtrk(QByteArray::fromHex("00FF0304") + "Song" + QByteArray::fromHex("00FF2F00"));
        const QByteArray two = midi({t1, t2});
        addRow("midi: second track named", {.file = two + "garbage",
                                            .formatId = kMidi,
                                            .accepted = true,
                                            .size = two.size(),
                                            .title = "Song"});
        // The expected size ends with the empty track, so t2 behind it is not counted.
        const QByteArray empty = midi({t1, mtrk(QByteArray()), t2});
        addRow(
            "midi: a track of length 0 ends the walk",
            {.file = empty, .formatId = kMidi, .accepted = true, .size = qint64(empty.size() - t2.size())});
        // A header with no tracks is refused even though bytes follow it.
        addRow("midi: header without tracks", {.file = midi({}) + "junkjunk", .formatId = kMidi});
    }

    // MPEG-1 Layer III, 128 kbit/s, 44100 Hz, stereo, no padding: 417-byte frames.
    const QByteArray cbr = frames("FFFB9000", 417, 1300);
    // 1300 × 417 = 542100 bytes. An MPEG-1 Layer III frame holds 1152 samples, so 1300 × 1152 /
    // 44100 ≈ 33.96 s, shown cut down to 00:00:33. The 0x11 junk after the frames holds no sync.
    const QByteArray junk = QByteArray(3000, '\x11');
    addRow("mp3 cbr walked frame by frame", {.file = cbr + junk,
                                             .formatId = kMp3FrameFB,
                                             .accepted = true,
                                             .size = 542100,
                                             .exact = 1,
                                             .title = "00:00:33"});
    // The ID3v1 tag adds 128 bytes (542228), and its title comes before the playing time.
    addRow("mp3 cbr with ID3v1: title, then playing time", {.file = cbr + id3v1("Song") + junk,
                                                            .formatId = kMp3FrameFB,
                                                            .accepted = true,
                                                            .size = 542228,
                                                            .exact = 1,
                                                            .title = "Song-00:00:33"});
    // The frames with a different header that follow are not counted, so the size stays 542100.
    addRow("mp3 bitrate change ends the stream", {.file = cbr + frames("FFFBA000", 522, 100) + junk,
                                                  .formatId = kMp3FrameFB,
                                                  .accepted = true,
                                                  .size = 542100,
                                                  .exact = 1,
                                                  .title = "00:00:33"});
    // 1000 × 417 = 417000 bytes, under 512 KiB (524288), so the stream is refused.
    addRow("mp3 of 512 KiB or less", {.file = frames("FFFB9000", 417, 1000) + junk, .formatId = kMp3FrameFB});
    {
        // The ID3v2 size is syncsafe, 7 bits per byte: 1 × 128 + 0x7F = 255. Adding the 10-byte
        // tag header gives 265, the length the resize pads the tag to before cbr.
        QByteArray tagged = QByteArray("ID3\x03\0\0", 6) + QByteArray::fromHex("0000017F");
        tagged.resize(265, '\0');
        addRow("mp3 ID3v2 size 00 00 01 7F puts the first frame at 265", {.file = tagged + cbr + junk,
                                                                          .formatId = kMp3FrameFB,
                                                                          .accepted = true,
                                                                          .size = 265 + 542100,
                                                                          .exact = 1,
                                                                          .title = "00:00:33"});
        // An ID3v2 tag with no frame behind it ends the walk instead of reading the same bytes again.
        QByteArray lonely = QByteArray("ID3\x03\0\0", 6) + QByteArray::fromHex("00000100");
        // The syncsafe size 00 00 01 00 is 128, so the tag ends at 138 and only zeros follow up to
        // 4000 bytes.
        lonely.resize(4000, '\0');
        addRow("mp3 ID3v2 with no frame behind it", {.file = lonely, .formatId = kMp3FrameFB});
    }
    // MPEG-2 Layer III, 64 kbit/s, 22050 Hz: 72 x 64000 / 22050 = 208 bytes a frame.
    addRow("mp3 MPEG-2 frame length", {.file = frames("FFF38000", 208, 2700) + junk,
                                       .formatId = kMp3FrameFB,
                                       .accepted = true,
                                       .size = 208 * 2700,
                                       .exact = 1,
                                       .title = "00:01:10"});
    {
        // A Xing frame gives the stream's length (MPEG-1 stereo: 36 bytes after the frame start).
        QByteArray xing = frames("FFFB9000", 417, 1);
        // The Xing magic goes inside the first frame's payload, replacing filler bytes.
        putBytes(xing, 36, "Xing");
        // The expected size is this big-endian 600000, not the bytes present (417 × 1301 + 3000),
        // so the length comes from the Xing field rather than from the walk.
        put32(xing, 48, 600000, true);
        addRow("mp3 Xing length without tags",
               {.file = xing + cbr + junk, .formatId = kMp3FrameFB, .accepted = true, .size = 600000});
    }

    // Runs of frames of any layer.
    addRow("mpeg frames: MPEG-1 Layer III fixture", {.file = audioFixture("mpeg1.mp3"),
                                                     .formatId = kMp2FrameFD,
                                                     .accepted = true,
                                                     .size = kFileLength,
                                                     .exact = 1});
    // Fixtures from real encoders must be taken whole, up to their exact length.
    addRow("mpeg frames: MPEG-2 Layer III fixture", {.file = audioFixture("mpeg2.mp3"),
                                                     .formatId = kMp2FrameFD,
                                                     .accepted = true,
                                                     .size = kFileLength,
                                                     .exact = 1});
    addRow("mpeg frames: Layer II fixture", {.file = audioFixture("layer2.mp2"),
                                             .formatId = kMp2FrameFD,
                                             .accepted = true,
                                             .size = kFileLength,
                                             .exact = 1});
    {
        // MPEG-1 Layer I, 32 kbit/s, 44100 Hz: (12 x 32000 / 44100) x 4 = 32 bytes.
        const QByteArray layer1 = frames("FFFF1000", 32, 3);
        // 3 × 32 = 96 bytes. The junk after them adds nothing.
        addRow("mpeg frames: three Layer I frames",
               {.file = layer1 + junk, .formatId = kMp2FrameFD, .accepted = true, .size = 96, .exact = 1});
        // The row expects a run of only two frames to be refused.
        addRow("mpeg frames: two frames then garbage",
               {.file = frames("FFFF1000", 32, 2) + junk, .formatId = kMp2FrameFD});
        // The tag is 83 bytes, so the size is 96 + 83 = 179, and the title comes from the tag's
        // Title item.
        const QByteArray ape = apeTag("Title", "Hello");
        addRow("mpeg frames: APE tag of its own length", {.file = layer1 + ape + junk,
                                                          .formatId = kMp2FrameFD,
                                                          .accepted = true,
                                                          .size = 96 + ape.size(),
                                                          .exact = 1,
                                                          .title = "Hello"});
        // Both tags are counted (96 + 83 + 128 = 307), and the ID3v1 title replaces the one from
        // the APE tag.
        addRow("mpeg frames: APE then ID3v1", {.file = layer1 + ape + id3v1("Last") + junk,
                                               .formatId = kMp2FrameFD,
                                               .accepted = true,
                                               .size = 96 + ape.size() + 128,
                                               .exact = 1,
                                               .title = "Last"});
    }

    // Ogg: the pages of Vorbis or Speex; title and encoder date from the Vorbis comments.
    addRow("ogg vorbis with title", {.file = audioFixture("vorbis.ogg"),
                                     .formatId = kOgg,
                                     .accepted = true,
                                     .size = kFileLength,
                                     .exact = 1,
                                     .title = "Ogg Title"});
    // The Speex stream has no Vorbis comments, so no title is expected.
    addRow("ogg speex", {.file = audioFixture("speex.ogg"),
                         .formatId = kOgg,
                         .accepted = true,
                         .size = kFileLength,
                         .exact = 1});
    {
        // The date comes from the digits at the end of the vendor text and is appended to the
        // TITLE comment. The ARTIST comment does not enter the title.
        const QByteArray dated =
            oggPage(vorbisIdentification()) +
            oggPage(vorbisComments("Xiph.Org libVorbis I 20050304", {"ARTIST=Me", "TITLE=Night"}));
        addRow("ogg vorbis: Xiph encoder date and title", {.file = dated + "junk",
                                                           .formatId = kOgg,
                                                           .accepted = true,
                                                           .size = dated.size(),
                                                           .exact = 1,
                                                           .title = "Night(Mar 04, 2005 12:00 AM)",
                                                           .date = "20050304"});
        QByteArray video = oggPage(vorbisIdentification());
        putBytes(video, 87, "theora");
        // This single 58-byte page with "theora" placed at offset 87 must be refused as audio.
        addRow("ogg vorbis with theora", {.file = video, .formatId = kOgg});
    }
    {
        // A picture written over the stream from its third sector on: the page it lies in fails
        // its checksum, and the stream ends before that page, so the picture is not stepped over.
        const QByteArray ogg = audioFixture("vorbis.ogg");
        // The first 1024 bytes are two sectors of the stream, and the JPEG follows them. The
        // expected 58 bytes are the first page alone.
        addRow("ogg with another file over its rest", {.file = ogg.left(1024) + fixture("jfif.jpg"),
                                                       .formatId = kOgg,
                                                       .accepted = true,
                                                       .size = 58,
                                                       .exact = 1});
        QByteArray flipped = ogg;
        // Byte 100 lies in the second page, since the first ends at 58. One flipped bit breaks
        // that page's CRC, so the stream ends at 58.
        flipped[100] = char(flipped[100] ^ 1);
        addRow("ogg whose second page fails its checksum",
               {.file = flipped, .formatId = kOgg, .accepted = true, .size = 58, .exact = 1});
    }

    // Wave64, CAF, AMR, DSS, RealAudio and sound archives.
    addRow("wave64",
           {.file = audioFixture("tone.w64"), .formatId = kWave64, .accepted = true, .size = kFileLength});
    {
        QByteArray big = audioFixture("tone.w64");
        // The size at offset 16 is set to 30 MiB little-endian, yet the row expects the reported
        // size to be 20 MiB.
        put32(big, 16, 30u << 20, false);
        addRow("wave64 declaring 30 MiB",
               {.file = big, .formatId = kWave64, .accepted = true, .size = 20 << 20});
    }
    addRow("caf from sox",
           {.file = audioFixture("tone.caf"), .formatId = kCaf, .accepted = true, .size = kFileLength});
    addRow("caf from ffmpeg: chan chunk before data",
           {.file = audioFixture("ffmpeg.caf"), .formatId = kCaf, .accepted = true, .size = kFileLength});
    {
        // The 6-byte "#!AMR\n" plus ten one-byte-header 32-byte frames gives 6 + 320 = 326. The
        // "\x04" byte after them starts no 3C frame.
        const QByteArray amr = QByteArray("#!AMR\n") + frames("3C", 32, 10);
        addRow("amr frames of 3C",
               {.file = amr + "\x04junk", .formatId = kAmr, .accepted = true, .size = 6 + 32 * 10});
        // A first frame byte of 0x7F must make the file be refused.
        addRow("amr unknown first frame", {.file = QByteArray("#!AMR\n\x7F") + junk, .formatId = kAmr});
        QByteArray dss = QByteArray("\x02"
                                    "dss");
        // The header is padded to 1536 bytes and ten 512-byte blocks follow: 1536 + 5120 = 6656.
        // The 512 zero bytes after them are not counted.
        dss.resize(1536, '\0');
        dss += frames("000000FF", 512, 10);
        addRow("dss ten blocks",
               {.file = dss + QByteArray(512, '\0'), .formatId = kDss, .accepted = true, .size = 6656});
        // A header followed only by zeros holds no block and is refused.
        addRow("dss without blocks", {.file = dss.left(1536) + QByteArray(1024, '\0'), .formatId = kDss});
        QByteArray ra = QByteArray(".ra\xFD", 4);
        ra.resize(8, '\0');
        ra += "RaTC";
        // "RaTC" sits at offset 8 and the big-endian 1000 at offset 12. The expected 1008 is 8
        // plus that value, while the buffer itself is 16 + 1000 = 1016 bytes.
        put32(ra, 12, 1000, true);
        addRow(
            "realaudio",
            {.file = ra + QByteArray(1000, '\x01'), .formatId = kRealAudio, .accepted = true, .size = 1008});
        // A 12-byte id padded to a 512-byte header. Each entry is a 16-byte head holding 108 at
        // offset 4, the length of the RIFF chunk behind it (8 + 100), so an entry is 124 bytes and
        // the total is 512 + 248 = 760.
        QByteArray archive("ElecbyteSnd\0", 12);
        archive.resize(512, '\0');
        QByteArray entry(16, '\0');
        put32(entry, 4, 108, false);
        entry += chunk("RIFF", QByteArray(100, '\x02'));
        archive += entry + entry;
        addRow("sound archive of two RIFF entries", {.file = archive + junk,
                                                     .formatId = kSndElecbyte,
                                                     .accepted = true,
                                                     .size = 512 + 2 * 124,
                                                     .exact = 1});
    }
    {
        QByteArray riff("RIFF");
        // 148 header bytes, a 108-byte JUNK chunk and a 48-byte LIST chunk make 304. The trailing
        // "\x05junk" is not counted.
        riff.resize(148, '\0');
        riff += chunk("JUNK", QByteArray(100, '\x03')) + chunk("LIST", QByteArray(40, '\x04'));
        addRow("sound vision RIFF form", {.file = riff + "\x05junk",
                                          .formatId = kSoundVisionAudio,
                                          .accepted = true,
                                          .size = riff.size()});
        // A record table whose pointers lead back to themselves: the walk is capped and ends.
        QByteArray table = QByteArray::fromHex("49498A0008000000");
        put16(table, 8, 10, false);
        put32(table, 16, 8, false);
        put32(table, 174, 300, false);
        putBytes(table, 300, "Sound Vision");
        // The row expects acceptance with size 8 despite the pointers that loop.
        addRow("sound vision record table looping on itself",
               {.file = table, .formatId = kSoundVisionAudio, .accepted = true, .size = 8});
        QByteArray far = QByteArray::fromHex("49498A00FFFFFF7F");
        // The row expects refusal when the table lies past the bytes read.
        addRow("sound vision table past the read", {.file = far + junk, .formatId = kSoundVisionAudio});
    }
}

void TestRecAudio::frameHeader_data()
{
    // One 32-bit header, whether it is a valid frame header, and its bitrate in kbit/s.
    QTest::addColumn<uint>("header");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("bitrate");
    QTest::newRow("MPEG-1 Layer III 128") << 0xFFFB9000u << true << 128;
    QTest::newRow("MPEG-1 Layer II 32") << 0xFFFD1000u << true << 32;
    QTest::newRow("MPEG-1 Layer I 32") << 0xFFFF1000u << true << 32;
    QTest::newRow("MPEG-2 Layer III 64") << 0xFFF38000u << true << 64;
    QTest::newRow("MPEG-2 Layer I 128") << 0xFFF78000u << true << 128;
    QTest::newRow("MPEG-2.5 Layer III 8") << 0xFFE31000u << true << 8;
    // From here each header must be rejected. frameHeader reads the bitrate column only for valid
    // rows.
    QTest::newRow("reserved version") << 0xFFEB9000u << false << 0;
    QTest::newRow("reserved layer") << 0xFFF99000u << false << 0;
    QTest::newRow("bitrate index 0") << 0xFFFB0000u << false << 0;
    QTest::newRow("bitrate index 15") << 0xFFFBF000u << false << 0;
    QTest::newRow("sampling-rate index 3") << 0xFFFB9C00u << false << 0;
    QTest::newRow("emphasis 2") << 0xFFFB9002u << false << 0;
    QTest::newRow("no sync") << 0xFF7B9000u << false << 0;
}

void TestRecAudio::frameHeader()
{
    QFETCH(uint, header);
    QFETCH(bool, valid);
    QFETCH(int, bitrate);
    // Both helpers read the header from this global rather than from an argument, so it must be
    // set before either call.
    GlobalApp::g_nMpegAudioHeader = header;
    QCOMPARE(RawFileSys::IsMpegAudioFrameHeader(), valid);
    // The bitrate is asked for only on headers that passed the check.
    if (valid)
        QCOMPARE(RawFileSys::GetMpegAudioBitrate(), bitrate);
}

// The frame run leaves the header that ended it.
void TestRecAudio::frameRunLeavesHeader()
{
    const Outcome o = runRecogniser(frames("FFFF1000", 32, 3) + QByteArray::fromHex("12345678"), kMp2FrameFD,
                                    Placement{0, false});
    QVERIFY(o.accepted);
    QCOMPARE(GlobalApp::g_nMpegAudioHeader, 0x12345678u);
}

// A raised stop ends the walks, and no read of the medium starts after it: nothing is accepted, not
// even what the header alone decides.
void TestRecAudio::stopRaised_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("formatId");
    QTest::addColumn<bool>("accepted");
    // Every row expects refusal once the stop is raised.
    QTest::newRow("WAV") << audioFixture("pcm.wav") << int(kWavInfo) << false;
    QTest::newRow("WAV with fact") << audioFixture("adpcm.wav") << int(kWavFact) << false;
    QTest::newRow("AIFF") << audioFixture("tone.aiff") << int(kAiff) << false;
    QTest::newRow("AU") << audioFixture("tone.au") << int(kAu) << false;
    QTest::newRow("Ogg") << audioFixture("vorbis.ogg") << int(kOgg) << false;
    QTest::newRow("CAF") << audioFixture("tone.caf") << int(kCaf) << false;
    QTest::newRow("MP3") << frames("FFFB9000", 417, 1300) << int(kMp3FrameFB) << false;
    QTest::newRow("MPEG frames") << audioFixture("layer2.mp2") << int(kMp2FrameFD) << false;
    QTest::newRow("Wave64") << audioFixture("tone.w64") << int(kWave64) << false;
}

void TestRecAudio::stopRaised()
{
    QFETCH(QByteArray, file);
    QFETCH(int, formatId);
    QFETCH(bool, accepted);
    // The flag is cleared before the comparison, because a failing QCOMPARE returns at once and
    // would otherwise leave it raised for later tests.
    theApp.g_bStop = 1;
    const Outcome o = runRecogniser(file, uint8_t(formatId), Placement{9, true});
    theApp.g_bStop = 0;
    QCOMPARE(o.accepted, accepted);
}

// A raw scan with the program's own signature list over a disk holding one sound file of each
// kind at odd sectors with random bytes between them: each is found at its sector with its size.
void TestRecAudio::rawScanFindsEachWithItsSize()
{
    QTemporaryDir config;
    QVERIFY(config.isValid());
    // Points the XDG config location at the temporary directory, so any settings the preference
    // call or the scan store there go away with it.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    SetPreviewPreference(false);

    struct Placed
    {
        QByteArray name;
        QByteArray bytes;
        uint64_t sector;
    };
    QList<Placed> files;
    // The sector field starts at 0 and is set by the placement loop below.
    for (const char *name : {"pcm.wav", "pcm-info.wav", "adpcm.wav", "tone.aiff", "tone.au", "vorbis.ogg",
                             "speex.ogg", "tone.w64", "tone.caf", "ffmpeg.caf", "layer2.mp2"})
        files.append({name, audioFixture(name), 0});
    // Built files cover kinds with no fixture: an MP3 with ID3v1 (542228 bytes), a one-track MIDI,
    // an AMR and a DSS of four blocks.
    files.append({"built.mp3", frames("FFFB9000", 417, 1300) + id3v1("Song"), 0});
    files.append({"built.mid",
                  midi({mtrk(QByteArray::fromHex("00FF0304") + "Song" + QByteArray::fromHex("00FF2F00"))}),
                  0});
    files.append({"built.amr", QByteArray("#!AMR\n") + frames("3C", 32, 10), 0});
    {
        QByteArray dss = QByteArray("\x02"
                                    "dss");
        dss.resize(1536, '\0');
        files.append({"built.dss", dss + frames("000000FF", 512, 4), 0});
    }

    // Each file takes the sectors its bytes round up to, then a gap of 1 to 3 sectors, and the
    // next start is pushed to an odd sector. For example, a 1000-byte file at sector 3 takes 2
    // sectors, and with a gap of 1 the next start of 6 becomes 7. The fixed seed keeps the layout
    // the same on every run.
    uint64_t next = 3;
    QRandomGenerator rng(4321);
    for (Placed &p : files) {
        p.sector = next;
        next += (uint64_t(p.bytes.size()) + 511) / 512 + 1 + rng.bounded(3);
        if (next % 2 == 0)
            ++next;
    }
    QList<QPair<uint64_t, QByteArray>> placed;
    for (const Placed &p : files)
        placed.append({p.sector, p.bytes});
    RecordingResults rec;
    // The disk has 16 sectors past the last file's area, so each file's trailing bytes lie inside
    // the medium.
    QVERIFY(scanWithInstalledSignatures(placed, next + 16, 98, rec));

    // The result tables are read under the results lock.
    QMutexLocker lock(&theApp.g_ResultsLock);
    for (const Placed &p : files) {
        // Results are keyed by the start sector, so a null entry means nothing was recognised
        // where the file was placed.
        DosDirRef *found = theApp.g_EntryById.value(p.sector);
        QVERIFY2(found, p.name.constData());
        QVERIFY2(found->pEntry->nSize == quint64(p.bytes.size()), p.name.constData());
    }
}

QTEST_GUILESS_MAIN(TestRecAudio)
#include "tst_rec_audio.moc"

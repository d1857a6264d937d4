/*
 * Checks the recognisers for these container formats with data-driven rows: each _data function
 * calls addColumns and adds rows with a file, a format id and the expected acceptance, size,
 * title, date or exact value, and the matching slot runs checkRow. The helpers in the anonymous
 * namespace assemble each layout: ASF objects inside a header object followed by a data object,
 * RealMedia chunks with index records, an EBML header followed by a Segment, Ogg pages with lacing
 * values, and MXF packets with BER lengths. Three further slots cover whole paths: an MXF file
 * ending exactly at the medium's end, a raw scan of a built disk that must find every fixture at
 * its sector, and the installed header list's extensions. cleanup resets the application state and
 * device table between tests.
 */
#include "rec_container_fixtures.h"
#include "tst_rec_support.h"

#include "common/RecordingResults.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace rec_test;

// ASF, RealMedia, Matroska, Ogg video and MXF: real files from the fixture script, files built
// here for the walks' edges, and hostile lengths.
class TestRecContainerVideo : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        ResetAppState();
        DeviceTable::instance().clear();
    }
    void asf_data();
    void asf() { checkRow(); }
    void realMedia_data();
    void realMedia() { checkRow(); }
    void matroska_data();
    void matroska() { checkRow(); }
    void oggVideo_data();
    void oggVideo() { checkRow(); }
    void mxf_data();
    void mxf() { checkRow(); }
    void mxfEndingWithTheMedium();
    void rawScanFindsEachMovie();
    void rowsNameUsersExtensions();
};

namespace {

// Packs each int into one byte, keeping its low 8 bits, so marker bytes such as 0x80 | n can be
// written inline.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// --- ASF ---

const QByteArray kHeaderGuid = QByteArray::fromHex("3026B2758E66CF11A6D900AA0062CE6C");
const QByteArray kDataGuid = QByteArray::fromHex("3626B2758E66CF11A6D900AA0062CE6C");
const QByteArray kFilePropertiesGuid = QByteArray::fromHex("A1DCAB8C47A9CF118EE400C00C205365");
const QByteArray kCodecListGuid = QByteArray::fromHex("4052D1861D31D011A3A400A0C90348F6");
const QByteArray kDescriptionGuid = QByteArray::fromHex("3326B2758E66CF11A6D900AA0062CE6C");

// An ASF object is a 16-byte GUID followed by its 64-bit little-endian size, written as two 32-bit
// halves. The low half counts the 24 header bytes plus the payload, and the high half is zero.
QByteArray asfObject(const QByteArray &guid, const QByteArray &payload)
{
    QByteArray o = guid;
    put32(o, 16, uint32_t(24 + payload.size()), false);
    put32(o, 20, 0, false);
    return o + payload;
}

// File properties hold a 16-byte file id, the low 32 bits of the file size at payload byte 16, and
// zero padding to 80 bytes, making 104 bytes in all. Several rows expect this size back as the
// carve size.
QByteArray fileProperties(uint32_t fileSize)
{
    QByteArray p(16, '\x07'); // file id
    put32(p, 16, fileSize, false);
    p.resize(80, '\0');
    return asfObject(kFilePropertiesGuid, p);
}

// A codec list has 16 reserved bytes and the count, then `count` entries of 8 bytes each. The rows
// accept one entry as WMA and two as WMV, and the entries' contents are the same in both.
QByteArray codecList(uint32_t count)
{
    QByteArray p(16, '\0');
    put32(p, 16, count, false);
    return asfObject(kCodecListGuid, p + QByteArray(8 * count, '\x01'));
}

// Turns ASCII into UTF-16LE by following each byte with a zero, then adds a 2-byte terminator, so
// "Bob" gives 8 bytes.
QByteArray utf16(const char *text)
{
    QByteArray b;
    for (const char *c = text; *c; ++c)
        b += QByteArray(1, *c) + '\0';
    return b + QByteArray(2, '\0');
}

// The content description stores 16-bit byte lengths of the title and author at payload bytes 0
// and 2. The other three length fields are left zero by the padding to 10 bytes, and the texts
// follow. An empty text has length 0 and no terminator.
QByteArray description(const char *title, const char *author)
{
    const QByteArray t = *title ? utf16(title) : QByteArray();
    const QByteArray a = *author ? utf16(author) : QByteArray();
    QByteArray p;
    put16(p, 0, uint32_t(t.size()), false);
    put16(p, 2, uint32_t(a.size()), false);
    p.resize(10, '\0');
    return asfObject(kDescriptionGuid, p + t + a);
}

// A header object holding `objects`, then a data object of `dataLength` bytes.
QByteArray asfFile(const QList<QByteArray> &objects, uint32_t dataLength = 200)
{
    QByteArray inner;
    for (const QByteArray &o : objects)
        inner += o;
    QByteArray head = kHeaderGuid;
    // The header object's size is 30 bytes (GUID, size, object count and two reserved bytes) plus
    // the inner objects.
    put32(head, 16, uint32_t(30 + inner.size()), false);
    put32(head, 20, 0, false);
    put32(head, 24, uint32_t(objects.size()), false);
    // Writes the two reserved bytes as 0x01 then 0x02 in little-endian order.
    put16(head, 28, 0x0201, false);
    QByteArray data = kDataGuid;
    put32(data, 16, dataLength, false);
    put32(data, 20, 0, false);
    // The data object's size includes its own 24-byte header, so the buffer grows to dataLength
    // with 0x5A filler. A dataLength below 24 would cut into that header.
    data.resize(qsizetype(dataLength), '\x5A');
    return head + inner + data;
}

// --- RealMedia ---

QByteArray rmChunk(const char *tag, const QByteArray &payload)
{
    QByteArray c(tag, 4);
    // RealMedia chunks store a big-endian size that also counts the 8-byte tag and size.
    put32(c, 4, uint32_t(8 + payload.size()), true);
    return c + payload;
}

QByteArray rmHeader(uint32_t milliseconds)
{
    // .RMF with a 10-byte payload is 18 bytes and PROP with 42 is 50, so the header is 68 bytes.
    QByteArray rmf = rmChunk(".RMF", QByteArray(10, '\0'));
    QByteArray prop(42, '\0');
    // This field holds the duration in milliseconds; the rows below expect 95000 to give the title
    // "00-01-35", one minute 35 seconds.
    put32(prop, 22, milliseconds, true); // +30 from the chunk's start
    return rmf + rmChunk("PROP", prop);
}

// An index chunk of `records` records naming `next` as the next index.
QByteArray rmIndex(uint32_t records, uint32_t next)
{
    // The size field after INDX stays zero. The rows expect the index's extent to come from 20
    // header bytes plus 14 per record, e.g. 20 + 3 * 14 = 62 for three records.
    QByteArray p(12, '\0');
    put32(p, 2, records, true); // +10
    put32(p, 8, next, true);    // +16
    return QByteArray("INDX") + QByteArray(4, '\0') + p + QByteArray(14 * records, '\x03');
}

// A stream's properties with a logical-file property "Creation Date".
QByteArray mdprWithDate(const QByteArray &date)
{
    // The name length is the single byte 13, the length of "Creation Date".
    QByteArray p("logical-fileinfo");
    p += char(13);
    p += "Creation Date";
    p += QByteArray(4, '\0'); // type
    QByteArray length;
    put16(length, 0, uint32_t(date.size()), true);
    // Six zero bytes lead the MDPR payload, the date length is 16-bit big-endian, and 8 zero bytes
    // follow the date.
    return rmChunk("MDPR", QByteArray(6, '\0') + p + length + date + QByteArray(8, '\0'));
}

// --- Matroska ---

// The EBML header of `headerLength` bytes and a Segment whose 8-byte size is `segmentSize`.
QByteArray mkvStart(int headerLength, uint32_t segmentSize)
{
    // Writes the EBML header ID, then a one-byte size carrying its 0x80 marker. The 5 header bytes
    // plus headerLength - 5 filler bytes make headerLength in all, so headerLength - 5 has to fit
    // in 7 bits.
    QByteArray b = bytesOf({0x1A, 0x45, 0xDF, 0xA3, 0x80 | (headerLength - 5)});
    b.resize(headerLength, '\x42');
    // The Segment ID is followed by a size starting with 0x01, the marker of an 8-byte size. Three
    // zero bytes follow, and put32 appends the low 32 bits big-endian, so the Segment header is 12
    // bytes and the expected size is headerLength + 12 + segmentSize.
    b += bytesOf({0x18, 0x53, 0x80, 0x67, 0x01, 0, 0, 0});
    put32(b, b.size(), segmentSize, true);
    return b;
}

// --- Ogg ---

QByteArray oggPage(const QByteArray &packet, uint32_t serial = 0)
{
    // Builds a 27-byte Ogg page header: the capture pattern, zeros for the other fields including
    // the checksum, the serial number at byte 14 and the segment count at byte 26.
    QByteArray p("OggS");
    p.resize(26, '\0');
    put32(p, 14, serial, false);
    QByteArray lacing;
    qsizetype left = packet.size();
    // Lacing values are 255 for each full segment and a last one below 255, which may be 0. A
    // 600-byte packet gives 255, 255, 90, and a 510-byte packet gives 255, 255, 0.
    do {
        const qsizetype n = std::min<qsizetype>(left, 255);
        lacing += char(n);
        left -= n;
        if (n < 255)
            break;
    } while (true);
    p += char(lacing.size());
    return p + lacing + packet;
}

QByteArray vorbisComments(const QByteArray &vendor, const QList<QByteArray> &comments)
{
    // The Vorbis comment header is packet type 3 and "vorbis", then little-endian 32-bit lengths
    // before the vendor and before each comment, and the framing byte 1 at the end.
    QByteArray c = QByteArray("\x03vorbis");
    put32(c, c.size(), uint32_t(vendor.size()), false);
    c += vendor;
    put32(c, c.size(), uint32_t(comments.size()), false);
    for (const QByteArray &text : comments) {
        put32(c, c.size(), uint32_t(text.size()), false);
        c += text;
    }
    return c + '\x01';
}

QByteArray theoraStart()
{
    // A Theora identification packet of 7 + 35 = 42 bytes in one page.
    return oggPage(QByteArray("\x80theora") + QByteArray(35, '\x03'));
}

// --- MXF ---

// A packet with the given 16-byte key start and BER length form.
QByteArray mxfPacket(const QByteArray &keyStart, int form, uint32_t length)
{
    // The 16-byte key is the given start padded with 0x0D, followed by the BER form byte.
    QByteArray p = keyStart;
    p.resize(16, '\x0D');
    p += char(form);
    // Form 0x83 carries 3 big-endian length bytes, 0x87 carries 7 and 0x88 carries 8, with the
    // upper ones zero. Any other form gets no length bytes, though `length` bytes of payload are
    // still appended.
    if (form == 0x83) {
        p += char(length >> 16);
        p += char(length >> 8);
        p += char(length);
    } else if (form == 0x87 || form == 0x88) {
        p += QByteArray(form == 0x87 ? 3 : 4, '\0');
        put32(p, p.size(), length, true);
    }
    return p + QByteArray(qsizetype(length), '\x11');
}

const QByteArray kPartitionKey = QByteArray::fromHex("060E2B34020501010D01020101020400");
const QByteArray kMetadataKey = QByteArray::fromHex("060E2B3402530101");

} // namespace

void TestRecContainerVideo::asf_data()
{
    addColumns();
    const QByteArray wmv = containerVideo("movie.wmv");
    const QByteArray wma = containerVideo("song.wma");
    // ffmpeg puts the description ahead of the codec list: the codecs still decide the type.
    addRow("ffmpeg wmv",
           {.file = wmv, .formatId = kWmv, .accepted = true, .size = kFileLength, .title = "Holiday"});
    addRow("ffmpeg wmv is no audio", {.file = wmv, .formatId = kWma});
    // Its description has an empty title and the author "Ann".
    addRow("ffmpeg wma",
           {.file = wma, .formatId = kWma, .accepted = true, .size = kFileLength, .title = "Ann"});
    addRow("ffmpeg wma is no video", {.file = wma, .formatId = kWmv});

    // The file properties' size (5000) is larger than header and data objects.
    const QByteArray oneCodec = asfFile({fileProperties(5000), codecList(1)});
    // The file is only 182 + 200 = 382 bytes (header 30 + 104 + 48, then the data object), yet the
    // expected size is the 5000 from the file properties.
    addRow("one codec: audio", {.file = oneCodec, .formatId = kWma, .accepted = true, .size = 5000});
    addRow("one codec: no video", {.file = oneCodec, .formatId = kWmv});
    const QByteArray twoCodecs = asfFile({fileProperties(5000), codecList(2)});
    addRow("two codecs: video", {.file = twoCodecs, .formatId = kWmv, .accepted = true, .size = 5000});
    addRow("two codecs: no audio", {.file = twoCodecs, .formatId = kWma});
    // The header and data objects reach further than the stated file size.
    const QByteArray larger = asfFile({fileProperties(300), codecList(2)}, 2000);
    // The header takes 30 + 104 + 56 = 190 bytes and the data object 2000, giving 2190. That is
    // beyond the stated 300, so the expected size is the bytes' own length.
    addRow("header and data beyond the file size",
           {.file = larger, .formatId = kWmv, .accepted = true, .size = larger.size()});
    addRow("codec list before the description",
           {.file = asfFile({fileProperties(5000), codecList(2), description("Walk", "")}),
            .formatId = kWmv,
            .accepted = true,
            .size = 5000,
            .title = "Walk"});
    addRow("author when the title is empty",
           {.file = asfFile({fileProperties(5000), codecList(1), description("", "Bob")}),
            .formatId = kWma,
            .accepted = true,
            .size = 5000,
            .title = "Bob"});
    // Without file properties the file is still accepted, with an expected size of 0.
    addRow("no file properties: accepted unsized",
           {.file = asfFile({codecList(2)}), .formatId = kWmv, .accepted = true, .size = 0});
    addRow("no codec list: either type",
           {.file = asfFile({fileProperties(5000)}), .formatId = kWma, .accepted = true, .size = 5000});
    // Only the header object is searched: another ASF file close behind does not decide.
    addRow("next file's objects are not read", {.file = wmv + QByteArray(3, '\0') + wma, .formatId = kWma});
    // The size stops at the end of the first file's data object, not at the second file behind the
    // 3 zero bytes.
    addRow("next file does not change the size", {.file = wmv + QByteArray(3, '\0') + wma,
                                                  .formatId = kWmv,
                                                  .accepted = true,
                                                  .size = wmv.size(),
                                                  .title = "Holiday"});
    // A header length past the medium: the data object cannot be read.
    QByteArray far = oneCodec;
    // Offset 16 is the header object's size, so the data object would start near 4 GiB.
    put32(far, 16, 0xFFFFFF00, false);
    addRow("header length past the medium", {.file = far, .formatId = kWma});
    // These 64 bytes do not start with the header GUID, and the file is declined.
    addRow("not ASF", {.file = QByteArray(64, '\x30'), .formatId = kWma});
}

void TestRecContainerVideo::realMedia_data()
{
    addColumns();
    const QByteArray rm = containerVideo("movie.rm");
    // One second of play time gives the title; the index closes the file.
    addRow("ffmpeg rm with an index",
           {.file = rm, .formatId = kRealMedia, .accepted = true, .size = kFileLength, .title = "00-00-01"});
    // Cutting at the last INDX leaves no index, and the file is declined.
    addRow("no index: rejected", {.file = rm.left(rm.lastIndexOf("INDX")), .formatId = kRealMedia});

    const QByteArray head = rmHeader(95000);
    const QByteArray data = rmChunk("DATA", QByteArray(300, '\x44'));
    const QByteArray last = head + data + rmIndex(3, 0);
    addRow("last index of three records", {.file = last,
                                           .formatId = kRealMedia,
                                           .accepted = true,
                                           .size = head.size() + data.size() + 20 + 42,
                                           .title = "00-01-35"});
    // A chain: the first index names a later one, which ends the file.
    QByteArray chain = head + data;
    const qsizetype first = chain.size();
    chain += rmIndex(0, 0) + QByteArray(40, '\x21');
    const qsizetype second = chain.size();
    chain += rmIndex(1, 0);
    // Patches the first index's next-index field, 16 bytes in, with the second index's absolute
    // offset. The expected size ends 34 bytes (20 + 14) behind that second index.
    put32(chain, first + 16, uint32_t(second), true);
    addRow(
        "index chain",
        {.file = chain, .formatId = kRealMedia, .accepted = true, .size = second + 34, .title = "00-01-35"});
    // A next offset behind the index: the size is the index offset + that number.
    QByteArray back = head + data + rmIndex(0, 40);
    // head is 68 bytes and data 308, so the index sits at 376 and the expected size is 376 + 40 =
    // 416.
    addRow("next index offset smaller", {.file = back,
                                         .formatId = kRealMedia,
                                         .accepted = true,
                                         .size = head.size() + data.size() + 40,
                                         .title = "00-01-35"});
    QByteArray self = head + data + rmIndex(0, 0);
    // Points the index's next field at the index's own offset. The walk stops there, and the
    // expected size ends where the index starts, leaving the index out.
    put32(self, head.size() + data.size() + 16, uint32_t(head.size() + data.size()), true);
    addRow("index naming itself ends the walk", {.file = self,
                                                 .formatId = kRealMedia,
                                                 .accepted = true,
                                                 .size = head.size() + data.size(),
                                                 .title = "00-01-35"});
    // The stream's date "2005:03:04 10:11:12" fills both the title and the date column, and the
    // expected title carries no duration text.
    const QByteArray dated = rmHeader(500) + mdprWithDate("2005:03:04 10:11:12") + data;
    addRow("creation date of a stream", {.file = dated + rmIndex(0, 0),
                                         .formatId = kRealMedia,
                                         .accepted = true,
                                         .size = dated.size() + 20,
                                         .title = "(Mar 04, 2005 10-11 AM)",
                                         .date = "20050304101112"});
    // Overwrites bytes 4 to 7 of the DATA chunk, its size, with 0xFFFFFFF0, and the file is
    // declined.
    addRow("data length near 4 GiB",
           {.file = head + rmChunk("DATA", QByteArray(4, '\0')).replace(4, 4, "\xFF\xFF\xFF\xF0"),
            .formatId = kRealMedia});
    // Unlike the AVI walk, an unknown chunk here leads to rejection.
    addRow("unknown chunk", {.file = head + rmChunk("ZZZZ", QByteArray(8, '\0')), .formatId = kRealMedia});
}

void TestRecContainerVideo::matroska_data()
{
    addColumns();
    addRow(
        "ffmpeg mkv",
        {.file = containerVideo("movie.mkv"), .formatId = kMatroska, .accepted = true, .size = kFileLength});
    // WebM's document type is shorter: its Segment stands at 36, right behind the EBML header.
    addRow(
        "ffmpeg webm",
        {.file = containerVideo("movie.webm"), .formatId = kMatroska, .accepted = true, .size = kFileLength});
    addRow("segment at 24", {.file = mkvStart(24, 0x100000) + QByteArray(64, '\x01'),
                             .formatId = kMatroska,
                             .accepted = true,
                             .size = 24 + 12 + 0x100000});
    QByteArray both = mkvStart(40, 100) + QByteArray(100, '\x01');
    // Plants a second Segment ID at byte 24, inside the 40-byte EBML header; the row expects the
    // one at 40 to be used.
    both.replace(24, 4, QByteArray::fromHex("18538067"));
    addRow("segment at 40 taken before 24",
           {.file = both, .formatId = kMatroska, .accepted = true, .size = 40 + 12 + 100});
    QByteArray noSegment = mkvStart(40, 100);
    // Turns the Segment ID at 40 into 19 53 80 67, so no Segment is found.
    noSegment[40] = '\x19';
    addRow("no segment", {.file = noSegment, .formatId = kMatroska});

    // The title: 20 bytes in front of the Duration identifier 44 89 inside the Info element.
    QByteArray titled = mkvStart(24, 200);
    titled += bytesOf({0xEC, 0x89}) + QByteArray(9, '\0'); // 11 bytes of Void at g + 12
    titled += bytesOf({0x15, 0x49, 0xA9, 0x66, 0x40, 60, 0, 0, 16});
    // Pads to 60, so "Holiday" starts at 60 and the 13 zeros behind it put 44 89 at 80, 20 bytes
    // after the title's start.
    titled.resize(24 + 23 + 13, '\0');
    titled += QByteArray("Holiday") + QByteArray(13, '\0') + bytesOf({0x44, 0x89}) + QByteArray(140, '\0');
    // The expected size of 236 is larger than the 222 bytes actually present.
    addRow(
        "title before the duration",
        {.file = titled, .formatId = kMatroska, .accepted = true, .size = 24 + 12 + 200, .title = "Holiday"});
}

void TestRecContainerVideo::oggVideo_data()
{
    addColumns();
    addRow(
        "ffmpeg theora",
        {.file = containerVideo("movie.ogv"), .formatId = kOggVideo, .accepted = true, .size = kFileLength});

    // A page holding a 600-byte packet, laced 255, 255, 90.
    const QByteArray data = oggPage(QByteArray(600, '\x17'));
    const QByteArray three =
        theoraStart() + oggPage(vorbisComments("Xiph.Org libVorbis I 20050304", {"TITLE=Holiday"})) + data;
    addRow("three pages with a date and a title", {.file = three,
                                                   .formatId = kOggVideo,
                                                   .accepted = true,
                                                   .size = kFileLength,
                                                   .title = "Holiday(Mar 04, 2005 12-00 AM)",
                                                   .date = "20050304"});
    // With this vendor string neither a title nor a date is taken, though the file is still
    // accepted.
    addRow("other encoder: no comments read",
           {.file = theoraStart() + oggPage(vorbisComments("Lavf59.27.100", {"title=Holiday"})) + data,
            .formatId = kOggVideo,
            .accepted = true,
            .size = kFileLength});
    // A title comment shorter than its name: nothing is copied.
    addRow("short title comment",
           {.file = theoraStart() + oggPage(vorbisComments("Xiph 20050304", {"title"})) + data,
            .formatId = kOggVideo,
            .accepted = true,
            .size = kFileLength,
            .title = "(Mar 04, 2005 12-00 AM)",
            .date = "20050304"});
    addRow("video stream header", {.file = oggPage(QByteArray("\x01video") + QByteArray(50, '\0')) + data,
                                   .formatId = kOggVideo,
                                   .accepted = true,
                                   .size = kFileLength});
    addRow("skeleton start", {.file = oggPage(QByteArray("fishead") + QByteArray(57, '\0')) + data,
                              .formatId = kOggVideo,
                              .accepted = true,
                              .size = kFileLength});
    // The packet is 40 bytes of 0x09, so acceptance rests on the serial number alone.
    addRow("known serial number", {.file = oggPage(QByteArray(40, '\x09'), 0x46A6AE60) + data,
                                   .formatId = kOggVideo,
                                   .accepted = true,
                                   .size = kFileLength});
    // A Vorbis identification packet alone marks audio, and the file is declined.
    addRow("vorbis audio is not video",
           {.file = oggPage(QByteArray("\x01vorbis") + QByteArray(23, '\0')) + data, .formatId = kOggVideo});
}

void TestRecContainerVideo::mxf_data()
{
    addColumns();
    // ffmpeg writes the length forms 81, 82 and 83 and short lengths: the walk reaches its end.
    addRow("ffmpeg mxf", {.file = containerVideo("movie.mxf"),
                          .formatId = kMxf,
                          .accepted = true,
                          .size = kFileLength,
                          .exact = 1});
    // 20 header bytes plus 88 make a 108-byte first packet.
    const QByteArray first = mxfPacket(kPartitionKey, 0x83, 88);
    const QByteArray two = first + mxfPacket(kMetadataKey, 0x83, 300) + mxfPacket(kMetadataKey, 0x83, 20);
    addRow("two listed packets",
           {.file = two, .formatId = kMxf, .accepted = true, .size = kFileLength, .exact = 1});
    // Covers the 7- and 8-byte length forms and keys that start with neither the partition nor the
    // metadata key's bytes.
    addRow("long length forms", {.file = first + mxfPacket(kMetadataKey, 0x87, 40) +
                                         mxfPacket(bytesOf({0x80, 0x53, 0x08, 0x00}), 0x88, 10) +
                                         mxfPacket(bytesOf({0x96, 0x13, 0xB3, 0x8A}), 0x83, 5),
                                 .formatId = kMxf,
                                 .accepted = true,
                                 .size = kFileLength,
                                 .exact = 1});
    // A key differing from the partition key's start in its fourth byte makes the file declined.
    addRow("second packet outside the list",
           {.file = first + mxfPacket(bytesOf({0x06, 0x0E, 0x2B, 0x35}), 0x83, 30), .formatId = kMxf});
    // A first packet of form 0x80 with no length bytes makes the file declined, though a valid
    // two-packet file follows it.
    addRow("first length form not understood",
           {.file = mxfPacket(kPartitionKey, 0x80, 0) + two, .formatId = kMxf});
    QByteArray huge = two + mxfPacket(kMetadataKey, 0x88, 0);
    // The 8 length bytes of the 0x88 form start 17 bytes into the packet. Filling them with 0xFF
    // ends the walk with the size of the packets before it.
    huge.replace(two.size() + 17, 8, QByteArray(8, '\xFF'));
    addRow("length beyond any medium ends the walk",
           {.file = huge, .formatId = kMxf, .accepted = true, .size = two.size(), .exact = 1});
}

// A file that fills the medium to its last byte: the walk ends there instead of rejecting.
void TestRecContainerVideo::mxfEndingWithTheMedium()
{
    QByteArray file = mxfPacket(kPartitionKey, 0x83, 88) + mxfPacket(kMetadataKey, 0x83, 300);
    // 108 + 320 = 428 bytes come first, so the third packet's 20 header bytes and 576 of payload
    // end exactly at 1024.
    file += mxfPacket(kMetadataKey, 0x83, uint32_t(1024 - file.size() - 20));
    QCOMPARE(file.size(), 1024);
    const Outcome o = runRecogniser(file, kMxf, {0, false}, 0);
    QVERIFY(o.accepted);
    QCOMPARE(o.size, quint64(1024));
    QCOMPARE(o.exact, 1);
}

// A raw scan with the program's own signature list over a disk holding one file of each kind at
// odd sectors with random bytes between them finds each at its sector with its size.
void TestRecContainerVideo::rawScanFindsEachMovie()
{
    QTemporaryDir config;
    QVERIFY(config.isValid());
    // Sends configuration under XDG_CONFIG_HOME into the temporary directory, which is removed
    // when config goes out of scope.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    SetPreviewPreference(false);
    struct Placed
    {
        const char *name;
        QByteArray bytes;
        uint64_t sector;
    };
    QList<Placed> files;
    for (const char *name :
         {"movie.wmv", "song.wma", "movie.rm", "movie.mkv", "movie.webm", "movie.ogv", "movie.mxf"})
        files.append({name, containerVideo(name), 0});
    // Each file starts at the current sector. The next start adds its sector count rounded up, one
    // spare sector and 0 to 2 more, then is bumped to odd. A 1000-byte file at sector 7 takes 2
    // sectors, so the next start is 10, 11 or 12, which become 11, 11 or 13.
    uint64_t next = 7;
    // A fixed seed keeps the placement the same on every run.
    QRandomGenerator rng(2468);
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
    QVERIFY(scanWithInstalledSignatures(placed, next + 16, 55, rec));

    // Maps record ids to folder names from the AddDirToTree calls the recorder saw, so a file's
    // parent id can be turned into its folder's name.
    QHash<quint64, QString> folders;
    for (const RecordingResults::Event &e : rec.only(RecordingResults::Call::AddDirToTree))
        folders.insert(e.record.nId, e.name);
    // g_ResultsLock is held while g_EntryById and its entries are read.
    QMutexLocker lock(&theApp.g_ResultsLock);
    for (const Placed &p : files) {
        // Entries are keyed by their start sector, and a missing entry fails with the file's name.
        DosDirRef *found = theApp.g_EntryById.value(p.sector);
        QVERIFY2(found, p.name);
        QCOMPARE(found->pEntry->nSize, quint64(p.bytes.size()));
    }
    // The codec count files the audio and the video file under their own types.
    auto folderOf = [&](const char *name) {
        // The entry looked up here exists, since the loop above returns from the test on any
        // missing entry.
        for (const Placed &p : files)
            if (qstrcmp(p.name, name) == 0)
                return folders.value(theApp.g_EntryById.value(p.sector)->pEntry->nParentId);
        return QString();
    };
    QCOMPARE(folderOf("movie.wmv"), QStringLiteral("WMV"));
    QCOMPARE(folderOf("song.wma"), QStringLiteral("WMA"));
}

// The file-system walks list a file only when some installed row names its extension: the names
// users' files of these formats (and of EPS and InDesign documents) carry.
void TestRecContainerVideo::rowsNameUsersExtensions()
{
    // Points the header list at the HeaderFile.cfg in the build's binary directory before
    // LoadHeaderList runs.
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR) + QStringLiteral("/HeaderFile.cfg");
    LoadHeaderList();
    for (const char *extension :
         {"wmv", "asf", "wma", "rm", "rmvb", "mkv", "webm", "ogm", "ogv", "mxf", "eps", "epsf", "indd"})
        QVERIFY2(HeaderListHasExtension(QLatin1String(extension)), extension);
}

QTEST_GUILESS_MAIN(TestRecContainerVideo)
#include "tst_rec_containervideo.moc"

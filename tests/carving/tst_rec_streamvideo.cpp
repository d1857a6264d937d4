#include "tst_rec_support.h"

#include <QtTest>

using namespace rec_test;

// Stream and packet video: MPEG program and elementary streams, 192-byte-packet transport streams
// and DV. Real files from scripts/make-fixtures-streamvideo.sh, and streams built here for the walks'
// edges.
class TestRecStreamVideo : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        ResetAppState();
        DeviceTable::instance().clear();
    }
    void mpeg_data();
    void mpeg() { checkRow(); }
    void mpegPs_data();
    void mpegPs() { checkRow(); }
    void transport_data();
    void transport() { checkRow(); }
    void dv_data();
    void dv() { checkRow(); }
    void streamEndingWithTheMedium_data();
    void streamEndingWithTheMedium();
    void failedReadLeavesSizeZero();
    void dvOverFourGiB();
    void rawScanFindsEachStream();
};

namespace {

QByteArray stream(const char *name)
{
    QFile f(QStringLiteral(QUARVEL_FIXTURES "/streamvideo/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    const QByteArray bytes = f.readAll();
    return QByteArray(name).endsWith(".qz") ? qUncompress(bytes) : bytes;
}

QByteArray startCode(uint8_t id)
{
    return QByteArray::fromHex("000001") + char(id);
}

// A packet with a start code and `length` bytes behind its length field.
QByteArray mpegPacket(uint8_t id, uint32_t length, char fill = '\x55')
{
    QByteArray p = startCode(id);
    put16(p, 4, length, true);
    return p + QByteArray(qsizetype(length), fill);
}

QByteArray mpeg1Pack()
{
    return startCode(0xBA) + QByteArray::fromHex("2100010001C33367");
}

QByteArray mpeg2Pack()
{
    return startCode(0xBA) + QByteArray::fromHex("440004000401866CFFF8");
}

// A video elementary stream: sequence header, group of pictures, picture data.
QByteArray elementaryStream(qsizetype length)
{
    QByteArray b = startCode(0xB3) + QByteArray::fromHex("02002013FFFFE018") + startCode(0xB8) +
                   QByteArray::fromHex("00080040") + startCode(0x00) + QByteArray::fromHex("000FFFF8");
    b += QByteArray(length - b.size(), '\x55');
    return b;
}

// Transport packets: a 4-byte time stamp, the sync byte and 187 bytes. The first starts a table
// (47 40 00 10, as the association table a camera writes first); `marker` stands at 215, where a
// camera's program map carries its registration.
QByteArray transportStream(int count, const char *marker, const std::function<uint32_t(int)> &stamp)
{
    QByteArray b;
    for (int k = 0; k < count; ++k) {
        QByteArray p(192, '\x5A');
        put32(p, 0, stamp(k), true);
        p[4] = 0x47;
        p[5] = char(k == 0 ? 0x40 : 0x01);
        p[6] = 0x00;
        p[7] = 0x10;
        b += p;
    }
    if (marker)
        putBytes(b, 215, QByteArray(marker, 4));
    return b;
}

QByteArray rising(int count, const char *marker = "HDMV")
{
    return transportStream(count, marker, [](int k) { return uint32_t(0x100000 + 3000 * k); });
}

// DV frames of 120,000 bytes, each starting with `start`.
QByteArray dvFrames(int count, const QByteArray &start = QByteArray::fromHex("1F07003F"))
{
    QByteArray b;
    for (int k = 0; k < count; ++k)
        b += start + QByteArray(120000 - start.size(), '\x79');
    return b;
}

} // namespace

void TestRecStreamVideo::mpeg_data()
{
    addColumns();
    const QByteArray mpeg1 = stream("mpeg1.mpg");
    addRow("ffmpeg mpeg-1 program stream",
           {.file = mpeg1, .formatId = kMpegPack, .accepted = true, .size = kFileLength, .exact = 1});
    addRow("program end code closes the stream", {.file = mpeg1 + startCode(0xB9),
                                                  .formatId = kMpegPack,
                                                  .accepted = true,
                                                  .size = mpeg1.size() + 4,
                                                  .exact = 1});
    addRow("a pack after the end code goes on", {.file = mpeg1 + startCode(0xB9) + mpeg1,
                                                 .formatId = kMpegPack,
                                                 .accepted = true,
                                                 .size = 2 * mpeg1.size() + 4,
                                                 .exact = 1});
    // A packet whose length overshoots: the packet behind it is found by searching.
    {
        const QByteArray head = mpeg1Pack() + mpegPacket(0xBB, 6);
        QByteArray wrong = mpegPacket(0xE0, 80);
        put16(wrong, 4, 100, true);
        const QByteArray file = head + wrong + mpegPacket(0xE0, 300) + QByteArray(64, '\0');
        addRow("overshooting length is searched past", {.file = file,
                                                        .formatId = kMpegPack,
                                                        .accepted = true,
                                                        .size = head.size() + 86 + 306,
                                                        .exact = 1});
    }
    addRow("no system header",
           {.file = mpeg1Pack() + mpegPacket(0xE0, 100) + QByteArray(64, '\0'), .formatId = kMpegPack});
    addRow("zeros", {.file = QByteArray(1024, '\0'), .formatId = kMpegPack});

    // Elementary streams: the first sequence end not followed by a new sequence.
    QByteArray es = elementaryStream(10000) + startCode(0xB7);
    addRow("sequence end at 10,000",
           {.file = es, .formatId = kMpegSequence, .accepted = true, .size = 10004});
    addRow("new sequence after the end goes on", {.file = es + elementaryStream(5000) + startCode(0xB7),
                                                  .formatId = kMpegSequence,
                                                  .accepted = true,
                                                  .size = 15008});
    const QByteArray ffmpegEs = stream("es.m1v");
    addRow("ffmpeg stream with an end code", {.file = ffmpegEs + startCode(0xB7),
                                              .formatId = kMpegSequence,
                                              .accepted = true,
                                              .size = ffmpegEs.size() + 4});
    // ffmpeg writes no sequence end: accepted with size 0, which the raw scan drops.
    addRow("ffmpeg stream without an end code",
           {.file = ffmpegEs, .formatId = kMpegSequence, .accepted = true, .size = 0});
    // Slices start with start codes: a stretch of 1 MiB without one is no longer the stream.
    addRow("end code within 1 MiB of the last start code",
           {.file = elementaryStream(1000000) + startCode(0xB7),
            .formatId = kMpegSequence,
            .accepted = true,
            .size = 1000004});
    addRow("end code behind 1 MiB without start codes", {.file = elementaryStream(1100000) + startCode(0xB7),
                                                         .formatId = kMpegSequence,
                                                         .accepted = true,
                                                         .size = 0});
    QByteArray userData = es;
    putBytes(userData, 12, QByteArray::fromHex("00000100"));
    addRow("no group or user data at 12", {.file = userData, .formatId = kMpegSequence});
    putBytes(userData, 76, startCode(0xB2));
    addRow("user data at 76", {.file = userData, .formatId = kMpegSequence, .accepted = true, .size = 10004});
}

void TestRecStreamVideo::mpegPs_data()
{
    addColumns();
    addRow("ffmpeg vob", {.file = stream("mpeg2.vob"),
                          .formatId = kMpegPs,
                          .accepted = true,
                          .size = kFileLength,
                          .exact = 1});
    addRow(
        "ffmpeg dvd",
        {.file = stream("dvd.mpg"), .formatId = kMpegPs, .accepted = true, .size = kFileLength, .exact = 1});
    addRow("three packets then zeros",
           {.file = mpeg2Pack() + mpegPacket(0xE0, 2000) + mpegPacket(0xE0, 65000) + mpegPacket(0xC0, 100) +
                    QByteArray(32, '\0'),
            .formatId = kMpegPs,
            .accepted = true,
            .size = 14 + 2006 + 65006 + 106,
            .exact = 1});
    addRow("length 0x9000 is unsigned",
           {.file = mpeg2Pack() + mpegPacket(0xE0, 0x9000) + QByteArray(32, '\0'),
            .formatId = kMpegPs,
            .accepted = true,
            .size = 14 + 6 + 36864,
            .exact = 1});
    // The program end code has no length: the stream ends right behind it.
    const QByteArray vob = stream("mpeg2.vob");
    addRow("program end code", {.file = vob + startCode(0xB9) + QByteArray(32, '\0'),
                                .formatId = kMpegPs,
                                .accepted = true,
                                .size = vob.size() + 4,
                                .exact = 1});
    addRow("pack header alone", {.file = mpeg2Pack() + QByteArray(32, '\0'), .formatId = kMpegPs});
    addRow("mpeg-1 pack", {.file = stream("mpeg1.mpg"), .formatId = kMpegPs});
    addRow("no pack", {.file = mpegPacket(0xE0, 100), .formatId = kMpegPs});
}

void TestRecStreamVideo::transport_data()
{
    addColumns();
    // ffmpeg: service table, association table, then the map with "HDMV" (at 407); the stamps
    // fall from packet to packet, so only the sync bytes decide.
    const QByteArray clip = stream("clip.m2ts");
    addRow("ffmpeg m2ts",
           {.file = clip, .formatId = kHdmvStream, .accepted = true, .size = kFileLength, .exact = 1});
    addRow(
        "association table first",
        {.file = clip.mid(192), .formatId = kHdmvStream, .accepted = true, .size = kFileLength, .exact = 1});
    addRow("1000 packets then zeros",
           {.file = rising(1000), .formatId = kHdmvStream, .accepted = true, .size = 192000, .exact = 1});
    addRow("HDPR",
           {.file = rising(20, "HDPR"), .formatId = kHdmvStream, .accepted = true, .size = 3840, .exact = 1});
    addRow("stamp falls after packet 500",
           {.file = transportStream(1000, "HDMV", [](int k) { return uint32_t(k < 500 ? 5000 + k : k); }),
            .formatId = kHdmvStream,
            .accepted = true,
            .size = 192 * 500,
            .exact = 1});
    // The 30-bit stamp wraps every 40 seconds; the copy bits above it stay as they are.
    addRow("stamp wraps past 2^30",
           {.file = transportStream(
                1000, "HDMV", [](int k) { return 0xC0000000u | ((0x3FFF0000u + 300u * k) & 0x3FFFFFFFu); }),
            .formatId = kHdmvStream,
            .accepted = true,
            .size = 192000,
            .exact = 1});
    addRow("no registration", {.file = rising(20, "XXXX"), .formatId = kHdmvStream});
    QByteArray notTable = rising(20);
    notTable[5] = 0x01;
    addRow("first packet starts no table", {.file = notTable, .formatId = kHdmvStream});

    // HDV camcorder streams: no time stamps compared.
    addRow("TSHV 10 packets then zeros",
           {.file = rising(10, "TSHV"), .formatId = kTshvStream, .accepted = true, .size = 1920, .exact = 1});
    addRow("SDVC with falling stamps",
           {.file = transportStream(30, "SDVC", [](int k) { return uint32_t(100000 - k); }),
            .formatId = kTshvSdvc,
            .accepted = true,
            .size = 30 * 192,
            .exact = 1});
    addRow("SDVS",
           {.file = rising(5, "SDVS"), .formatId = kTshvStream, .accepted = true, .size = 960, .exact = 1});
    addRow("HDMV is no HDV stream", {.file = rising(10), .formatId = kTshvStream});
    // ffmpeg's layout puts the map in the third packet: the HDV rows look at the second only.
    QByteArray hdv = clip;
    hdv.replace(407, 4, "TSHV");
    addRow("HDV marker in the third packet", {.file = hdv, .formatId = kTshvStream});
}

void TestRecStreamVideo::dv_data()
{
    addColumns();
    const QByteArray ntsc = stream("ntsc.dv.qz");
    addRow("ffmpeg ntsc dv", {.file = ntsc, .formatId = kDv, .accepted = true, .size = 240000, .exact = 1});
    addRow("hit and 9 more frames",
           {.file = dvFrames(10), .formatId = kDv, .accepted = true, .size = 1200000, .exact = 1});
    addRow("single frame", {.file = ntsc.left(120000), .formatId = kDv});
    addRow("second frame start form", {.file = dvFrames(3, QByteArray::fromHex("1F550080")),
                                       .formatId = kDv,
                                       .accepted = true,
                                       .size = 360000,
                                       .exact = 1});
    addRow("625-line frames", {.file = dvFrames(3, QByteArray::fromHex("1F0700BF")), .formatId = kDv});
}

// A stream that runs to the last byte of the medium keeps its size: there is nothing behind it to
// read, which ends the walk like a broken pattern.
void TestRecStreamVideo::streamEndingWithTheMedium_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("formatId");
    QTest::newRow("dv") << dvFrames(8) << 58;
    QTest::newRow("hdmv") << rising(32) << 68;
    QTest::newRow("tshv") << rising(32, "TSHV") << 93;
    QTest::newRow("mpeg-2") << stream("mpeg2.vob") << 73;
    QTest::newRow("mpeg-1") << stream("mpeg1.mpg") << 47;
}

void TestRecStreamVideo::streamEndingWithTheMedium()
{
    QFETCH(QByteArray, file);
    QFETCH(int, formatId);
    QCOMPARE(file.size() % 512, 0);
    const Outcome o = runRecogniser(file, uint8_t(formatId), {3, true}, 0);
    QVERIFY(o.accepted);
    QCOMPARE(o.size, quint64(file.size()));
    QCOMPARE(o.exact, 1);
}

// A read that fails inside the medium ends the walk with the size left 0 (the scan drops it). The
// read of a frame start fails when none of its two sectors can be read.
void TestRecStreamVideo::failedReadLeavesSizeZero()
{
    QByteArray disk = dvFrames(5);
    disk.resize(disk.size() + 4096, '\0');
    auto source =
        std::make_shared<FlakySource>(disk, std::vector<std::pair<uint64_t, uint64_t>>{{360000, 361024}});
    DeviceSlot slot;
    slot.source = source;
    DeviceTable::instance().setDisk(0, slot);
    HeaderEntry header;
    std::memset(&header, 0, sizeof header);
    header.FormatId = kDv;
    DosDir out{};
    uint8_t exact = 0;
    RawFileSys raw;
    QVERIFY(raw.CallRecogniser(header, &out, 0x80, 0, &exact, 0));
    QCOMPARE(out.nSize, quint64(0));
}

// A medium of more than 4 GiB of DV frames, made up as it is read.
class DvMedium : public SectorSource
{
public:
    explicit DvMedium(uint64_t frames)
        : m_size(frames * 120000)
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        if (offset >= m_size)
            return 0;
        const uint64_t n = std::min<uint64_t>(length, m_size - offset);
        auto *bytes = static_cast<uint8_t *>(buffer);
        static const uint8_t kStart[4] = {0x1F, 0x07, 0x00, 0x3F};
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t inFrame = (offset + i) % 120000;
            bytes[i] = inFrame < 4 ? kStart[inFrame] : 0x79;
        }
        return int64_t(n);
    }
    int64_t writeAt(uint64_t, const void *, uint32_t) override { return -1; }
    uint64_t size() const override { return m_size; }

private:
    uint64_t m_size;
};

void TestRecStreamVideo::dvOverFourGiB()
{
    const uint64_t frames = 36000; // 4.32 GB
    DeviceSlot slot;
    slot.source = std::make_shared<DvMedium>(frames);
    DeviceTable::instance().setDisk(0, slot);
    HeaderEntry header;
    std::memset(&header, 0, sizeof header);
    header.FormatId = kDv;
    DosDir out{};
    uint8_t exact = 0;
    RawFileSys raw;
    QVERIFY(raw.CallRecogniser(header, &out, 0x80, 0, &exact, 0));
    QCOMPARE(out.nSize, quint64(frames * 120000));
    QCOMPARE(exact, uint8_t(1));
}

// The installed signature list finds every ffmpeg-made stream at odd sectors between random bytes,
// with its size, in the folder of its type.
void TestRecStreamVideo::rawScanFindsEachStream()
{
    struct Placed
    {
        const char *name;
        QByteArray bytes;
        const char *type;
        uint64_t sector = 0;
    };
    QList<Placed> files = {
        {"mpeg1.mpg", stream("mpeg1.mpg"), "MPEG"},
        {"es.m1v", stream("es.m1v") + startCode(0xB7), "MPEG"},
        {"mpeg2.vob", stream("mpeg2.vob"), "MPEG"},
        {"dvd.mpg", stream("dvd.mpg"), "MPEG"},
        {"clip.m2ts", stream("clip.m2ts"), "M2TS"},
        {"camera.m2ts", stream("clip.m2ts").mid(192), "M2TS"},
        {"ntsc.dv", stream("ntsc.dv.qz"), "DV"},
    };
    uint64_t next = 5;
    for (Placed &p : files) {
        p.sector = next;
        next += (uint64_t(p.bytes.size()) + 511) / 512 + 2;
        next |= 1;
    }
    QList<QPair<uint64_t, QByteArray>> placed;
    for (const Placed &p : files)
        placed.append({p.sector, p.bytes});
    RecordingResults rec;
    QVERIFY(scanWithInstalledSignatures(placed, next + 16, 31, rec));

    QHash<quint64, QString> folders;
    for (const RecordingResults::Event &e : rec.only(RecordingResults::Call::AddDirToTree))
        folders.insert(e.record.nId, e.name);
    QMutexLocker lock(&theApp.g_ResultsLock);
    for (const Placed &p : files) {
        DosDirRef *found = theApp.g_EntryById.value(p.sector);
        QVERIFY2(found, p.name);
        QCOMPARE(found->pEntry->nSize, quint64(p.bytes.size()));
        QCOMPARE(folders.value(found->pEntry->nParentId), QString::fromLatin1(p.type));
    }
}

QTEST_GUILESS_MAIN(TestRecStreamVideo)
#include "tst_rec_streamvideo.moc"

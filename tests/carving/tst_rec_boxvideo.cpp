/*
 * Tests the recogniser for box-structured movies: QuickTime, the MP4 family, F4V, MQV and camera
 * movies. The helpers in the unnamed namespace build files as chains of boxes, each an 8-byte
 * length-and-type header followed by its payload; the helpers can also write a false length.
 * movies_data feeds rows through the shared addRow/checkRow columns. cameraKinds calls
 * RawFileSys::CallRecogniser directly on an in-memory image and checks the camera kind, the title
 * and the date text it leaves behind. rawScanFindsEachMovie lays fixture files out on a disk image
 * and checks the global result table after a full signature scan.
 */
#include "rec_video_support.h"
#include "tst_rec_support.h"

#include "common/RecordingResults.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace rec_test;

// QuickTime, the MP4 family, F4V, MQV and camera movies: real files from the fixture script,
// files built here for the cases no tool writes (camera entries, F4V, MQV), and hostile lengths.
class TestRecBoxVideo : public QObject
{
    Q_OBJECT
private slots:
    // Qt runs this after each test run, so the global titles, results and attached images from one
    // row cannot leak into the next.
    void cleanup()
    {
        ResetAppState();
        DeviceTable::instance().clear();
    }
    void movies_data();
    // The row's checks live in checkRow from the shared support header, reading the columns that
    // addColumns declared.
    void movies() { checkRow(); }
    void cameraKinds_data();
    void cameraKinds();
    void rawScanFindsEachMovie();
};

namespace {

// A negative length means "payload plus the 8-byte header", so box("free") is 8 bytes and
// box("mdat", kPayload) is 308. Any other value is written as given, truncated to 32 bits, which
// lets rows declare lengths that disagree with the bytes present.
QByteArray box(const char *type, const QByteArray &payload = QByteArray(), int64_t length = -1)
{
    QByteArray b;
    put32(b, 0, uint32_t(length < 0 ? payload.size() + 8 : length), true);
    return b + QByteArray(type, 4) + payload;
}

// The payload is major brand, 4 zero bytes for the minor version, then three compatible brands: 20
// bytes, so every ftyp built here is 28 bytes long.
QByteArray ftyp(const char *major, const char *c1, const char *c2 = "iso2", const char *c3 = "abcd")
{
    return box("ftyp", QByteArray(major, 4) + QByteArray(4, '\0') + QByteArray(c1, 4) + QByteArray(c2, 4) +
                           QByteArray(c3, 4));
}

// An "mdat" in the 64-bit form: length 1 and the real length behind the type.
QByteArray largeMdat(uint64_t length)
{
    // Length 1 with 8 zero bytes gives a 16-byte header. Bytes 8 to 15 then receive the 64-bit
    // length as high and low halves, and 16 filler bytes follow, for 32 bytes in all whatever
    // length is declared.
    QByteArray b = box("mdat", QByteArray(8, '\0'), 1);
    put32(b, 8, uint32_t(length >> 32), true);
    put32(b, 12, uint32_t(length), true);
    return b + QByteArray(16, '\x55');
}

// The payload puts the time scale at offset 12 and the duration at 16, as in a version-0 movie
// header; 57000 over 600 gives the 95 seconds the camera rows expect.
QByteArray mvhd(uint32_t scale, uint32_t duration)
{
    QByteArray p(12, '\0');
    put32(p, 12, scale, true);
    put32(p, 16, duration, true);
    p += QByteArray(80, '\0');
    return box("mvhd", p);
}

// A camera entry: a JPEG APP1 block whose first directory holds Model and DateTime.
QByteArray cnda(const QByteArray &model, const QByteArray &date, bool bigEndian = false)
{
    QByteArray tiff = tiffHeader(8, bigEndian);
    // The first directory sits at 8 and holds a 2-byte count, two 12-byte entries and a 4-byte
    // next-directory offset, so the strings start at 38. For "Canon EOS 650D" (14 characters) the
    // date starts at 38 + 15 = 53.
    const uint32_t modelAt = 8 + 2 + 2 * 12 + 4;
    const uint32_t dateAt = modelAt + uint32_t(model.size()) + 1;
    // Tag 0x0110 is Model and 0x0132 DateTime, both ASCII (type 2). The date count of 20 is 19
    // characters plus the terminator, and next-directory 0 ends the chain.
    putIfd(tiff, 8, {{0x0110, 2, uint32_t(model.size() + 1), modelAt}, {0x0132, 2, 20, dateAt}}, 0,
           bigEndian);
    putBytes(tiff, modelAt, model + '\0');
    putBytes(tiff, dateAt, date + '\0');
    tiff += QByteArray(32, '\0');
    QByteArray app1 = QByteArray::fromHex("FFD8FFE1");
    // The APP1 length counts its own 2 bytes, the 6-byte "Exif" marker and the TIFF block, hence
    // tiff.size() + 8.
    put16(app1, 4, uint32_t(tiff.size() + 8), true);
    app1 += QByteArray("Exif\0\0", 6) + tiff;
    return box("CNDA", app1);
}

QByteArray quickTime(const QList<QByteArray> &boxes)
{
    QByteArray b = ftyp("qt  ", "qt  ");
    for (const QByteArray &x : boxes)
        b += x;
    return b;
}

QByteArray withBrands(QByteArray file, const char *major, const char *c1)
{
    // Offset 8 is the major brand (after length and type) and offset 16 the first compatible brand
    // (after the minor version). The file is taken by value, so the fixture is left untouched.
    file.replace(8, 4, major);
    file.replace(16, 4, c1);
    return file;
}

// MQV: a 24-byte ftyp naming "mqt " at byte 16.
QByteArray mqv(const QList<QByteArray> &boxes)
{
    // A 16-byte payload makes a 24-byte ftyp, the size the MQV rows rely on.
    QByteArray b =
        box("ftyp", QByteArray("mqt ") + QByteArray(4, '\0') + QByteArray("mqt ") + QByteArray(4, '\0'));
    for (const QByteArray &x : boxes)
        b += x;
    return b;
}

// A camera movie: the atoms start behind a fixed header, at 248 behind an ftyp, else at 200.
QByteArray cameraMovie(bool withFtyp, const QList<QByteArray> &atoms)
{
    // With an ftyp, the 52-byte box is padded with 0x33 up to 248. Without one, the moov box is
    // already 200 bytes, so resize changes nothing.
    QByteArray b = withFtyp ? box("ftyp", QByteArray(44, '\0')) : box("moov", QByteArray(192, '\0'));
    b.resize(withFtyp ? 248 : 200, '\x33');
    for (const QByteArray &x : atoms)
        b += x;
    return b;
}

// Every box carrying this payload is 308 bytes long.
const QByteArray kPayload(300, '\x42');

} // namespace

void TestRecBoxVideo::movies_data()
{
    addColumns();
    const QByteArray mov = video("title.mov");
    const QByteArray mp4 = video("plain.mp4");
    const QByteArray m4a = video("ipod.m4a");
    const QByteArray m4v = video("ipod.m4v");
    const QByteArray gp = video("movie.3gp");
    const QByteArray g2 = video("movie.3g2");

    // QuickTime: the title, the movie's length, the exact-size flag; other brands are not its own.
    addRow("mov titled", {.file = mov,
                          .formatId = kMovFtypQt,
                          .accepted = true,
                          .size = kFileLength,
                          .exact = 1,
                          .title = "Holiday (1 sec)"});
    // Rows that give only a file and a format id expect that recogniser to reject the file.
    addRow("mp4 by the QuickTime row", {.file = mp4, .formatId = kMovFtypQt});
    addRow("mov by the mp4 rows", {.file = mov, .formatId = kM4b});
    const QByteArray moov = box("moov", mvhd(600, 0));
    const QByteArray mdat = box("mdat", kPayload);
    // The QuickTime brand appears only among the compatible brands, and the moov-based row accepts
    // the file.
    addRow("qt as compatible brand only", {.file = ftyp("mp42", "qt  ") + moov + mdat,
                                           .formatId = kMovMoov,
                                           .accepted = true,
                                           .size = kFileLength,
                                           .exact = 1});
    addRow("ftyp moov only", {.file = quickTime({moov}), .formatId = kMovFtypQt});
    addRow("ftyp free mdat", {.file = quickTime({box("free"), mdat}),
                              .formatId = kMovFtypQt,
                              .accepted = true,
                              .size = kFileLength,
                              .exact = 1});
    addRow("no ftyp, moov first", {.file = moov + box("wide") + mdat,
                                   .formatId = kMovMoov,
                                   .accepted = true,
                                   .size = kFileLength,
                                   .exact = 1});
    // The accepted size stops before the unknown box: 28-byte ftyp + 8-byte free + 308-byte mdat =
    // 344.
    addRow("unknown atom ends the walk", {.file = quickTime({box("free"), mdat, box("zzzz", kPayload)}),
                                          .formatId = kMovFtypQt,
                                          .accepted = true,
                                          .size = 28 + 8 + mdat.size(),
                                          .exact = 1});
    // A declared length of 4 is shorter than the 8-byte header, so the walk stops at 344 just as
    // it does for an unknown type.
    addRow("length below the header ends the walk",
           {.file = quickTime({box("free"), mdat, box("skip", kPayload, 4)}),
            .formatId = kMovFtypQt,
            .accepted = true,
            .size = 28 + 8 + mdat.size(),
            .exact = 1});
    // The expected size is 28 + 8 + 4294967295 = 4294967331, more than 32 bits can hold, so the
    // end must be summed in 64 bits.
    addRow("mdat near 4 GiB does not wrap",
           {.file = quickTime({box("free"), box("mdat", kPayload, 0xFFFFFFFF)}),
            .formatId = kMovFtypQt,
            .accepted = true,
            .size = 28 + 8 + qint64(0xFFFFFFFF),
            .exact = 1});
    addRow(
        "moov of 1 GiB rejects",
        {.file = quickTime({box("free"), mdat, box("moov", kPayload, 0x40000000)}), .formatId = kMovFtypQt});
    // Declaring 512 bytes less than the rejecting 1 GiB moov is still accepted, with the size
    // ending before that moov.
    addRow("moov of 1 GiB less a sector ends the walk unread",
           {.file = quickTime({box("free"), mdat, box("moov", kPayload, 0x40000000 - 512)}),
            .formatId = kMovFtypQt,
            .accepted = true,
            .size = 28 + 8 + mdat.size(),
            .exact = 1});
    // A zero scale with a nonzero duration is still accepted over the whole file.
    addRow("time scale 0 adds nothing", {.file = quickTime({box("moov", mvhd(0, 57000)), mdat}),
                                         .formatId = kMovFtypQt,
                                         .accepted = true,
                                         .size = kFileLength,
                                         .exact = 1});

    // MP4 family: each row accepts its brand group, row 61 all of them.
    struct Brand
    {
        const char *name;
        QByteArray file;
        // The format ids whose rows must accept this file; every other id in the loop must reject
        // it.
        QList<int> acceptedBy;
    };
    const QByteArray body = box("free") + box("mdat", kPayload) + box("moov", kPayload);
    const QList<Brand> brands = {
        {"mp4", mp4, {34, 61}},
        {"mp4 faststart", video("faststart.mp4"), {34, 61}},
        {"m4a", m4a, {28, 61}},
        {"m4v", m4v, {35, 61}},
        {"3gp", gp, {36, 61}},
        {"3g2", g2, {60, 61}},
        {"m4b", withBrands(m4a, "M4B ", "M4B "), {61}},
        {"m4b isom", withBrands(m4a, "M4B ", "isom"), {61}},
        {"isom then mp41 is m4v", withBrands(mp4, "isom", "mp41"), {35, 61}},
        {"avc1 compatible is mp4", withBrands(m4a, "abcd", "avc1"), {34, 61}},
        {"qt major", withBrands(mp4, "qt  ", "isom"), {}},
        {"unknown brands", ftyp("abcd", "efgh") + body, {}},
    };
    for (const Brand &b : brands) {
        // Each brand file gets one row per MP4-family id, so a brand listed for no id, such as "qt
        // major", is rejected six times over.
        for (const int id : {28, 34, 35, 36, 60, 61}) {
            const bool accepted = b.acceptedBy.contains(id);
            addRow(qPrintable(QStringLiteral("%1 by %2").arg(QLatin1String(b.name)).arg(id)),
                   {.file = b.file, .formatId = id, .accepted = accepted, .size = kFileLength});
        }
    }
    const QByteArray mp4Head = ftyp("isom", "isom") + box("moov", kPayload);
    // mp4Head is 28 + 308 = 336 bytes, so the expected size is 336 + 5368709120, far past the
    // bytes actually present.
    addRow("mp4 64-bit mdat over 4 GiB", {.file = mp4Head + largeMdat(5ull << 30),
                                          .formatId = kMp4,
                                          .accepted = true,
                                          .size = mp4Head.size() + qint64(5ull << 30)});
    // A 64-bit length of 8 is below the 16-byte large header, so the size ends at the 336-byte
    // head, and the file is still accepted.
    addRow("mp4 64-bit mdat below its header",
           {.file = mp4Head + largeMdat(8), .formatId = kMp4, .accepted = true, .size = mp4Head.size()});
    addRow("mp4 zero length ends", {.file = mp4Head + box("mdat", kPayload, 0),
                                    .formatId = kMp4,
                                    .accepted = true,
                                    .size = mp4Head.size()});

    // F4V: a 28-byte ftyp and the 64-bit mdat such files carry.
    const QByteArray f4vHead = box("ftyp", QByteArray("f4v ") + QByteArray(16, '\0')) + box("moov", kPayload);
    // largeMdat(40) is 32 bytes and the free box adds 8, so the declared 40 ends exactly at the
    // end of the file.
    addRow("f4v", {.file = f4vHead + largeMdat(40) + box("free"),
                   .formatId = kF4v,
                   .accepted = true,
                   .size = kFileLength});
    addRow(
        "f4v 32-bit mdat",
        {.file = f4vHead + box("mdat", kPayload), .formatId = kF4v, .accepted = true, .size = kFileLength});
    addRow("f4v without mdat", {.file = f4vHead + box("free"), .formatId = kF4v});
    addRow("f4v 32-byte ftyp",
           {.file = box("ftyp", QByteArray("f4v ") + QByteArray(20, '\0')) + box("mdat", kPayload),
            .formatId = kF4v});
    // Unlike the MP4 row, a 64-bit length of 15, below its 16-byte header, rejects the F4V file
    // outright.
    addRow("f4v mdat below its header", {.file = f4vHead + largeMdat(15), .formatId = kF4v});

    // MQV.
    addRow("mqv", {.file = mqv({box("prfl", kPayload), box("moov", kPayload), box("mdat", kPayload)}),
                   .formatId = kMqv,
                   .accepted = true,
                   .size = kFileLength});
    const QByteArray mqvBody = mqv({box("moov", kPayload)});
    // mqvBody is the 24-byte ftyp plus a 308-byte moov, 332 bytes, where the zero-length mdat ends
    // the size.
    addRow("mqv zero length ends", {.file = mqvBody + box("mdat", kPayload, 0),
                                    .formatId = kMqv,
                                    .accepted = true,
                                    .size = mqvBody.size()});
    addRow("mqv no box", {.file = mqv({box("zzzz", kPayload)}), .formatId = kMqv});
    QByteArray notMqv = mqv({box("moov", kPayload)});
    // Byte 3 belongs to the ftyp's length field; rewriting it means the header no longer declares
    // 24 bytes.
    notMqv[3] = 0x1C;
    addRow("mqv ftyp of another length", {.file = notMqv, .formatId = kMqv});

    // Camera movies behind their fixed header.
    addRow("camera movie after ftyp",
           {.file = cameraMovie(true, {box("trak", kPayload), box("udta"), box("mdat", kPayload)}),
            .formatId = kCameraMovie,
            .accepted = true,
            .size = kFileLength});
    addRow("camera movie after moov", {.file = cameraMovie(false, {box("wide"), box("mdat", kPayload)}),
                                       .formatId = kCameraMovieWide,
                                       .accepted = true,
                                       .size = kFileLength});
    const QByteArray cam = cameraMovie(true, {box("trak", kPayload)});
    // cam is 248 header bytes plus a 308-byte trak, 556, where the zero-length mdat ends the size.
    addRow("camera movie zero length ends", {.file = cam + box("mdat", kPayload, 0),
                                             .formatId = kCameraMovie,
                                             .accepted = true,
                                             .size = cam.size()});
    addRow("camera movie no atom",
           {.file = cameraMovie(true, {box("moov", kPayload)}), .formatId = kCameraMovie});
}

// The camera entry: its model gives the kind the savers copy by, its date the date text.
void TestRecBoxVideo::cameraKinds_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("date");
    const QByteArray date = "2013:05:12 10:20:30";
    const QByteArray mdat = box("mdat", kPayload);
    // Each movie carries the same 95-second header and date, and gets an mdat only when asked, so
    // rows differ only in the camera entry.
    const auto movie = [&](const QByteArray &model, bool bigEndian = false, bool withMdat = false) {
        return quickTime(
            {box("moov", mvhd(600, 57000) + cnda(model, date, bigEndian)), withMdat ? mdat : QByteArray()});
    };
    const QString dated = QStringLiteral("(May 12, 2013 10-20 AM) (95 sec)");
    // Without an mdat, the only rows accepted are those whose model gives a nonzero kind; the
    // other model below needs its mdat to be accepted.
    QTest::newRow("650D without mdat")
        << movie("Canon EOS 650D") << true << 6 << dated << QByteArray("20130512102030");
    QTest::newRow("60D") << movie("Canon EOS 60D") << true << 1 << dated << QByteArray("20130512102030");
    QTest::newRow("A2200") << movie("Canon PowerShot A2200") << true << 4 << dated
                           << QByteArray("20130512102030");
    // A model one character longer or shorter than a known one is rejected, so matching needs the
    // exact string.
    QTest::newRow("longer model") << movie("Canon EOS 650DX") << false << 0 << QString() << QByteArray();
    QTest::newRow("shorter model") << movie("Canon EOS 65") << false << 0 << QString() << QByteArray();
    QTest::newRow("big-endian entry")
        << movie("Canon EOS 650D", true) << false << 0 << QString() << QByteArray();
    // Without a title or a date the length stands behind the hit sector (0 here).
    QTest::newRow("length only") << quickTime({box("moov", mvhd(600, 57000)), mdat}) << true << 0
                                 << QStringLiteral("0(95 sec)") << QByteArray();
    // A movie atom made of nothing but movie headers is scanned in one pass (each reads as 1 sec).
    QTest::newRow("movie headers throughout")
        << quickTime({box("moov", QByteArray("mvhd").repeated(1 << 19)), mdat}) << true << 0
        << QStringLiteral("0(1 sec)") << QByteArray();
    QTest::newRow("other model with mdat")
        << movie("Canon EOS 5D", false, true) << true << 0 << dated << QByteArray("20130512102030");
}

void TestRecBoxVideo::cameraKinds()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, accepted);
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QByteArray, date);
    // The image rounds the file up to whole 512-byte sectors and adds 8 spare ones; a 1000-byte
    // file gets 2 + 8 = 10.
    MemoryImage image(uint64_t(file.size() + 511) / 512 + 8);
    image.put(0, file);
    const uint8_t drive = image.attach();
    HeaderEntry header;
    // The header is zeroed first, so FormatId is its only nonzero field and selects the QuickTime
    // recogniser.
    std::memset(&header, 0, sizeof header);
    header.FormatId = kMovFtypQt;
    DosDir out{};
    uint8_t exact = 0;
    // The title is global, so it is cleared to keep an earlier row's title from satisfying the
    // comparison below.
    GlobalApp::g_strFileTitle.clear();
    RawFileSys raw;
    QCOMPARE(raw.CallRecogniser(header, &out, drive, 0, &exact, 0), accepted);
    QCOMPARE(int(out.bCameraMovieKind), kind);
    // bCameraMovie is expected to be exactly 1 whenever a kind is set and 0 otherwise.
    QCOMPARE(int(out.bCameraMovie), kind != 0 ? 1 : 0);
    // A rejected file is only checked for an untouched kind; size, title and date are not
    // compared.
    if (!accepted)
        return;
    QCOMPARE(out.nSize, quint64(file.size()));
    QCOMPARE(int(exact), 1);
    QCOMPARE(GlobalApp::g_strFileTitle, title);
    // A null date pointer compares as an empty array, which the rows without a camera entry
    // expect.
    QCOMPARE(out.pDateText ? QByteArray(out.pDateText) : QByteArray(), date);
}

// A raw scan with the program's own signature list over a disk holding one ffmpeg movie of each
// kind at odd sectors with random bytes between them finds each at its sector with its size.
void TestRecBoxVideo::rawScanFindsEachMovie()
{
    // Pointing the standard per-user configuration location at a temporary directory keeps the
    // test's settings in a directory removed when the test ends.
    QTemporaryDir config;
    QVERIFY(config.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    SetPreviewPreference(false);
    struct Placed
    {
        const char *name;
        QByteArray bytes;
        uint64_t sector;
    };
    QList<Placed> files;
    for (const char *name : {"title.mov", "plain.mp4", "faststart.mp4", "ipod.m4a", "ipod.m4v", "movie.3gp",
                             "movie.3g2", "plain.avi", "wide.avi", "xvid.avi", "divx.avi"})
        files.append({name, video(name), 0});
    // The fixed seed makes the random gaps, and therefore every sector, the same on each run.
    uint64_t next = 5;
    QRandomGenerator rng(4321);
    for (Placed &p : files) {
        p.sector = next;
        // Each file takes its sectors rounded up, plus one spare sector and a random gap of 0 to
        // 2. A 1000-byte file at 5 moves next to 8 + gap.
        next += (uint64_t(p.bytes.size()) + 511) / 512 + 1 + rng.bounded(3);
        // Bumping even values keeps every start sector odd.
        if (next % 2 == 0)
            ++next;
    }
    QList<QPair<uint64_t, QByteArray>> placed;
    for (const Placed &p : files)
        placed.append({p.sector, p.bytes});
    RecordingResults rec;
    // The disk ends 16 sectors past the last file.
    QVERIFY(scanWithInstalledSignatures(placed, next + 16, 77, rec));

    // The results table is read under its lock, and g_EntryById is looked up by the start sector
    // each file was placed at.
    QMutexLocker lock(&theApp.g_ResultsLock);
    for (const Placed &p : files) {
        DosDirRef *found = theApp.g_EntryById.value(p.sector);
        QVERIFY2(found, p.name);
        QCOMPARE(found->pEntry->nSize, quint64(p.bytes.size()));
    }
}

// Builds a main without a GUI application; the moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestRecBoxVideo)
#include "tst_rec_boxvideo.moc"

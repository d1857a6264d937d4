/*
 * Checks the AVI and DivX recognisers with data-driven QtTest rows: each _data function declares
 * the columns with addColumns and adds rows naming a file, a format id and the expected
 * acceptance, size and title, and the matching slot runs checkRow on every row. Files come from
 * the video fixtures or are assembled here from RIFF chunks by chunk and aviFile. The cleanup slot
 * resets the application state and the device table, so recognised entries from one test do not
 * carry into the next. Rows that leave .accepted unset expect the recogniser to decline the file.
 */
#include "rec_video_support.h"
#include "tst_rec_support.h"

#include <QtTest>

using namespace rec_test;

// AVI: real files from the fixture script, and files built here for the chunk walk's edges.
class TestRecChunkVideo : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this after each test function; clearing the shared device table and application
    // state keeps one test's results out of the next.
    void cleanup()
    {
        ResetAppState();
        DeviceTable::instance().clear();
    }
    void avi_data();
    void avi() { checkRow(); }
    void divx_data();
    void divx() { checkRow(); }
};

namespace {

// Builds a RIFF chunk from the four-character tag, the length as little-endian 32 bits at byte 4,
// and the payload as given. The length need not match the payload, so chunk("JUNK", 0xFFFFFFF8) is
// only 8 bytes long.
QByteArray chunk(const char *tag, uint32_t length, const QByteArray &payload = QByteArray())
{
    QByteArray c(tag, 4);
    put32(c, 4, length, false);
    return c + payload;
}

// RIFF "AVI " and a main header list giving width and height at bytes 64 and 68.
QByteArray aviFile(uint32_t width, uint32_t height, const QList<QByteArray> &chunks)
{
    // The hdrl list body is its 4-byte type, the 8-byte avih header and 56 zero bytes. Width and
    // height sit 32 and 36 bytes into the avih payload, which is 12 + 32 = 44 and 12 + 36 = 48
    // into this buffer.
    QByteArray hdrl = QByteArray("hdrl") + chunk("avih", 56) + QByteArray(56, '\0');
    put32(hdrl, 12 + 32, width, false);
    put32(hdrl, 12 + 36, height, false);
    // 12 bytes of RIFF header and 8 of LIST header put hdrl at byte 20, so the width lands at 20 +
    // 44 = 64.
    QByteArray b = QByteArray("RIFF") + QByteArray(4, '\0') + "AVI " + chunk("LIST", uint32_t(hdrl.size())) + hdrl;
    for (const QByteArray &c : chunks)
        b += c;
    // The RIFF length counts everything behind its first 8 bytes, including the appended chunks.
    put32(b, 4, uint32_t(b.size() - 8), false);
    return b;
}

} // namespace

void TestRecChunkVideo::avi_data()
{
    addColumns();
    addRow("ffmpeg avi", {.file = video("plain.avi"),
                          .formatId = kAvi,
                          .accepted = true,
                          .size = kFileLength,
                          .title = "(16x16)"});
    addRow("height comes first", {.file = video("wide.avi"),
                                  .formatId = kAvi,
                                  .accepted = true,
                                  .size = kFileLength,
                                  .title = "(16x32)"});
    // A movi list whose stated 0x1000 bytes are all present: the 4-byte type plus 0x1000 - 4
    // filler bytes.
    const QByteArray movi = chunk("LIST", 0x1000, QByteArray("movi") + QByteArray(0x1000 - 4, '\x21'));
    const QByteArray idx1 = chunk("idx1", 0x100, QByteArray(0x100, '\x22'));
    addRow("list and index", {.file = aviFile(640, 480, {movi, idx1}),
                              .formatId = kAvi,
                              .accepted = true,
                              .size = kFileLength,
                              .title = "(480x640)"});
    addRow("size out of range adds no title",
           {.file = aviFile(10000, 480, {movi}), .formatId = kAvi, .accepted = true, .size = kFileLength});
    // The RIFF length of head stops before the appended chunk, and the expected size equals head's
    // size because the walk stops at the unknown tag.
    const QByteArray head = aviFile(0, 0, {movi});
    addRow("unknown chunk ends the walk", {.file = head + chunk("zzzz", 16, QByteArray(16, '\0')),
                                           .formatId = kAvi,
                                           .accepted = true,
                                           .size = head.size()});
    // No fill byte is added behind an odd length: the walk looks right behind the last byte.
    addRow("odd length", {.file = aviFile(0, 0, {chunk("JUNK", 3, "abc") + QByteArray(1, '\0'), idx1}),
                          .formatId = kAvi,
                          .accepted = true,
                          .size = 12 + 8 + 68 + 8 + 3});
    QByteArray pot = chunk("LIST", 64, QByteArray("movi") + QByteArray(8, '\0') + "PotEncoder" + QByteArray(42, '\0'));
    addRow("PotEncoder list is not sized", {.file = aviFile(0, 0, {pot}), .formatId = kAvi});
    // A length near 4 GiB: the next chunk lies past the medium and cannot be read.
    addRow("length near 4 GiB", {.file = aviFile(0, 0, {chunk("JUNK", 0xFFFFFFF8)}), .formatId = kAvi});
    // A RIFF file of type WAVE whose RIFF length is left zero.
    addRow("not AVI", {.file = QByteArray("RIFF") + QByteArray(4, '\0') + "WAVE" + chunk("LIST", 4, "INFO"),
                       .formatId = kAvi});
    // Only an 8-byte movi chunk follows the RIFF header, so no chunk is stepped over and the file
    // is declined.
    addRow("nothing stepped over",
           {.file = QByteArray("RIFF") + QByteArray(4, '\0') + "AVI " + chunk("movi", 4), .formatId = kAvi});
}

// DivX and Xvid: the stream handler decides, and the index chunk ends the file.
void TestRecChunkVideo::divx_data()
{
    addColumns();
    const QByteArray xvid = video("xvid.avi");
    // 16 bytes of JUNK appended behind a complete Xvid file.
    const QByteArray trailing = chunk("JUNK", 16, QByteArray(16, '\0'));
    addRow("xvid", {.file = xvid, .formatId = kDivx, .accepted = true, .size = kFileLength});
    addRow("divx", {.file = video("divx.avi"), .formatId = kDivx, .accepted = true, .size = kFileLength});
    addRow("other handler", {.file = video("plain.avi"), .formatId = kDivx});
    addRow("xvid is an avi too",
           {.file = xvid, .formatId = kAvi, .accepted = true, .size = kFileLength, .title = "(16x16)"});
    // The DivX walk stops at the end of the index and leaves the appended JUNK out, while the AVI
    // row below counts it.
    addRow("index ends the file",
           {.file = xvid + trailing, .formatId = kDivx, .accepted = true, .size = xvid.size()});
    addRow("the avi walk goes on", {.file = xvid + trailing,
                                    .formatId = kAvi,
                                    .accepted = true,
                                    .size = xvid.size() + trailing.size(),
                                    .title = "(16x16)"});
    // The offset of the last idx1 tag. Renaming it leaves a chunk the walk does not know, and the
    // expected size is that offset.
    const qsizetype index = xvid.lastIndexOf("idx1");
    QByteArray noIndex = xvid;
    noIndex.replace(index, 4, "zzzz");
    addRow("no index", {.file = noIndex, .formatId = kDivx, .accepted = true, .size = index});
    QByteArray huge = xvid;
    // The idx1 length field sits 4 bytes behind its tag. With 0xFFFFFFF0 the index ends far past
    // the file, yet the DivX row still expects acceptance with that size, unlike the AVI row with
    // a near-4 GiB JUNK length.
    put32(huge, index + 4, 0xFFFFFFF0, false);
    // The sum index + 8 + 0xFFFFFFF0 is formed in 64 bits.
    addRow("index near 4 GiB",
           {.file = huge, .formatId = kDivx, .accepted = true, .size = index + 8 + qint64(0xFFFFFFF0)});
}

QTEST_GUILESS_MAIN(TestRecChunkVideo)
#include "tst_rec_chunkvideo.moc"

#include "rec_container_fixtures.h"
#include "tst_rec_support.h"

#include "common/RecordingResults.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace rec_test;

// EPS (DOS binary and text headers) and InDesign: Ghostscript files from the fixture script and
// files built here for the comment rules, the page-number blocks and hostile numbers.
class TestRecEps : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        ResetAppState();
        DeviceTable::instance().clear();
    }
    void eps_data();
    void eps() { checkRow(); }
    void indesign_data();
    void indesign() { checkRow(); }
    void rawScanFindsEachDocument();
};

namespace {

// A DOS EPS header naming the PostScript and TIFF sections, followed by `body`.
QByteArray dosEps(uint32_t psOffset, uint32_t psLength, uint32_t tiffOffset, uint32_t tiffLength,
                  const QByteArray &body = QByteArray(200, '\x20'))
{
    QByteArray b = QByteArray::fromHex("C5D0D3C6");
    put32(b, 4, psOffset, false);
    put32(b, 8, psLength, false);
    put32(b, 20, tiffOffset, false);
    put32(b, 24, tiffLength, false);
    put16(b, 28, 0xFFFF, false);
    return b + body;
}

// An InDesign document: the page-number blocks naming `largest` as the last page, and an XMP packet
// of `packetLength` bytes starting 36 bytes into page `largest` + 1 + `pageOffset`.
QByteArray inddFile(uint32_t largest, uint32_t packetLength, bool bigEndian = false, int pageOffset = 0)
{
    const qsizetype packetPage = (qsizetype(largest) + 1 + pageOffset) * 4096;
    const qsizetype end = packetPage + 36 + packetLength;
    QByteArray doc((end + 4095) / 4096 * 4096, '\0');
    putBytes(doc, 0, QByteArray::fromHex("0606EDF5D81D46E5BD31EFE7FE74B71D"));
    putBytes(doc, 16, "DOCUMENT");
    doc[24] = bigEndian ? '\x02' : '\x01';
    put32(doc, 32768 + 128, 3, false);
    put32(doc, 32768 + 4088, largest, false); // the last number of the block
    put32(doc, 36864 + 200, largest / 2, false);
    put32(doc, packetPage + 32, packetLength, bigEndian);
    putBytes(doc, packetPage + 36, "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>");
    putBytes(doc, end - 19, "<?xpacket end=\"w\"?>");
    return doc;
}

} // namespace

void TestRecEps::eps_data()
{
    addColumns();
    // Ghostscript: no title comment, so the creation date's text (line end included) is the title;
    // "(%%EOF)" inside its prolog is code, the file ends with the last line.
    addRow("ghostscript eps", {.file = document("picture.eps"),
                               .formatId = kEpsText,
                               .accepted = true,
                               .size = kFileLength,
                               .title = "D:20100304141100Z\n"});
    addRow("dos eps of ghostscript and tiff", {.file = document("dos.eps"),
                                               .formatId = kEpsDos,
                                               .accepted = true,
                                               .size = kFileLength,
                                               .title = "logo"});

    addRow("dos: tiff behind the postscript",
           {.file = dosEps(30, 10000, 10030, 5000), .formatId = kEpsDos, .accepted = true, .size = 15030});
    addRow("dos: no tiff",
           {.file = dosEps(30, 10000, 0, 0), .formatId = kEpsDos, .accepted = true, .size = 10030});
    addRow("dos: sections at one offset",
           {.file = dosEps(30, 100, 30, 100), .formatId = kEpsDos, .accepted = true});
    addRow("dos: title",
           {.file = dosEps(30, 100, 130, 10, QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%Title: logo.eps\n")),
            .formatId = kEpsDos,
            .accepted = true,
            .size = 140,
            .title = "logo"});
    addRow("dos: postscript past the medium", {.file = dosEps(0xFFFFFF00, 100, 0, 0), .formatId = kEpsDos});

    const QByteArray header("%!PS-Adobe-3.0 EPSF-3.0\n");
    addRow("title and date",
           {.file = header + "%%Title: (logo.eps)\n%%CreationDate: 3/4/2010 2:11 PM\n%%EOF\n",
            .formatId = kEpsText,
            .accepted = true,
            .size = kFileLength,
            .title = "logo"});
    addRow("date without title", {.file = header + "%%CreationDate: 3/4/2010 2:11 PM\n%%EOF\n",
                                  .formatId = kEpsText,
                                  .accepted = true,
                                  .size = kFileLength,
                                  .title = "3/4/2010 2:11 PM\n"});
    addRow("date then title", {.file = header + "%%CreationDate: today\n%%Title: (walk.ai)\n%%EOF\n",
                               .formatId = kEpsText,
                               .accepted = true,
                               .size = kFileLength,
                               .title = "walk"});
    addRow("version 2.0", {.file = QByteArray("%!PS-Adobe-2.0 EPSF-2.0\n%%EOF\n"),
                           .formatId = kEpsText,
                           .accepted = true,
                           .size = 20971520});
    addRow("version 3.1",
           {.file = QByteArray("%!PS-Adobe-3.0 EPSF-3.1\n%%EOF\n"), .formatId = kEpsText, .accepted = true});
    addRow("not EPSF", {.file = QByteArray("%!PS-Adobe-3.0 Query\n%%EOF\n"), .formatId = kEpsText});
    // Version 1.2 ends 11 bytes behind the first "showpage" or 8 behind the first "%%EOF".
    const QByteArray old("%!PS-Adobe-2.0 EPSF-1.2\n0 0 moveto\n");
    addRow(
        "version 1.2 showpage",
        {.file = old + "showpage\n%%EOF\n", .formatId = kEpsText, .accepted = true, .size = old.size() + 11});
    addRow(
        "version 1.2 end comment",
        {.file = old + "%%EOF\nshowpage\n", .formatId = kEpsText, .accepted = true, .size = old.size() + 8});
    // Sized from the first end comment at byte 38 or later: the search starts 14 bytes into the
    // second line.
    const QByteArray box = header + "%%BoundingBox: 0 0 1 1\n";
    const QByteArray plain = box + "0 0 moveto\n%%EOF\n";
    addRow("no data, prolog or setup",
           {.file = plain + "%%EOF\n", .formatId = kEpsText, .accepted = true, .size = plain.size()});
    addRow("end comment inside a line is code",
           {.file = box + "%%BeginProlog\n%%EndProlog\n0 0 moveto currentfile 1(%%EOF)/SubFileDecode filter\n"
                          "flushfile\n%%EOF\n",
            .formatId = kEpsText,
            .accepted = true,
            .size = kFileLength});
    // A setup section with a gradient of hex lines; one byte behind a non-printing block is passed
    // over, so a line stands between its end and "%%EndSetup".
    const QByteArray setup = box +
                             "%%BeginProlog\n/x 1 def\n%%EndProlog\n%%BeginSetup\n%%EOF\n"
                             "Begin_NonPrinting\n_BeginGradient\n<\n" +
                             QByteArray(80, 'A') + "\n" + QByteArray(80, 'B') + "\n>\n_EndGradient\n%" +
                             QByteArray(100, 'x') + "\nEnd_NonPrinting\n\n%%EndSetup\nshow\n%%EOF\n";
    addRow("end comment behind the setup",
           {.file = setup + "%%EOF\n", .formatId = kEpsText, .accepted = true, .size = setup.size()});
    const QByteArray data = box + "%%BeginData: 20 Binary Bytes\n" + QByteArray("abc\n%%EOF\nxyz0123456") +
                            "\n%%EndData\nshowpage\n%%EOF\n";
    addRow("binary data passed over",
           {.file = data, .formatId = kEpsText, .accepted = true, .size = kFileLength});
    // The count (the number in the 15 bytes behind "%%BeginData:") leads far past the read.
    addRow("data count beyond the read", {.file = box + "%%BeginData: 99999999999999 Hex\n%%EOF\n",
                                          .formatId = kEpsText,
                                          .accepted = true,
                                          .size = box.size() + 12 + 99999999999999LL + 23});
}

void TestRecEps::indesign_data()
{
    addColumns();
    addRow("built document",
           {.file = document("plain.indd"), .formatId = kIndd, .accepted = true, .size = kFileLength});
    // Largest page 99: the packet is looked for from 409,600; 5,000 bytes from 36 into that page end
    // at 414,636.
    addRow("largest page 99",
           {.file = inddFile(99, 5000), .formatId = kIndd, .accepted = true, .size = 417792});
    addRow("big-endian packet length",
           {.file = inddFile(20, 700, true), .formatId = kIndd, .accepted = true, .size = kFileLength});
    addRow("packet a few pages on",
           {.file = inddFile(20, 700, false, 7), .formatId = kIndd, .accepted = true, .size = kFileLength});
    QByteArray noEnd = inddFile(20, 700);
    noEnd.replace(noEnd.lastIndexOf("<?xpacket end"), 5, "<?xxx");
    addRow("no packet end", {.file = noEnd, .formatId = kIndd});
    QByteArray wrongOrder = inddFile(20, 700, true);
    wrongOrder[24] = '\x01';
    addRow("packet length in the other byte order", {.file = wrongOrder, .formatId = kIndd});
    addRow("no packet start in 50 pages", {.file = inddFile(20, 700, false, 50), .formatId = kIndd});
    // A page number of 2^32 - 1 leads past the medium (no 32-bit wrap to page 0).
    QByteArray huge = inddFile(20, 700);
    put32(huge, 36864 + 300, 0xFFFFFFFF, false);
    addRow("page number 2^32 - 1", {.file = huge, .formatId = kIndd});
}

// A raw scan with the program's own signature list finds the EPS and InDesign files at their
// sectors with their sizes.
void TestRecEps::rawScanFindsEachDocument()
{
    QTemporaryDir config;
    QVERIFY(config.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    SetPreviewPreference(false);
    const QList<const char *> names = {"picture.eps", "dos.eps", "plain.indd"};
    QList<QPair<uint64_t, QByteArray>> placed;
    uint64_t next = 3;
    for (const char *name : names) {
        const QByteArray bytes = document(name);
        placed.append({next, bytes});
        next += (uint64_t(bytes.size()) + 511) / 512 + 3;
    }
    RecordingResults rec;
    QVERIFY(scanWithInstalledSignatures(placed, next + 16, 31, rec));
    QMutexLocker lock(&theApp.g_ResultsLock);
    for (int k = 0; k < names.size(); ++k) {
        DosDirRef *found = theApp.g_EntryById.value(placed[k].first);
        QVERIFY2(found, names[k]);
        QCOMPARE(found->pEntry->nSize, quint64(placed[k].second.size()));
    }
}

QTEST_GUILESS_MAIN(TestRecEps)
#include "tst_rec_eps.moc"

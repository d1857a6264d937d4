// The learned-signature panel: admission of sample files, the common-pattern search, and the
// record LearnHeader appends, with sample files written by the test.
#include "DialogResponder.h"
#include "HeaderFileFixture.h"

#include "carving/AddHeaderRules.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "ui/AddHeaderAdvancedWdgt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// Bytes that differ from sample to sample at every position, so only what a test plants is shared.
QByteArray distinctBytes(int sample, int size)
{
    // Each byte is 1 + ((sample*37 + j*11) mod 251), so it is never zero and runs from 1 to 251.
    // Two samples a and b differ at every position, because their bytes differ by 37*(a-b) mod 251
    // and 251 is prime. For example, sample 0 starts with byte 1 and sample 1 with byte 38.
    QByteArray b(size, '\0');
    for (int j = 0; j < size; ++j)
        b[j] = char(1 + ((sample * 37 + j * 11) % 251));
    return b;
}

// A sample head: the sample's own bytes with `pattern` planted at `offset`.
QByteArray plantedHead(int sample, int offset, const QByteArray &pattern)
{
    // replace() swaps pattern.size() bytes for as many, so the head keeps kSampleHeadSize bytes
    // and only the planted span is shared between samples.
    QByteArray head = distinctBytes(sample, kSampleHeadSize);
    head.replace(offset, pattern.size(), pattern);
    return head;
}

// h is value-initialized, so a raw head shorter than SampleHead leaves the rest zero. The 16-byte
// distinctBytes heads therefore end in a run of zeros that every short head shares.
QList<SampleHead> heads(const QList<QByteArray> &raw)
{
    QList<SampleHead> out;
    for (const QByteArray &r : raw) {
        SampleHead h{};
        std::memcpy(h.data(), r.constData(), std::min<size_t>(h.size(), size_t(r.size())));
        out.append(h);
    }
    return out;
}

// Returns the path whether or not the write succeeded, so a caller can collect paths in one
// expression.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// Ten (or `count`) samples "s<i>.<ext>" of 300 bytes whose first bytes follow `head(i)`.
QStringList writeSamples(const QTemporaryDir &dir, int count, const QString &ext,
                         const std::function<QByteArray(int)> &head)
{
    // Each file is 300 bytes, above the 256-byte admission floor, with its first h.size() bytes
    // replaced by head(i). An empty ext gives bare names "s0", "s1", ..., which the "no extension"
    // row relies on.
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        QByteArray bytes = distinctBytes(i, 300);
        const QByteArray h = head(i);
        bytes.replace(0, h.size(), h);
        const QString name =
            ext.isEmpty() ? QStringLiteral("s%1").arg(i) : QStringLiteral("s%1.%2").arg(i).arg(ext);
        paths << writeFile(dir.filePath(name), bytes);
    }
    return paths;
}

// Exactly eight bytes, so it fills the whole signature buffer; learnHeader expects 8 as the stored
// signature length.
const QByteArray kPattern8 = QByteArray::fromHex("4c524e0a1b2c3d4e");

} // namespace

class TestLearnedPanel : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function, so each one starts at scale 1 whatever factor an earlier
    // test left in theApp.
    void init() { theApp.g_fDpiScale = 1.0f; }

    void commonSignature_data();
    void commonSignature();
    void admission_data();
    void admission();
    void listShowsNewestFirst();
    void learnHeader_data();
    void learnHeader();
    void recordByteForByte();
    void samplesAreReadNotWritten();
    void unreadableSampleLeavesThreshold();
    void resetRestoresDefaults();
};

void TestLearnedPanel::commonSignature_data()
{
    QTest::addColumn<QList<QByteArray>>("raw");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("pattern");

    // Each row builds ten heads by default, in the same way as writeSamples: the samples' own
    // bytes with one pattern planted at a given offset.
    QList<QByteArray> raw;
    for (int i = 0; i < 10; ++i)
        raw << plantedHead(i, 0, kPattern8);
    QTest::newRow("ten share the first eight bytes") << raw << true << 0 << kPattern8;

    raw.clear();
    for (int i = 0; i < 10; ++i)
        raw << plantedHead(i, 4, QByteArray::fromHex("a1b2c3"));
    QTest::newRow("ten share bytes 4 to 6") << raw << true << 4 << QByteArray::fromHex("a1b2c3");

    raw.clear();
    // Six zero bytes are planted in every head. The expected "not found" shows that a run of zeros
    // is not taken as a signature even when all ten share it.
    for (int i = 0; i < 10; ++i)
        raw << plantedHead(i, 4, QByteArray(6, '\0'));
    QTest::newRow("only zero bytes shared") << raw << false << 0 << QByteArray();

    raw.clear();
    for (int i = 0; i < 10; ++i)
        raw << (i < 7 ? plantedHead(i, 2, QByteArray::fromHex("777879")) : distinctBytes(i, 16));
    QTest::newRow("seven of ten") << raw << true << 2 << QByteArray::fromHex("777879");

    raw.clear();
    for (int i = 0; i < 10; ++i)
        raw << (i >= 4 ? plantedHead(i, 2, QByteArray::fromHex("777879")) : distinctBytes(i, 16));
    QTest::newRow("six of ten") << raw << false << 0 << QByteArray();

    raw.clear();
    for (int i = 0; i < 10; ++i) {
        // All ten share 010203 at offset 0, but only samples 0 to 6 share the five bytes at offset
        // 10. The expected result is the longer, later and less widely shared pattern.
        QByteArray h = plantedHead(i, 0, QByteArray::fromHex("010203"));
        if (i < 7)
            h.replace(10, 5, QByteArray::fromHex("5152535455"));
        raw << h;
    }
    QTest::newRow("longer pattern beats earlier offset")
        << raw << true << 10 << QByteArray::fromHex("5152535455");

    raw.clear();
    for (int i = 0; i < 10; ++i)
        raw << plantedHead(i, 0, i < 3 ? QByteArray::fromHex("aaaaaaaaaaaaaaaa") : kPattern8);
    QTest::newRow("a later sample as the source") << raw << true << 0 << kPattern8;

    raw.clear();
    // Offset 8 plus eight bytes reaches byte 16, the last start the row name allows for an
    // eight-byte pattern.
    for (int i = 0; i < 10; ++i)
        raw << plantedHead(i, 8, kPattern8);
    QTest::newRow("pattern at the last place") << raw << true << 8 << kPattern8;

    // An empty list of heads reports "not found" rather than failing.
    QTest::newRow("no heads") << QList<QByteArray>() << false << 0 << QByteArray();
}

void TestLearnedPanel::commonSignature()
{
    QFETCH(QList<QByteArray>, raw);
    QFETCH(bool, found);
    QFETCH(int, offset);
    QFETCH(QByteArray, pattern);
    int gotOffset = -1;
    int gotLength = -1;
    // The signature buffer is zeroed, and the compare pads the expected pattern with zeros to 8
    // bytes. For example, a1b2c3 must arrive as a1b2c3 followed by five zero bytes.
    std::array<uint8_t, 8> signature{};
    QCOMPARE(FindCommonSignature(heads(raw), gotOffset, gotLength, signature), found);
    if (!found)
        return;
    QCOMPARE(gotOffset, offset);
    QCOMPARE(gotLength, int(pattern.size()));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(signature.data()), 8),
             pattern + QByteArray(8 - pattern.size(), '\0'));
}

void TestLearnedPanel::admission_data()
{
    QTest::addColumn<QStringList>("before"); // names admitted in an earlier choice
    QTest::addColumn<QStringList>("chosen"); // names; "name:size" gives the size (default 300)
    QTest::addColumn<QStringList>("admitted");
    QTest::addColumn<QStringList>("messages");

    // Each refusal text starts with a newline, and each kind appears at most once per choice, as
    // the rows below show.
    const QString mismatch = "\nSome files can't be processed because of file extension mismatch.";
    const QString duplicate = "\nSome files can't be processed because they already exist in the list.";
    const QString small = "\nSome files can't be processed because their size is less than 256 bytes.";

    // 256 bytes is the smallest size admitted; 255 is refused with the size message.
    QTest::newRow("256 bytes") << QStringList{} << QStringList{"a.jpg:256"} << QStringList{"a.jpg"}
                               << QStringList{};
    QTest::newRow("255 bytes") << QStringList{} << QStringList{"a.jpg:255"} << QStringList{}
                               << QStringList{small};
    QTest::newRow("already a sample")
        << QStringList{"a.jpg"} << QStringList{"a.jpg"} << QStringList{} << QStringList{duplicate};
    // The same path twice in one choice admits the first copy and refuses the second as a
    // duplicate.
    QTest::newRow("chosen twice") << QStringList{} << QStringList{"a.jpg", "a.jpg"} << QStringList{"a.jpg"}
                                  << QStringList{duplicate};
    // The extension comes from the earlier choice, s.jpg, and the match is case-sensitive, so
    // a.JPG is refused while b.jpg passes.
    QTest::newRow("first choice: case matters") << QStringList{"s.jpg"} << QStringList{"a.JPG", "b.jpg"}
                                                << QStringList{"b.jpg"} << QStringList{mismatch};
    // With nothing listed before, the first file sets the extension jpg, b.JPG passes ignoring
    // case, and only c.png is refused.
    QTest::newRow("later files: case ignored") << QStringList{} << QStringList{"a.jpg", "b.JPG", "c.png"}
                                               << QStringList{"a.jpg", "b.JPG"} << QStringList{mismatch};
    // The files are refused as duplicate, small, mismatch and small, but the messages come in the
    // fixed order mismatch, duplicate, small, each kind shown once though two files were too
    // small.
    QTest::newRow("every refusal, in order")
        << QStringList{"s.jpg"} << QStringList{"s.jpg", "t.jpg:10", "u.png", "v.jpg", "w.jpg:255"}
        << QStringList{"v.jpg"} << QStringList{mismatch, duplicate, small};
    // A folder is neither admitted nor reported.
    QTest::newRow("a folder") << QStringList{} << QStringList{"folder/"} << QStringList{} << QStringList{};
    // Both files are too small, and a single size message covers them.
    QTest::newRow("nothing suitable ends both phases")
        << QStringList{} << QStringList{"a.jpg:1", "b.jpg:2"} << QStringList{} << QStringList{small};
}

void TestLearnedPanel::admission()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, admitted);
    QFETCH(QStringList, messages);
    QTemporaryDir dir;
    // "t.jpg:10" splits into the name t.jpg and a 10-byte file; a name without ':' gets 300 bytes.
    // A name ending in '/' is created as a folder and returned without the slash.
    auto pathOf = [&dir](const QString &sample) {
        const QString name = sample.section(':', 0, 0);
        if (name.endsWith('/')) {
            QDir(dir.path()).mkpath(name);
            return dir.filePath(name.chopped(1));
        }
        const int size = sample.contains(':') ? sample.section(':', 1).toInt() : 300;
        return writeFile(dir.filePath(name), distinctBytes(0, size));
    };
    AddHeaderAdvancedWdgt panel;
    QStringList beforePaths;
    for (const QString &b : before)
        beforePaths << pathOf(b);
    // The earlier choice is admitted before any responder exists, and the compare checks that it
    // went in whole.
    panel.AddSampleFiles(beforePaths);
    QCOMPARE(panel.Samples(), beforePaths);

    QStringList chosenPaths;
    for (const QString &c : chosen)
        chosenPaths << pathOf(c);
    // texts("small") collects the small-dialog texts shown from here on, which means those of the
    // second AddSampleFiles call.
    DialogResponder responder;
    panel.AddSampleFiles(chosenPaths);
    QCOMPARE(responder.texts("small"), messages);
    // Samples() keeps the order of admission: the earlier paths first, then the admitted ones in
    // the order chosen.
    QStringList expected = beforePaths;
    for (const QString &a : admitted)
        expected << dir.filePath(a);
    QCOMPARE(panel.Samples(), expected);
    // The sample list, the listed count and the widget rows must all agree in size.
    QCOMPARE(panel.ListedCount(), int(expected.size()));
    QCOMPARE(panel.listWidget->count(), int(expected.size()));
}

void TestLearnedPanel::listShowsNewestFirst()
{
    QTemporaryDir dir;
    AddHeaderAdvancedWdgt panel;
    // Three samples go in as s0.raw, s1.raw and s2.raw. The widget lists bare file names, with the
    // last admitted at the top.
    panel.AddSampleFiles(writeSamples(dir, 3, "raw", [](int i) { return distinctBytes(i, 16); }));
    QCOMPARE(panel.listWidget->item(0)->text(), QStringLiteral("s2.raw"));
    QCOMPARE(panel.listWidget->item(2)->text(), QStringLiteral("s0.raw"));
    QCOMPARE(panel.listWidget->item(0)->font().family(), QStringLiteral("Segoe UI"));
}

void TestLearnedPanel::learnHeader_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<bool>("common"); // the samples share kPattern8 at offset 0
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("added");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("messages"); // "kind|text"
    QTest::addColumn<uint32_t>("sizeKb");

    const int proceed = int(DialogResponder::Answer::Proceed);
    const int cancel = int(DialogResponder::Answer::Cancel);
    // %1 is 10 minus the number of samples, so nine samples give 1 and none give 10.
    const QString more = "medium|\n%1 more sample files required.\n\n"
                         "You need to provide at least 10 sample files to add a new file header.";
    // 5 MB is stored as 5 × 1024 = 5120 KB.
    QTest::newRow("defaults") << 10 << "lrn" << true << "5"
                              << "MB" << 0 << proceed << true << 0 << QStringList{} << 5120u;
    QTest::newRow("nine samples") << 9 << "lrn" << true << "5"
                                  << "MB" << 0 << proceed << false << 0 << QStringList{more.arg(1)} << 0u;
    QTest::newRow("no samples") << 0 << "lrn" << true << "5"
                                << "MB" << 0 << proceed << false << 0 << QStringList{more.arg(10)} << 0u;
    QTest::newRow("no common pattern")
        << 10 << "lrn" << false << "5"
        << "MB" << 0 << proceed << false << 0 << QStringList{"small|\n\nNo Signature Found"} << 0u;
    QTest::newRow("size 0") << 10 << "lrn" << true << "0"
                            << "MB" << 0 << proceed << false << 1 << QStringList{} << 0u;
    QTest::newRow("size not a number") << 10 << "lrn" << true << ""
                                       << "KB" << 0 << proceed << false << 1 << QStringList{} << 0u;
    // 2048 MB, which is 2097152 KB, is the largest size accepted; 2049 MB gives outcome 3.
    QTest::newRow("2049 MB") << 10 << "lrn" << true << "2049"
                             << "MB" << 0 << proceed << false << 3 << QStringList{} << 0u;
    // 4194305 × 1024 is 2^32 + 1024, which would wrap to 1024 in 32 bits. The row checks that this
    // size is still refused with outcome 3.
    QTest::newRow("4194305 MB") << 10 << "lrn" << true << "4194305"
                                << "MB" << 0 << proceed << false << 3 << QStringList{} << 0u;
    QTest::newRow("2048 MB") << 10 << "lrn" << true << "2048"
                             << "MB" << 0 << proceed << true << 0 << QStringList{} << 2097152u;
    QTest::newRow("1 KB, audio") << 10 << "lrn" << true << "1"
                                 << "KB" << 1 << proceed << true << 0 << QStringList{} << 1u;
    // Fifteen characters is the longest extension accepted; sixteen gives outcome 4 and the
    // message below.
    QTest::newRow("15-character extension") << 10 << "abcdefghijklmno" << true << "5"
                                            << "MB" << 2 << proceed << true << 0 << QStringList{} << 5120u;
    QTest::newRow("16-character extension") << 10 << "abcdefghijklmnop" << true << "5"
                                            << "MB" << 0 << proceed << false << 4
                                            << QStringList{"small|\nThe extension of the sample files is "
                                                           "longer than 15 characters and can't be added."}
                                            << 0u;
    // Samples without an extension are refused with no message and outcome 0.
    QTest::newRow("no extension") << 10 << "" << true << "5"
                                  << "MB" << 0 << proceed << false << 0 << QStringList{} << 0u;
    // An extension already listed (png) brings up a question. Cancel withdraws the header with
    // outcome 2, and Proceed adds it.
    QTest::newRow("listed extension, withdrawn")
        << 10 << "png" << true << "5"
        << "MB" << 0 << cancel << false << 2 << QStringList{"question|"} << 0u;
    QTest::newRow("listed extension, added")
        << 10 << "png" << true << "5"
        << "MB" << 0 << proceed << true << 0 << QStringList{"question|"} << 5120u;
}

void TestLearnedPanel::learnHeader()
{
    QFETCH(int, samples);
    QFETCH(QString, ext);
    QFETCH(bool, common);
    QFETCH(QString, size);
    QFETCH(QString, unit);
    QFETCH(int, group);
    QFETCH(int, answer);
    QFETCH(bool, added);
    QFETCH(int, outcome);
    QFETCH(QStringList, messages);
    QFETCH(uint32_t, sizeKb);

    // The header file starts as the installed one, so a refusal can be checked as leaving it byte
    // for byte.
    HeaderFileFixture file;
    const QByteArray installed = HeaderFileFixture::installedFile();
    file.write(installed);
    QTemporaryDir dir;
    AddHeaderAdvancedWdgt panel;
    // With common set, every sample carries kPattern8 at offset 0; without it, the heads share
    // nothing.
    panel.AddSampleFiles(writeSamples(dir, samples, ext, [common](int i) {
        return common ? plantedHead(i, 0, kPattern8) : distinctBytes(i, 16);
    }));
    QCOMPARE(panel.Samples().size(), samples);
    panel.lineEdit->setText(size);
    // The unit is picked by its text and the group by its index.
    panel.comboBox->setCurrentIndex(panel.comboBox->findText(unit));
    panel.GroupComboBox->setCurrentIndex(group);
    // The outcome is a global on theApp, so it is reset here, before the call under test, rather
    // than keeping a value from an earlier row.
    theApp.g_nAddHeaderOutcome = 0;

    DialogResponder responder(static_cast<DialogResponder::Answer>(answer));
    QCOMPARE(panel.LearnHeader(), added);
    QCOMPARE(theApp.g_nAddHeaderOutcome.load(), outcome);
    QStringList shown;
    for (const auto &s : responder.shown)
        shown << s.kind + '|' + (s.kind == "question" ? QString() : s.text);
    QCOMPARE(shown, messages);

    const QByteArray after = file.contents();
    if (!added) {
        QCOMPARE(after, installed);
        // A failed search starts over; other refusals keep the samples for another try.
        QCOMPARE(panel.Samples().size(), common ? samples : 0);
        return;
    }
    // A success appends exactly one 321-byte record at the end of the file.
    QCOMPARE(after.size(), installed.size() + 321);
    const QByteArray r = after.mid(installed.size());
    const QByteArray name = (ext + " Files").toLatin1();
    // The type name "<ext> Files" starts at byte 8 and is NUL-terminated.
    QCOMPARE(r.mid(8, name.size() + 1), name + '\0');
    // Two-byte fields are read high byte first: "lrn Files" gives bytes 00 09 at 268, so 9.
    QCOMPARE(r.mid(268, 2).toHex().toUInt(nullptr, 16), uint(name.size()));
    // The extension sits at 272, padded with zeros to 16 bytes, and its length is at 288.
    QCOMPARE(r.mid(272, 16), ext.toLatin1() + QByteArray(16 - ext.size(), '\0'));
    QCOMPARE(r.mid(288, 2).toHex().toUInt(nullptr, 16), uint(ext.size()));
    // Bytes 292 to 295 hold the signature offset, high byte first; recordByteForByte puts 5 in
    // byte 295. Here the offset is 0.
    QCOMPARE(r.mid(292, 4), QByteArray(4, '\0'));
    QCOMPARE(uint8_t(r[296]), uint8_t(8));
    // The signature length is 8 at byte 296, followed by the signature in a 15-byte field padded
    // with zeros.
    QCOMPARE(r.mid(297, 15), kPattern8 + QByteArray(7, '\0'));
    QCOMPARE(uint8_t(r[314]), kFirstUserFormatId);
    // The size in KB takes four bytes, high byte first, at 315; for example, 5120 is 00 00 14 00.
    QCOMPARE(r.mid(315, 4).toHex().toUInt(nullptr, 16), sizeKb);
    QCOMPARE(uint8_t(r[319]), uint8_t(0));
    // The group index is stored as a code: index 0 becomes 6, 1 becomes 5 and 2 becomes 3.
    QCOMPARE(uint8_t(r[320]), uint8_t(group == 0 ? 6 : group == 1 ? 5 : 3));
    QCOMPARE(HeaderListCount(theApp.g_pHeaderList), 4);
    QCOMPARE(panel.Samples().size(), samples); // a success leaves the samples listed
}

void TestLearnedPanel::recordByteForByte()
{
    HeaderFileFixture file;
    // An empty header file makes the new record the whole file, so every byte can be checked.
    file.write(QByteArray());
    QTemporaryDir dir;
    AddHeaderAdvancedWdgt panel;
    panel.AddSampleFiles(
        writeSamples(dir, 12, "orf", [](int i) { return plantedHead(i, 5, QByteArray::fromHex("495252")); }));
    panel.GroupComboBox->setCurrentIndex(2);
    DialogResponder responder;
    QVERIFY(panel.LearnHeader());
    // A success shows no dialog at all.
    QVERIFY(responder.shown.isEmpty());

    // The expected record starts as 321 zero bytes with the known fields filled in. Comparing hex
    // strings with spaces makes any mismatch point to its byte.
    QByteArray expected(321, '\0');
    expected.replace(8, 9, "orf Files");
    // 9 is the length of "orf Files", in the low byte of the two-byte field at 268.
    expected[269] = 9;
    expected.replace(272, 3, "orf");
    expected[289] = 3;
    // Offset 5 goes in the low byte of 292 to 295, and length 3 goes at 296.
    expected[295] = 5;
    expected[296] = 3;
    expected.replace(297, 3, QByteArray::fromHex("495252"));
    expected[312] = 1;
    expected[313] = 1;
    expected[314] = 1;    // the first type of an empty list
    expected[317] = 0x14; // 5120 KB = 0x00001400
    // Group index 2 is stored as 3.
    expected[320] = 3;
    QCOMPARE(file.contents().toHex(' '), expected.toHex(' '));
}

void TestLearnedPanel::samplesAreReadNotWritten()
{
    // A file nobody may open for writing (root included): a kernel attribute without a write
    // operation, else a read-only file of ours when not running as root.
    QTemporaryDir dir;
    QString path;
    // The first candidate that opens read-only but refuses a read-write open is used.
    for (const char *candidate :
         {"/sys/kernel/uevent_seqnum", "/sys/power/pm_freeze_timeout", "/proc/version"}) {
        QFile probe(QString::fromLatin1(candidate));
        if (probe.open(QIODevice::ReadOnly)) {
            probe.close();
            if (!probe.open(QIODevice::ReadWrite)) {
                path = QString::fromLatin1(candidate);
                break;
            }
        }
    }
    // The fallback is a file made read-only for its owner, used only when not running as root,
    // since root is not held back by those permission bits.
    if (path.isEmpty() && geteuid() != 0) {
        path = writeFile(dir.filePath("locked.jpg"), distinctBytes(3, 300));
        QFile::setPermissions(path, QFileDevice::ReadOwner);
    }
    if (path.isEmpty())
        QSKIP("no file here refuses writing");
    // This confirms the file really refuses writing before checking that the reads below still
    // succeed on it.
    QVERIFY(!QFile(path).open(QIODevice::ReadWrite));
    uint8_t buffer[kSampleHeadReadSize];
    // Reading a head opens the file for reading only, returns a positive byte count here, and
    // returns -1 for a file that does not exist.
    QVERIFY(ReadFileHead(path, buffer, sizeof buffer) > 0);
    // The same path given twice yields two heads; repeats are not merged when reading.
    QCOMPARE(ReadSampleHeads({path, path}).size(), 2);
    QCOMPARE(ReadFileHead(dir.filePath("absent"), buffer, sizeof buffer), qint64(-1));
}

void TestLearnedPanel::unreadableSampleLeavesThreshold()
{
    // Ten admitted samples, four gone before the search: six heads, threshold 4, four share.
    HeaderFileFixture file;
    file.write(HeaderFileFixture::installedFile());
    QTemporaryDir dir;
    AddHeaderAdvancedWdgt panel;
    const QStringList paths = writeSamples(dir, 10, "lrn", [](int i) {
        // Samples 0 to 3 and 8 to 9 carry cafe01 at offset 3, six in all. Removing 0 to 3 leaves
        // only 8 and 9 sharing it, among six readable heads.
        return i < 4 || i >= 8 ? plantedHead(i, 3, QByteArray::fromHex("cafe01")) : distinctBytes(i, 16);
    });
    panel.AddSampleFiles(paths);
    for (int i = 0; i < 4; ++i)
        QFile::remove(paths[i]);
    // The heads are read again from the full list of ten, so the four missing files simply drop
    // out.
    panel.ReadSampleHeads(panel.Samples());
    int offset = -1;
    int length = -1;
    DialogResponder responder;
    QVERIFY(!panel.FindCommonSignature(offset, length)); // 2 of 6 share: below 4
    // The search itself shows the "No Signature Found" notice.
    QCOMPARE(responder.texts("small"), QStringList{"\n\nNo Signature Found"});
}

void TestLearnedPanel::resetRestoresDefaults()
{
    QTemporaryDir dir;
    AddHeaderAdvancedWdgt panel;
    // The defaults are checked first, so that the reset below is shown to restore them rather than
    // merely leaving them as they were.
    QCOMPARE(panel.GroupComboBox->currentText(), QStringLiteral("Photos"));
    QCOMPARE(panel.comboBox->currentText(), QStringLiteral("MB"));
    QCOMPARE(panel.lineEdit->text(), QStringLiteral("5"));
    panel.AddSampleFiles(writeSamples(dir, 2, "x", [](int i) { return distinctBytes(i, 16); }));
    panel.GroupComboBox->setCurrentIndex(2);
    panel.comboBox->setCurrentIndex(0);
    panel.lineEdit->setText("77");
    // The reset empties the samples as well as restoring group, unit and size.
    QTest::mouseClick(panel.ResetButton, Qt::LeftButton);
    QCOMPARE(panel.GroupComboBox->currentText(), QStringLiteral("Photos"));
    QCOMPARE(panel.comboBox->currentText(), QStringLiteral("MB"));
    QCOMPARE(panel.lineEdit->text(), QStringLiteral("5"));
    QVERIFY(panel.Samples().isEmpty());
    QCOMPARE(panel.listWidget->count(), 0);
    QCOMPARE(panel.ListedCount(), 0);
    // Typing "x12345678" after the default "5" yields "5123456": the letter is refused and input
    // stops at seven characters.
    QTest::keyClicks(panel.lineEdit, QStringLiteral("x12345678"));
    QCOMPARE(panel.lineEdit->text(), QStringLiteral("5123456"));
}

QTEST_MAIN(TestLearnedPanel)
#include "tst_learnedpanel.moc"

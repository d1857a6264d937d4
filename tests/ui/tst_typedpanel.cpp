// The typed-signature panel: every check and message of AddHeader, the duplicate-extension
// question, and the record it appends, compared byte for byte.
#include "DialogResponder.h"
#include "HeaderFileFixture.h"

#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "ui/ManuallyAddHeaderWdgt.h"

#include <QKeyEvent>
#include <QTest>

namespace {

// These are the exact texts of the small messages AddHeader shows, leading line breaks included,
// since the responder's texts are compared whole.
const QString kFillAll = QStringLiteral("\n\nPlease fill all the entries");
const QString kSize = QStringLiteral("\n\nPlease enter file size between 1 KB and 2048 MB");
const QString kInvalid = QStringLiteral("\nInvalid format of header.\nFollow instructions in left pane.");
const QString kOffset = QStringLiteral("\n\nPlease enter offset between 0 and 511");

// The defaults make an entry AddHeader accepts (Photos, 12 KB, three header bytes at offset 0), so
// each row changes only the fields it tests.
struct Fields
{
    QString name = QStringLiteral("My Camera");
    QString extension = QStringLiteral("mcr");
    int group = 0;
    QString size = QStringLiteral("12");
    int unit = 0; // 0 KB, 1 MB
    QString header = QStringLiteral("4d 43 52");
    QString offset = QStringLiteral("0");
};

// Writes every field into the panel's widgets; group and unit are set by combo box index, not by
// text.
void fill(ManuallyAddHeaderWdgt &panel, const Fields &f)
{
    panel.SoftwareNameLineEdit->setText(f.name);
    panel.FileExtensionLineEdit->setText(f.extension);
    panel.GroupComboBox->setCurrentIndex(f.group);
    panel.MaxFileSizeLineEdit->setText(f.size);
    panel.SizeComboBox->setCurrentIndex(f.unit);
    panel.HeaderLineEdit->setText(f.header);
    panel.AtOffsetLineEdit->setText(f.offset);
}

} // namespace

// Lets Fields be a QTest data column.
Q_DECLARE_METATYPE(Fields)

class TestTypedPanel : public QObject
{
    Q_OBJECT

private slots:
    void init() { theApp.g_fDpiScale = 1.0f; }

    void addHeader_data();
    void addHeader();
    void recordByteForByte();
    void formatIdsFollowTheLastRecord_data();
    void formatIdsFollowTheLastRecord();
    void unwritableFileAddsNothing();
    void clearFieldsAndLimits();
    void escapeGoesToTheWindow();
    void scaledGeometry();
};

// The outcome column is what AddHeader leaves in theApp.g_nAddHeaderOutcome: in these rows 0 when
// added, 4 when refused with a message, and 2 when the duplicate question is answered Cancel.
void TestTypedPanel::addHeader_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<int>("answer"); // DialogResponder::Answer of the duplicate question
    QTest::addColumn<bool>("added");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QByteArray>("signature"); // of the appended record
    QTest::addColumn<uint32_t>("sizeKb");
    // This is the group byte written into the record, not the combo index: Photos (index 0) gives
    // 6, audio 5, video 3.
    QTest::addColumn<uint8_t>("group");

    const int proceed = int(DialogResponder::Answer::Proceed);
    const int cancel = int(DialogResponder::Answer::Cancel);
    // Defaults fit an accepted default entry: 12 KB, group byte 6, and no duplicate question
    // asked.
    auto row = [&](const char *name, Fields f, bool added, int outcome, QStringList msgs, QByteArray sig = {},
                   uint32_t size = 12, uint8_t group = 6, int answer = 0, bool asked = false) {
        QTest::newRow(name) << f << answer << added << outcome << msgs << asked << sig << size << group;
    };
    Fields f;

    // Signature texts.
    f.header = "01 ff 0c d1 f4 00 03 05";
    // Case does not matter: lower- and upper-case text give the same eight bytes.
    row("eight bytes, lower case", f, true, 0, {}, QByteArray::fromHex("01ff0cd1f4000305"));
    f.header = "01 FF 0C D1 F4 00 03 05";
    row("eight bytes, upper case", f, true, 0, {}, QByteArray::fromHex("01ff0cd1f4000305"));
    f.header = "AB CD ";
    // One trailing space after the last group is allowed and adds no byte.
    row("two groups and a trailing space", f, true, 0, {}, QByteArray::fromHex("abcd"));
    f.header = "AB C";
    // A last group of a single digit is read as one byte, so "C" becomes 0x0c.
    row("last group of one digit", f, true, 0, {}, QByteArray::fromHex("ab0c"));
    f.header = "ABCD";
    // Bytes must be separated by single spaces: a run of four digits, single digits between
    // groups, text made only of spaces, a doubled space and a non-hex digit are all refused.
    row("pairs without a space", f, false, 4, {kInvalid});
    f.header = "AB CD E F";
    row("single digits between groups", f, false, 4, {kInvalid});
    f.header = "   ";
    row("spaces only", f, false, 4, {kInvalid});
    f.header = "AB  C ";
    row("space where a digit belongs", f, false, 4, {kInvalid});
    f.header = "G1";
    row("not hexadecimal", f, false, 4, {kInvalid});
    f = Fields();

    // Sizes.
    f.size = "2048";
    f.unit = 1;
    // 2048 MB is the largest size accepted and is stored in KB: 2048 * 1024 = 2097152.
    row("2048 MB", f, true, 0, {}, QByteArray::fromHex("4d4352"), 2097152);
    f.size = "2049";
    row("2049 MB", f, false, 4, {kSize});
    f.size = "4194305";
    // 4194305 * 1024 = 4294968320, which is 2^32 + 1024; in 32 bits it would read as 1024 KB,
    // which is in range, yet the row must still be refused.
    row("4194305 MB wraps in 32 bits", f, false, 4, {kSize});
    f.size = "9999999";
    // The size field takes at most seven digits, so 9999999 MB is the largest value a user can
    // type.
    row("largest typed MB", f, false, 4, {kSize});
    f.size = "0";
    f.unit = 0;
    // Zero KB is refused; 1 KB is the smallest size accepted and is stored as 1.
    row("0 KB", f, false, 4, {kSize});
    f.size = "1";
    row("1 KB", f, true, 0, {}, QByteArray::fromHex("4d4352"), 1);
    f.size = "-5";
    row("negative", f, false, 4, {kSize});
    f = Fields();

    // Empty fields, each on its own.
    const char *emptyRows[] = {"empty name", "empty extension", "empty size", "empty header", "empty offset"};
    // Each pass clears one of the five text fields in the order of emptyRows, so every empty field
    // is tested on its own.
    for (int i = 0; i < 5; ++i) {
        Fields e;
        QString *field[] = {&e.name, &e.extension, &e.size, &e.header, &e.offset};
        field[i]->clear();
        row(emptyRows[i], e, false, 4, {kFillAll});
    }
    // An empty offset together with a zero size and a bad header still gives only the fill-all
    // message, so the empty-field check runs before the others.
    Fields bad;
    bad.offset.clear();
    bad.size = "0";
    bad.header = "ABCD";
    row("empty offset comes before other faults", bad, false, 4, {kFillAll});

    // Offsets.
    f.offset = "511";
    // Offsets run from 0 to 511: 511 is accepted, while 512 and above get the offset message.
    row("offset 511", f, true, 0, {}, QByteArray::fromHex("4d4352"));
    f.offset = "512";
    row("offset 512", f, false, 4, {kOffset});
    f.offset = "999";
    row("offset 999", f, false, 4, {kOffset});
    f = Fields();

    // Groups.
    f.group = 1;
    // The group combo index maps to a different record byte: audio (1) gives 5 and video (2) gives
    // 3.
    row("audio", f, true, 0, {}, QByteArray::fromHex("4d4352"), 12, 5);
    f.group = 2;
    row("video", f, true, 0, {}, QByteArray::fromHex("4d4352"), 12, 3);
    f = Fields();

    // Duplicate extensions.
    f.extension = "jpeg, jpg";
    // "jpeg, jpg" matches the whole extension text of a listed type; Cancel withdraws the addition
    // (outcome 2), and Proceed adds the record anyway.
    row("whole listed text, withdrawn", f, false, 2, {}, {}, 12, 6, cancel, true);
    row("whole listed text, added anyway", f, true, 0, {}, QByteArray::fromHex("4d4352"), 12, 6, proceed,
        true);
    f.extension = " PNG ";
    // The match ignores case and surrounding blanks, so " PNG " is still asked about.
    row("listed text with blanks, withdrawn", f, false, 2, {}, {}, 12, 6, cancel, true);
    f.extension = "jpg";
    // "jpg" is only one form inside a listed text, not the whole text, so nobody is asked and the
    // Cancel answer is never used.
    row("single form of a listed text", f, true, 0, {}, QByteArray::fromHex("4d4352"), 12, 6, cancel, false);
}

void TestTypedPanel::addHeader()
{
    QFETCH(Fields, fields);
    QFETCH(int, answer);
    QFETCH(bool, added);
    QFETCH(int, outcome);
    QFETCH(QStringList, messages);
    QFETCH(bool, asked);
    QFETCH(QByteArray, signature);
    QFETCH(uint32_t, sizeKb);
    QFETCH(uint8_t, group);

    // The installed file holds three types, the count a refused addition must leave in
    // theApp.g_pHeaderList.
    HeaderFileFixture file;
    const QByteArray installed = HeaderFileFixture::installedFile();
    file.write(installed);
    ManuallyAddHeaderWdgt panel;
    fill(panel, fields);
    // The outcome is reset first, so the check below sees only what this call of AddHeader left.
    theApp.g_nAddHeaderOutcome = 0;
    DialogResponder responder(static_cast<DialogResponder::Answer>(answer));

    QCOMPARE(panel.AddHeader(), added);
    QCOMPARE(theApp.g_nAddHeaderOutcome.load(), outcome);
    QCOMPARE(responder.texts("small"), messages);
    QCOMPARE(responder.texts("question").size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(
            responder.texts("question").first(),
            QStringLiteral("\nFile extension already exists in the list.\n\nIf file signature is different "
                           "from the one that already exists in the list, you can append the extension "
                           "with new signature by clicking 'Add Header'."));
    }
    const QByteArray after = file.contents();
    if (!added) {
        QCOMPARE(after, installed);
        QCOMPARE(HeaderListCount(theApp.g_pHeaderList), 3);
        return;
    }
    // An addition appends exactly one 321-byte record and leaves every byte before it unchanged.
    QCOMPARE(after.size(), installed.size() + 321);
    QCOMPARE(after.left(installed.size()), installed);
    const QByteArray r = after.mid(installed.size());
    // Byte 296 holds the signature length, and the signature follows from byte 297, zero-padded to
    // 15 bytes.
    QCOMPARE(uint8_t(r[296]), uint8_t(signature.size()));
    QCOMPARE(r.mid(297, signature.size()), signature);
    QCOMPARE(r.mid(297 + signature.size(), 15 - signature.size()), QByteArray(15 - signature.size(), '\0'));
    // The size in KB sits at bytes 315 to 318, read here as a big-endian number.
    QCOMPARE(r.mid(315, 4).toHex().toUInt(nullptr, 16), sizeKb);
    QCOMPARE(uint8_t(r[320]), group);
    // The offset sits at bytes 292 to 295, also big-endian.
    QCOMPARE(r.mid(292, 4).toHex().toUInt(nullptr, 16), fields.offset.toUInt());
    // The lists were reloaded with the new type at their end.
    QCOMPARE(HeaderListCount(theApp.g_pHeaderList), 4);
    QCOMPARE(HeaderListCount(theApp.g_pActiveHeaders), 4);
    // The new type takes kFirstUserFormatId, the id after the installed file's last record, and
    // the panel keeps that id and the size it wrote.
    QCOMPARE(theApp.g_pHeaderListTail->FormatId, kFirstUserFormatId);
    QCOMPARE(panel.m_nFileSize, sizeKb);
    QCOMPARE(panel.m_nNewFormatId, uint32_t(kFirstUserFormatId));
}

// One full record, compared byte for byte; 3 MB is stored as 3 * 1024 = 3072 KB.
void TestTypedPanel::recordByteForByte()
{
    HeaderFileFixture file;
    file.write(HeaderFileFixture::installedFile());
    ManuallyAddHeaderWdgt panel;
    Fields f;
    f.name = "Zed Raw Format";
    f.extension = "zrf";
    f.group = 2;
    f.size = "3";
    f.unit = 1;
    f.header = "5a 52 46 00 01";
    f.offset = "260";
    fill(panel, f);
    // With a valid entry and a new extension no dialog opens at all, neither a message nor the
    // question.
    DialogResponder responder;
    QVERIFY(panel.AddHeader());
    QVERIFY(responder.shown.isEmpty());

    QByteArray expected(321, '\0');
    expected.replace(8, 14, "Zed Raw Format");
    expected[269] = 14;
    expected.replace(272, 3, "zrf");
    expected[289] = 3;
    expected[294] = 0x01; // 260 = 0x0104, big-endian
    expected[295] = 0x04;
    expected[296] = 5;
    expected.replace(297, 5, QByteArray::fromHex("5a52460001"));
    // Bytes 312 and 313 are both 1 in a typed record.
    expected[312] = 1;
    expected[313] = 1;
    expected[314] = char(kFirstUserFormatId);
    expected[317] = 0x0C; // 3072 KB = 0x00000C00
    expected[319] = 0;
    expected[320] = 3;
    // The new record follows the three installed ones at 3 * 321; comparing hex with spaces makes
    // a failure show which byte differs.
    QCOMPARE(file.contents().mid(3 * 321).toHex(' '), expected.toHex(' '));
}

void TestTypedPanel::formatIdsFollowTheLastRecord_data()
{
    QTest::addColumn<QByteArray>("installed");
    // Each new id is one more than the last record's id, and with no file or an empty one the ids
    // start at 1.
    QTest::addColumn<QList<int>>("ids"); // of two additions in a row; -1 refused
    QTest::newRow("after the last built-in") << HeaderFileFixture::installedFile(FormatIds::kLastBuiltIn)
                                             << QList<int>{kFirstUserFormatId, kFirstUserFormatId + 1};
    QTest::newRow("no file") << QByteArray() << QList<int>{1, 2};
    QTest::newRow("empty file") << QByteArray("") << QList<int>{1, 2};
    // The id must fit the single byte at record offset 314: after 254 only 255 can still be added,
    // and after 255 nothing can.
    QTest::newRow("after 254") << HeaderFileFixture::installedFile(254) << QList<int>{255, -1};
    QTest::newRow("after 255") << HeaderFileFixture::installedFile(255) << QList<int>{-1, -1};
}

void TestTypedPanel::formatIdsFollowTheLastRecord()
{
    QFETCH(QByteArray, installed);
    QFETCH(QList<int>, ids);
    HeaderFileFixture file;
    file.write(installed);
    ManuallyAddHeaderWdgt panel;
    for (int i = 0; i < ids.size(); ++i) {
        Fields f;
        // Each addition uses its own extension (t0, t1), so the second one is not taken as a
        // duplicate of the first.
        f.extension = QStringLiteral("t%1").arg(i);
        fill(panel, f);
        theApp.g_nAddHeaderOutcome = 0;
        DialogResponder responder;
        const QByteArray before = file.contents();
        QCOMPARE(panel.AddHeader(), ids[i] >= 0);
        if (ids[i] >= 0) {
            QCOMPARE(int(theApp.g_pHeaderListTail->FormatId), ids[i]);
            // Byte 314 of the last record in the file must hold the same id as the list's tail.
            QCOMPARE(uint8_t(file.contents().at(file.contents().size() - 321 + 314)), uint8_t(ids[i]));
        } else {
            // A refused addition leaves the file untouched and shows the no-more-types message
            // with outcome 4.
            QCOMPARE(file.contents(), before);
            QCOMPARE(responder.texts("small"), QStringList{"\n\nNo more file types can be added."});
            QCOMPARE(theApp.g_nAddHeaderOutcome.load(), 4);
        }
    }
}

void TestTypedPanel::unwritableFileAddsNothing()
{
    HeaderFileFixture file;
    file.write(HeaderFileFixture::installedFile());
    // A path whose folder does not exist cannot be written; the lists are reloaded (now empty).
    theApp.g_strHeaderFilePath = file.dir.filePath(QStringLiteral("missing/HeaderFile.cfg"));
    ManuallyAddHeaderWdgt panel;
    fill(panel, Fields());
    theApp.g_nAddHeaderOutcome = 0;
    DialogResponder responder;
    // A failed write returns false but sets no outcome and shows no message, and the reload leaves
    // theApp.g_pHeaderList null.
    QVERIFY(!panel.AddHeader());
    QCOMPARE(theApp.g_nAddHeaderOutcome.load(), 0);
    QVERIFY(responder.shown.isEmpty());
    QCOMPARE(theApp.g_pHeaderList, nullptr);
}

void TestTypedPanel::clearFieldsAndLimits()
{
    ManuallyAddHeaderWdgt panel;
    Fields f;
    f.group = 2;
    f.unit = 1;
    fill(panel, f);
    // Group 2 and unit 1 are set first, so resetting both combos to their first entries (Photos
    // and KB) can be seen.
    panel.ClearFields();
    for (QLineEdit *e : {panel.SoftwareNameLineEdit, panel.FileExtensionLineEdit, panel.MaxFileSizeLineEdit,
                         panel.HeaderLineEdit, panel.AtOffsetLineEdit})
        QVERIFY(e->text().isEmpty());
    QCOMPARE(panel.SizeComboBox->currentText(), QStringLiteral("KB"));
    QCOMPARE(panel.GroupComboBox->currentText(), QStringLiteral("Photos"));

    // What the keyboard lets through.
    QTest::keyClicks(panel.HeaderLineEdit, QStringLiteral("0a Zx 1F 22 33 44 55 66 77 88"));
    QCOMPARE(panel.HeaderLineEdit->text(), QStringLiteral("0a  1F 22 33 44 55 66 7")); // 23 characters
    // An extension takes at most 10 characters, and the size field takes digits only, up to seven.
    QTest::keyClicks(panel.FileExtensionLineEdit, QStringLiteral("abcdefghijklmnop"));
    QCOMPARE(panel.FileExtensionLineEdit->text(), QStringLiteral("abcdefghij"));
    QTest::keyClicks(panel.MaxFileSizeLineEdit, QStringLiteral("12x345678901"));
    QCOMPARE(panel.MaxFileSizeLineEdit->text(), QStringLiteral("1234567"));
    // The minus sign is refused and input stops after three digits, so the field can hold 512 even
    // though AddHeader refuses that offset.
    QTest::keyClicks(panel.AtOffsetLineEdit, QStringLiteral("-5120"));
    QCOMPARE(panel.AtOffsetLineEdit->text(), QStringLiteral("512")); // left as unfinished text
}

void TestTypedPanel::escapeGoesToTheWindow()
{
    ManuallyAddHeaderWdgt panel;
    // Escape arrives accepted and any other key unaccepted, so each flag the panel leaves shows it
    // reversed what it got.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    escape.setAccepted(true);
    other.setAccepted(false);
    QCoreApplication::sendEvent(&panel, &escape);
    QCoreApplication::sendEvent(&panel, &other);
    // The panel ignores Escape so it reaches the window, and accepts other keys itself.
    QVERIFY(!escape.isAccepted());
    QVERIFY(other.isAccepted());
}

void TestTypedPanel::scaledGeometry()
{
    // At factor 1.25 the panel's 425x208 base size scales to 531x260, and its child widgets are
    // placed on the same scale.
    theApp.g_fDpiScale = 1.25f;
    ManuallyAddHeaderWdgt panel;
    QCOMPARE(panel.size(), QSize(531, 260));
    QCOMPARE(panel.HeaderLineEdit->geometry(), QRect(325, 175, 200, 25));
    QCOMPARE(panel.line->geometry(), QRect(191, 0, 3, 262));
}

// QTEST_MAIN creates the application object and runs every slot of TestTypedPanel.
QTEST_MAIN(TestTypedPanel)
#include "tst_typedpanel.moc"

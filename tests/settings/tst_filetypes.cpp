// The file-types page: its tables and their order, the heights of its collapsible groups, what a row
// click, a group click and the space key write, how the choice reaches the working list and the drive
// page's boxes, and the program's own "HeaderFile.cfg" with its several records per type.
#include "ui/HeaderFileFixture.h"

#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "ui/WindowChrome.h"
#include "scanners/ScannedName.h"
#include "settings/FileListWidget.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace {

// A record of the small test file: a distinct two-byte signature per call.
QByteArray rec(const QByteArray &name, const QByteArray &extension, uint8_t id, uint8_t group,
               uint8_t enabled = 1, uint8_t builtIn = 1, uint32_t sizeKb = 0)
{
    static int serial = 0;
    ++serial;
    const QByteArray signature = QByteArray(1, char(0x40 + serial % 64)) + char(serial / 64 + 1);
    return HeaderFileFixture::record(name, extension, 0, signature, id, sizeKb, builtIn, group, enabled);
}

// The small file: names that sort by code unit, equal names, a user type, odd Enabled and BuiltIn
// bytes, a group of no table, an audio id in the hidden movie range, and a movie with more records.
QByteArray smallFile()
{
    return rec("Zeta Raw", "ZR", 4, 6) + rec("alpha lower", "AL", 16, 6) + rec("Alpha", "A", 17, 6) +
           rec("Alpha Extended", "AE", 18, 6) + rec("Alpha", "A2", 19, 6) +
           rec("My Type", "MYT", 110, 6, 1, 0, 2048) + rec("Odd Enabled", "OE", 22, 6, 2) +
           rec("Odd BuiltIn", "OB", 23, 6, 1, 2) + rec("Other Group", "OG", 24, 7) +
           rec("Wave", "WAV", 40, 5) + rec("Chirp", "CHI", 41, 5, 0) + rec("Movie", "MOV", 37, 3) +
           rec("Movie", "MOV", 37, 3) + rec("Movie", "MOV", 38, 3) + rec("Movie", "MOV", 46, 3) +
           rec("Movie", "QT", 37, 3) + rec("Clip", "CLP", 60, 3);
}

// A table's rows as "name|extension|size|id|check" with C checked, U unchecked, - no check mark.
QStringList rowsOf(const QTableWidget *table)
{
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QTableWidgetItem *name = table->item(r, 0);
        const QVariant state = name->data(Qt::CheckStateRole);
        const QString check = !state.isValid() ? "-" : state == Qt::Checked ? "C" : "U";
        rows << QStringList{name->text(), table->item(r, 1)->text(), table->item(r, 2)->text(),
                            table->item(r, 3)->text(), check}
                    .join('|');
    }
    return rows;
}

int rowNamed(const QTableWidget *table, const QString &name, const QString &extension)
{
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0)->text() == name && table->item(r, 1)->text() == extension)
            return r;
    return -1;
}

// Enabled of every record of a list with this name and extension, in list order.
QList<int> enabledOf(const HeaderEntry *head, const QString &name, const QString &extension)
{
    QList<int> out;
    for (const HeaderEntry *h = head; h; h = h->pNext)
        if (HeaderEntryName(*h) == name && HeaderEntryExtension(*h) == extension)
            out << h->Enabled;
    return out;
}

QList<int> enabledOfIds(const HeaderEntry *head, int first, int last)
{
    QList<int> out;
    for (const HeaderEntry *h = head; h; h = h->pNext)
        if (h->FormatId >= first && h->FormatId <= last)
            out << h->Enabled;
    return out;
}

// Clicks the check mark of a row's first cell.
void clickCheckMark(QTableWidget *table, int row)
{
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    option.rect = table->visualItemRect(table->item(row, 0));
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
    option.decorationSize = table->iconSize();
    const QRect mark = table->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, table);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, mark.center());
}

} // namespace

class TestFileTypes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void tablesListAndSort();
    void contentHeights_data();
    void contentHeights();
    void groupsExpandOneAtATime();
    void rowChecksWriteTheirRecords();
    void groupBoxCycles();
    void hiddenMovieRecordsFollowTheMovieRow_data();
    void hiddenMovieRecordsFollowTheMovieRow();
    void applySetsTheVisibleDrivePageBoxes();
    void loaderSizes_data();
    void loaderSizes();
    void factorWithoutPictures();
    void generatedFileRows();
    void generatedFileOlympusRecordsTogether();
    void generatedFileExtensionForms_data();
    void generatedFileExtensionForms();

private:
    std::unique_ptr<FileListWidget> makePage(float factor = 1.0f);
    void loadGenerated(HeaderFileFixture &fixture);
};

void TestFileTypes::initTestCase()
{
    InitPictureResources();
}

void TestFileTypes::init()
{
    theApp.g_fDpiScale = 1.0f;
    theApp.g_pPhotoRecoveryWindow = nullptr;
}

std::unique_ptr<FileListWidget> TestFileTypes::makePage(float factor)
{
    theApp.g_fDpiScale = factor;
    auto page = std::make_unique<FileListWidget>();
    page->ShowFileTypes();
    return page;
}

void TestFileTypes::loadGenerated(HeaderFileFixture &fixture)
{
    QFile generated(QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg"));
    QVERIFY(generated.open(QIODevice::ReadOnly));
    fixture.write(generated.readAll());
    QVERIFY(HeaderListCount(theApp.g_pHeaderList) > 0);
}

void TestFileTypes::tablesListAndSort()
{
    HeaderFileFixture fixture;
    fixture.write(smallFile());
    auto page = makePage();
    // Upper case before lower case, a prefix first, the later of two equal names first; a user type
    // shows its size, an odd BuiltIn byte none, an odd Enabled byte no check mark.
    QCOMPARE(rowsOf(page->m_pPhotoTable),
             (QStringList{"Alpha|A2|Exact Size|19|C", "Alpha|A|Exact Size|17|C",
                          "Alpha Extended|AE|Exact Size|18|C", "My Type|MYT|2048|110|C",
                          "Odd BuiltIn|OB||23|C", "Odd Enabled|OE|Exact Size|22|-",
                          "Zeta Raw|ZR|Exact Size|4|C", "alpha lower|AL|Exact Size|16|C"}));
    // Ids 38 to 46 are hidden from the video table only.
    QCOMPARE(rowsOf(page->m_pAudioTable),
             (QStringList{"Chirp|CHI|Exact Size|41|U", "Wave|WAV|Exact Size|40|C"}));
    // One row per type and extension: two records of "Movie | MOV" are one row, "Movie | QT" another.
    QCOMPARE(rowsOf(page->m_pVideoTable), (QStringList{"Clip|CLP|Exact Size|60|C", "Movie|QT|Exact Size|37|C",
                                                       "Movie|MOV|Exact Size|37|C"}));
    QCOMPARE(page->PhotoCheckBox->checkState(),
             Qt::PartiallyChecked); // the row without a mark counts as unchecked
    QCOMPARE(page->AudioCheckBox->checkState(), Qt::PartiallyChecked);
    QCOMPARE(page->VideoCheckBox->checkState(), Qt::Checked);
    // Built-in rows carry their badge; at factor 1 a user type gets the set's default picture.
    for (int r = 0; r < page->m_pPhotoTable->rowCount(); ++r)
        QVERIFY2(!page->m_pPhotoTable->item(r, 0)->icon().isNull(),
                 qPrintable(page->m_pPhotoTable->item(r, 0)->text()));
}

void TestFileTypes::contentHeights_data()
{
    QTest::addColumn<float>("factor");
    QTest::addColumn<int>("collapsed");
    QTest::addColumn<int>("expanded");
    QTest::addColumn<int>("collapsedAgain");
    // Frames of 31 and 50 at 1; 38 and 62 at 1.25, where 312.5 is added cut (312) and taken away whole.
    QTest::newRow("factor 1") << 1.0f << 143 << 393 << 143;
    QTest::newRow("factor 1.25") << 1.25f << 176 << 488 << 175;
}

void TestFileTypes::contentHeights()
{
    QFETCH(float, factor);
    QFETCH(int, collapsed);
    QFETCH(int, expanded);
    QFETCH(int, collapsedAgain);
    HeaderFileFixture fixture;
    fixture.write(smallFile());
    theApp.g_fDpiScale = factor;
    FileListWidget page;
    QCOMPARE(page.m_pContent->height(), collapsed);
    page.ShowFileTypes();
    QCOMPARE(page.m_pContent->height(), expanded);
    QVERIFY(expanded <= page.m_pScrollArea->height()); // one open table needs no scroll bar
    page.OnPhotoButtonClicked();
    QCOMPARE(page.m_pContent->height(), collapsedAgain);
    page.ShowFileTypes(); // every showing starts again from the collapsed height
    QCOMPARE(page.m_pContent->height(), expanded);
}

void TestFileTypes::groupsExpandOneAtATime()
{
    HeaderFileFixture fixture;
    fixture.write(smallFile());
    auto page = makePage();
    auto openTables = [&page] {
        QString s;
        for (QTableWidget *t : {page->m_pPhotoTable, page->m_pAudioTable, page->m_pVideoTable})
            s += t->isHidden() ? '-' : 'x';
        for (QPushButton *b : {page->PhotoGroupButton, page->AudioGroupButton, page->VideoGroupButton})
            s += b->isChecked() ? 'x' : '-';
        return s;
    };
    QCOMPARE(openTables(), QString("x--x--"));
    page->AudioGroupButton->click();
    QCOMPARE(openTables(), QString("-x--x-"));
    page->AudioGroupButton->click();
    QCOMPARE(openTables(), QString("------"));
    QCOMPARE(page->m_pContent->height(), 143);
    page->VideoGroupButton->click();
    page->ShowFileTypes();
    QCOMPARE(openTables(), QString("x--x--"));
}

void TestFileTypes::rowChecksWriteTheirRecords()
{
    HeaderFileFixture fixture;
    fixture.write(smallFile());
    auto page = makePage();
    page->resize(page->size());
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    QTableWidget *video = page->m_pVideoTable;
    page->VideoGroupButton->click();
    const int mov = rowNamed(video, "Movie", "MOV");
    const int qt = rowNamed(video, "Movie", "QT");

    // A click on the mark writes both records behind the row at once, and only them.
    clickCheckMark(video, mov);
    QCOMPARE(video->item(mov, 0)->checkState(), Qt::Unchecked);
    QCOMPARE(enabledOf(theApp.g_pHeaderList, "Movie", "MOV"),
             (QList<int>{0, 0, 1, 1})); // 38 and 46 untouched
    QCOMPARE(enabledOf(theApp.g_pHeaderList, "Movie", "QT"), QList<int>{1});
    QCOMPARE(page->VideoCheckBox->checkState(), Qt::PartiallyChecked);
    QCOMPARE(enabledOf(theApp.g_pActiveHeaders, "Movie", "MOV"), (QList<int>{1, 1, 1, 1})); // until applied

    // The space key on the current row does what a click does.
    video->setCurrentCell(qt, 0);
    video->setFocus();
    QTest::keyClick(video, Qt::Key_Space);
    QCOMPARE(video->item(qt, 0)->checkState(), Qt::Unchecked);
    QCOMPARE(enabledOf(theApp.g_pHeaderList, "Movie", "QT"), QList<int>{0});
    QTest::keyClick(video, Qt::Key_Space);
    QCOMPARE(enabledOf(theApp.g_pHeaderList, "Movie", "QT"), QList<int>{1});

    // Unchecking the last checked rows clears the group box.
    clickCheckMark(video, qt);
    clickCheckMark(video, rowNamed(video, "Clip", "CLP"));
    QCOMPARE(page->VideoCheckBox->checkState(), Qt::Unchecked);
    // A click beside the mark changes nothing.
    QTest::mouseClick(video->viewport(), Qt::LeftButton, {},
                      video->visualItemRect(video->item(qt, 1)).center());
    QCOMPARE(enabledOf(theApp.g_pHeaderList, "Movie", "QT"), QList<int>{0});
}

void TestFileTypes::groupBoxCycles()
{
    HeaderFileFixture fixture;
    fixture.write(smallFile());
    auto page = makePage();
    auto audio = [] {
        return enabledOf(theApp.g_pHeaderList, "Chirp", "CHI") +
               enabledOf(theApp.g_pHeaderList, "Wave", "WAV");
    };
    QCOMPARE(page->AudioCheckBox->checkState(), Qt::PartiallyChecked);
    page->AudioCheckBox->click(); // partly checked: the whole group on
    QCOMPARE(page->AudioCheckBox->checkState(), Qt::Checked);
    QCOMPARE(audio(), (QList<int>{1, 1}));
    QCOMPARE(rowsOf(page->m_pAudioTable),
             (QStringList{"Chirp|CHI|Exact Size|41|C", "Wave|WAV|Exact Size|40|C"}));
    page->AudioCheckBox->click(); // fully checked: the whole group off
    QCOMPARE(page->AudioCheckBox->checkState(), Qt::Unchecked);
    QCOMPARE(audio(), (QList<int>{0, 0}));
    page->AudioCheckBox->click(); // unchecked: on again
    QCOMPARE(audio(), (QList<int>{1, 1}));
    // The video box reaches the hidden movie records too; the working list waits for the apply step.
    page->VideoCheckBox->click();
    QCOMPARE(enabledOf(theApp.g_pHeaderList, "Movie", "MOV"), (QList<int>{0, 0, 0, 0}));
    QCOMPARE(enabledOf(theApp.g_pActiveHeaders, "Movie", "MOV"), (QList<int>{1, 1, 1, 1}));
    // The photo row without a mark gets one from a group click.
    page->PhotoCheckBox->click();
    QCOMPARE(rowsOf(page->m_pPhotoTable).filter("Odd Enabled"),
             QStringList{"Odd Enabled|OE|Exact Size|22|C"});
}

void TestFileTypes::hiddenMovieRecordsFollowTheMovieRow_data()
{
    QTest::addColumn<bool>("movieOn");
    QTest::addColumn<QList<int>>("hidden");
    QTest::newRow("movie row unchecked") << false << QList<int>{0, 0};
    QTest::newRow("movie row checked") << true << QList<int>{1, 1};
}

void TestFileTypes::hiddenMovieRecordsFollowTheMovieRow()
{
    QFETCH(bool, movieOn);
    QFETCH(QList<int>, hidden);
    HeaderFileFixture fixture;
    // The hidden records start the other way round, so the apply step has to move them.
    fixture.write(rec("Movie", "MOV", 37, 3) + rec("Movie", "MOV", 38, 3, movieOn ? 0 : 1) +
                  rec("Movie", "MOV", 46, 3, movieOn ? 0 : 1) + rec("Movie", "QT", 37, 3, 0));
    auto page = makePage();
    QTableWidget *video = page->m_pVideoTable;
    video->item(rowNamed(video, "Movie", "MOV"), 0)->setCheckState(movieOn ? Qt::Checked : Qt::Unchecked);
    page->ApplyCheckStates();
    QCOMPARE(enabledOfIds(theApp.g_pHeaderList, 38, 46), hidden);
    QCOMPARE(enabledOfIds(theApp.g_pActiveHeaders, 38, 46), hidden);
    // The QT row after them keeps its own choice.
    QCOMPARE(enabledOf(theApp.g_pActiveHeaders, "Movie", "QT"), QList<int>{0});
}

void TestFileTypes::applySetsTheVisibleDrivePageBoxes()
{
    HeaderFileFixture fixture;
    fixture.write(smallFile());
    // A stand-in for the drive page: its boxes are found by name, and their click handlers must not run.
    QWidget drivePage;
    drivePage.setObjectName("PhotoRecoveryWindow");
    int clicks = 0;
    QList<QCheckBox *> boxes;
    for (const char *name : {"PhotoCheckBox", "AudioCheckBox", "VideoCheckBox"}) {
        auto *box = new QCheckBox(&drivePage);
        box->setObjectName(name);
        box->setCheckState(Qt::Checked);
        connect(box, &QCheckBox::clicked, this, [&clicks] { ++clicks; });
        boxes << box;
    }
    theApp.g_pPhotoRecoveryWindow = &drivePage;
    auto page = makePage();
    page->m_pVideoTable->item(0, 0)->setCheckState(Qt::Unchecked);
    page->AudioCheckBox->click(); // partly checked -> all on

    page->ApplyCheckStates(); // the page is hidden: its boxes stay
    QCOMPARE(boxes[0]->checkState(), Qt::Checked);
    drivePage.show();
    page->ApplyCheckStates();
    QCOMPARE(boxes[0]->checkState(), Qt::PartiallyChecked);
    QCOMPARE(boxes[1]->checkState(), Qt::Checked);
    QCOMPARE(boxes[2]->checkState(), Qt::PartiallyChecked);
    QCOMPARE(clicks, 0);
    theApp.g_pPhotoRecoveryWindow = nullptr;
}

void TestFileTypes::loaderSizes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("records");
    const QByteArray one = rec("JPEG Image", "JPG", 16, 6);
    QTest::newRow("400 bytes: one record and a fragment") << one + QByteArray(79, 'x') << 1;
    QTest::newRow("200 bytes: a fragment only") << one.left(200) << 0;
    QTest::newRow("empty file") << QByteArray("") << 0;
    QTest::newRow("no file") << QByteArray() << 0;
}

void TestFileTypes::loaderSizes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, records);
    HeaderFileFixture fixture;
    fixture.write(smallFile());
    auto page = makePage();
    QFile::remove(fixture.path);
    if (!bytes.isNull()) {
        QFile f(fixture.path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    page->LoadHeaderFile();
    QCOMPARE(HeaderListCount(theApp.g_pHeaderList), records);
    QCOMPARE(HeaderListCount(theApp.g_pActiveHeaders), records);
    page->ShowFileTypes();
    QCOMPARE(page->m_pPhotoTable->rowCount(), records);
    QCOMPARE(page->PhotoCheckBox->checkState(), records ? Qt::Checked : Qt::Unchecked);
    QCOMPARE(page->AudioCheckBox->checkState(), Qt::Unchecked);
}

void TestFileTypes::factorWithoutPictures()
{
    HeaderFileFixture fixture;
    fixture.write(smallFile());
    auto page = makePage(1.1f);
    // The form's group pictures stay, the buttons and boxes have no sheet of their own, and only ids
    // with a badge of their own keep an icon.
    QVERIFY(!page->PhotoGroupLabel->pixmap().isNull());
    QVERIFY(page->PhotoGroupButton->styleSheet().isEmpty());
    QVERIFY(page->PhotoCheckBox->styleSheet().isEmpty());
    QCOMPARE(page->m_pPhotoTable->styleSheet(), SignatureTableStyleSheet());
    const int user = rowNamed(page->m_pPhotoTable, "My Type", "MYT");
    QVERIFY(page->m_pPhotoTable->item(user, 0)->icon().isNull());
    QVERIFY(!page->m_pPhotoTable->item(rowNamed(page->m_pPhotoTable, "Zeta Raw", "ZR"), 0)->icon().isNull());
    QCOMPARE(page->m_pPhotoTable->width(), Scaled(410, 1.1f));
}

void TestFileTypes::generatedFileRows()
{
    HeaderFileFixture fixture;
    loadGenerated(fixture);
    auto page = makePage();
    const QStringList photo = rowsOf(page->m_pPhotoTable);
    const QStringList video = rowsOf(page->m_pVideoTable);
    QCOMPARE(photo.filter("Olympus Raw|").size(), 1);
    QVERIFY(video.contains("QuickTime Movie|MOV|Exact Size|37|C"));
    QVERIFY(video.contains("QuickTime Movie|QT|Exact Size|37|C"));
    QVERIFY(video.contains("WebM Video|WEBM|Exact Size|67|C"));
    QVERIFY(video.contains("DVD Video Object|VOB|Exact Size|73|C"));
    QVERIFY(video.filter(QRegularExpression("\\|(38|39|4[0-6])\\|")).isEmpty());
    // The apply step finds each record's twin by FormatId, extension, offset and signature: no two
    // records of the file may share them.
    QSet<QByteArray> keys;
    for (const HeaderEntry *h = theApp.g_pHeaderList; h; h = h->pNext) {
        const QByteArray key =
            QByteArray::number(h->FormatId) + '|' + HeaderEntryExtension(*h).toLatin1() + '|' +
            QByteArray::number(h->SignatureOffset) + '|' +
            QByteArray(reinterpret_cast<const char *>(h->Signature), h->SignatureLength).toHex();
        QVERIFY2(!keys.contains(key), key.constData());
        keys.insert(key);
    }
}

void TestFileTypes::generatedFileOlympusRecordsTogether()
{
    HeaderFileFixture fixture;
    loadGenerated(fixture);
    auto page = makePage();
    QTableWidgetItem *olympus =
        page->m_pPhotoTable->item(rowNamed(page->m_pPhotoTable, "Olympus Raw", "ORF"), 0);
    olympus->setCheckState(Qt::Unchecked);
    page->ApplyCheckStates();
    QCOMPARE(enabledOf(theApp.g_pHeaderList, "Olympus Raw", "ORF"), (QList<int>{0, 0, 0}));
    QCOMPARE(enabledOf(theApp.g_pActiveHeaders, "Olympus Raw", "ORF"), (QList<int>{0, 0, 0}));
    QCOMPARE(enabledOf(theApp.g_pActiveHeaders, "Sony Raw", "SR2"), QList<int>{1});
    olympus->setCheckState(Qt::Checked);
    page->ApplyCheckStates();
    QCOMPARE(enabledOf(theApp.g_pActiveHeaders, "Olympus Raw", "ORF"), (QList<int>{1, 1, 1}));
}

void TestFileTypes::generatedFileExtensionForms_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("stillListed");
    // An extension form shares its FormatId with another row: unchecking it leaves the other on.
    QTest::newRow("QT beside MOV") << "QuickTime Movie"
                                   << "QT"
                                   << "MOV";
    QTest::newRow("WEBM beside MKV") << "WebM Video"
                                     << "WEBM"
                                     << "MKV";
    QTest::newRow("VOB beside MPEG") << "DVD Video Object"
                                     << "VOB"
                                     << "MPEG";
    QTest::newRow("3GPP beside 3GP") << "3GPP Movie"
                                     << "3GPP"
                                     << "3GP";
}

void TestFileTypes::generatedFileExtensionForms()
{
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QFETCH(QString, stillListed);
    HeaderFileFixture fixture;
    loadGenerated(fixture);
    auto page = makePage();
    QTableWidget *video = page->m_pVideoTable;
    const int row = rowNamed(video, name, extension);
    QVERIFY(row >= 0);
    video->item(row, 0)->setCheckState(Qt::Unchecked);
    page->ApplyCheckStates();
    QVERIFY(IsSelectedExtension(stillListed));
    QVERIFY(!IsSelectedExtension(extension));
    video->item(row, 0)->setCheckState(Qt::Checked);
    page->ApplyCheckStates();
    QVERIFY(IsSelectedExtension(extension));
}

QTEST_MAIN(TestFileTypes)
#include "tst_filetypes.moc"

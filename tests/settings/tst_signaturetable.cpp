// The Edit Header tab: the user's types listed from the installed "HeaderFile.cfg" plus five of their
// own, sizes changed and types removed in the file without touching a built-in record, and a file
// that cannot be written left as it was.
#include "ui/DialogResponder.h"
#include "ui/HeaderFileFixture.h"

#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "ui/WindowChrome.h"
#include "settings/AdvancePreference.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kRecord = 321;
// The first user type's FormatId: the five types of the tests follow it.
constexpr int kUser = kFirstUserFormatId;

// The installed file the build generates.
QByteArray installedFile()
{
    QFile f(QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// User types kUser to kUser + 4, laid out by hand: "Type <id>" ".t<id>" with 100 + n KB for the
// n-th.
QByteArray userTypes(int first = kUser, int count = 5)
{
    QByteArray out;
    for (int id = first; id < first + count; ++id)
        out += HeaderFileFixture::record("Type " + QByteArray::number(id), "t" + QByteArray::number(id), 4,
                                         "UT" + QByteArray::number(id), uint8_t(id),
                                         uint32_t(100 + id - kUser), 0, 6);
    return out;
}

// FormatId and name of each record from `from` on.
QList<std::pair<int, QByteArray>> idsAndNames(const QByteArray &file, qsizetype from)
{
    QList<std::pair<int, QByteArray>> out;
    for (qsizetype at = from; at + kRecord <= file.size(); at += kRecord)
        out.append({uint8_t(file.at(at + 314)), QByteArray(file.constData() + at + 8)});
    return out;
}

uint32_t sizeOf(const QByteArray &file, qsizetype record)
{
    const auto *p = reinterpret_cast<const uint8_t *>(file.constData() + record + 315);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

class TestSignatureTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void listsOnlyTheUsersTypes_data();
    void listsOnlyTheUsersTypes();
    void sizeEdit_data();
    void sizeEdit();
    void removal_data();
    void removal();
    void unwritableFileStaysAsItWas_data();
    void unwritableFileStaysAsItWas();

private:
    void selectRow(int row);

    QByteArray m_installed;
    std::unique_ptr<HeaderFileFixture> m_file;
    std::unique_ptr<AdvancePreference> m_page;
};

void TestSignatureTable::initTestCase()
{
    InitPictureResources();
    theApp.g_fDpiScale = 1.0f;
    m_installed = installedFile();
    QVERIFY(m_installed.size() > 100 * kRecord);
    QCOMPARE(m_installed.size() % kRecord, 0);
}

void TestSignatureTable::init()
{
    m_file = std::make_unique<HeaderFileFixture>();
    m_file->write(m_installed + userTypes());
    m_page = std::make_unique<AdvancePreference>();
}

void TestSignatureTable::cleanup()
{
    m_page.reset();
    m_file.reset();
}

void TestSignatureTable::selectRow(int row)
{
    m_page->tableWidget->selectRow(row);
    m_page->OnItemSelectionChanged(m_page->tableWidget->item(row, 0));
}

void TestSignatureTable::listsOnlyTheUsersTypes_data()
{
    QTest::addColumn<int>("userCount");
    QTest::newRow("installed file only: empty table") << 0;
    QTest::newRow("five user types") << 5;
}

void TestSignatureTable::listsOnlyTheUsersTypes()
{
    QFETCH(int, userCount);
    m_file->write(m_installed + userTypes(kUser, userCount));
    QSignalSpy addButton(m_page.get(), &AdvancePreference::AddHeaderButtonWanted);
    m_page->tabWidget->setCurrentIndex(1);
    QCOMPARE(addButton.size(), 1);
    QCOMPARE(addButton.first().first().toBool(), false);

    QTableWidget *table = m_page->tableWidget;
    QCOMPARE(table->rowCount(), userCount);
    for (int row = 0; row < userCount; ++row) {
        QCOMPARE(table->item(row, 0)->text(), QStringLiteral("Type %1").arg(kUser + row));
        QCOMPARE(table->item(row, 1)->text(), QStringLiteral("t%1").arg(kUser + row));
        QCOMPARE(table->item(row, 2)->text(), QString::number(100 + row));
        QCOMPARE(table->item(row, 3)->text(), QString::number(kUser + row));
    }
    QVERIFY(table->isColumnHidden(3));
    QVERIFY(!m_page->EditSizeButton->isEnabled());
    QVERIFY(!m_page->RemoveButton->isEnabled());
    QVERIFY(m_page->NewSizelineEdit->isHidden());
    if (userCount > 0) {
        selectRow(2);
        QCOMPARE(m_page->m_nSelectedId, kUser + 2);
        QVERIFY(m_page->EditSizeButton->isEnabled() && m_page->RemoveButton->isEnabled());
        QCOMPARE(m_page->NewSizelineEdit->text(), QStringLiteral("102"));
        QCOMPARE(m_page->NewSizeComboBox->currentText(), QStringLiteral("KB"));
    }
}

void TestSignatureTable::sizeEdit_data()
{
    QTest::addColumn<QString>("entered");
    QTest::addColumn<int>("unit");        // 0 KB, 1 MB
    QTest::addColumn<qint64>("storedKb"); // -1: refused

    QTest::newRow("2048 MB") << "2048" << 1 << qint64(2097152);
    QTest::newRow("1 KB") << "1" << 0 << qint64(1);
    QTest::newRow("2097152 KB") << "2097152" << 0 << qint64(2097152);
    QTest::newRow("2049 MB refused") << "2049" << 1 << qint64(-1);
    QTest::newRow("0 KB refused") << "0" << 0 << qint64(-1);
    QTest::newRow("4194305 MB refused (wraps in 32 bits)") << "4194305" << 1 << qint64(-1);
    QTest::newRow("2^64 - 1 MB refused") << "18446744073709551615" << 1 << qint64(-1);
    QTest::newRow("2097153 KB refused") << "2097153" << 0 << qint64(-1);
    QTest::newRow("empty refused") << "" << 0 << qint64(-1);
    QTest::newRow("not a number refused") << "12a" << 0 << qint64(-1);
}

void TestSignatureTable::sizeEdit()
{
    QFETCH(QString, entered);
    QFETCH(int, unit);
    QFETCH(qint64, storedKb);
    m_page->tabWidget->setCurrentIndex(1);
    selectRow(2); // type kUser + 2
    const QByteArray before = m_file->contents();
    m_page->NewSizelineEdit->setText(entered);
    m_page->NewSizeComboBox->setCurrentIndex(unit);

    DialogResponder responder;
    m_page->EditSizeButton->click();

    const QByteArray after = m_file->contents();
    const qsizetype edited = m_installed.size() + 2 * kRecord;
    if (storedKb < 0) {
        QCOMPARE(responder.texts(QStringLiteral("small")).join(QString()).trimmed(),
                 QStringLiteral("Please enter file size between 1 KB and 2048 MB"));
        QCOMPARE(after, before);
        QCOMPARE(m_page->tableWidget->item(2, 2)->text(), QStringLiteral("102"));
        // The row stays chosen with its size fields, to be corrected.
        QVERIFY(m_page->EditSizeButton->isEnabled());
        QVERIFY(!m_page->NewSizelineEdit->isHidden());
        return;
    }
    QVERIFY(responder.shown.isEmpty());
    QCOMPARE(sizeOf(after, edited), uint32_t(storedKb));
    // Only those four bytes changed: every built-in record and every other type is as it was.
    QByteArray expected = before;
    expected.replace(edited + 315, 4, after.mid(edited + 315, 4));
    QCOMPARE(after, expected);
    QCOMPARE(after.left(m_installed.size()), m_installed);
    QCOMPARE(m_page->tableWidget->item(2, 2)->text(), QString::number(storedKb));
    QVERIFY(!m_page->EditSizeButton->isEnabled());
    QVERIFY(m_page->NewSizelineEdit->isHidden());
    // The lists in memory follow the file.
    for (HeaderEntry *e = theApp.g_pActiveHeaders; e; e = e->pNext) {
        if (e->BuiltIn == 0 && e->FormatId == kUser + 2) {
            const uint32_t size = e->FileSize;
            QCOMPARE(size, uint32_t(storedKb));
        }
    }
}

void TestSignatureTable::removal_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QList<int>>("ids");     // the user types' ids in the file afterwards
    QTest::addColumn<QList<int>>("nameIds"); // the types they are ("Type n")

    const QList<int> four{kUser, kUser + 1, kUser + 2, kUser + 3};
    QTest::newRow("the third of five") << 2 << four << QList<int>{kUser, kUser + 1, kUser + 3, kUser + 4};
    QTest::newRow("the first") << 0 << four << QList<int>{kUser + 1, kUser + 2, kUser + 3, kUser + 4};
    QTest::newRow("the last") << 4 << four << four;
}

void TestSignatureTable::removal()
{
    QFETCH(int, row);
    QFETCH(QList<int>, ids);
    QFETCH(QList<int>, nameIds);
    m_page->tabWidget->setCurrentIndex(1);
    selectRow(row);
    QSignalSpy addButton(m_page.get(), &AdvancePreference::AddHeaderButtonWanted);
    DialogResponder responder;
    m_page->RemoveButton->click();
    QVERIFY(responder.shown.isEmpty());

    const QByteArray after = m_file->contents();
    QCOMPARE(after.left(m_installed.size()), m_installed);
    QCOMPARE(after.size(), m_installed.size() + 4 * kRecord);
    const auto records = idsAndNames(after, m_installed.size());
    QCOMPARE(records.size(), ids.size());
    for (int i = 0; i < ids.size(); ++i) {
        QCOMPARE(records[i].first, ids[i]);
        QCOMPARE(records[i].second, "Type " + QByteArray::number(nameIds[i]));
    }
    // The table is filled again from the file; a new type follows the last one.
    QCOMPARE(m_page->tableWidget->rowCount(), 4);
    QCOMPARE(m_page->tableWidget->item(3, 3)->text(), QString::number(kUser + 3));
    QCOMPARE(NextUserFormatId(), kUser + 4);
    QVERIFY(!m_page->RemoveButton->isEnabled());
    QCOMPARE(addButton.size(), 1);
}

void TestSignatureTable::unwritableFileStaysAsItWas_data()
{
    QTest::addColumn<bool>("remove"); // a removal, else a size edit
    QTest::newRow("size edit") << false;
    QTest::newRow("removal") << true;
}

void TestSignatureTable::unwritableFileStaysAsItWas()
{
    QFETCH(bool, remove);
    // A folder nobody can write a new file into: read-only, and the file's name leaves no room for the
    // name of the temporary file a replacement is written to (which stops root too).
    QTemporaryDir dir;
    const QString path = dir.filePath(QString(250, u'h'));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(m_installed + userTypes());
    }
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    theApp.g_strHeaderFilePath = path;
    LoadHeaderList();
    const QByteArray before = m_installed + userTypes();

    m_page->tabWidget->setCurrentIndex(1);
    selectRow(1);
    m_page->NewSizelineEdit->setText(QStringLiteral("500"));
    DialogResponder responder;
    if (remove)
        m_page->RemoveButton->click();
    else
        m_page->EditSizeButton->click();
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(responder.texts(QStringLiteral("small")).size(), 1);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    QCOMPARE(m_page->tableWidget->rowCount(), 5);
    QCOMPARE(m_page->tableWidget->item(1, 2)->text(), QStringLiteral("101"));
    QCOMPARE(HeaderListCount(theApp.g_pHeaderList), HeaderListCount(theApp.g_pActiveHeaders));
}

QTEST_MAIN(TestSignatureTable)
#include "tst_signaturetable.moc"

#include "media/DosDir.h"

#include <QtTest>

class TestDosDir : public QObject
{
    Q_OBJECT
private slots:
    void layout();
    void refNames_data();
    void refNames();
    void refsOwnSeparateCopies();
    void cappedLengths_data();
    void cappedLengths();
    void dateTextsAreShared();
};

void TestDosDir::layout()
{
    // Field order is checked at compile time in the header; here the shared names and the zeroed
    // start every producer relies on.
    DosDir *fresh = new DosDir{};
    QCOMPARE(fresh->nSize, quint64(0));
    QVERIFY(fresh->pName == nullptr && fresh->pDateText == nullptr && fresh->pNext == nullptr);
    QCOMPARE(int(fresh->bMarkFileList), 0);
    delete fresh;
    // The two names of each shared field are one field.
    DosDir d{};
    d.dwModifiedHigh = 0x11223344;
    d.dwCreatedLow = 0x55;
    d.bCarved = 1;
    d.bCountedInMode = 2;
    QCOMPARE(d.dwModifyDate, 0x11223344u);
    QCOMPARE(d.dwCreateTime, 0x55u);
    QCOMPARE(int(d.bSignatureFound), 1);
    QCOMPARE(int(d.bCountedMode), 2);
}

void TestDosDir::refNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint64>("id");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty name: the id") << QString() << quint64(1234) << "1234";
    QTest::newRow("large id") << QString() << quint64(18446744073709551615ULL) << "18446744073709551615";
    QTest::newRow("given name") << "IMG_0001.JPG" << quint64(7) << "IMG_0001.JPG";
    QTest::newRow("non-Latin") << QString::fromUtf8("Ferien \xE2\x98\x80.jpg") << quint64(7)
                               << QString::fromUtf8("Ferien \xE2\x98\x80.jpg");
}

void TestDosDir::refNames()
{
    QFETCH(QString, name);
    QFETCH(quint64, id);
    QFETCH(QString, expected);
    DosDir record{};
    record.nId = id;
    DosDirRef ref(record, name);
    QCOMPARE(DosDirName(*ref.pEntry), expected);
    QCOMPARE(ref.pEntry->pName[expected.size()], char16_t(0));
}

void TestDosDir::refsOwnSeparateCopies()
{
    char16_t original[] = u"orig";
    DosDir record{};
    record.nId = 5;
    record.nStart = 5; // a raw find: start sector and id agree
    record.nSize = 4096;
    record.pName = original;
    record.pDateText = DosDirDateText("20180315142510");
    auto *a = new DosDirRef(record, QStringLiteral("a.jpg"));
    auto *b = new DosDirRef(record, QStringLiteral("b.jpg"));
    QVERIFY(a->pEntry != b->pEntry);
    QVERIFY(a->pEntry->pName != b->pEntry->pName);
    QVERIFY(a->pEntry->pName != original);
    QCOMPARE(record.pName, original); // the given record is not touched
    QCOMPARE(a->pEntry->nSize, quint64(4096));
    QCOMPARE(a->pEntry->nStart, a->pEntry->nId);
    QCOMPARE(a->pEntry->pDateText, b->pEntry->pDateText); // one date text for all copies
    b->pEntry->nSize = 1;
    QCOMPARE(a->pEntry->nSize, quint64(4096));
    delete a; // frees its copy and name, and leaves b's alone (ASan checks both)
    QCOMPARE(DosDirName(*b->pEntry), QStringLiteral("b.jpg"));
    delete b;
}

void TestDosDir::cappedLengths_data()
{
    QTest::addColumn<int>("units"); // units before the NUL; -1: no NUL at all
    QTest::addColumn<int>("len255");
    QTest::addColumn<int>("len260");
    QTest::newRow("short") << 3 << 3 << 3;
    QTest::newRow("255") << 255 << 255 << 255;
    QTest::newRow("258") << 258 << 255 << 258;
    QTest::newRow("260 units without NUL") << -1 << 255 << 260;
}

void TestDosDir::cappedLengths()
{
    QFETCH(int, units);
    QFETCH(int, len255);
    QFETCH(int, len260);
    // Exactly 260 units: a reader that went past the cap would leave the buffer (ASan).
    auto *buffer = new char16_t[260];
    for (int i = 0; i < 260; ++i)
        buffer[i] = u'x';
    if (units >= 0)
        buffer[units] = 0;
    QCOMPARE(int(WideStrLen255(buffer)), len255);
    QCOMPARE(int(WideStrLen260(buffer)), len260);
    DosDirNode node{};
    std::memcpy(node.szName, buffer, sizeof node.szName);
    QCOMPARE(int(WideStrLen260(node.szName)), len260);
    DosDir entry{};
    entry.pName = buffer;
    QCOMPARE(DosDirName(entry).size(), len260);
    delete[] buffer;
    QCOMPARE(int(WideStrLen255(nullptr)), 0);
}

void TestDosDir::dateTextsAreShared()
{
    const char *a = DosDirDateText("20180315142510");
    const char *b = DosDirDateText(QByteArray("20180315142510"));
    QCOMPARE(a, b);
    QCOMPARE(QByteArray(a), QByteArray("20180315142510"));
    const char *c = DosDirDateText(QByteArray(100, '9'));
    QCOMPARE(qstrlen(c), 31u);
    QVERIFY(DosDirDateText("20190101000000") != a);
}

QTEST_GUILESS_MAIN(TestDosDir)
#include "tst_dosdir.moc"

#include "media/DosDir.h"
#include "media/GlobalApp.h"

#include <QtTest>

class TestGlobalApp : public QObject
{
    Q_OBJECT
private slots:
    void startUpValues();
};

void TestGlobalApp::startUpValues()
{
    QCOMPARE(int(theApp.g_nScanSectorSize), 512);
    QCOMPARE(int(theApp.g_nFoundCategory), 1);
    QCOMPARE(int(theApp.g_bStop), 0);
    QVERIFY(theApp.g_EntryById.isEmpty());
    QVERIFY(theApp.g_pDosPartition == nullptr);
}

QTEST_GUILESS_MAIN(TestGlobalApp)
#include "tst_globalapp.moc"

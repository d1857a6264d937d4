// The file-system walks keep a file only when its extension names a selected signature row: with
// the installed signature list, the extensions that camcorders, DVD and Blu-ray discs and ffmpeg
// give stream video are kept.

#include "media/GlobalApp.h"
#include "media/HeaderList.h"
#include "scanners/ScannedName.h"

#include <QtTest>

class TestVideoExtensions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
        LoadHeaderList();
        QVERIFY(theApp.g_pActiveHeaders);
        for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
            h->Enabled = 1;
    }
    void cleanupTestCase() { FreeHeaderLists(); }

    void kept_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"MVI_0001.MPG", "clip.mpeg", "VTS_01_1.VOB", "00001.MTS", "00002.m2ts", "MOV001.TOD",
                                 "tape.dv", "tape.dif", "intro.m1v", "menu.m2v"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void kept()
    {
        QFETCH(QString, name);
        QVERIFY(IsSelectedFileName(reinterpret_cast<const char16_t *>(name.utf16())));
    }
};

QTEST_GUILESS_MAIN(TestVideoExtensions)
#include "tst_videoextensions.moc"

// The file-system walks keep a file only when its extension names a selected signature row: with
// the installed signature list, the extensions that camcorders, phones, DVD and Blu-ray discs and
// ffmpeg give video are kept. A row's extension text is also the type name of what the raw scan
// carves, so no row names two forms beyond the five pairs that are shortened to their first.

#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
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
        for (const char *name :
             {"MVI_0001.MPG", "clip.mpeg", "VTS_01_1.VOB", "00001.MTS", "00002.m2ts", "MOV001.TOD", "tape.dv",
              "tape.dif", "intro.m1v", "menu.m2v", "IMG_0001.MOV", "trailer.qt", "VID_0001.mp4", "clip.m4v",
              "book.m4b", "phone.3gp", "phone.3gpp", "phone.3g2", "phone.3gp2"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void kept()
    {
        QFETCH(QString, name);
        QVERIFY(IsSelectedFileName(reinterpret_cast<const char16_t *>(name.utf16())));
    }

    void oneFormPerRow()
    {
        const QStringList pairs = {QStringLiteral("JPEG, JPG"), QStringLiteral("MPEG, MPG"),
                                   QStringLiteral("MIDI, MID"), QStringLiteral("AIFF, AIF"),
                                   QStringLiteral("TIFF, TIF")};
        for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext) {
            const QString extension =
                QString::fromLatin1(h->Extension, qsizetype(qstrnlen(h->Extension, sizeof h->Extension)));
            QVERIFY2(!extension.contains(QLatin1Char(',')) || pairs.contains(extension),
                     qPrintable(extension));
        }
    }
};

QTEST_GUILESS_MAIN(TestVideoExtensions)
#include "tst_videoextensions.moc"

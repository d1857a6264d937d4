// Names from scanned disks turned into one safe path component.

#include "common/ScanTestKit.h"

#include "scanners/ScannedName.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class TestScannedName : public QObject
{
    Q_OBJECT

private slots:
    void components_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "holiday 01.jpg"
                               << "holiday 01.jpg";
        QTest::newRow("slashes") << "../../etc/passwd"
                                 << ".._.._etc_passwd";
        QTest::newRow("backslash") << "a\\b.jpg"
                                   << "a_b.jpg";
        QTest::newRow("dot") << "."
                             << "42";
        QTest::newRow("dot dot") << ".."
                                 << "42";
        QTest::newRow("dots and blanks") << ". . ."
                                         << "42";
        QTest::newRow("empty") << ""
                               << "42";
        QTest::newRow("control characters") << QString("a\tb\x01.jpg") << "a_b_.jpg";
        QTest::newRow("NUL ends the name") << QString::fromUtf16(u"ab\0/../x", 8) << "ab";
        QTest::newRow("leading NUL") << QString::fromUtf16(u"\0x", 2) << "42";
        QTest::newRow("long name keeps its extension")
            << QString(300, u'a') + ".jpeg" << QString(250, u'a') + ".jpeg";
        // Three-byte characters: 83 of them fill 249 bytes, a 84th would pass 255 with ".jpg".
        QTest::newRow("long name cut between characters")
            << QString(100, QChar(0x6D77)) + ".jpg" << QString(83, QChar(0x6D77)) + ".jpg";
        QTest::newRow("surrogate pairs stay whole")
            << QString::fromUtf16(u"\U0001F600").repeated(70) << QString::fromUtf16(u"\U0001F600").repeated(63);
        QTest::newRow("non-Latin") << QString::fromUtf16(u"\u6D77.jpg") << QString::fromUtf16(u"\u6D77.jpg");
        // Halves of pairs alone, as a damaged long name holds them: each is the replacement
        // character, three bytes in the file name, and counted so.
        QTest::newRow("unpaired surrogates")
            << "a" + QString(QChar(0xD800)) + "b" + QChar(0xDC00) + ".jpg"
            << "a" + QString(QChar::ReplacementCharacter) + "b" + QChar(QChar::ReplacementCharacter) + ".jpg";
        QTest::newRow("long name of unpaired surrogates")
            << QString(100, QChar(0xDBFF)) + ".mp4" << QString(83, QChar(0xFFFD)) + ".mp4";
    }
    void components()
    {
        QFETCH(QString, name);
        const QString safe = SafeNameComponent(name, "42");
        QTEST(safe, "safe");
        // Joined to a folder, the path stays in it.
        const QString joined = QDir::cleanPath("/out/folder/" + safe);
        QVERIFY(joined.startsWith("/out/folder/"));
        QCOMPARE(joined.count('/'), 3);
        QVERIFY(safe.toUtf8().size() <= 255);
        QVERIFY(QFile::encodeName(safe).size() <= 255);
    }

    // The extension rule shared by the NTFS and exFAT walks.
    void selectedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("selected");
        QTest::newRow("short form") << "a.jpg" << true;
        QTest::newRow("long form, mixed case") << "a.JpEg" << true;
        QTest::newRow("last dot counts") << "a.png.txt" << false;
        QTest::newRow("single-form type") << "song.mp3" << true;
        QTest::newRow("disabled type") << "b.wav" << false;
        QTest::newRow("paired MPEG") << "clip.mpg" << true;
        QTest::newRow("no dot") << "jpeg" << false;
        QTest::newRow("trailing dot") << "photo." << false;
        QTest::newRow("unknown") << "notes.txt" << false;
    }
    void selectedNames()
    {
        QFETCH(QString, name);
        QList<SignatureRow> rows = StandardRows();
        rows[3].enabled = 0; // WAV
        rows.append({"MPEG, MPG", 0, QByteArray("\0\0\1\xBA", 4), FormatIds::kMpegPack});
        TestSignatures signatures(rows);
        QTEST(IsSelectedFileName(reinterpret_cast<const char16_t *>(name.utf16())), "selected");
    }
};

QTEST_GUILESS_MAIN(TestScannedName)
#include "tst_scannedname.moc"

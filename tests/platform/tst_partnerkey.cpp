/*
 * Tests ReadPartnerKeyValue, which is expected to take a registry-style key path and a value name
 * and read that value from an INI file found below one of several root folders. initTestCase
 * writes Maker/Product.ini into the second temporary folder only, so every lookup has to search
 * the roots in turn. lookups covers key shapes that should resolve and key shapes that should be
 * refused. neverWritten checks that reading leaves every file untouched. sizeOfTheFile checks a
 * size bound of 1 MiB on the file read.
 */
#include "platform/PartnerKey.h"

#include <QTemporaryDir>
#include <QtTest>

class TestPartnerKey : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lookups_data();
    void lookups();
    void neverWritten();
    void sizeOfTheFile_data();
    void sizeOfTheFile();

private:
    // m_first stays empty for the whole run; neverWritten checks that it still holds no entries,
    // so no lookup may create anything there.
    QTemporaryDir m_first;
    QTemporaryDir m_second;
};

void TestPartnerKey::initTestCase()
{
    // The hive and the Software level are not part of the path on disk: the key
    // ...\\Software\\Maker\\Product is expected to resolve to Maker/Product.ini, with its values
    // under [General].
    QVERIFY(QDir(m_second.path()).mkpath(QStringLiteral("Maker")));
    QFile ini(m_second.filePath(QStringLiteral("Maker/Product.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nLauncherExeName=Launcher.exe\nVersion=2.1\n");
}

void TestPartnerKey::lookups_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("expected");
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Maker\\Product");
    QTest::newRow("value present") << key << "LauncherExeName" << QVariant(QStringLiteral("Launcher.exe"));
    QTest::newRow("value absent") << key << "SupportLink" << QVariant();
    QTest::newRow("without the hive") << "Software\\Maker\\Product"
                                      << "Version" << QVariant(QStringLiteral("2.1"));
    QTest::newRow("key absent") << "HKEY_LOCAL_MACHINE\\Software\\Other\\Product"
                                << "Version" << QVariant();
    // Rows with .. or a slash inside one backslash-separated part would name the same file if
    // joined as a path, yet each must return no value.
    QTest::newRow("climbing out") << "HKEY_LOCAL_MACHINE\\Software\\..\\Maker\\Product"
                                  << "Version" << QVariant();
    QTest::newRow("slash inside a part") << "HKEY_LOCAL_MACHINE\\Software\\Maker/../Maker\\Product"
                                         << "Version" << QVariant();
    QTest::newRow("empty key") << ""
                               << "Version" << QVariant();
}

void TestPartnerKey::lookups()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QVariant, expected);
    // The first folder has no such file; the second has.
    const QStringList roots{m_first.path(), m_second.path()};
    const QVariant got = ReadPartnerKeyValue(key, name, roots);
    // Validity is compared on its own so that an absent value, an invalid QVariant, is told apart
    // from a found empty string.
    QCOMPARE(got.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(got.toString(), expected.toString());
}

void TestPartnerKey::neverWritten()
{
    const QString path = m_second.filePath(QStringLiteral("Maker/Product.ini"));
    // The time and bytes are taken before the lookup, so any write shows up as a changed
    // modification time, even one that restores the same content.
    const QDateTime before = QFileInfo(path).lastModified();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    f.close();
    ReadPartnerKeyValue(QStringLiteral("Software\\Maker\\Product"), QStringLiteral("Version"),
                        {m_second.path()});
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), content);
    QCOMPARE(QFileInfo(path).lastModified(), before);
    // lookups runs earlier in declaration order and searched m_first in every row; the folder must
    // still be empty afterwards.
    QCOMPARE(QDir(m_first.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestPartnerKey::sizeOfTheFile_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("read");
    // The bound is exact: a file of 1048576 bytes is read, while one byte more returns no value
    // even though the value sits in the first lines.
    QTest::newRow("1 MiB") << qint64(1 << 20) << true;
    QTest::newRow("1 MiB and a byte") << qint64((1 << 20) + 1) << false;
    QTest::newRow("4 GiB, sparse") << (qint64(4) << 30) << false;
}

void TestPartnerKey::sizeOfTheFile()
{
    QFETCH(qint64, size);
    QFETCH(bool, read);
    // The value first, then a comment line that fills the file up to its size (a hole past 1 MiB).
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Big")));
    QFile ini(dir.filePath(QStringLiteral("Big/Product.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    const QByteArray head = "[General]\nVersion=3.0\n;";
    QVERIFY(ini.write(head) == head.size());
    // head is 23 bytes, so at 1 MiB the filler is 1048576 - 23 - 1 = 1048552 bytes, and the
    // newline brings the file to exactly 1048576; larger rows cap the written part at 1 MiB.
    const qint64 filled = std::min<qint64>(size, 1 << 20) - head.size() - 1;
    QVERIFY(ini.write(QByteArray(filled, 'x')) == filled);
    QVERIFY(ini.write("\n", 1) == 1);
    // resize grows the file to the row's size without writing the extra bytes, so the 4 GiB row
    // stays cheap where the file system keeps holes.
    QVERIFY(ini.resize(size));
    ini.close();
    const QVariant got = ReadPartnerKeyValue(QStringLiteral("Software\\Big\\Product"), QStringLiteral("Version"),
                                             {dir.path()});
    QCOMPARE(got.isValid(), read);
    if (read)
        QCOMPARE(got.toString(), QStringLiteral("3.0"));
}

QTEST_GUILESS_MAIN(TestPartnerKey)
#include "tst_partnerkey.moc"

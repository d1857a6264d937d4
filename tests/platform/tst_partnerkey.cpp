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

private:
    QTemporaryDir m_first;
    QTemporaryDir m_second;
};

void TestPartnerKey::initTestCase()
{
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
    QCOMPARE(got.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(got.toString(), expected.toString());
}

void TestPartnerKey::neverWritten()
{
    const QString path = m_second.filePath(QStringLiteral("Maker/Product.ini"));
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
    QCOMPARE(QDir(m_first.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

QTEST_GUILESS_MAIN(TestPartnerKey)
#include "tst_partnerkey.moc"

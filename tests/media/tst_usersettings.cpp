/*
 * Exercises the user settings helpers against a real settings file in a temporary folder.
 * initTestCase points XDG_CONFIG_HOME there once, and init empties the store before every test.
 * The tests check three things: booleans read false when absent, ReadUserBoolStoringTrue writes
 * true into a missing key but keeps a stored value, and AddPathToHistory fills a ring of ten
 * entries chosen by a separate counter key.
 */
#include "media/UserSettings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The stored settings: booleans as the texts "true"/"false", and the ring of the last ten paths.
class TestUserSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void booleansReadFalseWhenMissing();
    void previewDefaultStoredWhereMissing_data();
    void previewDefaultStoredWhereMissing();
    void ringOfTen_data();
    void ringOfTen();

private:
    QTemporaryDir m_config;
};

void TestUserSettings::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Set before any settings are opened, so the store the tests clear and write sits under the
    // temporary folder.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

void TestUserSettings::init()
{
    // Each test and each data row starts with no keys, so the missing-key row really finds the key
    // missing.
    OpenUserSettings()->clear();
}

void TestUserSettings::booleansReadFalseWhenMissing()
{
    // Nothing is stored yet, so this is the missing-key case. The two writes that follow store a
    // text and a bool, and both read back.
    QCOMPARE(ReadUserBool(UserSettingsKey::ShowThumbPreview), false);
    WriteUserValue(UserSettingsKey::ShowThumbPreview, QStringLiteral("true"));
    QCOMPARE(ReadUserBool(UserSettingsKey::ShowThumbPreview), true);
    WriteUserValue(UserSettingsKey::ShowThumbPreview, false);
    QCOMPARE(ReadUserBool(UserSettingsKey::ShowThumbPreview), false);
}

void TestUserSettings::previewDefaultStoredWhereMissing_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: no key
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("textAfter"); // as the INI file holds it

    QTest::newRow("missing: written as true") << QVariant() << true << "true";
    QTest::newRow("a stored false stays") << QVariant(false) << false << "false";
    QTest::newRow("a stored true stays") << QVariant(true) << true << "true";
}

void TestUserSettings::previewDefaultStoredWhereMissing()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, read);
    QFETCH(QString, textAfter);
    // An invalid variant means the row stores nothing at all.
    if (stored.isValid())
        WriteUserValue(UserSettingsKey::CovertThumbPreview, stored);

    QCOMPARE(ReadUserBoolStoringTrue(UserSettingsKey::CovertThumbPreview), read);
    // Reading again with the plain reader shows the value was written to the store, not only
    // returned.
    QCOMPARE(ReadUserBool(UserSettingsKey::CovertThumbPreview), read);
    const QString file = OpenUserSettings()->fileName();
    // A separate INI reader on the same file shows how the value is held on disk: as the texts
    // "true" or "false".
    QSettings ini(file, QSettings::IniFormat);
    QCOMPARE(ini.value(UserSettingsKey::CovertThumbPreview).toString(), textAfter);
}

void TestUserSettings::ringOfTen_data()
{
    QTest::addColumn<int>("stored");  // entries already in the array
    QTest::addColumn<int>("counter"); // the count key before the addition
    QTest::addColumn<int>("entry");   // index (from 0) the new path lands at
    QTest::addColumn<int>("sizeAfter");

    QTest::newRow("first") << 0 << 0 << 0 << 1;
    QTest::newRow("tenth") << 9 << 9 << 9 << 10;
    // The counter picks the slot modulo ten: counter 10 gives entry 0 and counter 11 gives entry
    // 1, while the size stays 10.
    QTest::newRow("eleventh wraps to the first") << 10 << 10 << 0 << 10;
    QTest::newRow("twelfth to the second") << 10 << 11 << 1 << 10;
    // Counter 7 points at slot 7 but only 3 entries exist, so the path goes to index 3 and the
    // size becomes 4.
    QTest::newRow("entries removed by hand") << 3 << 7 << 3 << 4;
}

void TestUserSettings::ringOfTen()
{
    QFETCH(int, stored);
    QFETCH(int, counter);
    QFETCH(int, entry);
    QFETCH(int, sizeAfter);

    {
        const auto settings = OpenUserSettings();
        settings->beginWriteArray(UserSettingsKey::Imaging);
        for (int i = 0; i < stored; ++i) {
            settings->setArrayIndex(i);
            settings->setValue(UserSettingsKey::Imaging, QStringLiteral("/old/%1.img").arg(i));
        }
        settings->endArray();
        // The counter key is written apart from the array, so a row can make it disagree with the
        // number of stored entries.
        settings->setValue(UserSettingsKey::ImagingCount, counter);
    }

    AddPathToHistory(UserSettingsKey::Imaging, UserSettingsKey::ImagingCount, QStringLiteral("/new.img"));

    const QStringList paths = ReadHistory(UserSettingsKey::Imaging);
    QCOMPARE(paths.size(), sizeAfter);
    QCOMPARE(paths.at(entry), QStringLiteral("/new.img"));
    // The path is written into one slot only and never added twice.
    QCOMPARE(paths.count(QStringLiteral("/new.img")), 1);
    // The counter advances by exactly one, even when the slot wraps back to the start.
    QCOMPARE(ReadUserValue(UserSettingsKey::ImagingCount).toInt(), counter + 1);
}

QTEST_GUILESS_MAIN(TestUserSettings)
#include "tst_usersettings.moc"

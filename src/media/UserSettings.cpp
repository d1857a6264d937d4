/*
 * Keeps the program's preferences and path histories in QSettings. Each call opens a fresh
 * settings object and lets the unique_ptr close it on return, so nothing is held between calls.
 * AddPathToHistory and ReadHistory share one array layout, with each entry stored under the
 * array's own name.
 */
#include "media/UserSettings.h"

#include <QSettings>

std::unique_ptr<QSettings> OpenUserSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Quarvel"),
                                       QStringLiteral("QuarvelDromletPhotoRecoveryInfo"));
}

std::unique_ptr<QSettings> OpenGeometrySettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Quarvel"),
                                       QStringLiteral("QuarvelDromletGeometrySettings"));
}

bool ReadUserBool(const QString &key)
{
    return OpenUserSettings()->value(key, false).toBool();
}

bool ReadUserBoolStoringTrue(const QString &key)
{
    const auto settings = OpenUserSettings();
    if (settings->contains(key))
        return settings->value(key).toBool();
    // The value is written as text, so the next call finds the key and toBool reads it as true.
    settings->setValue(key, QStringLiteral("true"));
    return true;
}

QVariant ReadUserValue(const QString &key, const QVariant &fallback)
{
    return OpenUserSettings()->value(key, fallback);
}

void WriteUserValue(const QString &key, const QVariant &value)
{
    OpenUserSettings()->setValue(key, value);
}

void AddPathToHistory(const QString &arrayName, const QString &countKey, const QString &path)
{
    const auto settings = OpenUserSettings();
    const int count = settings->value(countKey, 0).toInt();
    const int size = settings->value(arrayName + QStringLiteral("/size"), 0).toInt();
    // Begun with the size left open, the array stores as its size the highest index written plus one.
    settings->beginWriteArray(arrayName);
    // Once the ring is full, the new path overwrites slot count % 10: with size 10 and count 13 it
    // replaces index 3. Because count keeps rising, the slots are reused in turn.
    if (size > 9) {
        settings->setArrayIndex(count % 10);
        settings->setValue(arrayName, path);
        // Selecting index 9 keeps the highest index at 9, so the stored size stays 10.
        settings->setArrayIndex(9);
    } else {
        settings->setArrayIndex(size);
        settings->setValue(arrayName, path);
    }
    settings->endArray();
    settings->setValue(countKey, count + 1);
}

QStringList ReadHistory(const QString &arrayName)
{
    const auto settings = OpenUserSettings();
    QStringList paths;
    const int size = settings->beginReadArray(arrayName);
    for (int i = 0; i < size; ++i) {
        settings->setArrayIndex(i);
        paths.append(settings->value(arrayName).toString());
    }
    settings->endArray();
    return paths;
}

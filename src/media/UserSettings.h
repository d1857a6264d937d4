#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// The program's stored settings. Every use opens its own settings object and closes it again, so
// readers on worker threads share nothing and nothing is cached. On Linux the native format is an
// INI file under $XDG_CONFIG_HOME/Quarvel/.

namespace UserSettingsKey {
inline const QString ShowThumbPreview = QStringLiteral("ShowThumbPreview");
inline const QString ShowPreviewDuringScanning = QStringLiteral("ShowPreviewDuringScanning");
inline const QString CovertThumbPreview = QStringLiteral("CovertThumbPreview");
inline const QString ImagingCount = QStringLiteral("ImagingCount");
inline const QString Imaging = QStringLiteral("Imaging");
inline const QString SaveScanInformationCount = QStringLiteral("SaveScanInformationCount");
inline const QString SaveScanInformation = QStringLiteral("SaveScanInformation");
} // namespace UserSettingsKey

// Organisation "Quarvel", application "QuarvelDromletPhotoRecoveryInfo", user scope.
std::unique_ptr<QSettings> OpenUserSettings();

// Organisation "Quarvel", application "QuarvelDromletGeometrySettings": the results window's geometry.
std::unique_ptr<QSettings> OpenGeometrySettings();

// A user setting read as a boolean; a missing key reads false.
bool ReadUserBool(const QString &key);
// The same, but a missing key is first stored as the text "true" (the preview preferences' default)
// and reads true.
bool ReadUserBoolStoringTrue(const QString &key);
QVariant ReadUserValue(const QString &key, const QVariant &fallback = {});
void WriteUserValue(const QString &key, const QVariant &value);

// Adds `path` to a ring of the last ten paths kept as the settings array `arrayName`, with the
// running count under `countKey`: the first ten fill entries 1 to 10, each later one replaces entry
// (count mod 10) + 1 and the size stays 10.
void AddPathToHistory(const QString &arrayName, const QString &countKey, const QString &path);

// The entries of such a ring in stored order (not the order they were added once it wrapped).
QStringList ReadHistory(const QString &arrayName);

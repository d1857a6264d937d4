#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// Read-only stand-in for the partner edition's registry key. A key path such as
// "HKEY_LOCAL_MACHINE\Software\Maker\Product" names the INI file "Maker/Product.ini" in the first of
// the configuration folders that has it (by default the XDG ones: ~/.config, /etc/xdg). Nothing is
// ever written there; a missing file or value reads as nothing, as a missing key does.

// The INI file that stands for `keyPath`, or an empty text when no folder has one (or the path
// tries to leave its folder).
QString PartnerKeyIniPath(const QString &keyPath, const QStringList &roots = {});

// The value `name` of the key, or an invalid QVariant when it is absent or its file is larger than
// 1 MiB.
QVariant ReadPartnerKeyValue(const QString &keyPath, const QString &name, const QStringList &roots = {});

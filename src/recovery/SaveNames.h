#pragma once

#include <QString>
#include <QStringList>

struct DosDir;

// Name rules of the savers. Every name handed out here has passed SafeNameComponent.

// The entry's name: up to its NUL, at most 255 UTF-16 units.
QString EntryName(const DosDir &entry);
// Splits at the last "."; a name without one gives the whole name as both parts.
void SplitName(const QString &name, QString &base, QString &extension);
// base + middle + "." + extension of `name` (no dot when the extension is empty).
QString RenamedWith(const QString &name, const QString &middle);
// "name-n.ext": the n-th further choice once the savers' own names are taken.
QString NumberedName(const QString &name, int n);
// A leading "." becomes "-" (file-system names and folders).
QString WithoutLeadingDot(const QString &name);
// One path component a destination takes: SafeNameComponent's rules, and what FAT, exFAT and NTFS
// refuse (`"*:<>?|` become "_", a dot or space at the end is dropped), so a title such as
// "Eval Set00:00:05.WAV" is written as "Eval Set00_00_05.WAV". `fallback` (then "Untitled") stands
// in for a name with nothing left.
QString SafeComponent(const QString &name, const QString &fallback);

#pragma once

#include <QByteArray>
#include <QString>
#include <QVersionNumber>

// Reading the update server's version file and comparing it with the installed version.
//
// The file holds two lines, each starting with a dotted version number ("10.3.0.0"); anything after
// the number on its line is ignored. A line whose trimmed text does not start with a number is not
// compared. A line is offered only when its number is strictly greater than the installed one: as a
// major release when its first number is greater, else as an update of the installed release.

struct VersionText
{
    QVersionNumber number; // null when the text does not start with a number
    QString text;          // the number as written ("10.3.0.0")
};

// The leading dotted number of a trimmed text.
VersionText LeadingVersion(const QString &text);

// The first two lines of a version file, each trimmed (a missing line is empty). Lines end at "\n"
// with an optional "\r"; the bytes are read as UTF-8.
struct VersionFileLines
{
    QString line1;
    QString line2;
};
VersionFileLines ReadVersionFileLines(const QByteArray &bytes);

struct UpdateVerdict
{
    bool valid = false;       // the installed version starts with a number
    bool majorUpdate = false; // a line names a greater first number
    bool minorUpdate = false; // a line names a greater version of the installed release
    QString newVersion;       // the line that gave the minor update (line 2 when both did)
};

// Compares both lines of the file with the installed version text.
UpdateVerdict EvaluateVersionFile(const QByteArray &bytes, const QString &installed);

// The SHA-256 named by a "<package>.sha256" file: its first word, 64 hexadecimal digits (what
// sha256sum writes, the file name after it is ignored). The 32 bytes, or empty when the file holds
// no such word.
QByteArray ReadChecksumFile(const QByteArray &bytes);

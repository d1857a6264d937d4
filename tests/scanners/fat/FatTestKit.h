#pragma once

// Helpers of the scanner tests: FAT images made with mkfs.fat and mtools in a temporary folder,
// served to the scanner from memory so that a test can damage any byte; a signature list built in
// code; a recording results window.

#include "common/RecordingResults.h"
#include "common/ScanTestKit.h"

#include "carving/HeaderList.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <vector>

class CDosPartition;
class FileSysScanner;

// Writes `v` little-endian at byte `at` of `b`.
inline void Put16(QByteArray &b, qsizetype at, uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

// The bytes of a fixture file of tests/fixtures/fat.
QByteArray FatFixture(const QString &name);

class FatImage
{
public:
    enum class Formatter
    {
        MkfsFat, // mkfs.fat -C <options> <image> <kib>
        Mformat, // mformat -C -i <image> <options> :: (the options give the size, as -f 720 does)
    };
    // A volume made by the formatter with the given options over `kib` KiB; isValid() tells whether
    // it worked.
    FatImage(const QStringList &options, int kib, Formatter formatter = Formatter::MkfsFat);

    bool isValid() const { return m_valid; }
    QString path() const { return m_path; }

    // Formats the volume again with mformat and `options`, over what the first format left (mformat
    // writes its boot sector, FATs and root area, and leaves the other sectors as they were).
    bool reformat(const QStringList &options);
    bool mkdir(const QString &dosPath);
    bool put(const QString &dosPath, const QByteArray &bytes);
    bool del(const QString &dosPath);
    bool deltree(const QString &dosPath);
    // Writes `files` one-cluster files into a new folder `dosFolder` and deletes every other one:
    // the files written next fill the gaps, one cluster here and one there.
    bool fragmentFreeSpace(const QString &dosFolder, int files);

    QByteArray bytes() const;

    // The offset of the 32-byte entry whose 11 name bytes are `shortName` ("SUNSET  JPG"), searched
    // from `from`; -1 when absent. A deleted entry matches with its first byte 0xE5.
    static qsizetype findEntry(const QByteArray &image, const QByteArray &shortName, bool deleted,
                               qsizetype from = 0);

private:
    bool mtools(const QString &tool, const QStringList &args);

    QTemporaryDir m_dir;
    QString m_path;
    bool m_valid = false;
};

// Reads a found file back through the scanner's cluster helpers.
QByteArray ReadBack(CDosPartition &scanner, const DosDir &record, bool contiguous);

// Runs a whole scan of the served volume.
void ScanVolume(CDosPartition &scanner, uint64_t first, uint64_t end);

// The progress signals of a scan as text ("max 100000", "value 1", "status", "step", "info 3
// Entries Found"), each followed by "@" and the number of results calls made before it, so that
// their order against the root entry and the insertions shows.
class ProgressLog
{
public:
    ProgressLog(FileSysScanner &scanner, const RecordingResults &results);

    // The lines of the walk's hand-overs: from the first file's "max 100000" to the carving's
    // opening text (its count followed by three blanks).
    QStringList walk() const;

    QStringList lines;

private:
    QObject m_context; // the connections end with the log
};

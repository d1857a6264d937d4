#pragma once

#include "carving/FormatIds.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

struct HeaderEntry;

// The file-type choice of the settings dialog over the two signature lists, without widgets.
//
// "HeaderFile.cfg" may hold several records of one FormatId: more signatures of one type (three
// "Olympus Raw | ORF" records) and more extension forms of one signature ("QuickTime Movie | MOV" and
// "QuickTime Movie | QT"), which the file-system walks need because they keep a file only when its
// extension is a selected record's whole Extension text. So the page lists one row per distinct
// (FormatId, SoftwareName, Extension) of a group and writes every record behind a row; the working
// list follows record by record, matched by FormatId, Extension, offset and signature bytes.

// The groups of the three tables.
namespace FileGroup {
constexpr uint8_t Video = 3;
constexpr uint8_t Audio = 5;
constexpr uint8_t Photo = 6;
} // namespace FileGroup

// The records that are never listed: their selection follows the id-37 record before them.
constexpr uint8_t kMovieFormatId = FormatIds::kMovFtypQt;
constexpr uint8_t kFirstHiddenMovieId = FormatIds::kMovMoov;
constexpr uint8_t kLastHiddenMovieId = FormatIds::kMovUuid;

// One row of a table: the texts and numbers of the first record behind it, and the key of all of them.
struct FileTypeRow
{
    uint8_t group = 0;
    uint8_t formatId = 0;
    QByteArray name;      // SoftwareName, up to its terminating zero
    QByteArray extension; // Extension, up to its terminating zero
    uint8_t enabled = 0;
    uint8_t builtIn = 0;
    uint32_t fileSizeKb = 0;
};

// The rows of one group's table from theApp.g_pHeaderList, in the order the page lists them: by name,
// comparing UTF-16 code units of the Latin-1 text (upper case before lower case, a prefix first), and
// among equal names the row whose first record comes later in the list first. The video table leaves
// out FormatId 38 to 46.
QList<FileTypeRow> FileTypeRows(uint8_t group);

// True when `entry` is one of the records behind `row`.
bool IsRecordOfRow(const HeaderEntry &entry, const FileTypeRow &row);

// Writes Enabled of every record of theApp.g_pHeaderList behind `row`.
void SetRowEnabled(const FileTypeRow &row, bool enabled);
// Writes Enabled of every record of theApp.g_pHeaderList of `group` (the hidden movie records too).
void SetGroupEnabled(uint8_t group, bool enabled);

// Applies the choice of theApp.g_pHeaderList to the working list theApp.g_pActiveHeaders: the records
// with FormatId 38 to 46 first follow the id-37 record before them, then every working record is
// enabled exactly when a loaded record with its FormatId, Extension, offset and signature is.
void CopyChoiceToActiveHeaders();

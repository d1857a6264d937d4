#pragma once

#include "media/DosDir.h"
#include "media/ListMode.h"

#include <QtCore/qnamespace.h>

#include <cstdint>

// The mark byte of an entry in one list mode (DosDir::bMarkNormal, bMarkFileList, bMarkFiltered).
// A fresh entry is unmarked; a folder whose contents are marked in part is partly marked.
enum MarkState : uint8_t
{
    Marked = 1,
    PartlyMarked = 2,
    Unmarked = 3,
};

// The one lookup of an entry's mark byte by list mode; null (or 0 when read) for a value that is no
// list mode.
inline uint8_t *MarkByte(DosDir &entry, int listMode)
{
    switch (listMode) {
    case ListMode::NormalList:
        return &entry.bMarkNormal;
    case ListMode::FileList:
        return &entry.bMarkFileList;
    case ListMode::FilteredList:
        return &entry.bMarkFiltered;
    default:
        return nullptr;
    }
}

inline uint8_t MarkOf(const DosDir &entry, int listMode)
{
    const uint8_t *byte = MarkByte(const_cast<DosDir &>(entry), listMode);
    return byte ? *byte : uint8_t(0);
}

constexpr bool IsMarkState(uint8_t mark)
{
    return mark == MarkState::Marked || mark == MarkState::PartlyMarked || mark == MarkState::Unmarked;
}

// Marked or partly marked: what a recovery takes from the mode's marks.
constexpr bool IsMarkedOrPartly(uint8_t mark)
{
    return mark == MarkState::Marked || mark == MarkState::PartlyMarked;
}

// The mark a check box gives its entry: checked marks, partly checked marks in part, anything else
// unmarks.
constexpr uint8_t MarkStateOf(Qt::CheckState check)
{
    return check == Qt::Checked            ? MarkState::Marked
           : check == Qt::PartiallyChecked ? MarkState::PartlyMarked
                                           : MarkState::Unmarked;
}

// Unmarked in every list mode, as a saved file is left.
inline void UnmarkInEveryMode(DosDir &entry)
{
    entry.bMarkNormal = MarkState::Unmarked;
    entry.bMarkFileList = MarkState::Unmarked;
    entry.bMarkFiltered = MarkState::Unmarked;
}

#pragma once

#include <cstdint>

// The three list modes of the results window (theApp.g_nListMode): the volume's folders, the files
// by type, and only the deleted and found files. Each mode keeps its own mark byte in every entry
// (see MarkState.h) and its own bit in DosDir::bCountedMode.
enum ListMode : int
{
    NormalList = 1,
    FileList = 2,
    FilteredList = 3,
};

constexpr int ListModeCount = 3;

constexpr bool IsListMode(int mode)
{
    return mode >= ListMode::NormalList && mode <= ListMode::FilteredList;
}

// 0, 1, 2: the index of a mode's slot in per-mode tables.
constexpr int ListModeIndex(int mode)
{
    return mode - ListMode::NormalList;
}

// The mode's bit in DosDir::bCountedMode: 0x01 normal list, 0x02 file list, 0x04 filtered list.
constexpr uint8_t ListModeBit(int mode)
{
    return IsListMode(mode) ? uint8_t(1u << ListModeIndex(mode)) : uint8_t(0);
}

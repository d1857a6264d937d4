#pragma once

#include <QString>

// Names read from a scanned disk are kept in the results exactly as found: a FAT long name, an
// exFAT or NTFS name or a carved file's title may hold "/", "\", NUL or control characters, or be
// "." or "..". Whatever joins such a name to a folder path (saving, the scan-information writer)
// passes it through here first, so the path cannot leave that folder.
//
// Separators, NUL and other control characters become "_"; a name that is then empty or made
// only of dots and blanks is replaced by `fallback` (for instance the entry's decimal id). A name
// longer than a file system takes (255 UTF-8 bytes) is cut between characters before its
// extension, which is kept.
constexpr qsizetype kMaxNameBytes = 255;
QString SafeNameComponent(const QString &name, const QString &fallback);

// The extension rule of the file-system walks: a name is kept when the text after its last dot
// names an enabled signature of theApp.g_pActiveHeaders. The comparison ignores case, and "JPG",
// "MPG", "AIF", "MID" and "TIF" stand for the paired texts ("JPEG, JPG" and so on). Shared by the
// NTFS and exFAT walks; they need no scanner object.
bool IsSelectedFileName(const char16_t *name);
bool IsSelectedExtension(const QString &extension);
// The key an extension is compared under: upper case, the five short forms made long.
QString SelectedExtensionKey(const QString &extension);

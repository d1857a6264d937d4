#pragma once

// Copies of found files for previews, thumbnails and the player, made in the program's private
// temporary folder. A copy is named "<entry id><counter>Scanned<extension>" (entry 77, counter 0,
// "holiday.JPEG" gives "770Scanned.jpg"); the counter advances once per name, whichever thread
// asks, so no two copies share a name, and a name that exists (or a link planted there) is never
// written through. The caller loads the copy and deletes it.
//
// The copies read the source through the same data sources as the saver (SaveSources.h): a FAT or
// exFAT file by its cluster list, an NTFS file by its runs or resident value, a raw-scan photo by
// its sectors. No widget is touched here; what a copy needs of the results window comes in a
// PreviewContext, so a worker thread, the thumbnails and the cover flow make copies alike.
//
// A preview is not a rescue: a copy gives its file up at its first read that fails (a failing disk
// may take half a minute over each request, and reading a dead photo sector by sector asks it a
// thousand times). What the reads before it delivered is the copy; nothing of the failed request is
// asked again, nor anything after it. The save is the reader that reads every readable sector.

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class ClusterSaveSource;
class NtfsSaveSource;
struct DosDir;

// The copy counter of the results window, 0 for every new scan.
extern std::atomic<uint32_t> g_nPreviewTempCounter;

// No copy is made of more bytes than this (a size read from a damaged disk may claim anything).
constexpr uint64_t kMaxPreviewBytes = uint64_t(1) << 30;

struct PreviewContext
{
    uint8_t drive = 0;        // the source's drive byte (identify step, embedded and raw pictures)
    uint32_t unitBytes = 512; // sector unit of raw-scan picture reads (2048 on optical media)
    QString folder;           // where the copies go; empty: the private temporary folder
    std::atomic<uint32_t> *counter = &g_nPreviewTempCounter;
    uint64_t maxBytes = kMaxPreviewBytes; // the least of 1 GiB and the source's size
    std::function<bool()> stopping;       // polled between reads
    // Show-progress mode: called after each read with the bytes written and the bytes to write.
    std::function<void(uint64_t done, uint64_t total)> progress;
    // Called, on the copying thread, when a copy gave its file up at a read that failed (one the
    // medium failed, or one the record of failed reads answered so).
    std::function<void()> readFailed;

    QString Folder() const;
};

// `context` with its bound lowered to the size of its source. Asking a medium its size opens it,
// and a card reader busy with a failing read may hold an open or a close until that read is over:
// it is asked on the thread that reads, never on the GUI thread.
PreviewContext CappedToMedium(PreviewContext context);

// The extension of a copy: the name's text from its last "." (the whole name without one), every
// "," made "-", lower-cased, ".jpeg" as ".jpg" and ".tiff" as ".tif".
QString PreviewCopyExtension(const QString &name);
// The next copy name for entry `id`; advances the counter. The name is one plain path component.
QString NextPreviewCopyName(const PreviewContext &context, uint64_t id, const QString &extension);

// Copies `size` bytes of a found file, or the JPEG picture embedded in a raw-camera file instead,
// and returns the path of the file written. Empty when no copy was made: more than
// context.maxBytes, or the file could not be created. A raw-camera file whose embedded picture is
// unknown is identified first (its picture fields are then written into `entry`); one without a
// picture gives an empty file. The copy ends at the first read that fails, with what the reads
// before it delivered; a file of which nothing could be read (its first read failed), or one with a
// size but no clusters to read, gets no copy.
QString ExtractFatFile(const PreviewContext &context, ClusterSaveSource &source, DosDir &entry, uint64_t size,
                       const QString &name);
QString ExtractExFatFile(const PreviewContext &context, ClusterSaveSource &source, DosDir &entry,
                         uint64_t size, const QString &name);
QString ExtractNtfsFile(const PreviewContext &context, NtfsSaveSource &source, DosDir &entry, uint64_t size,
                        const QString &name);

// The picture of a raw-scan entry (its embedded picture, or the start of the file) read by sector
// range into a copy named with NormalizePreviewExtension, up to the first read that fails; the path,
// or empty when more would be read than context.maxBytes, the file could not be created or none of
// the picture could be read.
QString WriteRawPictureCopy(const PreviewContext &context, const DosDir &entry, const QString &name);

#pragma once

// The picture of one found entry, as every preview makes it: a copy through the entry's file
// system (or by sector range for a raw-scan entry), converted when the user asked for it, loaded
// at the size it is shown at, and the copy deleted. Runs on any thread; the caller hands in a
// copy of the entry's record and writes back what the copy learnt (the embedded-picture fields).

#include "recovery/PreviewCopy.h"
#include "recovery/PreviewImage.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <memory>

class ClusterSaveSource;
class NtfsSaveSource;
struct DosDir;
struct DriveEntry;

// Where an entry's data is read from.
enum class PreviewRoad
{
    Fat,
    ExFat,
    Ntfs,
    Raw, // by sector range (raw signature scan, and every source without a walked file system)
};

// The road of the results of a scan of `source`: a volume, the image of a volume or a volume in an
// image whose partition type is 4 or whose file system is FAT, exFAT or NTFS goes through that file
// system; every other source (and none) reads by sector range.
PreviewRoad PreviewRoadOf(const DriveEntry *source);

// What selecting an entry of that name does: video and audio go to the player, the no-preview
// group gets the no-preview picture, anything else is shown as a picture. The lists are sought
// anywhere in the upper-cased name, video first.
enum class PreviewGroup
{
    Video,
    Audio,
    NoPreview,
    Picture,
};
PreviewGroup PreviewGroupOf(const QString &name);

// The readers of the three file systems. FromScanners serves the scanner objects of the program
// state (those of the last scan); tests install their own.
struct PreviewSources
{
    std::shared_ptr<ClusterSaveSource> fat;
    std::shared_ptr<ClusterSaveSource> exFat;
    std::shared_ptr<NtfsSaveSource> ntfs;

    static PreviewSources FromScanners();
};

// The copy of an entry by its road (`size` bytes of a file-system entry; the raw road reads the
// picture's own sectors). Empty when no copy was made (no reader for the road, too large).
QString MakePreviewCopy(const PreviewContext &context, const PreviewSources &sources, PreviewRoad road,
                        DosDir &entry, uint64_t size, const QString &name);

// The first preview after a scan walks its candidates in order until one shows. A candidate whose
// copy gave its file up at a read that failed counts, and once kMostFailedFiles have, no further one
// is tried: a copy asks a failing medium one failing request at most, so the walk asks it a few in
// all, however many of the candidates are unreadable.
class FirstPreviewWalk
{
public:
    static constexpr int kMostFailedFiles = 3;

    // Whether a further candidate is tried.
    bool GoesOn() const { return FailedFiles() < kMostFailedFiles; }
    // `context` for the copy of a candidate: a file it gives up at a failed read counts here.
    PreviewContext Watched(PreviewContext context) const
    {
        context.readFailed = [failed = m_failed] { failed->fetch_add(1); };
        return context;
    }
    int FailedFiles() const { return m_failed->load(); }

private:
    std::shared_ptr<std::atomic<int>> m_failed = std::make_shared<std::atomic<int>>(0);
};

struct PreviewPictureRequest
{
    PreviewRoad road = PreviewRoad::Raw;
    PreviewFit fit;
    bool convert = false; // the user setting "CovertThumbPreview"
};

// Copy, conversion (when asked and the entry's name, or on the raw road the copy's name, is a
// convertible picture), load at the fit, and deletion of what was written. A null image when
// nothing loaded.
QImage PreviewPicture(const PreviewContext &context, const PreviewSources &sources,
                      const PreviewPictureRequest &request, DosDir &entry, const QString &name);

#pragma once

#include "media/DriveEntry.h"
#include "media/ImageTrailer.h"
#include "resume/ScanInfoFile.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The disk images the saved-scans page lists: which files are images this program made, and the
// sectors an image holds. The reads below are the page's, done off the window's thread: they read
// only files and keep what they found; the window's thread shows it.

// Only a regular file is opened: a FIFO or a device named in the settings would block or read a disk.
bool IsRegularFile(const QString &path);

// The disk-image test of the lists: a regular file named "*.img" whose trailer carries the
// signature; `kind` gets the trailer's image kind.
bool IsProgramImage(const QString &path, uint8_t &kind);

// The sectors an image holds before its record and trailer, as the drive list counts them.
uint64_t ImageDataSectors(const QString &path);

// The volumes inside a disk image, by the walk of the drive list's volumes of the image, over the
// sectors before its records (so that a row's first sector finds its entry). Walks of partition
// tables share their state: this one waits for any build of a drive list under way.
std::vector<VolumeDetail> ReadImageVolumes(const QString &path);

// A file of the images' history or one added: a program image of a disk or a volume, with the
// volumes of a disk image.
struct ListedImage
{
    QString path;
    uint8_t imageKind = 0; // 0: no image the lists show
    std::vector<VolumeDetail> volumes;
};
ListedImage ReadListedImage(const QString &path);
// One file of the saved scans' history, as its header check found it.
struct ListedScan
{
    QString path;
    ScanInfoCheck check = ScanInfoCheck::CannotOpen;
    bool exists = false;
    QString date, source;
};
struct SavedFileListing
{
    std::vector<ListedImage> images; // the program images, in the history's order, each path once
    std::vector<ListedScan> scans;   // every regular file, in the history's order, each path once
};
// The files of the two histories. A path in `listedBefore` is left out of the images.
SavedFileListing ReadSavedFileListing(const QStringList &imageHistory, const QStringList &scanHistory,
                                      const QStringList &listedBefore);

// A picked image or volume of an image made the one source: the drive list it gives, built apart,
// for the window's thread to swap in.
struct PickedImage
{
    PickedImage() = default;
    PickedImage(const PickedImage &) = delete;
    PickedImage &operator=(const PickedImage &) = delete;
    ~PickedImage(); // frees a list never swapped in

    bool undefinedFormat = false; // refused before anything was read: not an "*.img" file, or unopened
    bool listBuilt = false;       // `lists` replaces the program's drive list
    DriveLists lists;
    bool taken = false; // the image is the one entry of `lists`, or the volume one of them
    ImageTrailerFields fields;
};
// An image alone (its volumes are rows of their own): its trailer and record checked, then the one
// entry of the list.
void ReadPickedImage(const QString &path, PickedImage &picked);
// The volumes of an image, as the walk its rows came from lists them; `taken` where one of them
// starts at `firstSector`.
void ReadPickedImageVolume(const QString &path, qint64 firstSector, PickedImage &picked);

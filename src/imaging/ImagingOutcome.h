#pragma once

#include <QMetaType>
#include <QString>

#include <cstdint>

// How an imaging ended, sent by the worker before its end signal so that the window tells the
// user what is really on the disk: a failure is never reported as a finished image.
struct ImagingOutcome
{
    enum class Result
    {
        Completed,          // every sector copied (unreadable ones as zeros), record and trailer written
        Stopped,            // stopped by the user; the part copied so far is an image
        NotCreated,         // no image: the file, the source or the range was refused before copying
        WriteFailedKept,    // a write failed; the file holds what was counted and is an image
        WriteFailedRemoved, // a write, the flush or the close failed and the file could not be kept
    };

    Result result = Result::NotCreated;
    QString path;
    QString reason;           // the system's words for what failed; empty when nothing did
    uint64_t imagedUnits = 0; // 512-byte units the trailer describes
    uint64_t badSectors = 0;  // sectors of the image that could not be read (stored as zeros), exactly
    // Sectors inside the image that a stop or a failed write left unread (skipped over a bad area,
    // stored as zeros).
    uint64_t untriedSectors = 0;
    // Sectors inside the image that were read but that a failed write could not store: zeros, or
    // any part of their bytes (the image cannot tell which), so not imaged.
    uint64_t unwrittenSectors = 0;
    // Sectors of the region past the image's end: a stop or a failed write ended the copy before
    // them, so the image holds none of them.
    uint64_t leftOutSectors = 0;

    // True when an image file exists at `path` afterwards.
    bool imageKept() const
    {
        return result == Result::Completed || result == Result::Stopped || result == Result::WriteFailedKept;
    }
};

Q_DECLARE_METATYPE(ImagingOutcome)

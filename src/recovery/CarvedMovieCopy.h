#pragma once

// The byte work of the copy a results window makes of a carved audio or video file for the player:
// runs of sectors read a chunk (8 sectors) at a time, and a camera movie on removable media put
// back together from its header part and the media part the camera stored a few chunks away.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>

struct DosDir;

// Where the copied bytes go, and the progress of each run (both optional).
struct CarvedCopyTarget
{
    std::function<void(const char *data, size_t size)> write;
    std::function<void(uint64_t maximum)> begin; // a run of `maximum` bytes starts
    std::function<void(uint64_t done)> step;     // before each chunk of the run
};

class CarvedRunReader
{
public:
    // Reads from `drive` in sectors of `sectorSize` bytes (512 when 0).
    CarvedRunReader(uint8_t drive, uint32_t sectorSize);

    // Copies `total` bytes from `sector` on, a chunk at a time; the copy ends at the first chunk whose
    // read fails, with what that read delivered. Once a read has failed, the reader asks the medium
    // nothing more: its reads deliver nothing (a preview gives a file up at its first failing read).
    // Returns the bytes written. With `skipJoin` a "skip" atom right after the copied run (its
    // 8-byte head inside the last chunk read) is taken in too, once.
    uint64_t CopyRun(const CarvedCopyTarget &target, uint64_t sector, uint64_t total, bool skipJoin);

    enum class Join
    {
        Joined,     // header part and media part written
        NotJoined,  // no media part where the header points: the header part alone is of no use
        ReadFailed, // a read the join needed failed
    };
    // The camera movie `entry` (its header part from entry.nStart): the header part, then the media
    // atom looked for K chunks before the start sector (K from where the header says it lies; an
    // expected place before the header's last chunk, or before sector 0, finds none).
    Join JoinCameraMovie(const DosDir &entry, const CarvedCopyTarget &target);

    uint32_t SectorSize() const { return m_sectorSize; }
    uint32_t Chunk() const { return m_chunk; }

private:
    bool Read(uint64_t sector, uint32_t bytes);
    // The bytes the medium delivered from the buffer's start (the rest is zeros).
    uint32_t ReadDelivered(uint64_t sector, uint32_t bytes);
    // The same into `into`: one read, not read again where it fails; none once a read has failed.
    uint32_t ReadInto(uint64_t sector, char *into, uint32_t bytes);
    // A chunk from `sector` into the buffer: the bytes the read delivered from its start.
    uint32_t ReadChunk(uint64_t sector);

    uint8_t m_drive;
    uint32_t m_sectorSize;
    uint32_t m_chunk;
    uint64_t m_sourceEnd; // nothing at or past this sector is read
    QByteArray m_buffer;
    bool m_failed = false; // a read failed: nothing more is asked
};

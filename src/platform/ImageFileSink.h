#pragma once

#include "platform/SaveFiles.h"

#include <QString>

#include <cstdint>

// The file a disk image is written to. The user chose the name in a save dialog that asked before
// replacing an existing file, so the file is created or emptied (O_TRUNC), unlike the savers'
// files, which never replace anything. Every step reports the system's error: the write loop, the
// cut back to a length, the flush to the medium (fdatasync) and the close.
class ImageFileSink : public ByteSink
{
public:
    ImageFileSink() = default;
    ~ImageFileSink() override; // closes without a check; Finish() tells the result
    ImageFileSink(const ImageFileSink &) = delete;
    ImageFileSink &operator=(const ImageFileSink &) = delete;

    // Creates or empties `path` for writing. Returns 0 or the errno.
    int Create(const QString &path);
    bool Write(const void *data, size_t size) override;
    // Writes at byte `offset` of what was written already, leaving the position where it was (the
    // sectors of a second pass go into their places before the trailer is appended).
    bool WriteAt(uint64_t offset, const void *data, size_t size);
    // Cuts the file to `size` bytes and writes on from there; clears an earlier write error.
    // Returns 0 or the errno.
    int Truncate(uint64_t size);
    // Flushes the file's data to the medium and closes it. Returns 0 or the errno of the first step
    // that failed (a write error met before counts).
    int Finish();
    // Closes and deletes the file.
    void Remove();

    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    // Bytes written since Create or the last Truncate, from the start of the file.
    uint64_t position() const { return m_position; }
    // Device and inode of the open file (0 when none).
    uint64_t deviceId() const { return m_device; }
    uint64_t inode() const { return m_inode; }

private:
    int m_fd = -1;
    QString m_path;
    uint64_t m_position = 0;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
};

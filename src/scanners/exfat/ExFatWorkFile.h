#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QTemporaryDir;

// A work file of the exFAT scanner ("exFat": the copied allocation table; "ClusterMap": one byte
// per cluster). It never lies on the volume being recovered: it is a file of a private temporary
// folder (mode 0700) when that folder is on another device than the scanned medium, and memory
// otherwise.
//
// The scan thread writes it; the GUI thread and the saving thread read it later, at the same time.
// Reads name their position (pread), so no reader moves another's place; the memory form is
// guarded by a lock.
class ExFatWorkFile
{
public:
    ExFatWorkFile() = default;
    ~ExFatWorkFile();
    ExFatWorkFile(const ExFatWorkFile &) = delete;
    ExFatWorkFile &operator=(const ExFatWorkFile &) = delete;

    // Empties and reopens the file as `name` in `folder`, or in memory when `folder` is empty.
    bool recreate(const QString &folder, const QString &name);
    void close();
    bool isOpen() const { return m_open.load(); }
    bool inMemory() const { return m_open.load() && m_fd < 0; }

    // Adds `length` bytes at the end; false (and nothing added) when they could not all be written.
    bool append(const void *data, size_t length);
    // The system's error number of the last creation or write that failed (ENOMEM for memory);
    // 0 when none failed since the file was made.
    int error() const { return m_error.load(); }
    // Reads `length` bytes at `offset`; false (and nothing read) when they do not all lie inside.
    bool readAt(uint64_t offset, void *out, size_t length) const;
    uint64_t size() const { return m_size.load(); }
    // How many reads were asked of it since it was made: the steps a chain walk took.
    uint64_t readCount() const { return m_reads.load(std::memory_order_relaxed); }
    // Asked before each read whose bytes lie inside a file, with the file and the read's offset:
    // true makes the read fail as one from a failing work folder's disk would. Tests set it (never
    // while a thread reads); empty in the program.
    static std::function<bool(const ExFatWorkFile &file, uint64_t offset)> s_readFails;
    // Asked before the file is made in a folder, and before each write with the offset it starts
    // at: an error number other than 0 makes it fail with that error, as a full, read-only or
    // failing work folder would (ENOMEM for memory). Tests set them; empty in the program.
    static std::function<int(const ExFatWorkFile &file)> s_createFails;
    static std::function<int(const ExFatWorkFile &file, uint64_t offset)> s_writeFails;
    // The whole content, for the scan-information writer and the tests.
    QByteArray readAll() const;
    QString path() const { return m_path; }

private:
    int m_fd = -1;
    QString m_path;
    std::atomic<bool> m_open{false};
    std::atomic<uint64_t> m_size{0};
    std::atomic<int> m_error{0};
    mutable std::atomic<uint64_t> m_reads{0};
    mutable QMutex m_lock; // the memory form only
    std::vector<uint8_t> m_memory;
};

// The folder the work files go into: a private temporary folder when it is on another device
// than the medium of `drive` (or of the image in image mode); empty (use memory) otherwise.
class ExFatWorkFolder
{
public:
    ExFatWorkFolder();
    ~ExFatWorkFolder();

    // Chooses again for the medium of `drive`; returns the folder, or an empty text for memory.
    QString choose(uint8_t drive);
    QString path() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    bool m_useMemory = false;
};

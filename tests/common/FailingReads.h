#pragma once

// One file whose reads fail with EIO over a byte range, as a disk's unreadable sectors fail, and a
// count of the reads that met it. The drive list's file-system probe (libblkid) reads the nodes
// itself through the C library's read(); the sector layer and the boot-sector probe use pread().
// Both are caught here, so a test counts what a failing disk would be asked for. Armed with
// `wholePages`, a read through the page cache (a descriptor without O_DIRECT) fails wherever a 4 KiB
// page it touches holds a failing byte, as the kernel reads whole pages; a direct read fails only
// over the failing bytes themselves.
//
// Include it in one source file of a test executable only: it defines read() and pread().

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

struct FailingRange
{
    std::atomic<bool> armed{false};
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t from = 0, to = 0;
    bool wholePages = false;
    std::atomic<int> failed{0};

    // Arms it over bytes [from, to) of the file at `path`; false when the file is not there.
    bool Arm(const QString &path, uint64_t first, uint64_t end, bool pages = false)
    {
        wholePages = pages;
        struct stat st
        {
        };
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return false;
        device = st.st_dev;
        inode = st.st_ino;
        from = first;
        to = end;
        failed = 0;
        armed.store(true, std::memory_order_release);
        return true;
    }
    void Disarm() { armed.store(false, std::memory_order_release); }
};
inline FailingRange g_failing;

inline bool FailsHere(int fd, off_t at, size_t length)
{
    if (!g_failing.armed.load(std::memory_order_acquire))
        return false;
    struct stat st
    {
    };
    if (at < 0 || ::fstat(fd, &st) != 0 || st.st_dev != g_failing.device || st.st_ino != g_failing.inode)
        return false;
    uint64_t first = uint64_t(at), end = uint64_t(at) + length;
    if (g_failing.wholePages && !(::fcntl(fd, F_GETFL) & O_DIRECT)) {
        first = first / 4096 * 4096;
        end = (end + 4095) / 4096 * 4096;
    }
    return first < g_failing.to && end > g_failing.from;
}

inline ssize_t FailedRead()
{
    g_failing.failed.fetch_add(1);
    errno = EIO;
    return -1;
}

extern "C" ssize_t read(int fd, void *buffer, size_t length)
{
    using Read = ssize_t (*)(int, void *, size_t);
    static const Read next = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    if (FailsHere(fd, ::lseek(fd, 0, SEEK_CUR), length))
        return FailedRead();
    return next(fd, buffer, length);
}

extern "C" ssize_t pread(int fd, void *buffer, size_t length, off_t offset)
{
    using Read = ssize_t (*)(int, void *, size_t, off_t);
    static const Read next = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "pread"));
    if (FailsHere(fd, offset, length))
        return FailedRead();
    return next(fd, buffer, length, offset);
}

extern "C" ssize_t pread64(int fd, void *buffer, size_t length, off_t offset)
{
    using Read = ssize_t (*)(int, void *, size_t, off_t);
    static const Read next = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "pread64"));
    if (FailsHere(fd, offset, length))
        return FailedRead();
    return next(fd, buffer, length, offset);
}

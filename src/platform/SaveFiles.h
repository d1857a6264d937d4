#pragma once

// Writing recovered files: one descriptor per destination folder level, files created only where
// no file of that name exists (never through a symbolic link, never over an existing file), a
// write loop that reports the system's error, a checked close, and file times set without
// following links.

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>
#include <QString>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

// Where copied bytes go. Write returns false once anything failed; Error() then holds the errno.
class ByteSink
{
public:
    virtual ~ByteSink() = default;
    virtual bool Write(const void *data, size_t size) = 0;
    // Copies `size` bytes at `offset` of the regular file `fd` in the kernel, where the sink can;
    // returns the bytes copied (fewer at the source's end), or -1 when nothing was copied this way
    // (the caller then reads and writes; Error() is set when the sink itself failed).
    virtual int64_t CopyFromFile(int fd, uint64_t offset, uint64_t size)
    {
        Q_UNUSED(fd);
        Q_UNUSED(offset);
        Q_UNUSED(size);
        return -1;
    }
    // Writes `size` bytes at byte `offset` of what was written (a later pass filling in what an
    // earlier one left zeros); false, with Error(), where it failed or the sink cannot.
    virtual bool WriteAt(const void *data, size_t size, uint64_t offset)
    {
        Q_UNUSED(data);
        Q_UNUSED(size);
        Q_UNUSED(offset);
        if (!m_error)
            m_error = ENOTSUP;
        return false;
    }
    int Error() const { return m_error; }

protected:
    int m_error = 0;
};

// An open folder. Child() makes (or opens) one folder level below it, refusing links.
class FolderHandle
{
public:
    FolderHandle() = default;
    ~FolderHandle();
    FolderHandle(FolderHandle &&other) noexcept;
    FolderHandle &operator=(FolderHandle &&other) noexcept;
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;

    // The folder the user chose (a link there is the user's own choice and is followed).
    static FolderHandle Open(const QString &path, int *error = nullptr);
    // Makes the folder `name` below this one when missing and opens it; an existing link or file
    // of that name is refused. `name` must be one path component.
    FolderHandle Child(const QString &name, int *error = nullptr) const;

    bool isValid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

private:
    explicit FolderHandle(int fd)
        : m_fd(fd)
    {
    }
    int m_fd = -1;
};

// A new file in a folder, opened for writing.
class OutputFile : public ByteSink
{
public:
    OutputFile() = default;
    ~OutputFile() override; // closes without a check; call Close() to know the result
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Creates `name` in `folder` only when nothing of that name exists. Returns 0 or the errno
    // (EEXIST: a file, folder or link of that name is there).
    int Create(const FolderHandle &folder, const QString &name);

    // The names a file may be made under, in order (index 0, 1...), given the error the last one
    // met (0 for the first); an empty name ends them.
    using Names = std::function<QString(int index, int lastError)>;
    // A file made in `folder` only once something other than zeros is written to it (or by Make):
    // until then nothing stands under any name, and what is written is counted, zeros all. It is
    // made under the first of `names` that nothing in the folder holds and that `taken` does not
    // keep for another file still to be made, never over anything; a name the folder refuses gives
    // way to the next. One whose first bytes are zeros is written under an unfinished name that
    // cannot be guessed (its own name, ".unfinished-" and random letters) and renamed once its
    // first other bytes are in, so no file of only zeros stands under its name. 0, or the errno
    // of the names (EEXIST: all are taken).
    int CreateLater(const FolderHandle &folder, Names names, std::function<bool(const QString &)> taken = {});
    // Makes a file still to be made with what was written (zeros, or nothing): one whose bytes all
    // read as zeros. True where it was made (or was already); false with Error().
    bool Make();
    // Made: it stands in its folder (Create, or a CreateLater that something other than zeros
    // reached, or Make).
    bool isMade() const { return !m_later; }

    bool Write(const void *data, size_t size) override;
    bool WriteAt(const void *data, size_t size, uint64_t offset) override;
    int64_t CopyFromFile(int fd, uint64_t offset, uint64_t size) override;
    // Closes the file; false (with Error()) when a write or the close failed.
    bool Close();
    // Closes the file for now, to be written again after Reopen: a save that leaves files to a
    // later pass holds no descriptor for them meanwhile. It reads what the file holds back for
    // Reopen's check. False (with Error()) as Close, or where that read failed.
    bool Suspend();
    // Opens a suspended file again for writing: the same file as Suspend left it (its size and
    // its bytes, read back and compared by a digest: times tell nothing on a file system that
    // keeps them to the second), never a link, another file put in its place, or the file changed
    // meanwhile (that one is left alone, and Remove removes nothing). 0, or the errno (also in
    // Error()): ESTALE where it was replaced or changed, ENOENT where it is gone, that of the read
    // where it could not be read back. A file still to be made has nothing to open: 0.
    int Reopen();
    // Closes and deletes the file (a failed or cut-short copy); a file still to be made leaves no
    // name behind.
    void Remove();

    bool isOpen() const { return m_fd >= 0; }
    // The name it was made under, or is to be made under.
    QString name() const { return m_name; }
    // Bytes written to the file so far.
    uint64_t written() const { return m_written; }

private:
    // Open and without an error so far (EBADF is kept for a file that is not open).
    bool Writable();
    // Makes a file still to be made: `size` bytes of `data` at `offset`, zeros elsewhere up to
    // what was written. False with m_error.
    bool MakeWith(const void *data, size_t size, uint64_t offset);
    // Creates the first free name of m_names from m_nameIndex on, exclusively: its descriptor, or
    // -1 with m_error.
    int CreateNamed();
    int m_fd = -1;
    int m_folderFd = -1;
    QString m_name;
    uint64_t m_written = 0;
    // Still to be made (CreateLater): the names, and which of them is meant.
    bool m_later = false;
    Names m_names;
    std::function<bool(const QString &)> m_taken;
    int m_nameIndex = 0;
    // The file's identity and state while it is suspended.
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    int64_t m_size = 0;
    QByteArray m_digest; // of what it held
};

// Sets the last-access and last-write time of `name` in `folder` without following a link; an
// absent time is left as it is. Birth times cannot be set on Linux. False when the call failed.
bool SetFileTimesAt(const FolderHandle &folder, const QString &name, const std::optional<QDateTime> &access,
                    const std::optional<QDateTime> &write);

// Writes all of `size` bytes to `fd`, again after an interrupted or short write. Returns 0, or the
// error that stopped it (ENOSPC for a write that took nothing); `written` counts what went out.
int WriteWhole(int fd, const void *data, size_t size, uint64_t *written = nullptr);
// The same at byte `offset` of the file (pwrite), leaving the file position where it was.
int WriteWholeAt(int fd, const void *data, size_t size, uint64_t offset);

// Bytes a non-privileged user may still write on the file system of `path`; 0 when it cannot be
// read.
uint64_t FreeBytesAt(const QString &path);

// True for the errors after which no further file can be written there (full, over quota,
// read-only).
bool IsDestinationFatal(int error);

#pragma once

#include <QString>

#include <cstddef>

// The program's private temporary folder: made on first use with access for the user only
// (0700) under the system temporary folder, removed when the program ends. Empty when it cannot be
// made. The previews write into it too.
QString PrivateTempFolder();

// Makes `path` a folder for the user alone (0700), its parents as needed, and returns it; an existing
// one is accepted only when it is a real folder (not a link) of this user, and is closed to others.
// Empty when that cannot be had.
QString MakePrivateFolder(const QString &path);

// Cuts a file name to 255 UTF-8 bytes, keeping its extension where it can.
QString FitFileName(const QString &name);

// A file made inside a folder: `name` must be a plain name (no '/', not "." or ".."); an existing
// symbolic link of that name is not followed (the creation fails instead). Replace empties an
// existing file of that name; Exclusive fails when the name exists at all.
class PrivateFile
{
public:
    enum class Creation
    {
        Replace,
        Exclusive
    };
    PrivateFile(const QString &folder, const QString &name, Creation creation = Creation::Replace);
    ~PrivateFile();
    PrivateFile(const PrivateFile &) = delete;
    PrivateFile &operator=(const PrivateFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    // Writes all of `length` bytes; false (and the file counts as failed) when it cannot.
    bool write(const void *data, size_t length);
    bool failed() const { return m_failed; }
    void close();
    // Closes and deletes the file.
    void remove();

private:
    int m_fd = -1;
    QString m_path;
    bool m_failed = false;
};

#pragma once

// A made-up file tree from a fuzz input (/sys, /dev, mountinfo, udev data, configuration folders):
// each file of the tree is three parts (InputParts.h): its path below the root, a kind byte (0 file,
// 1 folder, 2 symbolic link) with a 32-bit little-endian offset for a file's bytes (the bytes
// before it stay a hole), then its bytes (a link's target). Paths and link targets that would leave
// the root are skipped. A file named "dev" holds a device number: the kernel writes only digits and
// a colon there, so other bytes are dropped.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdint>

namespace tree_input {

// A relative path of plain names; empty when it is not one.
inline QString SafeRelativePath(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > 200)
        return {};
    for (const QByteArray &part : bytes.split('/')) {
        if (part.isEmpty() || part == "." || part == "..")
            return {};
        for (char c : part) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '.' || c == '_' || c == '-' || c == ':' || c == '+';
            if (!plain)
                return {};
        }
    }
    return QString::fromLatin1(bytes);
}

inline void MakeEntry(const QString &root, const QString &canonicalRoot, const QByteArray &pathBytes,
                      const QByteArray &meta, QByteArray content)
{
    const QString relative = SafeRelativePath(pathBytes);
    if (relative.isEmpty())
        return;
    const QString path = root + QLatin1Char('/') + relative;
    const QString parent = QFileInfo(path).path();
    // Folders below a link would be made through it: the folder must stay inside the root.
    if (!QDir().mkpath(parent) || !QFileInfo(parent).canonicalFilePath().startsWith(canonicalRoot))
        return;
    const uint8_t kind = meta.isEmpty() ? 0 : uint8_t(meta[0]) % 3;
    if (kind == 1) {
        QDir().mkpath(path);
        return;
    }
    if (kind == 2) {
        QByteArray cleaned = content.replace("..", "").replace("//", "/");
        while (cleaned.startsWith('/'))
            cleaned.remove(0, 1);
        const QString target = SafeRelativePath(cleaned);
        const QString resolved = QDir::cleanPath(parent + QLatin1Char('/') + target);
        if (!target.isEmpty() && resolved.startsWith(root + QLatin1Char('/')) && !QFileInfo::exists(path))
            QFile::link(target, path);
        return;
    }
    uint32_t offset = 0;
    for (int i = 0; i < 4 && 1 + i < meta.size(); ++i)
        offset |= uint32_t(uint8_t(meta[1 + i])) << (8 * i);
    if (QFileInfo(path).fileName() == QLatin1String("dev")) {
        QByteArray number;
        for (char c : content)
            if ((c >= '0' && c <= '9') || c == ':' || c == '\n')
                number += c;
        content = number;
    }
    QFile file(path);
    if (QFileInfo(path).isSymLink() || !file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return;
    if (file.seek(offset))
        file.write(content);
}

} // namespace tree_input

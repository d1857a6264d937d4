#pragma once

#include "carving/FormatIds.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

// A "HeaderFile.cfg" in a temporary folder, made from records laid out byte by byte here (so the
// tests do not reuse the program's own writer), and pointed at by theApp.
struct HeaderFileFixture
{
    QTemporaryDir dir;
    QString path;

    HeaderFileFixture();
    ~HeaderFileFixture();

    // One record in file order: numbers big-endian, texts zero-padded.
    static QByteArray record(const QByteArray &name, const QByteArray &extension, uint32_t offset,
                             const QByteArray &signature, uint8_t formatId, uint32_t fileSizeKb,
                             uint8_t builtIn, uint8_t group, uint8_t enabled = 1);
    // Three built-in types ending with FormatId `lastId`, the last one "JPEG, JPG".
    static QByteArray installedFile(uint8_t lastId = FormatIds::kLastBuiltIn);

    // Writes the file (or removes it for a null array) and loads the lists from it.
    void write(const QByteArray &bytes);
    QByteArray contents() const;
};

#pragma once

// Disk-image files as the imaging page writes them, for tests that add an "Image File" source.

#include "common/DiskImageKit.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>

// An image file as the imaging page writes it: sectors, detail block, 512-byte trailer.
inline QByteArray ImageFile(const QByteArray &sectors, uint8_t kind, const QByteArray &detail,
                            uint32_t sectorCount, const QString &date,
                            const char *signature = "MEDIAIMAGEUSINGQUARVELDROMLETPHOTORECOVERY")
{
    QByteArray trailer(512, 0);
    PutLe(trailer, 0, sectorCount, 4);
    PutLe(trailer, 4, kind, 4);
    trailer.replace(136, int(std::strlen(signature)), signature);
    for (int i = 0; i < date.size() && i < 32; ++i) {
        trailer[447 + 2 * i] = char(date[i].unicode() & 0xFF);
        trailer[448 + 2 * i] = char(date[i].unicode() >> 8);
    }
    return sectors + detail + trailer;
}

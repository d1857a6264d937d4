/*
 * Turns a signature's extension field into the type name of its files, cutting the five paired
 * texts to four characters and others to fifteen.
 */
#include "scanners/CarvedRecords.h"

#include <cstring>

QByteArray CarvedTypeName(const char *extension, size_t fieldSize)
{
    if (!extension)
        return {};
    const QByteArray text(extension, qsizetype(strnlen(extension, fieldSize)));
    static const char *const paired[] = {"JPEG, JPG", "MPEG, MPG", "AIFF, AIF", "MIDI, MID", "TIFF, TIF"};
    for (const char *p : paired) {
        if (text == p)
            return text.left(4);
    }
    return text.left(15);
}

#include "media/DiskIdentity.h"

#include "media/DriveEntry.h"
#include "platform/LinuxDrives.h"

#include <cstring>

QByteArray IdentityFieldText(const QByteArray &field, size_t width)
{
    // The field as the disk stores it: cut or blank-padded to its width.
    QByteArray text = field.left(qsizetype(width));
    text.append(QByteArray(qsizetype(width) - text.size(), ' '));
    const qsizetype n = text.size();
    // A field the disk left blank names nothing.
    if (text.trimmed().isEmpty())
        return {};
    if (text.indexOf(' ') < 0)
        return text;
    if (n > 1 && text[1] != ' ') {
        qsizetype i = 0;
        while (i < n && text[i] == ' ')
            ++i;
        while (i < n && text[i] != ' ')
            ++i;
        return text.left(i);
    }
    // Right-aligned: the last word and the blanks that follow it to the end of the field.
    qsizetype end = n;
    while (end > 0 && text[end - 1] == ' ')
        --end;
    qsizetype start = end;
    while (start > 0 && text[start - 1] != ' ')
        --start;
    return text.mid(start);
}

static void StoreText(char *field, size_t width, const QString &value)
{
    const QByteArray text = IdentityFieldText(value.toLatin1(), width);
    std::memset(field, 0, width + 1);
    std::memcpy(field, text.constData(), std::min<size_t>(size_t(text.size()), width));
}

int GetDiskIdentity(uint8_t drive, DiskIdentity *identity)
{
    if (!identity || drive < 0x80)
        return 0;
    QString model, serial, firmware;
    uint32_t temperature = 0;
    if (!LinuxDrives::GetDiskIdentityTexts(drive - 0x80, model, serial, firmware, temperature))
        return 0;
    DiskIdentity answer;
    int result = 0;
    if (model.isEmpty() && serial.isEmpty()) {
        std::strcpy(answer.Serial, "Untitled");
    } else {
        StoreText(answer.Model, 40, model);
        StoreText(answer.Serial, 20, serial);
        StoreText(answer.Firmware, 8, firmware);
        result = 1;
    }
    answer.Temperature = temperature;
    *identity = answer;
    return result;
}

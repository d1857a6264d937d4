#pragma once

// Model, serial number and firmware revision of a physical disk. On Linux they come from what the
// kernel and udev already know (sysfs and udev's data files); the disk itself is never opened and
// no command is ever sent to it, so asking can neither change a disk's settings nor disturb a
// failing one.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

struct DiskIdentity;

// Fills `identity` for drive byte 0x80 + n. Returns nonzero when the disk gave a model or a serial
// number. When its device information can be read but holds neither, the serial number is
// "Untitled" and the result 0; when it cannot be read at all the record is left as it was.
int GetDiskIdentity(uint8_t drive, DiskIdentity *identity);

// The text of an identify field of `width` characters (40 model, 20 serial, 8 firmware), given in
// reading order: a left-aligned text gives its first word (with any blanks before it), a text whose
// second character is a blank gives its last word with the blanks after it. Never more than `width`.
QByteArray IdentityFieldText(const QByteArray &field, size_t width);

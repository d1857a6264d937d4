#pragma once

// Copies of carved media for the player, kept in the program's private temporary folder.

#include "platform/PrivateTemp.h"

#include <QString>

// The file name a carved copy gets from a found name: ':', ',', '?', '@', '/' and NUL dropped,
// "0000000" put in front of a result of 15 characters or fewer, and cut to 255 UTF-8 bytes keeping
// the extension.
QString CarvedFileName(const QString &name);

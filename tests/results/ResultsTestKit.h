#pragma once

// What the results-window tests share: a window made and torn down per test, drive entries of each
// kind, and waiting for a scan to end.

#include "media/DriveEntry.h"
#include "results/ScanResults.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// Selects a fresh drive entry of `kind` (the list owns it) with a volume or disk record as the kind
// has; the returned entry is g_pSelectedDrive.
DriveEntry *SelectDrive(uint8_t kind, uint8_t partitionType = 0, uint8_t family = 0);

// A results window as the drive page makes it: constructed and reset.
std::unique_ptr<ScanResults> NewWindow();

// Lets events run until `done` holds or `ms` pass; true when it held.
bool WaitFor(const std::function<bool()> &done, int ms = 60000);

// Every result index and the chain are empty.
bool StoreEmpty();

// Frees what a test that failed half-way left in the store (entries and chain).
void FreeStoreLeftovers();

// The detail block of an image file made from a FAT volume ("E:\\", 512-byte sectors).
QByteArray VolumeDetailBytes(uint64_t sectors, const QString &fileSystem = QStringLiteral("FAT32"),
                             uint8_t family = 2, uint8_t partitionType = 0x0C);

// Writes `content` to `path`, adds it as the drive page does with "Image File" and selects its
// first entry.
DriveEntry *AddImage(const QString &path, const QByteArray &content);

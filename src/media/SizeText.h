#pragma once

#include <QString>

#include <cstdint>

// Short size text of a byte count: "0.5 KB", "5.5 MB", "1.06 GB". Four significant digits, then cut
// two places after the point; from 10,000 GB on, whole GB.
QString SizeToText(int64_t bytes);

// The longer size text of the saved-scans lists: as SizeToText with eight significant digits before
// the cut ("1023.99 KB", "4.11 GB", "12345 GB"); where eight digits would need an exponent, whole GB.
QString SizeOfDrive(int64_t bytes);

#pragma once

#include <QString>

#include <cstdint>

// Short size text of a byte count: "0.5 KB", "5.5 MB", "1.06 GB". Four significant digits, then cut
// two places after the point; from 10,000 GB on, whole GB.
QString SizeToText(int64_t bytes);

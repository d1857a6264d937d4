#pragma once

// The exFAT scanner lives in scanners/exfat/ with its parsers and work files; this is the name the
// rest of the program includes it by.
#include "scanners/exfat/CexFAT.h"

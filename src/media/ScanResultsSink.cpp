/*
 * Defines the scanners' shared sink pointer, empty until a walk sets it.
 */
#include "media/ScanResultsSink.h"

ScanResultsSink *g_pCurrentScanResults = nullptr;

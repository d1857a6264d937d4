#pragma once

#include "ui/ResultsWindowLink.h"

// The results window's own operations for the pages that open it: a new ScanResults in
// g_pScanResultsWindow, deleted when the next one is made.
ResultsWindowOps ProgramResultsWindowOps();

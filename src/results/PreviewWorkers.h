#pragma once

// The preview workers of the results window: the previews during a file-system scan and the
// thumbnail requests of the icon view.

#include "recovery/QConvertImageThread.h"
#include "recovery/QPreviewThread.h"

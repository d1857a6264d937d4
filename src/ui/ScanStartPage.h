#pragma once

#include <cstdint>

class QCheckBox;
class QWidget;

// What the pages a scan starts from share: the drive page and the saved-scans page both offer the
// Photo, Audio and Video boxes, both refuse to scan with every format switched off, and both start
// the scan of the chosen region in a results window they made.

// The signature groups behind the three boxes.
constexpr uint8_t kPhotoGroup = 6, kAudioGroup = 5, kVideoGroup = 3;

// Checks or clears `box` and switches every signature of `group` with it, in the list the settings
// show and in the working list a scan reads.
void SetScanTypeGroup(QCheckBox *box, uint8_t group, bool checked);

// True when a scan has a format to look for; otherwise tells the user so and gives false.
bool ScanTypesChosen();

// Starts the scan of the chosen region (theApp.g_nRegionStart .. g_nRegionEnd) of the selected
// source in `results`, a results window made for it, and shows the window.
void StartRegionScan(QWidget *results);

#pragma once

// The one reset of the program-wide state the tests share: results and scanner objects, the shared
// lists, the worker flags, the found counters and the recogniser outputs and overrides. A test
// class calls ResetAppState from init() or cleanup(); a fixture built in the middle of a test (after
// the test installed its own recognisers) calls only ResetScanFlags.

#include "media/GlobalApp.h"
#include "carving/RawFileSys.h"

// The worker flags and the found counters.
inline void ResetScanFlags()
{
    theApp.g_bStop = 0;
    theApp.g_bBusy = 0;
    theApp.g_bLostFolderPass = 0;
    theApp.g_bTreeItemAdded = 0;
    theApp.Counters().reset();
    theApp.g_nPreviewCounter = 0;
}

inline void ResetAppState()
{
    theApp.ResetScanState();
    theApp.g_EntryIds.clear();
    FreeFolderCounts();
    ResetScanFlags();
    theApp.g_bImageMode = 0;
    theApp.g_bOpticalMedia = 0;
    GlobalApp::g_strFileTitle.clear();
    GlobalApp::g_nFoundCategory = 1;
    RawFileSys::ClearRecogniserOverrides();
}

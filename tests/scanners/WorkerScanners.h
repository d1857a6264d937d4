#pragma once

// The scanners the file-system workers reach through theApp, and the worker for a kind of volume,
// for the tests that run the workers.

#include "media/GlobalApp.h"
#include "scanners/ScanWorkers.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include <QString>

#include <memory>

// Installed in theApp while the object lives.
struct Scanners
{
    Scanners()
    {
        theApp.g_pDosPartition = &fat;
        theApp.g_pExFat = &exfat;
        theApp.g_pNtfs = &ntfs;
    }
    ~Scanners()
    {
        theApp.g_pDosPartition = nullptr;
        theApp.g_pExFat = nullptr;
        theApp.g_pNtfs = nullptr;
    }
    Scanners(const Scanners &) = delete;
    Scanners &operator=(const Scanners &) = delete;

    CDosPartition fat;
    CexFAT exfat;
    NTFileSys ntfs;
};

// The worker of "exFAT", of "NTFS", or of a FAT volume for any other kind.
inline std::unique_ptr<FileSysWorker> MakeFileSysWorker(const QString &kind)
{
    if (kind == QLatin1String("exFAT"))
        return std::make_unique<QExFatThread>();
    if (kind == QLatin1String("NTFS"))
        return std::make_unique<QNTFSThread>();
    return std::make_unique<QFileSysThread>();
}

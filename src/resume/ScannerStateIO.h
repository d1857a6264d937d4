#pragma once

// Moving a file-system scanner's state into and out of the scan-information file: the geometry and
// the allocation table (FAT), the FAT copy of its work file (exFAT) or the MFT run list (NTFS) that
// previews and saving need after a resume.

#include "resume/ScanInfoFile.h"
#include "scanners/exfat/ExFatParse.h"
#include "scanners/fat/CDosPartition.h"

class CexFAT;
class NTFileSys;

// What a volume's boot sector that agrees with a saved scanner state tells besides: where the exFAT
// heap starts, how many FATs a FAT volume has and where a FAT32 root begins. The scan-information
// file keeps none of these.
struct BootLayout
{
    bool known = false; // a boot sector agreed; the summary of the scanner's kind is filled
    // The boot sector places were read already (each once): where none agreed, none is read again.
    bool read = false;
    FatBootSummary fat;
    ExFatBootSummary exfat;
};

// Why a scanner's state must not be saved.
enum class ScannerStateFault
{
    None,
    TableUnreadable, // the exFAT scanner's copy of its table does not read back from its work file
    TableCut,        // the exFAT scan never wrote its copy whole (see CexFAT::m_bFatCopyCut)
};

// The state of the scanner that walked `drive`'s file system; Kind None when there is none. `fault`
// (when given) tells when the state must not be saved: it then holds no table, since a table of
// zeros, whole or in part, would read back as files lying in one run of clusters.
ScannerState ExportScannerState(const SavedDriveInfo &drive, const CDosPartition *fat, const CexFAT *exfat,
                                const NTFileSys *ntfs, ScannerStateFault *fault = nullptr);

// Resets `scanner` and gives it the saved state over the range [first, first + sectors). The source
// must already be the selected drive (the scanners take its drive byte). False, with the scanner
// reset, when the state does not fit the range (a system area or MFT outside it) or the range runs
// past the last sector number.
// What the file does not keep of a volume's layout (the FAT count and FAT32 root cluster, the exFAT
// heap offset) comes from `boot`, the volume's boot sector that agreed with the state, or is found
// on the volume without it (CDosPartition::LearnLayout, CexFAT::LearnHeapOffset). `layoutConfirmed`
// (when given) is false when neither placed it, and the rule most volumes follow is used.
bool ImportScannerState(CDosPartition &scanner, const FatScanState &state, uint64_t first, uint64_t sectors,
                        const BootLayout *boot = nullptr, bool *layoutConfirmed = nullptr);
// `tableError` (when given) gets the system's error number when the copy of the table could not be
// made or written into the work file (ENOMEM in memory), and stays 0 for every other refusal.
bool ImportScannerState(CexFAT &scanner, const ExFatScanState &state, uint64_t first, uint64_t sectors,
                        const QString &workFolder, int *tableError = nullptr,
                        const BootLayout *boot = nullptr, bool *layoutConfirmed = nullptr);
bool ImportScannerState(NTFileSys &scanner, const NtfsScanState &state, uint64_t first, uint64_t sectors);

// How a volume's boot sector as it is now compares with the geometry the scanner saved: a volume
// formatted again since the scan has other tables in other places, and the saved entries would be
// read from the wrong clusters.
enum class BootAgreement
{
    Agrees,
    Differs,
    Unknown, // not a boot sector the scanner would take, or a state saved after a sector scan
};
// `sector` is the volume's boot sector (or a backup copy), `rangeSectors` the restored range. When it
// agrees, `layout` (when given) receives what it says of the volume's layout.
BootAgreement CompareBootWithState(const ScannerState &state, const uint8_t *sector, size_t size,
                                   uint64_t rangeSectors, BootLayout *layout = nullptr);
// The volume-relative sectors where the scanner of `kind` looks for a boot sector, in its order.
std::vector<uint64_t> BootSectorPlaces(ScanStateKind kind);

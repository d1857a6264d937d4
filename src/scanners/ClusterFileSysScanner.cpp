#include "scanners/ClusterFileSysScanner.h"

#include "carving/HeaderList.h"
#include "carving/RawFileSys.h"
#include "media/GlobalApp.h"
#include "media/MediumFingerprint.h"
#include "media/ScanResultsSink.h"
#include "media/SizeText.h"
#include "scanners/CarvedFiles.h"

namespace {

// The sector scan works in sectors of 512 bytes, whatever the device's own size.
constexpr uint64_t kSectorBytes = 512;

} // namespace

ClusterFileSysScanner::ClusterFileSysScanner(ScanResultsSink::FsCode fsCode, uint64_t rootId)
    : m_fsCode(fsCode)
    , m_rootId(rootId)
{
}

ClusterFileSysScanner::~ClusterFileSysScanner() = default;

void ClusterFileSysScanner::EmitEntriesFound()
{
    emit SetStatusMsg();
    emit ProcessInfo(QString::number(theApp.g_nFoundCount.load()) + QStringLiteral(" Entries Found"));
}

void ClusterFileSysScanner::PushFolderNode(const DosDir &record, const char16_t *name)
{
    m_FolderPath.push(record, name);
}

void ClusterFileSysScanner::PopFolderNode()
{
    m_FolderPath.pop();
}

bool ClusterFileSysScanner::IsFolderEmitted(uint64_t firstCluster) const
{
    return m_FolderPath.isEmitted(firstCluster);
}

void ClusterFileSysScanner::FlushFolderPath()
{
    m_FolderPath.flush(m_rootId, m_fsCode, [this] {
        emit StepProgressBar();
        EmitEntriesFound();
    });
}

void ClusterFileSysScanner::HandOverWalkedFile(DosDir *record, const char16_t *name, bool statusOnRoot)
{
    g_pCurrentScanResults = theApp.g_pScanResults;
    if (theApp.g_nFoundCount == 0) {
        emit SetMaxProgressValue(100000);
        emit SetProgressValue(1);
        ++theApp.g_nFoundCount;
        ++theApp.g_nFoldersFound;
        if (g_pCurrentScanResults)
            g_pCurrentScanResults->CreateRootEntry(m_fsCode);
        if (statusOnRoot)
            emit SetStatusMsg();
    }
    if (!m_FolderPath.empty())
        FlushFolderPath();
    MarkHandedOver(*record);
    // The first files found tell this medium from another in its place when the scan is resumed:
    // the walk never reads a file's data, so their first sectors are read for it (once each).
    if (record->nSize != 0 && !theApp.g_bStop && ScannedSource::WantsSample()) {
        const uint64_t sector = ClusterDeviceSector(record->nStart);
        if (sector != UINT64_MAX)
            ScannedSource::SampleDriveSectors(m_nDrive, sector, record->nSize);
    }
    ++theApp.g_nFoundCount;
    ++theApp.g_nFilesFound;
    AddSaturating(theApp.g_nTotalBytesFound, record->nSize);
    if (g_pCurrentScanResults)
        g_pCurrentScanResults->AddFoundEntry(record, name, m_fsCode, ScanResultsSink::KindWalked);
    EmitEntriesFound();
}

void ClusterFileSysScanner::MarkHandedOver(const DosDir &) {}

void ClusterFileSysScanner::NoteWalkedFileClusters(const ClusterRunList &runs)
{
    for (const ClusterRun &run : runs.runs())
        for (uint64_t i = 0; i < run.count && !theApp.g_bStop; ++i)
            m_WalkedFileClusters.insert(run.first + i);
}

void ClusterFileSysScanner::ScanRawSectors()
{
    m_pRecogniser = std::make_unique<RawFileSys>();
    m_nNextEntryId = 2;
    m_bCarving = 0;
    // A file found at a sector is handed over; one sized exactly is passed over whole.
    ScanSectorsForSignatures(*this, m_nDrive, m_nStartSector, RawScanEnd(),
                             [this](uint64_t sector, const uint8_t *data, size_t size) {
                                 return CarveAt(data, size, sector, sector, kSectorBytes);
                             });
    m_pRecogniser.reset();
}

uint64_t ClusterFileSysScanner::CarveAt(const uint8_t *data, size_t size, uint64_t sector, uint64_t at,
                                        uint64_t unitBytes)
{
    DosDir out{};
    char typeName[16] = {};
    uint8_t exact = 0;
    HeaderEntry signature{};
    if (!MatchCarvedSignature(data, size, typeName, &signature, &out, sector, at, &exact))
        return 0;
    const CarvedHit hit = MakeCarvedHit(typeName, at, out);
    AddCarvedFile(hit, nullptr);
    return exact == 1 ? (hit.size + unitBytes - 1) / unitBytes : 0;
}

bool ClusterFileSysScanner::MatchCarvedSignature(const uint8_t *data, size_t size, char *typeName,
                                                 HeaderEntry *signatureOut, DosDir *out, uint64_t sector,
                                                 uint64_t cluster, uint8_t *exactSize)
{
    return MatchCarvingSignature(data, size, typeName, signatureOut, out, m_pRecogniser.get(), m_nDrive,
                                 sector, exactSize,
                                 [&](const HeaderEntry &h) { return SizeUserType(h, out, sector, cluster); });
}

bool ClusterFileSysScanner::SizeUserType(const HeaderEntry &header, DosDir *out, uint64_t sector,
                                         uint64_t cluster)
{
    const uint64_t wanted = uint64_t(header.FileSize) * 1024;
    const uint64_t size = m_bCarving ? GrowOverFreeClusters(cluster, wanted)
                                     : GrowUserTypeOverSectors(m_nDrive, sector, RawScanEnd(), wanted);
    if (out)
        out->nSize = size;
    return true;
}

void ClusterFileSysScanner::AddCarvedFile(const CarvedHit &hit, const char16_t *name)
{
    AddCarvedFileTo({*this, m_CarvedTypeFolders, m_nNextEntryId, m_fsCode, m_rootId}, hit, name);
}

#include "scanners/ClusterFileSysScanner.h"

#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "carving/RawFileSys.h"
#include "scanners/CarvedFiles.h"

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

void ClusterFileSysScanner::ScanRawSectors()
{
    m_nNextEntryId = 2;
    m_bCarving = 0;
    // A file found at a sector is handed over; one sized exactly is passed over whole.
    ScanSectorsForSignatures(
        *this, m_nDrive, m_nStartSector, RawScanEnd(),
        [this](uint64_t sector, const uint8_t *data, size_t size) -> uint64_t {
            DosDir out{};
            char typeName[16] = {};
            uint8_t exact = 0;
            HeaderEntry signature{};
            if (!MatchCarvedSignature(data, size, typeName, &signature, &out, sector, 0, &exact))
                return 0;
            const CarvedHit hit = MakeCarvedHit(typeName, sector, out);
            AddCarvedFile(hit, nullptr);
            return exact == 1 ? (hit.size + 511) / 512 : 0;
        });
}

bool ClusterFileSysScanner::MatchCarvedSignature(const uint8_t *data, size_t size, char *typeName,
                                                 HeaderEntry *signatureOut, DosDir *out, uint64_t sector,
                                                 uint64_t cluster, uint8_t *exactSize)
{
    return MatchCarvingSignature(data, size, typeName, signatureOut, out, m_pRecogniser.get(), m_nDrive,
                                 sector, exactSize,
                                 [&](const HeaderEntry &h) { return SizeUserType(h, out, sector, cluster); });
}

void ClusterFileSysScanner::AddCarvedFile(const CarvedHit &hit, const char16_t *name)
{
    AddCarvedFileTo({*this, m_CarvedTypeFolders, m_nNextEntryId, m_fsCode, m_rootId}, hit, name);
}

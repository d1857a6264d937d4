#pragma once

#include "media/DosDir.h"
#include "scanners/CarvedRecords.h"
#include "scanners/FileSysScanner.h"
#include "scanners/ntfs/NtfsBitmap.h"
#include "scanners/ntfs/NtfsRecord.h"

#include <QSet>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class RawFileSys;
struct HeaderEntry;

// A folder or placeholder already handed to the results.
struct NtfsEmittedFolder
{
    uint32_t record = 0;
};

// A folder or selected file met by the lost-record pass.
struct NtfsLostNode
{
    uint32_t record = 0;
    uint32_t parent = 0;
};

// A FILE record read whole, fixed up and parsed.
struct LoadedRecord
{
    uint8_t bytes[ntfs::kRecordSize] = {};
    ntfs::MftRecordDescriptor descriptor;
    bool hasAttributeList = false;
};

// The scanner of NTFS volumes: the boot sector and its backups, the run table of the MFT, the
// index walk from the root folder, the records no index leads to (deleted or orphaned), the
// carving of free clusters, and a sector-by-sector scan when no NTFS structure is usable. After a
// scan the geometry and the MFT run table stay for previews and savers (the data operations at the
// end), until FreeLists.
//
// Every number read from the volume is checked before it sizes a buffer or a loop; cluster and
// sector arithmetic is 64-bit (the stored run layouts keep their widths). Names are kept as found:
// whoever makes a path of one passes it through SafeNameComponent.
class NTFileSys : public FileSysScanner
{
    Q_OBJECT

public:
    static constexpr uint32_t kSectorSize = ntfs::kSectorSize;
    static constexpr uint32_t kRecordSize = ntfs::kRecordSize;
    static constexpr uint32_t kRootRecord = 5;
    static constexpr uint32_t kLostContainerId = 0xFFFFFF;
    static constexpr uint16_t kTypeFolderCap = 10000;
    static constexpr int kMaxFolderDepth = 256;
    static constexpr size_t kNameUnits = 261; // 260 units and a NUL

    NTFileSys();
    ~NTFileSys() override;

    // The names of the folder that holds what the lost-record pass finds (kLostContainerId) and of
    // the stand-in for a folder `record` whose own record is gone.
    static QString LostContainerName();
    static QString FolderStandInName(uint64_t record);

    // Every member to 0, lists and tables empty, found counters 0.
    void ResetState();
    void Reset() override { ResetState(); }
    void FreeLists();
    void SetRange(uint64_t start, uint64_t end) override;
    void Scan(int flag = 0) override;

    // --- volume ---
    bool ReadBootSector();
    bool ReadSectors(uint64_t sector, void *buffer, uint32_t bytes);
    // Volume-relative sector of a cluster; UINT64_MAX (past every source's end) where the product
    // does not fit 64 bits.
    uint64_t ClusterToSector(uint64_t cluster) const;
    // The volume's length in sectors: the range's, or the boot sector's where a whole source ends
    // before its volume does.
    uint64_t VolumeSectors() const;
    // Whether the whole cluster lies inside the volume.
    bool IsVolumeCluster(uint64_t cluster) const;
    bool ReadCluster(uint64_t cluster, uint16_t sectorOffset, void *buffer, uint16_t sectorCount);

    // --- the record path: every record read goes through these ---
    // Record R read into a 1024-byte buffer through the run table or, after a resume, the record
    // map, its fix-ups applied. A refused record leaves the buffer all zeros; a record whose own
    // number is not R (NTFS 3.1 records carry it) is refused as another file's.
    ntfs::RecordRefusal ReadFixedRecord(uint32_t record, uint8_t *buffer);
    // The same for record R at a sector of the volume ($MFT's own and its mirror's, record 0; a
    // resumed entry's, the entry's id).
    ntfs::RecordRefusal ReadFixedRecordAt(uint64_t sector, uint64_t record, uint8_t *buffer);
    // ReadFixedRecord and the parse; like every parse of a record read whole it sets the
    // attribute-list flag.
    ntfs::RecordRefusal LoadRecord(uint32_t record, ntfs::RecordParse parse, LoadedRecord &out);
    // The record of a found entry, fixed up: after a resume the one at the sector its first
    // cluster holds, else the one its id names; either way a record giving another number than the
    // entry's id, or a file's record without the entry's name or size, is not the entry's (it is
    // refused as OtherRecord). LoadEntryRecord parses it as well, leaving the
    // scanner's attribute-list flag alone: previews read found files while a scan runs.
    ntfs::RecordRefusal ReadEntryRecord(const DosDir &entry, uint8_t *buffer);
    // Whether a file's record read for `entry` keeps its name and size (see ntfs::RecordHoldsEntry).
    bool EntryOwnsRecord(const DosDir &entry, const uint8_t *buffer);
    ntfs::RecordRefusal LoadEntryRecord(const DosDir &entry, ntfs::RecordParse parse, LoadedRecord &out);
    // Every record the attribute list of `base` names, from the `first`-th on, read, fixed up and
    // parsed in list order, each given to `visit`. The first record refused ends the walk: its
    // refusal is the result (also kept in m_ListRefusal, which a preview may set while a scan runs). What was
    // visited before it stays with the caller, who decides what an incomplete list means for it.
    ntfs::RecordRefusal ForEachListRecord(const uint8_t *base, ntfs::RecordParse parse, size_t first,
                                          const std::function<void(const LoadedRecord &)> &visit);
    // The runs those records hold ($DATA for files, the index allocation for folders) appended to
    // `runs`, each record's first run marked "S", and their sectors added to `sectors`.
    ntfs::RecordRefusal CollectListRuns(const uint8_t *base, ntfs::RecordParse parse, size_t first,
                                        std::vector<ntfs::MftRun> &runs, uint64_t &sectors);
    // ReadFixedRecord for callers that only ask whether the record could be used.
    bool ReadRecord(uint32_t record, uint8_t *buffer);

    // --- records and the MFT ---
    bool LoadMft();
    // Sector of record R relative to the volume start, 0 when it cannot be placed; `second` gets
    // the sector of its second half when that lies elsewhere (else 0).
    uint64_t MftRecordToSector(uint32_t record, uint64_t &second);
    bool FindRecordLocation(uint64_t &sector, uint32_t record) const;
    // Records named by the record's $ATTRIBUTE_LIST; none when it has none or names nothing.
    std::optional<std::vector<uint32_t>> GetAttributeListRecords(const uint8_t *record);
    // The sectors of the runs in the records of its attribute list, in bytes; 0 when the list was
    // refused (a part of the runs would give a wrong size).
    uint64_t GetSizeFromAttributeList(const uint8_t *record);
    uint64_t GetRunListBytes(const uint8_t *record, const ntfs::MftRecordDescriptor &descriptor);
    uint64_t MftRecordCount() const { return m_nMftSectors / 2; }

    // --- index walk ---
    void WalkVolume();
    bool WalkFolder(uint32_t record);
    bool WalkIndexRoot(uint8_t *record, uint16_t entryOffset, uint32_t folder, bool afterBlocks);
    bool WalkIndexBlocks(const std::vector<ntfs::MftRun> &runs, uint32_t folder);
    void PushFolderNode(const DosDir &record, const char16_t *name);
    void PopFolderNode();
    void FlushFolderPath();

    // --- lost and deleted records ---
    void LostRecordPass();
    void PlaceLostFiles();
    void EmitLostFolderChain(uint32_t folder, uint32_t parent);
    bool EmitRecord(uint32_t record, uint32_t parent);
    bool FindLostFolder(uint32_t record, uint32_t &parent) const;

    // --- carving and the raw sector scan ---
    // The free clusters of the volume from its $Bitmap (record 6), into m_FreeExtents.
    void BuildFreeClusterList();
    void CarveFreeClusters();
    void RawSectorScan();
    bool IsClusterFree(uint64_t cluster) const;

    // --- file data for previews and saving ---
    // Fix-up and parse of a record read by the caller, as its flags say (the attribute-list flag
    // follows it).
    bool ParseMftRecord(uint8_t *record, ntfs::MftRecordDescriptor &out);
    uint32_t GetFirstRunCluster(uint8_t *record, uint16_t offset);
    // The $DATA runs of a found file. Resident data gives none, with `tableBytes` naming the
    // attribute's offset in the record and, when `copy` is given (1024 bytes), the content copied
    // into it. Compressed files (stream flags 1) fill `compressed`, others `plain`. False, with
    // nothing, when the file's record or a record of its attribute list was refused, or when no
    // record of its list held runs: a part of the runs is not the file.
    bool GetDataRuns(DosDir &entry, uint32_t &tableBytes, uint64_t &clusterCount, uint8_t *copy,
                     std::vector<ntfs::MftRun> &plain, std::vector<ntfs::CompressedRun> &compressed);

    // --- state, read by the scan-information writer, previews and the tests ---
    uint32_t m_nFirstMappedRecord = 0;
    uint32_t m_nRunCount = 0;
    uint32_t m_nRunTableBytes = 0;
    uint64_t m_nMftSectors = 0;
    uint32_t m_nRecordMapCount = 0;
    uint8_t m_bNoBoot = 0;
    uint8_t m_nDrive = 0;
    uint16_t m_nSectorsPerCluster = 0;
    uint64_t m_nMftSector = 0;
    uint64_t m_nMftMirrorSector = 0;
    uint64_t m_nVolumeSectors = 0;
    uint64_t m_nOwnVolumeSectors = 0; // the boot sector's count when longer than a whole source
    uint8_t m_bAttributeList = 0;
    uint8_t m_nWalkStartRecord = kRootRecord;
    std::vector<ntfs::MftRun> m_MftRuns;
    std::vector<ntfs::MftRecordLocation> m_RecordMap;
    std::vector<uint8_t> m_Visited;
    uint8_t m_bLostContainerMade = 0;
    uint8_t m_bCarving = 0;
    uint64_t m_nNextCarvedId = 0;
    std::vector<NtfsEmittedFolder> m_EmittedFolders;
    std::vector<NtfsLostNode> m_LostFolders;
    std::vector<NtfsLostNode> m_LostFiles;
    std::vector<CarvedTypeFolder> m_CarvedTypeFolders;
    std::vector<FreeExtent> m_FreeExtents;
    std::atomic<ntfs::RecordRefusal> m_ListRefusal{
        ntfs::RecordRefusal::None}; // how the last attribute-list walk ended

signals:
    void ErrorInfo(const QString &text);

private:
    struct PendingFolder
    {
        DosDir record{};
        std::array<char16_t, kNameUnits> name{};
    };

    ntfs::RecordRefusal ReadFixedSectors(uint64_t sector, uint64_t second, uint64_t record, uint8_t *buffer);
    ntfs::RecordRefusal TakeParse(LoadedRecord &record, ntfs::RecordParse parse);
    bool LocateMftForCarving();
    void ReadBitmapExtents(const std::vector<ntfs::MftRun> &runs, uint64_t sectors);
    void MarkVisited(uint32_t record);
    bool IsEmitted(uint32_t record) const;
    void AddEmitted(uint32_t record);
    void RootStep();
    void EmitEntriesFound();
    void HandOverPlaceholder(DosDir &record, const QString &name);
    void EnsureLostContainer();
    void HandOverFolderPlaceholder(uint32_t record, uint32_t parent);
    void WalkEntries(uint8_t *buffer, size_t size, size_t at, size_t bound, uint32_t &folder, bool rootTwin);
    void HandleEntry(const ntfs::IndexEntry &entry, uint32_t &folder);
    // Offers the first sectors of a walked file's data to the scan's fingerprint of its medium.
    void SampleFileStart(DosDir record);
    bool SizeUserType(const HeaderEntry &header, DosDir *out, uint64_t sector, uint64_t cluster);
    std::optional<ntfs::BootSector> TakeableBootAt(uint64_t sector, bool backup, uint8_t *buffer);
    bool ReadBootAt(uint64_t sector, bool backup);
    // Notes the volume's boot sector (or its copy in the last sector, where it describes the volume)
    // for its serial, without taking its geometry: the one of the geometry the drive list gave.
    void NoteBootSectorOnly();

    std::unique_ptr<RawFileSys> m_pRecogniser;
    std::vector<PendingFolder> m_FolderPath;
    QSet<uint32_t> m_EmittedSet;
    QSet<uint32_t> m_WalkedFolders; // folders walked in this scan: a loop in the tree ends here
    int m_nFolderDepth = 0;
    std::vector<uint32_t> m_LostChain; // folders of the lost chain being handed over
};

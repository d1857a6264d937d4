// libFuzzer entry: the copies the previews make of a found file, over a damaged entry and medium.
// Input parts (InputParts.h): 0 the entry's fields and the road, 1 an NTFS run list (plain or
// compressed), 2 the file's MFT record, 3 the medium. The medium serves a FAT-like volume of 1 KiB
// clusters (its chains from part 1 read as 32-bit cluster numbers), an NTFS volume, and the sector
// reads of the raw and embedded pictures, on 512- and 2048-byte sectors, and fails every read that
// touches the sectors the fields name; each copy asks it one failing request at most (a preview
// gives a file up at its first read that fails), and is read back and deleted. Seeds come from
// make_preview_seeds.py.
//
// fuzz-max-len: 70000
// fuzz-seeds: preview

#include "InputParts.h"

#include "media/ByteReader.h"
#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "platform/DeviceTable.h"
#include "platform/FailedSectors.h"
#include "platform/SectorSource.h"
#include "recovery/PreviewCopy.h"
#include "recovery/SaveSources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

namespace {

constexpr uint8_t kDrive = 7;

// The medium: fails every read that touches bytes [from, to), and counts those reads.
class FailingMemory : public MemorySectorSource
{
public:
    FailingMemory(const QByteArray &bytes, uint64_t from, uint64_t to)
        : MemorySectorSource(bytes)
        , m_from(from)
        , m_to(to)
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        if (offset < m_to && offset + length > m_from) {
            ++failed;
            return -1;
        }
        return MemorySectorSource::readAt(offset, buffer, length);
    }
    int failed = 0;

private:
    uint64_t m_from, m_to;
};

class FuzzClusters : public ClusterSaveSource
{
public:
    FuzzClusters(const QByteArray &medium, const QByteArray &chain, uint8_t flags)
        : m_medium(medium)
        , m_chain(chain)
        , m_flags(flags)
    {
    }
    bool NoBoot() const override { return m_flags & 1; }
    uint32_t SectorsPerCluster() const override { return 2; }
    uint32_t SectorBytes() const override { return 512; }
    uint8_t FatState() const override { return (m_flags & 2) ? 2 : 0; }
    uint8_t FatKind() const override { return 2; }
    ClusterRunList ClusterRuns(uint64_t first, uint64_t size, bool contiguous) override
    {
        ClusterRunList runs;
        if (!contiguous) {
            const ByteReader r(m_chain);
            runs.push_back(first);
            for (size_t at = 0; at + 4 <= r.size(); at += 4)
                runs.push_back(r.u32le(at));
            return runs;
        }
        runs.append(first, std::min<uint64_t>((size + 1023) / 1024, 4096));
        return runs;
    }
    uint64_t ClusterSector(uint64_t cluster) const override
    {
        return NoBoot() ? cluster : 8 + (cluster - 2) * 2;
    }
    bool ReadSectors(uint64_t sector, void *buffer, uint32_t sectors) override
    {
        return ReadDriveSectors(kDrive, sector, buffer, sectors, 512);
    }
    uint32_t ReadDelivered(uint64_t sector, void *buffer, uint32_t sectors) override
    {
        return ReadDriveSectorsDelivered(kDrive, sector, buffer, sectors, 512);
    }

private:
    QByteArray m_medium;
    QByteArray m_chain;
    uint8_t m_flags;
};

class FuzzNtfs : public NtfsSaveSource
{
public:
    FuzzNtfs(const QByteArray &runs, const QByteArray &record, uint8_t flags)
        : m_runs(runs)
        , m_record(record)
        , m_flags(flags)
    {
    }
    bool NoBoot() const override { return m_flags & 1; }
    uint32_t SectorsPerCluster() const override { return 2; }
    uint32_t SectorBytes() const override { return 512; }
    bool GetDataRuns(DosDir &entry, QByteArray &list, uint32_t &residentOffset) override
    {
        entry.bAllocFlag = (m_flags >> 2) & 3;
        residentOffset = 0;
        if (m_flags & 16) {
            list.clear();
            residentOffset = m_record.size() >= 2 ? ByteReader(m_record).u16le(0) : 0;
            return false;
        }
        list = m_runs;
        return true;
    }
    bool ReadSectors(uint64_t sector, void *buffer, uint32_t sectors) override
    {
        return ReadDriveSectors(kDrive, sector, buffer, sectors, 512);
    }
    uint32_t ReadDelivered(uint64_t sector, void *buffer, uint32_t sectors) override
    {
        return ReadDriveSectorsDelivered(kDrive, sector, buffer, sectors, 512);
    }
    uint64_t ClusterToSector(uint64_t cluster) const override { return cluster * 2; }
    bool ReadMftRecord(const DosDir &, QByteArray &record) override
    {
        record = m_record.left(1024);
        return !record.isEmpty();
    }
    uint64_t FirstDataSector(const DosDir &entry) override { return entry.nStart; }
    uint64_t StartSector() const override { return 0; }

private:
    QByteArray m_runs;
    QByteArray m_record;
    uint8_t m_flags;
};

void Consume(const QString &path)
{
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.size() > 64 * 1024 * 1024)
        __builtin_trap(); // a copy larger than any bound allowed
    file.close();
    QFile::remove(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_preview_copy";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir folder;

    const std::vector<QByteArray> parts = SplitInputParts(data, size, 4);
    const ByteReader fields(InputPart(parts, 0));
    const QByteArray medium = InputPart(parts, 3);

    DosDir entry{};
    entry.nId = fields.u16le(0);
    entry.nStart = fields.u32le(2);
    entry.nSize = fields.u32le(6) | (uint64_t(fields.u8(10)) << 32);
    entry.nEmbedded1Offset = fields.u32le(11);
    entry.dwEmbedded1Length = fields.u32le(15);
    entry.nEmbedded2Offset = fields.u32le(19);
    entry.dwEmbedded2Length = fields.u32le(23);
    const uint8_t flags = fields.u8(27);
    entry.bDeleted = flags & 1;
    entry.bSignatureFound = (flags >> 1) & 1;
    entry.bAllocFlag = (flags >> 2) & 1;
    const uint8_t road = fields.u8(28);
    const uint8_t sourceFlags = fields.u8(29);
    static const char *const names[] = {"a.jpg", "IMG.NEF", "x.ERF", "y.mrw", "scan.TIFF", "README", "DSC.NRW"};
    const QString entryName = QString::fromLatin1(names[fields.u8(30) % 7]);
    // The failing sectors (of 512 bytes), none when their count is 0.
    const uint64_t badFrom = uint64_t(fields.u16le(31)) * 512;
    const uint64_t badTo = badFrom + uint64_t(fields.u8(33)) * 512;
    // What an earlier input's reads failed on is kept for the program's run: each input is a run.
    FailedSectors::Clear();

    DeviceSlot slot;
    const auto failing = std::make_shared<FailingMemory>(medium, badFrom, badTo);
    slot.source = failing;
    slot.unit = (road & 0x80) ? 2048 : 512;
    slot.media = (road & 0x80) ? MediaKind::Optical : MediaKind::Fixed;
    DeviceTable::instance().setVolume(kDrive, slot);

    std::atomic<uint32_t> counter{0};
    PreviewContext context;
    context.drive = kDrive;
    context.unitBytes = slot.unit;
    context.folder = folder.path();
    context.counter = &counter;
    context.maxBytes = 1 << 20;

    // Each copy asks the medium one failing request at most.
    int failedBefore = 0;
    const auto copied = [&](const QString &path) {
        Consume(path);
        if (failing->failed - failedBefore > 1)
            __builtin_trap();
        failedBefore = failing->failed;
    };
    switch (road & 3) {
    case 0: {
        FuzzClusters fat(medium, InputPart(parts, 1), sourceFlags);
        copied(ExtractFatFile(context, fat, entry, entry.nSize, entryName));
        DosDir again = entry;
        copied(ExtractExFatFile(context, fat, again, again.nSize, entryName));
        break;
    }
    case 1: {
        FuzzNtfs ntfs(InputPart(parts, 1), InputPart(parts, 2), sourceFlags);
        copied(ExtractNtfsFile(context, ntfs, entry, entry.nSize, entryName));
        break;
    }
    default:
        copied(WriteRawPictureCopy(context, entry, entryName));
        break;
    }
    DeviceTable::instance().removeVolume(kDrive);
    if (!QDir(folder.path()).isEmpty())
        __builtin_trap(); // every copy was deleted above: one left behind was made twice
    return 0;
}

/*
 * Carves files out of raw data: it matches the active signatures and their recognisers, sizes
 * user-defined types, and files each hit under a per-type folder below "Raw Files" in the scan
 * results. ScanSectorsForSignatures reads the sectors in batches and calls `carveAt` for each
 * sector that no earlier file covers. The code shares state through theApp: the found counters,
 * the "Raw Files" flag and id, and g_bStop, which every loop checks. MatchCarvingSignature clears
 * GlobalApp::g_strFileTitle before the recognisers fill it, so CarvedFileName must run after the
 * match for the same hit.
 */
#include "scanners/CarvedFiles.h"

#include "carving/HeaderList.h"
#include "carving/RawFileSys.h"
#include "media/GlobalApp.h"
#include "media/MediumFingerprint.h"
#include "media/ReadPosition.h"
#include "media/ScanResultsSink.h"
#include "media/SectorAccess.h"
#include "media/SizeText.h"

#include <algorithm>
#include <cstring>

QString CarvingClockText(uint64_t seconds, const QString &word)
{
    // Zero gives an empty text rather than the bare word. 3723 splits into 1, 2 and 3, giving "1
    // hours 2 minutes 3 seconds " and then the word; 3600 gives "1 hours " and then the word.
    if (seconds == 0)
        return {};
    QString text;
    const uint64_t parts[] = {seconds / 3600, (seconds % 3600) / 60, seconds % 60};
    const char *const names[] = {"hours", "minutes", "seconds"};
    for (int i = 0; i < 3; ++i) {
        if (parts[i] != 0)
            text += QString::number(parts[i]) + QLatin1Char(' ') + QLatin1String(names[i]) + QLatin1Char(' ');
    }
    return text + word;
}

CarvedHit MakeCarvedHit(const char (&typeName)[16], uint64_t start, const DosDir &out)
{
    CarvedHit hit;
    std::memcpy(hit.typeName, typeName, sizeof hit.typeName);
    hit.start = start;
    hit.size = out.nSize;
    hit.embedded1Offset = out.nEmbedded1Offset;
    hit.embedded2Offset = out.nEmbedded2Offset;
    hit.embedded1Length = out.dwEmbedded1Length;
    hit.embedded2Length = out.dwEmbedded2Length;
    if (out.pDateText)
        hit.dateText = QByteArray(out.pDateText, qsizetype(strnlen(out.pDateText, 31)));
    return hit;
}

bool MatchCarvingSignature(const uint8_t *data, size_t size, char *typeName, HeaderEntry *signatureOut,
                           DosDir *out, RawFileSys *recogniser, uint8_t drive, uint64_t sector,
                           uint8_t *exactSize, const std::function<bool(const HeaderEntry &)> &sizeUserType)
{
    // Cleared before any recogniser runs, so a title left over from an earlier hit cannot name
    // this file.
    GlobalApp::g_strFileTitle.clear();
    for (const HeaderEntry *h = theApp.g_pActiveHeaders; h && !theApp.g_bStop; h = h->pNext) {
        if (!h->Enabled || h->SignatureLength == 0 || h->SignatureLength > kMaxSignatureLength)
            continue;
        const size_t offset = h->SignatureOffset;
        // Offset is tested against size first, so `size - offset` cannot wrap. With size 512,
        // offset 510 and length 4, 4 > 2 and the header is skipped.
        if (offset > size || h->SignatureLength > size - offset ||
            std::memcmp(data + offset, h->Signature, h->SignatureLength) != 0)
            continue;
        // In probe mode the first byte match decides: no recogniser runs and typeName is not
        // written.
        if (!signatureOut)
            return true;
        bool accepted = false;
        // A user type is accepted only when a callback is given and returns true, and exactSize is
        // set to 1 either way. A built-in type with no recogniser stays rejected.
        if (h->FormatId >= kFirstUserFormatId) {
            accepted = sizeUserType && sizeUserType(*h);
            if (exactSize)
                *exactSize = 1;
        } else if (recogniser) {
            // The same FormatId table as the raw scan: every built-in id has its recogniser.
            accepted = recogniser->CallRecogniser(*h, out, drive, sector, exactSize, 0);
        }
        // A rejected match moves on to later headers, so another signature with the same bytes can
        // still win.
        if (!accepted)
            continue;
        // The first files found tell this medium from another in its place when the scan is resumed.
        if (out && out->nSize != 0 && ScannedSource::WantsSample())
            ScannedSource::NoteDriveSample(drive, sector, data, size, out->nSize);
        const QByteArray type = CarvedTypeName(h->Extension, sizeof h->Extension);
        // The 16 bytes are zeroed and at most 15 are copied, so typeName must hold 16 bytes and
        // always ends in a NUL.
        std::memset(typeName, 0, 16);
        std::memcpy(typeName, type.constData(), size_t(std::min<qsizetype>(type.size(), 15)));
        *signatureOut = *h;
        return true;
    }
    return false;
}

namespace {

// Only the signature bytes within these 512 bytes are tested. With no `out` and no recogniser, no
// drive sample is noted.
bool startsAnySignature(const uint8_t *sector)
{
    char typeName[16] = {};
    return MatchCarvingSignature(sector, 512, typeName, nullptr, nullptr, nullptr, 0, 0, nullptr, {});
}

} // namespace

uint64_t GrowUserTypeOverClusters(uint64_t cluster, uint64_t clusterBytes, uint64_t wanted,
                                  const std::function<uint64_t(uint64_t)> &nextFree,
                                  const std::function<bool(uint64_t, uint8_t *)> &readFirstSector)
{
    uint8_t probe[512 + 16] = {};
    // The first cluster counts even when `wanted` is smaller. With clusterBytes 4096 and wanted
    // 10000, size goes 4096, 8192, then 12288 and stops, so the result is whole clusters. It ends
    // early when there is no free cluster (0), a read fails or a signature starts.
    uint64_t size = clusterBytes;
    uint64_t current = cluster;
    while (size < wanted && !theApp.g_bStop) {
        const uint64_t c = nextFree(current);
        if (c == 0 || !readFirstSector(c, probe) || startsAnySignature(probe))
            break;
        size += clusterBytes;
        current = c;
    }
    return size;
}

uint64_t GrowUserTypeOverSectors(uint8_t drive, uint64_t sector, uint64_t end, uint64_t wanted)
{
    uint8_t probe[512 + 16] = {};
    uint64_t size = 512;
    // This works like the cluster growth, but stops at `end` as well. A wanted size of 1000 gives
    // 512, then 1024.
    for (uint64_t s = sector + 1; size < wanted && s < end && !theApp.g_bStop; ++s) {
        if (!ReadWriteSectors(drive, s, probe, 512) || startsAnySignature(probe))
            break;
        size += 512;
    }
    return size;
}

CarvedTypeFolder *TakeCarvedTypeFolder(std::vector<CarvedTypeFolder> &folders, const char *typeName,
                                       QByteArray &folderName, uint16_t cap)
{
    const QByteArray type(typeName, qsizetype(strnlen(typeName, 16)));
    folderName = type;
    // A full folder (cap + 1 files: its first one is not counted) continues as JPEG1, JPEG2 ...
    int suffix = 0;
    // Each full folder of the same name raises the suffix, so the next folders are compared
    // against "JPEG1", "JPEG2" and so on. With cap 2, a "JPEG" holding count 2 leads to "JPEG1".
    // When no folder fits, null returns and the last suffixed name is the one to create.
    for (CarvedTypeFolder &f : folders) {
        if (folderName != QByteArray(f.name, qsizetype(strnlen(f.name, sizeof f.name))))
            continue;
        if (f.fileCount < cap) {
            ++f.fileCount;
            return &f;
        }
        folderName = type + QByteArray::number(++suffix);
    }
    return nullptr;
}

QString CarvedFileName(const CarvedHit &hit, const char16_t *name)
{
    QString text;
    if (name && WideStrLen255(name) > 0)
        text = QString::fromUtf16(name, qsizetype(WideStrLen255(name)));
    else if (!GlobalApp::g_strFileTitle.isEmpty())
        text = GlobalApp::g_strFileTitle;
    else
        text = QString::number(hit.start);
    return text + QLatin1Char('.') + QString::fromLatin1(hit.typeName, qsizetype(strnlen(hit.typeName, 16)));
}

void CopyNameUnits(char16_t *out, size_t units, const QString &text)
{
    if (units == 0)
        return;
    // One unit is kept for the NUL. With 261 units, a 300-character text is cut to 260 units and a
    // NUL.
    const size_t length = std::min<size_t>(size_t(text.size()), units - 1);
    std::memcpy(out, text.utf16(), length * sizeof(char16_t));
    out[length] = 0;
}

namespace {

void emitEntriesFound(FileSysScanner &scanner)
{
    emit scanner.SetStatusMsg();
    emit scanner.ProcessInfo(QString::number(theApp.g_nFoundCount.load()) + QStringLiteral(" Entries Found"));
}

} // namespace

void AddCarvedFileTo(const CarvingTarget &target, const CarvedHit &hit, const char16_t *name)
{
    // When the results sink is null, no entry is added, but the counters and progress still
    // advance.
    g_pCurrentScanResults = theApp.g_pScanResults;
    ScanResultsSink *results = g_pCurrentScanResults;
    std::array<char16_t, kFoundNameUnits> text{};
    QByteArray folderName;
    CarvedTypeFolder *folder = TakeCarvedTypeFolder(target.folders, hit.typeName, folderName, target.typeFolderCap);
    if (!folder) {
        // On the first carved file of a scan, the root entry is made once, and the found count
        // starts at 1 for it.
        if (theApp.g_nFoundCount == 0) {
            ++theApp.g_nFoldersFound;
            theApp.g_nFoundCount = 1;
            if (results)
                results->CreateRootEntry(target.fsCode);
            emitEntriesFound(target.scanner);
        }
        // "Raw Files" is made once per scan, because ScanSectorsForSignatures clears this flag.
        // Its id is taken from nextEntryId.
        if (!theApp.g_bRawFilesFolderMade) {
            DosDir raw{};
            raw.bAttributes = FatAttribute::Folder;
            raw.bCarved = 1;
            raw.nId = target.nextEntryId;
            raw.nStart = raw.nId;
            raw.nParentId = target.rootId;
            CopyNameUnits(text.data(), text.size(), QStringLiteral("Raw Files"));
            if (results)
                results->AddFoundEntry(&raw, text.data(), target.fsCode, ScanResultsSink::KindCarved);
            theApp.g_nRawFilesFolderId = raw.nId;
            theApp.g_bRawFilesFolderMade = 1;
            ++target.nextEntryId;
            ++theApp.g_nFoundCount;
            ++theApp.g_nFoldersFound;
        }
        // The new folder is pushed before the pointer is taken, so the next TakeCarvedTypeFolder
        // finds it. Its fileCount of 0 leaves this first file uncounted.
        CarvedTypeFolder made;
        std::memcpy(made.name, folderName.constData(), size_t(std::min<qsizetype>(folderName.size(), 15)));
        made.parentId = theApp.g_nRawFilesFolderId;
        made.id = target.nextEntryId++;
        target.folders.push_back(made);
        folder = &target.folders.back();
        DosDir record{};
        record.bAttributes = FatAttribute::Folder;
        record.bCarved = 1;
        record.nId = made.id;
        record.nStart = made.id;
        record.nParentId = made.parentId;
        CopyNameUnits(text.data(), text.size(), QString::fromLatin1(folderName));
        if (results)
            results->AddFoundEntry(&record, text.data(), target.fsCode, ScanResultsSink::KindCarved);
        ++theApp.g_nFoundCount;
        ++theApp.g_nFoldersFound;
        emitEntriesFound(target.scanner);
        emit target.scanner.StepProgressBar();
    }

    DosDir record{};
    record.bAttributes = FatAttribute::Archive;
    // A hit from a cluster in use is marked kCarvedFromUsedCluster instead of 1.
    record.bCarved = hit.inUsedCluster ? kCarvedFromUsedCluster : 1;
    record.nStart = hit.start;
    record.nSize = hit.size;
    record.nEmbedded1Offset = hit.embedded1Offset;
    record.nEmbedded2Offset = hit.embedded2Offset;
    record.dwEmbedded1Length = hit.embedded1Length;
    record.dwEmbedded2Length = hit.embedded2Length;
    record.pDateText = hit.dateText.isEmpty() ? nullptr : DosDirDateText(hit.dateText);
    // The file's id is taken after any new folder's id, so ids follow the order the entries are
    // added.
    record.nId = target.nextEntryId++;
    record.nParentId = folder->id;
    CopyNameUnits(text.data(), text.size(), CarvedFileName(hit, name));

    ++theApp.g_nFoundCount;
    ++theApp.g_nFilesFound;
    AddSaturating(theApp.g_nTotalBytesFound, hit.size);
    if (results)
        results->AddFoundEntry(&record, text.data(), target.fsCode, ScanResultsSink::KindCarved);
    emitEntriesFound(target.scanner);
    emit target.scanner.StepProgressBar();
}

void ScanSectorsForSignatures(FileSysScanner &scanner, uint8_t drive, uint64_t start, uint64_t end,
                              const std::function<uint64_t(uint64_t, const uint8_t *, size_t)> &carveAt,
                              bool keepCounters)
{
    // Each batch uses a buffer of 2048 × 512 bytes, which is 1 MiB.
    constexpr uint32_t kBatchSectors = 2048;
    constexpr uint32_t kSectorSize = 512;
    std::vector<uint8_t> batch(size_t(kBatchSectors) * kSectorSize);
    if (!keepCounters)
        theApp.Counters().reset();
    // This is cleared even when `keepCounters` is set, so each scan makes its own "Raw Files"
    // folder.
    theApp.g_bRawFilesFolderMade = 0;
    // There is one progress step per batch. An `end` of 1,000,000 gives a maximum of 488, and a
    // partial last batch adds one more step.
    emit scanner.SetMaxProgressValue(quint32(end / kBatchSectors));
    emit scanner.SetProgressValue(1);
    const auto progressText = [end](uint64_t sector) {
        return QStringLiteral("Reading Sector ") + QString::number(sector) + QStringLiteral(" of ") +
               QString::number(end);
    };
    // While one read holds the scan up (a bad area searched sector by sector), the label shows the
    // sector being read.
    uint64_t reported = start; // the batch of the last label, read by the watch under its lock
    HeldReadWatch watch([&](uint64_t sector) {
        // A held sector outside [start, end) falls back to the start of the last reported batch.
        emit scanner.ProcessInfo(progressText(sector >= start && sector < end ? sector : reported));
    });
    uint64_t next = start;
    for (uint64_t s = start; s < end && !theApp.g_bStop;) {
        emit scanner.StepProgressBar();
        watch.Report([&] {
            reported = s;
            emit scanner.ProcessInfo(progressText(s));
        });
        const uint32_t count = uint32_t(std::min<uint64_t>(kBatchSectors, end - s));
        // A failed read skips the whole batch without matching or retrying, and the scan goes on
        // with the next batch.
        const bool read = ReadWriteSectors(drive, s, batch.data(), count * kSectorSize);
        for (uint32_t j = 0; read && j < count && !theApp.g_bStop; ++j) {
            const uint64_t sector = s + j;
            // These sectors lie inside a file already carved, so they are not matched again.
            if (sector < next)
                continue;
            const size_t at = size_t(j) * kSectorSize;
            // The carver sees the bytes from this sector to the batch's end, so at the last sector
            // of a batch it gets only 512.
            const uint64_t covered = carveAt(sector, batch.data() + at, size_t(count) * kSectorSize - at);
            if (covered > 0)
                next = sector + covered;
        }
        // A file that runs past the batch skips whole batches. With s at 0, a file at sector 100
        // covering 5000 sets next to 5100, so the next read starts at 5100, not 2048.
        s = std::max(s + count, next);
    }
}

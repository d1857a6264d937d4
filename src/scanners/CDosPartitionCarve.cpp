// Carving of CDosPartition: files found by their signatures in free clusters (after the walk) or
// in every sector of a volume whose boot sector could not be used. Found files go into one folder
// per type below "Raw Files".

#include "scanners/CDosPartition.h"

#include "media/GlobalApp.h"
#include "media/HeaderList.h"
#include "media/RawFileSys.h"
#include "media/ScanResultsSink.h"
#include "media/SectorAccess.h"

#include <algorithm>
#include <cstring>

namespace {

// Both scans read through a buffer of this many sectors; in the cluster scan it holds 2048 /
// sectors-per-cluster clusters, e.g. 256 clusters at 8 sectors per cluster.
constexpr uint32_t kBatchSectors = 2048;
// Volumes of at most this many sectors are not batched: each read takes only the first sector of
// one cluster.
constexpr uint64_t kSmallVolumeSectors = 3000;

// Copies at most `units` - 1 UTF-16 units and always ends with a 0, so a longer text is cut: with
// `units` 4, "Raw Files" becomes "Raw".
void copyName(char16_t *out, size_t units, const QString &text)
{
    const size_t length = std::min<size_t>(size_t(text.size()), units - 1);
    std::memcpy(out, text.utf16(), length * sizeof(char16_t));
    out[length] = 0;
}

// The hit record of a recognised file starting at `start` (a cluster, or a sector in the sector scan).
CarvedHit carvedHit(const char (&typeName)[16], uint64_t start, const DosDir &out)
{
    CarvedHit hit;
    // The whole 16-byte type name is copied, so the caller's buffer must be zero-filled past the
    // name.
    std::memcpy(hit.typeName, typeName, sizeof hit.typeName);
    hit.start = start;
    hit.size = out.nSize;
    hit.embedded1Offset = out.nEmbedded1Offset;
    hit.embedded2Offset = out.nEmbedded2Offset;
    hit.embedded1Length = out.dwEmbedded1Length;
    hit.embedded2Length = out.dwEmbedded2Length;
    // The date text is read up to its terminator, but no further than 31 characters.
    if (out.pDateText)
        hit.dateText = QByteArray(out.pDateText, qsizetype(strnlen(out.pDateText, 31)));
    return hit;
}

} // namespace

// "1 hours 2 minutes 3 seconds elapsed": every part that is not 0, then the word.
QString CDosPartition::ClockText(uint64_t seconds, const QString &word) const
{
    // Zero seconds gives an empty text, so nothing is shown before the first full second. 3725
    // gives "1 hours 2 minutes 5 seconds elapsed"; 3600 gives "1 hours left", because parts that
    // are 0 are skipped.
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

void CDosPartition::CarveFreeClusters()
{
    // A zero here would divide by zero when the clusters per batch are worked out below.
    if (m_nSectorsPerCluster == 0)
        return;
    // The reserved sectors, two copies of the FAT and the root directory come before the first
    // data cluster; a volume no longer than these has nothing to carve.
    const uint64_t system = uint64_t(m_nReservedSectors) + 2 * uint64_t(m_nSectorsPerFat) + m_nRootDirSectors;
    if (m_nVolumeLength <= system)
        return;
    // The recogniser lives only for this scan; MatchCarvedSignature needs it to size the built-in
    // formats, and it is released at the end.
    m_pRecogniser = std::make_unique<RawFileSys>();
    const uint64_t dataLimit = DataLimit();
    const bool batched = m_nVolumeLength > kSmallVolumeSectors;
    // Large volumes: 2048 sectors per read. Small ones: the first sector of one cluster per read.
    const uint32_t batchSectors = batched ? kBatchSectors : 1;
    const uint64_t clustersPerBatch = batched ? kBatchSectors / m_nSectorsPerCluster : 1;
    const uint32_t clusterBytes = ClusterBytes();

    // Tells SizeUserType to grow a user-type file over free clusters, not over sectors.
    m_bCarving = 1;
    emit ProcessInfo(QString::number(theApp.g_nFoundCount.load()) + QStringLiteral("   Entries Found"));
    // Data clusters are numbered from 2, so the bar runs over dataLimit - 2 clusters.
    emit SetMaxProgressValue(quint32(dataLimit - 2));
    emit SetProgressValue(1);
    theApp.g_ScanClock.restart();
    // Cleared so that the first hit of this scan makes a new "Raw Files" folder.
    theApp.g_bRawFilesFolderMade = 0;

    std::vector<uint8_t> batch(size_t(batchSectors) * kSectorSize);
    // The first cluster that may begin a new file; the clusters covered by a hit of exact size are
    // passed over.
    uint64_t next = 2;
    bool first = true;
    for (uint64_t k = 2; k < dataLimit;) {
        emit SetProgressValue(quint32(k));
        if (theApp.g_bStop)
            break;
        QString elapsed;
        QString left;
        // The first pass has no time measured yet. Example: dataLimit 1002, k 502 and 60 seconds
        // give done 500 and rest 500 / 500 * 60, which is shown as "1 minutes left".
        if (!first) {
            const uint64_t seconds = uint64_t(theApp.g_ScanClock.elapsed() / 1000);
            const uint64_t done = k - 2;
            if (seconds != 0 && done != 0) {
                elapsed = ClockText(seconds, QStringLiteral("elapsed"));
                const double rest = double(dataLimit - 2 - done) / double(done) * double(seconds);
                left = ClockText(uint64_t(rest), QStringLiteral("left"));
            }
        }
        first = false;
        emit ProcessInfo(QStringLiteral("Reading Cluster ") + QString::number(k) + QStringLiteral("  of  ") +
                             QString::number(dataLimit),
                         elapsed, left);
        // Only the clusters of the data area are read; a failed read is not matched, so no
        // earlier batch is looked at again in its place.
        const uint64_t clustersHere = std::min<uint64_t>(clustersPerBatch, dataLimit - k);
        const uint32_t sectorsHere = batched ? uint32_t(clustersHere * m_nSectorsPerCluster) : 1;
        // In batched mode this reads sectorsHere sectors from the start of cluster k; otherwise it
        // reads only that cluster's first sector.
        const bool read = ReadCluster(k, 0, batch.data(), uint16_t(sectorsHere));
        for (uint64_t i = 0; read && i < clustersHere && !theApp.g_bStop; ++i) {
            const uint64_t c = k + i;
            // Skips clusters inside the last exactly sized hit and clusters whose map byte is not
            // 0.
            if (c < next || ClusterMapByte(c) != 0)
                continue;
            const uint64_t sector = ClusterToSector(c) + m_nStartSector;
            const size_t at = batched ? size_t(i) * clusterBytes : 0;
            // The match may look from this cluster to the end of the batch, so a signature at an
            // offset past the cluster is still seen (batched mode only).
            const size_t available = size_t(sectorsHere) * kSectorSize - at;
            DosDir out{};
            char typeName[16] = {};
            uint8_t exact = 0;
            HeaderEntry signature{};
            if (!MatchCarvedSignature(batch.data() + at, available, typeName, &signature, &out, sector, c,
                                      &exact))
                continue;
            const CarvedHit hit = carvedHit(typeName, c, out);
            AddCarvedFile(hit, nullptr);
            // The hit's clusters are skipped, rounded up: 10000 bytes in 4096-byte clusters gives
            // next = c + 3.
            if (exact == 1 && hit.size > 0)
                next = c + (hit.size + clusterBytes - 1) / clusterBytes;
        }
        // The scan moves one batch on, or jumps further when a hit reaches past the batch.
        k = std::max(k + clustersHere, next);
    }
    m_pRecogniser.reset();
}

bool CDosPartition::MatchesAnySignature(const uint8_t *data, size_t size)
{
    char typeName[16] = {};
    // With no signature output, the first matching signature returns true at once, without sizing
    // or a recogniser.
    return MatchCarvedSignature(data, size, typeName, nullptr, nullptr, 0, 0, nullptr);
}

bool CDosPartition::MatchCarvedSignature(const uint8_t *data, size_t size, char *typeName,
                                         HeaderEntry *signatureOut, DosDir *out, uint64_t sector,
                                         uint64_t cluster, uint8_t *exactSize)
{
    // Cleared so that a title left by an earlier match cannot name this hit.
    GlobalApp::g_strFileTitle.clear();
    // The headers are tried in list order; the first one that matches and is accepted wins, and a
    // match whose sizing is refused falls through to later headers.
    for (const HeaderEntry *h = theApp.g_pActiveHeaders; h && !theApp.g_bStop; h = h->pNext) {
        if (!h->Enabled || h->SignatureLength == 0 || h->SignatureLength > kMaxSignatureLength)
            continue;
        const size_t offset = h->SignatureOffset;
        // Written as `length > size - offset` after `offset > size`, so the sum can never overflow
        // past the buffer.
        if (offset > size || h->SignatureLength > size - offset ||
            std::memcmp(data + offset, h->Signature, h->SignatureLength) != 0)
            continue;
        if (!signatureOut)
            return true;
        bool accepted = false;
        // User formats are always taken as exact, so the scan skips whatever size SizeUserType
        // found.
        if (h->FormatId >= kFirstUserFormatId) {
            accepted = SizeUserType(*h, out, sector, cluster);
            if (exactSize)
                *exactSize = 1;
        } else if (m_pRecogniser) {
            // The same FormatId table as the raw scan: every built-in id has its recogniser.
            accepted = m_pRecogniser->CallRecogniser(*h, out, m_nDrive, sector, exactSize, 0);
        }
        if (!accepted)
            continue;
        // Cut to 15 characters inside a zeroed 16-byte buffer, so the name always ends with a 0.
        const QByteArray type = CarvedTypeName(h->Extension, sizeof h->Extension);
        std::memset(typeName, 0, 16);
        std::memcpy(typeName, type.constData(), size_t(std::min<qsizetype>(type.size(), 15)));
        *signatureOut = *h;
        return true;
    }
    return false;
}

// A user-defined type has no recogniser: it grows over the following free clusters (or sectors)
// up to its stored size, and ends early where another signature begins.
bool CDosPartition::SizeUserType(const HeaderEntry &header, DosDir *out, uint64_t sector, uint64_t cluster)
{
    // The stored size is in units of 1024 bytes: FileSize 10 wants 10240 bytes.
    const uint64_t wanted = uint64_t(header.FileSize) * 1024;
    uint8_t probe[kSectorSize + 16] = {};
    uint64_t size = 0;
    if (m_bCarving) {
        const uint32_t clusterBytes = ClusterBytes();
        // The file starts with the cluster that holds its signature and grows a whole cluster at a
        // time: wanting 10000 bytes in 4096-byte clusters ends at 12288.
        size = clusterBytes;
        // Only clusters of the data area, and of the map, can continue the file.
        const uint64_t lastCluster =
            std::min<uint64_t>({uint64_t(m_ClusterMap.size()),
                                m_nVolumeLength / std::max<uint8_t>(1, m_nSectorsPerCluster), DataLimit()});
        uint64_t current = cluster;
        while (size < wanted && !theApp.g_bStop) {
            uint64_t c = current + 1;
            // Used clusters are stepped over, so the file may continue in the next free cluster
            // even when it is not adjacent.
            while (c < lastCluster && m_ClusterMap[size_t(c)] != 0)
                ++c;
            if (c >= lastCluster)
                break;
            // Only the first sector of each candidate cluster is checked; a failed read or a new
            // signature ends the file.
            if (!ReadCluster(c, 0, probe, 1) || MatchesAnySignature(probe, kSectorSize))
                break;
            size += clusterBytes;
            current = c;
        }
    } else {
        // Without a cluster layout the file grows over adjacent sectors only, up to the end of the
        // volume.
        size = kSectorSize;
        uint64_t s = sector + 1;
        const uint64_t end = m_nStartSector + m_nVolumeLength;
        while (size < wanted && s < end && !theApp.g_bStop) {
            if (!ReadWriteSectors(m_nDrive, s, probe, kSectorSize) || MatchesAnySignature(probe, kSectorSize))
                break;
            size += kSectorSize;
            ++s;
        }
    }
    if (out)
        out->nSize = size;
    // The type is always accepted, even at a single cluster or sector.
    return true;
}

void CDosPartition::AddCarvedFile(const CarvedHit &hit, const char16_t *name)
{
    g_pCurrentScanResults = theApp.g_pScanResults;
    QByteArray folderName(hit.typeName, qsizetype(strnlen(hit.typeName, sizeof hit.typeName)));
    CarvedTypeFolder *folder = nullptr;
    // A full folder (2,501 files: its first one is not counted) continues as JPEG1, JPEG2 ...
    int suffix = 0;
    for (size_t i = 0; i < m_CarvedTypeFolders.size(); ++i) {
        CarvedTypeFolder &f = m_CarvedTypeFolders[i];
        if (folderName != QByteArray(f.name, qsizetype(strnlen(f.name, sizeof f.name))))
            continue;
        if (f.fileCount < kTypeFolderCap) {
            ++f.fileCount;
            folder = &f;
            break;
        }
        folderName = QByteArray(hit.typeName, qsizetype(strnlen(hit.typeName, sizeof hit.typeName))) +
                     QByteArray::number(++suffix);
    }
    if (!folder) {
        // The first entry of a scan also creates the root entry, which has id 1.
        if (theApp.g_nFoundCount == 0) {
            ++theApp.g_nFoldersFound;
            theApp.g_nFoundCount = 1;
            if (g_pCurrentScanResults)
                g_pCurrentScanResults->CreateRootEntry(1);
            emit SetStatusMsg();
            emit ProcessInfo(QStringLiteral("1 Entries Found"));
        }
        std::array<char16_t, kNameUnits> folderText{};
        // Made once per scan with parent 1, and its id is kept in theApp so every later type
        // folder can hang under it.
        if (!theApp.g_bRawFilesFolderMade) {
            DosDir raw{};
            raw.bAttributes = 0x10;
            raw.bCarved = 1;
            raw.nId = m_nNextEntryId;
            raw.nStart = raw.nId;
            raw.nParentId = 1;
            copyName(folderText.data(), folderText.size(), QStringLiteral("Raw Files"));
            if (g_pCurrentScanResults)
                g_pCurrentScanResults->AddFoundEntry(&raw, folderText.data(), 1, 2);
            theApp.g_nRawFilesFolderId = raw.nId;
            theApp.g_bRawFilesFolderMade = 1;
            ++m_nNextEntryId;
            ++theApp.g_nFoundCount;
            ++theApp.g_nFoldersFound;
        }
        // A new type folder starts at fileCount 0 and receives this hit without counting it.
        CarvedTypeFolder made;
        std::memcpy(made.name, folderName.constData(), size_t(std::min<qsizetype>(folderName.size(), 15)));
        made.parentId = theApp.g_nRawFilesFolderId;
        made.id = m_nNextEntryId++;
        m_CarvedTypeFolders.push_back(made);
        folder = &m_CarvedTypeFolders.back();
        DosDir record{};
        record.bAttributes = 0x10;
        record.bCarved = 1;
        record.nId = made.id;
        record.nStart = made.id;
        record.nParentId = made.parentId;
        copyName(folderText.data(), folderText.size(), QString::fromLatin1(folderName));
        if (g_pCurrentScanResults)
            g_pCurrentScanResults->AddFoundEntry(&record, folderText.data(), 1, 2);
        ++theApp.g_nFoundCount;
        ++theApp.g_nFoldersFound;
        emit SetStatusMsg();
        emit ProcessInfo(QString::number(theApp.g_nFoundCount.load()) + QStringLiteral(" Entries Found"));
        emit StepProgressBar();
    }

    DosDir record{};
    // Files are attribute 0x20 and folders 0x10; nStart is a cluster in the free-cluster carve and
    // a sector in the sector scan.
    record.bAttributes = 0x20;
    record.bCarved = 1;
    record.nStart = hit.start;
    record.nSize = hit.size;
    record.nEmbedded1Offset = hit.embedded1Offset;
    record.nEmbedded2Offset = hit.embedded2Offset;
    record.dwEmbedded1Length = hit.embedded1Length;
    record.dwEmbedded2Length = hit.embedded2Length;
    record.pDateText = hit.dateText.isEmpty() ? nullptr : DosDirDateText(hit.dateText);
    record.nId = m_nNextEntryId++;
    record.nParentId = folder->id;

    QString text;
    // The name is the given one, else a title set during matching, else the start number; start
    // 1234 with type "JPG" gives "1234.JPG".
    if (name && WideStrLen255(name) > 0)
        text = QString::fromUtf16(name, qsizetype(WideStrLen255(name)));
    else if (!GlobalApp::g_strFileTitle.isEmpty())
        text = GlobalApp::g_strFileTitle;
    else
        text = QString::number(hit.start);
    text += QLatin1Char('.') + QString::fromLatin1(hit.typeName, qsizetype(strnlen(hit.typeName, 16)));
    std::array<char16_t, kNameUnits> fileName{};
    copyName(fileName.data(), fileName.size(), text);

    ++theApp.g_nFoundCount;
    ++theApp.g_nFilesFound;
    theApp.g_nTotalBytesFound += hit.size;
    if (g_pCurrentScanResults)
        g_pCurrentScanResults->AddFoundEntry(&record, fileName.data(), 1, 2);
    emit SetStatusMsg();
    emit ProcessInfo(QString::number(theApp.g_nFoundCount.load()) + QStringLiteral(" Entries Found"));
    emit StepProgressBar();
}

void CDosPartition::ScanWithoutBootSector()
{
    m_pRecogniser = std::make_unique<RawFileSys>();
    // A layout under which a found sector number is its own "cluster": ClusterToSector(s) == s, so
    // the cluster helpers read carved files back from where they were found.
    m_nSectorsPerFat = 1;
    m_nReservedSectors = 0;
    m_nRootDirSectors = 0;
    m_nFatState = 2;
    m_nSectorsPerCluster = 1;
    m_FatTable = {};
    ScanRawSectors();
    m_pRecogniser.reset();
}

void CDosPartition::ScanRawSectors()
{
    // Ids start at 2 because 1 is the root entry; m_bCarving 0 makes user types grow over sectors.
    std::vector<uint8_t> batch(size_t(kBatchSectors) * kSectorSize);
    theApp.Counters().reset();
    m_nNextEntryId = 2;
    m_bCarving = 0;
    theApp.g_bRawFilesFolderMade = 0;
    const uint64_t end = m_nStartSector + m_nVolumeLength;
    // The bar counts batches and steps once per batch.
    emit SetMaxProgressValue(quint32(end / kBatchSectors));
    emit SetProgressValue(1);
    uint64_t next = m_nStartSector;
    for (uint64_t s = m_nStartSector; s < end && !theApp.g_bStop;) {
        emit StepProgressBar();
        emit ProcessInfo(QStringLiteral("Reading Sector ") + QString::number(s) + QStringLiteral(" of ") +
                         QString::number(end));
        // The last batch stops at the end of the range.
        const uint32_t count = uint32_t(std::min<uint64_t>(kBatchSectors, end - s));
        // The length is given in bytes, not sectors.
        const bool read = ReadWriteSectors(m_nDrive, s, batch.data(), count * kSectorSize);
        for (uint32_t j = 0; read && j < count && !theApp.g_bStop; ++j) {
            const uint64_t sector = s + j;
            if (sector < next)
                continue;
            DosDir out{};
            char typeName[16] = {};
            uint8_t exact = 0;
            HeaderEntry signature{};
            const size_t at = size_t(j) * kSectorSize;
            // The match may read from this sector to the end of the batch.
            if (!MatchCarvedSignature(batch.data() + at, size_t(count) * kSectorSize - at, typeName,
                                      &signature, &out, sector, 0, &exact))
                continue;
            const CarvedHit hit = carvedHit(typeName, sector, out);
            AddCarvedFile(hit, nullptr);
            if (exact == 1 && hit.size > 0)
                next = sector + (hit.size + kSectorSize - 1) / kSectorSize;
        }
        // A hit reaching past this batch moves the next read past its end.
        s = std::max(s + count, next);
    }
}

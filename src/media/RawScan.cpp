// The raw signature scan: batches of sectors offered step by step to the matcher, hits filed in
// result folders by type.
//
// Sharing with the GUI thread: the found counters are atomics; the result indexes
// (g_ChildrenByParent, g_ParentById, g_EntryById, g_EntryIds) and the folder-count list are written
// here only under theApp.g_ResultsLock, one hit at a time, so a reader that takes the same lock sees
// each hit either wholly or not at all. Folders reach the window synchronously (AddDirToTree), so a
// file's folder is always in the results before the file.

#include "media/GlobalApp.h"
#include "media/HeaderList.h"
#include "media/RawFileSys.h"
#include "media/SectorAccess.h"
#include "media/SignatureIndex.h"

#include <QMutexLocker>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kStepBytes = 512;
constexpr uint32_t kLabelEvery = 2048;
constexpr uint32_t kFolderFileLimit = 2499;
constexpr uint32_t kTreeAckPolls = 1000001;
constexpr uint64_t kPreviewMaxBytes = 5242880;
constexpr uint32_t kPreviewEvery = 100;
constexpr uint64_t kDvFrameSlack = 119988;

QString timeText(uint64_t seconds, const QString &tail)
{
    const uint64_t parts[3] = {seconds / 3600, seconds / 60 % 60, seconds % 60};
    const QString words[3] = {RawFileSys::tr("hours"), RawFileSys::tr("minutes"), RawFileSys::tr("seconds")};
    QString text;
    for (int n = 0; n < 3; ++n) {
        if (parts[n])
            text += QString::number(parts[n]) + QLatin1Char(' ') + words[n] + QLatin1Char(' ');
    }
    return text + tail;
}

bool previewPreferenceOn()
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quarvel"),
                       QStringLiteral("QuarvelDromletPhotoRecoveryInfo"));
    return settings.value(QStringLiteral("ShowPreviewDuringScanning"), false).toBool();
}

uint64_t categoryFolderId(uint8_t category)
{
    switch (category) {
    case 1:
        return RawCategoryFolderIdPhoto;
    case 2:
        return RawCategoryFolderIdAudio;
    case 3:
        return RawCategoryFolderIdVideo;
    default:
        return 0;
    }
}

} // namespace

struct RawFileSys::ScanState
{
    uint64_t first = 0;
    uint64_t end = 0;
    uint64_t range = 0;
    uint8_t drive = 0;
    uint32_t fileCounter = 0;
};

void RawFileSys::ScanSectors(uint64_t first, uint64_t end, uint8_t drive)
{
    theApp.g_nNextFolderId = 6;
    theApp.g_nFilesFound = 0;
    theApp.g_nFoldersFound = 0;
    theApp.g_nFoundCount = 0;
    theApp.g_nTotalBytesFound = 0;
    theApp.g_nPreviewCounter = 0;

    if (m_matchMode == MatchMode::Indexed) {
        m_index = std::make_unique<SignatureIndex>();
        m_index->Build(theApp.g_pActiveHeaders);
    }

    RunScanBatches(first, end, drive);

    m_index.reset();
    m_bBatchValid = false;
    m_pBatch = nullptr;

    const QString summary = GetFoundSummary();
    theApp.g_bBusy = 0;
    emit RawRecoveryWidgetVisibility(summary);
}

bool RawFileSys::RunScanBatches(uint64_t first, uint64_t end, uint8_t drive)
{
    ScanState state;
    state.first = first;
    state.end = end;
    state.range = end > first ? end - first : 0;
    state.drive = drive;

    const uint32_t S = m_nSectorSize;
    const uint32_t N = m_nSectorsPerRead;
    emit MaxProgressRange(quint32(state.range));
    theApp.g_ScanClock.start();
    if (state.range == 0)
        return true;

    const uint64_t B = std::min<uint64_t>(state.range, N);
    // The batch plus spare zero bytes, so a signature reaching past the last step of a batch
    // compares against zeros and never past the allocation.
    const size_t batchBytes = size_t(B) * S;
    std::vector<uint8_t> buffer(batchBytes + SignatureIndex::kReach, 0);

    // Sectors past the medium are not examined: what lies there is not on the disk.
    const uint32_t unit = DriveSectorUnit(drive);
    const uint64_t mediumBytes = MediumBytes(drive);
    const uint64_t mediumSectors = mediumBytes / unit;
    const bool useBatch = m_matchMode == MatchMode::Indexed && mediumBytes != 0 && unit == S;

    DosDir hit{};
    uint64_t C = first;
    uint64_t i = 0;
    uint64_t stepCounter = 0;
    bool carry = false; // an exact skip left the previous batch: i is the place to go on at

    while (C < end) {
        if (theApp.g_bStop.load(std::memory_order_relaxed))
            break;
        if (!carry)
            i = 0;
        carry = false;

        // Examine only sectors below the end of the range and inside the medium.
        uint64_t steps = std::min<uint64_t>(B, end - C);
        if (mediumBytes != 0)
            steps = C < mediumSectors ? std::min<uint64_t>(steps, mediumSectors - C) : 0;
        uint64_t factor = 1;
        m_bBatchValid = false;
        if (steps == 0)
            break;

        const uint32_t readBytes = uint32_t(steps * S);
        if (!ReadWriteSectors(drive, C, buffer.data(), readBytes)) {
            // Nothing of this batch was read: match nothing in it rather than stale or zero bytes.
            C += B;
            continue;
        }
        std::memset(buffer.data() + readBytes, 0, buffer.size() - readBytes);
        if (useBatch) {
            m_pBatch = buffer.data();
            m_nBatchSector = C;
            m_nBatchBytes = readBytes;
            m_nBatchUnit = unit;
            m_nBatchDrive = drive;
            m_bBatchValid = true;
        }

        QString elapsedText;
        QString leftText;
        const uint64_t done = C - first;
        const uint64_t elapsed = uint64_t(theApp.g_ScanClock.elapsed()) / 1000;
        if (done != 0 && elapsed != 0) {
            elapsedText = timeText(elapsed, tr("elapsed"));
            const auto left = uint64_t(double(state.range - done) / double(done) * double(elapsed));
            if (left != 0)
                leftText = timeText(left, tr("left"));
        }

        // On optical media a step is still 512 bytes: keep the steps inside what was read.
        const uint64_t stepLimit = std::min<uint64_t>(steps, readBytes / kStepBytes);
        bool leave = false;
        while (i < stepLimit && !leave) {
            if (theApp.g_bStop.load(std::memory_order_relaxed))
                break;
            if (stepCounter % kLabelEvery == 0) {
                emit SectorReadLabel(tr("Reading Sector: "),
                                     QString::number(C + i) + tr(" of ") + QString::number(end),
                                     quint32(C - first + i), elapsedText, leftText);
            }
            ++stepCounter;

            uint8_t exact = 0;
            const size_t at = size_t(i) * kStepBytes;
            if (!IdentifyHeader(buffer.data() + at, &hit, drive, C + i, &exact, 0, buffer.size() - at)) {
                ++i;
                continue;
            }
            if (theApp.g_bStop.load(std::memory_order_relaxed))
                break;
            const uint64_t size = hit.nSize;
            if (size == 0 || size > state.range * S || size > uint64_t(INT64_MAX)) {
                ++i;
                continue;
            }
            if (!RecordHit(state, C + i, hit))
                break;

            uint64_t k = size / S;
            if (m_strTypeName.compare(QLatin1String("DV"), Qt::CaseInsensitive) == 0) {
                // A DV size below one frame's slack would step backwards onto the same hit.
                k = size > kDvFrameSlack ? (size - kDvFrameSlack) / S : 0;
            }

            if (exact) {
                if (theApp.g_bStop.load(std::memory_order_relaxed))
                    break;
                stepCounter += 300;
                if (N == 1) {
                    factor = std::max<uint64_t>(k, 1);
                    i = 0;
                    leave = true;
                    break;
                }
                i += k;
                if (i >= B) {
                    factor = i / B;
                    i = i % B;
                    carry = true;
                    leave = true;
                    break;
                }
            }
            ++i;
        }
        m_bBatchValid = false;
        if (theApp.g_bStop.load(std::memory_order_relaxed))
            break;
        // 64-bit sector arithmetic; a step that would wrap ends the scan.
        if (factor > (UINT64_MAX - C) / B)
            break;
        C += factor * B;
    }
    m_bBatchValid = false;
    return true;
}

// Files one accepted hit: its result folder (made when needed), the found entry, the counters, the
// indexes and the preview hand-off. False when a stop request broke it off.
bool RawFileSys::RecordHit(ScanState &state, uint64_t sector, DosDir &hit)
{
    const QString type = m_strTypeName;
    const QByteArray typeLatin = type.toLatin1().left(500);
    const uint8_t category = GlobalApp::g_nFoundCategory;

    // Result folder: the first folder of the type with room, or a new one ("JPEG", "JPEG1" ...).
    QByteArray wanted = typeLatin;
    int n = 0;
    RawFolderNode *folder = nullptr;
    for (RawFolderNode *node = m_pFolderHead; node; node = node->pNext) {
        if (theApp.g_bStop.load(std::memory_order_relaxed))
            return false;
        if (std::strncmp(node->szName, wanted.constData(), sizeof node->szName) != 0)
            continue;
        if (node->nFileCount < kFolderFileLimit) {
            ++node->nFileCount;
            folder = node;
            break;
        }
        ++n;
        wanted = typeLatin + QByteArray::number(n);
    }
    if (!folder) {
        if (theApp.g_bStop.load(std::memory_order_relaxed))
            return false;
        folder = new RawFolderNode;
        std::memcpy(folder->szName, wanted.constData(), std::min<size_t>(wanted.size(), sizeof folder->szName - 1));
        folder->nId = theApp.g_nNextFolderId.fetch_add(1);
        if (m_pFolderTail)
            m_pFolderTail->pNext = folder;
        else
            m_pFolderHead = folder;
        m_pFolderTail = folder;

        DosDir record{};
        record.bAttributes = 0x10;
        record.nId = folder->nId;
        record.nParentId = categoryFolderId(category);
        record.bMarkNormal = 3;
        if (theApp.g_nFoundCount == 0)
            emit CreateDirTreeRootItem();
        ++theApp.g_nFoundCount;
        ++theApp.g_nFoldersFound;
        theApp.g_bTreeItemAdded = 0;
        emit AddDirToTree(&record, QString::fromLatin1(wanted), char(category));
        if (!theApp.g_bStop.load(std::memory_order_relaxed)) {
            for (uint32_t poll = 0; poll < kTreeAckPolls && !theApp.g_bTreeItemAdded.load(); ++poll) {
            }
        }
        emit FileFoundForPID(GetFoundSummary());
    }

    hit.nStart = sector;
    hit.nId = sector;
    hit.nParentId = folder->nId;
    hit.bAttributes = 0x20;
    hit.bMarkNormal = 3;

    QString name;
    const QString &title = GlobalApp::g_strFileTitle;
    if (!title.isEmpty()) {
        static const QRegularExpression banned(QStringLiteral("[/*?<|>\"]"));
        name = QString(title + QLatin1Char('.') + type).remove(banned);
    } else {
        name = QString::number(sector) + QLatin1Char('.') + type;
    }
    ++theApp.g_nFoundCount;

    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        // Ids are start sectors, unique within a scan; an id left from an earlier scan keeps its
        // entry, and the duplicate is not entered (g_EntryById owns what it holds).
        if (!theApp.g_EntryById.contains(hit.nId)) {
            auto *ref = new DosDirRef(hit, name);
            theApp.g_ChildrenByParent.insert(folder->nId, ref);
            theApp.g_ParentById.insert(hit.nId, folder->nId);
            theApp.g_EntryById.insert(hit.nId, ref);
            theApp.g_EntryIds.append(hit.nId);
        }
        ++theApp.g_nFilesFound;
        theApp.g_nTotalBytesFound += hit.nSize;

        FolderCountNode *count = theApp.g_pFolderCountsHead;
        while (count && count->nFolderId != folder->nId)
            count = count->pNext;
        if (count) {
            ++count->nCount;
        } else {
            count = new FolderCountNode;
            count->nFolderId = folder->nId;
            count->nCount = 1;
            if (theApp.g_pFolderCountsTail)
                theApp.g_pFolderCountsTail->pNext = count;
            else
                theApp.g_pFolderCountsHead = count;
            theApp.g_pFolderCountsTail = count;
        }
    }

    if (state.fileCounter <= 100 || state.fileCounter % 2048 == 0)
        emit FileFoundForPID(GetFoundSummary());
    ++state.fileCounter;

    // Preview during the scan. The cheap tests come first so the settings are read only for a hit
    // that could qualify; the outcome is the same as reading them for every hit.
    if (hit.nSize <= kPreviewMaxBytes && IsPhotoType(type)) {
        const bool embedded = hit.nEmbedded1Offset != 0;
        const bool whole = type.compare(QLatin1String("PNG"), Qt::CaseInsensitive) == 0 ||
                           type.compare(QLatin1String("BMP"), Qt::CaseInsensitive) == 0 ||
                           type.compare(QLatin1String("GIF"), Qt::CaseInsensitive) == 0;
        if ((embedded || whole) && theApp.g_nPreviewCounter >= kPreviewEvery && previewPreferenceOn()) {
            theApp.g_nPreviewCounter = 0;
            // The receiver runs later on the GUI thread while this record is reused: hand over a
            // copy it shares ownership of.
            emit GetPreview(std::make_shared<const DosDir>(hit), type);
        }
    }
    ++theApp.g_nPreviewCounter;
    return true;
}

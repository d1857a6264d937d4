#pragma once

// Helpers of the saving tests: result trees filed straight into the result indexes, volumes held
// in memory behind the savers' source interfaces, sinks that fail on purpose, and a look at what a
// save left in its destination.

#include "common/LimitedSink.h"
#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/MarkState.h"
#include "platform/SaveFiles.h"
#include "platform/SectorSource.h"
#include "recovery/QSavingFilesThread.h"
#include "recovery/SaveSources.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// Bytes that differ at every position (an output shifted or cut shows).
inline QByteArray Pattern(qsizetype size, uint32_t seed)
{
    QByteArray b(size, '\0');
    uint32_t state = seed * 2654435761u + 7;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        b[i] = char(state >> 24);
    }
    return b;
}

inline QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below `root`, as paths relative to it.
inline QStringList FilesBelow(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

// A medium in memory that counts the reads reaching past its end: nothing lies there to ask for.
class EndWatchingMedium : public MemorySectorSource
{
public:
    using MemorySectorSource::MemorySectorSource;
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        if (offset + length > size())
            ++readsPastEnd;
        return MemorySectorSource::readAt(offset, buffer, length);
    }
    std::atomic<int> readsPastEnd{0};
};

// A volume in memory, laid out as clusters from `firstDataSector`; reads of listed sectors fail.
class MemoryClusterVolume : public ClusterSaveSource
{
public:
    MemoryClusterVolume(QByteArray bytes, uint32_t spc, uint64_t firstDataSector = 0)
        : m_bytes(std::move(bytes))
        , m_spc(spc)
        , m_first(firstDataSector)
    {
    }
    bool NoBoot() const override { return noBoot; }
    uint32_t SectorsPerCluster() const override { return m_spc; }
    uint32_t SectorBytes() const override { return 512; }
    uint8_t FatState() const override { return fatState; }
    uint8_t FatKind() const override { return fatKind; }
    ClusterRunList ClusterRuns(uint64_t first, uint64_t size, bool contiguous) override
    {
        if (!contiguous && chains.contains(first))
            return ClusterRunList(chains.value(first));
        const uint64_t clusterBytes = uint64_t(m_spc) * 512;
        ClusterRunList runs;
        runs.append(first, std::max<uint64_t>(1, size / clusterBytes + (size % clusterBytes != 0)));
        return runs;
    }
    // With `carvedInUse`, a found file is carved from a cluster in use: read through its chain, as
    // many clusters of it as its size needs.
    CarvedLayout CarvedFileLayout(const DosDir &) const override
    {
        return carvedInUse ? CarvedLayout::Table : CarvedLayout::FreeClusters;
    }
    FileClusterList CarvedFileClusters(uint64_t first, uint64_t size) override
    {
        const uint64_t clusterBytes = uint64_t(m_spc) * 512;
        std::vector<uint64_t> chain = chains.value(first, {first});
        chain.resize(std::min<size_t>(chain.size(), size_t((size + clusterBytes - 1) / clusterBytes)));
        return {ClusterRunList(chain), false};
    }
    uint64_t ClusterSector(uint64_t cluster) const override
    {
        return noBoot ? cluster : m_first + (cluster - 2) * m_spc;
    }
    uint64_t SectorEnd() const override { return sectorEnd; }
    bool ReadSectors(uint64_t sector, void *buffer, uint32_t sectors) override
    {
        {
            QMutexLocker locker(&m_lock);
            requests.push_back(sectors);
        }
        if (gate)
            gate();
        for (uint32_t i = 0; i < sectors; ++i)
            if (failing.contains(sector + i)) {
                // The user's stop comes while the disk retries this read.
                if (++failedReads == stopAtFailedRead)
                    theApp.g_bStop = 1;
                return false;
            }
        std::memset(buffer, 0, size_t(sectors) * 512);
        const qint64 at = qint64(sector * 512);
        if (at >= m_bytes.size())
            return false;
        const qint64 n = std::min<qint64>(qint64(sectors) * 512, m_bytes.size() - at);
        std::memcpy(buffer, m_bytes.constData() + at, size_t(n));
        return true;
    }
    // Writes `data` from cluster `cluster` on.
    void Put(uint64_t cluster, const QByteArray &data)
    {
        const qint64 at = qint64(ClusterSector(cluster) * 512);
        if (m_bytes.size() < at + data.size())
            m_bytes.resize(at + data.size(), '\0');
        m_bytes.replace(at, data.size(), data);
    }
    QByteArray bytes() const { return m_bytes; }

    bool noBoot = false;
    uint8_t fatState = 0;
    uint8_t fatKind = FatKindCode::Fat32;
    QHash<uint64_t, std::vector<uint64_t>> chains;
    bool carvedInUse = false;
    uint64_t sectorEnd = UINT64_MAX; // the source's end as SectorEnd gives it
    QSet<uint64_t> failing;
    int failedReads = 0;
    int stopAtFailedRead = 0; // raises the stop at this failed read (counted from 1); 0: never
    std::vector<uint32_t> requests;
    std::function<void()> gate; // runs before every read (a test may block here)

private:
    QByteArray m_bytes;
    uint32_t m_spc;
    uint64_t m_first;
    QMutex m_lock;
};

// The result indexes of one test, emptied again at the end.
class ResultTree
{
public:
    ResultTree()
    {
        theApp.ResetScanState();
        theApp.g_nListMode = ListMode::NormalList;
        theApp.g_bStop = 0;
        theApp.g_bOpticalMedia = 0;
        theApp.g_bImageMode = 0;
        g_pSelectedDrive = nullptr;
    }
    ~ResultTree()
    {
        {
            QMutexLocker locker(&theApp.g_ResultsLock);
            for (DosDirRef *ref : m_extra)
                theApp.g_ChildrenByParent.remove(ref->pEntry->nParentId, ref);
        }
        qDeleteAll(m_extra);
        theApp.ResetScanState();
        theApp.g_bStop = 0;
        g_pSelectedDrive = nullptr;
    }

    // Files an entry (marked in every list mode unless told otherwise) and returns its record.
    DosDir &Add(uint64_t id, uint64_t parent, const QString &name, bool folder = false, uint8_t mark = 1)
    {
        DosDir d{};
        d.nId = id;
        d.nParentId = parent;
        d.nFileListId = id;
        d.nFileTypeId = parent;
        d.bAttributes = folder ? FatAttribute::Folder : FatAttribute::Archive;
        d.bMarkNormal = d.bMarkFileList = d.bMarkFiltered = mark;
        d.bInFilteredList = 1;
        auto *ref = new DosDirRef(d, name);
        QMutexLocker locker(&theApp.g_ResultsLock);
        theApp.g_EntryById.insert(id, ref);
        theApp.g_ChildrenByParent.insert(parent, ref);
        return *ref->pEntry;
    }
    // A second holder of an existing id under another parent (damaged results).
    DosDir &AddDuplicate(uint64_t id, uint64_t parent, const QString &name, bool folder)
    {
        DosDir d{};
        d.nId = id;
        d.nParentId = parent;
        d.bAttributes = folder ? FatAttribute::Folder : FatAttribute::Archive;
        d.bMarkNormal = MarkState::Marked;
        auto *ref = new DosDirRef(d, name);
        m_extra.push_back(ref);
        QMutexLocker locker(&theApp.g_ResultsLock);
        theApp.g_ChildrenByParent.insert(parent, ref);
        return *ref->pEntry;
    }
    // Files an entry under its file-type parent as the by-type list does.
    void AlsoUnderType(uint64_t id)
    {
        DosDirRef *ref = theApp.g_EntryById.value(id);
        QMutexLocker locker(&theApp.g_ResultsLock);
        theApp.g_ChildrenByParent.insert(ref->pEntry->nFileTypeId, ref);
    }
    DosDir &Entry(uint64_t id) { return *theApp.g_EntryById.value(id)->pEntry; }

private:
    std::vector<DosDirRef *> m_extra;
};

// Runs a save on the calling thread into `destination` with the flags given.
inline void RunSave(QSavingFilesThread &thread, const QString &destination)
{
    theApp.g_bSavePending = 1;
    thread.m_strDestination = destination;
    theApp.g_strRecoverDestPath = destination;
    thread.RunNow();
}

#pragma once

// Helpers for tests of the matcher and the raw scan: signature rows built in memory and installed as
// the active list, disk images held in memory behind a drive byte, and a tiny test recogniser whose
// answer is written into the hit sector itself.

#include "common/AppState.h"
#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "carving/RawFileSys.h"
#include "platform/DeviceTable.h"
#include "platform/SectorSource.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// FormatIds of made-up rows. A stand-in id is a built-in one whose recogniser the test replaces
// (SetRecogniserOverride), so what it names does not matter; a user id is one of a type the user
// added, sized by the row's own file size.
constexpr int kStandInId = FormatIds::kMovWide;
constexpr int kStandInId2 = FormatIds::kMovFree;
constexpr int kStandInId3 = FormatIds::kMovSkip;
constexpr int UserId(int n)
{
    return kFirstUserFormatId + n;
}

// Signature rows owned by the test, linked in order and installed as theApp.g_pActiveHeaders.
class HeaderRows
{
public:
    HeaderRows() = default;
    HeaderRows(const HeaderRows &) = delete;
    HeaderRows &operator=(const HeaderRows &) = delete;
    ~HeaderRows()
    {
        if (theApp.g_pActiveHeaders == head())
            theApp.g_pActiveHeaders = theApp.g_pActiveHeadersTail = nullptr;
    }

    HeaderEntry *add(const char *extension, uint8_t formatId, uint32_t offset, const QByteArray &signature,
                     uint8_t group = 6, uint32_t fileSizeKb = 0, uint8_t enabled = 1)
    {
        auto row = std::make_unique<HeaderEntry>();
        std::memset(row.get(), 0, sizeof(HeaderEntry));
        std::strncpy(row->Extension, extension, sizeof row->Extension - 1);
        row->ExtensionLength = uint32_t(std::strlen(row->Extension));
        std::strncpy(row->SoftwareName, extension, sizeof row->SoftwareName - 1);
        row->SignatureOffset = offset;
        row->SignatureLength = uint8_t(std::min<qsizetype>(signature.size(), 15));
        std::memcpy(row->Signature, signature.constData(), row->SignatureLength);
        row->Enabled = enabled;
        row->FormatId = formatId;
        row->FileSize = fileSizeKb;
        row->Group = group;
        HeaderEntry *raw = row.get();
        if (!m_rows.empty())
            m_rows.back()->pNext = raw;
        m_rows.push_back(std::move(row));
        return raw;
    }

    HeaderEntry *head() const { return m_rows.empty() ? nullptr : m_rows.front().get(); }
    void install()
    {
        theApp.g_pActiveHeaders = head();
        theApp.g_pActiveHeadersTail = m_rows.empty() ? nullptr : m_rows.back().get();
    }

private:
    std::vector<std::unique_ptr<HeaderEntry>> m_rows;
};

// A disk image in memory; put bytes at sectors, then register it as physical disk n (0x80 + n).
class MemoryImage
{
public:
    explicit MemoryImage(uint64_t sectors, char filler = 0)
        : bytes(qsizetype(sectors * 512), filler)
    {
    }

    void put(uint64_t sector, const QByteArray &data, uint32_t byteOffset = 0)
    {
        const qsizetype at = qsizetype(sector * 512 + byteOffset);
        Q_ASSERT(at + data.size() <= bytes.size());
        std::memcpy(bytes.data() + at, data.constData(), size_t(data.size()));
    }

    uint8_t attach(int disk = 0) const
    {
        DeviceSlot slot;
        slot.source = std::make_shared<MemorySectorSource>(bytes);
        DeviceTable::instance().setDisk(disk, slot);
        return uint8_t(0x80 + disk);
    }

    QByteArray bytes;
};

// A medium whose reads fail inside chosen byte ranges, as a disk with bad areas would. It serves
// bytes held in memory or a file (a sparse file stands for a disk of terabytes). A read that touches
// a bad range fails with -1; with `shortReads` a read that starts before one instead returns the
// bytes up to it, as the kernel does for a direct read that meets a failing sector. Every write is
// refused and counted, and the reads that touched each bad range are counted too, as are the reads
// that failed. `beforeRead`, when set, hears of each read (with its number from 1) first: a test
// raises a stop there; `goneAfter` reads on, every read fails as a removed device's does.
class FlakySource : public SectorSource
{
public:
    FlakySource(QByteArray bytes, std::vector<std::pair<uint64_t, uint64_t>> badRanges)
        : m_bytes(std::move(bytes))
        , m_bad(std::move(badRanges))
        , m_hits(m_bad.size(), 0)
    {
    }
    // Reads come from the file at `path`; null when it does not open.
    static std::shared_ptr<FlakySource> OverFile(const QString &path,
                                                 std::vector<std::pair<uint64_t, uint64_t>> badRanges)
    {
        auto file = FileSectorSource::open(path);
        if (!file)
            return nullptr;
        auto source = std::make_shared<FlakySource>(QByteArray(), std::move(badRanges));
        source->m_file = std::move(file);
        return source;
    }

    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        return read(offset, buffer, length, std::max<uint64_t>(cachedPages, 1));
    }
    int64_t readUncached(uint64_t offset, void *buffer, uint32_t length) override
    {
        return read(offset, buffer, length, 1);
    }
    int64_t read(uint64_t offset, void *buffer, uint32_t length, uint64_t grain)
    {
        uint64_t firstBad = UINT64_MAX;
        uint64_t number = 0;
        {
            QMutexLocker lock(&m_lock);
            number = ++m_reads;
            for (size_t i = 0; i < m_bad.size(); ++i) {
                const uint64_t from = m_bad[i].first / grain * grain;
                const uint64_t to = (m_bad[i].second + grain - 1) / grain * grain;
                if (offset < to && offset + length > from) {
                    ++m_hits[i];
                    firstBad = std::min(firstBad, std::max(from, offset));
                }
            }
            if (firstBad != UINT64_MAX || (goneAfter != 0 && number > goneAfter))
                ++m_failed;
        }
        if (beforeRead)
            beforeRead(number);
        if (goneAfter != 0 && number > goneAfter) {
            errno = ENODEV;
            return -1;
        }
        if (firstBad != UINT64_MAX) {
            errno = EIO;
            if (!shortReads || firstBad == offset)
                return -1;
            length = uint32_t(firstBad - offset);
        }
        if (m_file)
            return m_file->readAt(offset, buffer, length);
        const uint64_t total = uint64_t(m_bytes.size());
        if (offset >= total)
            return 0;
        const uint64_t n = std::min<uint64_t>(length, total - offset);
        std::memcpy(buffer, m_bytes.constData() + offset, n);
        return int64_t(n);
    }
    int64_t writeAt(uint64_t, const void *, uint32_t) override
    {
        ++m_writes;
        return -1;
    }
    uint64_t size() const override { return m_file ? m_file->size() : uint64_t(m_bytes.size()); }

    bool shortReads = false;
    // Through the cache, reads fail the whole pages of this many bytes around a bad byte, as a
    // block device's page cache does; reads around the cache stay exact. 0: no cache.
    uint64_t cachedPages = 0;
    std::function<void(uint64_t read)> beforeRead;
    uint64_t goneAfter = 0; // 0: never gone
    int writeCount() const { return m_writes; }
    uint64_t failedReadCount() const
    {
        QMutexLocker lock(&m_lock);
        return m_failed;
    }
    uint64_t readCount() const
    {
        QMutexLocker lock(&m_lock);
        return m_reads;
    }
    // Reads that touched bad range i.
    int hits(size_t i) const
    {
        QMutexLocker lock(&m_lock);
        return i < m_hits.size() ? m_hits[i] : 0;
    }

private:
    QByteArray m_bytes;
    std::shared_ptr<FileSectorSource> m_file;
    std::vector<std::pair<uint64_t, uint64_t>> m_bad;
    mutable QMutex m_lock;
    std::vector<int> m_hits;
    uint64_t m_reads = 0;
    uint64_t m_failed = 0;
    std::atomic<int> m_writes{0};
};

// The test recogniser's record, written at the start of a hit sector after its 4-byte signature:
//   4  u32 LE  size in bytes
//   8  u8      1 = exact size (the scan may skip the file's sectors), 2 = reject
//   9  u8      embedded preview: 1 = set preview picture 1 at offset 512
//  16  text    title, NUL-terminated (at most 47 bytes)
struct TestHit
{
    uint32_t size = 0;
    uint8_t exact = 0;
    bool reject = false;
    bool embedded = false;
    QByteArray title;

    QByteArray bytes(const QByteArray &signature) const
    {
        QByteArray b(64, '\0');
        std::memcpy(b.data(), signature.constData(), size_t(std::min<qsizetype>(4, signature.size())));
        for (int n = 0; n < 4; ++n)
            b[4 + n] = char(size >> (8 * n));
        b[8] = char(reject ? 2 : exact);
        b[9] = char(embedded ? 1 : 0);
        std::memcpy(b.data() + 16, title.constData(), size_t(std::min<qsizetype>(47, title.size())));
        return b;
    }
};

// Registers the test recogniser for a FormatId: it reads the hit sector through the object's
// bounded read (served from the batch during a scan) and answers from the record above.
inline void InstallTestRecogniser(uint8_t formatId)
{
    RawFileSys::SetRecogniserOverride(
        formatId, [](RawFileSys &self, DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize) {
            std::memset(out, 0, sizeof(DosDir));
            uint8_t sectorBytes[512];
            if (!self.ReadSectors(drive, sector, sectorBytes, sizeof sectorBytes))
                return false;
            if (sectorBytes[8] == 2)
                return false;
            // The size through the byte-range read, the rest through the sector read: the scan
            // serves both from its batch.
            uint8_t size[4];
            if (self.ReadBytes(drive, sector, 4, size, 4) != 4)
                return false;
            out->nSize = RawFileSys::ReadUInt32(size, 0);
            if (sectorBytes[9] == 1) {
                out->nEmbedded1Offset = 512;
                out->dwEmbedded1Length = 100;
            }
            sectorBytes[16 + 47] = 0;
            GlobalApp::g_strFileTitle = QString::fromLatin1(reinterpret_cast<const char *>(sectorBytes + 16));
            if (sectorBytes[8] == 1)
                *exactSize = 1;
            return true;
        });
}

// Stores whether the raw scan previews found files, in the user settings the test has pointed
// XDG_CONFIG_HOME at.
inline void SetPreviewPreference(bool on)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quarvel"),
                       QStringLiteral("QuarvelDromletPhotoRecoveryInfo"));
    settings.setValue(QStringLiteral("ShowPreviewDuringScanning"), on);
    settings.sync();
}

// The older name of the shared reset, for tests written before it.
inline void ResetRawScanState()
{
    ResetAppState();
}

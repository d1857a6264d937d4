// The copy of a carved audio or video file into the private temporary folder, so that the player
// can open it; camera movies on removable media are put back together from their header part and
// their separately stored media part.

#include "results/CarvedCopy.h"

#include "media/ByteReader.h"
#include "media/CameraMovieLayout.h"
#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/SectorAccess.h"
#include "results/ScanResults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

QString CarvedFileName(const QString &name)
{
    static const QRegularExpression dropped(QStringLiteral("[:,?@/\\x{0}]"));
    QString cleaned = name;
    cleaned.remove(dropped);
    if (cleaned.size() <= 15)
        cleaned.prepend(QStringLiteral("0000000"));
    return FitFileName(cleaned);
}

namespace {

class CarvedCopy
{
public:
    CarvedCopy(ScanResults &window, bool showProgress)
        : m_window(window)
        , m_showProgress(showProgress)
    {
        const int32_t sectorSize = theApp.g_nScanSectorSize;
        m_sectorSize = sectorSize > 0 ? uint32_t(sectorSize) : 512;
        m_chunk = 8 * m_sectorSize;
        m_buffer = QByteArray(int(m_chunk), '\0');
        m_drive = window.GetSourceDriveNumber();
    }

    bool Read(uint64_t sector, uint32_t bytes) { return ReadDelivered(sector, bytes) != 0; }
    // The bytes the medium delivered from the buffer's start (the rest is zeros).
    uint32_t ReadDelivered(uint64_t sector, uint32_t bytes)
    {
        return ReadSectorsDelivered(m_drive, sector, m_buffer.data(), bytes);
    }

    // Copies `total` bytes from `sector` on, a chunk at a time; a read that fails or delivers only
    // part ends the copy after what it delivered. Returns the bytes written. With
    // `skipJoin` a "skip" atom right after the copied run (its 8-byte head inside the last chunk
    // read) is taken in too, once.
    uint64_t CopyRun(PrivateFile &target, uint64_t sector, uint64_t total, bool skipJoin)
    {
        BeginProgress(total);
        uint64_t done = 0;
        bool joined = false;
        while (done < total) {
            Step(done);
            const uint32_t got = ReadDelivered(sector + done / m_sectorSize, m_chunk);
            if (got == 0)
                break;
            uint64_t rest = total - done;
            if (skipJoin && !joined && rest < m_chunk) {
                const ByteReader chunk(m_buffer);
                const size_t end = size_t(rest);
                if (chunk.has(end, 8) && std::memcmp(chunk.data() + end + 4, "skip", 4) == 0) {
                    const uint32_t skipLength = chunk.u32be(end);
                    joined = true;
                    if (skipLength >= 8) {
                        total += skipLength;
                        rest = total - done;
                    }
                }
            }
            const uint64_t now = qMin<uint64_t>(rest, m_chunk);
            const uint64_t delivered = qMin<uint64_t>(now, got);
            target.write(m_buffer.constData(), size_t(delivered));
            done += delivered;
            if (delivered < now)
                break;
        }
        return done;
    }

    void BeginProgress(uint64_t maximum)
    {
        if (!m_showProgress)
            return;
        m_scale = 1;
        while (maximum / m_scale > uint64_t(INT_MAX))
            m_scale *= 2;
        m_window.ExtractProgressBar->reset();
        m_window.ExtractProgressBar->setMaximum(int(maximum / m_scale));
    }

    void Step(uint64_t done)
    {
        if (!m_showProgress)
            return;
        m_window.ExtractProgressBar->setValue(int(done / m_scale));
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    QByteArray &Buffer() { return m_buffer; }
    uint32_t SectorSize() const { return m_sectorSize; }
    uint32_t Chunk() const { return m_chunk; }

private:
    ScanResults &m_window;
    bool m_showProgress;
    uint32_t m_sectorSize = 512;
    uint32_t m_chunk = 4096;
    uint64_t m_scale = 1;
    uint8_t m_drive = 0;
    QByteArray m_buffer;
};

void SetSelectionMode(ScanResults &w, QAbstractItemView::SelectionMode mode)
{
    w.LeftTree->setSelectionMode(mode);
    w.RightTree->setSelectionMode(mode);
    w.ThumbList->setSelectionMode(mode);
}

} // namespace

QString ScanResults::SaveCarvedFile(const DosDirRef &ref, const QString &name, bool showProgress)
{
    const DosDir *entry = ref.pEntry;
    if (!entry)
        return QString();
    const QString folder = PrivateTempFolder();
    const QString cleaned = CarvedFileName(name);
    CarvedCopy copy(*this, showProgress);

    auto begin = [&] {
        if (!showProgress)
            return;
        ExtractProgressBar->reset();
        ExtractProgressBar->show();
        g_bExtracting = 1;
        SetSelectionMode(*this, QAbstractItemView::NoSelection);
    };
    auto end = [&] {
        if (!showProgress)
            return;
        ExtractProgressBar->reset();
        ExtractProgressBar->hide();
        g_bExtracting = 0;
        SetSelectionMode(*this, QAbstractItemView::SingleSelection);
    };
    begin();

    const uint64_t start = entry->nStart;
    const uint8_t kind = g_pSelectedDrive ? g_pSelectedDrive->Kind : 0xFF;
    const uint32_t sectorSize = copy.SectorSize();
    const uint32_t chunk = copy.Chunk();

    if (kind == RemovableDisk || kind == RemovableDiskImage) {
        // A camera movie: the header part from the start sector, then the media part found a few
        // chunk steps away. A read that fails before the copy is complete leaves nothing behind.
        PrivateFile target(folder, cleaned);
        auto fail = [&] {
            target.remove();
            end();
            return QString();
        };
        if (!copy.Read(start, chunk))
            return fail();
        const ByteReader first(copy.Buffer());
        const uint64_t header = first.u32be(24);
        const uint32_t offset = CameraMovieMediaPositionOffset(entry->bCameraMovieKind);
        uint64_t position = 0;
        if (CameraMovieReadsWide(entry->bCameraMovieKind)) {
            QByteArray wide(int(CameraMovieWideSectors * sectorSize), '\0');
            if (ReadWriteSectors(GetSourceDriveNumber(), start, wide.data(), uint32_t(wide.size())))
                position = ByteReader(wide).u32le(offset);
        } else if (offset) {
            position = first.u32le(offset);
        }
        copy.CopyRun(target, start, header + 24, false);

        // The media part is looked for K chunks before the start sector (K from where the header
        // says it lies); an expected place before the header's last chunk, or before sector 0,
        // leaves only the contiguous copy.
        const int64_t n = int64_t(header / chunk) + 1;
        const int64_t k = int64_t(position / chunk) - n + 1;
        const uint64_t back = uint64_t(k) * chunk / sectorSize;
        if (k >= 0 && back <= start) {
            uint64_t sector = start - back;
            bool found = false;
            for (int attempt = 0; attempt < 5; ++attempt) {
                if (!copy.Read(sector, sectorSize))
                    return fail();
                if (std::memcmp(copy.Buffer().constData() + 4, "mdat", 4) == 0) {
                    found = true;
                    break;
                }
                if (sector < 8)
                    break;
                sector -= 8;
            }
            if (found) {
                if (!copy.Read(sector, chunk))
                    return fail();
                const uint64_t media = ByteReader(copy.Buffer()).u32be(0);
                if (media != 0) {
                    copy.CopyRun(target, sector, media, true);
                    const bool written = target.isOpen() && !target.failed();
                    target.close();
                    const QString path = written ? target.path() : QString();
                    end();
                    return path;
                }
            }
        }
        // The header part alone plays nowhere: it makes way for the contiguous copy.
        target.remove();
    }

    PrivateFile whole(folder, FitFileName(QLatin1Char('-') + cleaned));
    const uint64_t copied = copy.CopyRun(whole, start, entry->nSize, false);
    bool written = whole.isOpen() && !whole.failed();
    whole.close();
    if (copied == 0 && entry->nSize != 0) {
        // Nothing of the file could be read: no copy stands for it.
        whole.remove();
        written = false;
    }
    end();
    return written ? whole.path() : QString();
}

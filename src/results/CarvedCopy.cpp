// The copy of a carved audio or video file into the private temporary folder, so that the player
// can open it; camera movies on removable media are put back together from their header part and
// their separately stored media part (the byte work is CarvedRunReader's).

#include "results/CarvedCopy.h"

#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "recovery/CarvedMovieCopy.h"
#include "results/ScanResults.h"
#include "results/WindowReads.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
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

void SetSelectionMode(ScanResults &w, QAbstractItemView::SelectionMode mode)
{
    w.LeftTree->setSelectionMode(mode);
    w.RightTree->setSelectionMode(mode);
    w.ThumbList->setSelectionMode(mode);
}

} // namespace

QString ScanResults::SaveCarvedFile(const DosDirRef &ref, const QString &name, bool showProgress)
{
    if (!ref.pEntry)
        return QString();
    // The copy reads the source from a copy of the record, taken under the results lock.
    DosDir record;
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        record = *ref.pEntry;
    }
    const QString folder = PrivateTempFolder();
    const QString cleaned = CarvedFileName(name);
    const int32_t scanSectorSize = theApp.g_nScanSectorSize;
    CarvedRunReader copy(GetSourceDriveNumber(), scanSectorSize > 0 ? uint32_t(scanSectorSize) : 512);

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
    // Each run shows on the extract bar, scaled to fit its range. The copy runs on a thread of the
    // pool (the window serves its events meanwhile): the bar hears of it through the event loop.
    uint64_t scale = 1;
    QProgressBar *bar = ExtractProgressBar;
    auto into = [&](PrivateFile &file) {
        CarvedCopyTarget target;
        target.write = [&file](const char *data, size_t size) { file.write(data, size); };
        if (showProgress) {
            target.begin = [bar, &scale](uint64_t maximum) {
                scale = 1;
                while (maximum / scale > uint64_t(INT_MAX))
                    scale *= 2;
                const int top = int(maximum / scale);
                QMetaObject::invokeMethod(
                    bar,
                    [bar, top] {
                        bar->reset();
                        bar->setMaximum(top);
                    },
                    Qt::QueuedConnection);
            };
            target.step = [bar, &scale](uint64_t done) {
                const int value = int(done / scale);
                QMetaObject::invokeMethod(bar, [bar, value] { bar->setValue(value); }, Qt::QueuedConnection);
            };
        }
        return target;
    };
    begin();

    const uint8_t kind = g_pSelectedDrive ? g_pSelectedDrive->Kind : 0xFF;
    if (kind == RemovableDisk || kind == RemovableDiskImage) {
        // A camera movie: the header part from the start sector, then the media part found a few
        // chunk steps away. A read that fails before the copy is complete leaves nothing behind.
        PrivateFile target(folder, cleaned);
        const CarvedRunReader::Join joined =
            m_reads->Wait([&] { return copy.JoinCameraMovie(record, into(target)); });
        switch (joined) {
        case CarvedRunReader::Join::ReadFailed:
            target.remove();
            end();
            return QString();
        case CarvedRunReader::Join::Joined: {
            const bool written = target.isOpen() && !target.failed();
            target.close();
            const QString path = written ? target.path() : QString();
            end();
            return path;
        }
        case CarvedRunReader::Join::NotJoined:
            break;
        }
        // The header part alone plays nowhere: it makes way for the contiguous copy.
        target.remove();
    }

    PrivateFile whole(folder, FitFileName(QLatin1Char('-') + cleaned));
    const uint64_t copied =
        m_reads->Wait([&] { return copy.CopyRun(into(whole), record.nStart, record.nSize, false); });
    bool written = whole.isOpen() && !whole.failed();
    whole.close();
    if (copied == 0 && record.nSize != 0) {
        // Nothing of the file could be read: no copy stands for it.
        whole.remove();
        written = false;
    }
    end();
    return written ? whole.path() : QString();
}

// The copy of a carved audio or video file into the private temporary folder, so that the player
// can open it; camera movies on removable media are put back together from their header part and
// their separately stored media part (the byte work is CarvedRunReader's).

#include "results/CarvedCopy.h"

#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "recovery/CarvedMovieCopy.h"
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
    // Each run shows on the extract bar, scaled to fit its range.
    uint64_t scale = 1;
    auto into = [&](PrivateFile &file) {
        CarvedCopyTarget target;
        target.write = [&file](const char *data, size_t size) { file.write(data, size); };
        if (showProgress) {
            target.begin = [this, &scale](uint64_t maximum) {
                scale = 1;
                while (maximum / scale > uint64_t(INT_MAX))
                    scale *= 2;
                ExtractProgressBar->reset();
                ExtractProgressBar->setMaximum(int(maximum / scale));
            };
            target.step = [this, &scale](uint64_t done) {
                ExtractProgressBar->setValue(int(done / scale));
                QCoreApplication::processEvents(QEventLoop::AllEvents);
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
        switch (copy.JoinCameraMovie(*entry, into(target))) {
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
    const uint64_t copied = copy.CopyRun(into(whole), entry->nStart, entry->nSize, false);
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

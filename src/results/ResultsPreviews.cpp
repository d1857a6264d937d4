// The previews of the results window: the picture of the entry selected in the details or column
// view, the first preview after a scan, the running previews during a scan, and the thumbnails of
// the icon view, and the cover flow's slots. The copies, conversions and loading are the recovery
// core's (PreviewPicture.h); this file decides what to show and where, always in the GUI thread.
// Whatever reads the source, or asks it its size, runs off the GUI thread (the pool of WindowReads.h).
//
// Labels: PreviewLabel is the preview frame's picture, RunningPreviewLabel the scan panel's;
// PlayerHostLabel and PlayerTextLabel are the frame's overlays.

#include "results/ScanResults.h"

#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/UserSettings.h"
#include "ui/WindowChrome.h"
#include "platform/PrivateTemp.h"
#include "recovery/PictureRead.h"
#include "recovery/PreviewPicture.h"
#include "recovery/MediaCopy.h"
#include "recovery/PreviewTypes.h"
#include "recovery/SlidePicture.h"
#include "recovery/widgets/PlayerWindow.h"
#include "recovery/widgets/QMessageDialog.h"
#include "results/Browser.h"
#include "results/ImageItem.h"
#include "results/ItemIcons.h"
#include "results/ResultViews.h"
#include "results/RightPane.h"
#include "results/WindowReads.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QSlider>
#include <QTreeWidgetItemIterator>

#include <algorithm>

namespace {

QSize FittingBox()
{
    return PreviewFittingBox(ScreenFactor());
}

bool ConvertPreference()
{
    return ReadUserBool(UserSettingsKey::CovertThumbPreview);
}

// A copy of entry `id`'s record and its name, taken under the results lock (the scan may still be
// filing entries); false when there is no such entry.
bool CopyEntry(uint64_t id, DosDir &record, QString &name)
{
    QMutexLocker lock(&theApp.g_ResultsLock);
    const DosDirRef *ref = theApp.g_EntryById.value(id, nullptr);
    if (!ref)
        return false;
    record = *ref->pEntry;
    name = QString::fromUtf16(record.pName, qsizetype(WideStrLen255(record.pName)));
    record.pNext = record.pPrevious = nullptr;
    record.pName = nullptr;
    record.pTreeItem = nullptr;
    return true;
}

// What a copy learnt of the entry's embedded pictures goes back into the results, by id.
void WriteBackEmbedded(const DosDir &record)
{
    QMutexLocker lock(&theApp.g_ResultsLock);
    if (DosDirRef *ref = theApp.g_EntryById.value(record.nId, nullptr)) {
        ref->pEntry->nEmbedded1Offset = record.nEmbedded1Offset;
        ref->pEntry->nEmbedded2Offset = record.nEmbedded2Offset;
        ref->pEntry->dwEmbedded1Length = record.dwEmbedded1Length;
        ref->pEntry->dwEmbedded2Length = record.dwEmbedded2Length;
    }
}

bool EndsWithUpper(const QString &name, const char *ending)
{
    return name.toUpper().endsWith(QLatin1String(ending));
}

// The picture of a preview, loaded on a thread of the pool while the window serves its events.
QImage LoadOffGuiThread(WindowReads &reads, const PreviewContext &context, const PreviewSources &sources,
                        const PreviewPictureRequest &request, DosDir &record, const QString &name)
{
    return reads.Wait(
        [&] { return PreviewPicture(CappedToMedium(context), sources, request, record, name); });
}

// The entry's thumbnail picture, made on a thread of the pool.
struct ThumbnailResult
{
    QImage image;
    DosDir record{};
};

} // namespace

// --- copies ---

PreviewContext ScanResults::PreviewCopyContext()
{
    PreviewContext context;
    context.drive = GetSourceDriveNumber();
    context.unitBytes = theApp.g_bOpticalMedia ? 2048 : 512;
    context.folder = PrivateTempFolder();
    // The bound is lowered to the source's size by the thread that reads (CappedToMedium).
    context.maxBytes = kMaxPreviewBytes;
    context.stopping = [] { return theApp.g_bStop != 0; };
    return context;
}

PreviewSources ScanResults::PreviewReaders() const
{
    if (m_previewSources.fat || m_previewSources.exFat || m_previewSources.ntfs)
        return m_previewSources;
    return PreviewSources::FromScanners();
}

QString ScanResults::ExtractFatFile(DosDir *entry, quint64 size, const QString &name, bool showProgress)
{
    return ExtractFile(PreviewRoad::Fat, entry, size, name, showProgress);
}

QString ScanResults::ExtractExFatFile(DosDir *entry, quint64 size, const QString &name, bool showProgress)
{
    return ExtractFile(PreviewRoad::ExFat, entry, size, name, showProgress);
}

QString ScanResults::ExtractNtfsFile(DosDir *entry, quint64 size, const QString &name, bool showProgress)
{
    return ExtractFile(PreviewRoad::Ntfs, entry, size, name, showProgress);
}

QString ScanResults::ExtractFile(PreviewRoad road, DosDir *entry, quint64 size, const QString &name,
                                 bool showProgress)
{
    if (!entry)
        return {};
    DosDir record;
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        record = *entry;
    }
    PreviewContext context = PreviewCopyContext();
    if (showProgress) {
        // Show-progress mode: the bar runs, the views take no selection and the window ignores
        // Recover, Back, closing and the tree keys until the copy is done.
        ExtractProgressBar->reset();
        ExtractProgressBar->setMaximum(1000);
        ExtractProgressBar->show();
        g_bExtracting = 1;
        for (QAbstractItemView *view :
             {static_cast<QAbstractItemView *>(LeftTree), static_cast<QAbstractItemView *>(RightTree),
              static_cast<QAbstractItemView *>(ThumbList)})
            view->setSelectionMode(QAbstractItemView::NoSelection);
        // The copy runs on a thread of the pool: its progress reaches the bar through the event loop.
        QProgressBar *bar = ExtractProgressBar;
        context.progress = [bar](uint64_t done, uint64_t total) {
            const int value = total ? int(std::min<uint64_t>(done, total) * 1000 / total) : 0;
            QMetaObject::invokeMethod(bar, [bar, value] { bar->setValue(value); }, Qt::QueuedConnection);
        };
    }
    const PreviewSources sources = PreviewReaders();
    const QString path = m_reads->Wait([context, sources, road, &record, size, name] {
        return MakePreviewCopy(CappedToMedium(context), sources, road, record, size, name);
    });
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        entry->nEmbedded1Offset = record.nEmbedded1Offset;
        entry->nEmbedded2Offset = record.nEmbedded2Offset;
        entry->dwEmbedded1Length = record.dwEmbedded1Length;
        entry->dwEmbedded2Length = record.dwEmbedded2Length;
    }
    if (showProgress) {
        ExtractProgressBar->reset();
        ExtractProgressBar->hide();
        g_bExtracting = 0;
        for (QAbstractItemView *view :
             {static_cast<QAbstractItemView *>(LeftTree), static_cast<QAbstractItemView *>(RightTree),
              static_cast<QAbstractItemView *>(ThumbList)})
            view->setSelectionMode(QAbstractItemView::SingleSelection);
    }
    return path;
}

// --- pictures in the preview frame ---

void ScanResults::ShowPreviewPicture(const QPixmap &picture)
{
    PlayerHostLabel->hide();
    PlayerTextLabel->hide();
    PreviewLabel->setAlignment(Qt::AlignCenter);
    PreviewLabel->setPixmap(picture);
    PreviewLabel->show();
}

// `walk`, when given, counts a file the copy gave up at a failed read.
ScanResults::RawPreview ScanResults::ShowRawPicture(uint64_t id, const QString *selectedName,
                                                    const FirstPreviewWalk *walk)
{
    DosDir record;
    QString name;
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        DosDirRef *ref = theApp.g_EntryById.value(id, nullptr);
        if (!ref)
            return RawPreview::NoEntry;
        name = selectedName
                   ? *selectedName
                   : QString::fromUtf16(ref->pEntry->pName, qsizetype(WideStrLen255(ref->pEntry->pName)));
        // A DCR file's first picture is not a JPEG: its second one is shown, for good.
        if (EndsWithUpper(name, ".DCR"))
            ref->pEntry->dwEmbedded1Length = 0;
        record = *ref->pEntry;
    }
    record.pNext = record.pPrevious = nullptr;
    record.pName = nullptr;
    record.pTreeItem = nullptr;

    const PreviewContext context = walk ? walk->Watched(PreviewCopyContext()) : PreviewCopyContext();
    if (RawPictureRead(record, context.drive, context.unitBytes).bytes > context.maxBytes)
        return RawPreview::Refused;
    PreviewPictureRequest request;
    request.road = PreviewRoad::Raw;
    request.fit = PreviewFit::Box(FittingBox());
    request.convert = ConvertPreference();
    const PreviewSources sources = PreviewReaders();
    // More to read than the source holds is refused as more than 1 GiB is, without a read.
    struct Loaded
    {
        QImage image;
        bool refused = false;
    };
    const Loaded loaded = m_reads->Wait([context, sources, request, &record, name] {
        const PreviewContext reading = CappedToMedium(context);
        if (RawPictureRead(record, reading.drive, reading.unitBytes).bytes > reading.maxBytes)
            return Loaded{{}, true};
        return Loaded{PreviewPicture(reading, sources, request, record, name), false};
    });
    if (loaded.refused)
        return RawPreview::Refused;
    const QImage &image = loaded.image;
    // A selection made while the picture loaded is shown in its place.
    if (m_reads->Superseded())
        return RawPreview::NotShown;
    m_PreviewImage = image;
    if (m_PreviewImage.isNull()) {
        ShowNoPreview();
        return RawPreview::NotShown;
    }
    QPixmap picture = QPixmap::fromImage(m_PreviewImage);
    // Kodak's small previews are enlarged to at least 100 pixels a side.
    if (EndsWithUpper(name, ".K25") || EndsWithUpper(name, ".KDC")) {
        const int side = int(100 * ScreenFactor());
        picture = picture.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    ShowPreviewPicture(picture);
    return RawPreview::Shown;
}

bool ScanResults::TryPreviewItem(const QString &idText)
{
    return ShowRawPicture(idText.toULongLong(), nullptr) == RawPreview::Shown;
}

void ScanResults::ShowFirstPreview()
{
    int rows = 0;
    const FirstPreviewWalk walk;
    for (QTreeWidgetItemIterator it(RightTree); *it; ++it) {
        ++rows;
        if (ShowRawPicture((*it)->text(2).toULongLong(), nullptr, &walk) == RawPreview::Shown || rows > 100 ||
            m_reads->Superseded() || !walk.GoesOn())
            return;
    }
}

bool ScanResults::PreviewEntryById(uint64_t id, const FirstPreviewWalk &walk)
{
    DosDir record;
    QString name;
    if (!CopyEntry(id, record, name))
        return false;
    const PreviewRoad road = PreviewRoadOf(g_pSelectedDrive);
    if (road == PreviewRoad::Raw)
        return false;
    PreviewPictureRequest request;
    request.road = road;
    request.fit = PreviewFit::Box(FittingBox());
    request.convert = ConvertPreference();
    const QImage image =
        LoadOffGuiThread(*m_reads, walk.Watched(PreviewCopyContext()), PreviewReaders(), request, record, name);
    WriteBackEmbedded(record);
    if (image.isNull() || m_reads->Superseded())
        return false;
    ShowPreviewPicture(QPixmap::fromImage(image));
    return true;
}

// --- the selected item ---

void ScanResults::OnRightTreeSelectionChange()
{
    PreviewSelectedItem();
}

void ScanResults::OnRightThumbSelectionChangeForColumnView()
{
    if (!g_bColumnView)
        return;
    PreviewSelectedItem();
}

void ScanResults::PreviewFileSystemItem()
{
    PreviewSelected(true);
}

void ScanResults::PreviewRawItem()
{
    PreviewSelected(false);
}

void ScanResults::PreviewSelectedItem()
{
    PreviewSelected(PreviewRoadOf(g_pSelectedDrive) != PreviewRoad::Raw);
}

void ScanResults::PreviewSelected(bool fileSystem)
{
    // A selection made while the source is read for the window is previewed when the read is over.
    if (m_reads->Waiting() && !theApp.g_bBusy && !g_bCoverFlowView && !g_bThumbView) {
        m_reads->AskAgain([this, fileSystem] { PreviewSelected(fileSystem); });
        return;
    }
    if (theApp.g_bBusy || g_bExtracting || g_bCoverFlowView || g_bThumbView)
        return;
    QString name;
    uint64_t id = 0;
    if (g_bDetailsView) {
        const QList<QTreeWidgetItem *> selected = RightTree->selectedItems();
        if (selected.isEmpty()) {
            m_pane->StopPlayer();
            ShowClickToPreview();
            g_bAutoSelection = 0;
            return;
        }
        const QTreeWidgetItem *row = selected.first();
        name = row->text(0);
        id = row->text(2).toULongLong();
        g_nSelectedEntryId = id;
        const QString kind = row->text(1).trimmed();
        const bool file = fileSystem ? kind != tr("Folder") && kind != tr("Deleted Folder")
                                     : kind == tr("File") || kind == tr("Deleted File");
        if (!file) {
            ShowClickToPreview();
            g_bAutoSelection = 0;
            return;
        }
    } else if (g_bColumnView) {
        const ImageItem *chosen = nullptr;
        for (int i = 0; i < ThumbList->count() && !chosen; ++i) {
            if (ThumbList->item(i)->isSelected())
                chosen = dynamic_cast<const ImageItem *>(ThumbList->item(i));
        }
        if (!chosen) {
            ShowClickToPreview();
            g_bAutoSelection = 0;
            return;
        }
        name = chosen->GetText3();
        id = chosen->m_nId;
        g_nSelectedEntryId = id;
        if (!(chosen->m_bAttributes & FatAttribute::Archive)) {
            ShowClickToPreview();
            g_bAutoSelection = 0;
            return;
        }
    }
    if (name.isEmpty()) {
        g_bAutoSelection = 0;
        return;
    }

    switch (PreviewGroupOf(name)) {
    case PreviewGroup::Video:
        g_bAutoSelection = 0;
        PlayVideoEntry(qint64(id), name);
        return;
    case PreviewGroup::Audio:
        g_bAutoSelection = 0;
        PlayAudioEntry(qint64(id), name);
        return;
    case PreviewGroup::NoPreview:
        m_pane->StopPlayer();
        ShowNoPreview();
        g_bAutoSelection = 0;
        return;
    case PreviewGroup::Picture:
        break;
    }
    // Types the user added are never shown as pictures.
    for (const HeaderEntry *h = theApp.g_pHeaderList; h; h = h->pNext) {
        if (h->BuiltIn != 0)
            continue;
        name = name.trimmed();
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString extension =
            QString::fromLatin1(h->Extension, qsizetype(qstrnlen(h->Extension, sizeof h->Extension)));
        if (dot < 0 || name.mid(dot + 1).compare(extension, Qt::CaseInsensitive) == 0) {
            m_pane->StopPlayer();
            ShowNoPreview();
            g_bAutoSelection = 0;
            return;
        }
    }

    g_bAutoSelection = 0;
    m_pane->StopPlayer();
    PreviewLabel->show();
    if (!fileSystem) {
        ShowRawPicture(id, &name);
        return;
    }
    DosDir record;
    QString entryName;
    if (!CopyEntry(id, record, entryName)) {
        ShowNoPreview();
        return;
    }
    PreviewPictureRequest request;
    request.road = PreviewRoadOf(g_pSelectedDrive);
    request.fit = PreviewFit::Box(FittingBox());
    request.convert = ConvertPreference();
    // A source without a file system of its own gives no copy, and so the no-preview picture.
    const QImage image =
        request.road == PreviewRoad::Raw
            ? QImage()
            : LoadOffGuiThread(*m_reads, PreviewCopyContext(), PreviewReaders(), request, record, name);
    WriteBackEmbedded(record);
    if (m_reads->Superseded())
        return;
    if (image.isNull())
        ShowNoPreview();
    else
        ShowPreviewPicture(QPixmap::fromImage(image));
}

// --- previews during a scan ---

void ScanResults::GetRunningPreview(const QImage &image)
{
    RunningPreviewLabel->clear();
    RunningPreviewLabel->setAlignment(Qt::AlignCenter);
    const float s = ScreenFactor();
    const int w = PreviewLabel->width();
    const int h = PreviewLabel->height();
    QImage shown = image;
    if (image.width() * s > w * s || image.height() * s > h * s)
        shown =
            image.scaled(int((w - 2) * s), int((h - 2) * s), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_RunningPreview = shown;
    RunningPreviewLabel->show();
    RunningPreviewLabel->setPixmap(QPixmap::fromImage(shown));
}

void ScanResults::GetItemPreview(std::shared_ptr<const DosDir> entry, const QString &type)
{
    if (!entry)
        return;
    DosDir record = *entry;
    record.pNext = record.pPrevious = nullptr;
    record.pTreeItem = nullptr;
    record.pName = nullptr;
    // The name the raw scan filed the photo under (its title or its start sector, and the type).
    QString name;
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        if (const DosDirRef *ref = theApp.g_EntryById.value(record.nId, nullptr))
            name = QString::fromUtf16(ref->pEntry->pName, qsizetype(WideStrLen255(ref->pEntry->pName)));
    }
    if (name.isEmpty())
        name = QString::number(record.nStart) + u'.' + type;
    PreviewPictureRequest request;
    request.road = PreviewRoad::Raw;
    request.fit = PreviewFit::Box(FittingBox());
    request.convert = ConvertPreference();
    // The picture loads on a thread of the pool while the scan goes on; a photo handed over
    // meanwhile replaces any that waits behind it.
    const PreviewContext context = PreviewCopyContext();
    const PreviewSources sources = PreviewReaders();
    m_reads->RunLatest(
        [context, sources, request, record, name]() mutable {
            return PreviewPicture(CappedToMedium(context), sources, request, record, name);
        },
        [this](const QImage &image) {
            if (image.isNull())
                return;
            m_PreviewImage = image;
            RunningPreviewLabel->setAlignment(Qt::AlignCenter);
            RunningPreviewLabel->setPixmap(QPixmap::fromImage(m_PreviewImage));
            RunningPreviewLabel->show();
        });
}

// --- thumbnails ---

void ScanResults::OnVerticalSliderChanged()
{
    if (g_bFillingView)
        return;
    // A pass asked for while one runs (its events deliver the request) runs after it.
    if (m_bThumbnailPass) {
        m_bThumbnailPassAgain = true;
        return;
    }
    m_bThumbnailPass = true;
    do {
        m_bThumbnailPassAgain = false;
        RunThumbnailPass();
    } while (m_bThumbnailPassAgain && !m_bClosing && !g_bFillingView);
    m_bThumbnailPass = false;
}

void ScanResults::RunThumbnailPass()
{
    // The slider is off while the pass runs; the window holds the keyboard meanwhile and gives it
    // back to the slider after, unless the user has given it to another widget.
    const bool sliderHadKeys = focusWidget() == ThumbSizeSlider;
    ThumbList->verticalScrollBar()->setEnabled(false);
    ThumbSizeSlider->setEnabled(false);
    g_bExtracting = 1;
    const int visibleHeight = ThumbList->viewport()->height();
    const int width = g_nThumbIconWidth;
    const int height = g_nThumbIconHeight;
    const float f = ScreenFactor();

    PreviewPictureRequest request;
    request.road = PreviewRoadOf(g_pSelectedDrive);
    request.fit = PreviewFit::Exact(QSize(int(width * f), int(height * f)));
    request.convert = ConvertPreference();
    const PreviewContext context = PreviewCopyContext();
    const PreviewSources sources = PreviewReaders();

    // The items above the view are passed over without work: start at the first one that reaches
    // into it (items are laid out in rows, top to bottom).
    int first = 0;
    for (int low = 0, high = ThumbList->count(); low < high;) {
        const int middle = (low + high) / 2;
        if (ThumbList->visualItemRect(ThumbList->item(middle)).bottom() < 0)
            low = first = middle + 1;
        else
            high = middle;
    }

    struct Job
    {
        QPointer<ImageItem> item;
        QFuture<ThumbnailResult> picture;
    };
    QList<Job> jobs;
    bool iconMode = false;
    for (int i = first; i < ThumbList->count(); ++i) {
        auto *item = dynamic_cast<ImageItem *>(ThumbList->item(i));
        if (!item || !IsPhotoType(item->m_strExtension))
            continue;
        if (item->m_bFolder && (item->m_nThumbWidth == width || item->m_nThumbHeight == height))
            continue;
        const QRect r = ThumbList->visualItemRect(item);
        if (r.top() < 0 && r.bottom() < 0)
            continue;
        if (r.top() >= visibleHeight)
            break;
        if (!iconMode) {
            ThumbList->setViewMode(QListView::IconMode);
            ThumbList->setIconSize(QSize(width, height));
            iconMode = true;
        }
        DosDir record;
        QString name;
        if (!(item->m_bAttributes & FatAttribute::Archive) || !CopyEntry(item->m_nId, record, name))
            continue;
        // Copies and decodes run on the pool; the icons are set below in item order.
        jobs.append({item, m_reads->Start([=]() mutable {
                         ThumbnailResult result;
                         result.image =
                             PreviewPicture(CappedToMedium(context), sources, request, record, name);
                         result.record = record;
                         return result;
                     })});
    }
    for (Job &job : jobs) {
        if (!job.picture.isFinished()) {
            QEventLoop loop;
            QFutureWatcher<ThumbnailResult> watcher;
            connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
            watcher.setFuture(job.picture);
            if (!job.picture.isFinished())
                loop.exec();
        }
        const ThumbnailResult result = job.picture.result();
        WriteBackEmbedded(result.record);
        ImageItem *item = job.item;
        if (!item)
            continue;
        if (!result.image.isNull()) {
            const QPixmap picture = QPixmap::fromImage(result.image);
            if (!picture.isNull())
                item->setIcon(QIcon(picture));
        }
        item->m_bFolder = 1;
        item->m_nThumbWidth = width;
        item->m_nThumbHeight = height;
    }
    QCoreApplication::processEvents();
    g_bExtracting = 0;
    ThumbList->verticalScrollBar()->setEnabled(true);
    ThumbSizeSlider->setEnabled(true);
    if (sliderHadKeys && !focusWidget() && ThumbSizeSlider->isVisible())
        ThumbSizeSlider->setFocus(Qt::OtherFocusReason);
}

// --- cover-flow slides ---

QImage ScanResults::GetSlideImage(unsigned long key, QSize slideSize)
{
    DosDir record;
    QString name;
    if (!CopyEntry(uint64_t(key), record, name))
        return {};
    const float f = ScreenFactor();
    SlidePictureRequest request;
    request.road = PreviewRoadOf(g_pSelectedDrive);
    request.slideSize = slideSize.isEmpty() && CoverFlow ? CoverFlow->slideSize() : slideSize;
    request.convert = ConvertPreference();
    // A factor that picks no picture set gives null pictures (the blank slide).
    const QString folder = SetPicture(f, QStringLiteral("img_Folder"));
    request.folder = folder.isEmpty() ? QImage() : QImage(folder);
    // A file that is not shown as itself shows its type: a movie is not taken for a song. Types
    // without a picture of their own keep the set's placeholder.
    const QString type = ItemIcons::TypePicture(name);
    if (!type.isEmpty()) {
        request.placeholder = TypeSlidePicture(QImage(type), request.slideSize);
    } else {
        const QString placeholder = SetPicture(f, QStringLiteral("img_m4r"));
        request.placeholder = placeholder.isEmpty() ? QImage() : QImage(placeholder);
    }
    const PreviewContext context = PreviewCopyContext();
    const PreviewSources sources = PreviewReaders();
    const QImage image = m_reads->Wait([context, sources, request, &record, name] {
        return SlidePicture(CappedToMedium(context), sources, request, record, name);
    });
    WriteBackEmbedded(record);
    return image;
}

// --- media copies and the player ---

namespace {

// The scanned source is a removable disk, or a volume whose drive type says so: copies from it run
// with the progress bar.
bool RemovableSource()
{
    if (!g_pSelectedDrive)
        return false;
    if (g_pSelectedDrive->Kind == RemovableDisk)
        return true;
    if (g_pSelectedDrive->Kind != Volume)
        return false;
    const VolumeDetail *volume = VolumeDetailOf(g_pSelectedDrive);
    if (!volume)
        return false;
    const QString type = QString::fromUtf16(volume->TypeText, qsizetype(std::char_traits<char16_t>::length(
                                                                  volume->TypeText)));
    return type.contains(QLatin1String("REMOVABLE"), Qt::CaseInsensitive);
}

} // namespace

QString ScanResults::ExtractMediaFile(qint64 id, const QString &)
{
    DosDir *entry = nullptr;
    QString name;
    uint64_t size = 0;
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        const DosDirRef *ref = theApp.g_EntryById.value(uint64_t(id), nullptr);
        if (!ref || !ref->pEntry)
            return {};
        entry = ref->pEntry;
        name = QString::fromUtf16(entry->pName, qsizetype(WideStrLen255(entry->pName))).trimmed();
        size = entry->nSize;
    }
    const uint64_t length = MediaCopyLength(name, size);
    const bool removable = RemovableSource();
    switch (PreviewRoadOf(g_pSelectedDrive)) {
    case PreviewRoad::Fat:
        return ExtractFatFile(entry, length, name, removable);
    case PreviewRoad::ExFat:
        return ExtractExFatFile(entry, length, name, removable);
    case PreviewRoad::Ntfs:
        return ExtractNtfsFile(entry, length, name, removable);
    case PreviewRoad::Raw:
        break;
    }
    return {};
}

QString ScanResults::ExtractRawMediaFile(qint64 id, const QString &)
{
    DosDir record;
    QString name;
    const DosDirRef *ref = nullptr;
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        ref = theApp.g_EntryById.value(uint64_t(id), nullptr);
        if (!ref || !ref->pEntry)
            return {};
        record = *ref->pEntry;
        name = QString::fromUtf16(record.pName, qsizetype(WideStrLen255(record.pName)));
    }
    const bool removable = RemovableSource();
    if (record.bCameraMovie) {
        if (record.bCameraMovieKind < 1 || record.bCameraMovieKind > 8)
            return {};
        return SaveCarvedFile(*ref, name, removable);
    }
    PreviewContext context = PreviewCopyContext();
    if (removable) {
        ExtractProgressBar->reset();
        ExtractProgressBar->show();
        g_bExtracting = 1;
        ExtractProgressBar->setMaximum(1000);
        QProgressBar *bar = ExtractProgressBar;
        context.progress = [bar](uint64_t done, uint64_t total) {
            const int value = total ? int(std::min<uint64_t>(done, total) * 1000 / total) : 0;
            QMetaObject::invokeMethod(
                bar, [bar, value] { bar->setValue(value); }, Qt::QueuedConnection);
        };
    }
    const uint64_t length = MediaCopyLength(name, record.nSize);
    const QString path = m_reads->Wait([context, record, name, length] {
        return WriteRawMediaCopy(CappedToMedium(context), record, name, length);
    });
    if (removable) {
        ExtractProgressBar->reset();
        ExtractProgressBar->hide();
        g_bExtracting = 0;
    }
    return path;
}

void ScanResults::SetPlayerBackendMaker(std::function<std::unique_ptr<PlayerBackend>()> maker)
{
    m_playerBackendMaker = std::move(maker);
}

void ScanResults::MakePlayer()
{
    if (m_pPlayer)
        return;
    m_pPlayer = new PlayerWindow(PlayerHostLabel, m_playerBackendMaker ? m_playerBackendMaker() : nullptr);
    connect(this, &ScanResults::movieChosen, m_pPlayer, &PlayerWindow::openFile, Qt::DirectConnection);
    // A copy the player refuses shows as nothing can be shown, not as a player that never starts.
    connect(m_pPlayer, &PlayerWindow::Unplayable, this, &ScanResults::ShowNoPreview);
}

void ScanResults::ReleasePlayer()
{
    StopPlayer();
    delete m_pPlayer;
    m_pPlayer = nullptr;
}

void ScanResults::StopPlayer()
{
    if (m_pPlayer)
        m_pPlayer->StopAndClear();
}

void ScanResults::PlayVideoEntry(qint64 id, const QString &name)
{
    PlayMediaEntry(id, name, false);
}

void ScanResults::PlayAudioEntry(qint64 id, const QString &name)
{
    PlayMediaEntry(id, name, true);
}

void ScanResults::PlayMediaEntry(qint64 id, const QString &name, bool audio)
{
    if (PreviewLabel)
        PreviewLabel->hide();
    if (ListClickToPreviewLabel)
        ListClickToPreviewLabel->hide();
    ClickToPreviewLabel->hide();
    PreviewLabel->clear();
    if (audio)
        PlayerTextLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    PlayerTextLabel->clear();
    PlayerTextLabel->hide();
    PlayerHostLabel->clear();
    PreviewFrame->show();
    if (!audio)
        PlayerHostLabel->show();

    // The player lets go of its file before a copy is made: a copy may take the name of the file
    // it plays (a camera movie's copy does).
    StopPlayer();
    for (const QString &path : std::as_const(m_TemporaryMediaFiles))
        QFile::remove(path);
    m_TemporaryMediaFiles.clear();
    if (audio)
        PlayerHostLabel->show();

    const bool fileSystem = PreviewRoadOf(g_pSelectedDrive) != PreviewRoad::Raw;
    const QString path = fileSystem ? ExtractMediaFile(id, name) : ExtractRawMediaFile(id, name);
    if (m_reads->Superseded()) {
        // Another entry was chosen while the copy was made: it is played or shown instead.
        if (!path.isEmpty())
            QFile::remove(path);
        return;
    }
    if (path.isEmpty()) {
        // No copy could be made (nothing of the file could be read): the area says so rather than
        // stay empty, and no player is made for nothing to play.
        ShowNoPreview();
        return;
    }
    MakePlayer();

    if (audio)
        m_TemporaryMediaFiles << path;
    emit movieChosen(path);
    if (g_bShowPartialPreviewNotice == 1) {
        m_pNotice = new QMessageDialog(this, &g_bShowPartialPreviewNotice);
        m_pNotice->setModal(true);
        m_pNotice->exec();
    }
    m_pPlayer->show();
}

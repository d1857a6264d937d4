// The icon and column views of the results window (m_ui.ThumbList), the marks of their items, the
// right-click menus of the two right-pane lists, and the placeholders of the preview area.
//
// Items are made detached and added to m_ui.ThumbList with its updates off; the list's per-item
// settings (movement, edit triggers, wrapping, spacing) are applied once, and it scrolls once, to
// where the item-by-item fill would have left it.

#include "results/DetailsRow.h"
#include "results/ImageItem.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/MarkState.h"
#include "media/UserSettings.h"
#include "ui/WindowChrome.h"
#include "results/ResultIndex.h"
#include "results/ResultsGlobals.h"
#include "results/ResultsLook.h"
#include "results/ResultsWidgets.h"
#include "results/RightPane.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QtMath>

namespace {

// The font an item of `list` shows its name in: 10 pt, as the item sets it, and whatever else the
// list's own font gives it (the view draws the item's font completed from its own).
QFont ItemFont(const QListWidget *list)
{
    QFont font;
    font.setPointSize(10);
    return font.resolve(list->font());
}

// The name as an item shows it in `room` pixels: whole when it fits, else elided once, in the middle.
QString ShownName(const QString &name, const QFontMetrics &metrics, int room)
{
    return metrics.elidedText(name, Qt::ElideMiddle, room);
}

// The width the list's style leaves an item's name in a cell of `cell` (beside the check box, below
// or beside the picture), less the margins it keeps. Names are elided to it once, in the middle,
// in the font they are shown in, so the view never cuts them again at their end.
int ItemTextRoom(QListWidget *list, QSize cell, bool iconView)
{
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = QRect(QPoint(0, 0), cell);
    option.decorationSize = list->iconSize();
    option.decorationPosition = iconView ? QStyleOptionViewItem::Top : QStyleOptionViewItem::Left;
    option.displayAlignment =
        iconView ? Qt::AlignHCenter | Qt::AlignBottom : Qt::AlignLeft | Qt::AlignVCenter;
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration |
                      QStyleOptionViewItem::HasCheckIndicator;
    option.text = QString(400, QLatin1Char('W')); // wider than any cell: the rectangle is the most it gets
    option.font = ItemFont(list);
    option.fontMetrics = QFontMetrics(option.font);
    const QRect text = list->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, list);
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    return qMax(1, qMin(text.width(), cell.width()) - 2 * margin);
}

QPixmap ScaledPicture(const QString &path, int side)
{
    QPixmap picture;
    if (path.isEmpty() || !picture.load(path))
        return QPixmap();
    return picture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void SetItemMark(ImageItem &item, uint8_t mark)
{
    switch (mark) {
    case MarkState::Marked:
        item.setCheckState(Qt::Checked);
        item.m_nCheckCode = 1;
        break;
    case MarkState::PartlyMarked:
        item.setCheckState(Qt::PartiallyChecked);
        item.m_nCheckCode = 2;
        break;
    default:
        item.setCheckState(Qt::Unchecked);
        item.m_nCheckCode = 0;
        break;
    }
}

} // namespace

void RightPane::ShowRightThumbAndListWidgetItem(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const float s = ScreenFactor();
    const bool iconView = g_bThumbView;
    const int side = Scaled(iconView ? 62 : 16, s);
    const QPixmap folderPicture = ScaledPicture(SetPicturePath(QStringLiteral("img_BigFolder")), side);
    const QIcon folderIcon(folderPicture);

    g_bFillingView = 1;
    m_ui.ThumbList->clear();
    bool ok = false;
    const uint shown = item->text(1).toUInt(&ok);
    g_nShownFolderId = ok ? shown : 0;
    for (QPushButton *button :
         {m_ui.ThumbViewButton, m_ui.ColumnViewButton, m_ui.DetailsViewButton, m_ui.CoverFlowViewButton,
          m_ui.AboutButton, m_ui.PreferencesButton, m_ui.BackButton})
        button->setEnabled(false);

    const qint64 key = item->text(1).toLongLong();
    const uint level = item->text(7).toUInt();
    const QList<DosDirRef *> entries = m_index.ChildrenOf(uint64_t(key));
    m_ui.ThumbList->setIconSize(QSize(side, side));
    m_ui.ZoomOutLabel->hide();
    m_ui.ZoomInLabel->hide();
    m_ui.ThumbSizeSlider->hide();
    m_ui.ExtractProgressBar->show();
    m_ui.ExtractProgressBar->reset();
    m_ui.ExtractProgressBar->setMaximum(int(qMin<qsizetype>(entries.size(), INT_MAX)));

    const int listMode = theApp.g_nListMode;
    const QSize itemSize = iconView ? IconCellSize(0) : QSize(Scaled(300, s), Scaled(20, s));
    const QFontMetrics metrics(ItemFont(m_ui.ThumbList));
    const int textWidth = ItemTextRoom(m_ui.ThumbList, itemSize, iconView);
    const QBrush white(Qt::white, Qt::SolidPattern);
    const QPixmap fallback = ScaledPicture(QStringLiteral(":/images/img_File.png"), side);
    QHash<qint64, QPixmap> pictures; // by icon
    RowIcons icons;
    QList<ImageItem *> items;
    items.reserve(entries.size());
    int64_t count = 0;
    for (const DosDirRef *ref : entries) {
        if (!ref || !ref->pEntry || !KeptInListMode(*ref->pEntry, listMode, level))
            continue;
        const DosDir &e = *ref->pEntry;
        ++count;
        if (count == 1 || count % 20 == 0) {
            m_ui.ExtractProgressBar->setValue(int(qMin<int64_t>(count, INT_MAX)));
            FillEventPoint(iconView ? "icons" : "columns", count);
        }
        const QString name = EntryName(e);
        const QString text = ShownName(name, metrics, textWidth);
        const uint64_t parentId = listMode == ListMode::FileList ? e.nFileTypeId : e.nParentId;
        const uint64_t id = listMode == ListMode::FileList ? e.nFileListId : e.nId;
        ImageItem *thumb = nullptr;
        if (e.bAttributes & FatAttribute::Folder) {
            thumb = new ImageItem(side, side, name, QString(), e.bAttributes, e.bDeleted, 1, parentId, id,
                                  folderIcon, text, nullptr, 0);
        } else {
            const QIcon icon = icons.Icon(name, e.bAttributes, e.bDeleted, e.bCategory);
            QPixmap picture;
            if (icon.isNull()) {
                picture = fallback;
            } else {
                auto cached = pictures.constFind(icon.cacheKey());
                if (cached == pictures.constEnd()) {
                    // A picture drawn only small (the window's own file pictures) is brought up to the
                    // icon side rather than shown as a speck in the large view.
                    QPixmap made = icon.pixmap(QSize(side, side), QIcon::Active, QIcon::On);
                    if (!made.isNull() && made.width() < side && made.height() < side)
                        made = made.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                    cached = pictures.insert(icon.cacheKey(), made);
                }
                picture = *cached;
            }
            thumb = new ImageItem(side, side, name, ImageItem::ExtensionOf(name), e.bAttributes, e.bDeleted,
                                  0, parentId, id, QIcon(picture), text, nullptr, 0);
        }
        SetItemMark(*thumb, MarkOf(e, listMode));
        thumb->setToolTip(PlainToolTip(name));
        thumb->setBackground(white);
        thumb->setSizeHint(itemSize);
        items.append(thumb);
    }

    m_ui.ThumbList->setUpdatesEnabled(false);
    for (ImageItem *thumb : std::as_const(items))
        m_ui.ThumbList->addItem(thumb);
    if (!items.isEmpty()) {
        m_ui.ThumbList->setMovement(QListView::Static);
        m_ui.ThumbList->setEditTriggers(QAbstractItemView::NoEditTriggers);
        const bool lastFolder = items.last()->m_bAttributes & FatAttribute::Folder;
        m_ui.ThumbList->setSpacing(iconView ? (lastFolder ? 3 : Scaled(3, s)) : 0);
        m_ui.ThumbList->setWrapping(true);
    }
    m_ui.ThumbList->setUpdatesEnabled(true);

    m_ui.ExtractProgressBar->hide();
    if (iconView) {
        m_ui.ThumbSizeSlider->setValue(1);
        m_ui.ThumbSizeSlider->show();
        m_ui.ZoomOutLabel->show();
        m_ui.ZoomInLabel->show();
    }
    for (QPushButton *button :
         {m_ui.ThumbViewButton, m_ui.ColumnViewButton, m_ui.DetailsViewButton, m_ui.CoverFlowViewButton,
          m_ui.AboutButton, m_ui.PreferencesButton, m_ui.BackButton, m_ui.RecoverButton})
        button->setEnabled(true);
    CheckViewButtons();

    if (iconView) {
        m_ui.ThumbList->scrollToTop();
    } else {
        ImageItem *chosen = nullptr;
        for (ImageItem *thumb : std::as_const(items)) {
            if (thumb->m_nId == g_nSelectedEntryId) {
                chosen = thumb;
                break;
            }
        }
        if (!chosen && !items.isEmpty())
            chosen = items.first();
        if (chosen) {
            chosen->setSelected(true);
            m_ui.ThumbList->scrollToItem(chosen);
        }
        const uint64_t folderId = g_nShownFolderId;
        if (folderId == 0x7FFFF8C8 || folderId == 0x7FFFF8C6 || folderId == 0x7FFFF8C7) {
            LoadPicture(m_ui.PreviewLabel, QStringLiteral("img_ClickToPreview"), false);
            m_ui.PreviewLabel->show();
        }
    }
    g_bFillingView = 0;

    if (iconView) {
        if (ReadUserBool(UserSettingsKey::ShowThumbPreview))
            QTimer::singleShot(0, m_ui.ThumbList, [this] { StartThumbnails(); });
    }
}

QSize RightPane::IconCellSize(int sliderValue) const
{
    const float s = ScreenFactor();
    QSize cell(Scaled(100, s) + sliderValue, Scaled(90, s) + sliderValue);
    // A camera's file name is shown whole: where the font and the check box leave the cell too
    // narrow for the widest of them, the cell widens by what is missing, so names are not all cut
    // to the same "IMAG0…1.JPG". The name's exact width is rounded up, as the view elides a text
    // that is wider by any fraction of a pixel.
    const QFontMetricsF metrics(ItemFont(m_ui.ThumbList));
    qreal widest = 0;
    for (const char *name : {"IMG_0001.JPG", "IMAG0001.JPG", "DSC_0001.JPG", "DSCN0001.JPG", "MVI_0001.MOV",
                             "VIDEO0003.MP4", "P1000001.JPG"})
        widest = qMax(widest, metrics.horizontalAdvance(QLatin1String(name)));
    const int missing = qCeil(widest) - ItemTextRoom(m_ui.ThumbList, cell, true);
    if (missing > 0)
        cell.rwidth() += missing;
    return cell;
}

void RightPane::SetIconCellSize(QSize cell)
{
    QListWidget *list = m_ui.ThumbList;
    const QFontMetrics metrics(ItemFont(list));
    const int room = ItemTextRoom(list, cell, true);
    for (int i = 0, n = list->count(); i < n; ++i) {
        QListWidgetItem *item = list->item(i);
        item->setSizeHint(cell);
        auto *thumb = dynamic_cast<ImageItem *>(item);
        if (!thumb)
            continue;
        const QString text = ShownName(thumb->GetText3(), metrics, room);
        if (text != thumb->text()) {
            thumb->setText(text);
            thumb->m_strText = text;
        }
    }
}

void RightPane::SetThumbItemsMark(int state)
{
    const uint8_t mark = state == MarkState::Marked || state == MarkState::PartlyMarked
                             ? uint8_t(state)
                             : uint8_t(MarkState::Unmarked);
    for (int i = 0, n = m_ui.ThumbList->count(); i < n; ++i) {
        auto *thumb = dynamic_cast<ImageItem *>(m_ui.ThumbList->item(i));
        if (!thumb)
            continue;
        // The stored mark follows the mark byte's values, unmarked included.
        SetItemMark(*thumb, mark);
        thumb->m_nCheckCode = mark;
    }
}

void RightPane::ShowClickToPreview()
{
    if (m_ui.PlayerHostLabel)
        m_ui.PlayerHostLabel->hide();
    if (m_ui.PlayerTextLabel)
        m_ui.PlayerTextLabel->hide();
    LoadPicture(m_ui.PreviewLabel, QStringLiteral("img_ClickToPreview"), false);
    m_ui.PreviewLabel->show();
}

void RightPane::ShowNoPreview()
{
    if (m_ui.PlayerHostLabel) {
        m_ui.PlayerHostLabel->clear();
        m_ui.PlayerHostLabel->hide();
    }
    if (m_ui.PlayerTextLabel) {
        m_ui.PlayerTextLabel->clear();
        m_ui.PlayerTextLabel->hide();
    }
    LoadPicture(m_ui.PreviewLabel, QStringLiteral("NoPreview"), false);
    // A song or video handed to the player hid the label: without this the area stays empty.
    m_ui.PreviewLabel->show();
}

// The icon and column views of the results window (ThumbList), the marks of their items, the
// right-click menus of the two right-pane lists, and the placeholders of the preview area.
//
// Items are made detached and added to ThumbList with its updates off; the list's per-item
// settings (movement, edit triggers, wrapping, spacing) are applied once, and it scrolls once, to
// where the item-by-item fill would have left it.

#include "results/DetailsRow.h"
#include "results/ImageItem.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/UserSettings.h"
#include "media/widgets/WindowChrome.h"
#include "results/ResultsLook.h"
#include "results/ScanResults.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

namespace {

// Only its metrics are used, to elide the captions to the text width; the items' own font is not
// set from it.
QFont ElideFont()
{
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(9);
    return font;
}

// The picture is stretched to a side by side square with its aspect ignored; an empty path or a
// failed load gives a null pixmap, which makes an empty icon rather than an error.
QPixmap ScaledPicture(const QString &path, int side)
{
    QPixmap picture;
    if (path.isEmpty() || !picture.load(path))
        return QPixmap();
    return picture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// The check box and the stored code are set together, so the list's change handler, which compares
// checkState with m_nCheckCode, sees no change for a mark set here. Any value but 1 or 2 unchecks
// and stores 0.
void SetItemMark(ImageItem &item, uint8_t mark)
{
    switch (mark) {
    case 1:
        item.setCheckState(Qt::Checked);
        item.m_nCheckCode = 1;
        break;
    case 2:
        item.setCheckState(Qt::PartiallyChecked);
        item.m_nCheckCode = 2;
        break;
    default:
        item.setCheckState(Qt::Unchecked);
        item.m_nCheckCode = 0;
        break;
    }
}

// Mode 1 reads bMarkNormal, 2 bMarkFileList and 3 bMarkFiltered; any other mode gives 0, which
// SetItemMark shows unchecked.
uint8_t ModeMarkOf(const DosDir &e, int listMode)
{
    return listMode == 1 ? e.bMarkNormal : listMode == 2 ? e.bMarkFileList : listMode == 3 ? e.bMarkFiltered : 0;
}

} // namespace

void ScanResults::ShowRightThumbAndListWidgetItem(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const float s = ScreenFactor();
    const bool iconView = g_bThumbView;
    const int side = Scaled(iconView ? 62 : 16, s);
    const QPixmap folderPicture = ScaledPicture(SetPicturePath(QStringLiteral("img_BigFolder")), side);
    const QIcon folderIcon(folderPicture);

    // The flag stays set until the fill ends. While it is 1, a check change on a list item puts
    // back the item's recorded state instead of marking anything.
    g_bFillingView = 1;
    ThumbList->clear();
    bool ok = false;
    const uint shown = item->text(1).toUInt(&ok);
    // A column 1 text that is not a number leaves the shown folder at 0.
    g_nShownFolderId = ok ? shown : 0;
    for (QPushButton *button : {ThumbViewButton, ColumnViewButton, DetailsViewButton, CoverFlowViewButton,
                                AboutButton, PreferencesButton, BackButton})
        button->setEnabled(false);

    const qint64 key = item->text(1).toLongLong();
    const uint level = item->text(7).toUInt();
    QList<DosDirRef *> entries;
    {
        // Only the list of children is taken under the results lock; the entries it points to are
        // read after the lock is released.
        QMutexLocker lock(&theApp.g_ResultsLock);
        entries = theApp.g_ChildrenByParent.values(uint64_t(key));
    }
    ThumbList->setIconSize(QSize(side, side));
    ZoomOutLabel->hide();
    ZoomInLabel->hide();
    ThumbSizeSlider->hide();
    ExtractProgressBar->show();
    ExtractProgressBar->reset();
    // QProgressBar takes an int, so a larger child count is clamped to INT_MAX.
    ExtractProgressBar->setMaximum(int(qMin<qsizetype>(entries.size(), INT_MAX)));

    const int listMode = theApp.g_nListMode;
    const QFontMetrics metrics(ElideFont());
    const int textWidth = Scaled(iconView ? 100 : 300, s);
    const QSize itemSize = iconView ? QSize(Scaled(100, s), Scaled(90, s)) : QSize(Scaled(300, s), Scaled(20, s));
    const QBrush white(Qt::white, Qt::SolidPattern);
    const QPixmap fallback = ScaledPicture(QStringLiteral(":/images/img_File.png"), side);
    QHash<qint64, QPixmap> pictures; // by icon
    RowIcons icons;
    QList<ImageItem *> items;
    items.reserve(entries.size());
    int64_t count = 0;
    for (const DosDirRef *ref : entries) {
        // Null entries and entries the list mode does not keep are skipped before counting, so
        // count numbers only the items made.
        if (!ref || !ref->pEntry || !KeptInListMode(*ref->pEntry, listMode, level))
            continue;
        const DosDir &e = *ref->pEntry;
        ++count;
        // Progress and the event point come at the first kept item and then at every 20th: with 45
        // kept items, at 1, 20 and 40.
        if (count == 1 || count % 20 == 0) {
            ExtractProgressBar->setValue(int(qMin<int64_t>(count, INT_MAX)));
            FillEventPoint(iconView ? "icons" : "columns", count);
        }
        const QString name = EntryName(e);
        const QString text = metrics.elidedText(name, Qt::ElideMiddle, textWidth);
        // In list mode 2 the item carries the file-type id as its parent and the file-list id as
        // its own, instead of the folder ids the other modes use.
        const uint64_t parentId = listMode == 2 ? e.nFileTypeId : e.nParentId;
        const uint64_t id = listMode == 2 ? e.nFileListId : e.nId;
        ImageItem *thumb = nullptr;
        // Entries with bit 0x10 of their attributes get the shared folder picture and 1 as the
        // seventh argument; the others get a picture from their own icon.
        if (e.bAttributes & 0x10) {
            thumb = new ImageItem(side, side, name, QString(), e.bAttributes, e.bDeleted, 1, parentId, id, folderIcon,
                                  text, nullptr, 0);
        } else {
            const QIcon icon = icons.Icon(*this, name, e.bAttributes, e.bDeleted, e.bCategory);
            QPixmap picture;
            if (icon.isNull()) {
                picture = fallback;
            } else {
                // Pictures are cached by the icon's cache key, so each distinct icon is rendered
                // and scaled once per fill rather than once per item.
                auto cached = pictures.constFind(icon.cacheKey());
                if (cached == pictures.constEnd()) {
                    // A picture drawn only small (the window's own file pictures) is brought up to the
                    // icon side rather than shown as a speck in the large view.
                    QPixmap made = icon.pixmap(QSize(side, side), QIcon::Active, QIcon::On);
                    // Only a picture narrower and shorter than the side is enlarged; one that
                    // reaches the side in either direction is kept as drawn.
                    if (!made.isNull() && made.width() < side && made.height() < side)
                        made = made.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                    cached = pictures.insert(icon.cacheKey(), made);
                }
                picture = *cached;
            }
            thumb = new ImageItem(side, side, name, ImageItem::ExtensionOf(name), e.bAttributes, e.bDeleted, 0, parentId,
                                  id, QIcon(picture), text, nullptr, 0);
        }
        SetItemMark(*thumb, ModeMarkOf(e, listMode));
        thumb->setBackground(white);
        thumb->setSizeHint(itemSize);
        items.append(thumb);
    }

    ThumbList->setUpdatesEnabled(false);
    for (ImageItem *thumb : std::as_const(items))
        ThumbList->addItem(thumb);
    // An empty folder adds nothing and leaves the list's settings as the previous fill set them.
    if (!items.isEmpty()) {
        ThumbList->setMovement(QListView::Static);
        ThumbList->setEditTriggers(QAbstractItemView::NoEditTriggers);
        const bool lastFolder = items.last()->m_bAttributes & 0x10;
        // The icon view has 3 pixels of spacing unscaled when the last item has bit 0x10 set, else
        // 3 scaled by the screen factor; the column view has none.
        ThumbList->setSpacing(iconView ? (lastFolder ? 3 : Scaled(3, s)) : 0);
        ThumbList->setWrapping(true);
    }
    ThumbList->setUpdatesEnabled(true);

    ExtractProgressBar->hide();
    if (iconView) {
        ThumbSizeSlider->setValue(1);
        ThumbSizeSlider->show();
        ZoomOutLabel->show();
        ZoomInLabel->show();
    }
    for (QPushButton *button : {ThumbViewButton, ColumnViewButton, DetailsViewButton, CoverFlowViewButton,
                                AboutButton, PreferencesButton, BackButton, RecoverButton})
        button->setEnabled(true);

    if (iconView) {
        ThumbList->scrollToTop();
    } else {
        // The column view selects the entry last chosen in the right pane, or else the first item,
        // and scrolls to it.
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
            ThumbList->scrollToItem(chosen);
        }
        const uint64_t folderId = g_nShownFolderId;
        if (folderId == 0x7FFFF8C8 || folderId == 0x7FFFF8C6 || folderId == 0x7FFFF8C7) {
            LoadPicture(PreviewLabel, QStringLiteral("img_ClickToPreview"), false);
            PreviewLabel->show();
        }
    }
    g_bFillingView = 0;

    // The zero-delay timer runs the preview slot from the event loop, after this function has
    // returned and the buttons have been enabled again.
    if (iconView) {
        if (ReadUserBool(UserSettingsKey::ShowThumbPreview))
            QTimer::singleShot(0, this, &ScanResults::OnVerticalSliderChangedThread);
    }
}

void ScanResults::SetThumbItemsMark(int state)
{
    // Every ImageItem in the list gets the same mark; any other item type is skipped.
    for (int i = 0, n = ThumbList->count(); i < n; ++i) {
        auto *thumb = dynamic_cast<ImageItem *>(ThumbList->item(i));
        if (!thumb)
            continue;
        // The stored mark follows the mark byte's values: 3 for unmarked.
        SetItemMark(*thumb, state == 1 ? 1 : state == 2 ? 2 : 3);
        thumb->m_nCheckCode = state == 1 ? 1 : state == 2 ? 2 : 3;
    }
}

void ScanResults::ShowClickToPreview()
{
    // The player labels are checked for null before being hidden, so this works before the player
    // area is built.
    if (PlayerHostLabel)
        PlayerHostLabel->hide();
    if (PlayerTextLabel)
        PlayerTextLabel->hide();
    LoadPicture(PreviewLabel, QStringLiteral("img_ClickToPreview"), false);
    PreviewLabel->show();
}

void ScanResults::ShowNoPreview()
{
    // Unlike ShowClickToPreview, the player labels lose their contents as well, and PreviewLabel
    // is not shown here.
    if (PlayerHostLabel) {
        PlayerHostLabel->clear();
        PlayerHostLabel->hide();
    }
    if (PlayerTextLabel) {
        PlayerTextLabel->clear();
        PlayerTextLabel->hide();
    }
    LoadPicture(PreviewLabel, QStringLiteral("NoPreview"), false);
}

// --- right-click menus of the right pane ---

namespace {

// The Recover menu at the mouse, for an item that is selected.
void RunRecoverMenu(bool itemSelected)
{
    ScanResults *window = g_pScanResults;
    // No menu opens without a window, without its Recover action, or when the item under the mouse
    // is not selected.
    if (!window || !window->RecoverAction || !itemSelected)
        return;
    // addAction does not take ownership, so the window's action outlives this menu, and exec
    // blocks until the menu closes.
    QMenu menu;
    menu.addAction(window->RecoverAction);
    menu.exec(QCursor::pos());
}

} // namespace

void MyRightTreeWidget::contextMenuEvent(QContextMenuEvent *event)
{
    QTreeWidgetItem *item = itemAt(event->pos());
    // A right-click on empty space or on an unselected item shows nothing. The event is accepted
    // in every case, so it never passes to the parent widget.
    RunRecoverMenu(item && item->treeWidget() == this && item->isSelected());
    event->accept();
}

void MyListWidget::contextMenuEvent(QContextMenuEvent *event)
{
    QListWidgetItem *item = itemAt(event->pos());
    // The same rule as for the right tree: only a selected item of this list opens the menu.
    RunRecoverMenu(item && item->listWidget() == this && item->isSelected());
    event->accept();
}

// The slots of the previews, the player and the cover flow, which come with their own parts of the
// window (the previews: the selected entry's picture, the thumbnails, the running preview of a
// scan; the cover flow and player: the slides and the media player). Until then each keeps its
// connection and does the least the rest of the window relies on.

#include "results/ScanResults.h"

#include "media/GlobalApp.h"

#include <QLabel>
#include <QPushButton>

// The cover flow is not built: its view refuses and the buttons stay on the current view.
void ScanResults::OnCoverFlowViewClicked()
{
    CoverFlowViewButton->setChecked(false);
}

// Waits for the previews: the preview of the row chosen in the details view.
void ScanResults::OnRightTreeSelectionChange() {}

// Waits for the cover flow: a click on a slide selects its row.
void ScanResults::PressedSlideIndex(unsigned long) {}

// Waits for the cover flow: the slide of the row that became current.
void ScanResults::SelectFlowViewSlide(QTreeWidgetItem *, QTreeWidgetItem *) {}

// Waits for the previews: the preview of the item chosen in the column view.
void ScanResults::OnRightThumbSelectionChangeForColumnView() {}

// Waits for the previews: the thumbnails the icon view's worker made.
void ScanResults::OnVerticalSliderChanged() {}

// Waits for the previews: the picture of an entry the raw scan found.
void ScanResults::GetItemPreview(std::shared_ptr<const DosDir>, const QString &) {}

// The picture the preview worker made during a scan; the previews will show it.
void ScanResults::GetRunningPreview(const QImage &image)
{
    m_RunningPreview = image;
}

// Waits for the previews: no entry is previewed yet (the first display then selects the first row).
bool ScanResults::PreviewEntryById(uint64_t)
{
    return false;
}

// Waits for the previews: the first photo of the first display after a signature scan.
void ScanResults::ShowFirstPreview() {}

// Stand-ins for the list modes, marks and right-pane views of the results window, which come
// later. Each keeps its connection and does the least the rest of the window relies on.

#include "media/GlobalApp.h"
#include "results/ScanResults.h"

#include <QLabel>
#include <QPushButton>

// The cover flow is not built: its view refuses and the buttons stay on the current view.
void ScanResults::OnCoverFlowViewClicked()
{
    CoverFlowViewButton->setChecked(false);
}
void ScanResults::OnRightTreeSelectionChange() {}
void ScanResults::PressedSlideIndex(unsigned long) {}
void ScanResults::SelectFlowViewSlide(QTreeWidgetItem *, QTreeWidgetItem *) {}
void ScanResults::OnRightThumbSelectionChangeForColumnView() {}
void ScanResults::OnVerticalSliderChanged() {}
void ScanResults::GetItemPreview(std::shared_ptr<const DosDir>, const QString &) {}
void ScanResults::GetRunningPreview(const QImage &image)
{
    m_RunningPreview = image;
}

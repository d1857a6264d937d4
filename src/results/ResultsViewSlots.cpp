// Stand-ins for the cover flow of the results window, which comes later. Each keeps its connection
// and does the least the rest of the window relies on.

#include "media/GlobalApp.h"
#include "results/ScanResults.h"

#include <QLabel>
#include <QPushButton>

// The cover flow is not built: its view refuses and the buttons stay on the current view.
void ScanResults::OnCoverFlowViewClicked()
{
    CoverFlowViewButton->setChecked(false);
}
void ScanResults::PressedSlideIndex(unsigned long) {}
void ScanResults::SelectFlowViewSlide(QTreeWidgetItem *, QTreeWidgetItem *) {}

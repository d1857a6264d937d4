// Stand-ins for the list modes, marks and right-pane views of the results window, which come
// later. Each keeps its connection and does the least the rest of the window relies on.

#include "media/GlobalApp.h"
#include "results/ScanResults.h"

#include <QLabel>
#include <QPushButton>

void ScanResults::ShowRootChild()
{
    theApp.g_nListMode = 1;
    const bool offered = theApp.g_bListModesEnabled;
    for (QPushButton *button : {NormalListButton, FileListButton, FilteredListButton}) {
        button->setVisible(offered);
        button->setEnabled(offered);
        button->setChecked(button == NormalListButton && offered);
    }
    ListModeStripLabel->setVisible(offered);
    if (QTreeWidgetItem *root = LeftTree->topLevelItem(0)) {
        LeftTree->setCurrentItem(root);
        root->setSelected(true);
    }
}

void ScanResults::OnNormalList() {}
void ScanResults::OnFileList() {}
void ScanResults::OnFilteredList() {}
void ScanResults::OnThumbViewClicked() {}
void ScanResults::OnColumnViewClicked() {}
void ScanResults::OnDetailsViewClicked() {}
// The cover flow is not built: its view refuses and the buttons stay on the current view.
void ScanResults::OnCoverFlowViewClicked()
{
    CoverFlowViewButton->setChecked(false);
}
void ScanResults::OnRightTreeWidgetItemShow(QTreeWidgetItem *, int) {}
void ScanResults::ListItemSelectionChanged(QListWidgetItem *) {}
void ScanResults::OpenFolderContentsInColumnView(QListWidgetItem *) {}
void ScanResults::OnRightTreeSelectionChange() {}
void ScanResults::OpenFolderContents(QTreeWidgetItem *, int) {}
void ScanResults::PressedSlideIndex(unsigned long) {}
void ScanResults::SelectFlowViewSlide(QTreeWidgetItem *, QTreeWidgetItem *) {}
void ScanResults::OnRightThumbSelectionChangeForColumnView() {}
void ScanResults::OnVerticalSliderChanged() {}
void ScanResults::OnFilterStart() {}
void ScanResults::GetItemPreview(std::shared_ptr<const DosDir>, const QString &) {}
void ScanResults::GetRunningPreview(const QImage &image)
{
    m_RunningPreview = image;
}

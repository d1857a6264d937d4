// The cover-flow view of the right pane: the switch to it, and the two slots that keep its slides
// and the details rows below it in step (a chosen row brings its slide to the centre, a slide
// brought to the centre by a key or a click selects its rows).

#include "media/GlobalApp.h"
#include "results/Browser.h"
#include "results/ScanResults.h"
#include "results/ResultsGlobals.h"
#include "results/RightPane.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidgetItemIterator>

void ScanResults::OnCoverFlowViewClicked()
{
    if (theApp.g_bBusy || g_bExtracting || g_bFillingView) {
        // The click toggled the button: put the buttons back to the view shown.
        m_pane->CheckViewButtons();
        return;
    }
    // Column 3 of the folder rows is empty, so a second click on the button refills the view, as
    // the other view buttons do.
    if (g_bCoverFlowView) {
        for (QTreeWidgetItemIterator it(LeftTree); *it; ++it) {
            bool ok = false;
            const qlonglong id = (*it)->text(3).toLongLong(&ok);
            if (ok && uint64_t(id) == g_nShownFolderId) {
                m_pane->CheckViewButtons();
                return;
            }
        }
    }
    StopPlayer();
    g_bDetailsView = 0;
    g_bThumbView = 0;
    g_bColumnView = 0;
    g_bCoverFlowView = 1;
    m_pane->CheckViewButtons();

    ThumbSizeSlider->hide();
    ZoomOutLabel->hide();
    ZoomInLabel->hide();
    ThumbList->clear();
    ThumbList->hide();
    PreviewFrame->hide();
    PreviewLabel->hide();
    RightTree->show();
    CoverFlow->show();
    CoverFlowCaptionLabel->show();

    if (LeftTree->topLevelItemCount() == 0)
        return;
    m_pCoverItem = nullptr;
    for (QTreeWidgetItemIterator it(LeftTree, QTreeWidgetItemIterator::Selected); *it; ++it)
        m_pCoverItem = *it;
    if (QTreeWidgetItem *first = RightTree->topLevelItem(0)) {
        first->setSelected(false);
        first->setSelected(true);
    }
    if (!m_pCoverItem) {
        m_pCoverItem = LeftTree->topLevelItem(0);
        LeftTree->setCurrentItem(m_pCoverItem);
        m_pCoverItem->setSelected(true);
    }
    ClickToPreviewLabel->hide();
    ShowRightTreeAndCoverFlowItem(m_pCoverItem);
}

void ScanResults::SelectFlowViewSlide(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    if (!current)
        return;
    bool ok = false;
    const qulonglong id = current->text(2).toULongLong(&ok);
    if (!ok)
        return;
    for (int i = 0, n = CoverFlow->slideCount(); i < n; ++i) {
        if (CoverFlow->slideKey(i) == id) {
            g_nSelectedEntryId = CoverFlow->slideKey(i);
            CoverFlow->showSlide(i);
            CoverFlowCaptionLabel->setText(CoverFlow->slideName(i));
        }
    }
}

void ScanResults::PressedSlideIndex(unsigned long key)
{
    RightTree->clearSelection();
    QString name;
    for (int i = 0, n = CoverFlow->slideCount(); i < n; ++i) {
        if (CoverFlow->slideKey(i) == key)
            name = CoverFlow->slideName(i);
    }
    for (int i = 0, n = RightTree->topLevelItemCount(); i < n; ++i) {
        QTreeWidgetItem *row = RightTree->topLevelItem(i);
        bool ok = false;
        if (row->text(2).toULongLong(&ok) != key || !ok)
            continue;
        g_nSelectedEntryId = key;
        if (!name.isEmpty())
            CoverFlowCaptionLabel->setText(name);
        row->setSelected(true);
        RightTree->scrollToItem(row);
    }
}

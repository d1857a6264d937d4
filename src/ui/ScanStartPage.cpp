/*
 * Switches formats in both header lists, checks that one is enabled, and starts a region scan
 * through the results-window operations.
 */
#include "ui/ScanStartPage.h"

#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "ui/ResultsWindowLink.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QWidget>

void SetScanTypeGroup(QCheckBox *box, uint8_t group, bool checked)
{
    box->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    // Enabled holds 0 or 1.
    const uint8_t v = checked ? 1 : 0;
    // The settings list is walked for the group, and each matching entry's FormatId picks the
    // working entries to switch.
    for (HeaderEntry *h = theApp.g_pHeaderList; h; h = h->pNext) {
        if (h->Group != group)
            continue;
        h->Enabled = v;
        // Every working record of the format, not only the first: a format with several
        // signatures would otherwise keep scanning with its box unchecked.
        for (HeaderEntry *a = theApp.g_pActiveHeaders; a; a = a->pNext)
            if (a->FormatId == h->FormatId)
                a->Enabled = v;
    }
}

bool ScanTypesChosen()
{
    // One enabled working entry is enough. An empty working list counts as nothing chosen and
    // brings up the message.
    for (const HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        if (h->Enabled != 0)
            return true;
    theApp.ShowMediumMessage(
        QCoreApplication::translate("ScanStartPage", "No photo, audio & video format selected"),
        QCoreApplication::translate("ScanStartPage", "Please select at least one format to start scan."));
    return false;
}

void StartRegionScan(QWidget *results)
{
    // The stop flag is cleared before either operation runs, so the new scan does not begin with a
    // stop already requested.
    theApp.g_bStop = 0;
    ResultsWindow().showDriveInformation(results);
    // The drive information is shown first and the window last, after the scan has been started.
    ResultsWindow().startScan(results, quint64(theApp.g_nRegionStart), quint64(theApp.g_nRegionEnd));
    results->show();
}

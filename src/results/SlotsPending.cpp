/*
 * Every function here ignores its arguments and returns at once. A signal connected to one of them
 * has no effect, and a direct call changes no state.
 */
#include "results/ScanResults.h"

// Slots of the window still to be filled in.
void ScanResults::OnFlatMenuClicked() {}
void ScanResults::OpenHelp() {}
void ScanResults::OnPreferences() {}
void ScanResults::OnAbout() {}
void ScanResults::OnShowInfoClicked() {}
void ScanResults::OnHideInfoClicked() {}
void ScanResults::OnInitialSettings() {}
// The parameters are unnamed: the signatures match the window's declarations, but none of the
// values is used.
void ScanResults::OnProgressMaxValueForFile(quint32) {}
void ScanResults::OnProgressValueForSearching(quint32) {}
void ScanResults::OnProcessInfo(const QString &) {}
// OnProcessInfo is overloaded on one or three strings, so a function-pointer connect to it must
// pick one with qOverload or a cast.
void ScanResults::OnProcessInfo(const QString &, const QString &, const QString &) {}
void ScanResults::SetStatusMsg() {}
void ScanResults::SetStepProgressBar() {}
void ScanResults::SetMaxProgress(quint32) {}
void ScanResults::SetSectorReadAndFileFolder(const QString &, const QString &, quint32, const QString &, const QString &) {}
void ScanResults::OnSetFolderFound(const QString &) {}
void ScanResults::OnThumbSliderValueUpdate(int) {}
void ScanResults::OnStepChange(int) {}
void ScanResults::OnAbortProcess() {}
void ScanResults::OnCompleteProcess() {}
void ScanResults::HideMacFileProgressWidget(const QString &) {}
void ScanResults::OnRawRecoveryWidgetHide() {}
void ScanResults::SetIfNothingOnAbort() {}
void ScanResults::SetIfNothingFound() {}
void ScanResults::OnStop() {}
void ScanResults::OnBack() {}
void ScanResults::OnClose() {}
void ScanResults::OnMinimized() {}
void ScanResults::OnMaximized() {}
void ScanResults::OnSavedInformation() {}
void ScanResults::OnSaveFiles() {}
void ScanResults::OnSaveScanInfo() {}
void ScanResults::GetDirRawRecovery(void *, const QString &, char) {}
void ScanResults::SetDirTreeItem() {}
void ScanResults::GetFileFoundForPID(const QString &) {}
void ScanResults::OnResumeRecoveryInitialSettings() {}
void ScanResults::OnFileTypeVisible(bool) {}
void ScanResults::OnResumeMaxProgress(uint) {}
// ulong is unsigned long, whose width depends on the platform: 32 bits on 64-bit Windows and 64
// bits on most 64-bit Unix systems.
void ScanResults::OnResumeProgress(ulong, const QString &) {}
void ScanResults::OnUncheckAllSelectedItems(ulong) {}
void ScanResults::OnSavingWidgetHide() {}
void ScanResults::SavingFilesSectorRead(const QString &, ulong) {}
void ScanResults::SetInitialToolBarSettings() {}
void ScanResults::SetToolBarOptionsForSavings() {}
void ScanResults::OnSavingFinish() {}
void ScanResults::OnSavingProgress(int) {}
void ScanResults::OnFileSavingStart(const QString &) {}
void ScanResults::ShowRootChild() {}
void ScanResults::OnNormalList() {}
void ScanResults::OnFileList() {}
void ScanResults::OnFilteredList() {}
void ScanResults::OnThumbViewClicked() {}
void ScanResults::OnColumnViewClicked() {}
void ScanResults::OnDetailsViewClicked() {}
void ScanResults::OnCoverFlowViewClicked() {}
// Both the item and the column arrive unused; this item-and-column form matches QTreeWidget's item
// signals, which pass both.
void ScanResults::OnRightTreeWidgetItemShow(QTreeWidgetItem *, int) {}
void ScanResults::ListItemSelectionChanged(QListWidgetItem *) {}
void ScanResults::OpenFolderContentsInColumnView(QListWidgetItem *) {}
void ScanResults::OnRecoverFilesOnRightClick() {}
void ScanResults::OnRightTreeSelectionChange() {}
void ScanResults::CheckedRightTreeWidgetItem(QTreeWidgetItem *, int) {}
void ScanResults::OpenFolderContents(QTreeWidgetItem *, int) {}
void ScanResults::PressedSlideIndex(unsigned long) {}
void ScanResults::SelectFlowViewSlide(QTreeWidgetItem *, QTreeWidgetItem *) {}
void ScanResults::OnRightThumbSelectionChangeForColumnView() {}
void ScanResults::OnVerticalSliderChanged() {}
void ScanResults::OnRecover() {}
void ScanResults::OnSaveRequested() {}
void ScanResults::OnFilterStart() {}
// The shared pointer is taken by value, so the call holds one share of the entry until it returns
// and then drops it unused.
void ScanResults::GetItemPreview(std::shared_ptr<const DosDir>, const QString &) {}
// The image arrives by const reference and nothing keeps it, so no copy outlives the call.
void ScanResults::GetRunningPreview(const QImage &) {}

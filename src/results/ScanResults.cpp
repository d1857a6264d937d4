#include "results/ScanResults.h"

#include "media/GlobalApp.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>

ScanResults *g_pScanResultsWindow = nullptr;
ScanResults *g_pScanResults = nullptr;

uint8_t g_bResumeMode = 0;
uint8_t g_bScanInfoWritten = 0;
uint8_t g_bStopQuestionOpen = 0;
uint8_t g_bBusyNoticeOpen = 0;
uint8_t g_bThumbView = 0;
uint8_t g_bColumnView = 0;
uint8_t g_bCoverFlowView = 0;
uint8_t g_bDetailsView = 1;
uint8_t g_bExtracting = 0;
uint8_t g_bFillingView = 0;
uint8_t g_bShowPartialPreviewNotice = 1;
int32_t g_nThumbIconWidth = 62;
int32_t g_nThumbIconHeight = 62;
uint32_t g_nPreviewTempCounter = 0;
QRect g_ResultsWindowRect;
QString g_strSummaryNormal;
QString g_strSummaryFileList;
QString g_strSummaryFiltered;
QString g_strCurrentTypeName;

ScanResults::ScanResults(QWidget *parent)
    : QMainWindow(parent)
{
    setupUi(this);
    g_pScanResults = this;
    theApp.g_pScanResults = this;
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    g_ResultsWindowRect = geometry();
}

ScanResults::~ScanResults()
{
    theApp.g_bStop = 1;
    if (theApp.g_pScanResults == this)
        theApp.g_pScanResults = nullptr;
    if (g_pScanResults == this)
        g_pScanResults = nullptr;
}

void ScanResults::ResetForNewScan() {}
void ScanResults::ShowDriveInformation() {}
void ScanResults::StartScan(quint64, quint64) {}
void ScanResults::StartResume(const QString &path)
{
    g_bResumeMode = 1;
    m_resumeThread.Start(path);
}
uint8_t ScanResults::GetSourceDriveNumber() { return 0; }
void ScanResults::CreateRootEntry(int) {}
void ScanResults::AddFoundEntry(DosDir *, const char16_t *, int, int) {}
void ScanResults::FreeResults() {}
uint64_t ScanResults::GetFileTypeId(const QString &) { return 0; }
bool ScanResults::IsJpegFile(const QString &) { return false; }
bool ScanResults::IsCameraPhotoFile(const QString &) { return false; }
uint64_t ScanResults::GetThumbnailGroup(const QString &) { return 0; }
void ScanResults::FillFileTypeTree() {}
QIcon ScanResults::ItemIcon(const QString &, bool) { return {}; }
QString ScanResults::SizeText(uint64_t) { return {}; }
QTreeWidgetItem *ScanResults::FolderRow(uint64_t) const { return nullptr; }
void ScanResults::SetStatusText(QLabel *, const QString &) {}

void ScanResults::mousePressEvent(QMouseEvent *event)
{
    QMainWindow::mousePressEvent(event);
    ChromeMousePress(this, event, m_drag);
}
void ScanResults::mouseReleaseEvent(QMouseEvent *event)
{
    ChromeMouseRelease(this, event, m_drag);
    QMainWindow::mouseReleaseEvent(event);
}
void ScanResults::mouseMoveEvent(QMouseEvent *event)
{
    ChromeMouseMove(this, event, m_drag);
    QMainWindow::mouseMoveEvent(event);
}
void ScanResults::keyPressEvent(QKeyEvent *event) { QMainWindow::keyPressEvent(event); }
void ScanResults::closeEvent(QCloseEvent *event) { QMainWindow::closeEvent(event); }

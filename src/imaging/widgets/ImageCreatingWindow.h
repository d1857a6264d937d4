#pragma once

#include "imaging/ImagingOutcome.h"
#include "imaging/QCreateImageThread.h"
#include "ui/ExtendedMessageDlg.h"
#include "ui/FramelessPage.h"

#include <QPointer>

#include <cstdint>

class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;
class QRoundProgressBar;
struct DriveEntry;

// 1 while the imaging page has handed a destination over; StartImaging starts only then.
extern uint8_t g_bImagingRequested;

// Records an image in the settings' ring of the last ten images (the saved-scans page lists them).
void AddImageToHistory(const QString &path);

// The page that runs one imaging: what is imaged (kind, name, first and end sector), where the
// image goes, a round progress bar, the sector being read and Stop. At the end it tells the user
// what was made and opens the drive-selection page with the new image selected; when no image
// could be kept it says why and goes back to the imaging page (OnGoBack()).
class ImageCreatingWindow : public FramelessPage
{
    Q_OBJECT
public:
    explicit ImageCreatingWindow(QWidget *parent = nullptr);
    ~ImageCreatingWindow() override;

    // Starts an imaging of `source` into `destination` over the sectors first .. end (decimal texts).
    void StartImaging(DriveEntry *source, const QString &destination, const QString &firstSector,
                      const QString &endSector);

    QCreateImageThread &Worker() { return m_worker; }
    QRoundProgressBar *ProgressBar() const { return m_pProgressBar; }
    // The stop question while it is open (tests answer it).
    ExtendedMessageDlg *StopQuestion() const { return m_pStopQuestion; }

public slots:
    void CreateImageDisplayLableForDisk(QString name, ulong firstSector, ulong endSector, uint stepMegabytes);
    void CreateImageMaxProgressForDisk();
    void CreateImageProgValForDisk(ulong value);
    void CreateImageSectorReadForDisk(QString sectorText, QString megabyteText);
    void BadSectorProgressForDisk(uint step);
    void OnCreateImageOutcome(ImagingOutcome outcome);
    void OnCreateImageResult();
    void OnCreateImageResult_Abort();
    void OnStopScan();
    void OpenHelp();
    void OnPreferences();
    void OnSettings() {}

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void ShowResult(bool aborted);

public:
    QLabel *TopDescLabel = nullptr, *DrivePixmapLabel = nullptr, *DriveTypeLabel1 = nullptr,
           *DriveTypeLabel2 = nullptr, *StartSectorLabel1 = nullptr, *StartSectorLabel2 = nullptr,
           *EndSectorLabel1 = nullptr, *EndSectorLabel2 = nullptr, *label = nullptr, *DestPathLabel = nullptr,
           *DestPathInfoLabel = nullptr, *ReadingSectorLabel = nullptr;
    QFrame *BottomFrame = nullptr, *DetailsFrame = nullptr, *GraphFrame = nullptr;
    QWidget *ProgressWidget = nullptr;
    QPushButton *StopButton = nullptr;

private:
    QCreateImageThread m_worker;
    QRoundProgressBar *m_pProgressBar = nullptr;
    QPointer<ExtendedMessageDlg> m_pStopQuestion;
    ImagingOutcome m_outcome;
    QString m_previousDestPath; // the drive page's image before this imaging, kept when none is made
    bool m_running = false;
};

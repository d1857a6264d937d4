#pragma once

#include "settings/FileTypeChoice.h"

#include "ui_FileListWidget.h"

#include <QIcon>
#include <QList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;

// The table style sheet the file-types page shares with the other signature tables: scroll bars from
// the ScrollBar pictures and selected items on #3399FF.
QString SignatureTableStyleSheet();

// The saved-scans page, set when it is made: while it is shown its Photo, Audio and Video boxes follow
// the tables as the drive page's do.
extern QWidget *g_pResumeRecoveryWindow;

// The file-types page of the advanced settings dialog: one collapsible table per group (photo, audio,
// video) with a check mark per row and a three-state box on each group's head. A check writes the
// Enabled byte of theApp.g_pHeaderList at once; ApplyCheckStates copies the choice into the working
// list the scans read and into the Photo, Audio and Video boxes of the visible task page.
//
// Each row stands for the records of its group that share FormatId, SoftwareName and Extension, and
// every check on it writes all of them (see FileTypeChoice.h).
class FileListWidget : public QWidget, public Ui::FileListWidget
{
    Q_OBJECT
public:
    explicit FileListWidget(QWidget *parent = nullptr);

    // Reloads both signature lists from "HeaderFile.cfg" (a missing or unreadable file leaves them empty).
    static void LoadHeaderFile();
    // Refills the tables from theApp.g_pHeaderList and opens the photo table alone.
    void ShowFileTypes();
    // Copies the choice into theApp.g_pActiveHeaders and the boxes of the visible task page.
    void ApplyCheckStates();
    // The type badge of a format id, for 48 x 48 times the factor; empty where no picture applies.
    static QIcon GetFormatIcon(int formatId);

    void FillPhotoTable();
    void FillAudioTable();
    void FillVideoTable();
    void UpdateGroupCheckBoxes();
    void UpdatePagePhotoCheckBox();
    void UpdatePageAudioCheckBox();
    void UpdatePageVideoCheckBox();

public slots:
    void OnPhotoButtonClicked();
    void OnAudioButtonClicked();
    void OnVideoButtonClicked();
    void OnPhotoChecked(bool checked);
    void OnAudioChecked(bool checked);
    void OnVideoChecked(bool checked);
    // A check mark changed, by the mouse or the keyboard.
    void PhotoUpdateHeaderList(int row, int column);
    void AudioUpdateHeaderList(int row, int column);
    void VideoUpdateHeaderList(int row, int column);

public:
    QScrollArea *m_pScrollArea = nullptr;
    QLabel *m_pContent = nullptr;
    QTableWidget *m_pPhotoTable = nullptr;
    QTableWidget *m_pAudioTable = nullptr;
    QTableWidget *m_pVideoTable = nullptr;
    int m_nContentWidth = 0;
    int m_nContentHeight = 0;

private:
    // What differs between the photo, audio and video members.
    struct Group
    {
        uint8_t id;
        QTableWidget *table;
        QCheckBox *box;
        QPushButton *button;
        QFrame *frame;
        QList<FileTypeRow> rows;
    };

    Group &group(uint8_t id);
    QTableWidget *makeTable(QWidget *frame, float factor);
    void fillTable(Group &g);
    void toggleTable(Group &g);
    void checkGroup(Group &g, bool checked);
    void updateHeaderList(Group &g, int row, int column);
    void updatePageBox(Group &g);
    static Qt::CheckState stateOfTable(const QTableWidget *table);
    void resizeContent();

    QList<Group> m_groups; // photo, audio, video
    bool m_bFilling = false;
};

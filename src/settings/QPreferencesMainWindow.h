#pragma once

#include "ui/WindowChrome.h"

#include "ui_PreferencesMainWin.h"

#include <QDialog>

class AdvancePreference;
class GeneralPreference;
class QFrame;
class QLabel;
class QPushButton;
class UpdatePreference;

// The preferences window: three pages chosen in its tool bar (Preview, Add Header, Update), a Close
// button and, on the Add Header page, the button that adds the described signature. One window lives
// for the whole run, hidden between uses; building it stores the preview defaults and starts the
// silent update check. Leaving it by Close or by closing it stores the preview preferences.
class QPreferencesMainWindow : public QDialog, public Ui::PreferencesMainWin
{
    Q_OBJECT

public:
    explicit QPreferencesMainWindow(QWidget *parent = nullptr);

    // Prepare the window on a page; the caller shows it.
    void ShowGeneralPage();
    void ShowAddHeaderPage();
    // Shows `window` on its general page when it is the preferences window (the pages hold it as a
    // plain widget); nothing for any other.
    static void ShowOnGeneralPage(QWidget *window);

    UpdatePreference *m_pUpdatePage = nullptr;
    QPushButton *m_pPreviewButton = nullptr;
    QPushButton *m_pAddHeaderToolButton = nullptr;
    QPushButton *m_pUpdateButton = nullptr;
    GeneralPreference *m_pPreviewPage = nullptr;
    AdvancePreference *m_pAddHeaderPage = nullptr;
    QPushButton *m_pHelpButton = nullptr;
    QPushButton *m_pCloseButton = nullptr;
    QPushButton *m_pAddHeaderButton = nullptr;
    QLabel *m_pCornerIcon = nullptr;
    QLabel *m_pTitleLabel = nullptr;
    QLabel *m_pBlankTitle[4] = {nullptr, nullptr, nullptr, nullptr};
    QFrame *m_pOuterFrame = nullptr;

public slots:
    void OnGeneralOptions();
    void OnAdvancedOptions();
    void OnUpdateOptions();
    void OpenHelp();
    void OnFinalSettingsClicked();
    void OnAddNewHeaderClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildFrame();
    void ResetAddHeaderPanels();
    // Shows one frame and its page and fixes the window at width x height (times the factor).
    void ShowPage(QPushButton *tool, QLabel *frameLabel, QWidget *page, bool addHeaderButton, int width,
                  int height);

    DragOffset m_drag;
};

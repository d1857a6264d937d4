#pragma once

#include "ui/WindowChrome.h"

#include "ui_ShowUpdateAvail.h"

#include <QDialog>
#include <QPointer>

class QDownloadApp;

// The offer of a newer version: names it, offers Update (the download) and Cancel, and for a new
// major release a link to the update page. The texts from the server are shown as plain text.
class QShowUpdate : public QDialog, public Ui::ShowUpdateAvail
{
    Q_OBJECT

public:
    explicit QShowUpdate(QWidget *parent = nullptr);

    void SetUpdateText();
    void SetUpdateLink();
    QDownloadApp *DownloadWindow() const;

public slots:
    void DownloadApp();
    void CancelDownload();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    DragOffset m_drag;
    QPointer<QDownloadApp> m_pDownload;
};

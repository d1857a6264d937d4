#pragma once

#include "ui/WindowChrome.h"
#include "settings/UpdateFetch.h"

#include "ui_DownloadUpdate.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDialog>

#include <memory>

class QSaveFile;

// The download of a newer version. It fetches the release package and its "<package>.sha256" from
// the update address, over https only, and keeps the package in the user's download folder (under a
// name not taken yet) only when its length and SHA-256 match; then it names the file and can open
// its folder. Nothing is installed or started: the user installs the package with the system's
// package manager. Closing the window ends the transfer and leaves nothing behind.
class QDownloadApp : public QDialog, public Ui::DownloadUpdate
{
    Q_OBJECT

public:
    explicit QDownloadApp(QWidget *parent = nullptr);
    ~QDownloadApp() override;

    void StartDownload();

    bool IsRunning() const { return m_fetch.IsRunning(); }
    // The verified package, once kept.
    QString SavedPath() const { return m_strSavedPath; }

public slots:
    void updateDataReadProgress(qint64 done, qint64 total);
    void OpenFolder();
    void reject() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    enum class Stage
    {
        Checksum,
        Package,
        Ended
    };
    void httpDownloadRequestFinished(bool ok);
    void StartPackage();
    void FinishPackage();
    void ShowFailure(const QString &reason);
    void Discard();

    UpdateFetch m_fetch;
    Stage m_stage = Stage::Checksum;
    QUrl m_packageUrl;
    QByteArray m_checksumFile;
    QByteArray m_expectedHash;
    QString m_strFolder;
    QString m_strTarget;
    QString m_strSavedPath;
    std::unique_ptr<QSaveFile> m_pFile;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    qint64 m_nStartMs = 0;
    bool m_bClosing = false;
    bool m_bFailed = false;
    DragOffset m_drag;
};

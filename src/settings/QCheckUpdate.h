#pragma once

#include "settings/UpdateFetch.h"

#include "ui_CheckUpdate.h"

#include <QByteArray>
#include <QDialog>
#include <QPointer>

class QShowUpdate;

// One update check: fetches the version file named by the partner key's UpdateLink and compares it
// with the installed Version. A newer version opens the offer window (a child of the checker);
// otherwise the check ends with NoUpdateAvailable() or CheckFailed(reason), which only a check the
// user started reports. The checker itself is never shown.
class QCheckUpdate : public QDialog, public Ui::CheckUpdate
{
    Q_OBJECT

public:
    // Starts the check at once; the result arrives through the event loop.
    explicit QCheckUpdate(QWidget *parent = nullptr);

    // The version file's place in the private update folder, and the default place of a package.
    static void SetLocalPaths();
    void SendRequest();

    bool IsRunning() const { return m_bRunning; }
    QShowUpdate *OfferWindow() const;

signals:
    void NoUpdateAvailable();
    void CheckFailed(const QString &reason);

private:
    void httpRequestFinished(bool ok);
    void Fail(const QString &reason);

    UpdateFetch m_fetch;
    QByteArray m_body;
    int m_nEvaluations = 0;
    bool m_bRunning = false;
    QPointer<QShowUpdate> m_pOffer;
};

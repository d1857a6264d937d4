#pragma once

#include "ui_UpdateSettingsWdgt.h"

#include <QPointer>
#include <QWidget>

class QCheckUpdate;

// The Update page of the preferences window. Building it runs the silent start-up check; "Check
// for updates now" runs it again and, unlike the silent one, says when there is nothing newer or
// the check failed. One check runs at a time.
class UpdatePreference : public QWidget, public Ui::UpdateSettingsWdgt
{
    Q_OBJECT

public:
    explicit UpdatePreference(QWidget *parent = nullptr);

    QCheckUpdate *Checker() const;

public slots:
    void CheckUpdate();
    void OnCheckUpdate();
    void OnNoUpdateAvailable();
    void OnCheckFailed(const QString &reason);

private:
    QPointer<QCheckUpdate> m_pChecker;
};

#pragma once

// A worker of the results window whose real work lives elsewhere and is not built yet: the resume
// of a saved scan. It keeps the interface the window connects to and does no work; replace it by
// including the real one once it exists.

#include "recovery/QConvertImageThread.h"
#include "recovery/QPreviewThread.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <cstdint>

// Reads a scan-information file and feeds the result store (not built: a start reports an error).
class QResumeRecoveryThread : public QThread
{
    Q_OBJECT

public:
    explicit QResumeRecoveryThread(QObject *parent = nullptr)
        : QThread(parent)
    {
    }
    void Start(const QString &path);
    QString Path() const { return m_strPath; }

signals:
    void ErrorInFile(const QString &text);
    void HintForConnectDrive(const QString &text);
    void ResumeRecoveryInitialSettings();
    void FileTypeVisible(bool visible);
    void ResumeMaxProgress(uint value);
    void ResumeProgress(ulong value, const QString &text);
    void AbortProcess();
    void HideMacFileSysWidget(const QString &summary);
    void OnRawRecoveryWidgetHide();
    void ShowRootDirChild();
    void CheckIfNoDataFound();
    void CompleteProcess();

private:
    QString m_strPath;
};

#pragma once

// The resume worker of the results window: reads a scan-information file and feeds the result store.
// Resuming is not built; this one keeps the interface the window connects to and refuses every
// file. The resume part replaces it.

#include <QString>
#include <QThread>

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

#pragma once

// Workers of the results window whose real work lives elsewhere and is not built yet: the resume
// of a saved scan, the preview during a scan and the thumbnail rebuild. Each keeps the
// interface the window connects to; none does any work. Replace a class here by including the real
// one once it exists.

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

// Previews during a file-system scan. Here it only records what it was asked to preview.
class QPreviewThread : public QThread
{
    Q_OBJECT

public:
    explicit QPreviewThread(QObject *parent = nullptr)
        : QThread(parent)
    {
    }
    void StartPreview(uint64_t entryId, const QString &name);
    QList<uint64_t> RequestedIds() const;
    void Wake() { m_condition.wakeAll(); }

signals:
    void SetPixmap(const QImage &image);

private:
    mutable QMutex m_mutex;
    QWaitCondition m_condition;
    QList<uint64_t> m_requested;
};

// Starts a thumbnail rebuild of the icon view (comes with the views).
class QConvertImageThread : public QThread
{
    Q_OBJECT

public:
    explicit QConvertImageThread(QObject *parent = nullptr)
        : QThread(parent)
    {
    }
    void Wake() { m_condition.wakeAll(); }

signals:
    void ConvertImage();

protected:
    // Asks the window for the rebuild and ends; QThread's own run() would wait in an event loop that
    // nothing ever ends, and the window's close would wait for it.
    void run() override { emit ConvertImage(); }

private:
    QMutex m_mutex;
    QWaitCondition m_condition;
};

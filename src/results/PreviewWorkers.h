#pragma once

// The preview workers of the results window: the previews during a scan and the thumbnails of the
// icon view. The previews are not built; these keep the interface the window connects to and do no
// work (the scan preview records what it was asked). The previews part replaces them.

#include <QImage>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <cstdint>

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

// Rebuilds the thumbnails of the icon view (comes with the previews). Until then a start asks the
// window for the rebuild and ends, so that the window's destructor, which waits for it, returns.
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

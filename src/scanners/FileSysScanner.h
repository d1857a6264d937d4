#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

// The base of the file-system scanners (FAT, exFAT, NTFS): the range a scan covers, the scan step
// each scanner brings, and the progress signals the file-system worker relays.
class FileSysScanner : public QObject
{
    Q_OBJECT

public:
    ~FileSysScanner() override = default;

    // Forgets the range; a scanner that keeps more state clears it too.
    virtual void Reset();
    // The range of the scan, in sectors of the device (end is one past the last).
    virtual void SetRange(uint64_t first, uint64_t end);
    // The whole scan over the range; callers pass 0 and the flag has no effect.
    virtual void Scan(int flag) = 0;

    uint64_t m_nStartSector = 0;
    uint64_t m_nEndSector = 0;

signals:
    void SetMaxProgressValue(quint32 value);
    void SetProgressValue(quint32 value);
    void ProcessInfo(const QString &text);
    void ProcessInfo(const QString &progress, const QString &elapsed, const QString &left);
    void SetStatusMsg();
    void StepProgressBar();
};

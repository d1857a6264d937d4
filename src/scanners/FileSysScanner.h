#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

// What the workers relay from the exFAT and NTFS scanners: the range they scan and the progress
// signals. Each scanner brings its own Scan.
class FileSysScanner : public QObject
{
    Q_OBJECT

public:
    void Reset();
    void SetRange(uint64_t first, uint64_t end);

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

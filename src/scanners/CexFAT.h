#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

// The exFAT scanner. For now it keeps its range and its scan finds nothing; the exFAT walk and
// carving come later behind the same operations and signals.
class CexFAT : public QObject
{
    Q_OBJECT

public:
    CexFAT();
    ~CexFAT() override;

    void Reset();
    void SetRange(uint64_t first, uint64_t end);
    void Scan(int flag);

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

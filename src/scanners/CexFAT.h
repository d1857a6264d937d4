#pragma once

#include "scanners/FileSysScanner.h"

// The exFAT scanner. For now it keeps its range and its scan finds nothing; the exFAT walk and
// carving come later behind the same operations and signals.
class CexFAT : public FileSysScanner
{
    Q_OBJECT

public:
    CexFAT();
    ~CexFAT() override;

    void Scan(int flag) override;
};

#pragma once

#include "scanners/FileSysScanner.h"

// The NTFS scanner. For now it keeps its range and its scan finds nothing; the NTFS walk and
// carving come later behind the same operations and signals.
class NTFileSys : public FileSysScanner
{
    Q_OBJECT

public:
    NTFileSys();
    ~NTFileSys() override;

    void Scan(int flag) override;
};

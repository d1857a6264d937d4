/*
 * Sets or clears the scan's sector range; the end is one past the last sector.
 */
#include "scanners/FileSysScanner.h"

void FileSysScanner::Reset()
{
    m_nStartSector = 0;
    m_nEndSector = 0;
}

void FileSysScanner::SetRange(uint64_t first, uint64_t end)
{
    m_nStartSector = first;
    m_nEndSector = end;
}

#include "scanners/CexFAT.h"

#include "media/GlobalApp.h"

CexFAT::CexFAT()
{
    theApp.m_deleteExFat = [](CexFAT *p) { delete p; };
}

CexFAT::~CexFAT() = default;

void CexFAT::Reset()
{
    m_nStartSector = 0;
    m_nEndSector = 0;
}

void CexFAT::SetRange(uint64_t first, uint64_t end)
{
    m_nStartSector = first;
    m_nEndSector = end;
}

void CexFAT::Scan(int flag)
{
    Q_UNUSED(flag);
}

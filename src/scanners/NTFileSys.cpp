#include "scanners/NTFileSys.h"

#include "media/GlobalApp.h"

NTFileSys::NTFileSys()
{
    theApp.m_deleteNtfs = [](NTFileSys *p) { delete p; };
}

NTFileSys::~NTFileSys() = default;

void NTFileSys::Reset()
{
    m_nStartSector = 0;
    m_nEndSector = 0;
}

void NTFileSys::SetRange(uint64_t first, uint64_t end)
{
    m_nStartSector = first;
    m_nEndSector = end;
}

void NTFileSys::Scan(int flag)
{
    Q_UNUSED(flag);
}

/*
 * Constructs the exFAT scanner, registering its deleter with the app; Scan does nothing.
 */
#include "scanners/CexFAT.h"

#include "media/GlobalApp.h"

CexFAT::CexFAT()
{
    theApp.m_deleteExFat = [](CexFAT *p) { delete p; };
}

CexFAT::~CexFAT() = default;

void CexFAT::Scan(int flag)
{
    Q_UNUSED(flag);
}

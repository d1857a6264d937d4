/*
 * Constructs the scanner, registering its deleter with the app; Scan ignores its flag and finds
 * nothing.
 */
#include "scanners/NTFileSys.h"

#include "media/GlobalApp.h"

NTFileSys::NTFileSys()
{
    theApp.m_deleteNtfs = [](NTFileSys *p) { delete p; };
}

NTFileSys::~NTFileSys() = default;

void NTFileSys::Scan(int flag)
{
    Q_UNUSED(flag);
}

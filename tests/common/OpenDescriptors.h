#pragma once

// The descriptors this process has open, for tests that check a medium is closed after its reads.

#include <QDir>

inline int OpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                   .size());
}

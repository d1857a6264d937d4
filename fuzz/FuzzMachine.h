#pragma once

#include "platform/LinuxDrives.h"

// The machine the removable disks are asked about: disk 0 ("sdz") tells its identity; with
// `silentDisk`, disk 1 ("sdy") is there too and cannot.
inline void InstallFuzzMachine(bool silentDisk = true)
{
    LinuxMachine machine;
    LinuxDisk told;
    told.number = 0;
    told.name = QStringLiteral("sdz");
    told.node = QStringLiteral("/nonexistent/sdz");
    told.removable = true;
    told.identityReadable = true;
    told.model = QStringLiteral("Fuzz Card Reader");
    told.serial = QStringLiteral("FZ-0001");
    machine.disks = {told};
    if (silentDisk) {
        LinuxDisk silent = told;
        silent.number = 1;
        silent.name = QStringLiteral("sdy");
        silent.node = QStringLiteral("/nonexistent/sdy");
        silent.identityReadable = false;
        machine.disks.push_back(silent);
    }
    LinuxDrives::Install(machine);
}

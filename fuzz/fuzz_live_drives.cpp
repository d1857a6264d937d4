// libFuzzer entry: the live drive list over a made-up machine. The input is a list of files of a
// tree that stands in for /sys, /dev, /proc/self/mountinfo and udev's data (the roots the drive
// list takes); the device nodes under dev/ are disk and volume images written from the input. One
// input so drives the sysfs, mountinfo, udev and SCSI-page parsers, the file-system probe, and the
// boot sectors and partition tables behind them: BuildDriveList (MapVolumesToDisks,
// ResolveUnformattedVolumes, the volume boot-sector reads) and the disk identities. Nothing is sent
// to a device. Seeds come from make_machine_seeds.py; build and run: see fuzz/README.
//
// Input: three parts per file of the tree, as TreeInput.h reads them.
//
// fuzz-max-len: 262144
// fuzz-seeds: machine

#include "DriveListCheck.h"
#include "InputParts.h"
#include "TreeInput.h"
#include "media/DiskIdentity.h"
#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "platform/DeviceTable.h"
#include "platform/LinuxDrives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_root;

// What the drive list promises whatever the machine holds: letters C: to Z:, each once and in
// order, at most 24 disks; no volume left unresolved, each placed on a listed disk or read through
// its own letter, never ending before it starts.
void CheckMachine()
{
    const LinuxMachine machine = LinuxDrives::Current();
    if (machine.disks.size() > size_t(DeviceTable::kMaxDisks))
        std::abort();
    char previous = 'B';
    for (const LinuxVolume &volume : machine.volumes) {
        if (volume.letter <= previous || volume.letter > 'Z')
            std::abort();
        previous = volume.letter;
    }
    for (const DriveEntry *e = g_pDriveList; e; e = e->Next) {
        if (e->Kind == RawVolume)
            std::abort();
        const VolumeDetail *v = VolumeDetailOf(e);
        if (!v)
            continue;
        if (v->EndSector < v->StartSector)
            std::abort();
        if (v->IoDrive >= 0x80 ? !DeviceTable::instance().disk(v->IoDrive - 0x80) : v->IoDrive != v->Letter)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_root = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quarvel-fuzz-machine-XXXXXX"));
    std::atexit([] { g_root.reset(); });
    return g_root->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    const QString root = g_root->path() + QStringLiteral("/m");
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const std::vector<QByteArray> parts = SplitInputParts(data, size, 3 * 512);
    for (size_t i = 0; i < parts.size(); i += 3)
        tree_input::MakeEntry(root, canonicalRoot, parts[i], InputPart(parts, i + 1), InputPart(parts, i + 2));

    DriveRoots roots;
    roots.sys = root + QStringLiteral("/sys");
    roots.dev = root + QStringLiteral("/dev");
    roots.mountinfo = root + QStringLiteral("/mountinfo");
    roots.udev = root + QStringLiteral("/udev");
    LinuxDrives::SetRoots(roots);
    {
        CCreateDiskDriveList list;
        list.BuildDriveList();
        CheckDriveList();
        CheckMachine();
        // Every disk's identity, removable ones included, as the disk information panel asks.
        // A volume's letter and a missing record name no disk.
        DiskIdentity none;
        if (GetDiskIdentity(2, &none) || GetDiskIdentity(0x80, nullptr))
            std::abort();
        for (int n = 0; n < DeviceTable::kMaxDisks; ++n) {
            DiskIdentity identity;
            GetDiskIdentity(uint8_t(0x80 + n), &identity);
            if (identity.Model[sizeof identity.Model - 1] || identity.Serial[sizeof identity.Serial - 1] ||
                identity.Firmware[sizeof identity.Firmware - 1])
                std::abort();
        }
    }
    FreeDriveLists();
    LinuxDrives::Install(LinuxMachine{});
    DeviceTable::instance().clear();
    return 0;
}

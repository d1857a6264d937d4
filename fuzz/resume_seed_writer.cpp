// Seeds of fuzz_resume_scan, made by the program itself: each test volume (FAT12, FAT16, exFAT of
// 4 KiB and of 512-byte clusters, NTFS) is scanned by its scanner with every type selected, as a
// volume of a disk, as a volume inside a disk image file and as the image of a volume, and its
// results are saved as the results window saves them; raw scans of a disk with photos too (a disk
// image, a fixed and a removable disk).
// Each saved file becomes inputs of the entry (its framing: fuzz_resume_scan.cpp) with the sectors
// the resume reads and control bytes for a direct run, a run on the worker's thread stopped by the
// user with the page's check first, and a run whose drive list shows a differing entry first.
//   resume_seed_writer <fixtures folder> <out folder>
// Run by make_resume_seeds.sh from the fuzz build.

#include "VolumeScanKit.h"
#include "FuzzMachine.h"

#include "carving/RawFileSys.h"
#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "media/ImageTrailer.h"
#include "media/ScanResultsSink.h"
#include "media/SectorAccess.h"
#include "platform/DeviceTable.h"
#include "platform/LinuxDrives.h"
#include "platform/SectorSource.h"
#include "resume/ScanInfoSave.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint8_t kVolumeCode = 6;
constexpr uint32_t kVolumeStart = 2048;
constexpr int kBootRegionSectors = 13; // the boot sector and the copies at 6 and 12

// The entry's control byte 0 and 3.
constexpr uint8_t kListSource = 0x01, kListOther = 0x02, kImageFile = 0x04, kOnThread = 0x10, kStopAt = 0x20;
constexpr uint8_t kCheckFirst = 0x01, kAskIdentity = 0x10;

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Files every entry into the result indexes as the results window does, so the save finds them.
class FilingResults : public ScanResultsSink
{
public:
    void CreateRootEntry(FsCode fsCode) override
    {
        DosDir root{};
        root.nId = fsCode == FsFat ? 1 : fsCode == FsNtfs ? 5 : 0;
        root.nParentId = fsCode == FsExFat ? uint64_t(-1) : 0;
        root.bAttributes = FatAttribute::Folder;
        File(root, QString());
    }
    void AddFoundEntry(DosDir *entry, const char16_t *name, FsCode, EntryKind) override
    {
        entry->bMarkNormal = 3;
        File(*entry, QString::fromUtf16(name, qsizetype(WideStrLen255(name))));
    }
    static void File(DosDir record, const QString &name)
    {
        record.pTreeItem = nullptr;
        QMutexLocker lock(&theApp.g_ResultsLock);
        if (theApp.g_EntryById.contains(record.nId))
            return;
        auto *ref = new DosDirRef(record, name);
        theApp.g_EntryById.insert(record.nId, ref);
        theApp.g_ChildrenByParent.insert(record.nParentId, ref);
        theApp.g_ParentById.insert(record.nId, record.nParentId);
        theApp.g_EntryIds.append(record.nId);
    }
};

void Forget()
{
    theApp.ResetScanState();
    theApp.g_EntryIds.clear();
    FreeFolderCounts();
    FreeDriveLists();
    theApp.g_bImageMode = 0;
    theApp.g_strImagePath.clear();
    DeviceTable::instance().removeVolume(kVolumeCode);
}

QByteArray Part(const QByteArray &bytes)
{
    const qsizetype n = std::min<qsizetype>(bytes.size(), 0xFFFF);
    QByteArray out;
    out.append(char(n & 0xFF)).append(char(n >> 8)).append(bytes.left(n));
    return out;
}

int g_written = 0;

// Writes the inputs of one saved scan: the sectors the resume reads and the file, run directly, on
// the worker's thread stopped by the user after the page's check, and after an entry of the drive
// list that differs from the source in one field (each field in turn when `everyField`).
void WriteInputs(const QString &out, const QString &name, uint8_t source, const QByteArray &disk,
                 const QByteArray &volume, const QByteArray &tail, const QByteArray &scanFile,
                 bool everyField = false)
{
    const QByteArray parts = Part(disk) + Part(volume) + Part(tail) + scanFile;
    const auto write = [&](const QString &suffix, uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3) {
        const QByteArray bytes = Part(QByteArray() + char(c0) + char(c1) + char(c2) + char(c3)) + parts;
        if (!WriteAll(QDir(out).filePath(name + QLatin1Char('-') + suffix), bytes))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
    };
    write(QStringLiteral("direct"), source, 0, 0, 0);
    write(QStringLiteral("stopped"), source | kOnThread | kStopAt, 0, 3, kCheckFirst | kAskIdentity);
    if (everyField) {
        for (uint8_t field = 0; field < 10; ++field)
            write(QStringLiteral("other-first-%1").arg(field), source | kListOther | kListSource, field, 0,
                  kCheckFirst);
    } else {
        write(QStringLiteral("other-first"), source | kListOther, uint8_t(g_written % 10), 0, kCheckFirst);
    }
    ++g_written;
}

QString SaveScan(const QTemporaryDir &temp)
{
    const QString path = temp.filePath(QStringLiteral("scan.DAT"));
    const QDateTime when(QDate(2026, 12, 13), QTime(4, 56, 47));
    return WriteScanInformation(path, when) == ScanInfoSaveResult::Saved ? path : QString();
}

enum class Family
{
    Fat,
    ExFat,
    Ntfs
};

void Scan(Family family, uint64_t first, uint64_t end)
{
    FilingResults results;
    theApp.g_pScanResults = &results;
    theApp.g_bStop = 0;
    FileSysScanner *scanner = nullptr;
    switch (family) {
    case Family::Fat:
        scanner = theApp.g_pDosPartition = new CDosPartition;
        break;
    case Family::ExFat:
        scanner = theApp.g_pExFat = new CexFAT;
        break;
    case Family::Ntfs:
        scanner = theApp.g_pNtfs = new NTFileSys;
        break;
    }
    scanner->SetRange(first, end);
    scanner->Scan(0);
    theApp.g_pScanResults = nullptr;
}

uint8_t FamilyCode(Family family)
{
    return family == Family::Fat     ? FsFamilyCode::Fat
           : family == Family::ExFat ? FsFamilyCode::ExFat
                                     : FsFamilyCode::Ntfs;
}

uint8_t PartitionType(Family family)
{
    return family == Family::Fat ? 0x06 : family == Family::ExFat ? 0x07 : 0x07;
}

QByteArray Mbr(uint8_t type, uint32_t start, uint32_t count)
{
    QByteArray b(512, '\0');
    b[446 + 4] = char(type);
    for (int i = 0; i < 4; ++i) {
        b[446 + 8 + i] = char(start >> (8 * i));
        b[446 + 12 + i] = char(count >> (8 * i));
    }
    b[510] = char(0x55);
    b[511] = char(0xAA);
    return b;
}

// One test volume saved three ways.
// `front`: the sectors of the volume the volume seed keeps, at least its boot region; a volume whose
// root folder lies among them gets a seed with its boot region zeroed as well, where a resume finds
// the layout from the volume's structures.
void VolumeSeeds(const QString &out, const QString &name, const QByteArray &volume, Family family,
                 int front = kBootRegionSectors)
{
    const uint32_t sectors = uint32_t(volume.size() / 512);
    const QByteArray boot = volume.left(qsizetype(std::max(front, kBootRegionSectors)) * 512);
    const QString date = QStringLiteral("2026/12/1 Tue 10:00:00");

    // A volume of a disk connected now, from sector 2048.
    {
        QTemporaryDir temp;
        DeviceSlot slot;
        slot.source = std::make_shared<MemorySectorSource>(QByteArray(kVolumeStart * 512, '\0') + volume);
        DeviceTable::instance().setVolume(kVolumeCode, slot);
        DriveEntry *entry = AppendDriveEntry(Volume);
        SetFieldText(entry->Name, QStringLiteral("CARD (/media/card)"));
        entry->NameBytes = uint32_t(2 * FieldText(entry->Name).size());
        SetFieldText(entry->SizeText, sizeof entry->SizeText, QByteArray("8.00 MB"));
        VolumeDetail *v = AttachVolumeDetail(entry);
        SetFieldText(v->Label, QStringLiteral("CARD"));
        v->IoDrive = kVolumeCode;
        v->FsFamily = FamilyCode(family);
        v->StartSector = kVolumeStart;
        v->TotalSectors = sectors;
        v->EndSector = kVolumeStart + sectors;
        v->TotalBytes = uint64_t(sectors) * 512;
        g_pSelectedDrive = entry;
        Scan(family, kVolumeStart, kVolumeStart + sectors);
        const QString saved = SaveScan(temp);
        if (!saved.isEmpty()) {
            WriteInputs(out, name + QStringLiteral("-volume"), kListSource, QByteArray(), boot, QByteArray(),
                        ReadAll(saved));
            if (front > kBootRegionSectors) {
                QByteArray lost = boot;
                lost.replace(0, kBootRegionSectors * 512, QByteArray(kBootRegionSectors * 512, '\0'));
                WriteInputs(out, name + QStringLiteral("-volume-noboot"), kListSource, QByteArray(), lost,
                            QByteArray(), ReadAll(saved));
            }
        }
        Forget();
    }

    // The volume inside a disk image file, and the image of the volume alone.
    for (const bool inDisk : {true, false}) {
        QTemporaryDir temp;
        const QString image = temp.filePath(QStringLiteral("card disk.img"));
        DriveEntry *source = AppendDriveEntry(inDisk ? FixedDisk : Volume);
        QByteArray sectorBytes;
        QByteArray first;
        if (inDisk) {
            DiskDetail *d = AttachDiskDetail(source);
            d->TotalSectors = kVolumeStart + sectors;
            d->BytesPerSector = 512;
            d->Identity = new DiskIdentity;
            std::strcpy(d->Identity->Model, "Card Reader");
            std::strcpy(d->Identity->Serial, "CR-0001");
            first = Mbr(PartitionType(family), kVolumeStart, sectors);
            sectorBytes = first + QByteArray((kVolumeStart - 1) * 512, '\0') + volume;
        } else {
            VolumeDetail *v = AttachVolumeDetail(source);
            SetFieldText(v->Label, QStringLiteral("CARD"));
            v->FsFamily = FamilyCode(family);
            v->PartitionType = PartitionType(family);
            v->TotalSectors = v->EndSector = sectors;
            v->TotalBytes = uint64_t(sectors) * 512;
            v->BytesPerSector = 512;
            sectorBytes = volume;
        }
        const uint32_t count = uint32_t(sectorBytes.size() / 512);
        const QByteArray tail = BuildImageTail(*source, count, date);
        FreeDriveLists();
        if (!WriteAll(image, sectorBytes + tail) || AddImageFileEntry(image) != ImageFileCheck::Added) {
            std::fprintf(stderr, "%s: image not taken\n", qPrintable(name));
            Forget();
            continue;
        }
        DriveEntry *entry = g_pDriveList;
        if (inDisk)
            while (entry && entry->Kind != ImageVolume)
                entry = entry->Next;
        if (!entry) {
            Forget();
            continue;
        }
        theApp.g_bImageMode = 1;
        theApp.g_strImagePath = image;
        g_pSelectedDrive = entry;
        const VolumeDetail *v = VolumeDetailOf(entry);
        const uint64_t start = inDisk && v ? v->StartSector : 0;
        Scan(family, start, start + sectors);
        const QString saved = SaveScan(temp);
        if (!saved.isEmpty())
            WriteInputs(out,
                        name + (inDisk ? QStringLiteral("-in-disk-image") : QStringLiteral("-volume-image")),
                        kImageFile, first, boot, tail, ReadAll(saved));
        Forget();
    }
}

// The boot sector of a FAT volume of `sectors` sectors (four-sector clusters, one reserved sector,
// two FATs of two sectors, 512 root entries) with the serial 1A2B3C4D.
QByteArray SmallFatBootSector(uint16_t sectors)
{
    QByteArray boot(512, '\0');
    const auto put = [&](int at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            boot[at + i] = char(value >> (8 * i));
    };
    boot.replace(0, 11, QByteArray("\xEB\x3C\x90MSDOS5.0", 11));
    put(11, 512, 2);
    put(13, 4, 1);
    put(14, 1, 2);
    put(16, 2, 1);
    put(17, 512, 2);
    put(19, sectors, 2);
    put(21, 0xF8, 1);
    put(22, 2, 2);
    put(0x26, 0x29, 1);
    put(0x27, 0x1A2B3C4D, 4);
    boot.replace(0x2B, 19, QByteArray("CARD       FAT12   ", 19));
    put(510, 0xAA55, 2);
    return boot;
}

// A raw scan of a disk holding photos at sector offsets: a disk image file, a fixed disk and a
// removable disk connected now; and a disk image that starts with a FAT volume's boot sector, whose
// first photo only the resume reads as scanned (the others lie past the sectors the seed keeps), so
// that the serial of the disk's volume is compared.
void RawSeeds(const QString &out, const QString &fixtures)
{
    const QByteArray photo = ReadAll(fixtures + QStringLiteral("/images/jfif-exif.jpg"));
    if (photo.isEmpty())
        return;
    QByteArray disk(2048 * 512, '\0');
    for (const int s : {64, 700, 1500})
        disk.replace(s * 512, photo.size(), photo);
    const QString date = QStringLiteral("2026/12/1 Tue 10:00:00");
    constexpr uint8_t kFatStart = 0xFF; // the disk image that starts with a FAT boot sector
    const uint8_t kinds[] = {FixedDiskImage, FixedDisk, RemovableDisk, kFatStart};
    for (const uint8_t kind : kinds) {
        const bool fatStart = kind == kFatStart;
        if (fatStart)
            disk.replace(0, 512, SmallFatBootSector(2048));
        QTemporaryDir temp;
        const QString image = temp.filePath(QStringLiteral("card disk.img"));
        DriveEntry *source = AppendDriveEntry(kind == FixedDiskImage || fatStart ? FixedDisk : kind);
        DiskDetail *d = AttachDiskDetail(source);
        d->DriveNumber = 0x80;
        d->TotalSectors = 2048;
        d->BytesPerSector = 512;
        if (kind != RemovableDisk) {
            d->Identity = new DiskIdentity;
            std::strcpy(d->Identity->Model, "Card Reader");
            std::strcpy(d->Identity->Serial, "CR-0001");
        }
        SetFieldText(source->Name,
                     kind == RemovableDisk ? QStringLiteral("Drive 1") : QStringLiteral("Card Reader"));
        SetFieldText(source->SizeText, sizeof source->SizeText, QByteArray("1.00 MB"));
        QByteArray tail;
        if (kind == FixedDiskImage || fatStart) {
            tail = BuildImageTail(*source, 2048, date);
            FreeDriveLists();
            if (!WriteAll(image, disk + tail) || AddImageFileEntry(image) != ImageFileCheck::Added) {
                Forget();
                continue;
            }
            theApp.g_bImageMode = 1;
            theApp.g_strImagePath = image;
        } else {
            DeviceSlot slot;
            slot.source = std::make_shared<MemorySectorSource>(disk);
            slot.media = kind == RemovableDisk ? MediaKind::Removable : MediaKind::Fixed;
            DeviceTable::instance().setDisk(0, slot);
        }
        g_pSelectedDrive = g_pDriveList;
        {
            // The raw scan's window files its folders; the scan files the finds.
            RawFileSys raw;
            QObject::connect(
                &raw, &RawFileSys::AddDirToTree, &raw,
                [](DosDir *folder, const QString &folderName, char) {
                    FilingResults::File(*folder, folderName);
                    theApp.AckTreeItem();
                },
                Qt::DirectConnection);
            raw.ScanSectors(0, 2048, SourceDriveNumber(g_pSelectedDrive));
        }
        const QString saved = SaveScan(temp);
        const QString name = fatStart               ? QStringLiteral("raw-disk-image-fat-start")
                             : kind == FixedDiskImage ? QStringLiteral("raw-disk-image")
                             : kind == FixedDisk      ? QStringLiteral("raw-fixed-disk")
                                                      : QStringLiteral("raw-removable-disk");
        if (!saved.isEmpty())
            WriteInputs(out, name, kind == FixedDiskImage || fatStart ? kImageFile : kListSource,
                        disk.left(fatStart ? 0xFFFF : 512), QByteArray(), tail, ReadAll(saved), true);
        Forget();
        DeviceTable::instance().removeDisk(0);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: resume_seed_writer <fixtures folder> <out folder>\n");
        return 2;
    }
    const QString fixtures = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    volume_scan::SelectAllSignatures({});
    InstallFuzzMachine(false);
    const struct
    {
        const char *file;
        Family family;
        int front; // sectors of the volume its volume seed keeps
    } volumes[] = {
        {"saving/fat12.img.qz", Family::Fat, kBootRegionSectors},
        {"saving/fat16.img.qz", Family::Fat, kBootRegionSectors},
        {"saving/exfat.img.qz", Family::ExFat, kBootRegionSectors},
        {"exfat/clusters512.img.qz", Family::ExFat, kBootRegionSectors},
        {"saving/ntfs.img.qz", Family::Ntfs, kBootRegionSectors},
        {"ntfs/tree.img.qz", Family::Ntfs, kBootRegionSectors},
        // Heaps that do not follow the FAT at its alignment, their root folders among the first
        // 256 sectors (one of them of one-sector clusters, whose folder sets run over clusters).
        {"layouts/exfat-b2k.img.qz", Family::ExFat, 256},
        {"layouts/exfat-b2k-c512.img.qz", Family::ExFat, 256},
    };
    for (const auto &v : volumes) {
        const QByteArray volume = qUncompress(ReadAll(fixtures + u'/' + QLatin1String(v.file)));
        if (volume.isEmpty()) {
            std::fprintf(stderr, "missing %s\n", v.file);
            continue;
        }
        QString name = QLatin1String(v.file);
        name = name.mid(name.indexOf(u'/') + 1).section(u'.', 0, 0);
        VolumeSeeds(out, name, volume, v.family, v.front);
    }
    RawSeeds(out, fixtures);
    std::printf("%d scans saved\n", g_written);
    return g_written ? 0 : 1;
}

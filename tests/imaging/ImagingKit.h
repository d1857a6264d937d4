#pragma once

// Helpers of the imaging tests: the made-up sources of the golden tails, media served behind drive
// bytes, a fixed clock and locale, and one imaging run of the worker on the test's own thread.

#include "common/RawScanHelpers.h"
#include "imaging/ImageNames.h"
#include "imaging/QCreateImageThread.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "platform/DeviceTable.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <memory>

// The clock of every golden tail: a Tuesday.
inline QDateTime GoldenClock()
{
    return QDateTime(QDate(2015, 6, 23), QTime(14, 5, 9));
}

inline void FixImagingClock()
{
    g_imagingClock = [] { return GoldenClock(); };
    g_imagingLocale = [] { return QLocale::c(); };
}

inline QByteArray ReadFileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Sector n of a numbered medium: each 8 bytes hold n, the last byte is 0xA5.
inline QByteArray NumberedSector(uint64_t n, uint32_t sectorSize = 512)
{
    QByteArray bytes(qsizetype(sectorSize), '\0');
    for (uint32_t i = 0; i + 8 <= sectorSize; i += 8)
        std::memcpy(bytes.data() + i, &n, 8);
    bytes[sectorSize - 1] = char(0xA5);
    return bytes;
}

// Bytes that differ in every sector.
inline QByteArray NumberedSectors(uint64_t sectors, uint32_t sectorSize = 512)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(sectors * sectorSize));
    for (uint64_t n = 0; n < sectors; ++n)
        bytes += NumberedSector(n, sectorSize);
    return bytes;
}

// The made-up sources of scripts/make-fixtures-imaging.py.
struct GoldenSource
{
    DriveEntry entry;
    QString tailFile;
    uint64_t first = 0, end = 0; // the region the worker copies
    uint8_t drive = 0;           // the drive byte its sectors are read through
    uint32_t sectorSize = 512;

    explicit GoldenSource(int kind);
    GoldenSource(const GoldenSource &) = delete;
    GoldenSource &operator=(const GoldenSource &) = delete;
    ~GoldenSource()
    {
        // The entry lives on the stack: free only its detail record.
        auto *copy = new DriveEntry;
        copy->Detail = entry.Detail;
        copy->DetailOwner = entry.DetailOwner;
        FreeDriveEntry(copy);
    }
};

inline GoldenSource::GoldenSource(int kind)
{
    entry.Kind = uint8_t(kind);
    if (kind == FixedDisk || kind == RemovableDisk) {
        const bool fixed = kind == FixedDisk;
        DiskDetail *d = AttachDiskDetail(&entry);
        d->DriveNumber = fixed ? 0x81 : 0x82;
        d->TotalSectors = fixed ? 976773168 : 31116288;
        d->BytesPerSector = fixed ? 4096 : 512; // an image always says 512
        SetFieldText(d->SizeText, QString(fixed ? "465.76 GB" : "14.83 GB"));
        SetFieldText(d->LettersText, QString(fixed ? "Drive: C D" : "Drive: E"));
        // A removable disk's identity, were one there, is not stored.
        d->Identity = new DiskIdentity{};
        qstrncpy(d->Identity->Model, fixed ? "ST500DM002-1BD142" : "CARD", 41);
        qstrncpy(d->Identity->Serial, fixed ? "Z3T7QX4A" : "X", 21);
        qstrncpy(d->Identity->Firmware, "KC45", 9);
        d->Identity->Temperature = 38;
        SetFieldText(entry.Name, QString(fixed ? "ST500DM002-1BD142 (Z3T7QX4A)" : "Drive 1"));
        tailFile = fixed ? "tail-fixed-disk.bin" : "tail-removable-disk.bin";
        end = fixed ? 4096 : 2048;
        drive = d->DriveNumber;
        return;
    }
    VolumeDetail *v = AttachVolumeDetail(&entry);
    const bool optical = kind == OpticalDrive;
    v->Letter = optical ? 6 : 4;
    SetFieldText(v->Label, QString(optical ? "HOLIDAY" : "Data"));
    SetFieldText(v->RootPath, QString(optical ? "G:\\" : "E:\\"));
    SetFieldText(v->TypeText, QString(optical ? "CDROM" : "FIXED"));
    v->FreeBytes = optical ? 0 : 1000;
    v->TotalBytes = optical ? 734003200ull : 1000204886016ull;
    SetFieldText(v->FileSystemName, QString(optical ? "CDFS" : "NTFS"));
    v->IoDrive = optical ? 6 : 0x80;
    v->StartSector = optical ? 0 : 2048;
    v->TotalSectors = optical ? 358400 : 1953519616;
    v->EndSector = optical ? 358400 : 1953521664;
    v->PartitionType = optical ? PartitionTypeCode::None : PartitionTypeCode::Ntfs;
    v->FsFamily = optical ? FsFamilyCode::None : FsFamilyCode::Ntfs;
    v->BytesPerSector = optical ? 2048 : 4096;
    SetFieldText(v->SizeText, QString(optical ? "700 MB" : "931.51 GB"));
    SetFieldText(entry.Name, QString(optical ? "HOLIDAY (G:)" : "Data (E:)"));
    tailFile = optical ? "tail-optical.bin" : "tail-volume.bin";
    first = optical ? 0 : 2048;
    end = optical ? 1000 : 3072;
    drive = v->IoDrive;
    sectorSize = optical ? 2048 : 512;
}

// Serves a medium behind a drive byte of the device table until it goes.
struct ServedMedium
{
    uint8_t drive;
    ServedMedium(uint8_t driveByte, std::shared_ptr<SectorSource> source, uint32_t unit = 512)
        : drive(driveByte)
    {
        DeviceSlot slot;
        slot.source = std::move(source);
        slot.unit = unit;
        put(slot);
    }
    ServedMedium(uint8_t driveByte, const QString &path)
        : drive(driveByte)
    {
        DeviceSlot slot;
        slot.path = path;
        put(slot);
    }
    ~ServedMedium()
    {
        if (drive >= 0x80)
            DeviceTable::instance().removeDisk(drive - 0x80);
        else
            DeviceTable::instance().removeVolume(drive);
    }
    ServedMedium(const ServedMedium &) = delete;
    ServedMedium &operator=(const ServedMedium &) = delete;

private:
    void put(const DeviceSlot &slot)
    {
        if (drive >= 0x80)
            DeviceTable::instance().setDisk(drive - 0x80, slot);
        else
            DeviceTable::instance().setVolume(drive, slot);
    }
};

// Every signal of one run, in order, as text ("value 3", "bad 4", "read <sector text>", ...).
class WorkerLog : public QObject
{
public:
    QStringList events;
    QList<ulong> values;
    QList<uint> bad;
    ImagingOutcome outcome;
    explicit WorkerLog(QCreateImageThread &w)
    {
        connect(&w, &QCreateImageThread::CreateImageProgressValue, this, [this](ulong v) {
            values << v;
            events << QStringLiteral("value %1").arg(v);
        });
        connect(&w, &QCreateImageThread::CreateBadImageProgressValue, this, [this](uint v) {
            bad << v;
            events << QStringLiteral("bad %1").arg(v);
        });
        connect(&w, &QCreateImageThread::CreateImageSectorRead, this,
                [this](const QString &s, const QString &) { events << QStringLiteral("read ") + s; });
        connect(&w, &QCreateImageThread::CreateImageOutcome, this, [this](const ImagingOutcome &o) {
            outcome = o;
            events << QStringLiteral("outcome");
        });
        connect(&w, &QCreateImageThread::toolBarOptionsForCreateImage_OnSuccess, this,
                [this] { events << QStringLiteral("success"); });
        connect(&w, &QCreateImageThread::toolBarOptionsForCreateImage_OnAbort, this,
                [this] { events << QStringLiteral("abort"); });
        connect(&w, &QCreateImageThread::DiskSpaceFullWarning, this,
                [this] { events << QStringLiteral("full"); });
    }
};

// One imaging of `source` over first .. end into `path`, on the calling thread.
inline void RunImaging(QCreateImageThread &worker, const DriveEntry *source, uint64_t first, uint64_t end,
                       const QString &path)
{
    g_pSelectedDrive = const_cast<DriveEntry *>(source);
    worker.SetSectorRange(QString::number(first), QString::number(end));
    worker.Prepare(path);
    worker.RunOnce();
    g_pSelectedDrive = nullptr;
}

#pragma once

// The cards of the medium-identity tests: FAT cards of nine photos made with mkfs.fat and mtools,
// served in memory with sectors that fail, and a resume and a save as the user starts them, with
// what they told.

#include "ResumeKit.h"
#include "recovery/RecoveryKit.h"
#include "scanners/fat/FatTestKit.h"

#include "media/DriveList.h"
#include "media/SectorAccess.h"
#include "platform/DeviceTable.h"
#include "recovery/QSavingFilesThread.h"
#include "resume/QResumeRecoveryThread.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QSignalSpy>
#include <QStringList>

#include <cerrno>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int kPhotos = 9;

inline QString PhotoName(int n)
{
    return QStringLiteral("IMG_000%1.JPG").arg(n);
}

// Photo n of a card: "card" the photo itself, "other" the next photo, "same" the photo with every
// byte between its first 4 and its last 2 inverted.
inline QByteArray CardPhoto(const QString &set, int n)
{
    const auto photo = [](int k) {
        return ReadAll(QStringLiteral(QUARVEL_FIXTURES "/layouts/photo%1.jpg").arg(k));
    };
    if (set == QLatin1String("other"))
        return photo(n % kPhotos + 1);
    QByteArray bytes = photo(n);
    if (set == QLatin1String("same"))
        for (qsizetype i = 4; i + 2 < bytes.size(); ++i)
            bytes[i] = char(~uint8_t(bytes[i]));
    return bytes;
}

// What a FAT card's boot sector (and the FAT32 copy at 6) says of its serial.
enum class Serial
{
    Own,         // the serial of its own the card was formatted with
    Zero,        // 0
    AllOnes,     // FFFFFFFF
    NoSignature, // no extended boot signature before it
    Shared,      // one serial on every card, as some cameras and devices format them
    StaleCopy,   // its own in sector 0; the FAT32 copy at 6 keeps an earlier format's
};

// A photo of `set` as a camera writes it that begins every photo with the same header and pads it
// with a blank sector: a sample of its first sectors takes the header alone, alike in every photo of
// the camera.
inline QByteArray PaddedPhoto(const QString &set)
{
    QByteArray header(512, '\0');
    for (qsizetype i = 0; i < header.size(); ++i)
        header[i] = char((i * 37 + 11) & 0xFF);
    header.replace(0, 4, QByteArray("\xFF\xD8\xFF\xE1", 4));
    return header + QByteArray(512, '\0') + CardPhoto(set, 1);
}

// A FAT12/16 (`bits` 16) or FAT32 card with the photos of `set`, formatted with the label CARD and a
// serial of its own, as mkfs.fat gives them by the clock, then told to say nothing as `serial` asks;
// with `padded`, the padded photo of `set` ahead of them (IMG_0000.JPG).
inline QByteArray FatCard(int bits, const QString &set, Serial serial = Serial::Own, bool padded = false)
{
    const QString id = serial == Serial::Shared        ? QStringLiteral("A1A1A1A1")
                       : set == QLatin1String("card")  ? QStringLiteral("1A2B3C4D")
                       : set == QLatin1String("other") ? QStringLiteral("5E6F7081")
                                                       : QStringLiteral("92A3B4C5");
    FatImage image({"-F", QString::number(bits), "-n", "CARD", "-i", id}, bits == 32 ? 34816 : 16384);
    if (!image.isValid() || !image.mkdir(QStringLiteral("/DCIM")))
        return {};
    if (padded && !image.put(QStringLiteral("/DCIM/IMG_0000.JPG"), PaddedPhoto(set)))
        return {};
    for (int n = 1; n <= kPhotos; ++n)
        if (!image.put(QStringLiteral("/DCIM/") + PhotoName(n), CardPhoto(set, n)))
            return {};
    QByteArray bytes = image.bytes();
    const qsizetype signature = bits == 32 ? 0x42 : 0x26;
    for (const qsizetype boot : bits == 32 ? QList<qsizetype>{0, 6 * 512} : QList<qsizetype>{0}) {
        if (serial == Serial::NoSignature)
            bytes[boot + signature] = 0;
        else if (serial == Serial::StaleCopy && boot != 0)
            bytes.replace(boot + signature + 1, 4, QByteArray("\x03\x00\xCC\xCC", 4));
        else if (serial == Serial::Zero || serial == Serial::AllOnes)
            bytes.replace(boot + signature + 1, 4, QByteArray(4, serial == Serial::Zero ? '\0' : '\xFF'));
    }
    return bytes;
}

// A card in memory whose sectors in the ranges [first, end) fail every read, as a failing card
// does; it counts the reads that asked for each sector, and those that failed.
class CardSource : public MemorySectorSource
{
public:
    using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
    CardSource(const QByteArray &bytes, Ranges bad)
        : MemorySectorSource(bytes)
        , m_bad(std::move(bad))
    {
    }
    explicit CardSource(const QByteArray &bytes, uint64_t badFirst = 0, uint64_t badEnd = 0)
        : CardSource(bytes, Ranges{{badFirst, badEnd}})
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        return read(offset, buffer, length);
    }
    int64_t readUncached(uint64_t offset, void *buffer, uint32_t length) override
    {
        return read(offset, buffer, length);
    }
    int readsOf(uint64_t sector) const
    {
        QMutexLocker lock(&m_lock);
        return m_reads.value(sector);
    }
    int reads() const
    {
        QMutexLocker lock(&m_lock);
        return m_total;
    }
    uint64_t failingReads() const
    {
        QMutexLocker lock(&m_lock);
        return m_failing;
    }

private:
    int64_t read(uint64_t offset, void *buffer, uint32_t length)
    {
        QMutexLocker lock(&m_lock);
        ++m_total;
        for (uint64_t s = offset / 512; s * 512 < offset + length; ++s)
            ++m_reads[s];
        for (const auto &[first, end] : m_bad) {
            if (offset < end * 512 && offset + length > first * 512) {
                ++m_failing;
                errno = EIO;
                return -1;
            }
        }
        lock.unlock();
        return MemorySectorSource::readAt(offset, buffer, length);
    }

    const Ranges m_bad;
    mutable QMutex m_lock;
    QHash<uint64_t, int> m_reads;
    int m_total = 0;
    uint64_t m_failing = 0;
};

// Serves `card` in place of the live volume's medium (the same drive byte).
inline std::shared_ptr<CardSource> ServeCard(const QByteArray &card, uint64_t badFirst = 0,
                                             uint64_t badEnd = 0)
{
    auto source = std::make_shared<CardSource>(card, badFirst, badEnd);
    DeviceSlot slot;
    slot.source = source;
    DeviceTable::instance().setVolume(kVolume, slot);
    return source;
}

// Lists `source` in `lists` as a FAT volume labelled CARD named `name`, read through drive byte `io`.
inline DriveEntry *ListCard(DriveLists &lists, uint8_t io, std::shared_ptr<SectorSource> source,
                            const QString &name)
{
    const uint64_t bytes = source->size();
    DeviceSlot slot;
    slot.source = std::move(source);
    DeviceTable::instance().setVolume(io, slot);
    DriveEntry *entry = AppendDriveEntry(lists, Volume);
    SetFieldText(entry->Name, name);
    VolumeDetail *v = AttachVolumeDetail(entry);
    SetFieldText(v->Label, QStringLiteral("CARD"));
    v->IoDrive = io;
    v->FsFamily = FsFamilyCode::Fat;
    v->TotalSectors = bytes / 512;
    v->EndSector = v->TotalSectors;
    v->TotalBytes = bytes;
    return entry;
}

// What a resume told: the sources it asked to connect, those it found another medium in place of,
// and its error texts.
struct Resumed
{
    QStringList hints;
    QStringList others;
    QStringList errors;

    bool taken() const { return hints.isEmpty() && others.isEmpty() && errors.isEmpty(); }
    QString told() const { return (hints + others + errors).join(u'\n'); }
};

// The resume as the saved-scans page starts it (`pageCheck`: its source check first, on this
// thread, then `afterCheck`), or as the worker runs alone.
inline Resumed Resume(const QString &file, bool pageCheck = false,
                      const std::function<void()> &afterCheck = {})
{
    VolumeIndexer indexer;
    theApp.g_pScanResults = &indexer;
    QResumeRecoveryThread worker;
    QSignalSpy errors(&worker, &QResumeRecoveryThread::ErrorInFile);
    QSignalSpy hints(&worker, &QResumeRecoveryThread::HintForConnectDrive);
    QSignalSpy others(&worker, &QResumeRecoveryThread::HintForOtherMedium);
    if (!pageCheck || worker.CheckScanInfoSource(file)) {
        if (afterCheck)
            afterCheck();
        worker.Start(file);
        worker.wait(60000);
    }
    theApp.g_pScanResults = nullptr;
    Resumed out;
    for (const QList<QVariant> &hint : std::as_const(hints))
        out.hints << hint.value(0).toString();
    for (const QList<QVariant> &other : std::as_const(others))
        out.others << other.value(0).toString();
    for (const QList<QVariant> &error : std::as_const(errors))
        out.errors << error.value(0).toString();
    return out;
}

// Saves everything listed into `dest`: the files saved, by their path below it.
inline QHash<QString, QByteArray> SaveAll(const QString &dest, QList<UnsavedEntry> *unsaved = nullptr)
{
    QSavingFilesThread saver;
    QDir().mkpath(dest);
    SaveEverything(saver, dest);
    if (unsaved)
        *unsaved = saver.UnsavedEntries();
    QHash<QString, QByteArray> files;
    for (const QString &f : FilesBelow(dest))
        files.insert(f, ReadAll(dest + u'/' + f));
    return files;
}

// Every photo of `set` at its path, byte for byte.
inline void CheckPhotos(const QHash<QString, QByteArray> &files, const QString &set)
{
    for (int n = 1; n <= kPhotos; ++n) {
        const QString path = QStringLiteral("Root/DCIM/") + PhotoName(n);
        QVERIFY2(files.contains(path), qPrintable(path));
        QVERIFY2(files.value(path) == CardPhoto(set, n), qPrintable(path));
    }
}

} // namespace

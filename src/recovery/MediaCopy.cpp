/*
 * Sorts files into video, audio or other by their endings, caps the copy length by that kind, and
 * gives each copy a unique name drawn from a counter. WriteRawMediaCopy reads a raw-scan entry's
 * sectors from its start sector into a new exclusively created file in the preview folder,
 * reporting progress and ending at the first failed or short read. Nothing past the medium's end
 * is read.
 */
#include "recovery/MediaCopy.h"

#include "media/DosDir.h"
#include "media/SectorAccess.h"
#include "platform/PrivateTemp.h"
#include "recovery/CopyEngine.h"
#include "recovery/PreviewTypes.h"
#include "scanners/ScannedName.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kUnitsPerRead = 64;

bool EndsWithAny(const QString &name, std::span<const char *const> endings)
{
    for (const char *ending : endings) {
        // Endings are compared without regard to case.
        if (name.endsWith(QLatin1String(ending), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

MediaType MediaTypeOf(const QString &name)
{
    // Video is tried first, so an ending found in both lists counts as video.
    if (EndsWithAny(name, PlayedVideoEndings()))
        return MediaType::Video;
    if (EndsWithAny(name, PlayedAudioEndings()))
        return MediaType::Audio;
    return MediaType::Other;
}

uint64_t MediaCopyLimit(MediaType type)
{
    switch (type) {
    case MediaType::Video:
        return 0xF00000;
    case MediaType::Audio:
        return 0xA00000;
    case MediaType::Other:
        break;
    }
    return 0x200000;
}

uint64_t MediaCopyLength(const QString &name, uint64_t size)
{
    return std::min(size, MediaCopyLimit(MediaTypeOf(name)));
}

QString NextMediaCopyName(const PreviewContext &context, uint64_t id, const QString &name)
{
    // The context's own counter is used when it has one, the shared global one otherwise.
    std::atomic<uint32_t> &counter = context.counter ? *context.counter : g_nPreviewTempCounter;
    const QString stem = QString::number(id) + u'-' + QString::number(counter.fetch_add(1)) + u'-';
    // The stem is also the start of the fallback name handed to SafeNameComponent.
    return SafeNameComponent(stem + name, stem + QStringLiteral("media"));
}

QString WriteRawMediaCopy(const PreviewContext &context, const DosDir &entry, const QString &name,
                          uint64_t length)
{
    const QString folder = context.Folder();
    if (folder.isEmpty())
        return {};
    // A unit size of 0 falls back to 512 bytes.
    const uint32_t unit = context.unitBytes ? context.unitBytes : 512;
    length = std::min(length, context.maxBytes);

    std::unique_ptr<PrivateFile> file;
    // Each attempt draws a new counter value, so a name already taken only costs one of the eight
    // tries.
    for (int attempt = 0; attempt < 8 && !file; ++attempt) {
        auto candidate = std::make_unique<PrivateFile>(folder, NextMediaCopyName(context, entry.nId, name),
                                                       PrivateFile::Creation::Exclusive);
        if (candidate->isOpen())
            file = std::move(candidate);
    }
    if (!file)
        return {};

    std::vector<uint8_t> buffer(size_t(kUnitsPerRead) * unit);
    uint64_t done = 0;
    uint64_t sector = entry.nStart;
    // The copy ends at the medium's end as at a unit it cannot read: nothing past it is read.
    const uint64_t sourceEnd = DriveSectorEnd(context.drive);
    if (context.progress)
        context.progress(0, length);
    while (done < length && sector < sourceEnd && !(context.stopping && context.stopping())) {
        const uint64_t left = sourceEnd - sector;
        // Near the end only the remaining units fit: 10 units left of 512 bytes give room for 5120
        // bytes.
        const uint64_t room = left < kUnitsPerRead ? left * unit : buffer.size();
        const uint64_t amount = std::min<uint64_t>({length - done, buffer.size(), room});
        std::fill(buffer.begin(), buffer.end(), uint8_t(0));
        // Rounded up to whole units: 1000 bytes of 512-byte units read 2 units.
        const uint32_t units = uint32_t((amount + unit - 1) / unit);
        // What the medium delivered is copied, and where it stopped delivering the copy ends: a
        // read that fails is not read again.
        const uint64_t got = std::min<uint64_t>(
            ReadSectorsDelivered(context.drive, sector, buffer.data(), units * unit), amount);
        // Nothing delivered or a failed write ends the copy; what was written stays.
        if (got == 0 || !file->write(buffer.data(), size_t(got)))
            break;
        done += got;
        if (context.progress)
            context.progress(done, length);
        // A short read keeps its bytes but ends the copy.
        if (got < amount)
            break;
        sector = SectorAfter(sector, kUnitsPerRead);
    }
    const QString path = file->path();
    file->close();
    // A length of 0 keeps the empty file and returns its path.
    if (done == 0 && length != 0) {
        // Nothing of the file could be read: an empty copy would play as a broken file.
        file->remove();
        return {};
    }
    return path;
}

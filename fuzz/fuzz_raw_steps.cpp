// libFuzzer entry: the steps of the DNG, NEF and MRW parses and the raw scan's loop arithmetic,
// each called on its own, so a step meets places and states the whole parse would not hand it.
//
// The input is a 32-byte control block, then a file. The file is the medium (a RecogniserSource
// over its bytes); the control block's fields, when not 0, replace what an earlier step found
// (the raw IFD, the second SubIFD, the private data, NEF's EXIF IFD, preview and raw IFDs, MRW's
// block length), and its numbers also drive the loop arithmetic, whose results are checked
// against what they must be.
//
//   0  flags: 1 preview only, 2 sectors of 2048 bytes, 4 NEF's raw IFD with three SubIFDs,
//            8 the medium's length known (loop arithmetic)
//   4  DNG raw IFD       8  DNG second SubIFD   12  DNG private data
//  16  NEF EXIF IFD     20  NEF preview IFD     24  NEF raw IFD        28  MRW block length
//
// fuzz-max-len: 65536
// fuzz-seeds: rawsteps

#include "media/ByteReader.h"
#include "carving/RawScanSteps.h"
#include "carving/recognisers/CameraRawSteps.h"
#include "carving/recognisers/Recogniser.h"
#include "carving/recognisers/TiffRawFrame.h"

#include <cstdint>
#include <cstdlib>

using namespace camera_raw_steps;

namespace {

constexpr size_t kControl = 32;

uint64_t either(uint32_t given, uint64_t found)
{
    return given != 0 ? given : found;
}

void dngSteps(RecogniserSource &src, const ByteReader &control, bool previewOnly)
{
    FollowingReader window = src.follow(tiff_raw::kWindowSectors * src.sectorSize());
    if (!window.load(0))
        return;
    RecognitionResult r;
    RawFrame f(src, window, r);
    DngIfd0 ifd0;
    readDngIfd0(f, ifd0);
    DngRawPlace place;
    placeDngRawIfd(f, ifd0, place);
    place.rawIfd = either(control.u32le(4), place.rawIfd);
    DngRawIfd raw;
    readDngRawIfd(f, place.rawIfd, raw);
    uint64_t size = dngRawDataEnd(f, ifd0, place, raw);
    int64_t width = 0, height = 0;
    readDngCropSize(f, raw, width, height);
    if (const uint64_t second = either(control.u32le(8), place.secondSubIfd))
        readDngSecondSubIfd(f, second, previewOnly, size);
    if (const uint64_t privateData = either(control.u32le(12), ifd0.privateData))
        readDngMakerNote(f, uint32_t(privateData));
}

void nefSteps(RecogniserSource &src, const ByteReader &control, bool previewOnly, bool threeSubIfds)
{
    FollowingReader window = src.follow(tiff_raw::kWindowSectors * src.sectorSize());
    if (!window.load(0))
        return;
    RecognitionResult r;
    RawFrame f(src, window, r);
    NefIfd0 ifd0;
    readNefIfd0(f, ifd0);
    const NefMakerNote note =
        readNefMakerNote(f, uint32_t(either(control.u32le(16), ifd0.exif)), previewOnly);
    const NefSubIfds sub = placeNefSubIfds(f, ifd0);
    if (const uint64_t preview = either(control.u32le(20), sub.previewIfd))
        readNefPreviewIfd(f, preview, note.accepted && previewOnly);
    int64_t width = 0, height = 0;
    if (const uint64_t rawIfd = either(control.u32le(24), sub.rawIfd))
        readNefRawIfd(f, rawIfd, threeSubIfds, width, height);
}

void mrwSteps(RecogniserSource &src, const ByteReader &file, const ByteReader &control, bool previewOnly)
{
    RecognitionResult r;
    walkMrwBlocks(src, file, either(control.u32le(28), file.u32be(4)), previewOnly, r);
}

// The loop arithmetic, from numbers of the control block and the file's first bytes.
void loopSteps(const ByteReader &control, const ByteReader &file)
{
    const uint64_t c = control.u64le(4), end = control.u64le(12), medium = control.u64le(20);
    const uint64_t batchSteps = control.u32le(28) % 4097;
    const bool known = control.u8(0) & 8;
    const uint64_t steps = raw_scan::BatchSteps(c, batchSteps, end, medium, known);
    if (steps > batchSteps || (steps != 0 && (c >= end || steps > end - c)) ||
        (steps != 0 && known && (c >= medium || steps > medium - c)))
        std::abort();

    const uint64_t size = file.u64le(0), i = file.u32le(8) % 4096;
    const uint32_t sectorSize = file.u8(12) & 1 ? 2048 : 512;
    const uint64_t sectors = raw_scan::SectorsOfHit(size, sectorSize, file.u8(13) & 1);
    // The sectors hold the whole size, the last of them at least partly.
    const unsigned __int128 covered = (unsigned __int128)(sectors)*sectorSize;
    if (covered < (file.u8(13) & 1 ? 0 : size) || (sectors != 0 && covered - sectorSize >= size))
        std::abort();
    const uint32_t perRead = file.u8(14) & 1 ? 1 : 2048;
    const raw_scan::ExactSkip skip = raw_scan::SkipExactHit(i, sectors, batchSteps, perRead);
    const unsigned __int128 b = batchSteps ? batchSteps : 1;
    // The place it goes on at is the hit's step plus the sectors it covers, at least one on.
    const unsigned __int128 next = (unsigned __int128)(i) + (sectors ? sectors : 1);
    if (perRead == 1) {
        if (!skip.leaveBatch || skip.carry || skip.i != 0 || skip.factor != (sectors ? sectors : 1))
            std::abort();
    } else if (skip.leaveBatch) {
        if (!skip.carry || skip.i >= b || skip.factor * b + skip.i != next)
            std::abort();
    } else if (skip.i != next || next >= b) {
        std::abort();
    }

    const raw_scan::ProgressTimes times =
        raw_scan::ProgressTimesAfter(file.u64le(16), file.u64le(24), file.u64le(32));
    if (times.elapsed.isEmpty() && !times.left.isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kControl || size > (1 << 20))
        return 0;
    const ByteReader control(data, kControl);
    const ByteReader file(data + kControl, size - kControl);
    const uint8_t flags = control.u8(0);
    const bool previewOnly = flags & 1;
    RecogniserSource src(file, flags & 2 ? 2048 : 512, previewOnly ? 1 : 0);

    dngSteps(src, control, previewOnly);
    nefSteps(src, control, previewOnly, flags & 4);
    mrwSteps(src, file, control, previewOnly);
    loopSteps(control, file);
    return 0;
}

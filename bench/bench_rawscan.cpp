// Throughput of the raw signature scan against a plain sequential read of the same image.
//
//   bench_rawscan [--size MiB] [--dir folder] [--plain] [--rounds n] [--threads n] [--every MiB]
//                 [--photos]
//
// Builds an image (default 1024 MiB) in a temporary folder: 1 MiB stretches of random bytes and of
// zeros, with the committed photo, audio and video fixtures placed at known sectors (one every
// 16 MiB by default). --photos builds a photo-dense image instead: back-to-back camera-like JPEGs
// of 2 to 6 MiB (an EXIF header with its thumbnail, then entropy-coded data with its stuffed 0xFF
// bytes), each starting on a 4 KiB cluster. Reads the image once to bring it into the page cache,
// then times a sequential read in 1 MiB reads and the raw scan with every built-in type of
// HeaderFile.cfg selected, and prints both rates and their ratio.
// --plain also times the reference matcher (list walked at every step).

#include "BenchKit.h"

#include "media/ByteReader.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "carving/RawFileSys.h"
#include "platform/DeviceTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kMiB = 1 << 20;

struct Placed
{
    QString name;
    qint64 sector;
};

// ---- TIFF-based camera raws: DNG, PEF, NRW, ERF, Panasonic, Sony, Mamiya, Kodak ----
// The committed raw files join the fixtures that buildImage places.
void addTiffRawFixtures(QList<QByteArray> &files, QStringList &names)
{
    const QDir sub(QStringLiteral(QUARVEL_FIXTURES "/rawtiff"));
    for (const QString &name : sub.entryList(QDir::Files, QDir::Name)) {
        QFile f(sub.filePath(name));
        if (f.open(QIODevice::ReadOnly)) {
            files.append(f.readAll());
            names.append(QStringLiteral("rawtiff/") + name);
        }
    }
}

// The camera raws that are not laid out as a TIFF (RAF, CRW, X3F, MRW, MOS) join the fixtures the
// image carries: CRW and X3F look through up to 20 MiB per hit, so their cost shows here.
void addOtherCameraRaws(QList<QByteArray> &files, QStringList &names)
{
    const QDir dir(QStringLiteral(QUARVEL_FIXTURES "/cameraraw"));
    const QStringList kinds{QStringLiteral("*.raf"), QStringLiteral("*.crw"), QStringLiteral("*.x3f"),
                            QStringLiteral("*.mrw"), QStringLiteral("*.mos")};
    for (const QString &name : dir.entryList(kinds, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) {
            files.append(f.readAll());
            names.append(QStringLiteral("cameraraw/") + name);
        }
    }
}

// Stream and packet video and the small containers: the stream fixtures (DV stored compressed),
// and decoys that carry a stream's signature but fail its early checks. Streams are walked for
// their length, so a decoy must cost no more than its first sectors.
void addStreamVideo(QList<QByteArray> &files, QStringList &names)
{
    const QDir dir(QStringLiteral(QUARVEL_FIXTURES "/streamvideo"));
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = name.endsWith(QLatin1String(".qz")) ? qUncompress(f.readAll()) : f.readAll();
        files.append(bytes);
        names.append(QStringLiteral("streamvideo/") + name);
    }
    QRandomGenerator rng(1126);
    const auto decoy = [&](const char *name, qsizetype at, const QByteArray &signature) {
        QByteArray bytes(64 * 1024, '\0');
        rng.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        bytes.replace(at, signature.size(), signature);
        files.append(bytes);
        names.append(QStringLiteral("decoy/") + QLatin1String(name));
    };
    decoy("mpeg pack", 0, QByteArray::fromHex("000001BA21"));
    decoy("mpeg-2 pack", 0, QByteArray::fromHex("000001BA44"));
    decoy("sequence header", 0, QByteArray::fromHex("000001B3"));
    decoy("transport table", 4, QByteArray::fromHex("474000100000B0"));
    decoy("dv frame", 0, QByteArray::fromHex("1F07003F"));
    decoy("hdv marker", 215, QByteArray("TSHV"));
}

bool buildImage(const QString &path, qint64 mib, qint64 every, std::vector<Placed> &placed)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QList<QByteArray> files;
    QStringList names;
    const QDir fixtures(QStringLiteral(QUARVEL_FIXTURES));
    for (const QString &dir : {QStringLiteral("images"), QStringLiteral("audio"), QStringLiteral("video")}) {
        const QDir sub(fixtures.filePath(dir));
        for (const QString &name : sub.entryList(QDir::Files, QDir::Name)) {
            QFile f(sub.filePath(name));
            if (f.size() > 0 && f.size() < 8 * kMiB && f.open(QIODevice::ReadOnly)) {
                files.append(f.readAll());
                names.append(dir + QLatin1Char('/') + name);
            }
        }
    }
    addTiffRawFixtures(files, names);
    addOtherCameraRaws(files, names);
    addStreamVideo(files, names);
    QRandomGenerator rng(20261212);
    QByteArray chunk(kMiB, '\0');
    int next = 0;
    for (qint64 m = 0; m < mib; ++m) {
        // Random and zero stretches; one MiB in `every` carries a fixture file from its start.
        if (rng.bounded(2) == 0)
            rng.fillRange(reinterpret_cast<quint32 *>(chunk.data()), kMiB / 4);
        else
            chunk.fill('\0');
        if (!files.isEmpty() && m % every == 1) {
            const QByteArray &f = files[next % files.size()];
            const qint64 n = std::min<qint64>(f.size(), kMiB);
            std::memcpy(chunk.data(), f.constData(), size_t(n));
            placed.push_back({names[next % names.size()], m * kMiB / 512});
            ++next;
        }
        if (out.write(chunk) != kMiB)
            return false;
    }
    return out.flush();
}

// ASF, RealMedia, Matroska, Ogg video, MXF, EPS and InDesign: the container video and document
// fixtures, in the order of their file names, written over the start of the MiB stretches
// half-way between the other fixtures.
bool placeChunkVideoAndDocuments(const QString &path, qint64 mib, qint64 every, std::vector<Placed> &placed)
{
    QStringList paths;
    for (const char *folder : {"containervideo", "documents"}) {
        const QDir dir(QStringLiteral(QUARVEL_FIXTURES "/") + QLatin1String(folder));
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
            paths.append(QLatin1String(folder) + QLatin1Char('/') + name);
    }
    std::sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        return a.section(QLatin1Char('/'), 1) < b.section(QLatin1Char('/'), 1);
    });
    QList<QByteArray> files;
    QStringList names;
    const QDir fixtures(QStringLiteral(QUARVEL_FIXTURES));
    for (const QString &name : paths) {
        QFile f(fixtures.filePath(name));
        if (f.size() > 0 && f.size() <= kMiB && f.open(QIODevice::ReadOnly)) {
            files.append(f.readAll());
            names.append(name);
        }
    }
    QFile out(path);
    if (files.isEmpty() || !out.open(QIODevice::ReadWrite))
        return false;
    int next = 0;
    for (qint64 m = 0; m < mib; ++m) {
        if (m % every != (every / 2 + 1) % every)
            continue;
        const QByteArray &f = files[next % files.size()];
        if (!out.seek(m * kMiB) || out.write(f) != f.size())
            return false;
        placed.push_back({names[next % names.size()], m * kMiB / 512});
        ++next;
    }
    return out.flush();
}

// Back-to-back JPEGs filling `mib` MiB; `placed` gets each file's first sector.
bool buildPhotoImage(const QString &path, qint64 mib, std::vector<Placed> &placed)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray opening = BenchJpegOpening();
    if (opening.isEmpty())
        return false;
    constexpr qint64 kCluster = 4096;
    const qint64 total = mib * kMiB;
    QRandomGenerator rng(20261212);
    QByteArray file;
    qint64 written = 0;
    while (written < total) {
        const qint64 room = total - written;
        const qint64 entropy = 2 * kMiB + qint64(rng.bounded(4 * kMiB));
        if (room < opening.size() + 2 * kMiB)
            break;
        file = BenchCameraJpeg(opening, std::min(entropy, room - opening.size() - 8), rng);
        const qint64 padded = (file.size() + kCluster - 1) / kCluster * kCluster;
        file.append(QByteArray(std::min(padded, room) - file.size(), '\0'));
        placed.push_back({QStringLiteral("photo"), written / 512});
        if (out.write(file) != file.size())
            return false;
        written += file.size();
    }
    if (written < total && out.write(QByteArray(total - written, '\0')) != total - written)
        return false;
    return out.flush();
}

double plainRead(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::vector<char> buffer(kMiB);
    QElapsedTimer t;
    t.start();
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), total);
        if (n <= 0)
            break;
        total += n;
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    ::close(fd);
    return double(total) / double(kMiB) / seconds;
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double g_scanCpus = 0; // processors busy on average during the last scan

double rawScan(qint64 sectors, RawFileSys::MatchMode mode, int threads, uint32_t &files)
{
    theApp.ResetScanState();
    theApp.g_EntryIds.clear();
    FreeFolderCounts();
    RawFileSys raw;
    raw.SetMatchMode(mode);
    raw.SetReadAheadThreads(threads);
    QElapsedTimer t;
    t.start();
    const double cpu0 = processCpuSeconds();
    raw.ScanSectors(0, uint64_t(sectors), 0x80);
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    g_scanCpus = (processCpuSeconds() - cpu0) / seconds;
    files = theApp.g_nFilesFound;
    return double(sectors) * 512 / double(kMiB) / seconds;
}

} // namespace

int main(int argc, char **argv)
{
    // The preview preference is read per hit: read it from an empty configuration of our own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    qint64 mib = 1024;
    QString dir;
    bool plain = false;
    int rounds = 2;
    int threads = 0;
    qint64 every = 16;
    bool photos = false;
    const QStringList args = app.arguments();
    for (int n = 1; n < args.size(); ++n) {
        if (args[n] == QLatin1String("--size") && n + 1 < args.size())
            mib = std::max<qint64>(16, args[++n].toLongLong());
        else if (args[n] == QLatin1String("--dir") && n + 1 < args.size())
            dir = args[++n];
        else if (args[n] == QLatin1String("--plain"))
            plain = true;
        else if (args[n] == QLatin1String("--photos"))
            photos = true;
        else if (args[n] == QLatin1String("--every") && n + 1 < args.size())
            every = std::max<qint64>(2, args[++n].toLongLong());
        else if (args[n] == QLatin1String("--threads") && n + 1 < args.size())
            threads = std::max(0, args[++n].toInt());
        else if (args[n] == QLatin1String("--rounds") && n + 1 < args.size())
            rounds = std::max(1, args[++n].toInt());
    }
    QTemporaryDir temp(dir.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_rawscan-XXXXXX")
                                     : dir + QStringLiteral("/bench_rawscan-XXXXXX"));
    if (!temp.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString image = temp.filePath(QStringLiteral("image.bin"));
    std::vector<Placed> placed;
    std::printf("building %lld MiB image in %s ...\n", static_cast<long long>(mib), qPrintable(temp.path()));
    if (!(photos ? buildPhotoImage(image, mib, placed) : buildImage(image, mib, every, placed))) {
        std::fprintf(stderr, "could not write the image\n");
        return 1;
    }
    if (!photos && !placeChunkVideoAndDocuments(image, mib, every, placed)) {
        std::fprintf(stderr, "could not place the chunk video and document fixtures\n");
        return 1;
    }
    std::printf("%zu %s placed (first at sector %lld)\n", placed.size(), photos ? "photos" : "fixture files",
                placed.empty() ? -1LL : static_cast<long long>(placed.front().sector));

    theApp.g_strHeaderFilePath = QCoreApplication::applicationDirPath() + QStringLiteral("/HeaderFile.cfg");
    LoadHeaderList();
    int rows = 0;
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext, ++rows)
        h->Enabled = 1;
    if (rows == 0) {
        std::fprintf(stderr, "no signatures in %s\n", qPrintable(theApp.g_strHeaderFilePath));
        return 1;
    }
    DeviceSlot slot;
    slot.path = image;
    DeviceTable::instance().setDisk(0, slot);
    const qint64 sectors = mib * kMiB / 512;

    plainRead(image); // into the page cache
    double readRate = 0;
    double scanRate = 0;
    uint32_t files = 0;
    for (int round = 0; round < rounds; ++round) {
        readRate = std::max(readRate, plainRead(image));
        scanRate = std::max(scanRate, rawScan(sectors, RawFileSys::MatchMode::Indexed, threads, files));
    }
    std::printf("signature rows selected: %d\n", rows);
    std::printf("plain read (1 MiB reads):  %8.1f MiB/s\n", readRate);
    std::printf("raw scan (indexed):        %8.1f MiB/s  (%u files found, %.1f processors busy)\n", scanRate,
                files, g_scanCpus);
    std::printf("ratio scan / read:         %8.2f\n", scanRate / readRate);
    if (plain) {
        uint32_t plainFiles = 0;
        const double rate = rawScan(sectors, RawFileSys::MatchMode::Plain, threads, plainFiles);
        std::printf("raw scan (plain matcher):  %8.1f MiB/s  (%u files found)\n", rate, plainFiles);
    }
    theApp.ResetScanState();
    FreeFolderCounts();
    FreeHeaderLists();
    DeviceTable::instance().clear();
    return 0;
}

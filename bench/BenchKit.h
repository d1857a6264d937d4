#pragma once

// Helpers of the file-system benchmarks: a results stand-in that counts what it gets, a runner for
// the disk tools, and the photo and audio signatures the scans look for.

#include "carving/FormatIds.h"
#include "carving/HeaderList.h"
#include "media/ByteReader.h"
#include "media/DosDir.h"
#include "media/MarkState.h"
#include "media/ScanResultsSink.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

class CountingResults : public ScanResultsSink
{
public:
    void CreateRootEntry(FsCode) override {}
    void AddFoundEntry(DosDir *entry, const char16_t *, FsCode, EntryKind kind) override
    {
        entry->bMarkNormal = MarkState::Unmarked;
        if (entry->bAttributes & 0x10)
            ++folders;
        else if (kind == KindCarved)
            ++carved;
        else if (entry->bDeleted)
            ++deleted;
        else
            ++live;
    }
    int live = 0;
    int deleted = 0;
    int carved = 0;
    int folders = 0;
};

// Runs a tool to its end; true on exit code 0, with its output in `out` when given.
inline bool RunTool(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MTOOLS_SKIP_CHECK", "1");
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// JPEG, PNG, MP3 and WAV, linked in list order; the first entry heads the list.
inline std::vector<std::unique_ptr<HeaderEntry>> BenchSignatureList()
{
    struct Row
    {
        const char *ext;
        uint32_t offset;
        QByteArray sig;
        uint8_t id;
    };
    const Row rows[] = {{"JPEG, JPG", 0, QByteArray("\xFF\xD8\xFF", 3), FormatIds::kJpeg},
                        {"PNG", 0, QByteArray("\x89PNG\r\n\x1A\n", 8), FormatIds::kPng},
                        {"MP3", 0, QByteArray("ID3", 3), FormatIds::kMp3Id3},
                        {"WAV", 8, QByteArray("WAVEfmt ", 8), FormatIds::kWavInfo}};
    std::vector<std::unique_ptr<HeaderEntry>> list;
    for (const Row &r : rows) {
        auto e = std::make_unique<HeaderEntry>();
        std::memset(e.get(), 0, sizeof(HeaderEntry));
        std::strncpy(e->Extension, r.ext, sizeof e->Extension - 1);
        e->SignatureOffset = r.offset;
        e->SignatureLength = uint8_t(r.sig.size());
        std::memcpy(e->Signature, r.sig.constData(), size_t(r.sig.size()));
        e->Enabled = 1;
        e->FormatId = r.id;
        e->BuiltIn = 1;
        if (!list.empty())
            list.back()->pNext = e.get();
        list.push_back(std::move(e));
    }
    return list;
}

// A JPEG picture of the given size whose pixels follow `seed`.
inline QByteArray BenchJpeg(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 3 + seed) & 0xFF, (y * 5) & 0xFF, int(rng.bounded(256))));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// The opening of a camera JPEG up to and including its start-of-scan segment, from the fixture
// with an EXIF block; empty when the fixture is missing.
inline QByteArray BenchJpegOpening()
{
    QFile f(QStringLiteral(QUARVEL_FIXTURES "/images/jfif-exif.jpg"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray jpeg = f.readAll();
    qsizetype p = 2;
    while (p + 4 <= jpeg.size()) {
        const auto marker = uint8_t(jpeg[p + 1]);
        const qsizetype length = qsizetype(ByteReader(jpeg).u16be(size_t(p + 2)));
        p += 2 + length;
        if (marker == 0xDA)
            return jpeg.left(p);
    }
    return {};
}

// A camera-like JPEG: `opening`, then `noiseBytes` of random entropy-coded data (every 0xFF
// followed by a stuffed 0x00), then the end of image.
inline QByteArray BenchCameraJpeg(const QByteArray &opening, qint64 noiseBytes, QRandomGenerator &rng)
{
    std::vector<quint32> noise(size_t(std::max<qint64>(noiseBytes, 0) / 4 + 1));
    rng.fillRange(noise.data(), noise.size());
    QByteArray file = opening;
    file.reserve(opening.size() + noiseBytes + noiseBytes / 128 + 2);
    const char *bytes = reinterpret_cast<const char *>(noise.data());
    const char *end = bytes + std::max<qint64>(noiseBytes, 0);
    while (bytes < end) {
        const auto *ff = static_cast<const char *>(std::memchr(bytes, 0xFF, size_t(end - bytes)));
        const char *stop = ff ? ff + 1 : end;
        file.append(bytes, stop - bytes);
        if (ff)
            file.append('\0');
        bytes = stop;
    }
    file.append("\xFF\xD9", 2);
    return file;
}

// libFuzzer entry: the checks behind the two add-signature panels and the rewrite of an existing
// "HeaderFile.cfg". A typed signature (its text, size and unit) becomes a user record; sample files
// written from the input are filtered, read and searched for a common signature; the record is
// appended to a signature file that held the input's records, and the loaded list is written back
// and reloaded, all in a temporary folder. Seeds come from make_addheader_seeds.py; build and run:
// see fuzz/README.
//
// Input: parts as in InputParts.h: 0 signature text, 1 size number, 2 size unit, 3 type name,
// 4 extensions of the samples (comma-separated, used in turn), 5 group index and signature offset
// (a byte, then 16 bits little-endian), 6 the existing "HeaderFile.cfg", then one part per sample.
//
// fuzz-max-len: 65536
// fuzz-seeds: addheader

#include "InputParts.h"
#include "carving/AddHeaderRules.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_dir;

QString Text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

QList<HeaderEntry> LoadedRecords()
{
    QList<HeaderEntry> records;
    for (const HeaderEntry *h = theApp.g_pHeaderList; h; h = h->pNext)
        records.append(*h);
    return records;
}

void TypedSignature(const std::vector<QByteArray> &parts)
{
    const QString text = Text(InputPart(parts, 0));
    QByteArray signature;
    if (CheckSignatureText(text) && ParseSignatureText(text, signature) &&
        (signature.isEmpty() || signature.size() > 8))
        std::abort();
    const uint64_t sizeKb = ReadSizeKb(Text(InputPart(parts, 1)), Text(InputPart(parts, 2)));
    IsUserSizeKbInRange(sizeKb);
    const QByteArray control = InputPart(parts, 5);
    const int group = control.isEmpty() ? 0 : uint8_t(control[0]) % 4;
    const uint32_t offset = control.size() >= 3 ? uint32_t(uint8_t(control[1]) | (uint8_t(control[2]) << 8)) : 0;
    const QStringList extensions = Text(InputPart(parts, 4)).split(QLatin1Char(','));
    const HeaderEntry entry = MakeUserHeaderEntry(Text(InputPart(parts, 3)), extensions.value(0), offset,
                                                  signature, uint32_t(std::min<uint64_t>(sizeKb, UINT32_MAX)),
                                                  GroupCodeForIndex(group));
    if (entry.SoftwareName[sizeof entry.SoftwareName - 1] || entry.Extension[kMaxExtensionChars] ||
        entry.SignatureLength > kMaxSignatureLength)
        std::abort();

    // The existing file, then the new record appended, then the loaded list written back as it is.
    const QByteArray existing = InputPart(parts, 6);
    {
        QFile file(theApp.g_strHeaderFilePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(existing) != existing.size())
            return;
    }
    LoadHeaderList();
    const int before = HeaderListCount(theApp.g_pHeaderList);
    if (AppendHeaderEntry(entry) && HeaderListCount(theApp.g_pHeaderList) != before + 1)
        std::abort();
    const QList<HeaderEntry> records = LoadedRecords();
    if (RewriteHeaderFile(records)) {
        const QList<HeaderEntry> again = LoadedRecords();
        if (again.size() != records.size())
            std::abort();
        for (qsizetype i = 0; i < records.size(); ++i)
            if (SerializeHeaderRecord(again[i]) != SerializeHeaderRecord(records[i]))
                std::abort();
    }
    FreeHeaderLists();
}

void LearnedSignature(const std::vector<QByteArray> &parts)
{
    const QString folder = g_dir->path() + QStringLiteral("/samples");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + QStringLiteral("/folder.jpg"));
    QStringList extensions = Text(InputPart(parts, 4)).split(QLatin1Char(','));
    QStringList chosen;
    for (size_t i = 7; i < parts.size() && i < 7 + 64; ++i) {
        QString extension;
        for (QChar c : extensions.value(qsizetype(i % size_t(extensions.size()))))
            if (c.unicode() < 128 && c.isLetterOrNumber())
                extension += c;
        const QString path = folder + QStringLiteral("/s%1.%2").arg(i).arg(extension.left(16));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(parts[i]);
        chosen << path;
    }
    // A sample chosen twice, a folder, a file that is gone.
    if (!chosen.isEmpty())
        chosen << chosen.first();
    chosen << folder + QStringLiteral("/folder.jpg") << folder + QStringLiteral("/gone.jpg");

    QStringList samples;
    SampleRefusals refusals;
    const qsizetype half = chosen.size() / 2;
    QStringList admitted = FilterSampleFiles(chosen.mid(0, half), samples, refusals);
    admitted += FilterSampleFiles(chosen.mid(half), samples, refusals);
    if (admitted != samples || QSet<QString>(samples.begin(), samples.end()).size() != samples.size())
        std::abort();
    for (const QString &path : samples)
        if (QFileInfo(path).size() < kMinSampleFileSize)
            std::abort();

    const QList<SampleHead> heads = ReadSampleHeads(samples);
    int offset = -1, length = -1;
    std::array<uint8_t, 8> signature{};
    if (FindCommonSignature(heads, offset, length, signature)) {
        if (length < 3 || length > 8 || offset < 0 || offset + length > kSampleHeadSize)
            std::abort();
        if (CountSamplesWithPattern(heads, signature.data(), 0, offset, length) < int(heads.size() * 70 / 100))
            std::abort();
    }
    CountSamplesWithPattern(heads, signature.data(), int(heads.size()), 12, 8);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quarvel-fuzz-header-XXXXXX"));
    std::atexit([] { g_dir.reset(); });
    theApp.g_strHeaderFilePath = g_dir->path() + QStringLiteral("/HeaderFile.cfg");
    return g_dir->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const std::vector<QByteArray> parts = SplitInputParts(data, size, 7 + 64);
    TypedSignature(parts);
    LearnedSignature(parts);
    return 0;
}

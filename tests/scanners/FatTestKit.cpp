/*
 * Builds FAT test volumes by running mkfs.fat and mtools in a temporary folder, then serves the
 * image bytes from memory as drive kTestDrive, so a test can change any byte before scanning.
 * Several helpers swap global state in theApp for their lifetime: TestSignatures installs a linked
 * signature list, ResultsFixture a recording results window, and LengthFieldRecogniser a
 * recogniser override for one format id. Each destructor clears or restores what its constructor
 * set. A test serves an image, installs these helpers, runs ScanVolume, then checks the found
 * entries and reads their contents back with ReadBack.
 */
#include "FatTestKit.h"

#include "common/AppState.h"

#include "media/GlobalApp.h"
#include "media/RawFileSys.h"
#include "platform/DeviceTable.h"
#include "scanners/CDosPartition.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstring>

QByteArray FatFixture(const QString &name)
{
    // QUARVEL_FIXTURES joins the folder by literal concatenation; a missing or unreadable file
    // gives an empty array, not an error.
    QFile file(QStringLiteral(QUARVEL_FIXTURES "/fat/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray SyntheticJpeg(int size, uint32_t seed)
{
    QByteArray bytes(size, '\0');
    // The seed enters the start state through a wrapping multiply by an odd number, so distinct
    // seeds give distinct start states and each seed gives the same bytes on every run.
    uint32_t state = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        // Only the top byte of each step is kept, and 0xFF becomes 0x7F, so no body byte can start
        // a JPEG marker; the header and trailer written below are the only markers.
        bytes[i] = char(uint8_t(state >> 24) == 0xFF ? 0x7F : uint8_t(state >> 24));
    }
    const char head[] = "\xFF\xD8\xFF\xE0";
    std::memcpy(bytes.data(), head, 4);
    // The last two bytes form the end-of-image pair FF D9; the 0x7F substitution above rules out
    // an earlier FF D9 pair.
    bytes[size - 2] = char(0xFF);
    bytes[size - 1] = char(0xD9);
    return bytes;
}

FatImage::FatImage(const QStringList &mkfsOptions, int kib)
{
    // Without a temporary folder, m_valid stays false.
    if (!m_dir.isValid())
        return;
    m_path = m_dir.filePath(QStringLiteral("volume.img"));
    QProcess mkfs;
    // -C makes mkfs.fat create the image file itself, and the size in KiB must follow the path as
    // the last argument, so the caller's options go before the path.
    mkfs.start(QStringLiteral("mkfs.fat"),
               QStringList{QStringLiteral("-C")} + mkfsOptions + QStringList{m_path, QString::number(kib)});
    m_valid =
        mkfs.waitForFinished(60000) && mkfs.exitStatus() == QProcess::NormalExit && mkfs.exitCode() == 0;
}

bool FatImage::mtools(const QString &tool, const QStringList &args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // mtools is told to skip its sanity checks so that damaged images still open; -i points the
    // tool at the image, and every path given with a "::" prefix lies inside it.
    env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.start(tool, QStringList{QStringLiteral("-i"), m_path} + args);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool FatImage::mkdir(const QString &dosPath)
{
    return mtools(QStringLiteral("mmd"), {QStringLiteral("::") + dosPath});
}

bool FatImage::put(const QString &dosPath, const QByteArray &bytes)
{
    // The bytes pass through one scratch file that is truncated on each call; mcopy -o overwrites
    // a file of the same name in the image without asking.
    const QString local = m_dir.filePath(QStringLiteral("put.bin"));
    QFile file(local);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return mtools(QStringLiteral("mcopy"), {QStringLiteral("-o"), local, QStringLiteral("::") + dosPath});
}

bool FatImage::del(const QString &dosPath)
{
    return mtools(QStringLiteral("mdel"), {QStringLiteral("::") + dosPath});
}

bool FatImage::deltree(const QString &dosPath)
{
    return mtools(QStringLiteral("mdeltree"), {QStringLiteral("::") + dosPath});
}

QByteArray FatImage::bytes() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

qsizetype FatImage::findEntry(const QByteArray &image, const QByteArray &shortName, bool deleted,
                              qsizetype from)
{
    // 0xE5 in the first name byte marks a deleted FAT entry, so a deleted "SUNSET  JPG" is
    // searched as 0xE5 followed by "UNSET  JPG".
    QByteArray key = shortName;
    if (deleted)
        key[0] = char(0xE5);
    for (qsizetype at = image.indexOf(key, from); at >= 0; at = image.indexOf(key, at + 1)) {
        // Directory entries are 32 bytes long and aligned from the image start, so a match
        // elsewhere is file data; a hit at 1030 is skipped and the search resumes at 1031.
        if (at % 32 == 0)
            return at;
    }
    return -1;
}

void ServeVolume(const QByteArray &image)
{
    DeviceSlot slot;
    slot.source = std::make_shared<MemorySectorSource>(image);
    DeviceTable::instance().setVolume(kTestDrive, slot);
}

void ForgetVolume()
{
    DeviceTable::instance().removeVolume(kTestDrive);
}

TestSignatures::TestSignatures(const QList<SignatureRow> &rows)
{
    m_previous = theApp.g_pActiveHeaders;
    HeaderEntry *previous = nullptr;
    for (const SignatureRow &row : rows) {
        auto entry = std::make_unique<HeaderEntry>();
        // Zeroing first leaves pNext null on the last entry and pads Extension and Signature with
        // zeros; strncpy keeps one byte back, so Extension stays terminated.
        std::memset(entry.get(), 0, sizeof(HeaderEntry));
        std::strncpy(entry->Extension, row.extension, sizeof entry->Extension - 1);
        entry->SignatureOffset = row.offset;
        entry->SignatureLength = uint8_t(row.signature.size());
        std::memcpy(entry->Signature, row.signature.constData(), size_t(row.signature.size()));
        entry->Enabled = row.enabled;
        entry->FormatId = row.formatId;
        entry->FileSize = row.fileSizeKb;
        // Rows whose format id is below kFirstUserFormatId count as built-in.
        entry->BuiltIn = row.formatId < kFirstUserFormatId;
        if (previous)
            previous->pNext = entry.get();
        previous = entry.get();
        m_entries.push_back(std::move(entry));
    }
    // The first row becomes the list head; with no rows the active list is null, not the previous
    // list.
    theApp.g_pActiveHeaders = m_entries.empty() ? nullptr : m_entries.front().get();
}

TestSignatures::~TestSignatures()
{
    // The body runs before m_entries frees the entries, so the global never points at freed
    // memory.
    theApp.g_pActiveHeaders = m_previous;
}

QList<SignatureRow> StandardRows()
{
    // The columns are extension, signature offset, signature bytes and format id; the WAV tag is
    // matched 8 bytes in, after the RIFF tag and its size field.
    return {
        {"JPEG, JPG", 0, QByteArray("\xFF\xD8\xFF", 3), 16},
        {"PNG", 0, QByteArray("\x89PNG\r\n\x1A\n", 8), 21},
        {"MP3", 0, QByteArray("ID3", 3), 23},
        {"WAV", 8, QByteArray("WAVEfmt ", 8), 22},
    };
}

LengthFieldRecogniser::LengthFieldRecogniser(uint8_t formatId)
    : m_id(formatId)
{
    RawFileSys::SetRecogniserOverride(
        formatId, [](RawFileSys &self, DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize) {
            uint8_t first[512] = {};
            if (!self.ReadSectors(drive, sector, first, sizeof first))
                return false;
            // The size is the little-endian u32 at bytes 4 to 7 of the first sector, so bytes 00
            // 10 00 00 give 4096.
            const uint32_t size = uint32_t(first[4]) | (uint32_t(first[5]) << 8) |
                                  (uint32_t(first[6]) << 16) | (uint32_t(first[7]) << 24);
            // Zero and any size above 64 MiB (67,108,864 bytes) make the recogniser return false.
            if (size == 0 || size > (64u << 20))
                return false;
            out->nSize = size;
            if (exactSize)
                *exactSize = 1;
            return true;
        });
}

LengthFieldRecogniser::~LengthFieldRecogniser()
{
    // Passing nullptr for this id removes the override.
    RawFileSys::SetRecogniserOverride(m_id, nullptr);
}

ResultsFixture::ResultsFixture()
{
    theApp.g_pScanResults = &results;
    // The results pointer is set before the counters are reset, so each test starts with no
    // recorded items.
    ResetScanFlags();
}

ResultsFixture::~ResultsFixture()
{
    theApp.g_pScanResults = nullptr;
}

RecordingResults::Event ResultsFixture::entry(const QString &name) const
{
    for (const RecordingResults::Event &e : entries()) {
        if (e.name == name)
            return e;
    }
    // No match gives an AddFoundEntry event with an empty name, so a test can compare e.name
    // directly.
    return RecordingResults::Event{RecordingResults::Call::AddFoundEntry};
}

int ResultsFixture::countNamed(const QString &name) const
{
    int n = 0;
    for (const RecordingResults::Event &e : entries())
        n += e.name == name;
    return n;
}

QByteArray ReadBack(CDosPartition &scanner, const DosDir &record, bool contiguous)
{
    const std::vector<uint64_t> clusters =
        scanner.GetClusterList(record.nStart, record.nSize, contiguous ? 1 : 0);
    const int clusterBytes = scanner.m_nSectorsPerCluster * int(CDosPartition::kSectorSize);
    QByteArray out;
    QByteArray cluster(clusterBytes, '\0');
    for (uint64_t c : clusters) {
        if (!scanner.ReadCluster(c, 0, cluster.data(), scanner.m_nSectorsPerCluster))
            return {};
        out += cluster;
    }
    // Whole clusters are read and the tail is trimmed: with 2048-byte clusters, a 5000-byte file
    // reads three clusters (6144 bytes) and keeps 5000. Any failed read returns empty.
    return out.left(qsizetype(record.nSize));
}

void ScanVolume(CDosPartition &scanner, uint64_t first, uint64_t end)
{
    scanner.SetRange(first, end);
    // The drive is set before Scan so that sector reads reach the volume ServeVolume installed.
    scanner.m_nDrive = kTestDrive;
    scanner.Scan(0);
}

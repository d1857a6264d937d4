#pragma once

// Helpers shared by the file-system scanner tests: a volume served from memory, a signature list
// built in code, a recogniser stand-in and a recording results window.

#include "common/AppState.h"
#include "common/RecordingResults.h"

#include "carving/FormatIds.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "carving/RawFileSys.h"
#include "platform/DeviceTable.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// Bytes that begin like a JPEG, end with its end marker and hold no other marker in between.
QByteArray SyntheticJpeg(int size, uint32_t seed);

// Drive byte under which tests serve an image ("D").
constexpr uint8_t kTestDrive = 3;

// Serves `image` from memory as volume kTestDrive.
void ServeVolume(const QByteArray &image);
void ForgetVolume();

// A signature list in code, installed as theApp.g_pActiveHeaders while the object lives.
struct SignatureRow
{
    const char *extension;
    uint32_t offset;
    QByteArray signature;
    uint8_t formatId;
    uint32_t fileSizeKb = 0;
    uint8_t enabled = 1;
};

class TestSignatures
{
public:
    explicit TestSignatures(const QList<SignatureRow> &rows);
    ~TestSignatures();
    TestSignatures(const TestSignatures &) = delete;
    TestSignatures &operator=(const TestSignatures &) = delete;

private:
    std::vector<std::unique_ptr<HeaderEntry>> m_entries;
    HeaderEntry *m_previous = nullptr;
};

// The photo and audio rows most tests use: JPEG, PNG, MP3, WAV.
QList<SignatureRow> StandardRows();

// Recogniser stand-in: the file's size is the u32 at byte 4 of its first sector (exact size).
// Installed for a FormatId while the object lives.
class LengthFieldRecogniser
{
public:
    explicit LengthFieldRecogniser(uint8_t formatId);
    ~LengthFieldRecogniser();

private:
    uint8_t m_id;
};

// A results window stand-in installed as theApp.g_pScanResults; counters reset.
class ResultsFixture
{
public:
    ResultsFixture();
    ~ResultsFixture();

    RecordingResults results;

    QList<RecordingResults::Event> entries() const
    {
        return results.only(RecordingResults::Call::AddFoundEntry);
    }
    // The entry of that name; a default event (name empty) when there is none.
    RecordingResults::Event entry(const QString &name) const;
    int countNamed(const QString &name) const;
};


// --- definitions ---

inline QByteArray SyntheticJpeg(int size, uint32_t seed)
{
    QByteArray bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(uint8_t(state >> 24) == 0xFF ? 0x7F : uint8_t(state >> 24));
    }
    const char head[] = "\xFF\xD8\xFF\xE0";
    std::memcpy(bytes.data(), head, 4);
    bytes[size - 2] = char(0xFF);
    bytes[size - 1] = char(0xD9);
    return bytes;
}

inline void ServeVolume(const QByteArray &image)
{
    DeviceSlot slot;
    slot.source = std::make_shared<MemorySectorSource>(image);
    DeviceTable::instance().setVolume(kTestDrive, slot);
}

inline void ForgetVolume()
{
    DeviceTable::instance().removeVolume(kTestDrive);
}

inline TestSignatures::TestSignatures(const QList<SignatureRow> &rows)
{
    m_previous = theApp.g_pActiveHeaders;
    HeaderEntry *previous = nullptr;
    for (const SignatureRow &row : rows) {
        auto entry = std::make_unique<HeaderEntry>();
        std::memset(entry.get(), 0, sizeof(HeaderEntry));
        std::strncpy(entry->Extension, row.extension, sizeof entry->Extension - 1);
        entry->SignatureOffset = row.offset;
        entry->SignatureLength = uint8_t(row.signature.size());
        std::memcpy(entry->Signature, row.signature.constData(), size_t(row.signature.size()));
        entry->Enabled = row.enabled;
        entry->FormatId = row.formatId;
        entry->FileSize = row.fileSizeKb;
        entry->BuiltIn = row.formatId < kFirstUserFormatId;
        if (previous)
            previous->pNext = entry.get();
        previous = entry.get();
        m_entries.push_back(std::move(entry));
    }
    theApp.g_pActiveHeaders = m_entries.empty() ? nullptr : m_entries.front().get();
}

inline TestSignatures::~TestSignatures()
{
    theApp.g_pActiveHeaders = m_previous;
}

inline QList<SignatureRow> StandardRows()
{
    return {
        {"JPEG, JPG", 0, QByteArray("\xFF\xD8\xFF", 3), FormatIds::kJpeg},
        {"PNG", 0, QByteArray("\x89PNG\r\n\x1A\n", 8), FormatIds::kPng},
        {"MP3", 0, QByteArray("ID3", 3), FormatIds::kMp3Id3},
        {"WAV", 8, QByteArray("WAVEfmt ", 8), FormatIds::kWavInfo},
    };
}

inline LengthFieldRecogniser::LengthFieldRecogniser(uint8_t formatId)
    : m_id(formatId)
{
    RawFileSys::SetRecogniserOverride(
        formatId, [](RawFileSys &self, DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize) {
            uint8_t first[512] = {};
            if (!self.ReadSectors(drive, sector, first, sizeof first))
                return false;
            const uint32_t size = uint32_t(first[4]) | (uint32_t(first[5]) << 8) |
                                  (uint32_t(first[6]) << 16) | (uint32_t(first[7]) << 24);
            if (size == 0 || size > (64u << 20))
                return false;
            out->nSize = size;
            if (exactSize)
                *exactSize = 1;
            return true;
        });
}

inline LengthFieldRecogniser::~LengthFieldRecogniser()
{
    RawFileSys::SetRecogniserOverride(m_id, nullptr);
}

inline ResultsFixture::ResultsFixture()
{
    theApp.g_pScanResults = &results;
    ResetScanFlags();
}

inline ResultsFixture::~ResultsFixture()
{
    theApp.g_pScanResults = nullptr;
}

inline RecordingResults::Event ResultsFixture::entry(const QString &name) const
{
    for (const RecordingResults::Event &e : entries()) {
        if (e.name == name)
            return e;
    }
    return RecordingResults::Event{RecordingResults::Call::AddFoundEntry};
}

inline int ResultsFixture::countNamed(const QString &name) const
{
    int n = 0;
    for (const RecordingResults::Event &e : entries())
        n += e.name == name;
    return n;
}


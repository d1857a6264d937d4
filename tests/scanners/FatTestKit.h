#pragma once

// Helpers of the scanner tests: FAT images made with mkfs.fat and mtools in a temporary folder,
// served to the scanner from memory so that a test can damage any byte; a signature list built in
// code; a recording results window.

#include "common/RecordingResults.h"

#include "media/HeaderList.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <vector>

class CDosPartition;

// Writes `v` little-endian at byte `at` of `b`.
inline void Put16(QByteArray &b, qsizetype at, uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

// The bytes of a fixture file of tests/fixtures/fat.
QByteArray FatFixture(const QString &name);

// Bytes that begin like a JPEG, end with its end marker and hold no other marker in between.
QByteArray SyntheticJpeg(int size, uint32_t seed);

class FatImage
{
public:
    // mkfs.fat -C with the given options over `kib` KiB; isValid() tells whether it worked.
    FatImage(const QStringList &mkfsOptions, int kib);

    bool isValid() const { return m_valid; }
    QString path() const { return m_path; }

    bool mkdir(const QString &dosPath);
    bool put(const QString &dosPath, const QByteArray &bytes);
    bool del(const QString &dosPath);
    bool deltree(const QString &dosPath);

    QByteArray bytes() const;

    // The offset of the 32-byte entry whose 11 name bytes are `shortName` ("SUNSET  JPG"), searched
    // from `from`; -1 when absent. A deleted entry matches with its first byte 0xE5.
    static qsizetype findEntry(const QByteArray &image, const QByteArray &shortName, bool deleted,
                               qsizetype from = 0);

private:
    bool mtools(const QString &tool, const QStringList &args);

    QTemporaryDir m_dir;
    QString m_path;
    bool m_valid = false;
};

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

// The photo, audio and user rows most tests use: JPEG (FormatId 16), PNG, MP3, WAV.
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

// Reads a found file back through the scanner's cluster helpers.
QByteArray ReadBack(CDosPartition &scanner, const DosDir &record, bool contiguous);

// Runs a whole scan of the served volume.
void ScanVolume(CDosPartition &scanner, uint64_t first, uint64_t end);

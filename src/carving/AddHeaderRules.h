#pragma once

#include "carving/HeaderList.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// The checks and searches behind the two add-signature panels, free of widgets so they are tested
// headless. The panels show the messages; these only decide.

// --- typed signature ---

// The signature text's shape: a space at positions 2, 5, 8, ...; a hexadecimal digit at every other
// position, where a text ending in a space also accepts a space. An empty text passes (the panel
// refuses it as an empty field).
bool CheckSignatureText(const QString &text);

// The bytes of a signature text that passed CheckSignatureText: groups at positions 0, 3, 6, ...,
// two digits each, the first the high half; a last group of one digit gives that digit's value.
// False when no byte results or a group does not start with a digit (a text of spaces only, or a
// space where a digit belongs): such a record could never be matched.
bool ParseSignatureText(const QString &text, QByteArray &bytes);

// A size field and its unit as KB: the unsigned decimal number (0 when it is not one), times 1024
// for the unit "MB". 64-bit, so no typed value wraps into range.
uint64_t ReadSizeKb(const QString &number, const QString &unit);
// A user type's size: 1 KB to 2048 MB.
bool IsUserSizeKbInRange(uint64_t sizeKb);

// The record's group byte for the group box's index: 6 photo, 5 audio, 3 video.
uint8_t GroupCodeForIndex(int index);

// A user type's record in host order (FormatId is set when it is appended). Texts are cut to leave
// their field's terminating zero.
HeaderEntry MakeUserHeaderEntry(const QString &name, const QString &extension, uint32_t offset,
                                const QByteArray &signature, uint32_t sizeKb, uint8_t group);

// Longest extension a record holds with its terminating zero.
constexpr int kMaxExtensionChars = 15;

// --- learned signature ---

constexpr int kMinSampleFiles = 10;
constexpr qint64 kMinSampleFileSize = 256;
constexpr int kSampleHeadSize = 16;
constexpr int kSampleHeadReadSize = 100;

using SampleHead = std::array<uint8_t, kSampleHeadSize>;

// Why chosen files were turned away.
struct SampleRefusals
{
    bool mismatch = false;  // another extension than the samples'
    bool duplicate = false; // already a sample
    bool smallFile = false; // shorter than 256 bytes
    bool bundle = false;    // a folder presented as a file
};

// The extension of a sample: the file name's text after its last dot (empty without a dot).
QString SampleExtension(const QString &path);

// Admits the suitable chosen files as samples (appended to `samples`) and returns them in order.
// Phase one admits the first suitable file whose extension equals the first sample's exactly (any
// extension when there are no samples yet); phase two then admits every later suitable file whose
// extension matches that file's, ignoring case.
QStringList FilterSampleFiles(const QStringList &chosen, QStringList &samples, SampleRefusals &refusals);

// Reads up to `length` bytes from the start of a file, opened read-only; the bytes not read are
// zero. -1 when the file cannot be opened, else the number of bytes read.
qint64 ReadFileHead(const QString &path, uint8_t *buffer, qint64 length);

// The first 16 bytes of every sample that can be opened, in order.
QList<SampleHead> ReadSampleHeads(const QStringList &samples);

// How many heads from `first` to the last hold `pattern` (length bytes) at `offset`.
int CountSamplesWithPattern(const QList<SampleHead> &heads, const uint8_t *pattern, int first, int offset,
                            int length);

// The longest pattern of 3 to 8 bytes, then the smallest offset, then the earliest source sample,
// that stands at the same offset in at least 70 % of the heads; patterns of zero bytes only never
// count. False when none does.
bool FindCommonSignature(const QList<SampleHead> &heads, int &offset, int &length,
                         std::array<uint8_t, 8> &signature);

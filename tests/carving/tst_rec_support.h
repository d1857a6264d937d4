#pragma once

// Shared pieces of the picture-recogniser tests: running one recogniser on a file placed in an
// in-memory medium, the outcome it leaves, and small byte builders for files made in the test.

#include "common/RawScanHelpers.h"
#include "common/RecordingResults.h"
#include "carving/FormatIds.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "carving/RawFileSys.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QtTest>

#include <cstring>

namespace rec_test {

// The recogniser tests name their FormatIds as the signature table does.
using namespace FormatIds;

inline QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(QUARVEL_FIXTURES "/images/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

// What a recogniser left behind.
struct Outcome
{
    bool accepted = false;
    quint64 size = 0;
    int exact = 0;
    quint64 p1Offset = 0;
    quint32 p1Length = 0;
    quint64 p2Offset = 0;
    quint32 p2Length = 0;
    QString title;
    QByteArray date;
};

// Where a file is put: at sector 0 of a medium with zeros behind it, or at a later sector with
// non-zero random bytes before and after it (so a recogniser that reads past the file's end meets
// something other than zeros).
struct Placement
{
    uint64_t sector;
    bool randomFiller;
};

inline QByteArray filler(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator rng(seed);
    for (char &c : bytes)
        c = char(1 + rng.bounded(255));
    return bytes;
}

// Runs the recogniser of `formatId` on `file` placed as asked, with `tail` sectors after it.
inline Outcome runRecogniser(const QByteArray &file, uint8_t formatId, Placement where, uint64_t tail = 64,
                             int previewOnly = 0)
{
    const uint64_t sectors = where.sector + (uint64_t(file.size()) + 511) / 512 + tail;
    MemoryImage image(sectors);
    if (where.randomFiller)
        image.bytes = filler(image.bytes.size(), 7 + quint32(where.sector));
    image.put(where.sector, file);
    const uint8_t drive = image.attach();

    HeaderEntry header;
    std::memset(&header, 0, sizeof header);
    header.FormatId = formatId;
    DosDir out{};
    uint8_t exact = 0;
    GlobalApp::g_strFileTitle.clear();
    RawFileSys raw;
    Outcome o;
    o.accepted = raw.CallRecogniser(header, &out, drive, where.sector, &exact, previewOnly);
    o.size = out.nSize;
    o.exact = exact;
    o.p1Offset = out.nEmbedded1Offset;
    o.p1Length = out.dwEmbedded1Length;
    o.p2Offset = out.nEmbedded2Offset;
    o.p2Length = out.dwEmbedded2Length;
    o.title = GlobalApp::g_strFileTitle;
    o.date = out.pDateText ? QByteArray(out.pDateText) : QByteArray();
    return o;
}

// The table columns every recogniser test shares. A size of -1 means the file's own length; a
// preview-1 length of -1 means the size.
inline void addColumns()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("formatId");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("exact");
    QTest::addColumn<qint64>("p1Offset");
    QTest::addColumn<qint64>("p1Length");
    QTest::addColumn<qint64>("p2Offset");
    QTest::addColumn<qint64>("p2Length");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("date");
}

// One row of a recogniser table, written with the names of its fields so that a row reads (and a
// failing row is found) by what it says.
// Leaving fields out of a row is the point: GCC 12 would warn about each one left out.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
constexpr qint64 kFileLength = -1; // size: the file's own length
constexpr qint64 kSizeLength = -1; // preview-1 length: the size

struct Row
{
    QByteArray file;
    int formatId = 0;
    bool accepted = false;
    qint64 size = 0;
    int exact = 0;
    qint64 p1Offset = 0;
    qint64 p1Length = 0;
    qint64 p2Offset = 0;
    qint64 p2Length = 0;
    QString title;
    QByteArray date;
};

// The row `good` with the fields a case is about changed by `change`: a family's rows start from
// its good file and say only what differs.
template<class Change> Row like(Row good, Change change)
{
    change(good);
    return good;
}

inline void addRow(const char *name, const Row &r)
{
    QTest::newRow(name) << r.file << r.formatId << r.accepted << r.size << r.exact << r.p1Offset << r.p1Length
                        << r.p2Offset << r.p2Length << r.title << r.date;
}

// Checks one row at both placements; only acceptance is compared for rejected files.
inline void checkRow()
{
    QFETCH(QByteArray, file);
    QFETCH(int, formatId);
    QFETCH(bool, accepted);
    QFETCH(qint64, size);
    QFETCH(int, exact);
    QFETCH(qint64, p1Offset);
    QFETCH(qint64, p1Length);
    QFETCH(qint64, p2Offset);
    QFETCH(qint64, p2Length);
    QFETCH(QString, title);
    QFETCH(QByteArray, date);
    if (size == -1)
        size = file.size();
    if (p1Length == -1)
        p1Length = size;
    for (const Placement where : {Placement{0, false}, Placement{37, true}}) {
        const Outcome o = runRecogniser(file, uint8_t(formatId), where);
        const QByteArray at = QByteArray("at sector ") + QByteArray::number(quint64(where.sector));
        QVERIFY2(o.accepted == accepted, at.constData());
        if (!accepted)
            continue;
        QCOMPARE(o.size, quint64(size));
        QCOMPARE(o.exact, exact);
        QCOMPARE(o.p1Offset, quint64(p1Offset));
        QCOMPARE(o.p1Length, quint32(p1Length));
        QCOMPARE(o.p2Offset, quint64(p2Offset));
        QCOMPARE(o.p2Length, quint32(p2Length));
        QCOMPARE(o.title, title);
        QCOMPARE(o.date, date);
    }
}

// Little byte builders.
inline void put16(QByteArray &b, qsizetype at, uint32_t v, bool be)
{
    if (b.size() < at + 2)
        b.resize(at + 2, '\0');
    b[at] = char(be ? v >> 8 : v);
    b[at + 1] = char(be ? v : v >> 8);
}
inline void put32(QByteArray &b, qsizetype at, uint32_t v, bool be)
{
    if (b.size() < at + 4)
        b.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(be ? v >> (24 - 8 * i) : v >> (8 * i));
}
inline void putBytes(QByteArray &b, qsizetype at, const QByteArray &bytes)
{
    if (b.size() < at + bytes.size())
        b.resize(at + bytes.size(), '\0');
    std::memcpy(b.data() + at, bytes.constData(), size_t(bytes.size()));
}

// A TIFF directory entry.
struct Entry
{
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

// Writes a TIFF header (when `ifd0` is given) and one directory at `offset`.
inline void putIfd(QByteArray &b, uint32_t offset, const QList<Entry> &entries, uint32_t next,
                   bool be = false, int count = -1)
{
    put16(b, offset, uint32_t(count < 0 ? entries.size() : count), be);
    for (qsizetype k = 0; k < entries.size(); ++k) {
        const qsizetype at = offset + 2 + 12 * k;
        put16(b, at, entries[k].tag, be);
        put16(b, at + 2, entries[k].type, be);
        put32(b, at + 4, entries[k].count, be);
        put32(b, at + 8, entries[k].value, be);
    }
    put32(b, offset + 2 + 12 * entries.size(), next, be);
}
inline QByteArray tiffHeader(uint32_t ifd0, bool be = false)
{
    QByteArray b = be ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4);
    put32(b, 4, ifd0, be);
    return b;
}

// A tiny JFIF stream: SOI, APP0, a few bytes, EOI.
inline QByteArray tinyJfif()
{
    QByteArray j = QByteArray::fromHex("FFD8FFE000104A46494600010100000100010000");
    j += QByteArray(30, '\x11');
    j += QByteArray::fromHex("FFD9");
    return j;
}

// A disk of `sectors` sectors of filler with each (sector, bytes) pair written in place, scanned by
// the raw scan with the program's own signature list and every signature enabled; `rec` records it.
inline bool scanWithInstalledSignatures(const QList<QPair<uint64_t, QByteArray>> &placed, uint64_t sectors,
                                        quint32 fillerSeed, RecordingResults &rec)
{
    MemoryImage image(sectors);
    image.bytes = filler(image.bytes.size(), fillerSeed);
    for (const auto &p : placed)
        image.put(p.first, p.second);
    const uint8_t drive = image.attach();

    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR) + QStringLiteral("/HeaderFile.cfg");
    LoadHeaderList();
    if (!theApp.g_pActiveHeaders)
        return false;
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        h->Enabled = 1;
    RawFileSys raw;
    rec.attachRawScan(&raw);
    raw.ScanSectors(0, sectors, drive);
    return true;
}

} // namespace rec_test

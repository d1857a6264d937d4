/*
 * Unit tests for the raw signature matcher and its helpers. They check that RecogniserFor maps
 * each built-in FormatId to a slot with the right argument kind and member pointer. Most cases
 * install header rows through HeaderRows, replace recognisers with SetRecogniserOverride lambdas
 * that count calls or force accept and reject, then call IdentifyHeader on a 1024-byte Step and
 * read TypeName and the filled DosDir. Other cases compare SignatureIndex with a plain list walk,
 * check the byte-order readers, duration and summary text and photo type names, and read in-memory
 * media attached to DeviceTable. init and cleanup reset the shared app state around every case.
 */
#include "common/RawScanHelpers.h"
#include "carving/RawFileSys.h"
#include "carving/SignatureIndex.h"
#include "carving/recognisers/Recogniser.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace FormatIds;

// The signature matcher, the FormatId table and the shared helpers of the recognisers.
class TestRawMatcher : public QObject
{
    Q_OBJECT
private slots:
    // Each case starts from ResetAppState, because cases below set globals such as g_bStop,
    // g_nFoundCategory and g_strFileTitle that the matcher reads or writes.
    void init() { ResetAppState(); }
    void cleanup()
    {
        ResetAppState();
        // Disks attached through MemoryImage or setDisk stay in the DeviceTable singleton until
        // cleared here, so no later case can read a drive set up by this one.
        DeviceTable::instance().clear();
    }

    void formatTable_data();
    void formatTable();
    void everyBuiltInIdHasARecogniser();
    void formatId2ComparesAtSix();
    void firstAcceptingRowDecides_data();
    void firstAcceptingRowDecides();
    void userTypeSizedByFileSize_data();
    void userTypeSizedByFileSize();
    void typeName_data();
    void typeName();
    void category_data();
    void category();
    void nothingSelected();
    void stopBeforeAnyRow();
    void titleClearedEveryCall();
    void signaturePastTheStep_data();
    void signaturePastTheStep();
    void indexAgreesWithListWalk_data();
    void indexAgreesWithListWalk();
    void preparedIndexKeepsRowsBeyondItsCap();

    void readUInt();
    void formatDuration_data();
    void formatDuration();
    void foundSummary_data();
    void foundSummary();
    void isPhotoType_data();
    void isPhotoType();
    void readBytes_data();
    void readBytes();
    void readBytesFailingMedium();
    void readSectorsZeroesWhatTheMediumLacks();
    void byteSourceReadsAsTheMedium_data();
    void byteSourceReadsAsTheMedium();
};

using Slot = RecogniserSlot;
using Arg = RecogniserArg;

// One row per built-in id, giving the argument kind its recogniser takes. Variant rows also carry
// the variant number that tells ids sharing one recogniser apart, e.g. kKodakDcr 3 and kM4b 5.
void TestRawMatcher::formatTable_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("arg");
    QTest::addColumn<int>("variant");
    // Rows are named by the decimal id. The variant defaults to 0 for kinds that never read it.
    const auto row = [](int id, Arg arg, int variant = 0) {
        QTest::addRow("%d", id) << id << int(arg) << variant;
    };
    // Raw camera formats take PreviewOnly.
    for (int id : {kNefLe, kNefBe, kCrw, kCr2, kOrf, kSonyDsc, kSonyMinolta, kRaf, kMrw, kPef, kErf, kDngLe,
                   kDngBe, kNrw, kSonyF828})
        row(id, Arg::PreviewOnly);
    for (int id :
         {kJpeg,        kMp3Id3,     kMp3FrameFB,       kMp3FrameFA,   kMp3FrameF3, kMp3FrameF2, kAiff,
          kAifc,        kOgg,        kMpegPack,         kMpegSequence, kPanasonic,  kDv,         kMp2FrameFD,
          kMp2FrameFC,  kHdmvStream, kMpegPs,           kAjp,          kDss,        kTshvSdvc,   kTshvStream,
          kSndElecbyte, kSndDotSnd,  kSndElecbyteShort, kMxf})
        row(id, Arg::ExactSize);
    for (int id : {kMovFtypQt, kMovMoov, kMovMdat, kMovWide, kMovFree, kMovSkip, kMovPnot, kMovJunk, kMovPict,
                   kMovUuid})
        row(id, Arg::ExactSize);
    // The Kodak, MP4 family and ASF ids share a recogniser per family and differ only in the
    // variant passed to it.
    row(kKodakDc25, Arg::Variant, 1);
    row(kKodakDcr, Arg::Variant, 3);
    row(kKodakPro, Arg::Variant, 2);
    row(kM4a, Arg::Variant, 1);
    row(kMp4, Arg::Variant, 0);
    row(kM4v, Arg::Variant, 2);
    row(kThreeGp, Arg::Variant, 3);
    row(kThreeG2, Arg::Variant, 4);
    row(kM4b, Arg::Variant, 5);
    row(kWma, Arg::Variant, 1);
    row(kWmv, Arg::Variant, 0);
    // clang-format off
    const int plain[] = {kKodakTiff, kX3f, kTiffLe, kTiffBe, kBmp, kGif, kPng, kWavInfo, kRps, kMidi, kAu,
                         kAvi, kMef, kPsd, kIndd, kJp2, kRealMedia, kRealAudio, kMosLe, kMosBe, kPain,
                         kMatroska, kVjpeg, kDivx, kOggVideo, kMoi, kWave64, kAmr, kWavFact, kCaf, kDjvu,
                         kF4v, kIff, kMqv, kPgmLf, kPgmSpace, kPgmCr, kSoundVisionAudio, kSoundVisionMovie,
                         kTgaTrueColour, kTgaGrey, kVidHead, kVidStream, kCameraMovie, kCameraMovieWide,
                         kPlugGulp, kPlugChunks, kEpsDos, kEpsText};
    // clang-format on
    for (int id : plain)
        row(id, Arg::None);
}

// The variant is compared only for Variant rows, because other kinds leave it unset. The member
// pointer checks below show that ids sharing a family land on one function.
void TestRawMatcher::formatTable()
{
    QFETCH(int, id);
    QFETCH(int, arg);
    QFETCH(int, variant);
    // The id is narrowed to uint8_t, the type RecogniserFor takes.
    const Slot slot = RawFileSys::RecogniserFor(uint8_t(id));
    QCOMPARE(int(slot.arg), arg);
    if (Arg(arg) == Arg::Variant)
        QCOMPARE(slot.variant, variant);
    // Ids that share a recogniser point at the same member.
    if (id == kKodakDc25 || id == kKodakDcr || id == kKodakPro)
        QVERIFY(slot.withInt == &RawFileSys::GetKodakSize);
    if (id == kM4a || id == kMp4 || id == kM4v || id == kThreeGp || id == kThreeG2 || id == kM4b)
        QVERIFY(slot.withInt == &RawFileSys::GetMp4Size);
    if (id == kWma || id == kWmv)
        QVERIFY(slot.withInt == &RawFileSys::GetAsfSize);
    // JPEG uses the exact slot and TIFF the plain one, matching the ExactSize and None kinds their
    // rows give.
    if (id == kJpeg)
        QVERIFY(slot.exact == &RawFileSys::GetJpegSize);
    if (id == kTiffLe || id == kTiffBe)
        QVERIFY(slot.plain == &RawFileSys::GetTiffSize);
}

// For every built-in id, the pointer that matches the slot's kind must be set: plain for None,
// exact for ExactSize, and withInt for the other kinds (PreviewOnly and Variant).
void TestRawMatcher::everyBuiltInIdHasARecogniser()
{
    for (int id = 0; id < kBuiltInCount; ++id) {
        const Slot s = RawFileSys::RecogniserFor(uint8_t(id));
        const bool set = s.arg == Arg::None        ? s.plain != nullptr
                         : s.arg == Arg::ExactSize ? s.exact != nullptr
                                                   : s.withInt != nullptr;
        // The failing id is put into the message, so a gap in the table names its id.
        QVERIFY2(set, qPrintable(QString::number(id)));
    }
    // User ids, from kFirstUserFormatId up to 255, have no recogniser at all.
    // userTypeSizedByFileSize shows that such hits are sized from the row's file size.
    for (int id = kFirstUserFormatId; id < 256; ++id) {
        const Slot s = RawFileSys::RecogniserFor(uint8_t(id));
        QVERIFY(!s.plain && !s.exact && !s.withInt);
    }
}

namespace {

// A recogniser that accepts every hit with a fixed size; counts its calls.
int s_calls = 0;
// Replaces the recogniser for id with one that zeroes the record, reports size (1000 bytes by
// default) and returns accept. Every call bumps s_calls, which the caller zeroes first when it
// counts.
void installAccepting(uint8_t id, uint64_t size = 1000, bool accept = true)
{
    RawFileSys::SetRecogniserOverride(
        id, [size, accept](RawFileSys &, DosDir *out, uint8_t, uint64_t, uint8_t *) {
            ++s_calls;
            // Clearing the whole record keeps fields from an earlier call out of this result.
            std::memset(out, 0, sizeof(DosDir));
            out->nSize = size;
            return accept;
        });
}

// One zero-filled 1024-byte buffer holding the bytes the matcher compares. put copies a signature
// at a byte offset without checking bounds, so callers keep at plus size within 1024.
struct Step
{
    uint8_t bytes[1024] = {};
    void put(int at, const QByteArray &b) { std::memcpy(bytes + at, b.constData(), size_t(b.size())); }
};

} // namespace

// The CRW row is added with offset 0, yet the matcher compares its signature at 6. A signature at
// 0 misses, and the row's SignatureOffset reads 6 after the call. Even after the offset is set to
// 100, a signature at 6 still matches.
void TestRawMatcher::formatId2ComparesAtSix()
{
    HeaderRows rows;
    HeaderEntry *crw = rows.add("CRW", kCrw, 0, "HEAPCCDR");
    rows.install();
    installAccepting(kCrw);
    RawFileSys raw;
    DosDir out{};

    Step atZero;
    atZero.put(0, "HEAPCCDR");
    // Drive 0x80 addresses disk slot 0, the slot readBytesFailingMedium sets before reading from
    // 0x80.
    QVERIFY(!raw.IdentifyHeader(atZero.bytes, &out, 0x80, 0, nullptr, 0));
    QCOMPARE(crw->SignatureOffset, 6u);

    // A far-off offset shows that the CRW compare does not follow the row's field.
    crw->SignatureOffset = 100; // whatever the file gave
    Step atSix;
    atSix.put(6, "HEAPCCDR");
    QVERIFY(raw.IdentifyHeader(atSix.bytes, &out, 0x80, 0, nullptr, 0));
    QCOMPARE(raw.TypeName(), QStringLiteral("CRW"));
}

// Three cases of two rows that both match the same step. They vary whether the first row is
// selected and whether its recogniser accepts.
void TestRawMatcher::firstAcceptingRowDecides_data()
{
    QTest::addColumn<bool>("firstAccepts");
    QTest::addColumn<bool>("firstSelected");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("firstCalls");
    QTest::newRow("first accepts") << true << true << "AAA" << 1;
    QTest::newRow("first rejects, second tried") << false << true << "BBB" << 1;
    QTest::newRow("first not selected") << true << false << "BBB" << 0;
}

// AAA ("SIGN") comes before BBB ("SI") and both match "SIGN" at 0, since BBB compares only a
// two-byte prefix. If AAA accepts, it names the file after one call. If it rejects, the matcher
// goes on to BBB. If it is unselected, its recogniser is never called and BBB wins.
void TestRawMatcher::firstAcceptingRowDecides()
{
    QFETCH(bool, firstAccepts);
    QFETCH(bool, firstSelected);
    QFETCH(QString, type);
    QFETCH(int, firstCalls);
    HeaderRows rows;
    // The seventh argument of add selects the row. indexAgreesWithListWalk reads the same value
    // back as Enabled.
    rows.add("AAA", kStandInId, 0, "SIGN", 6, 0, firstSelected ? 1 : 0);
    rows.add("BBB", kStandInId2, 0, "SI", 5);
    rows.install();
    int calls40 = 0;
    RawFileSys::SetRecogniserOverride(kStandInId,
                                      [&](RawFileSys &, DosDir *out, uint8_t, uint64_t, uint8_t *) {
                                          ++calls40;
                                          std::memset(out, 0, sizeof(DosDir));
                                          out->nSize = 1;
                                          return firstAccepts;
                                      });
    installAccepting(kStandInId2, 2);
    Step s;
    s.put(0, "SIGN");
    RawFileSys raw;
    DosDir out{};
    // The exact-flag pointer is null here, and user types leave it alone anyway. The flag test is
    // in userTypeSizedByFileSize.
    QVERIFY(raw.IdentifyHeader(s.bytes, &out, 0x80, 7, nullptr, 0));
    QCOMPARE(raw.TypeName(), type);
    QCOMPARE(calls40, firstCalls);
}

// Expected length worked out: 2048 KB is 2097152 bytes and fits, while 4194304 KB times 1024 is
// 2^32 and must saturate to 0xFFFFFFFF.
void TestRawMatcher::userTypeSizedByFileSize_data()
{
    QTest::addColumn<int>("exactBefore");
    QTest::addColumn<quint32>("sizeKb");
    QTest::addColumn<quint32>("length"); // preview 1 length
    QTest::newRow("flag clear stays clear") << 0 << 2048u << 2097152u;
    QTest::newRow("flag set stays set") << 1 << 2048u << 2097152u;
    // The length field is 32-bit: a size of 4 GiB or more from the file keeps the largest value.
    QTest::newRow("4 GiB keeps the largest length") << 0 << 4194304u << 0xFFFFFFFFu;
    // 0xFFFFFFFF KB is 4398046510080 bytes, which nSize holds exactly because the product is taken
    // in 64 bits.
    QTest::newRow("largest size the file holds") << 0 << 0xFFFFFFFFu << 0xFFFFFFFFu;
}

// A user row at offset 3 has no recogniser, so the hit is sized from the row's file size. nSize
// becomes sizeKb * 1024, preview 1 starts at 0 with the size clamped to 32 bits as its length, and
// the rest of the record is cleared.
void TestRawMatcher::userTypeSizedByFileSize()
{
    QFETCH(int, exactBefore);
    QFETCH(quint32, sizeKb);
    QFETCH(quint32, length);
    HeaderRows rows;
    rows.add("XYZ", UserId(10), 3, "\x01\x02\x03", 6, sizeKb);
    rows.install();
    Step s;
    s.put(3, "\x01\x02\x03");
    RawFileSys raw;
    DosDir out{};
    // A non-zero start before the call shows that the matcher wipes the record rather than filling
    // in only some fields.
    out.nStart = 99; // the record is cleared
    // The flag goes in by pointer, and a user-type hit must leave it as it was, set or clear.
    uint8_t exact = uint8_t(exactBefore);
    QVERIFY(raw.IdentifyHeader(s.bytes, &out, 0x80, 0, &exact, 0));
    QCOMPARE(out.nSize, quint64(sizeKb) * 1024);
    QCOMPARE(out.nEmbedded1Offset, quint64(0));
    QCOMPARE(out.dwEmbedded1Length, length);
    QCOMPARE(out.nStart, quint64(0));
    QCOMPARE(int(exact), exactBefore);
}

// Only the listed "LONG, SHORT" pairs, written with a comma and a blank, are cut to their first
// name. A pair without the blank, another pair such as MOV, or lower case is kept whole.
void TestRawMatcher::typeName_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("type");
    QTest::newRow("JPEG, JPG") << "JPEG, JPG"
                               << "JPEG";
    QTest::newRow("MPEG, MPG") << "MPEG, MPG"
                               << "MPEG";
    QTest::newRow("MIDI, MID") << "MIDI, MID"
                               << "MIDI";
    QTest::newRow("AIFF, AIF") << "AIFF, AIF"
                               << "AIFF";
    QTest::newRow("TIFF, TIF") << "TIFF, TIF"
                               << "TIFF";
    QTest::newRow("JPG stays") << "JPG"
                               << "JPG";
    QTest::newRow("no blank: not shortened") << "JPEG,JPG"
                                             << "JPEG,JPG";
    QTest::newRow("other pair kept") << "MOV, QT"
                                     << "MOV, QT";
    QTest::newRow("lower case kept") << "jpeg, jpg"
                                     << "jpeg, jpg";
}

void TestRawMatcher::typeName()
{
    QFETCH(QString, extension);
    QFETCH(QString, type);
    HeaderRows rows;
    // The extension text is the row's type name, the one TypeName returns after a hit.
    rows.add(extension.toLatin1().constData(), UserId(20), 0, "ZZ", 6, 1);
    rows.install();
    Step s;
    s.put(0, "ZZ");
    RawFileSys raw;
    DosDir out{};
    QVERIFY(raw.IdentifyHeader(s.bytes, &out, 0x80, 0, nullptr, 0));
    QCOMPARE(raw.TypeName(), type);
}

// The row's group picks the category: 6 gives 1 (photo), 5 gives 2 (audio) and 3 gives 3 (video).
// Other values, such as 4 and 0, also give 1.
void TestRawMatcher::category_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("category");
    QTest::newRow("6 photo") << 6 << 1;
    QTest::newRow("5 audio") << 5 << 2;
    QTest::newRow("3 video") << 3 << 3;
    QTest::newRow("4 counts as photo") << 4 << 1;
    QTest::newRow("0 counts as photo") << 0 << 1;
}

void TestRawMatcher::category()
{
    QFETCH(int, group);
    QFETCH(int, category);
    HeaderRows rows;
    rows.add("T", UserId(20), 0, "ZZ", uint8_t(group), 1);
    rows.install();
    // The sentinel 77 shows whether a call touched the category at all.
    GlobalApp::g_nFoundCategory = 77;
    Step s;
    RawFileSys raw;
    DosDir out{};
    // No match: the category stays as it was.
    QVERIFY(!raw.IdentifyHeader(s.bytes, &out, 0x80, 0, nullptr, 0));
    QCOMPARE(int(GlobalApp::g_nFoundCategory), 77);
    s.put(0, "ZZ");
    QVERIFY(raw.IdentifyHeader(s.bytes, &out, 0x80, 0, nullptr, 0));
    QCOMPARE(int(GlobalApp::g_nFoundCategory), category);
}

// The first call runs before this case installs any row. The second installs a row whose two zero
// bytes would match the zeroed step, but the row is unselected, so there is still no match.
void TestRawMatcher::nothingSelected()
{
    RawFileSys raw;
    DosDir out{};
    Step s;
    QVERIFY(!raw.IdentifyHeader(s.bytes, &out, 0x80, 0, nullptr, 0));
    HeaderRows rows;
    rows.add("T", UserId(20), 0, QByteArray(2, '\0'), 6, 1, 0);
    rows.install();
    QVERIFY(!raw.IdentifyHeader(s.bytes, &out, 0x80, 0, nullptr, 0));
}

// With g_bStop already set, IdentifyHeader returns false without calling any recogniser, even
// though "AB" sits at the row's offset.
void TestRawMatcher::stopBeforeAnyRow()
{
    HeaderRows rows;
    rows.add("T", kStandInId, 0, "AB");
    rows.install();
    // installAccepting does not reset the file-level counter, so it is zeroed before counting.
    s_calls = 0;
    installAccepting(kStandInId);
    theApp.g_bStop = 1;
    Step s;
    s.put(0, "AB");
    RawFileSys raw;
    DosDir out{};
    QVERIFY(!raw.IdentifyHeader(s.bytes, &out, 0x80, 0, nullptr, 0));
    QCOMPARE(s_calls, 0);
}

// Even a call that matches nothing empties g_strFileTitle. A title left from an earlier hit
// therefore cannot name the next file.
void TestRawMatcher::titleClearedEveryCall()
{
    RawFileSys raw;
    DosDir out{};
    Step s;
    GlobalApp::g_strFileTitle = QStringLiteral("left over");
    QVERIFY(!raw.IdentifyHeader(s.bytes, &out, 0x80, 0, nullptr, 0));
    QVERIFY(GlobalApp::g_strFileTitle.isEmpty());
}

// The signature starts at 510 and spans 510..513, crossing the first 512 bytes. With 1024 bytes
// available, bytes 512 and 513 come from the buffer. With only 512, they are compared as zeros, so
// "ABCD" misses and "AB\0\0" matches.
void TestRawMatcher::signaturePastTheStep_data()
{
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QByteArray>("content"); // bytes put at 510
    QTest::addColumn<int>("available");
    QTest::addColumn<bool>("match");
    // Inside a batch the next sector's bytes are compared; past the caller's buffer, zeros.
    QTest::newRow("reaches next sector, held") << QByteArray("ABCD") << QByteArray("ABCD") << 1024 << true;
    QTest::newRow("reaches next sector, not held")
        << QByteArray("ABCD") << QByteArray("ABCD") << 512 << false;
    QTest::newRow("zeros past the buffer") << QByteArray("AB\0\0", 4) << QByteArray("ABCD") << 512 << true;
    QTest::newRow("zeros past the buffer, held bytes differ")
        << QByteArray("AB\0\0", 4) << QByteArray("ABCD") << 1024 << false;
}

void TestRawMatcher::signaturePastTheStep()
{
    QFETCH(QByteArray, signature);
    QFETCH(QByteArray, content);
    QFETCH(int, available);
    QFETCH(bool, match);
    HeaderRows rows;
    rows.add("T", UserId(20), 510, signature, 6, 1);
    rows.install();
    // Exactly `available` bytes on the heap, so ASan catches a compare that reads past them.
    std::vector<uint8_t> buffer(size_t(available), 0);
    // Only what fits is copied: min(4, available - 510), which is 2 bytes ("AB") when 512 are
    // available.
    std::memcpy(buffer.data() + 510, content.constData(),
                size_t(std::min<qsizetype>(content.size(), available - 510)));
    RawFileSys raw;
    DosDir out{};
    // The last argument tells the matcher how many bytes the buffer really holds.
    QCOMPARE(raw.IdentifyHeader(buffer.data(), &out, 0x80, 0, nullptr, 0, size_t(available)), match);
}

// Three seeds with 8 rows and two with 200 rows, so both small and large row sets go through
// Build.
void TestRawMatcher::indexAgreesWithListWalk_data()
{
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("rowCount");
    for (int seed : {1, 2, 3})
        QTest::addRow("seed %d, 8 rows", seed) << seed << 8;
    for (int seed : {4, 5})
        QTest::addRow("seed %d, 200 rows", seed) << seed << 200;
}

// Random rows and random steps are matched two ways. The expected list is every Enabled row, in
// list order, whose signature equals the step at its SignatureOffset. ForEachMatch must yield the
// same rows in the same order. The callback returns false after each row, and the comparison needs
// every match, so false does not end the walk.
void TestRawMatcher::indexAgreesWithListWalk()
{
    QFETCH(int, seed);
    QFETCH(int, rowCount);
    QRandomGenerator rng{quint32(seed)};
    HeaderRows rows;
    std::vector<HeaderEntry *> list;
    const uint32_t offsets[] = {0, 4, 6, 8, 16, 510, 511};
    for (int r = 0; r < rowCount; ++r) {
        // Short signatures over a small alphabet so that steps match often, some rows unselected,
        // CRW rows among them (their offset becomes 6).
        QByteArray sig;
        const int len = 1 + int(rng.bounded(4));
        for (int n = 0; n < len; ++n)
            sig.append(char(rng.bounded(3)));
        // About one row in twenty is a CRW row. The other ids cycle through 100 user ids.
        const uint8_t id = rng.bounded(20) == 0 ? kCrw : uint8_t(UserId(20) + r % 100);
        // The expected walk reads h->SignatureOffset after Build, so a CRW row is compared at the
        // offset its entry holds then, not at the random one given here.
        list.push_back(rows.add("T", id, offsets[rng.bounded(7)], sig, 6, 1, rng.bounded(5) ? 1 : 0));
    }
    SignatureIndex index;
    index.Build(rows.head());
    std::vector<uint8_t> step(SignatureIndex::kReach);
    for (int trial = 0; trial < 2000; ++trial) {
        for (auto &b : step)
            b = uint8_t(rng.bounded(3));
        std::vector<HeaderEntry *> expected;
        for (HeaderEntry *h : list) {
            if (h->Enabled &&
                std::memcmp(step.data() + h->SignatureOffset, h->Signature, h->SignatureLength) == 0)
                expected.push_back(h);
        }
        std::vector<HeaderEntry *> got;
        index.ForEachMatch(step.data(), [&](HeaderEntry &h) {
            got.push_back(&h);
            return false;
        });
        // Row pointers are compared, so the order of matches counts as well as the set.
        QCOMPARE(got, expected);
    }
}

// The last row sits behind kMaxRows + 10 fillers. The fillers' "\x01\x02\x03" never matches the
// zeroed step, so only LAST can name the hit at 9.
void TestRawMatcher::preparedIndexKeepsRowsBeyondItsCap()
{
    // More selected rows than the index takes: the matcher walks the list and still finds the last.
    HeaderRows rows;
    for (size_t r = 0; r < SignatureIndex::kMaxRows + 10; ++r)
        rows.add("FILL", UserId(20), 0, "\x01\x02\x03");
    rows.add("LAST", UserId(21), 9, "END", 6, 1);
    rows.install();
    Step s;
    s.put(9, "END");
    RawFileSys raw;
    raw.PrepareIndex();
    DosDir out{};
    QVERIFY(raw.IdentifyHeader(s.bytes, &out, 0x80, 0, nullptr, 0));
    QCOMPARE(raw.TypeName(), QStringLiteral("LAST"));
    SignatureIndex index;
    // Build refuses a list this long and returns false, so the match above came from the list
    // walk, not from an index.
    QVERIFY(!index.Build(rows.head()));
}

// The second argument picks the byte order: 1 reads big-endian and 0 little-endian. For 00 00 01
// 02, big-endian gives 0x102 = 258 and little-endian gives 0x02010000 = 33619968. A null pointer
// reads as 0.
void TestRawMatcher::readUInt()
{
    const uint8_t b[] = {0x00, 0x00, 0x01, 0x02};
    QCOMPARE(RawFileSys::ReadUInt32(b, 1), 258u);
    QCOMPARE(RawFileSys::ReadUInt32(b, 0), 33619968u);
    QCOMPARE(RawFileSys::ReadUInt16(b + 2, 1), quint16(0x0102));
    QCOMPARE(RawFileSys::ReadUInt16(b + 2, 0), quint16(0x0201));
    QCOMPARE(RawFileSys::ReadUInt32(nullptr, 1), 0u);
    QCOMPARE(RawFileSys::ReadUInt16(nullptr, 0), quint16(0));
}

// Zero seconds gives empty text. Other values give HH:MM:SS with hours not wrapped, e.g. 3725 is 1
// h 2 min 5 s and 360000 is 100 hours.
void TestRawMatcher::formatDuration_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "";
    QTest::newRow("59") << 59 << "00:00:59";
    QTest::newRow("65") << 65 << "00:01:05";
    QTest::newRow("3725") << 3725 << "01:02:05";
    QTest::newRow("40000") << 40000 << "11:06:40";
    QTest::newRow("100 hours") << 360000 << "100:00:00";
}

void TestRawMatcher::formatDuration()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(RawFileSys::FormatDuration(seconds), text);
}

// Units step by 1024, and the two decimals are cut, not rounded: 5000000 / 1048576 = 4.768 shows
// as 4.76, and 200 / 1024 = 0.195 shows as 0.19. Zero decimals are dropped, so exactly 1 MiB reads
// "1 MB".
void TestRawMatcher::foundSummary_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<uint>("files");
    QTest::addColumn<uint>("folders");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << quint64(0) << 0u << 0u << "Total 0 KB in 0 File(s) in 0 Folder(s)";
    QTest::newRow("5 MB") << quint64(5000000) << 5u << 2u << "Total 4.76 MB in 5 File(s) in 2 Folder(s)";
    QTest::newRow("1500") << quint64(1500) << 1u << 1u << "Total 1.46 KB in 1 File(s) in 1 Folder(s)";
    QTest::newRow("200") << quint64(200) << 1u << 1u << "Total 0.19 KB in 1 File(s) in 1 Folder(s)";
    QTest::newRow("1 MiB") << quint64(1048576) << 1u << 1u << "Total 1 MB in 1 File(s) in 1 Folder(s)";
    QTest::newRow("1 GiB") << (quint64(1) << 30) << 3u << 1u << "Total 1 GB in 3 File(s) in 1 Folder(s)";
    // Where four significant digits would need an exponent, whole GB (the cut would make 10,240 GB
    // read 1.02 GB).
    QTest::newRow("10240 GiB") << (quint64(10240) << 30) << 1u << 1u
                               << "Total 10240 GB in 1 File(s) in 1 Folder(s)";
    // UINT64_MAX / 2^30 is just under 17179869184, so whole GB gives 17179869183.
    QTest::newRow("2^64-1") << quint64(UINT64_MAX) << 3u << 1u
                            << "Total 17179869183 GB in 3 File(s) in 1 Folder(s)";
}

void TestRawMatcher::foundSummary()
{
    QFETCH(quint64, bytes);
    QFETCH(uint, files);
    QFETCH(uint, folders);
    QFETCH(QString, text);
    QCOMPARE(RawFileSys::FormatFoundSummary(bytes, files, folders), text);
}

// Only the listed upper-case names are photo types. The match is exact, so lower or mixed case, a
// trailing blank and the empty name all fail.
void TestRawMatcher::isPhotoType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("photo");
    for (const char *t :
         {"NEF", "CRW",  "CR2", "ORF", "SR2", "SRF", "K25", "KDC", "DCR", "RAF", "MRW", "PEF", "JPEG",
          "JPG", "TIFF", "TIF", "PNG", "BMP", "GIF", "ARW", "DNG", "ERF", "NRW", "MOS", "RAW", "X3F"})
        QTest::newRow(t) << QString::fromLatin1(t) << true;
    for (const char *t : {"jpeg", "Png", "MP3", "AVI", "PSD", "", "JPEG "})
        QTest::addRow("not '%s'", t) << QString::fromLatin1(t) << false;
}

void TestRawMatcher::isPhotoType()
{
    QFETCH(QString, type);
    QFETCH(bool, photo);
    QCOMPARE(RawFileSys::IsPhotoType(type), photo);
}

// Offsets are counted in bytes from the start of sector. "inside" reads absolute byte 515, whose
// value is 16 + 3 = 19. Offset 1030 from sector 0 lands on byte 6 of sector 2. Sector 3 at 500 is
// byte 2036 of a 2048-byte medium, so only 12 bytes come back.
void TestRawMatcher::readBytes_data()
{
    QTest::addColumn<quint64>("sector");
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<uint>("length");
    QTest::addColumn<qint64>("result");
    QTest::addColumn<int>("firstByte");
    // Medium: 4 sectors, byte n of sector s is (s * 16 + n) & 0xFF.
    QTest::newRow("inside") << quint64(1) << quint64(3) << 10u << qint64(10) << 19;
    QTest::newRow("offset crosses sectors")
        << quint64(0) << quint64(1030) << 4u << qint64(4) << ((2 * 16 + 6) & 0xFF);
    QTest::newRow("short at the end")
        << quint64(3) << quint64(500) << 100u << qint64(12) << ((3 * 16 + 500) & 0xFF);
    QTest::newRow("at the end") << quint64(4) << quint64(0) << 8u << qint64(0) << 0;
    QTest::newRow("far past the end") << quint64(1) << (quint64(1) << 40) << 8u << qint64(0) << 0;
    // Sector and offset both at their maximum would wrap if summed; the read must still report 0
    // bytes.
    QTest::newRow("wrapping sum") << ~quint64(0) << ~quint64(0) << 8u << qint64(0) << 0;
}

void TestRawMatcher::readBytes()
{
    QFETCH(quint64, sector);
    QFETCH(quint64, offset);
    QFETCH(uint, length);
    QFETCH(qint64, result);
    QFETCH(int, firstByte);
    // Four 512-byte sectors. Each byte's value gives away its sector and position, so a read from
    // the wrong place shows in firstByte.
    MemoryImage image(4);
    for (int s = 0; s < 4; ++s)
        for (int n = 0; n < 512; ++n)
            image.bytes[s * 512 + n] = char((s * 16 + n) & 0xFF);
    const uint8_t drive = image.attach();
    RawFileSys raw;
    // The buffer is prefilled with 0xEE, so any byte the read leaves untouched stands out against
    // the zeros expected past the result.
    std::vector<uint8_t> buffer(length, 0xEE);
    QCOMPARE(raw.ReadBytes(drive, sector, offset, buffer.data(), length), result);
    QCOMPARE(int(buffer[0]), firstByte);
    // Nothing beyond what the medium holds is delivered.
    for (size_t n = size_t(std::max<qint64>(result, 0)); n < length; ++n)
        QCOMPARE(int(buffer[n]), 0);
}

// A medium whose source fails: ReadBytes returns -1 and ReadSectors returns false.
void TestRawMatcher::readBytesFailingMedium()
{
    DeviceSlot slot;
    auto source = std::make_shared<MemorySectorSource>(QByteArray(2048, 'x'));
    source->setFailing(true);
    slot.source = source;
    DeviceTable::instance().setDisk(0, slot);
    RawFileSys raw;
    uint8_t buffer[16];
    QCOMPARE(raw.ReadBytes(0x80, 0, 0, buffer, sizeof buffer), qint64(-1));
    // The buffer is refilled with 0xEE before ReadSectors, so the zero check below sees what the
    // failed sector read itself did.
    std::memset(buffer, 0xEE, sizeof buffer);
    QVERIFY(!raw.ReadSectors(0x80, 0, buffer, sizeof buffer));
    // A recogniser never sees bytes of an earlier read, also after a failed one.
    for (const uint8_t b : buffer)
        QCOMPARE(int(b), 0);
}

// Two sectors are asked for from sector 3 of a 4-sector image. The call still succeeds, the first
// sector carries the medium's 0x11 bytes, and the missing second sector comes back as zeros.
void TestRawMatcher::readSectorsZeroesWhatTheMediumLacks()
{
    MemoryImage image(4);
    image.bytes.fill('\x11');
    const uint8_t drive = image.attach();
    RawFileSys raw;
    std::vector<uint8_t> buffer(1024, 0xEE);
    QVERIFY(raw.ReadSectors(drive, 3, buffer.data(), uint32_t(buffer.size())));
    QCOMPARE(int(buffer[511]), 0x11);
    for (size_t n = 512; n < buffer.size(); ++n)
        QCOMPARE(int(buffer[n]), 0);
}

// The source the parse steps are called on in tests and fuzz entries reads a file's bytes as the
// scan's source reads the same bytes on a medium: the same answer, the same bytes, zeros past the
// end. `sectors`: a read of whole sectors from `at` sectors after the hit; else `at` is a byte offset.
void TestRawMatcher::byteSourceReadsAsTheMedium_data()
{
    QTest::addColumn<bool>("sectors");
    QTest::addColumn<quint64>("at");
    QTest::addColumn<uint>("length");
    QTest::newRow("sectors inside") << true << quint64(1) << 1024u;
    QTest::newRow("sectors over the end") << true << quint64(3) << 1024u;
    QTest::newRow("sectors at the end") << true << quint64(4) << 512u;
    QTest::newRow("sectors far past the end") << true << (quint64(1) << 60) << 512u;
    QTest::newRow("no sectors") << true << quint64(0) << 0u;
    QTest::newRow("bytes inside") << false << quint64(700) << 100u;
    QTest::newRow("bytes over the end") << false << quint64(2000) << 100u;
    QTest::newRow("bytes at the end") << false << quint64(2048) << 8u;
    QTest::newRow("bytes far past the end") << false << ~quint64(0) << 8u;
}

// Values 1 + n % 251 contain no zero, so zero filling shows. Because 251 does not divide 512, a
// read from the wrong offset gives different bytes. One source reads the attached medium from a
// hit at sector 0, and the other reads the same bytes through a ByteReader. Both buffers start at
// 0x55, and the return values, buffer contents and bytesAfterHit must agree.
void TestRawMatcher::byteSourceReadsAsTheMedium()
{
    QFETCH(bool, sectors);
    QFETCH(quint64, at);
    QFETCH(uint, length);
    MemoryImage image(4);
    for (qsizetype n = 0; n < image.bytes.size(); ++n)
        image.bytes[n] = char(1 + n % 251);
    RawFileSys raw;
    RecogniserSource medium(raw, image.attach(), 0, 0);
    RecogniserSource file(ByteReader(image.bytes), 512);
    QByteArray fromMedium(qsizetype(length), '\x55'), fromFile(qsizetype(length), '\x55');
    if (sectors) {
        QCOMPARE(file.readSectors(at, reinterpret_cast<uint8_t *>(fromFile.data()), length),
                 medium.readSectors(at, reinterpret_cast<uint8_t *>(fromMedium.data()), length));
    } else {
        QCOMPARE(file.readBytes(at, fromFile.data(), length), medium.readBytes(at, fromMedium.data(), length));
    }
    QCOMPARE(fromFile, fromMedium);
    bool known = false;
    QCOMPARE(file.bytesAfterHit(&known), medium.bytesAfterHit());
    // The byte source must also report its count as known.
    QVERIFY(known);
}

QTEST_GUILESS_MAIN(TestRawMatcher)
#include "tst_rawmatcher.moc"

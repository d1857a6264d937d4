// A medium is taken without a word only where every sample of its first files agrees: a serial never
// confirms one alone. Cards that one camera formats with one serial are told apart by their files; a
// card whose sampled files no longer read (all of them, or all but one that agrees), or whose scan
// could not sample its first files, is taken only with a notice that says why it could not be
// confirmed (the scanned card itself, failing there since the scan, is still resumed), never while
// the scanned card is confirmed beside it, and not at all when several such cards match; a FAT32
// copy that keeps an earlier format's serial refuses nothing that the files confirm. The scanned card
// with photos edited since is taken, with a notice that tells only what was seen, where its own boot
// sector keeps the scanned serial and a sampled photo still holds its first 4 KiB; so is another card
// of its serial that holds one of its photos. A card whose files differ and that nothing else tells
// is refused with what was seen, not as another card in its place.
//
// The samples cost a failing card a few failing requests in all: a card whose data area fails every
// read is scanned and resumed at the same cost whether it holds three files or two hundred.

#include "CardKit.h"

#include "media/ByteReader.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "media/MediumFingerprint.h"
#include "resume/ScanInfoSave.h"
#include "resume/SourceIdentity.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr uint8_t kSecondVolume = kVolume + 1;

// The sectors [first, end) of the samples the last scan took: the first files it found.
std::pair<uint64_t, uint64_t> SampledSectors()
{
    const MediumFingerprint fingerprint = ScannedSource::Current().fingerprint;
    uint64_t first = UINT64_MAX, end = 0;
    for (int i = 0; i < fingerprint.count; ++i) {
        first = std::min(first, fingerprint.samples[size_t(i)].sector);
        end = std::max(end, fingerprint.samples[size_t(i)].sector + fingerprint.samples[size_t(i)].sectors);
    }
    return {first, end};
}

// What the resume did with the cards connected.
enum class Outcome
{
    Taken,       // without a word
    TakenTold,   // with the notice that the medium could not be confirmed
    OtherMedium, // refused: another medium in the scanned one's place
    NotTold,     // refused: its files differ (or none read, and a copy holds another serial)
    Undecided,   // refused: several match and none is confirmed
};

// A card at the resume: the photos of `set`, its sampled files failing or not.
struct Connected
{
    QString set;
    bool sampledFail = false;
};

} // namespace
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Serial)

class TestMediumConfirmed : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        ResetResumeState();
        FreeDriveLists();
        DeviceTable::instance().removeVolume(kVolume);
        DeviceTable::instance().removeVolume(kSecondVolume);
    }

    void cardsTold_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<Serial>("serial");
        QTest::addColumn<bool>("scanFails"); // the first files of the scanned card fail at the scan
        QTest::addColumn<bool>("bootFails"); // sector 0 of every card fails at the resume
        QTest::addColumn<QString>("first");  // the cards listed at the resume, in order: set[!]
        QTest::addColumn<QString>("second"); // ("!": its sampled files fail)
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("reason"); // UnconfirmedReason of a notice, RefusalReason of a refusal
        const int none = int(UnconfirmedReason::None);
        const int differ = int(RefusalReason::FilesDiffer);
        const int unreadable = int(UnconfirmedReason::SamplesUnreadable);
        const int unsampled = int(UnconfirmedReason::NotSampled);
        QTest::newRow("one serial, its own card") << 32 << Serial::Shared << false << false << "card"
                                                  << "" << Outcome::Taken << none;
        QTest::newRow("one serial, another card") << 32 << Serial::Shared << false << false << "other"
                                                  << "" << Outcome::NotTold << differ;
        QTest::newRow("one serial, another card with the same sizes")
            << 32 << Serial::Shared << false << false << "same"
            << "" << Outcome::NotTold << differ;
        QTest::newRow("FAT32, another card") << 32 << Serial::Own << false << false << "other"
                                             << "" << Outcome::OtherMedium << none;
        QTest::newRow("one serial, another card, its sampled files failing")
            << 32 << Serial::Shared << false << false << "other!"
            << "" << Outcome::TakenTold << unreadable;
        QTest::newRow("FAT16 without signature, another card, its sampled files failing")
            << 16 << Serial::NoSignature << false << false << "other!"
            << "" << Outcome::TakenTold << unreadable;
        QTest::newRow("FAT16 without signature, its own card, its sampled files failing")
            << 16 << Serial::NoSignature << false << false << "card!"
            << "" << Outcome::TakenTold << unreadable;
        QTest::newRow("FAT16 without signature, its first files failing at the scan, its own card")
            << 16 << Serial::NoSignature << true << false << "card"
            << "" << Outcome::TakenTold << unsampled;
        QTest::newRow("FAT16 without signature, its first files failing at the scan, another card")
            << 16 << Serial::NoSignature << true << false << "other"
            << "" << Outcome::TakenTold << unsampled;
        QTest::newRow("FAT32, its first files failing at the scan, its own card")
            << 32 << Serial::Own << true << false << "card"
            << "" << Outcome::TakenTold << unsampled;
        QTest::newRow("one serial, its first files failing at the scan, another card")
            << 32 << Serial::Shared << true << false << "other"
            << "" << Outcome::TakenTold << unsampled;
        QTest::newRow("FAT32, its first files failing at the scan, another card")
            << 32 << Serial::Own << true << false << "other"
            << "" << Outcome::OtherMedium << none;
        QTest::newRow("FAT32, its first files failing at the scan, its own card and a copy")
            << 32 << Serial::Own << true << false << "card"
            << "card" << Outcome::Undecided << none;
        QTest::newRow("another card failing listed first, then its own card")
            << 16 << Serial::NoSignature << false << false << "other!"
            << "card" << Outcome::Taken << none;
        QTest::newRow("its own card, then another card failing")
            << 16 << Serial::NoSignature << false << false << "card"
            << "other!" << Outcome::Taken << none;
        QTest::newRow("another card and its own, both failing")
            << 16 << Serial::NoSignature << false << false << "other!"
            << "card!" << Outcome::Undecided << none;
        QTest::newRow("its own card and another, both failing")
            << 16 << Serial::NoSignature << false << false << "card!"
            << "other!" << Outcome::Undecided << none;
        QTest::newRow("FAT32, a stale serial in the copy, sector 0 failing, its own card")
            << 32 << Serial::StaleCopy << false << true << "card"
            << "" << Outcome::Taken << none;
        QTest::newRow("FAT32, a stale serial in the copy, sector 0 failing, another card")
            << 32 << Serial::StaleCopy << false << true << "other"
            << "" << Outcome::NotTold << differ;
        QTest::newRow("FAT32, a stale serial in the copy, sector 0 and the sampled files failing")
            << 32 << Serial::StaleCopy << false << true << "card!"
            << "" << Outcome::NotTold << int(RefusalReason::CopySerial);
    }
    void cardsTold()
    {
        QFETCH(int, bits);
        QFETCH(Serial, serial);
        QFETCH(bool, scanFails);
        QFETCH(bool, bootFails);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(Outcome, outcome);
        QFETCH(int, reason);
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        const QByteArray card = FatCard(bits, QStringLiteral("card"), serial);
        QVERIFY(!card.isEmpty());
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        std::pair<uint64_t, uint64_t> sampled;
        {
            LiveVolume live(card, FsFamilyCode::Fat);
            ScanSelected(FsFamilyCode::Fat, uint64_t(card.size()) / 512);
            sampled = SampledSectors();
            QVERIFY(sampled.first < sampled.second);
            if (scanFails) {
                // Scanned again with the files it sampled failing: it samples no more than that.
                ResetResumeState();
                theApp.g_nListMode = ListMode::NormalList;
                const auto failing = ServeCard(card, sampled.first, sampled.second);
                g_pSelectedDrive = live.entry;
                ScanSelected(FsFamilyCode::Fat, uint64_t(card.size()) / 512);
                QVERIFY(ScannedSource::Current().fingerprint.empty());
                QVERIFY(ScannedSource::Current().fingerprint.readsFailed);
            }
            QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        }
        ResetResumeState();
        theApp.g_nListMode = ListMode::NormalList;

        // The cards in their readers now: every card of one layout holds its files at the same places.
        const auto connected = [&](const QString &text) {
            Connected c{text, text.endsWith(u'!')};
            if (c.sampledFail)
                c.set.chop(1);
            return c;
        };
        const Connected one = connected(first);
        const std::optional<Connected> two =
            second.isEmpty() ? std::nullopt : std::optional<Connected>(connected(second));
        FreeDriveLists();
        const auto list = [&](const Connected &c, uint8_t io, const QString &name) {
            const QByteArray bytes = c.set == QLatin1String("card") ? card : FatCard(bits, c.set, serial);
            QVERIFY(bytes.size() == card.size());
            std::vector<std::pair<uint64_t, uint64_t>> bad;
            if (bootFails)
                bad.push_back({0, 1});
            if (c.sampledFail)
                bad.push_back(sampled);
            ListCard(g_DriveLists, io, std::make_shared<CardSource>(bytes, bad), name);
        };
        list(one, kVolume, QStringLiteral("CARD (/media/a)"));
        if (two)
            list(*two, kSecondVolume, QStringLiteral("CARD (/media/b)"));

        const Resumed resumed = Resume(file, true);
        const QHash<QString, QByteArray> saved = SaveAll(temp.filePath(QStringLiteral("resumed")));
        switch (outcome) {
        case Outcome::Taken:
        case Outcome::TakenTold: {
            QVERIFY2(resumed.hints.isEmpty() && resumed.others.isEmpty(), qPrintable(resumed.told()));
            const QStringList told = outcome == Outcome::Taken
                                         ? QStringList()
                                         : QStringList{MediumUnconfirmedText(UnconfirmedReason(reason))};
            QCOMPARE(resumed.errors, told);
            // The card taken is the scanned one wherever it is confirmed. Its photos come back byte
            // for byte but those whose sectors fail; another card taken with the notice gives its
            // own bytes, which are not looked at.
            const Connected &taken = two && !two->sampledFail && one.sampledFail ? *two : one;
            QCOMPARE(int(VolumeDetailOf(g_pSelectedDrive)->IoDrive),
                     int(&taken == &one ? kVolume : kSecondVolume));
            QVERIFY(!saved.isEmpty());
            for (int n = taken.sampledFail ? 4 : 1; taken.set == QLatin1String("card") && n <= kPhotos; ++n) {
                const QString path = QStringLiteral("Root/DCIM/") + PhotoName(n);
                QVERIFY2(saved.value(path) == CardPhoto(taken.set, n), qPrintable(path));
            }
            break;
        }
        case Outcome::OtherMedium:
            QCOMPARE(resumed.others, QStringList{QStringLiteral("CARD (/media/card)")});
            QVERIFY(resumed.hints.isEmpty() && resumed.errors.isEmpty());
            QVERIFY(saved.isEmpty());
            break;
        case Outcome::NotTold:
            QCOMPARE(resumed.errors, QStringList{MediumNotToldText(RefusalReason(reason))});
            QVERIFY(resumed.hints.isEmpty() && resumed.others.isEmpty());
            QVERIFY(theApp.g_EntryById.isEmpty());
            QVERIFY(saved.isEmpty());
            break;
        case Outcome::Undecided:
            QCOMPARE(resumed.errors, QStringList{MediaUndecidedText()});
            QVERIFY(resumed.hints.isEmpty() && resumed.others.isEmpty());
            QVERIFY(theApp.g_EntryById.isEmpty());
            QVERIFY(saved.isEmpty());
            break;
        }
    }

    // The scanned card used in the camera since its scan: a photo edited in place (rotated: one byte
    // of its first sector), another photo's first sectors failing. Where sector 0 keeps the scanned
    // serial, a sampled photo that still holds its first 4 KiB tells the card, told to the user as
    // changed; the photos come back as the card holds them now. Another card of that serial holding
    // one of the scanned card's photos at its place is told the same, as nothing tells it from the
    // scanned card; with the card's other sampled places failing, it is told as not confirmed. A
    // serial that tells nothing, or that only the FAT32 copy gives, leaves another card with a file of
    // the same bytes possible: refused. So is a card on which only the sample of a padded photo still
    // agrees: it holds no more than the header every photo of its camera begins with.
    void changedSinceScan_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<Serial>("serial");
        QTest::addColumn<bool>("padded");    // the first photo of every card is a padded one
        QTest::addColumn<bool>("bootFails"); // sector 0 fails at the resume
        QTest::addColumn<QString>("against"); // the card at the resume
        // What became of each sampled file: '=' as the card at the resume holds it, 'e' edited in
        // place, 'f' failing, 'c' the scanned card's photo at its place.
        QTest::addColumn<QString>("samples");
        QTest::addColumn<Outcome>("outcome");
        const Outcome taken = Outcome::Taken, told = Outcome::TakenTold, other = Outcome::NotTold;
        QTest::newRow("FAT32, as scanned") << 32 << Serial::Own << false << false << "card" << "===" << taken;
        QTest::newRow("FAT32, a photo edited") << 32 << Serial::Own << false << false << "card" << "e==" << told;
        QTest::newRow("FAT32, the last photo sampled edited")
            << 32 << Serial::Own << false << false << "card" << "==e" << told;
        QTest::newRow("FAT32, two photos edited") << 32 << Serial::Own << false << false << "card" << "ee=" << told;
        QTest::newRow("FAT32, every photo sampled edited")
            << 32 << Serial::Own << false << false << "card" << "eee" << other;
        QTest::newRow("FAT32, a photo edited, another failing")
            << 32 << Serial::Own << false << false << "card" << "ef=" << told;
        QTest::newRow("FAT32, a photo edited, the others failing")
            << 32 << Serial::Own << false << false << "card" << "eff" << other;
        QTest::newRow("FAT32, every photo sampled failing")
            << 32 << Serial::Own << false << false << "card" << "fff" << told;
        QTest::newRow("FAT32, two photos sampled failing") << 32 << Serial::Own << false << false << "card"
                                                           << "=ff" << told;
        QTest::newRow("FAT32, the last photo sampled failing")
            << 32 << Serial::Own << false << false << "card"
            << "==f" << told;
        QTest::newRow("one serial, another card holding the first photo")
            << 32 << Serial::Shared << false << false << "other"
            << "c==" << told;
        QTest::newRow("one serial, another card holding the first photo, the others failing")
            << 32 << Serial::Shared << false << false << "other"
            << "cff" << told;
        QTest::newRow("FAT16 without signature, another card holding the first photo, the others failing")
            << 16 << Serial::NoSignature << false << false << "other"
            << "cff" << told;
        QTest::newRow("FAT16, a photo edited") << 16 << Serial::Own << false << false << "card" << "=e=" << told;
        QTest::newRow("one serial, a photo edited")
            << 32 << Serial::Shared << false << false << "card" << "e==" << told;
        QTest::newRow("one serial, a padded photo first, a photo edited")
            << 32 << Serial::Shared << true << false << "card" << "=e=" << told;
        QTest::newRow("one serial, a padded photo first, the others sampled edited")
            << 32 << Serial::Shared << true << false << "card" << "=ee" << other;
        QTest::newRow("one serial, a padded photo first, another card")
            << 32 << Serial::Shared << true << false << "other" << "===" << other;
        QTest::newRow("FAT16 without signature, a photo edited")
            << 16 << Serial::NoSignature << false << false << "card" << "e==" << other;
        QTest::newRow("FAT32 serial 0, a photo edited")
            << 32 << Serial::Zero << false << false << "card" << "e==" << other;
        QTest::newRow("FAT32, sector 0 failing, a photo edited")
            << 32 << Serial::Own << false << true << "card" << "e==" << other;
        QTest::newRow("FAT16, sector 0 failing, a photo edited")
            << 16 << Serial::Own << false << true << "card" << "e==" << other;
    }
    void changedSinceScan()
    {
        QFETCH(int, bits);
        QFETCH(Serial, serial);
        QFETCH(bool, padded);
        QFETCH(bool, bootFails);
        QFETCH(QString, against);
        QFETCH(QString, samples);
        QFETCH(Outcome, outcome);
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        const QByteArray card = FatCard(bits, QStringLiteral("card"), serial, padded);
        QVERIFY(!card.isEmpty());
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        MediumFingerprint fingerprint;
        {
            LiveVolume live(card, FsFamilyCode::Fat);
            ScanSelected(FsFamilyCode::Fat, uint64_t(card.size()) / 512);
            fingerprint = ScannedSource::Current().fingerprint;
            QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        }
        // The first files found are sampled, each by its first 4 KiB, the padded photo by its header.
        QCOMPARE(int(fingerprint.count), int(samples.size()));
        QCOMPARE(int(fingerprint.samples[0].sectors), padded ? 1 : int(kSampleSectors));
        ResetResumeState();
        theApp.g_nListMode = ListMode::NormalList;

        // The card now; photo n is sampled by sample n - 1 (n after a padded photo).
        QByteArray now = against == QLatin1String("card") ? card : FatCard(bits, against, serial, padded);
        QCOMPARE(now.size(), card.size());
        std::vector<std::pair<uint64_t, uint64_t>> bad;
        if (bootFails)
            bad.push_back({0, 1});
        QHash<int, QByteArray> photos;
        for (int n = 1; n <= kPhotos; ++n)
            photos.insert(n, CardPhoto(against, n));
        for (int i = 0; i < samples.size(); ++i) {
            const FingerprintSample &sample = fingerprint.samples[size_t(i)];
            const int photo = padded ? i : i + 1;
            if (samples[i] == u'c') {
                // The other card's photo there begins with the scanned photo's 4 KiB.
                const qsizetype at = qsizetype(sample.sector * 512), bytes = qsizetype(sample.sectors) * 512;
                now.replace(at, bytes, card.mid(at, bytes));
            } else if (samples[i] == u'e') {
                now[qsizetype(sample.sector * 512 + 100)] = char(now[qsizetype(sample.sector * 512 + 100)] ^ 0x40);
                photos[photo][100] = char(photos[photo][100] ^ 0x40);
            } else if (samples[i] == u'f') {
                bad.push_back({sample.sector, sample.sector + sample.sectors});
                photos.remove(photo);
            }
        }
        FreeDriveLists();
        ListCard(g_DriveLists, kVolume, std::make_shared<CardSource>(now, bad), QStringLiteral("CARD (/media/a)"));

        const Resumed resumed = Resume(file, true);
        const QHash<QString, QByteArray> saved = SaveAll(temp.filePath(QStringLiteral("resumed")));
        if (outcome == Outcome::NotTold) {
            QCOMPARE(resumed.errors, QStringList{MediumNotToldText(RefusalReason::FilesDiffer)});
            QVERIFY(resumed.hints.isEmpty() && resumed.others.isEmpty());
            QVERIFY(saved.isEmpty());
            return;
        }
        QVERIFY2(resumed.hints.isEmpty() && resumed.others.isEmpty(), qPrintable(resumed.told()));
        // Samples of another card that were not put in place differ from the scanned ones.
        const bool differs =
            samples.contains(u'e') || (against != QLatin1String("card") && samples.contains(u'='));
        const UnconfirmedReason why =
            differs ? UnconfirmedReason::FilesChanged : UnconfirmedReason::SamplesUnreadable;
        QCOMPARE(resumed.errors,
                 outcome == Outcome::Taken ? QStringList() : QStringList{MediumUnconfirmedText(why)});
        // The scanned card's photos come back as it holds them now; another card taken with the
        // notice is read where the scanned card's files lay, which is what the notice warns of.
        for (auto photo = photos.cbegin(); against == QLatin1String("card") && photo != photos.cend();
             ++photo) {
            const QString path = QStringLiteral("Root/DCIM/") + PhotoName(photo.key());
            QVERIFY2(saved.value(path) == photo.value(), qPrintable(path));
        }
    }

    // A FAT16 card whose allocation table and root folder read but whose data area fails every read,
    // holding `files` files of 2 KiB in its root: the failing requests of its scan, and of the resume
    // of that scan against it.
    void failingCardSampledAtLittleCost()
    {
        struct Cost
        {
            int files;
            uint64_t scan;
            uint64_t resume;
        };
        QList<Cost> costs;
        for (const int files : {3, 50, 200}) {
            FatImage image({"-F", "16", "-s", "4", "-n", "CARD"}, 16384);
            QVERIFY(image.isValid());
            QRandomGenerator random{quint32(files)};
            for (int i = 0; i < files; ++i) {
                QByteArray bytes(2048, '\0');
                random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
                QVERIFY(image.put(QStringLiteral("/F%1.JPG").arg(i), bytes));
            }
            const QByteArray card = image.bytes();
            const ByteReader boot(reinterpret_cast<const uint8_t *>(card.constData()), 512);
            const uint64_t data =
                boot.u16le(14) + uint64_t(boot.u8(16)) * boot.u16le(22) + boot.u16le(17) * 32 / 512;
            const uint64_t sectors = uint64_t(card.size()) / 512;
            QTemporaryDir temp;
            const QString file = temp.filePath(QStringLiteral("card.DAT"));
            RecoverySignatures signatures;
            theApp.g_nListMode = ListMode::NormalList;
            Cost cost{files, 0, 0};
            {
                LiveVolume live(card, FsFamilyCode::Fat);
                const auto failing = ServeCard(card, data, sectors);
                ScanSelected(FsFamilyCode::Fat, sectors);
                QCOMPARE(int(theApp.g_nFilesFound.load()), files);
                cost.scan = failing->failingReads();
                QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
            }
            ResetResumeState();
            theApp.g_nListMode = ListMode::NormalList;
            LiveVolume live(card, FsFamilyCode::Fat);
            g_pSelectedDrive = nullptr;
            const auto failing = ServeCard(card, data, sectors);
            // Nothing was sampled: the file keeps no fingerprint, and the card is taken with the notice.
            const Resumed resumed = Resume(file, true);
            QCOMPARE(resumed.errors, QStringList{MediumUnconfirmedText(UnconfirmedReason::NotSampled)});
            QVERIFY(resumed.hints.isEmpty() && resumed.others.isEmpty());
            cost.resume = failing->failingReads();
            costs << cost;
            ResetResumeState();
        }
        for (const Cost &c : std::as_const(costs)) {
            qInfo("%d files: %llu failing requests in the scan, %llu in the resume", c.files,
                  static_cast<unsigned long long>(c.scan), static_cast<unsigned long long>(c.resume));
            QVERIFY(c.scan <= costs.first().scan + uint64_t(ScannedSource::kMaxFailedSampleReads));
            QCOMPARE(c.resume, uint64_t(0));
        }
    }
};

QTEST_MAIN(TestMediumConfirmed)
#include "tst_mediumconfirmed.moc"

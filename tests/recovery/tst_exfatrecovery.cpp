// Whole recoveries from an exFAT image (scripts/make-fixtures-fs-saving.sh): scan with the exFAT
// scanner, mark everything, save through the worker with the scanner as its source, and compare
// with the manifest the script wrote and with The Sleuth Kit.

#include "RecoveryKit.h"

#include "scanners/exfat/CexFAT.h"

#include <QtTest>

namespace {

constexpr uint8_t kVolume = 5;

struct ExFatRecovery : ScannedFixture<CexFAT>
{
    explicit ExFatRecovery(bool fromFile, uint64_t start = 0,
                           const std::function<void(QByteArray &)> &damage = {})
        : ScannedFixture("exfat.img.qz", kVolume, FsFamilyCode::ExFat, theApp.g_pExFat, fromFile, start,
                         damage)
    {
    }
};

// The leading dot of a name on the volume is a "-" below Root.
QString VolumeName(const QString &path)
{
    return path.startsWith(u'-') ? u'.' + path.mid(1) : path;
}

} // namespace

class TestExFatRecovery : public QObject
{
    Q_OBJECT

private slots:
    void image_data()
    {
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<uint64_t>("start");
        QTest::newRow("served from memory") << false << uint64_t(0);
        QTest::newRow("image file") << true << uint64_t(0);
        QTest::newRow("2048 sectors into its device") << false << uint64_t(2048);
    }
    // Files in one piece and in FAT chains, an empty file, a leading-dot name and deleted files
    // come back with their bytes and write times; nothing lands outside Root and the image is
    // not changed.
    void image()
    {
        QFETCH(bool, fromFile);
        QFETCH(uint64_t, start);
        ExFatRecovery r(fromFile, start);
        QCOMPARE(int(r.scanner->m_bNoBoot), 0);
        // Files kept in one piece without a chain and files that follow the FAT are both there.
        QSet<int> chainFlags;
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
            if (!(ref->pEntry->bAttributes & FatAttribute::Folder) && !ref->pEntry->bDeleted &&
                ref->pEntry->nSize > 4096)
                chainFlags.insert(ref->pEntry->bAllocFlag);
        QCOMPARE(chainFlags, QSet<int>({0, 1}));
        const QByteArray before = Sha256(r.volume.bytes);
        QVERIFY(SaveEverything(r.thread, r.dest));
        QVERIFY(r.thread.m_bExFat);
        QVERIFY(r.thread.UnsavedEntries().isEmpty());

        CheckRecovered(ReadManifest("fs-manifest.txt", "exfat"), r.dest, r.volume, VolumeName);
        if (QTest::currentTestFailed())
            return;
        for (const QString &f : FilesBelow(r.temp.path()))
            QVERIFY2(f.startsWith("dest/Root/") || f == "volume.img", qPrintable(f));
        QCOMPARE(Sha256(r.volume.Current()), before);
        CheckSecondSave(r.thread, r.dest);
    }

    // Without a boot sector the scan lists device sectors: the photo in one piece comes back from
    // its sectors, and nothing lands outside Root.
    void withoutBootSector()
    {
        ExFatRecovery r(false, 0, [](QByteArray &bytes) {
            // The main and the backup boot sector blanked.
            bytes.replace(0, 512, QByteArray(512, '\0'));
            bytes.replace(12 * 512, 512, QByteArray(512, '\0'));
        });
        QCOMPARE(int(r.scanner->m_bNoBoot), 1);
        QVERIFY(SaveEverything(r.thread, r.dest));
        QSet<QByteArray> saved;
        for (const QString &f : FilesBelow(r.dest)) {
            QVERIFY2(f.startsWith("Root/"), qPrintable(f));
            saved.insert(Sha256(ReadAll(r.dest + u'/' + f)));
        }
        const QByteArray photo = ReadManifest("fs-manifest.txt", "exfat").value(0).sha256.toLatin1();
        QVERIFY(saved.contains(photo));
    }
};

QTEST_GUILESS_MAIN(TestExFatRecovery)
#include "tst_exfatrecovery.moc"

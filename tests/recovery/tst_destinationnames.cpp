// Names written to a destination hold nothing FAT, exFAT or NTFS refuse: titles with ":" (a
// carved audio file's "Eval Set00:00:05.WAV"), the other refused characters, and names that end
// in a dot or a space. The list keeps the title; only the file name written changes.
//
// Where the test may mount a vfat image (root with loop devices and the vfat module), the save is
// made onto it as well; elsewhere that row is skipped and the plain folder shows the same names.

#include "SavingKit.h"

#include "platform/DeviceTable.h"
#include "recovery/SaveNames.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

namespace {

constexpr uint8_t kDisk = 0x80;

// True when `name` is one that FAT, exFAT and NTFS take.
bool Acceptable(const QString &name)
{
    if (name.isEmpty() || name.endsWith(u'.') || name.endsWith(u' '))
        return false;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || QStringView(u"\"*/:<>?\\|").contains(c))
            return false;
    }
    return true;
}

// Runs a tool quietly; its exit code, or -1 when it did not run.
int Run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// A vfat file system mounted for the test; invalid where mounting is not possible.
class VfatMount
{
public:
    explicit VfatMount(const QString &folder)
        : m_image(folder + "/vfat.img")
        , m_point(folder + "/mnt")
    {
        if (::geteuid() != 0)
            return;
        QDir().mkpath(m_point);
        if (Run("mkfs.fat", {"-C", m_image, "8192"}) != 0)
            return;
        m_mounted = Run("mount", {"-o", "loop", m_image, m_point}) == 0;
    }
    ~VfatMount()
    {
        if (m_mounted)
            Run("umount", {m_point});
    }
    bool isMounted() const { return m_mounted; }
    QString path() const { return m_point; }

private:
    QString m_image;
    QString m_point;
    bool m_mounted = false;
};

} // namespace

class TestDestinationNames : public QObject
{
    Q_OBJECT

private slots:
    void nameTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");
        QTest::newRow("audio title") << "Eval Set00:00:05.WAV"
                                     << "Eval Set00_00_05.WAV";
        QTest::newRow("time title") << "00:01:20.MP3"
                                    << "00_01_20.MP3";
        QTest::newRow("every refused character") << "a\"b*c:d<e>f?g|h.jpg"
                                                 << "a_b_c_d_e_f_g_h.jpg";
        QTest::newRow("separators and controls") << QString::fromUtf16(u"a/b\\c\u0007d.jpg") << "a_b_c_d.jpg";
        QTest::newRow("ends in a dot") << "photo."
                                       << "photo";
        QTest::newRow("ends in dots and spaces") << "photo. . "
                                                 << "photo";
        QTest::newRow("inner dots and spaces stay") << "my  photo..v2.jpg"
                                                    << "my  photo..v2.jpg";
        QTest::newRow("only dots: the fallback") << "..."
                                                 << "42";
        QTest::newRow("fallback made safe too") << " . "
                                                << "42";
        QTest::newRow("non-Latin kept")
            << QString::fromUtf16(u"\u6D77:\u6D77.jpg") << QString::fromUtf16(u"\u6D77_\u6D77.jpg");
        QTest::newRow("long name cut, still acceptable")
            << QString(300, u':') + ".jpg" << QString(251, u'_') + ".jpg";
    }
    void nameTable()
    {
        QFETCH(QString, name);
        QFETCH(QString, written);
        const QString safe = SafeComponent(name, "42");
        QCOMPARE(safe, written);
        QVERIFY(Acceptable(safe));
        QVERIFY(safe.toUtf8().size() <= 255);
    }

    void fallbacksThatAreRefused()
    {
        QCOMPARE(SafeComponent("..", "?."), QString("_"));
        QCOMPARE(SafeComponent("", ". "), QString("Untitled"));
    }

    // A save of file-system entries and of a carved file whose names hold refused characters
    // writes every file, under names the destination takes, while the results keep the titles.
    void savedOntoDestination_data()
    {
        QTest::addColumn<bool>("vfat");
        QTest::newRow("plain folder") << false;
        QTest::newRow("vfat image") << true;
    }
    void savedOntoDestination()
    {
        QFETCH(bool, vfat);
        QTemporaryDir temp;
        std::unique_ptr<VfatMount> mount;
        QString dest = temp.filePath("dest");
        if (vfat) {
            mount = std::make_unique<VfatMount>(temp.path());
            if (!mount->isMounted())
                QSKIP("a vfat image cannot be mounted here");
            dest = mount->path() + "/dest";
        }
        QVERIFY(QDir().mkpath(dest));

        // File-system entries (as an NTFS volume written from Linux may name them).
        {
            ResultTree tree;
            auto volume = std::make_shared<MemoryClusterVolume>(QByteArray(), 4);
            QSavingFilesThread thread;
            thread.m_bFat = true;
            thread.SetClusterSource(volume);
            tree.Add(1, 0, "root", true);
            tree.Add(3, 1, "Set 01: live?", true, MarkState::PartlyMarked);
            const QStringList names{
                "Eval Set00:00:05.WAV", "00:01:20.MP3", "what?.jpg", "a|b*c.jpg", "trailing.",
                "ends in space "};
            uint64_t cluster = 2;
            for (int i = 0; i < names.size(); ++i) {
                DosDir &e = tree.Add(uint64_t(10 + i), 3, names[i]);
                e.nStart = cluster;
                e.nSize = 1000 + uint64_t(i);
                volume->Put(cluster, Pattern(1000 + i, uint32_t(i)));
                ++cluster;
            }
            QSignalSpy failed(&thread, &QSavingFilesThread::SavingFailed);
            RunSave(thread, dest);
            QCOMPARE(failed.size(), 0);
            QCOMPARE(g_nSavedFileCount.load(), uint32_t(names.size()));
            const QStringList files = FilesBelow(dest);
            QCOMPARE(files, (QStringList{"Root/Set 01_ live_/00_01_20.MP3",
                                         "Root/Set 01_ live_/Eval Set00_00_05.WAV",
                                         "Root/Set 01_ live_/a_b_c.jpg", "Root/Set 01_ live_/ends in space",
                                         "Root/Set 01_ live_/trailing", "Root/Set 01_ live_/what_.jpg"}));
            QCOMPARE(ReadAll(dest + "/Root/Set 01_ live_/Eval Set00_00_05.WAV"), Pattern(1000, 0));
            // The results keep the titles as found.
            QCOMPARE(EntryName(tree.Entry(10)), QString("Eval Set00:00:05.WAV"));
        }

        // A carved audio file titled with a time.
        {
            ResultTree tree;
            const QByteArray disk = Pattern(512 * 16, 9);
            DeviceSlot slot;
            slot.source = std::make_shared<MemorySectorSource>(disk);
            DeviceTable::instance().setDisk(0, slot);
            DriveEntry drive;
            drive.Kind = FixedDisk;
            AttachDiskDetail(&drive)->DriveNumber = kDisk;
            g_pSelectedDrive = &drive;
            tree.Add(2, 0, "Audio", true, 2);
            DosDir &e = tree.Add(20, 2, "Eval Set00:00:05.WAV");
            e.nStart = 2;
            e.nSize = 3000;
            QSavingFilesThread thread;
            thread.m_nSourceDrive = kDisk;
            const QString carvedDest = dest + "/carved";
            QVERIFY(QDir().mkpath(carvedDest));
            RunSave(thread, carvedDest);
            QCOMPARE(g_nSavedFileCount.load(), 1u);
            const QStringList files = FilesBelow(carvedDest);
            QCOMPARE(files.size(), 1);
            QVERIFY2(Acceptable(files.first().section('/', -1)), qPrintable(files.first()));
            QCOMPARE(ReadAll(carvedDest + "/" + files.first()), disk.mid(2 * 512, 3000));
            g_pSelectedDrive = nullptr;
            delete static_cast<DiskDetail *>(drive.Detail);
            drive.Detail = nullptr;
            DeviceTable::instance().removeDisk(0);
        }
    }
};

QTEST_GUILESS_MAIN(TestDestinationNames)
#include "tst_destinationnames.moc"

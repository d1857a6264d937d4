// The advanced settings on the user's road, through the real home window, drive page, settings
// dialog and results window, on a made-up machine whose fixed disk is a FAT32 disk image
// (scripts/make-fixtures-settings.sh): the audio group off and a narrowed region reach the raw scan of
// the disk; on the disk's FAT32 volume a moved start is refused and the walk keeps every selected
// extension form.
#include "ShellFixture.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "ui/DialogResponder.h"
#include "ui/WindowChrome.h"
#include "results/ScanResults.h"
#include "settings/AdvanceSettingsDlg.h"
#include "settings/FileListWidget.h"
#include "settings/SelectRegionWidget.h"
#include "settings/SpanSlider.h"
#include "shell/CustomButton.h"
#include "shell/MainWindow.h"
#include "shell/PhotoRecoveryWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

// The partition starts at sector 2048 and spans 71680 sectors, so the disk is 73728 sectors, or
// 37748736 bytes.
constexpr uint64_t kPartitionStart = 2048;
constexpr uint64_t kPartitionSectors = 71680;
constexpr uint64_t kDiskSectors = kPartitionStart + kPartitionSectors;

// The fixture's files by name, with the disk sector their data starts at.
QHash<QString, uint64_t> FirstSectors()
{
    // Reads name-tab-sector lines and skips any line without exactly two columns; a missing file
    // gives an empty hash, which fails the count of 7 below.
    QHash<QString, uint64_t> out;
    QFile f(QStringLiteral(QUARVEL_FIXTURES "/settings/disk-files.txt"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (const QList<QByteArray> cols = line.split('\t'); cols.size() == 2)
                out.insert(QString::fromLatin1(cols[0]), cols[1].toULongLong());
    return out;
}

// The disk "sda" of the fixture image and its partition "sda1" on the made-up machine.
bool AddFixtureDisk(SmallMachine &machine, const QString &folder)
{
    QFile packed(QStringLiteral(QUARVEL_FIXTURES "/settings/disk.img.qz"));
    if (!packed.open(QIODevice::ReadOnly))
        return false;
    // qUncompress gives an empty array on bad data, which the size check also rejects: only
    // exactly 73728 sectors of 512 bytes pass.
    const QByteArray disk = qUncompress(packed.readAll());
    if (uint64_t(disk.size()) != kDiskSectors * 512)
        return false;
    const QString image = folder + "/disk.img";
    QFile out(image);
    if (!out.open(QIODevice::WriteOnly) || out.write(disk) != disk.size())
        return false;
    out.close();
    machine.addDisk("sda", "8:0", kDiskSectors, false, image);
    // The partition's entries sit under the disk's folder in the made-up machine's sys root.
    const QString part = machine.roots.sys + "/block/sda/sda1";
    QDir().mkpath(part);
    // Writes the text plus a newline; returns true only when the file opened and something was
    // written.
    auto write = [](const QString &path, const QByteArray &text) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text + "\n") > 0;
    };
    QFile node(machine.roots.dev + "/sda1");
    // Each step runs only if the ones before it succeeded; the sda1 node gets the disk's bytes
    // from offset 2048 × 512 = 1048576 on, so it holds just the partition.
    return write(part + "/partition", "1") && write(part + "/start", QByteArray::number(kPartitionStart)) &&
           write(part + "/size", QByteArray::number(kPartitionSectors)) && write(part + "/dev", "8:1") &&
           node.open(QIODevice::WriteOnly) && node.write(disk.mid(int(kPartitionStart * 512))) > 0;
}

// Clicks the drive tree's row of the first entry of a kind, as the user does.
bool ClickRowOfKind(PhotoRecoveryWindow *page, uint8_t kind)
{
    const DriveEntry *wanted = nullptr;
    for (const DriveEntry *e = g_pDriveList; e && !wanted; e = e->Next)
        if (e->Kind == kind)
            wanted = e;
    if (!wanted)
        return false;
    for (QTreeWidgetItemIterator it(page->DriveTreeWidget); *it; ++it) {
        // The tree's second column holds the entry's Id, which ties a row to its DriveEntry.
        if ((*it)->text(1) == QString::number(wanted->Id)) {
            page->DriveTreeWidget->scrollToItem(*it);
            const QRect row = page->DriveTreeWidget->visualItemRect(*it);
            // The row is scrolled into view and clicked at its centre on the viewport, whose
            // coordinates visualItemRect uses; success means the click itself made the entry
            // g_pSelectedDrive.
            QTest::mouseClick(page->DriveTreeWidget->viewport(), Qt::LeftButton, {}, row.center());
            return g_pSelectedDrive == wanted;
        }
    }
    return false;
}

void TypeInto(SectorSpinBox *box, const QString &text)
{
    // Selecting the line edit's text first makes the typed digits replace the old value; Return
    // commits it.
    box->findChild<QLineEdit *>()->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

struct Found
{
    QString name;
    uint64_t start;
    bool folder;
};

// The entries of the results, after the scan.
QList<Found> FoundEntries()
{
    // Walks g_EntryById, taking each name up to WideStrLen255 characters and the folder bit from
    // the attributes.
    QList<Found> out;
    for (const DosDirRef *ref : std::as_const(theApp.g_EntryById)) {
        const DosDir *d = ref->pEntry;
        out.append({QString::fromUtf16(d->pName, qsizetype(WideStrLen255(d->pName))), d->nStart,
                    (d->bAttributes & FatAttribute::Folder) != 0});
    }
    return out;
}

} // namespace

// QtTest runs the slots in declared order and runs cleanup after each one: fatVolumeKeepsItsStart
// relies on the audio choice that narrowedRawScanOfTheDisk made, and both need the drive page that
// initTestCase opened.
class TestScanSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void narrowedRawScanOfTheDisk();
    void fatVolumeKeepsItsStart();
    void cleanup();

private:
    AdvanceSettingsDlg *openSettings();
    ScanResults *scanNow(DialogResponder &responder);

    QTemporaryDir m_dir;
    std::unique_ptr<SmallMachine> m_machine;
    MainWindow *m_home = nullptr;
};

void TestScanSettings::initTestCase()
{
    // The program's own results window, as the start-up installs it.
    ResultsWindow() = ProgramResultsWindowOps();
    InitPictureResources();
    // The user's own settings (preview options, window places) stay out of the run and untouched.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("config")));
    theApp.g_fDpiScale = 1.0f;
    const QString cfg = m_dir.filePath("HeaderFile.cfg");
    QVERIFY(QFile::copy(QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg"), cfg));
    theApp.g_strHeaderFilePath = cfg;
    m_machine = std::make_unique<SmallMachine>(m_dir.filePath("machine"));
    QVERIFY(AddFixtureDisk(*m_machine, m_dir.path()));
    LinuxDrives::SetRoots(m_machine->roots);
    theApp.g_bNoRemovablePrompt = 1;
    m_home = new MainWindow;
    m_home->show();
    // Opens the drive page as a user click would, then waits for its drive list refresh and for
    // the window to be exposed, so later mouse clicks reach it.
    QTest::mouseClick(m_home->m_pRecoverButton, Qt::LeftButton);
    QVERIFY(g_pPhotoRecoveryWindow->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!g_pPhotoRecoveryWindow->IsRefreshing(), 60000);
    QVERIFY(QTest::qWaitForWindowExposed(g_pPhotoRecoveryWindow));
}

AdvanceSettingsDlg *TestScanSettings::openSettings()
{
    QTest::mouseClick(g_pPhotoRecoveryWindow->AdvanceSettingsButton, Qt::LeftButton);
    auto *settings = qobject_cast<AdvanceSettingsDlg *>(theApp.g_pAdvanceSettings);
    return settings && settings->isVisible() ? settings : nullptr;
}

// Returns null if the results window did not appear, if the end-of-scan MsgDlg notice never
// reached the responder within 60 s, or if g_bBusy stayed set for another 60 s.
ScanResults *TestScanSettings::scanNow(DialogResponder &responder)
{
    QTest::mouseClick(g_pPhotoRecoveryWindow->ScanNowButton, Qt::LeftButton);
    ScanResults *w = g_pScanResultsWindow;
    if (!w || !w->isVisible())
        return nullptr;
    if (!QTest::qWaitFor([&] { return responder.texts("other").contains("MsgDlg"); }, 60000))
        return nullptr;
    return QTest::qWaitFor([] { return !theApp.g_bBusy; }, 60000) ? w : nullptr;
}

void TestScanSettings::narrowedRawScanOfTheDisk()
{
    const QHash<QString, uint64_t> first = FirstSectors();
    // The fixture lists seven files; a missing list fails here.
    QCOMPARE(first.size(), 7);
    QVERIFY(ClickRowOfKind(g_pPhotoRecoveryWindow, FixedDisk));
    AdvanceSettingsDlg *settings = openSettings();
    QVERIFY(settings);
    QCOMPARE(QApplication::activeModalWidget(), settings);

    // The audio group off, then the region from the first photo to just before the last one.
    QTest::mouseClick(settings->m_pFileListWidget->AudioCheckBox, Qt::LeftButton);
    QCOMPARE(settings->m_pFileListWidget->AudioCheckBox->checkState(), Qt::Unchecked);
    QTest::mouseClick(settings->SelectRegionButton, Qt::LeftButton);
    SelectRegionWidget *region = settings->m_pSelectRegionWidget;
    // The spin boxes count in units of 8 sectors: the default end is 73728 / 8 = 9216.
    QCOMPARE(region->EndingSectorSpinBox->value(), qint64(kDiskSectors / 8));
    // Integer division rounds down, so the region starts at or before beach.jpg's first sector and
    // ends at or before sunset.jpg's, which leaves sunset.jpg out.
    const qint64 startUnit = qint64(first["beach.jpg"] / 8);
    const qint64 endUnit = qint64(first["sunset.jpg"] / 8);
    QVERIFY(uint64_t(endUnit) * 8 > first["movie.qt"]);
    TypeInto(region->StartingSectorSpinBox, QString::number(startUnit));
    TypeInto(region->EndingSectorSpinBox, QString::number(endUnit));
    QCOMPARE(region->m_pSpanSlider->lowerValue(), startUnit);
    QCOMPARE(region->m_pSpanSlider->upperValue(), endUnit);
    QTest::mouseClick(settings->OkButton, Qt::LeftButton);
    QVERIFY(!settings->isVisible());
    // On OK the units become sectors again: the region starts at startUnit × 8 and ends at endUnit
    // × 8.
    QCOMPARE(quint64(theApp.g_nRegionStart), quint64(startUnit) * 8);
    QCOMPARE(quint64(theApp.g_nRegionEnd), quint64(endUnit) * 8);
    // The dialog's audio choice reaches the drive page's own group check boxes.
    QCOMPARE(g_pPhotoRecoveryWindow->AudioCheckBox->checkState(), Qt::Unchecked);
    QCOMPARE(g_pPhotoRecoveryWindow->PhotoCheckBox->checkState(), Qt::Checked);

    DialogResponder responder;
    ScanResults *w = scanNow(responder);
    QVERIFY(w);
    QCOMPARE(w->ScanTypeValueLabel->text(), QString("Selected Region"));
    QSet<uint64_t> starts;
    QSet<QString> categories;
    for (const Found &f : FoundEntries()) {
        if (f.folder) {
            if (f.name == "Photos" || f.name == "Audio" || f.name == "Video")
                categories << f.name;
            continue;
        }
        // Every found file must start in the half-open region [start, end).
        QVERIFY2(f.start >= theApp.g_nRegionStart && f.start < theApp.g_nRegionEnd, qPrintable(f.name));
        starts << f.start;
    }
    // Exactly these four starts are expected; sunset.jpg lies past the region's end.
    QCOMPARE(starts,
             (QSet<uint64_t>{first["beach.jpg"], first["shell.png"], first["plain.mp4"], first["movie.qt"]}));
    QCOMPARE(categories, (QSet<QString>{"Photos", "Video"})); // no audio
}

void TestScanSettings::fatVolumeKeepsItsStart()
{
    QVERIFY(ClickRowOfKind(g_pPhotoRecoveryWindow, Volume));
    AdvanceSettingsDlg *settings = openSettings();
    QVERIFY(settings);
    // The loaded list still holds the choice made before: the audio group stays off.
    QCOMPARE(settings->m_pFileListWidget->AudioCheckBox->checkState(), Qt::Unchecked);
    QTest::mouseClick(settings->SelectRegionButton, Qt::LeftButton);
    SelectRegionWidget *region = settings->m_pSelectRegionWidget;
    // For the volume the start shows the partition start in units, 2048 / 8 = 256; 356 is typed, a
    // move of 100 units.
    QCOMPARE(region->StartingSectorSpinBox->value(), qint64(kPartitionStart / 8));
    TypeInto(region->StartingSectorSpinBox, QString::number(kPartitionStart / 8 + 100));
    {
        // Scoped to the OK click, so only the refusal notice is counted; exactly one medium-level
        // text must carry the FAT32 warning.
        DialogResponder responder;
        QTest::mouseClick(settings->OkButton, Qt::LeftButton);
        QCOMPARE(responder.texts("medium").size(), 1);
        QVERIFY(responder.texts("medium").first().contains(
            "Do not change the starting sector in case of FAT32."));
    }
    QVERIFY(!settings->isVisible());
    // The move is undone: the region is the whole partition, sectors 2048 to 73728, which is the
    // disk's end.
    QCOMPARE(quint64(theApp.g_nRegionStart), kPartitionStart);
    QCOMPARE(quint64(theApp.g_nRegionEnd), kDiskSectors);

    DialogResponder responder;
    ScanResults *w = scanNow(responder);
    QVERIFY(w);
    QCOMPARE(w->ScanTypeValueLabel->text(), QString("Full Disk"));
    QStringList names;
    // Folder entries are skipped and names are lowered, so the comparison ignores case; sunset.jpg
    // is back because the region is no longer narrowed.
    for (const Found &f : FoundEntries())
        if (!f.folder)
            names << f.name.toLower();
    names.sort();
    QCOMPARE(names, (QStringList{"beach.jpg", "movie.qt", "plain.mp4", "shell.png", "sunset.jpg"}));
}

// Back to the drive page, as the results window's Back leaves it.
void TestScanSettings::cleanup()
{
    // Waits for any scan still busy before freeing its results, so the next test starts from the
    // drive page with no results held.
    if (ScanResults *w = g_pScanResultsWindow) {
        QTRY_VERIFY_WITH_TIMEOUT(!theApp.g_bBusy, 60000);
        w->FreeResults();
        w->hide();
    }
    g_pPhotoRecoveryWindow->OnThisPage();
}

QTEST_MAIN(TestScanSettings)
#include "tst_scansettings.moc"

// Imaging from the home window to a scan of the image: a FAT32 volume of a made-up machine (live
// files, a folder, a deleted file) is imaged through the imaging page, the drive page comes up with
// the new image selected under "Image File", and Scan Now finds in it what a scan of the volume
// itself finds, with the same bytes recovered; then again with five unreadable sectors, which only
// the two files over them lose.
#include "ShellFixture.h"

#include "common/DiskImageKit.h"
#include "common/RawScanHelpers.h"
#include "imaging/widgets/CreateImageWindow.h"
#include "imaging/widgets/ImageCreatingWindow.h"
#include "imaging/widgets/ImageSuccessDialog.h"
#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "ui/DialogResponder.h"
#include "ui/WindowChrome.h"
#include "platform/DeviceTable.h"
#include "recovery/QSavingFilesThread.h"
#include "recovery/widgets/QSavingProgress.h"
#include "results/ScanResults.h"
#include "shell/CustomButton.h"
#include "shell/MainWindow.h"
#include "shell/PhotoRecoveryWindow.h"

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

constexpr uint64_t kSectors = 131072; // 64 MiB: enough clusters of one sector for FAT32

QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    uint32_t x = uint32_t(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 16);
    }
    return bytes;
}

// The files of the volume: name on the volume and content.
const QList<QPair<QString, QByteArray>> &VolumeFiles()
{
    static const QList<QPair<QString, QByteArray>> files = {
        {"DCIM/IMG_0001.JPG", Pattern(300 * 1024, 1)},
        {"DCIM/IMG_0002.JPG", Pattern(150 * 1024 + 77, 2)},
        {"HOLIDAY.MP3", Pattern(200 * 1024, 3)},
        {"GONE.JPG", Pattern(120 * 1024, 4)}, // deleted after it was written
    };
    return files;
}

bool MakeVolume(const QString &path, const QString &work)
{
    if (!Run("mkfs.fat",
             {"-C", "-F", "32", "-S", "512", "-s", "1", "-n", "PHOTOS", path, QString::number(kSectors / 2)}))
        return false;
    qputenv("MTOOLS_SKIP_CHECK", "1");
    if (!Run("mmd", {"-i", path, "::/DCIM"}))
        return false;
    for (const auto &[name, bytes] : VolumeFiles()) {
        const QString file = work + "/" + QFileInfo(name).fileName();
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
        f.close();
        if (!Run("mcopy", {"-i", path, file, "::/" + name}))
            return false;
    }
    return Run("mdel", {"-i", path, "::/GONE.JPG"});
}

QTreeWidgetItem *RowNamed(QTreeWidget *tree, const QString &name)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == name)
            return *it;
    return nullptr;
}

// What a scan found and what recovering all of it wrote.
struct ScanFindings
{
    QStringList entries;             // "name|size|deleted|attributes", sorted
    QMap<QString, QByteArray> files; // recovered files by path below the folder
};

// Scan Now on the drive page with its current selection, then recover everything into `folder`.
bool ScanAndRecover(const QString &folder, ScanFindings &found)
{
    DialogResponder responder; // closes the end-of-scan notice
    g_pPhotoRecoveryWindow->ScanNowButton->click();
    ScanResults *w = g_pScanResultsWindow;
    if (!w)
        return false;
    if (!QTest::qWaitFor([&] { return responder.texts("other").contains("MsgDlg"); }, 60000))
        return false;
    if (!QTest::qWaitFor([&] { return !theApp.g_bBusy; }, 30000))
        return false;
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById)) {
            const DosDir *e = ref->pEntry;
            if (e->nParentId == 0 && e->nId == 1)
                continue; // the root, named after the source
            found.entries << QStringLiteral("%1|%2|%3|%4")
                                 .arg(QString::fromUtf16(e->pName))
                                 .arg(e->nSize)
                                 .arg(e->bDeleted)
                                 .arg(e->bAttributes);
        }
    }
    found.entries.sort();
    QTreeWidgetItem *root = w->LeftTree->topLevelItem(0);
    if (!root)
        return false;
    root->setCheckState(0, Qt::Checked);
    w->ApplyFolderCheck(root);
    w->CountMarkedFolders();
    QDir().mkpath(folder);
    g_chooseRecoveryFolder = [folder](QWidget *) { return folder; };
    w->RecoverButton->click();
    if (!QTest::qWaitFor(
            [&] { return !w->SavingWorker().isRunning() && !w->SavingProgressDialog()->isVisible(); }, 60000))
        return false;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            found.files.insert(QDir(folder).relativeFilePath(path), f.readAll());
    }
    w->FreeResults();
    w->hide();
    return !found.files.isEmpty();
}

} // namespace

class TestImagingEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void imageScansAsTheVolume();
    void unreadableSectorsCostOnlyTheirFiles();

private:
    // Images the volume through the home window and the imaging page into `path`, with the disk's
    // sectors served by `source` when one is given; true when the drive page shows the image.
    bool MakeImage(const QString &path, std::shared_ptr<SectorSource> source, QString &heading);

    QTemporaryDir m_dir;
    std::unique_ptr<SmallMachine> m_machine;
    QString m_node;
    MainWindow *m_home = nullptr;
    ScanFindings m_source;
};

void TestImagingEndToEnd::initTestCase()
{
    // The program's own results window, as the start-up installs it.
    ResultsWindow() = ProgramResultsWindowOps();
    if (Tool("mkfs.fat").isEmpty() || Tool("mcopy").isEmpty())
        QSKIP("mkfs.fat and mtools are needed for the volume");
    // Settings of our own (the home window writes some), not the user's or another test's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("config")));
    InitPictureResources();
    theApp.g_fDpiScale = 1.0f;
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
    const QString volume = m_dir.filePath("volume.bin");
    QVERIFY(MakeVolume(volume, m_dir.path()));
    m_machine = std::make_unique<SmallMachine>(m_dir.filePath("machine"));
    m_machine->addDisk("sda", "8:0", kSectors, false, volume);
    m_node = m_machine->roots.dev + "/sda";
    LinuxDrives::SetRoots(m_machine->roots);
    m_home = new MainWindow;
    m_home->show();

    // A scan of the volume itself, for the image scans to match.
    g_pPhotoRecoveryWindow->RefreshDriveList();
    g_pPhotoRecoveryWindow->show();
    QTRY_VERIFY_WITH_TIMEOUT(!g_pPhotoRecoveryWindow->IsRefreshing(), 60000);
    g_pPhotoRecoveryWindow->SelectDriveByName("PHOTOS (C:)");
    QVERIFY(g_pSelectedDrive && g_pSelectedDrive->Kind == Volume);
    QVERIFY(ScanAndRecover(m_dir.filePath("from-volume"), m_source));
    QVERIFY2(m_source.entries.size() >= 5, qPrintable(m_source.entries.join(", ")));
    QVERIFY(m_source.files.size() >= 4);
}

void TestImagingEndToEnd::cleanupTestCase()
{
    LinuxDrives::SetRoots(DriveRoots{});
}

bool TestImagingEndToEnd::MakeImage(const QString &path, std::shared_ptr<SectorSource> source,
                                    QString &heading)
{
    g_pPhotoRecoveryWindow->hide();
    m_home->show();
    QTest::mouseClick(m_home->m_pImageButton, Qt::LeftButton);
    CreateImageWindow *page = m_home->m_pCreateImageWindow;
    if (!page->isVisible() || !QTest::qWaitFor([page] { return !page->IsRefreshing(); }, 30000))
        return false;
    QTreeWidgetItem *row = RowNamed(page->DriveTreeWidget, "PHOTOS (C:)");
    if (!row || row->parent()->text(0) != "Local Disk")
        return false;
    page->GetDriveForRecovery(row, 0);
    if (source) {
        DeviceSlot slot = *DeviceTable::instance().disk(0);
        slot.source = std::move(source);
        DeviceTable::instance().setDisk(0, slot);
    }
    g_chooseImageFile = [path](QWidget *, const QString &, const QString &, const QString &) { return path; };
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto *dialog = qobject_cast<ImageSuccessDialog *>(QApplication::activeModalWidget())) {
            heading = dialog->MainInfoLabel->isHidden() ? "partial" : "finished";
            dialog->OkButton->click();
        }
    });
    answer.start(5);
    page->ContinueButton->click();
    // The drive page lists the new image once its list is rebuilt.
    return QTest::qWaitFor(
               [] { return g_pPhotoRecoveryWindow->isVisible() && !g_pPhotoRecoveryWindow->IsRefreshing(); },
               60000) &&
           !page->isVisible() && !page->ProgressWindow()->isVisible();
}

void TestImagingEndToEnd::imageScansAsTheVolume()
{
    const QString path = m_dir.filePath("photos.img");
    QString heading;
    QVERIFY(MakeImage(path, nullptr, heading));
    QCOMPARE(heading, QString("finished"));
    // The drive page shows the image under "Image File", selected.
    const QList<QTreeWidgetItem *> selected = g_pPhotoRecoveryWindow->DriveTreeWidget->selectedItems();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected[0]->text(0), path);
    QCOMPARE(selected[0]->parent()->text(0), QString("Image File"));
    QVERIFY(g_pSelectedDrive && g_pSelectedDrive->Kind == VolumeImage);
    QCOMPARE(quint64(theApp.g_nRegionEnd), quint64(kSectors));
    // The image holds the volume byte for byte.
    QFile image(path), node(m_node);
    QVERIFY(image.open(QIODevice::ReadOnly) && node.open(QIODevice::ReadOnly));
    QCOMPARE(image.read(qint64(kSectors * 512)), node.readAll());

    ScanFindings found;
    QVERIFY(ScanAndRecover(m_dir.filePath("from-image"), found));
    QVERIFY2(found.entries == m_source.entries,
             qPrintable(found.entries.join(", ") + " / " + m_source.entries.join(", ")));
    QCOMPARE(found.files.keys(), m_source.files.keys());
    for (auto it = m_source.files.cbegin(); it != m_source.files.cend(); ++it)
        QVERIFY2(found.files.value(it.key()) == it.value(), qPrintable(it.key()));
}

void TestImagingEndToEnd::unreadableSectorsCostOnlyTheirFiles()
{
    // Five sectors inside two files (one live, one deleted) cannot be read.
    QFile node(m_node);
    QVERIFY(node.open(QIODevice::ReadOnly));
    const QByteArray volume = node.readAll();
    std::vector<std::pair<uint64_t, uint64_t>> bad;
    QMap<QByteArray, QList<qint64>> zeroedAt; // file content -> offsets in it of the lost sectors
    const QList<QPair<int, QList<int>>> plan = {{0, {3, 4, 200}}, {3, {10, 11}}};
    for (const auto &[index, sectors] : plan) {
        const QByteArray &content = VolumeFiles()[index].second;
        const qint64 at = volume.indexOf(content.left(4096));
        QVERIFY(at > 0 && at % 512 == 0);
        for (int s : sectors) {
            bad.emplace_back(uint64_t(at) + uint64_t(s) * 512, uint64_t(at) + uint64_t(s + 1) * 512);
            zeroedAt[content] << qint64(s) * 512;
        }
    }
    auto flaky = FlakySource::OverFile(m_node, bad);
    QVERIFY(flaky);
    const QString path = m_dir.filePath("damaged.img");
    QString heading;
    QVERIFY(MakeImage(path, flaky, heading));
    QCOMPARE(heading, QString("finished"));
    QCOMPARE(theApp.g_BadSectorList.size(), 5);
    QCOMPARE(flaky->writeCount(), 0);

    ScanFindings found;
    QVERIFY(ScanAndRecover(m_dir.filePath("from-damaged-image"), found));
    QVERIFY2(found.entries == m_source.entries,
             qPrintable(found.entries.join(", ") + " / " + m_source.entries.join(", ")));
    QCOMPARE(found.files.keys(), m_source.files.keys());
    int damaged = 0;
    for (auto it = m_source.files.cbegin(); it != m_source.files.cend(); ++it) {
        QByteArray expected = it.value();
        for (qint64 offset : zeroedAt.value(it.value())) {
            expected.replace(offset, 512, QByteArray(512, '\0'));
            ++damaged;
        }
        QVERIFY2(found.files.value(it.key()) == expected, qPrintable(it.key()));
    }
    QCOMPARE(damaged, 5);
}

QTEST_MAIN(TestImagingEndToEnd)
#include "tst_imagingendtoend.moc"

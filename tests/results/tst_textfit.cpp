// The results window's texts on screens of 96, 120 and 144 DPI: kinds and dates of the details view
// whole in their columns, icon-view names that fit their cell as filled and after the thumbnail
// slider moved (elided once, in the middle, only where a name is too long for the cell as it is;
// camera names whole; the whole name the tool tip) and stay told apart, the scan progress text
// whole in its bar, and the cover flow's caption whole and clear of the slides and reflections.

#include "ResultsTestKit.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/UserSettings.h"
#include "results/Browser.h"
#include "results/ImageItem.h"
#include "results/ResultsLook.h"
#include "ui/WindowChrome.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtMath>

#include <cstdio>
#include <cstring>

namespace {

constexpr QChar kEllipsis(0x2026);

// FAT date and time words of a moment whose text is among the widest: two-digit day and hour.
uint32_t FatDate(int year, int month, int day)
{
    return uint32_t((year - 1980) << 9 | month << 5 | day);
}

uint32_t FatTime(int hour, int minute)
{
    return uint32_t(hour << 11 | minute << 5);
}

void Insert(ScanResults &w, const QString &name, uint64_t id, uint64_t parent, uint8_t attributes,
            uint8_t deleted)
{
    DosDir d{};
    d.nId = id;
    d.nParentId = parent;
    d.bAttributes = attributes;
    d.nSize = 4'718'592;
    d.bDeleted = deleted;
    d.dwCreatedHigh = FatDate(2026, 12, 28);
    d.dwCreatedLow = FatTime(22, 58);
    d.dwModifiedHigh = FatDate(2026, 9, 30);
    d.dwModifiedLow = FatTime(12, 48);
    std::u16string buffer(size_t(name.size()) + 1, u'\0');
    std::memcpy(buffer.data(), name.utf16(), size_t(name.size()) * 2);
    w.AddFoundEntry(&d, buffer.data(), ScanResultsSink::FsFat, ScanResultsSink::KindWalked);
}

QTreeWidgetItem *FolderItem(ScanResults &w, uint64_t id)
{
    for (QTreeWidgetItemIterator it(w.LeftTree); *it; ++it)
        if ((*it)->text(1) == QString::number(id))
            return *it;
    return nullptr;
}

void SetView(int view) // 0 details, 1 icons
{
    g_bDetailsView = view == 0;
    g_bThumbView = view == 1;
    g_bColumnView = 0;
    g_bCoverFlowView = 0;
}

// The room the view's delegate gives an item's text, less the margins the style keeps inside it.
struct Probe : QStyledItemDelegate
{
    using QStyledItemDelegate::initStyleOption;
};

int TextRoom(QListWidget *list, QListWidgetItem *item)
{
    Probe probe;
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = list->visualItemRect(item);
    option.decorationSize = list->iconSize();
    option.decorationPosition = QStyleOptionViewItem::Top;
    option.displayAlignment = Qt::AlignHCenter | Qt::AlignBottom;
    option.features |= QStyleOptionViewItem::WrapText;
    probe.initStyleOption(&option, list->indexFromItem(item));
    // A text wider than any cell and without a break: the rectangle is then the most the cell gives.
    option.text = QString(400, QLatin1Char('W'));
    const QRect text = list->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, list);
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    return text.width() - 2 * margin;
}

// Child: the window on the screen it was given; prints every text that is cut, one line each.
int FitChild(int argc, char **argv)
{
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    InitPictureResources();
    theApp.g_fDpiScale = ComputeDpiScale();
    SelectDrive(Volume, PartitionTypeCode::Fat, FsFamilyCode::Fat);
    std::unique_ptr<ScanResults> window = NewWindow();
    ScanResults &w = *window;
    w.resize(Scaled(1000, theApp.g_fDpiScale), Scaled(700, theApp.g_fDpiScale));
    w.show();
    theApp.g_nListMode = ListMode::NormalList;
    w.CreateRootEntry(ScanResultsSink::FsFat);
    Insert(w, QStringLiteral("DCIM"), 10, 1, FatAttribute::Folder, 0);
    Insert(w, QStringLiteral("Holiday pictures of the family"), 11, 10, FatAttribute::Folder, 1);
    uint64_t id = 20;
    for (const char *name :
         {"DSC_0001.JPG", "DSC_0002.JPG", "XSC_0001.JPG", "IMG_0003.JPG", "IMG_20260928_184512.JPG",
          "fragment of a recording made on the beach.MP4", "fragment of a recording made in the hills.MP4",
          "IMG_0001.JPG", "IMAG0001.JPG", "DSCN0001.JPG", "MVI_0001.MOV", "VIDEO0003.MP4", "P1000001.JPG"}) {
        Insert(w, QString::fromLatin1(name), id, 10, FatAttribute::Archive, id % 2);
        ++id;
    }

    auto cut = [](const QString &what) { std::printf("%s\n", qPrintable(what)); };

    // Details view: kinds, sizes and dates whole; names may be elided in the middle.
    SetView(0);
    w.ShowRightTreeWidgetItem(FolderItem(w, 10));
    QTreeWidget *tree = w.RightTree;
    const int cellMargin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
    for (int c : {1, 4, 7, 8}) {
        const int room = tree->columnWidth(c) - 2 * cellMargin;
        for (int r = 0; r < tree->topLevelItemCount(); ++r) {
            const QTreeWidgetItem *row = tree->topLevelItem(r);
            const int need = QFontMetrics(row->font(c)).horizontalAdvance(row->text(c));
            if (need > room)
                cut(QStringLiteral("details column %1 '%2' needs %3 of %4")
                        .arg(c)
                        .arg(row->text(c))
                        .arg(need)
                        .arg(room));
        }
    }

    // Icon view: each name fits its cell as the fill left it and once the thumbnail slider has
    // moved, elided at most once, camera names not at all, and no two names read alike.
    SetView(1);
    w.ShowRightThumbAndListWidgetItem(FolderItem(w, 10));
    QListWidget *list = w.ThumbList;
    const QStringList cameraNames = {"DSC_0001.JPG", "DSC_0002.JPG",  "IMG_0003.JPG",
                                     "IMG_0001.JPG", "IMAG0001.JPG",  "DSCN0001.JPG",
                                     "MVI_0001.MOV", "VIDEO0003.MP4", "P1000001.JPG"};
    auto checkIcons = [&](const QString &when) {
        QSet<QString> shown;
        for (int i = 0; i < list->count(); ++i) {
            auto *item = static_cast<ImageItem *>(list->item(i));
            const QString text = item->text();
            // The font the item is drawn in: its own, completed from the list's.
            const QFontMetricsF drawn(item->font().resolve(list->font()));
            const int need = qCeil(drawn.horizontalAdvance(text));
            const int room = TextRoom(list, item);
            if (need > room)
                cut(QStringLiteral("icon name '%1' needs %2 of %3 %4")
                        .arg(text)
                        .arg(need)
                        .arg(room)
                        .arg(when));
            if (text.count(kEllipsis) > 1)
                cut(QStringLiteral("icon name '%1' is elided twice").arg(text));
            const QString name = item->GetText3();
            if (cameraNames.contains(name) && text != name)
                cut(QStringLiteral("camera name '%1' shown as '%2' %3").arg(name, text, when));
            // Elided only where the whole name does not fit the cell as it is now.
            const int whole = qCeil(drawn.horizontalAdvance(name));
            if (text != name && whole <= room)
                cut(QStringLiteral("name '%1' fits in %2 of %3 but shows as '%4' %5")
                        .arg(name)
                        .arg(whole)
                        .arg(room)
                        .arg(text, when));
            if (item->toolTip() != PlainToolTip(name))
                cut(QStringLiteral("icon '%1' has the tool tip '%2'").arg(name, item->toolTip()));
            if (shown.contains(text))
                cut(QStringLiteral("icon name '%1' shown twice").arg(text));
            shown.insert(text);
        }
    };
    checkIcons(QStringLiteral("after the fill"));
    QStandardPaths::setTestModeEnabled(true);
    WriteUserValue(UserSettingsKey::ShowThumbPreview, true);
    // The largest thumbnails and back to the smallest: the names follow the cell each time.
    for (int value : {5, w.ThumbSizeSlider->maximum(), 1}) {
        w.ThumbSizeSlider->setValue(value);
        list->doItemsLayout();
        checkIcons(QStringLiteral("at slider value %1").arg(value));
    }
    OpenUserSettings()->remove(UserSettingsKey::ShowThumbPreview);

    // The progress text of a scan, whole in its bar's height.
    QProgressBar *bar = w.ScanProgressBar;
    bar->setRange(0, 100);
    bar->setValue(100);
    const int textHeight = QFontMetrics(bar->font()).height();
    if (bar->isVisible() && textHeight > bar->contentsRect().height())
        cut(QStringLiteral("progress text needs %1 of %2 pixels' height")
                .arg(textHeight)
                .arg(bar->contentsRect().height()));

    // Cover flow: the caption of the centre slide whole in the flow and clear of every slide and
    // reflection, at the window's first size (also its smallest: the window keeps its size) and
    // maximized.
    auto checkCaption = [&](const QString &when) {
        Browser *flow = w.CoverFlow;
        QLabel *caption = w.CoverFlowCaptionLabel;
        if (!QTest::qWaitFor([flow] { return !flow->Core().animator.IsRunning(); }, 60000))
            cut(QStringLiteral("cover flow still moving %1").arg(when));
        QApplication::processEvents();
        const QString text = caption->text();
        if (!flow->isVisible() || !caption->isVisible() || text.isEmpty()) {
            cut(QStringLiteral("no cover-flow caption %1").arg(when));
            return;
        }
        const QRect box = caption->geometry();
        const QFontMetrics metrics(caption->font());
        if (!flow->rect().contains(box) || box.width() < metrics.horizontalAdvance(text) ||
            box.height() < metrics.height())
            cut(QStringLiteral("cover-flow caption '%1' at %2,%3 %4 x %5 in a flow of %6 x %7 %8")
                    .arg(text)
                    .arg(box.x())
                    .arg(box.y())
                    .arg(box.width())
                    .arg(box.height())
                    .arg(flow->width())
                    .arg(flow->height())
                    .arg(when));
        // What the flow paints where the caption stands: its background only.
        caption->hide();
        const QImage painted = flow->grab().toImage().convertToFormat(QImage::Format_RGB32);
        caption->show();
        const QRgb background = flow->backgroundColor().rgb();
        int drawn = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                drawn += painted.valid(x, y) && painted.pixel(x, y) != background;
        if (drawn > 0)
            cut(QStringLiteral("cover-flow caption '%1' is over %2 pixels of the slides %3")
                    .arg(text)
                    .arg(drawn)
                    .arg(when));
    };
    QTreeWidgetItem *dcim = FolderItem(w, 10);
    w.LeftTree->clearSelection();
    dcim->setSelected(true);
    w.LeftTree->setCurrentItem(dcim);
    w.CoverFlowViewButton->click();
    for (QTreeWidgetItemIterator it(w.RightTree); *it; ++it)
        if ((*it)->text(0) == QLatin1String("VIDEO0003.MP4"))
            w.RightTree->setCurrentItem(*it);
    checkCaption(QStringLiteral("at the first size"));
    w.OnMaximized();
    checkCaption(QStringLiteral("maximized"));

    w.FreeResults();
    window.reset();
    FreeStoreLeftovers();
    FreeDriveLists();
    return 0;
}

QString ScreenConfig(const QTemporaryDir &dir, int dpi)
{
    const QString config = dir.filePath(QStringLiteral("screen%1.json").arg(dpi));
    QFile f(config);
    if (f.open(QIODevice::WriteOnly))
        f.write(
            QStringLiteral("{ \"screens\": [ { \"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": 1920, "
                           "\"height\": 1200, \"logicalDpi\": %1, \"logicalBaseDpi\": 96, \"dpr\": 1 } ] }")
                .arg(dpi)
                .toUtf8());
    return config;
}

} // namespace

class TestTextFit : public QObject
{
    Q_OBJECT

private slots:
    void textsFit_data();
    void textsFit();
};

void TestTextFit::textsFit_data()
{
    QTest::addColumn<int>("dpi");
    for (int dpi : {96, 120, 144})
        QTest::addRow("%d DPI", dpi) << dpi;
}

void TestTextFit::textsFit()
{
    QFETCH(int, dpi);
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + ScreenConfig(dir, dpi));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--fit"});
    QVERIFY(child.waitForFinished(300000));
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(errors));
    const QString cut = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
}

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--fit") == 0)
        return FitChild(1, argv);
    QApplication app(argc, argv);
    TestTextFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_textfit.moc"

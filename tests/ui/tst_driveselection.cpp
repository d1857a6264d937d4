// What the source-choosing pages share: the keys they take, the drive area below their chrome, the
// bottom frame and the connections to the pages' own handlers.
#include "media/DriveEntry.h"
#include "ui/DriveSelection.h"

#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

namespace {

// A page as the templates see it: the widgets by their names and handlers that count their calls.
struct FakeTools
{
    QPushButton *help = nullptr, *preferences = nullptr;
};

class FakePage : public QWidget
{
public:
    FakePage()
    {
        DriveTreeWidget = new QTreeWidget(this);
        DriveTreeWidget->setColumnCount(1);
        new QTreeWidgetItem(DriveTreeWidget, {QStringLiteral("disk")});
        for (QPushButton **b :
             {&RefreshDriveButton, &AdvanceSettingsButton, &m_tools.help, &m_tools.preferences})
            *b = new QPushButton(this);
        for (QCheckBox **box : {&PhotoCheckBox, &AudioCheckBox, &VideoCheckBox})
            *box = new QCheckBox(this);
    }
    void GetDriveForRecovery(QTreeWidgetItem *row, int)
    {
        calls << QStringLiteral("select ") + (row ? row->text(0) : QString());
    }
    void StartRecovery(QTreeWidgetItem *, int) { calls << QStringLiteral("start"); }
    void OnRefreshDrive() { calls << QStringLiteral("refresh"); }
    void OnAdvanceSettingsShow() { calls << QStringLiteral("settings"); }
    void OnPhotoChecked(bool on) { calls << QStringLiteral("photo %1").arg(on); }
    void OnAudioChecked(bool on) { calls << QStringLiteral("audio %1").arg(on); }
    void OnVideoChecked(bool on) { calls << QStringLiteral("video %1").arg(on); }
    void OpenHelp() { calls << QStringLiteral("help"); }
    void OnPreferences() { calls << QStringLiteral("preferences"); }

    QTreeWidget *DriveTreeWidget = nullptr;
    QPushButton *RefreshDriveButton = nullptr, *AdvanceSettingsButton = nullptr;
    QCheckBox *PhotoCheckBox = nullptr, *AudioCheckBox = nullptr, *VideoCheckBox = nullptr;
    FakeTools m_tools;
    QStringList calls;
};

} // namespace

class TestDriveSelection : public QObject
{
    Q_OBJECT

private slots:
    // Escape goes on to the window below (the pages pass it to the frame or drop it); every other
    // key stops at the page.
    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << int(Qt::Key_Escape) << true;
        QTest::newRow("return") << int(Qt::Key_Return) << false;
        QTest::newRow("space") << int(Qt::Key_Space) << false;
        QTest::newRow("letter") << int(Qt::Key_A) << false;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(bool, escape);
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCOMPARE(LeaveEscapeToWindow(&event), escape);
        QCOMPARE(event.isAccepted(), !escape);
    }

    void bottomFrameIsTheFormsWhiteStrip()
    {
        QWidget parent;
        QFrame *frame = FormBottomFrame(&parent);
        QCOMPARE(frame->parentWidget(), &parent);
        QCOMPARE(frame->objectName(), QStringLiteral("BottomFrame"));
        QCOMPARE(frame->geometry(), QRect(0, 509, 848, 52));
        QCOMPARE(frame->frameShape(), QFrame::NoFrame);
        QCOMPARE(frame->palette().color(QPalette::Window), QColor(Qt::white));
        QVERIFY(frame->autoFillBackground());
    }

    // Heading, tree and the control row in the body (row 2), Refresh alone at the left, the other
    // controls at the right in the order given, the bottom frame as row 3.
    void driveAreaLayout()
    {
        QWidget page;
        auto *outer = new QGridLayout(&page);
        auto *heading = new QLabel(&page);
        auto *tree = new QTreeWidget(&page);
        auto *refresh = new QPushButton(&page);
        auto *first = new QLabel(&page);
        auto *second = new QPushButton(&page);
        auto *bottom = new QFrame(&page);
        auto *notice = new RefreshingNotice(&page);
        LayOutDriveArea(outer, {heading, Qt::AlignLeft, tree, refresh, {first, second}, 42, notice}, bottom);

        auto *content = qobject_cast<QGridLayout *>(outer->itemAtPosition(2, 0)->layout());
        QVERIFY(content);
        QCOMPARE(content->contentsMargins(), QMargins(15, 0, 15, 0));
        QCOMPARE(content->itemAtPosition(0, 0)->widget(), heading);
        QCOMPARE(content->itemAtPosition(0, 0)->alignment(), Qt::AlignLeft);
        QCOMPARE(content->itemAtPosition(1, 0)->widget(), tree);
        auto *controls = qobject_cast<QGridLayout *>(content->itemAtPosition(2, 0)->layout());
        QVERIFY(controls);
        QCOMPARE(controls->rowMinimumHeight(0), 42);
        QCOMPARE(controls->itemAtPosition(0, 0)->widget(), refresh);
        QCOMPARE(controls->itemAtPosition(0, 1)->widget(), notice);
        QVERIFY(notice->isHidden());
        QCOMPARE(controls->columnStretch(1), 1);
        QCOMPARE(controls->itemAtPosition(0, 2)->widget(), first);
        QCOMPARE(controls->itemAtPosition(0, 3)->widget(), second);
        QCOMPARE(controls->itemAtPosition(0, 3)->alignment(), Qt::AlignRight);
        QLayout *row = outer->itemAtPosition(3, 0)->layout();
        QVERIFY(row);
        QCOMPARE(row->itemAt(0)->widget(), bottom);
        QCOMPARE(row->contentsMargins(), QMargins());
    }

    void connectionsReachThePagesHandlers()
    {
        FakePage page;
        ConnectDriveArea(&page);
        ConnectTypeBoxes(&page);
        ConnectHelpAndPreferences(&page);
        QTreeWidgetItem *row = page.DriveTreeWidget->topLevelItem(0);
        emit page.DriveTreeWidget->itemClicked(row, 0);
        emit page.DriveTreeWidget->itemDoubleClicked(row, 0);
        page.RefreshDriveButton->click();
        page.AdvanceSettingsButton->click();
        page.PhotoCheckBox->click();
        page.AudioCheckBox->click();
        page.VideoCheckBox->click();
        page.m_tools.help->click();
        page.m_tools.preferences->click();
        QCOMPARE(page.calls, (QStringList{"select disk", "start", "refresh", "settings", "photo 1", "audio 1",
                                          "video 1", "help", "preferences"}));
    }

    // A row selected without a click (the arrow keys, a drag) reaches the page's handler as a click
    // does, so that what a page starts from is the row it shows selected. A row of the source that
    // is selected already, and a selection emptied, do not.
    void selectionWithoutAClickSelects()
    {
        FakePage page;
        ConnectDriveArea(&page);
        QTreeWidget *tree = page.DriveTreeWidget;
        auto *card = new QTreeWidgetItem(tree, {QStringLiteral("card"), QStringLiteral("7")});
        tree->setColumnCount(2);
        DriveEntry *entry = AppendDriveEntry(RemovableDisk);
        card->setText(1, QString::number(entry->Id));
        tree->setCurrentItem(tree->topLevelItem(0));
        QTest::keyClick(tree, Qt::Key_Down);
        QCOMPARE(page.calls, (QStringList{"select disk", "select card"}));
        g_pSelectedDrive = entry;
        tree->clearSelection();
        card->setSelected(true);
        QTest::keyClick(tree, Qt::Key_Up);
        QCOMPARE(page.calls, (QStringList{"select disk", "select card", "select disk"}));
        g_pSelectedDrive = nullptr;
        FreeDriveLists();
    }
};

QTEST_MAIN(TestDriveSelection)
#include "tst_driveselection.moc"

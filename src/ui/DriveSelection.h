#pragma once

#include <QCheckBox>
#include <QFont>
#include <QList>
#include <QPushButton>
#include <QTreeWidget>

class QFrame;
class QGridLayout;
class QKeyEvent;
class QLabel;
class QMovie;

// What the pages a source is chosen on share (the drive page, the imaging page and its progress
// page, the saved-scans page): the form's widgets and fonts, the drive area below the chrome and its
// connections, the bottom frame, the help and preferences buttons and the keys the pages take. Each
// page keeps its own handlers (the templates connect to them by name) and what differs.

// A widget of the form: named and placed where the form puts it, before scaling and layouts.
template<class W> W *FormWidget(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

// A font of the form: a family at a point size, bold or not.
QFont FormFont(const char *family, int pt, bool bold = false);

// The white strip along the bottom of a page that holds its main button ("BottomFrame").
QFrame *FormBottomFrame(QWidget *parent);

// The icons of Refresh and Advanced Settings at the factor's size, from its picture set when there
// is one.
void ScaleDriveButtonIcons(QPushButton *refresh, QPushButton *advanced, float factor);

// What a page shows beside Refresh while its drive list is rebuilt: the loading picture and
// "Refreshing list...", as the saved-scans page shows them while it rebuilds the list. Hidden until
// shown.
class RefreshingNotice : public QWidget
{
public:
    explicit RefreshingNotice(QWidget *parent);
    // Shows it with its picture moving, or hides it.
    void Show(bool shown);

    QLabel *m_picture = nullptr;
    QLabel *m_text = nullptr;

private:
    QMovie *m_movie = nullptr;
};

// The area below the chrome of the drive page and the imaging page (row 2 of `outer`): the heading,
// the drive tree, and a row at least `rowHeight` high with Refresh at the left, `notice` beside it
// and `controls` at the right; the bottom frame follows as row 3.
struct DriveArea
{
    QLabel *heading = nullptr;
    Qt::Alignment headingAlignment;
    QTreeWidget *tree = nullptr;
    QPushButton *refresh = nullptr;
    QList<QWidget *> controls;
    int rowHeight = 0;
    QWidget *notice = nullptr;
};
void LayOutDriveArea(QGridLayout *outer, const DriveArea &area, QFrame *bottomFrame);

// The bottom frame as row 3 of `outer`, edge to edge.
void AddBottomFrame(QGridLayout *outer, QFrame *bottomFrame);

// The row names the selected source (g_pSelectedDrive): its hidden id is that entry's.
bool RowIsSelectedDrive(const QTreeWidgetItem *row);

// Escape is left to the window below (ignored) and gives true; every other key stops at the page.
bool LeaveEscapeToWindow(QKeyEvent *event);

// The drive tree and the buttons below it to the page's handlers: a click selects a source, a double
// click starts from it, Refresh lists the drives again, Advanced Settings opens the settings. A row
// selected another way (the arrow keys, a drag) selects its source as a click does: what the page
// starts from is the row it shows selected.
template<class Page> void ConnectDriveArea(Page *page)
{
    QObject::connect(page->DriveTreeWidget, &QTreeWidget::itemClicked, page, &Page::GetDriveForRecovery);
    QObject::connect(page->DriveTreeWidget, &QTreeWidget::itemSelectionChanged, page, [page] {
        const QList<QTreeWidgetItem *> rows = page->DriveTreeWidget->selectedItems();
        if (rows.size() == 1 && !RowIsSelectedDrive(rows.front()))
            page->GetDriveForRecovery(rows.front(), 0);
    });
    QObject::connect(page->DriveTreeWidget, &QTreeWidget::itemDoubleClicked, page, &Page::StartRecovery);
    QObject::connect(page->RefreshDriveButton, &QPushButton::clicked, page, &Page::OnRefreshDrive);
    QObject::connect(page->AdvanceSettingsButton, &QPushButton::clicked, page, &Page::OnAdvanceSettingsShow);
}

// The Photo, Audio and Video boxes to the page's handlers.
template<class Page> void ConnectTypeBoxes(Page *page)
{
    QObject::connect(page->PhotoCheckBox, &QCheckBox::clicked, page, &Page::OnPhotoChecked);
    QObject::connect(page->AudioCheckBox, &QCheckBox::clicked, page, &Page::OnAudioChecked);
    QObject::connect(page->VideoCheckBox, &QCheckBox::clicked, page, &Page::OnVideoChecked);
}

// The chrome's help and preferences buttons to the page's OpenHelp and OnPreferences.
template<class Page> void ConnectHelpAndPreferences(Page *page)
{
    QObject::connect(page->m_tools.help, &QPushButton::clicked, page, &Page::OpenHelp);
    QObject::connect(page->m_tools.preferences, &QPushButton::clicked, page, &Page::OnPreferences);
}

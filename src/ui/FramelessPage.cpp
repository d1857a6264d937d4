/*
 * Gives each page its frameless window. BuildPageChrome makes the title and tool strips, connects
 * their buttons to the slots here, and returns the bordered grid with both strips in rows 0 and 1
 * for the page to fill below. The mouse handlers pass each event, with the shared drag offset, to
 * the chrome functions for dragging. Every close resets the scan state.
 */
#include "ui/FramelessPage.h"

#include "media/GlobalApp.h"
#include "ui/AboutDlg.h"
#include "ui/ShellServices.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QPushButton>

FramelessPage::FramelessPage(QWidget *parent)
    : QMainWindow(parent)
{
}

QGridLayout *FramelessPage::BuildPageChrome(bool withBack)
{
    const float f = ScreenFactor();
    m_title = BuildTitleStrip(this, f);
    m_tools = MakeToolButtons(this, f, withBack);
    connect(m_title.minimize, &QPushButton::clicked, this, &FramelessPage::OnMinimized);
    connect(m_title.maximize, &QPushButton::clicked, this, &FramelessPage::OnMaximized);
    connect(m_title.close, &QPushButton::clicked, this, &FramelessPage::OnClose);
    connect(m_tools.menu, &QPushButton::clicked, this, &FramelessPage::OnFlatMenuClicked);
    connect(m_tools.about, &QPushButton::clicked, this, &FramelessPage::OnAbout);
    // Only pages built with withBack have a Back button to connect.
    if (m_tools.back)
        connect(m_tools.back, &QPushButton::clicked, this, &FramelessPage::OnBack);

    QFrame *frame = BorderFrame(this);
    auto *outer = new QGridLayout(frame);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    outer->addLayout(m_title.layout, 0, 0);
    outer->addLayout(BuildToolStrip(this, m_tools, f), 1, 0);
    setCentralWidget(frame);
    return outer;
}

void FramelessPage::OnAbout()
{
    ShowAboutBox(this);
}

void FramelessPage::OnMinimized()
{
    showMinimized();
}

void FramelessPage::OnMaximized()
{
    // The pages have a fixed size.
}

void FramelessPage::OnClose()
{
    close();
}

void FramelessPage::OnFlatMenuClicked()
{
    ShowMenuButtons(m_tools, m_tools.menu->isChecked());
}

void FramelessPage::OnBack()
{
    // The page is hidden before OnGoBack is emitted, so receivers already find it hidden.
    hide();
    emit OnGoBack();
}

void FramelessPage::mousePressEvent(QMouseEvent *event)
{
    ChromeMousePress(this, event, m_dragOffset);
    QMainWindow::mousePressEvent(event);
}

void FramelessPage::mouseMoveEvent(QMouseEvent *event)
{
    QMainWindow::mouseMoveEvent(event);
    ChromeMouseMove(this, event, m_dragOffset);
}

void FramelessPage::mouseReleaseEvent(QMouseEvent *event)
{
    QMainWindow::mouseReleaseEvent(event);
    ChromeMouseRelease(this, event, m_dragOffset);
}

void FramelessPage::closeEvent(QCloseEvent *event)
{
    // Every close is accepted, and the scan state reset follows whichever page closed.
    event->accept();
    theApp.ResetScanState();
}

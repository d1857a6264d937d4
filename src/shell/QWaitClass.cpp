/*
 * Shows the start-up splash, preloads the drive list behind it and then opens the home window. The
 * constructor lays out the form and records the partner key path, launcher name and screen factor
 * in theApp. A 50 ms fade-in timer drives OnTimerLoadSlot, which starts the animation and the
 * m_loader thread. The loader's report reaches OnInitialize, which swaps the list in and starts
 * the fade-out. OnTimerSlot then hides the dialog and creates MainWindow once.
 */
#include "shell/QWaitClass.h"

#include "media/GlobalApp.h"
#include "ui/ShellServices.h"
#include "platform/PartnerKey.h"
#include "shell/MainWindow.h"

#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QTimer>

uint8_t g_bMainWindowCreated = 0;

namespace {

QLabel *formLabel(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(x, y, w, h);
    return l;
}

} // namespace

QString QWaitClass::PartnerKeyPath()
{
    return QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Zabek Vembrik\\Vembrik Marrowtindle Photo for Windows");
}

// For example "tool" is kept, while "sub/tool", ".." and an empty value all become an empty
// string.
QString QWaitClass::BareLauncherName(const QString &value)
{
    // Started from the program's folder only: a path, or a name that is one of the folder links,
    // is not kept.
    if (value.isEmpty() || value.contains(QLatin1Char('/')) || value == QLatin1String(".") ||
        value == QLatin1String(".."))
        return {};
    return value;
}

QWaitClass::QWaitClass(QWidget *parent)
    : QDialog(parent)
{
    // The form.
    setObjectName(QStringLiteral("WaitDlg"));
    resize(450, 270);
    setWindowModality(Qt::ApplicationModal);
    QPalette pal = palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Window, QColor(230, 230, 230));
        pal.setColor(g, QPalette::Base, QColor(230, 230, 230));
    }
    setPalette(pal);
    setWindowTitle(tr("Quarvel Dromlet Photo Recovery"));
    label_3 = formLabel(this, "label_3", 0, 0, 450, 270);
    ProgressLabel = formLabel(this, "ProgressLabel", 176, 142, 230, 25);
    ProgressLabel_2 = formLabel(this, "ProgressLabel_2", 80, 142, 86, 21);
    QFont bold(QStringLiteral("Segoe UI"), 10);
    bold.setBold(true);
    ProgressLabel_2->setFont(bold);
    ProgressLabel_2->setText(tr("Initializing ..."));
    CopyrightLabel = formLabel(this, "CopyrightLabel", 20, 240, 410, 16);
    CopyrightLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Partner edition.
    theApp.g_strPartnerKeyPath = PartnerKeyPath();
    theApp.g_strLauncherExeName = BareLauncherName(
        ReadPartnerKeyValue(theApp.g_strPartnerKeyPath, QStringLiteral("LauncherExeName")).toString());

    // The screen factor; the only place it is computed.
    theApp.g_fDpiScale = ComputeDpiScale();
    const float f = theApp.g_fDpiScale;

    const QString side = SetPicture(f, QStringLiteral("img_SideImage"));
    if (!side.isEmpty())
        label_3->setPixmap(QPixmap(side));
    label_3->setScaledContents(FactorAsWritten(f) > 1.5);

    setFixedSize(Scaled(450, f), Scaled(270, f));
    for (QLabel *l : {ProgressLabel, ProgressLabel_2, label_3, CopyrightLabel})
        ScaleFormGeometry(l, f);

    // The fallback fonts run wider than the form's; the line grows to the left, keeping its right
    // edge beside the animation, rather than lose its end.
    const int needed = ProgressLabel_2->fontMetrics().horizontalAdvance(ProgressLabel_2->text()) + 2;
    // Example: a label spanning 80..165 (width 86) whose text needs 100 pixels becomes 66..165,
    // keeping its right edge.
    if (needed > ProgressLabel_2->width()) {
        const int right = ProgressLabel_2->geometry().right();
        ProgressLabel_2->setFixedWidth(needed);
        ProgressLabel_2->move(right + 1 - needed, ProgressLabel_2->y());
    }

    QString copyright = ReadPartnerKeyValue(theApp.g_strPartnerKeyPath, QStringLiteral("CopyrightText")).toString();
    if (copyright.isEmpty())
        copyright = DefaultCopyrightText();
    CopyrightLabel->setTextFormat(Qt::PlainText);
    CopyrightLabel->setText(copyright);
    CopyrightLabel->setFont(QFont(QStringLiteral("Segoe UI"), 7));

    m_pFadeInTimer = new QTimer(this);
    setWindowFlags(Qt::SplashScreen);
    m_fFadeIn = 0.0f;
    setWindowOpacity(0.0);

    // The timer starts before the connect below, yet no timeout is lost: a timeout can only be
    // delivered once the event loop runs.
    m_pFadeInTimer->start(50);
    // The loader emits from its own thread, so this connection is queued and OnInitialize runs on
    // the dialog's thread.
    connect(&m_loader, &QThreadDevicesLoad::OnLoadingDevices, this, &QWaitClass::OnInitialize);
    connect(m_pFadeInTimer, &QTimer::timeout, this, &QWaitClass::OnTimerLoadSlot);
}

// Each 50 ms tick adds 0.1. Opacity reaches 1.0 after about 10 ticks, but the rest runs only once
// the counter reaches 4.0, after about 40 ticks or 2 s, and the loader then pauses its own 2000
// ms.
void QWaitClass::OnTimerLoadSlot()
{
    setWindowOpacity(qMin(1.0, static_cast<double>(m_fFadeIn)));
    m_fFadeIn += 0.1f;
    if (m_fFadeIn < 4.0f)
        return;
    // Uses the progress picture's path with .png swapped for .gif; an empty path leaves no
    // animation.
    const QString gif = SetPicture(ScreenFactor(), QStringLiteral("img_InitProgress")).replace(
        QLatin1String(".png"), QLatin1String(".gif"));
    if (!gif.isEmpty() && !m_pMovie) {
        m_pMovie = new QMovie(gif, QByteArray(), this);
        ProgressLabel->setMovie(m_pMovie);
        m_pMovie->start();
    }
    m_fFadeOut = 3.0f;
    // The fade-out timer is created now but started only when the loader reports, so the fade-out
    // cannot begin before the list is built.
    if (!m_pFadeOutTimer)
        m_pFadeOutTimer = new QTimer(this);
    m_pFadeInTimer->stop();
    m_loader.start(QThread::InheritPriority);
}

void QWaitClass::OnInitialize()
{
    m_loader.SwapIn();
    if (m_pMovie)
        m_pMovie->stop();
    if (m_pFadeOutTimer) {
        m_pFadeOutTimer->start(50);
        // UniqueConnection keeps a repeated report from connecting the slot twice and doubling the
        // fade speed.
        connect(m_pFadeOutTimer, &QTimer::timeout, this, &QWaitClass::OnTimerSlot, Qt::UniqueConnection);
    }
}

// Starting from the 3.0 set by OnTimerLoadSlot, opacity stays 1.0 for about 20 ticks and falls to
// zero over about 10 more. The dialog hides after some 1.5 s.
void QWaitClass::OnTimerSlot()
{
    setWindowOpacity(qMin(1.0, static_cast<double>(m_fFadeOut)));
    m_fFadeOut -= 0.1f;
    if (m_fFadeOut > 0.0f)
        return;
    hide();
    if (!g_bMainWindowCreated) {
        m_pMainWindow = new MainWindow(nullptr);
        m_pMainWindow->raise();
        m_pMainWindow->activateWindow();
        g_bMainWindowCreated = 1;
        m_pMainWindow->show();
    }
    m_fFadeOut = 0.0f;
    if (m_pFadeOutTimer)
        m_pFadeOutTimer->stop();
}

// A press anywhere on the splash records the drag offset; accepting keeps the press from reaching
// a parent.
void QWaitClass::mousePressEvent(QMouseEvent *event)
{
    ChromePressAnywhere(this, event, m_dragOffset);
    event->accept();
}

void QWaitClass::mouseMoveEvent(QMouseEvent *event)
{
    ChromeMoveAnywhere(this, event, m_dragOffset);
}

void QWaitClass::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    ApplyWindowMask(this);
}

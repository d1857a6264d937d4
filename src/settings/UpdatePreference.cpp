/*
 * Builds the Update page and starts a checker at once. It answers the checker's two result signals
 * only when the user pressed the button. theApp.g_bManualUpdateCheck carries that choice:
 * OnCheckUpdate sets it, the constructor clears it after starting the start-up check, and each
 * answer clears it after showing its message.
 */
#include "settings/UpdatePreference.h"

#include "media/GlobalApp.h"
#include "ui/WindowChrome.h"
#include "settings/QCheckUpdate.h"

#include <QPixmap>

UpdatePreference::UpdatePreference(QWidget *parent)
    : QWidget(parent)
{
    setupUi(this);
    // Size and form geometry follow the screen factor.
    const float f = ScreenFactor();
    setFixedSize(Scaled(462, f), Scaled(184, f));
    for (QWidget *w : {static_cast<QWidget *>(CheckUpdateButton), static_cast<QWidget *>(label),
                       static_cast<QWidget *>(label_14), static_cast<QWidget *>(label_5)})
        ScaleFormGeometry(w, f);
    connect(CheckUpdateButton, &QPushButton::clicked, this, &UpdatePreference::OnCheckUpdate);

    // The flag is cleared after the start-up check is made, so its answers stay silent.
    CheckUpdate();
    theApp.g_bManualUpdateCheck = 0;

    // The picture styles apply only when a picture set exists for this factor; otherwise the
    // form's own look stays.
    if (!PictureSetFolder(f).isEmpty()) {
        CheckUpdateButton->setStyleSheet(BigButtonActiveStyle(f));
        label_5->setPixmap(QPixmap(SetPicture(f, QStringLiteral("img_MainPageLine"))));
    }
}

QCheckUpdate *UpdatePreference::Checker() const
{
    return m_pChecker;
}

void UpdatePreference::CheckUpdate()
{
    // A check already on its way answers for this one too: two checks would share the version file
    // and the verdict.
    if (m_pChecker && m_pChecker->IsRunning())
        return;
    // A new checker for each check; the QPointer follows the latest one, and IsRunning above is
    // asked of that one only.
    m_pChecker = new QCheckUpdate(this);
    connect(m_pChecker, &QCheckUpdate::NoUpdateAvailable, this, &UpdatePreference::OnNoUpdateAvailable);
    connect(m_pChecker, &QCheckUpdate::CheckFailed, this, &UpdatePreference::OnCheckFailed);
    // The checker is a widget kept hidden; this page only listens to its signals.
    m_pChecker->hide();
}

void UpdatePreference::OnCheckUpdate()
{
    theApp.g_bManualUpdateCheck = 1;
    CheckUpdate();
}

void UpdatePreference::OnNoUpdateAvailable()
{
    // The start-up check stays silent; the user who asked gets an answer.
    if (!theApp.g_bManualUpdateCheck)
        return;
    // Cleared before the message, so a later silent outcome is not reported.
    theApp.g_bManualUpdateCheck = 0;
    theApp.ShowSmallMessage(tr("Your Software has all latest updates installed."), 0);
}

void UpdatePreference::OnCheckFailed(const QString &reason)
{
    if (!theApp.g_bManualUpdateCheck)
        return;
    theApp.g_bManualUpdateCheck = 0;
    theApp.ShowSmallMessage(tr("Unable to check for updates. ") + reason, 2);
}

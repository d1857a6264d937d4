/*
 * Shows the offer of a newer version from globals set elsewhere: g_bMinorUpdate, g_bMajorUpdate
 * and g_strNewVersion. The constructor scales the form, writes the text, centres the window and
 * applies pictures only when a picture set exists. Update hides this dialog and opens a
 * QDownloadApp child held in a QPointer, so DownloadWindow returns null once that window is
 * destroyed; Cancel removes the update version file and closes.
 */
#include "settings/QShowUpdate.h"

#include "media/GlobalApp.h"
#include "ui/MessageChrome.h"
#include "ui/ShellServices.h"
#include "ui/DialogPlacement.h"
#include "settings/QDownloadApp.h"
#include "settings/UpdateEnvironment.h"

#include <QFile>
#include <QPixmap>
#include <QTextCursor>
#include <QUrl>

QShowUpdate::QShowUpdate(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    const float f = ScreenFactor();
    setFixedSize(Scaled(490, f), Scaled(400, f));
    for (QWidget *w : {static_cast<QWidget *>(frame), static_cast<QWidget *>(CancelButton),
                       static_cast<QWidget *>(UpdateButton), static_cast<QWidget *>(label),
                       static_cast<QWidget *>(label_2)})
        ScaleFormGeometry(w, f);
    // The title label's form position is read before SetTitlePixmap and applied, scaled, after it.
    const QPoint titleAt = label_3->pos();
    SetTitlePixmap(label_3);
    label_3->move(Scaled(titleAt.x(), f), Scaled(titleAt.y(), f));
    for (QWidget *w :
         {static_cast<QWidget *>(label_5), static_cast<QWidget *>(label_6), static_cast<QWidget *>(label_7),
          static_cast<QWidget *>(textEdit), static_cast<QWidget *>(label_4)})
        ScaleFormGeometry(w, f);

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    KeepOverOwner(this);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(tr("Quarvel Dromlet Photo Recovery"));
    UpdateButton->setEnabled(true);
    connect(UpdateButton, &QPushButton::clicked, this, &QShowUpdate::DownloadApp);
    connect(CancelButton, &QPushButton::clicked, this, &QShowUpdate::CancelDownload);
    // The link opens in the desktop's browser, through the one opener the tests can replace.
    connect(label_4, &QLabel::linkActivated, this, [](const QString &link) {
        // With no handler set, clicking the link does nothing.
        if (g_openUrlHandler)
            g_openUrlHandler(QUrl(link));
    });

    SetUpdateText();
    CentreOnDesktop(this, 50);

    if (!PictureSetFolder(f).isEmpty()) {
        UpdateButton->setStyleSheet(MediumButtonActiveStyle(f));
        CancelButton->setStyleSheet(MediumButtonStyle(f));
        label_2->setPixmap(QPixmap(SetPicture(f, QStringLiteral("img_SoftwareUpdate"))));
        label_7->setPixmap(QPixmap(SetPicture(f, QStringLiteral("img_ProgressLogo"))));
        for (QLabel *blank : {label_5, label_6})
            blank->setPixmap(QPixmap(SetPicture(f, QStringLiteral("img_BlankWithLine"))));
    }
}

QDownloadApp *QShowUpdate::DownloadWindow() const
{
    return m_pDownload;
}

void QShowUpdate::SetUpdateText()
{
    // Plain text only: the version comes from the server.
    QTextCursor cursor(textEdit->document());
    // insertText adds plain text, so the server's version string is never read as markup.
    cursor.movePosition(QTextCursor::End);
    auto paragraph = [&cursor, this](const QString &text) {
        // A block is inserted only after existing text, so the first paragraph has no empty line
        // above it.
        if (!textEdit->document()->isEmpty())
            cursor.insertBlock();
        cursor.insertText(text);
    };
    const QString major = tr("A new major release is available, You need to pay to update to new version. To "
                             "update to major release go to Visit Update Page.");
    // Minor only: one paragraph, Update enabled. Minor and major: both paragraphs and the link.
    // Major only: Update disabled, the major paragraph and the link. Neither: the text stays as it
    // is.
    if (g_bMinorUpdate) {
        paragraph(tr("A new update ") + g_strNewVersion +
                  tr(" is available. Click Update to proceed further.") + QLatin1Char('\n'));
        if (g_bMajorUpdate) {
            paragraph(major);
            SetUpdateLink();
        }
    } else if (g_bMajorUpdate) {
        UpdateButton->setEnabled(false);
        paragraph(major);
        SetUpdateLink();
    }
}

void QShowUpdate::SetUpdateLink()
{
    // Only a web address becomes a link, and its text cannot break out of the anchor.
    const QString value = ReadUpdateKeyValue(QStringLiteral("Update")).trimmed();
    const QUrl url(value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (value.isEmpty() || !url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        label_4->hide();
        return;
    }
    label_4->setTextFormat(Qt::RichText);
    label_4->setText(QStringLiteral("<a href=\"") + url.toString(QUrl::FullyEncoded).toHtmlEscaped() +
                     QStringLiteral("\">") + tr("Visit Update Page") + QStringLiteral("</a>"));
    // Qt does not open the link itself; activation goes to the linkActivated handler set in the
    // constructor.
    label_4->setOpenExternalLinks(false);
    label_4->setFont(QFont(QStringLiteral("Segoe UI"), 11));
    label_4->show();
}

void QShowUpdate::DownloadApp()
{
    // This dialog is hidden, not closed, and stays the parent of the new download window; each
    // click makes a new window.
    hide();
    m_pDownload = new QDownloadApp(this);
    m_pDownload->show();
}

void QShowUpdate::CancelDownload()
{
    // The file is removed only when a name is set and it exists.
    if (!g_strUpdateVersionFile.isEmpty() && QFile::exists(g_strUpdateVersionFile))
        QFile::remove(g_strUpdateVersionFile);
    close();
}

void QShowUpdate::mousePressEvent(QMouseEvent *event)
{
    QDialog::mousePressEvent(event);
    ChromeMousePress(this, event, m_drag);
}

void QShowUpdate::mouseMoveEvent(QMouseEvent *event)
{
    ChromeMouseMove(this, event, m_drag);
    QDialog::mouseMoveEvent(event);
}

void QShowUpdate::mouseReleaseEvent(QMouseEvent *event)
{
    ChromeMouseRelease(this, event, m_drag);
    QDialog::mouseReleaseEvent(event);
}

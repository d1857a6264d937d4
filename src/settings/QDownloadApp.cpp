/*
 * Downloads the update package in two fetches over one UpdateFetch. The first fetch reads the
 * checksum file into memory; the second writes the package through a QSaveFile and hashes it piece
 * by piece. m_stage routes each Finished signal (Checksum to StartPackage, Package to
 * FinishPackage) and reaches Ended, after which results are ignored. The package is committed
 * under its final name only when the length and the hash both match. Failures go through
 * ShowFailure once. Closing sets m_bClosing around the abort, so a late result only discards the
 * partial file.
 */
#include "settings/QDownloadApp.h"

#include "media/GlobalApp.h"
#include "ui/MessageChrome.h"
#include "ui/ShellServices.h"
#include "ui/DialogPlacement.h"
#include "platform/SaveFiles.h"
#include "settings/UpdateEnvironment.h"
#include "settings/UpdateVersion.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

namespace {

// Room kept free beside the package on the destination.
constexpr qint64 kFreeSpaceMargin = qint64(1) << 20;

} // namespace

QDownloadApp::QDownloadApp(QWidget *parent)
    : QDialog(parent)
    , m_fetch(this)
{
    setupUi(this);
    const float f = ScreenFactor();
    setFixedSize(Scaled(490, f), Scaled(400, f));
    // The title label is left out of the child scaling. Its form position is read here and set
    // again, scaled, after its picture is applied.
    const QPoint titleAt = label_2->pos();
    for (QWidget *w : frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (w != label_2)
            ScaleFormGeometry(w, f);
    }
    ScaleFormGeometry(frame, f);
    SetTitlePixmap(label_2);
    label_2->move(Scaled(titleAt.x(), f), Scaled(titleAt.y(), f));

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    KeepOverOwner(this);
    // Frameless and application-modal; the mouse handlers at the end let the user drag it.
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(tr("Quarvel Dromlet Photo Recovery"));
    if (!PictureSetFolder(f).isEmpty()) {
        label_5->setPixmap(QPixmap(SetPicture(f, QStringLiteral("img_ProgressLogo"))));
        for (QLabel *blank : {label_3, label_4})
            blank->setPixmap(QPixmap(SetPicture(f, QStringLiteral("img_BlankWithLine"))));
        OkButton->setStyleSheet(MediumButtonActiveStyle(f));
        OpenFolderButton->setStyleSheet(MediumButtonStyle(f));
    }
    // The buttons and the restart text stay hidden until the download ends or fails.
    OkButton->hide();
    OpenFolderButton->hide();
    RestartLabel->hide();
    ExeDownLoadProgressBar->setStyleSheet(QStringLiteral(
        "QProgressBar:horizontal{border: 1px solid gray; border-radius: 3px; background: white;"
        "padding: 0px;}QProgressBar::chunk:horizontal{background-color: rgb(1,169,26);"
        "margin-right: 0px;width: 1px}"));
    ExeDownLoadProgressBar->setTextVisible(false);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(OpenFolderButton, &QPushButton::clicked, this, &QDownloadApp::OpenFolder);

    connect(&m_fetch, &UpdateFetch::Finished, this, &QDownloadApp::httpDownloadRequestFinished);
    // Progress of the checksum fetch is ignored; only the package fetch moves the bar.
    connect(&m_fetch, &UpdateFetch::Progress, this, [this](qint64 done, qint64 total) {
        if (m_stage == Stage::Package)
            updateDataReadProgress(done, total);
    });
    // Runs before the window is shown, so early failures are posted to the event loop rather than
    // shown at once.
    StartDownload();

    CentreOnDesktop(this, 50);
    if (!PictureSetFolder(f).isEmpty())
        label->setPixmap(QPixmap(SetPicture(f, QStringLiteral("img_SoftwareUpdate"))));
}

QDownloadApp::~QDownloadApp()
{
    // With m_bClosing set, any Finished handled from here on only discards the partial file.
    m_bClosing = true;
    m_fetch.Abort(QString());
    Discard();
}

void QDownloadApp::StartDownload()
{
    // The version file has served its purpose once the user chose to update.
    if (!g_strUpdateVersionFile.isEmpty() && QFile::exists(g_strUpdateVersionFile))
        QFile::remove(g_strUpdateVersionFile);
    InfoLabel->setText(tr("Please wait process will take few ") + tr("seconds or minutes "));

    QString failure;
    m_packageUrl = UpdateFileAddress(kUpdatePackageName, true, &failure);
    const QUrl checksumUrl = UpdateFileAddress(kUpdatePackageName + kUpdateChecksumSuffix, true, &failure);
    if (m_packageUrl.isEmpty() || checksumUrl.isEmpty()) {
        // Shown once the window is up, like any other failure.
        QTimer::singleShot(0, this, [this, failure] { ShowFailure(failure); });
        m_stage = Stage::Ended;
        return;
    }
    m_stage = Stage::Checksum;
    m_checksumFile.clear();
    // The checksum fetch has no acceptance test, and its body is kept in memory.
    m_fetch.m_onAccepted = nullptr;
    m_fetch.m_onData = [this](const QByteArray &piece) {
        m_checksumFile += piece;
        return QString();
    };
    if (!m_fetch.Start(checksumUrl, UpdateEnv().checksumFileCap)) {
        const QString reason = m_fetch.Failure();
        QTimer::singleShot(0, this, [this, reason] { ShowFailure(reason); });
        m_stage = Stage::Ended;
    }
}

void QDownloadApp::StartPackage()
{
    // An empty hash means the checksum file could not be read as one.
    m_expectedHash = ReadChecksumFile(m_checksumFile);
    if (m_expectedHash.isEmpty()) {
        ShowFailure(tr("The checksum file on the server is not valid."));
        return;
    }
    m_strFolder = UpdateDownloadFolder();
    const QString name = m_strFolder.isEmpty() ? QString() : FreeFileName(m_strFolder, kUpdatePackageName);
    if (name.isEmpty()) {
        ShowFailure(tr("No folder to save the update in."));
        return;
    }
    m_strTarget = QDir(m_strFolder).filePath(name);
    // QSaveFile writes to a temporary file and places it under m_strTarget only on commit.
    m_pFile = std::make_unique<QSaveFile>(m_strTarget);
    // This path shows its text without ShowFailure, so no message box appears and m_bFailed stays
    // unset.
    if (!m_pFile->open(QIODevice::WriteOnly)) {
        // The texts of a file that cannot be made; no request goes out.
        for (QLabel *l : {InfoLabel, DownLoadLabel, TimeElapsedLabel, TransferRateLabel})
            l->setText(QStringLiteral(" "));
        ExeDownLoadProgressBar->hide();
        DownLoadProgressLabel->setText(tr("Unable to save the file ") + m_strTarget + QStringLiteral(" : ") +
                                       m_pFile->errorString());
        m_pFile.reset();
        OkButton->show();
        m_stage = Stage::Ended;
        return;
    }
    // The hash restarts so it covers only this package's bytes.
    m_hash.reset();
    m_stage = Stage::Package;
    // The elapsed-time clock starts when the response is accepted. A known length plus the 1 MiB
    // margin must fit in the free space, so a 50 MiB package needs 51 MiB free. A length of zero
    // or less skips the test.
    m_fetch.m_onAccepted = [this](qint64 length) {
        m_nStartMs = UpdateEnv().clockMs();
        if (length > 0 && uint64_t(length + kFreeSpaceMargin) > FreeBytesAt(m_strFolder))
            return tr("Not enough free space in %1.").arg(m_strFolder);
        return QString();
    };
    m_fetch.m_onData = [this](const QByteArray &piece) {
        // A short write is returned as the failure text, and only pieces fully written are hashed.
        if (m_pFile->write(piece) != piece.size())
            return tr("Unable to save the file %1: %2").arg(m_strTarget, m_pFile->errorString());
        m_hash.addData(piece);
        return QString();
    };
    if (!m_fetch.Start(m_packageUrl, UpdateEnv().packageCap))
        ShowFailure(m_fetch.Failure());
}

void QDownloadApp::httpDownloadRequestFinished(bool ok)
{
    // A result arriving while closing ends the download without any message.
    if (m_bClosing) {
        Discard();
        m_stage = Stage::Ended;
        return;
    }
    // After success or a shown failure, late results are ignored.
    if (m_stage == Stage::Ended)
        return;
    if (!ok) {
        ShowFailure(m_fetch.Failure());
        return;
    }
    if (m_stage == Stage::Checksum)
        StartPackage();
    else if (m_stage == Stage::Package)
        FinishPackage();
}

void QDownloadApp::FinishPackage()
{
    // A body cut short without a length ends like a complete one: its length and hash decide.
    const qint64 announced = m_fetch.AnnouncedLength();
    // A known length must equal the bytes received. With no length announced (below zero), only
    // the hash decides.
    if (announced >= 0 && m_fetch.Received() != announced) {
        ShowFailure(tr("The download was cut short."));
        return;
    }
    if (m_hash.result() != m_expectedHash) {
        ShowFailure(tr("The downloaded file does not match its checksum."));
        return;
    }
    // If commit fails, dropping the QSaveFile leaves nothing under the final name.
    if (!m_pFile->commit()) {
        ShowFailure(tr("Unable to save the file %1: %2").arg(m_strTarget, m_pFile->errorString()));
        m_pFile.reset();
        return;
    }
    m_pFile.reset();
    // A package to install, not a program to run.
    QFile::setPermissions(m_strTarget,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // The saved path enables OpenFolder and replaces the installer path that SetLocalPaths set.
    m_strSavedPath = m_strTarget;
    g_strUpdateInstallerFile = m_strTarget;
    m_stage = Stage::Ended;

    for (QWidget *w :
         {static_cast<QWidget *>(InfoLabel), static_cast<QWidget *>(TimeElapsedLabel),
          static_cast<QWidget *>(TransferRateLabel), static_cast<QWidget *>(ExeDownLoadProgressBar),
          static_cast<QWidget *>(DownLoadProgressLabel)})
        w->hide();
    DownLoadLabel->setText(QStringLiteral("<p><span style=\"font-size:12pt; font-weight:600;\">%1</span></p>")
                               .arg(tr("Download Completed")));
    RestartLabel->setTextFormat(Qt::PlainText);
    RestartLabel->setText(tr("The update was downloaded and its checksum verified. It is saved as:") +
                          QStringLiteral("\n") + QDir::toNativeSeparators(m_strSavedPath) +
                          QStringLiteral("\n\n") + tr("Install it with your system's package manager."));
    RestartLabel->show();
    OpenFolderButton->show();
    OkButton->show();
}

void QDownloadApp::ShowFailure(const QString &reason)
{
    // Only the first failure is shown; any later call returns here.
    if (m_bFailed)
        return;
    m_bFailed = true;
    // Ended is set before the abort, so a Finished that the abort causes is ignored.
    m_stage = Stage::Ended;
    m_fetch.Abort(reason);
    Discard();
    for (QLabel *l : {InfoLabel, DownLoadLabel, TimeElapsedLabel, TransferRateLabel})
        l->setText(QStringLiteral(" "));
    ExeDownLoadProgressBar->hide();
    const QString text = tr("Failed: ") + reason;
    DownLoadProgressLabel->setText(text);
    OkButton->show();
    // A one-line text is centred in the message box, a longer one starts higher.
    theApp.ShowSmallMessage(text, text.size() > 45 ? 2 : 0);
}

void QDownloadApp::Discard()
{
    // Nothing is left under the final name: the partial file goes with the save.
    if (m_pFile) {
        m_pFile->cancelWriting();
        m_pFile.reset();
    }
}

void QDownloadApp::updateDataReadProgress(qint64 done, qint64 total)
{
    ExeDownLoadProgressBar->reset();
    // The bar counts in KiB so that any length fits; no length makes it a busy bar.
    ExeDownLoadProgressBar->setMaximum(total > 0 ? int(qMin<qint64>(total >> 10, INT_MAX)) : 0);
    ExeDownLoadProgressBar->setValue(total > 0 ? int(qMin<qint64>(done >> 10, INT_MAX)) : 0);
    const double doneMb = double(done) / 1048576.0;
    const double totalMb = total > 0 ? double(total) / 1048576.0 : 0.0;
    const qint64 seconds = (UpdateEnv().clockMs() - m_nStartMs) / 1000;
    TimeElapsedLabel->setText(tr("Time Elapsed: ") + QString::number(seconds) + tr(" sec ") +
                              QStringLiteral("(") + QString::number(doneMb, 'f', 2) + tr(" MB of  ") +
                              QString::number(totalMb, 'f', 2) + tr(" MB copied) "));
    if (seconds != 0) {
        // The rate uses whole megabytes: 5.7 MB after 3 seconds gives 5 * 1024 / 3 = 1706 KB/sec.
        // Under 1 MB the rate is 0 and the label keeps its old text. The seconds test avoids
        // dividing by zero.
        const qint64 rate = qint64(doneMb) * 1024 / seconds;
        if (rate > 0)
            TransferRateLabel->setText(tr("Transfer Rate: ") + QString::number(rate) + tr(" KB/sec "));
    }
}

void QDownloadApp::OpenFolder()
{
    // Does nothing before a package is saved or when no open handler is set; otherwise it opens
    // the folder holding the saved file.
    if (g_openUrlHandler && !m_strSavedPath.isEmpty())
        g_openUrlHandler(QUrl::fromLocalFile(QFileInfo(m_strSavedPath).path()));
}

void QDownloadApp::reject()
{
    // The fetch is aborted with a cancel text and the partial file dropped before the dialog
    // closes. m_bClosing is cleared again so the flag holds only during the abort.
    m_bClosing = true;
    m_fetch.Abort(tr("The download was cancelled."));
    Discard();
    m_bClosing = false;
    QDialog::reject();
}

void QDownloadApp::closeEvent(QCloseEvent *event)
{
    // A window close takes the same steps as reject.
    m_bClosing = true;
    m_fetch.Abort(tr("The download was cancelled."));
    Discard();
    m_bClosing = false;
    event->accept();
}

void QDownloadApp::mousePressEvent(QMouseEvent *event)
{
    // Press, move and release share m_drag to move the frameless window.
    QDialog::mousePressEvent(event);
    ChromeMousePress(this, event, m_drag);
}

void QDownloadApp::mouseMoveEvent(QMouseEvent *event)
{
    ChromeMouseMove(this, event, m_drag);
    QDialog::mouseMoveEvent(event);
}

void QDownloadApp::mouseReleaseEvent(QMouseEvent *event)
{
    ChromeMouseRelease(this, event, m_drag);
    QDialog::mouseReleaseEvent(event);
}

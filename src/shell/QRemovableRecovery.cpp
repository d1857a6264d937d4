/*
 * A frameless, slightly transparent dialog that offers the single removable disk for a scan. The
 * owner writes the disk's name and size into DriveNameLabel and runs the dialog modally. "Scan
 * Now" hides it and emits StartRecovery, while the list button emits ShowAllDrives and closes it.
 * The form is placed at fixed positions, scaled by the screen factor and styled with picture
 * sheets, and it can be dragged from anywhere on its surface.
 */
#include "shell/QRemovableRecovery.h"

#include "ui/DialogPlacement.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

QRemovableRecovery::QRemovableRecovery(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("RemovableDlg"));
    resize(702, 494);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::Base, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    setWindowTitle(tr("Scan Removable Media"));

    PixmapLabel = new QLabel(this);
    PixmapLabel->setObjectName(QStringLiteral("PixmapLabel"));
    PixmapLabel->setGeometry(36, 64, 131, 161);
    // This pixmap stays only when no picture fits the screen factor; a scaled picture replaces it
    // below.
    PixmapLabel->setPixmap(QPixmap(QStringLiteral(":/images/img_Removable.png")));
    ShowDrivesButton = new QPushButton(this);
    ShowDrivesButton->setObjectName(QStringLiteral("ShowDrivesButton"));
    ShowDrivesButton->setGeometry(200, 410, 163, 16);
    ShowDrivesButton->setCursor(Qt::PointingHandCursor);
    ShowDrivesButton->setToolTip(tr("View complete drive list & advance option"));
    ShowDrivesButton->setIconSize(QSize(163, 16));
    ShowDrivesButton->setFocusPolicy(Qt::NoFocus);
    DriveNameLabel = new QLabel(this);
    DriveNameLabel->setObjectName(QStringLiteral("DriveNameLabel"));
    DriveNameLabel->setGeometry(200, 70, 441, 81);
    DriveNameLabel->setFont(QFont(QStringLiteral("Segoe UI")));
    QPalette np = DriveNameLabel->palette();
    np.setColor(QPalette::Active, QPalette::WindowText, Qt::white);
    np.setColor(QPalette::Inactive, QPalette::WindowText, Qt::white);
    np.setColor(QPalette::Disabled, QPalette::WindowText, QColor(69, 69, 69));
    DriveNameLabel->setPalette(np);
    // Plain text, so the drive name is shown literally and never read as markup.
    DriveNameLabel->setTextFormat(Qt::PlainText);
    label_2 = new QLabel(this);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setGeometry(200, 250, 451, 49);
    label_2->setWordWrap(true);
    // The translated text keeps "&amp;" because the label renders it as rich text.
    label_2->setText(QStringLiteral("<p><span style=\"font-family:'Segoe UI'; font-size:14pt; color:#fdfdfd;\">%1"
                                    "</span></p>")
                         .arg(tr("Click 'Scan Now' to recover photo, audio &amp; video files from removable media.")));
    label_3 = new QLabel(this);
    label_3->setObjectName(QStringLiteral("label_3"));
    label_3->setGeometry(200, 200, 301, 31);
    label_3->setFont(QFont(QStringLiteral("Segoe UI"), 12));
    label_3->setWordWrap(true);
    // The text is escaped and each double space becomes "&nbsp; ", so runs of spaces survive
    // rich-text collapsing; six spaces, for example, become three "&nbsp; " pairs.
    label_3->setText(QStringLiteral("<p><span style=\"font-size:14pt; color:#fdfdfd;\">%1</span></p>")
                         .arg(tr("Media Type :      Removable    ").toHtmlEscaped().replace(
                             QLatin1String("  "), QLatin1String("&nbsp; "))));
    m_pStartScanButton = new QPushButton(this);
    m_pStartScanButton->setObjectName(QStringLiteral("m_pStartScanButton"));
    m_pStartScanButton->setGeometry(533, 400, 117, 32);
    m_pStartScanButton->setFocusPolicy(Qt::NoFocus);

    const float f = ScreenFactor();
    setFixedSize(Scaled(702, f), Scaled(494, f));
    for (QWidget *w : {static_cast<QWidget *>(PixmapLabel), static_cast<QWidget *>(ShowDrivesButton),
                       static_cast<QWidget *>(DriveNameLabel), static_cast<QWidget *>(label_2),
                       static_cast<QWidget *>(label_3), static_cast<QWidget *>(m_pStartScanButton)})
        ScaleFormGeometry(w, f);
    // The flags are set before KeepOverOwner and before the dialog is first shown.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    KeepOverOwner(this);
    setWindowTitle(tr("Quarvel Dromlet Photo Recovery"));

    const QString removable = SetPicture(f, QStringLiteral("img_Removable"));
    if (!removable.isEmpty())
        PixmapLabel->setPixmap(QPixmap(removable));
    ShowDrivesButton->setStyleSheet(PictureButtonSheet(f, QStringLiteral("img_ViewAllList"),
                                                       QStringLiteral("img_ViewAllListHover"),
                                                       QStringLiteral("img_ViewAllListHover")));
    m_pStartScanButton->setStyleSheet(SamePictureSheet(f, QStringLiteral("img_ScanNow")));
    if (PictureSetFolder(f).isEmpty()) {
        // Without pictures the two buttons still say what they do.
        ShowDrivesButton->setText(tr("View complete drive list"));
        m_pStartScanButton->setText(tr("Scan Now"));
    }

    connect(m_pStartScanButton, &QPushButton::clicked, this, &QRemovableRecovery::OnStartScan);
    connect(ShowDrivesButton, &QPushButton::clicked, this, &QRemovableRecovery::OnShowDrives);

    // The black window is drawn at 90% opacity.
    setWindowOpacity(0.9);
    CentreOnDesktop(this);
}

void QRemovableRecovery::OnStartScan()
{
    // Hidden before the signal, so the dialog is off screen when the owner starts the scan.
    hide();
    emit StartRecovery();
}

void QRemovableRecovery::OnShowDrives()
{
    // The owner clears its tree selection before the dialog closes.
    emit ShowAllDrives();
    close();
}

void QRemovableRecovery::mousePressEvent(QMouseEvent *event)
{
    // The press offset is recorded first, so the next move can drag the window by it.
    ChromePressAnywhere(this, event, m_dragOffset);
    QDialog::mousePressEvent(event);
}

void QRemovableRecovery::mouseMoveEvent(QMouseEvent *event)
{
    QDialog::mouseMoveEvent(event);
    ChromeMoveAnywhere(this, event, m_dragOffset);
}

void QRemovableRecovery::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The mask is applied again after every resize, once the base handler has run.
    ApplyWindowMask(this);
}

/*
 * Runs the panel where a user types a file signature to add as a file type. The constructor scales
 * the form and sets the validators, length limits, box items and tab order. AddHeader checks the
 * fields in a fixed order and stops at the first failure with a message and a code in
 * theApp.g_nAddHeaderOutcome. Once every check passes and a known extension is not withdrawn, the
 * size and new FormatId are stored in the public members and the record is appended.
 */
#include "ui/ManuallyAddHeaderWdgt.h"

#include "carving/AddHeaderRules.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "ui/ExtendedMessageDlg.h"
#include "ui/WindowChrome.h"

#include <QIntValidator>
#include <QKeyEvent>
#include <QRegularExpressionValidator>

ManuallyAddHeaderWdgt::ManuallyAddHeaderWdgt(QWidget *parent)
    : QWidget(parent)
{
    InitPictureResources();
    setupUi(this);
    const float f = ScreenFactor();
    ScalePanelForm(this, 425, 208, f);
    // In the program's fonts the help text runs a line or so longer than the form's label: the label
    // takes the room up to the separator line and down to the panel's bottom.
    const QRect help = SignatureLabel->geometry();
    SignatureLabel->setFixedSize(line->x() - help.x() - Scaled(3, f), height() - help.y());

    // QIntValidator takes signed ints, and seven characters cap the text at 9999999; AddHeader
    // checks the real range.
    MaxFileSizeLineEdit->setValidator(new QIntValidator(MaxFileSizeLineEdit));
    MaxFileSizeLineEdit->setMaxLength(7);
    // 23 characters hold 8 bytes as hex pairs with one space between each: 8 × 2 + 7.
    HeaderLineEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f ]+")), HeaderLineEdit));
    HeaderLineEdit->setMaxLength(23);
    // The validator lets 512 to 999 stand as unfinished text; AddHeader refuses them.
    AtOffsetLineEdit->setValidator(new QIntValidator(0, 511, AtOffsetLineEdit));
    FileExtensionLineEdit->setMaxLength(10);

    SizeComboBox->clear();
    SizeComboBox->addItems({tr("KB"), tr("MB")});
    GroupComboBox->clear();
    // AddHeader turns the chosen index into a group code, so this order has to match
    // GroupCodeForIndex.
    GroupComboBox->addItems({tr("Photos"), tr("Audio"), tr("Video")});

    setTabOrder(SoftwareNameLineEdit, FileExtensionLineEdit);
    setTabOrder(FileExtensionLineEdit, MaxFileSizeLineEdit);
    setTabOrder(MaxFileSizeLineEdit, HeaderLineEdit);
    setTabOrder(HeaderLineEdit, AtOffsetLineEdit);
}

void ManuallyAddHeaderWdgt::ClearFields()
{
    SizeComboBox->setCurrentIndex(0);
    GroupComboBox->setCurrentIndex(0);
    SoftwareNameLineEdit->clear();
    FileExtensionLineEdit->clear();
    MaxFileSizeLineEdit->clear();
    HeaderLineEdit->clear();
    AtOffsetLineEdit->clear();
}

bool ManuallyAddHeaderWdgt::AddHeader()
{
    const QString signatureText = HeaderLineEdit->text();
    // This result is consulted only after the empty-field and size checks, so those messages come
    // first.
    const bool signatureShapeOk = CheckSignatureText(signatureText);
    // Read as 64 bits: 4,194,305 MB in KB wraps a 32-bit value into the accepted range.
    const uint64_t sizeKb = ReadSizeKb(MaxFileSizeLineEdit->text(), SizeComboBox->currentText());

    // lines goes to ShowSmallMessage as its line count: 2 for the two-line format message, so
    // fewer blank lines are put above it.
    auto refuse = [](const QString &message, int lines) {
        theApp.ShowSmallMessage(message, lines);
        theApp.g_nAddHeaderOutcome = AddHeaderMessageShown;
        return false;
    };

    if (SoftwareNameLineEdit->text().isEmpty() || FileExtensionLineEdit->text().isEmpty() ||
        AtOffsetLineEdit->text().isEmpty() || MaxFileSizeLineEdit->text().isEmpty() ||
        signatureText.isEmpty())
        return refuse(tr("Please fill all the entries"), 0);
    if (!IsUserSizeKbInRange(sizeKb))
        return refuse(tr("Please enter file size between 1 KB and 2048 MB"), 0);
    QByteArray signature;
    if (!signatureShapeOk || !ParseSignatureText(signatureText, signature))
        return refuse(tr("Invalid format of header.\nFollow instructions in left pane."), 2);
    bool offsetOk = false;
    uint32_t offset = AtOffsetLineEdit->text().toUInt(&offsetOk, 10);
    // Text that does not parse as an unsigned decimal is taken as offset 0.
    if (!offsetOk)
        offset = 0;
    // The matcher compares a signature inside one 512-byte sector; a later offset would never match.
    if (offset > kMaxSignatureOffset)
        return refuse(tr("Please enter offset between 0 and 511"), 0);
    // FormatId is one byte: one more after 255 would land on a built-in recogniser.
    if (NextUserFormatId() < 0)
        return refuse(tr("No more file types can be added."), 0);

    // The lookup uses the trimmed extension, while the entry below is made from the text as typed.
    if (HeaderListHasExtension(FileExtensionLineEdit->text().trimmed()) &&
        UserWithdrawsDuplicateExtension()) {
        theApp.g_nAddHeaderOutcome = AddHeaderWithdrawn;
        return false;
    }

    const HeaderEntry entry =
        MakeUserHeaderEntry(SoftwareNameLineEdit->text(), FileExtensionLineEdit->text(), offset, signature,
                            static_cast<uint32_t>(sizeKb), GroupCodeForIndex(GroupComboBox->currentIndex()));
    m_nFileSize = static_cast<uint32_t>(sizeKb);
    // Both members are set before the append and keep these values if the append fails.
    m_nNewFormatId = static_cast<uint32_t>(NextUserFormatId());
    if (!AppendHeaderEntry(entry)) {
        // A failed append reloads the lists from the file and leaves g_nAddHeaderOutcome as it
        // was.
        LoadHeaderList();
        return false;
    }
    return true;
}

void ManuallyAddHeaderWdgt::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        event->ignore();
    else
        event->accept();
}

bool UserWithdrawsDuplicateExtension()
{
    ExtendedMessageDlg dialog;
    WriteHeadedMessage(
        dialog.textEdit, ManuallyAddHeaderWdgt::tr("File extension already exists in the list."),
        ManuallyAddHeaderWdgt::tr("If file signature is different from the one that already exists "
                                  "in the list, you can append the extension with new signature by "
                                  "clicking 'Add Header'."));

    // Only Cancel and Proceed are offered; Proceed is relabelled so the message's mention of 'Add
    // Header' names a visible button.
    dialog.YesButton->setVisible(false);
    dialog.NoButton->setVisible(false);
    dialog.CancelButton->setVisible(true);
    dialog.CancelButton->setStyleSheet(MediumButtonActiveStyle(ScreenFactor()));
    dialog.ProceedButton->setVisible(true);
    dialog.ProceedButton->setText(ManuallyAddHeaderWdgt::tr("Add Header"));

    // Any other result, such as exec() returning 0 or Proceed being checked, means going on with
    // the addition.
    return dialog.exec() == 1 && dialog.CancelButton->isChecked() && !dialog.ProceedButton->isChecked();
}

/*
 * Collects sample files of a new file type, finds the byte pattern they share near their start,
 * and appends it as a user header entry. "+" runs a file dialog and passes the choice through the
 * shared filter together with m_samples and the refusal flags. Each admitted path then goes out on
 * AddItemInListWidget to be listed. LearnHeader needs at least kMinSampleFiles samples: it reads
 * their heads, searches them for a common signature and fills m_learned with the first sample's
 * extension. AppendLearnedHeader then checks the size, the extension and the free format id before
 * the entry is built.
 */
#include "ui/AddHeaderAdvancedWdgt.h"

#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "ui/DialogPlacement.h"
#include "ui/ManuallyAddHeaderWdgt.h"
#include "ui/WindowChrome.h"

#include <QFileInfo>
#include <QIntValidator>
#include <QListWidgetItem>

#include <algorithm>
#include <cstring>

AddHeaderAdvancedWdgt::AddHeaderAdvancedWdgt(QWidget *parent)
    : QWidget(parent)
{
    InitPictureResources();
    setupUi(this);
    const float f = ScreenFactor();
    ScalePanelForm(this, 425, 208, f);

    comboBox->clear();
    comboBox->addItems({tr("KB"), tr("MB")});
    GroupComboBox->clear();
    GroupComboBox->addItems({tr("Photos"), tr("Audio"), tr("Video")});
    // Runs after both combo boxes are filled, so that findText(tr("MB")) finds an item; before
    // that the index would be -1.
    OnReset();

    const QFont small(QStringLiteral("Segoe UI"), 9);
    for (QWidget *w : std::initializer_list<QWidget *>{comboBox, GroupComboBox, lineEdit, listWidget})
        w->setFont(small);
    lineEdit->setValidator(new QIntValidator(lineEdit));
    // The validator admits only integers, and seven characters cap the number at 9999999 in either
    // unit.
    lineEdit->setMaxLength(7);
    listWidget->setStyleSheet(theApp.g_strScrollBarStyle);

    AddButton->setStyleSheet(SmallButtonStyle(f));
    AddButton->setIconSize(QSize(Scaled(24, f), Scaled(24, f)));
    ResetButton->setStyleSheet(MediumButtonStyle(f));

    connect(AddButton, &QPushButton::clicked, this, &AddHeaderAdvancedWdgt::OnAdd);
    connect(ResetButton, &QPushButton::clicked, this, &AddHeaderAdvancedWdgt::OnReset);
    connect(this, &AddHeaderAdvancedWdgt::AddItemInListWidget, this,
            &AddHeaderAdvancedWdgt::EnterItemInListWidget);
}

void AddHeaderAdvancedWdgt::OnAdd()
{
    const QStringList chosen =
        ChooseOpenFileNames(this, tr("Select one or more files to open"), QStringLiteral("/home"));
    if (chosen.isEmpty())
        return;
    AddSampleFiles(chosen);
}

void AddHeaderAdvancedWdgt::AddSampleFiles(const QStringList &chosen)
{
    // The flags are cleared for each batch, so the messages below name only refusals from this
    // choice of files.
    m_refusals = SampleRefusals{};
    const QStringList admitted = FilterSampleFiles(chosen);
    // The signal is connected in the constructor to EnterItemInListWidget, so each admitted path
    // is listed as it is emitted.
    for (const QString &path : admitted)
        emit AddItemInListWidget(path);
    if (m_refusals.mismatch)
        theApp.ShowSmallMessage(tr("Some files can't be processed because of file extension mismatch."), 2);
    if (m_refusals.duplicate)
        theApp.ShowSmallMessage(tr("Some files can't be processed because they already exist in the list."),
                                2);
    if (m_refusals.smallFile)
        theApp.ShowSmallMessage(
            tr("Some files can't be processed because their size is less than 256 bytes."), 2);
    if (m_refusals.bundle)
        theApp.ShowSmallMessage(
            tr("The item you are trying to add is a bundle (folder that seems like a file) "
               "and can't be added"),
            2);
}

void AddHeaderAdvancedWdgt::EnterItemInListWidget(const QString path)
{
    auto *item = new QListWidgetItem(QFileInfo(path).fileName());
    item->setFont(QFont(QStringLiteral("Segoe UI"), 9));
    // Row 0 puts the newest file on top. m_nListedCount counts the rows inserted since the last
    // reset.
    listWidget->insertItem(0, item);
    m_pLastItem = item;
    listWidget->doItemsLayout();
    ++m_nListedCount;
}

void AddHeaderAdvancedWdgt::OnReset()
{
    GroupComboBox->setCurrentIndex(0);
    // Together with the "5" below, the defaults are an average size of 5 MB in the first group.
    comboBox->setCurrentIndex(comboBox->findText(tr("MB")));
    lineEdit->setText(QStringLiteral("5"));
    m_samples.clear();
    listWidget->clear();
    m_pLastItem = nullptr;
    m_nListedCount = 0;
}

QStringList AddHeaderAdvancedWdgt::FilterSampleFiles(const QStringList &chosen)
{
    return ::FilterSampleFiles(chosen, m_samples, m_refusals);
}

void AddHeaderAdvancedWdgt::ReadSampleHeads(const QStringList &samples)
{
    m_sampleHeads = ::ReadSampleHeads(samples);
}

int AddHeaderAdvancedWdgt::CountSamplesWithPattern(const uint8_t *pattern, int first, int offset,
                                                   int length) const
{
    return ::CountSamplesWithPattern(m_sampleHeads, pattern, first, offset, length);
}

bool AddHeaderAdvancedWdgt::FindCommonSignature(int &offset, int &length)
{
    const bool found = ::FindCommonSignature(m_sampleHeads, offset, length, m_foundSignature);
    // The heads are dropped whether a pattern is found or not, so ReadSampleHeads must run again
    // before another search.
    m_sampleHeads.clear();
    if (!found)
        theApp.ShowSmallMessage(tr("No Signature Found"), 0);
    return found;
}

bool AddHeaderAdvancedWdgt::LearnHeader()
{
    // With kMinSampleFiles at 10 and 7 samples listed, the message reads "3 more sample files
    // required."
    if (m_samples.size() < kMinSampleFiles) {
        const QString missing = QString::number(kMinSampleFiles - m_samples.size());
        theApp.ShowMediumMessage(
            missing + QLatin1Char(' ') + tr("more sample files required."),
            tr("You need to provide at least 10 sample files to add a new file header."));
        return false;
    }
    ReadSampleHeads(m_samples);
    int offset = 0;
    int length = 0;
    if (!FindCommonSignature(offset, length)) {
        // With no shared pattern, the samples and the list are emptied and the user starts over.
        OnReset();
        return false;
    }
    m_learned = LearnedSignature{};
    const QByteArray extension = SampleExtension(m_samples.first()).toLatin1();
    // At most 64 bytes are copied into the field, but extensionLength keeps the full length, so
    // AppendLearnedHeader can still refuse an extension that was cut.
    const auto extensionBytes = std::min<qsizetype>(extension.size(), sizeof m_learned.extension);
    std::memcpy(m_learned.extension, extension.constData(), static_cast<size_t>(extensionBytes));
    m_learned.extensionLength = static_cast<uint32_t>(extension.size());
    // All 8 bytes are copied; signatureLength tells how many of them belong to the pattern.
    std::memcpy(m_learned.signature, m_foundSignature.data(), sizeof m_learned.signature);
    m_learned.offset = static_cast<uint32_t>(offset);
    m_learned.signatureLength = static_cast<uint32_t>(length);
    return AppendLearnedHeader(m_learned);
}

bool AddHeaderAdvancedWdgt::AppendLearnedHeader(LearnedSignature record)
{
    const uint64_t sizeKb = ReadSizeKb(lineEdit->text(), comboBox->currentText());
    // A zero size only records the outcome here; no message is shown by this method.
    if (sizeKb == 0) {
        theApp.g_nAddHeaderOutcome = AddHeaderZeroSize;
        return false;
    }
    if (!IsUserSizeKbInRange(sizeKb)) {
        theApp.g_nAddHeaderOutcome = AddHeaderSizeOutOfRange;
        return false;
    }
    // The clamp keeps strnlen inside the 64-byte field, and strnlen ends the extension at its
    // first zero byte.
    const uint32_t extensionLength = std::min<uint32_t>(record.extensionLength, sizeof record.extension);
    const QString extension = QString::fromLatin1(
        record.extension, static_cast<qsizetype>(strnlen(record.extension, extensionLength)));
    if (extension.isEmpty())
        return false;
    // The record's field holds 15 characters and its terminating zero; a longer extension would be
    // cut into another type's name.
    if (record.extensionLength > static_cast<uint32_t>(kMaxExtensionChars)) {
        theApp.ShowSmallMessage(tr("The extension of the sample files is longer than 15 characters "
                                   "and can't be added."),
                                2);
        theApp.g_nAddHeaderOutcome = AddHeaderMessageShown;
        return false;
    }
    if (NextUserFormatId() < 0) {
        theApp.ShowSmallMessage(tr("No more file types can be added."), 0);
        theApp.g_nAddHeaderOutcome = AddHeaderMessageShown;
        return false;
    }
    // A duplicate extension stops the append only when the user withdraws; otherwise the entry is
    // added beside the existing one.
    if (HeaderListHasExtension(extension) && UserWithdrawsDuplicateExtension()) {
        theApp.g_nAddHeaderOutcome = AddHeaderWithdrawn;
        return false;
    }
    const uint32_t length = std::min<uint32_t>(record.signatureLength, sizeof record.signature);
    const QByteArray signature(reinterpret_cast<const char *>(record.signature),
                               static_cast<qsizetype>(length));
    // For the extension "xyz" the entry is named "xyz Files". Its group comes from the combo box's
    // current index.
    const HeaderEntry entry =
        MakeUserHeaderEntry(extension + QLatin1String(" Files"), extension, record.offset, signature,
                            static_cast<uint32_t>(sizeKb), GroupCodeForIndex(GroupComboBox->currentIndex()));
    return AppendHeaderEntry(entry);
}

#pragma once

#include "carving/AddHeaderRules.h"

#include "ui_AdvancedAddHeader.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>

class QListWidgetItem;

// What a learned signature hands over to be written.
struct LearnedSignature
{
    char extension[64];   // the first sample's extension, 8-bit, zero-padded
    uint8_t signature[8]; // the pattern, zero after its length
    uint32_t offset;      // 0 to 13
    uint32_t extensionLength;
    uint32_t signatureLength; // 3 to 8
};

// The learned-signature panel of the preferences window: ten or more sample files of a new type,
// a group and an average size; the pattern the samples share near their start becomes the type's
// signature in "HeaderFile.cfg".
class AddHeaderAdvancedWdgt : public QWidget, public Ui::AdvancedAddHeader
{
    Q_OBJECT
public:
    explicit AddHeaderAdvancedWdgt(QWidget *parent = nullptr);

    // Finds the samples' common pattern and appends it; a refusal shows its message or records
    // its reason in theApp.g_nAddHeaderOutcome.
    bool LearnHeader();

    // What "+" does once the files are chosen: admits the suitable ones, lists them, and names the
    // refusals in messages.
    void AddSampleFiles(const QStringList &chosen);

    QStringList FilterSampleFiles(const QStringList &chosen);
    void ReadSampleHeads(const QStringList &samples);
    int CountSamplesWithPattern(const uint8_t *pattern, int first, int offset, int length) const;
    bool FindCommonSignature(int &offset, int &length);
    bool AppendLearnedHeader(LearnedSignature record);

    const QStringList &Samples() const { return m_samples; }
    int ListedCount() const { return m_nListedCount; }

signals:
    void AddItemInListWidget(const QString path);

public slots:
    void OnAdd();
    void OnReset();
    void EnterItemInListWidget(const QString path);

private:
    QStringList m_samples;
    QListWidgetItem *m_pLastItem = nullptr;
    QList<SampleHead> m_sampleHeads;
    std::array<uint8_t, 8> m_foundSignature{};
    int m_nListedCount = 0;
    SampleRefusals m_refusals;
    LearnedSignature m_learned{};
};

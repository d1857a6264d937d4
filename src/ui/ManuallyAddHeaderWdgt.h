#pragma once

#include "ui_ManuallyAddHeader.h"

#include <QWidget>

#include <cstdint>

class QKeyEvent;

// The typed-signature panel of the preferences window: a name, an extension, a group, a fixed size
// and a signature of up to 8 bytes at an offset, appended to "HeaderFile.cfg" as a user type.
class ManuallyAddHeaderWdgt : public QWidget, public Ui::ManuallyAddHeader
{
    Q_OBJECT
public:
    explicit ManuallyAddHeaderWdgt(QWidget *parent = nullptr);

    // Both boxes back to their first item, the five fields empty.
    void ClearFields();
    // Checks the fields, asks about a known extension, appends the record and reloads the lists.
    // A refusal shows its message and records why in theApp.g_nAddHeaderOutcome.
    bool AddHeader();

    uint32_t m_nFileSize = 0;    // KB of the type last appended
    uint32_t m_nNewFormatId = 0; // its FormatId

protected:
    // Keys stop here, except Escape, which goes on to the window.
    void keyPressEvent(QKeyEvent *event) override;
};

// The question both panels ask when the extension is already listed. True when the user withdrew
// (Cancel); any other answer goes on with the addition.
bool UserWithdrawsDuplicateExtension();

// Outcomes of an attempt to add a signature (theApp.g_nAddHeaderOutcome).
enum AddHeaderOutcome : int
{
    AddHeaderNoReason = 0,
    AddHeaderZeroSize = 1,
    AddHeaderWithdrawn = 2,
    AddHeaderSizeOutOfRange = 3,
    AddHeaderMessageShown = 4,
};

#pragma once

#include "ui_AdvancePreferenceWdgt.h"

#include <QIcon>
#include <QList>
#include <QWidget>

#include <cstdint>

class AddHeaderAdvancedWdgt;
class ManuallyAddHeaderWdgt;
class QTableWidgetItem;

// The Add Header page of the preferences window. Its first tab hosts the two add-signature panels
// (typed or learned from samples); the window's Add Header button runs the chosen one. Its second tab
// lists the types the user added, with their average size, which can be changed, and removes one.
class AdvancePreference : public QWidget, public Ui::AdvancePreferenceWdgt
{
    Q_OBJECT

public:
    explicit AdvancePreference(QWidget *parent = nullptr);

    // Lists the user's types from "HeaderFile.cfg" as it is now (the signature lists in memory and
    // their selections stay as they are).
    void FillHeaderTable();
    // The badge of a format in the table: its own picture, or the set's file picture.
    static QIcon FormatIcon(uint8_t formatId);
    // Checks the entered size and stores it for the selected type; false (with a message where the
    // user can act) when refused or not written.
    bool SaveEditedSize();

    ManuallyAddHeaderWdgt *m_pManualPanel = nullptr;
    AddHeaderAdvancedWdgt *m_pLearnPanel = nullptr;
    int m_nSelectedId = 0;   // FormatId of the selected row, 0 for none
    int m_nSelectedRow = -1; // its row

signals:
    void EditHeaderListSize(ulong sizeKb);
    // The window's Add Header button belongs to the Add Header tab only.
    void AddHeaderButtonWanted(bool shown);

public slots:
    void AppendSizeInHeader(ulong sizeKb);
    void OnItemSelectionChanged(QTableWidgetItem *item);
    void OnEditSize();
    void OnRemoveHeaderListEntry();
    void OnShowDontKnowWidget();
    void OnShowKnowWidget();
    void OnTabWidgetClicked(int index);

private:
    void InitPage();
    void ShowSizeFields(bool shown);
    void ResetSelection();

    struct Row
    {
        uint8_t formatId;
        uint32_t sizeKb;
    };
    QList<Row> m_rows; // the listed types, by row
};

#pragma once

#include <QWidget>

class AddHeaderAdvancedWdgt;
class ManuallyAddHeaderWdgt;
class QPushButton;
class QRadioButton;

// A stand-in for the page that hosts the two add-signature panels: two option buttons choose the
// panel, "Add" runs it and reports the result the way the preferences window does.
class PanelHost : public QWidget
{
public:
    explicit PanelHost(QWidget *parent = nullptr);

    // Clears the typed panel, resets the learned one and shows it.
    void Reset();
    // Sets the outcome to 0, runs the chosen panel and shows the success or failure message.
    bool Add();

    ManuallyAddHeaderWdgt *typed = nullptr;
    AddHeaderAdvancedWdgt *learned = nullptr;
    QRadioButton *typedOption = nullptr;
    QRadioButton *learnedOption = nullptr;
    QPushButton *addButton = nullptr;
};

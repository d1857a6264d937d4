/*
 * Builds a widget holding the two add-signature panels and two radio buttons that choose between
 * them, with an Add button on the same row. Add reads which option is checked, runs that panel's
 * add call and turns the outcome recorded in theApp into a medium message. Reset returns the
 * widget to its starting state, the learned panel shown.
 */
#include "PanelHost.h"

#include "media/GlobalApp.h"
#include "ui/AddHeaderAdvancedWdgt.h"
#include "ui/ManuallyAddHeaderWdgt.h"
#include "ui/WindowChrome.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

PanelHost::PanelHost(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Add Header"));
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(253, 253, 253));
    setPalette(p);
    setAutoFillBackground(true);

    typed = new ManuallyAddHeaderWdgt(this);
    learned = new AddHeaderAdvancedWdgt(this);
    typedOption = new QRadioButton(QStringLiteral("Type the signature"), this);
    learnedOption = new QRadioButton(QStringLiteral("Learn it from sample files"), this);
    addButton = new QPushButton(QStringLiteral("Add"), this);
    addButton->setFixedSize(Scaled(81, theApp.g_fDpiScale), Scaled(23, theApp.g_fDpiScale));
    addButton->setStyleSheet(MediumButtonActiveStyle(theApp.g_fDpiScale));

    auto *options = new QHBoxLayout;
    options->addWidget(learnedOption);
    options->addWidget(typedOption);
    options->addStretch(1);
    options->addWidget(addButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(options);
    layout->addWidget(typed);
    layout->addWidget(learned);

    // Only typedOption's toggle is connected: the two radio buttons share a parent and are
    // exclusive, so checking learnedOption unchecks typedOption and this same slot swaps the
    // panels back.
    connect(typedOption, &QRadioButton::toggled, this, [this](bool on) {
        typed->setVisible(on);
        learned->setVisible(!on);
    });
    connect(addButton, &QPushButton::clicked, this, [this] { Add(); });
    Reset();
}

void PanelHost::Reset()
{
    typed->ClearFields();
    learned->OnReset();
    // If typedOption was already unchecked, as at construction, no toggle fires, so the panels'
    // visibility is set directly as well.
    learnedOption->setChecked(true);
    typed->setVisible(false);
    learned->setVisible(true);
}

bool PanelHost::Add()
{
    // Cleared first so that only an outcome set during this run picks a failure message; a failure
    // with any other outcome shows nothing.
    theApp.g_nAddHeaderOutcome = 0;
    bool added = false;
    if (typedOption->isChecked())
        added = typed->AddHeader();
    else if (learnedOption->isChecked())
        added = learned->LearnHeader();
    else
        return false;
    if (added) {
        theApp.ShowMediumMessage(QStringLiteral("New Header Added Successfully."),
                                 QStringLiteral("New header will be listed in the file format group under "
                                                "Advanced Settings."));
    } else if (theApp.g_nAddHeaderOutcome == AddHeaderZeroSize) {
        theApp.ShowMediumMessage(
            QStringLiteral("Failed to add new header."),
            QStringLiteral("New header can't be processed due to zero average size of file."));
    } else if (theApp.g_nAddHeaderOutcome == AddHeaderSizeOutOfRange) {
        theApp.ShowMediumMessage(
            QStringLiteral("Failed to add new header."),
            QStringLiteral("For adding a new header, put average file size between 1 KB and "
                           "2048 MB."));
    }
    return added;
}

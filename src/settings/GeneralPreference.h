#pragma once

#include "ui_GeneralSettingsWdgt.h"

#include <QWidget>

// The Preview page of the preferences window: the three preview preferences, each a check box tied
// to its key in the user settings.
class GeneralPreference : public QWidget, public Ui::GeneralSettingsWdgt
{
    Q_OBJECT

public:
    explicit GeneralPreference(QWidget *parent = nullptr);

    // The boxes show the stored preferences; a missing one is stored as true first.
    void LoadSettings();
    // The boxes' states go to the user settings.
    void SaveSettings();
};

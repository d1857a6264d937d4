#pragma once

#include "media/widgets/FramelessPage.h"

#include <cstdint>

// The advanced scan settings (file types and sector region). Not built yet: it shows its chrome and a
// note; Back hides it. The signature list is reloaded by LoadHeaderFile until its file-types page
// exists.
class AdvanceSettingsDlg : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit AdvanceSettingsDlg(QWidget *parent = nullptr);

    void SetPages(bool fileTypes, bool region, uint8_t fsFamily);
    void CreateSpanSlider() {}
    // Reloads "HeaderFile.cfg" into both signature lists.
    void LoadHeaderFile();
};

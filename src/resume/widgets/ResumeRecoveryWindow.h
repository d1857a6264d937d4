#pragma once

#include "media/widgets/FramelessPage.h"

// The saved-scans page. Not built yet: the page shows its chrome and a note, and Back returns home.
class ResumeRecoveryWindow : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit ResumeRecoveryWindow(QWidget *parent = nullptr);

    void RefreshLists() {}
    void ResetPage() {}
};

#pragma once

#include "media/widgets/FramelessPage.h"

// The imaging page. Not built yet: the page shows its chrome and a note, and Back returns home.
class CreateImageWindow : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit CreateImageWindow(QWidget *parent = nullptr);

    void ResetButtons() {}
    void RefreshDriveList() {}
};

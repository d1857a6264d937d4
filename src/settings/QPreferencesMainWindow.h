#pragma once

#include "media/widgets/FramelessPage.h"

// The preferences window. Not built yet: it shows its chrome and a note; Back closes it.
class QPreferencesMainWindow : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit QPreferencesMainWindow(QWidget *parent = nullptr);

    void ShowGeneralPage() {}
    void ShowAddHeaderPage() {}
};

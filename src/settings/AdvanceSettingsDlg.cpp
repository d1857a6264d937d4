#include "settings/AdvanceSettingsDlg.h"

#include "media/HeaderList.h"

AdvanceSettingsDlg::AdvanceSettingsDlg(QWidget *parent)
    : PlaceholderPage(tr("The advanced scan settings"), parent)
{
    setObjectName(QStringLiteral("AdvanceSettingsDlg"));
    // A top-level window of its own although the home window owns it.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
}

void AdvanceSettingsDlg::SetPages(bool fileTypes, bool region, uint8_t fsFamily)
{
    Q_UNUSED(fileTypes);
    Q_UNUSED(region);
    Q_UNUSED(fsFamily);
}

void AdvanceSettingsDlg::LoadHeaderFile()
{
    LoadHeaderList();
}

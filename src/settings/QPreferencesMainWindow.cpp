#include "settings/QPreferencesMainWindow.h"

QPreferencesMainWindow::QPreferencesMainWindow(QWidget *parent)
    : PlaceholderPage(tr("The preferences window"), parent)
{
    setObjectName(QStringLiteral("QPreferencesMainWindow"));
}

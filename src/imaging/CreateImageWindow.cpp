/*
 * Builds the imaging page as a placeholder page titled for disk-image creation.
 */
#include "imaging/CreateImageWindow.h"

CreateImageWindow::CreateImageWindow(QWidget *parent)
    : PlaceholderPage(tr("Creating a disk image"), parent)
{
    setObjectName(QStringLiteral("CreateImageWindow"));
}

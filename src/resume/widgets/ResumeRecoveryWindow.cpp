#include "resume/widgets/ResumeRecoveryWindow.h"

ResumeRecoveryWindow::ResumeRecoveryWindow(QWidget *parent)
    : PlaceholderPage(tr("Resuming a saved scan"), parent)
{
    setObjectName(QStringLiteral("ResumeRecoveryWindow"));
}

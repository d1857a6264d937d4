/*
 * A placeholder page under a resume title, given an object name.
 */
#include "resume/ResumeRecoveryWindow.h"

ResumeRecoveryWindow::ResumeRecoveryWindow(QWidget *parent)
    : PlaceholderPage(tr("Resuming a saved scan"), parent)
{
    setObjectName(QStringLiteral("ResumeRecoveryWindow"));
}

#include "ui/WindowChrome.h"
#include "shell/InstanceGuard.h"
#include "shell/StartUp.h"

#include <QApplication>
#include <QTranslator>

int main(int argc, char *argv[])
{
    // The windows scale themselves by the screen's DPI; the toolkit must not scale them again.
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    // From here on a termination request ends the event loop normally, even during start-up.
    QuitOnTerminationSignals();
    InitPictureResources();
    QTranslator translator;
    InstanceGuard guard;
    if (!BeginStartUp(app, translator, guard))
        return 0;
    const int result = app.exec();
    guard.Release();
    return result;
}

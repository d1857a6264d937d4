#include "media/widgets/WindowChrome.h"
#include "shell/InstanceGuard.h"
#include "shell/StartUp.h"

#include <QApplication>
#include <QTranslator>

int main(int argc, char *argv[])
{
    // The windows scale themselves by the screen's DPI; the toolkit must not scale them again.
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    InitPictureResources();
    QTranslator translator;
    InstanceGuard guard;
    if (!BeginStartUp(app, translator, guard))
        return 0;
    QuitOnTerminationSignals();
    const int result = app.exec();
    guard.Release();
    return result;
}

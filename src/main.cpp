#include <QApplication>
#include <QLabel>

#include "media/widgets/WindowChrome.h"

int main(int argc, char *argv[])
{
    // The windows scale themselves by the screen's DPI; the toolkit must not scale them again.
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    InitPictureResources();
    QLabel label(QObject::tr("Quarvel Dromlet Photo Recovery\n\nThe windows of the program are not built yet."));
    label.setAlignment(Qt::AlignCenter);
    label.resize(480, 200);
    label.show();
    return app.exec();
}

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel label(QObject::tr("Quarvel Dromlet Photo Recovery\n\nThe windows of the program are not built yet."));
    label.setAlignment(Qt::AlignCenter);
    label.resize(480, 200);
    label.show();
    return app.exec();
}

// Build-time tool: makes the licence agreement "Eula.pdf" from its HTML text.
//   make_eula <eula.html> <Eula.pdf>
#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char **argv)
{
    // Exit status: 2 for wrong usage, 1 for an unreadable input, 0 otherwise.
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_eula <eula.html> <Eula.pdf>\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make_eula: cannot read %s\n", argv[1]);
        return 1;
    }
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(in.readAll()));
    QPdfWriter pdf(QString::fromLocal8Bit(argv[2]));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(300);
    pdf.setTitle(QStringLiteral("End User License Agreement"));
    // At 300 dpi the writer's width and height are in device pixels, so the document lays out over
    // the full A4 page in those units.
    doc.setPageSize(QSizeF(pdf.width(), pdf.height()));
    QFont font = doc.defaultFont();
    // Scales the 10-point default by 300/96, giving 31.25 points, to suit the 300-dpi page.
    font.setPointSizeF(10.0 * 300 / 96);
    doc.setDefaultFont(font);
    doc.print(&pdf);
    return 0;
}

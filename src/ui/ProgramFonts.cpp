#include "ui/ProgramFonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

#include <atomic>

// Outside any namespace: the resource initialiser is a global function of that name.
static void initFontResources()
{
    Q_INIT_RESOURCE(fonts);
}

const std::vector<FontStandIn> &ProgramFontStandIns()
{
    static const std::vector<FontStandIn> table = {
        {QStringLiteral("Segoe UI"), QStringLiteral("Open Sans")},
        {QStringLiteral("Segoe UI Semibold"), QStringLiteral("Open Sans Semibold")},
        {QStringLiteral("Segoe UI SemiBold"), QStringLiteral("Open Sans Semibold")},
        {QStringLiteral("Segoe UI Semibold 8"), QStringLiteral("Open Sans Semibold")},
        {QStringLiteral("Segoe UI SemiBold 8"), QStringLiteral("Open Sans Semibold")},
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")},
    };
    return table;
}

bool InstallProgramFonts()
{
    static std::atomic<int> state{0}; // 0 not yet, 1 loaded, 2 a file failed
    if (state.load() != 0)
        return state.load() == 1;
    if (!qGuiApp)
        return false;
    initFontResources();
    bool all = true;
    const QDir folder(QStringLiteral(":/fonts"));
    const QStringList files = folder.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
    all = !files.isEmpty();
    for (const QString &file : files)
        all &= QFontDatabase::addApplicationFont(folder.filePath(file)) >= 0;
    // A substitute is asked only when the family itself is missing: a machine that has the real
    // fonts keeps drawing them.
    for (const FontStandIn &s : ProgramFontStandIns())
        QFont::insertSubstitution(s.family, s.standIn);
    // Texts whose font the windows leave to the system (list items, plain dialogs) get what the
    // system the windows were laid out for gives them: "Segoe UI" 9 pt.
    QGuiApplication::setFont(QFont(QStringLiteral("Segoe UI"), 9));
    state = all ? 1 : 2;
    return all;
}

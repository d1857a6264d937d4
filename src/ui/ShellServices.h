#pragma once

#include <QString>

#include <functional>

class QUrl;
class QWidget;

// What the shell lends every window: help pages, the licence, the About box and the close handling
// of the frameless pages.

// Opens a URL with the desktop's default viewer. Tests replace it to see what would be opened;
// its result is never examined (a missing viewer shows nothing, as a missing file does).
extern std::function<bool(const QUrl &url)> g_openUrlHandler;

// The help page of a context (5 imaging, 15 home window, 20 drive selection, 22 results window, 26
// preferences; any other number opens the contents page), from the "help" folder beside the program.
QString HelpPagePath(int context);
void OpenHelpContext(int context);

// The licence agreement beside the program, "Eula.pdf".
void OpenLicense();

// The maker's copyright line, shown where the partner-edition key gives none.
QString DefaultCopyrightText();

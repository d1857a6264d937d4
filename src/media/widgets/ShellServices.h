#pragma once

#include <QString>

#include <functional>

class QUrl;
class QWidget;

// What the shell lends every window: help pages, the licence, the About box and the close handling
// of the frameless pages.

// Opens a URL with the desktop's default viewer; false when a local file is missing or the desktop
// has no viewer for it. Tests replace it to see what would be opened (null: nothing is opened).
extern std::function<bool(const QUrl &url)> g_openUrlHandler;

// The help page of a context (15 home window, 20 drive selection, 22 results window, 26 preferences;
// any other number opens the contents page), from the "help" folder beside the program.
QString HelpPagePath(int context);
// Both open their file with g_openUrlHandler; when the file is missing or the desktop cannot open
// it, a message names the file and its folder.
void OpenHelpContext(int context);

// The licence agreement beside the program, "Eula.pdf".
void OpenLicense();

// The maker's copyright line, shown where the partner-edition key gives none.
QString DefaultCopyrightText();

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

// The help contexts: which page of the help a window opens.
namespace HelpContext {
constexpr int Imaging = 5;         // the imaging page and its progress page
constexpr int Home = 15;           // the home window
constexpr int DriveSelection = 20; // the drive page, and the results window of a new scan
constexpr int Resume = 22;         // the saved-scans page, and the results window of a resumed scan
constexpr int Preferences = 26;    // the preferences window
} // namespace HelpContext

// The help page of a context (any number that is no HelpContext opens the contents page), from the
// "help" folder beside the program.
QString HelpPagePath(int context);
void OpenHelpContext(int context);

// The licence agreement beside the program, "Eula.pdf".
void OpenLicense();

// The maker's copyright line, shown where the partner-edition key gives none.
QString DefaultCopyrightText();

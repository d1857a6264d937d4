#pragma once

// The program's own font set. The windows ask for "Segoe UI", "Segoe UI Semibold" (in several
// spellings) and "Arial"; Linux has none of them, and the fallback fontconfig picks (DejaVu Sans) is
// so much wider that labels, buttons and list columns cut their texts. The stand-ins are built into
// the program, so every machine draws the same widths: the metric-compatible Liberation Sans for
// Arial, and Open Sans for the Segoe UI names. Measured on the windows' own texts in the boxes the
// forms give them, Open Sans fits them as Noto Sans does not; Carlito and Cantarell run narrower
// still, but neither has a face of its own that answers for "Segoe UI Semibold", which Open Sans's
// Semibold face does. Where Open Sans runs a pixel or two over a form's box, that widget grows by
// its text's own metrics.

#include <QString>

#include <vector>

struct FontStandIn
{
    QString family;  // as the windows name it
    QString standIn; // the family drawn instead
};

// Every family name the windows use, with the family that stands in for it.
const std::vector<FontStandIn> &ProgramFontStandIns();

// Loads the built-in font files, makes each stand-in answer for its family name and makes "Segoe
// UI" 9 pt the application's default font. Needs the
// application object; does its work once, later calls return at once. False when a font file
// could not be loaded (the windows then fall back to whatever the system offers).
bool InstallProgramFonts();

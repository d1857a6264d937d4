#pragma once

#include <QString>

// The picture of a built-in format's type badge (":/images/<name>.png"), by FormatId. Ids without a
// picture of their own (the QuickTime atoms after "ftyp qt", FormatIds::kMovMoov to kMovUuid, and
// every type the user added) give an empty text: their rows show the set's "img_FileInfo.png"
// instead. The file-types page and the signature table share it.
QString FormatIconPicture(int formatId);

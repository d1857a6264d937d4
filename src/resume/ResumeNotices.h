#pragma once

// What the resume worker tells the user: its errors, and why it takes or refuses a medium.

#include "resume/SourceIdentity.h"

#include <QString>

#include <cstdint>

// The file cannot be opened; it is no scan-information file; a table entry of its copy did not read.
QString ScanInfoOpenErrorText();
QString ScanInfoInvalidText();
QString ChainTableUnreadableText();
// The file ended (or held an entry that could not be read) after `read` of its `count` entries.
QString EntriesMissingText(uint32_t read, uint32_t count);
// `refused` of the file's `count` entries gave the id of an entry listed already (a folder's id
// twice, or a folder's id on a file) and are not listed.
QString EntriesRefusedText(uint32_t refused, uint32_t count);
// The scanner's copy of the allocation table could not be rebuilt from the file, for the system's
// `error`.
QString TableNotRebuiltText(int error);
// Neither the volume's boot sector nor its structures told where its data lies.
QString LayoutUnconfirmedText();
// The source is taken although it could not be confirmed as the scanned medium, for `why`.
QString MediumUnconfirmedText(UnconfirmedReason why);
// The sources that match are refused though nothing shows another medium in the scanned one's
// place, for `refused` (RefusalReason::FilesDiffer or CopySerial).
QString MediumNotToldText(RefusalReason refused);
// Several connected media match the saved source and none can be confirmed as it: none is taken.
QString MediaUndecidedText();

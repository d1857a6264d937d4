#pragma once

#include "media/DriveEntry.h"

#include <cstdlib>

// Reads every text field of the drive list (each must end inside its field) and asks which scanner
// each volume gets, as the drive selection does.
inline void CheckDriveList()
{
    int entries = 0;
    for (const DriveEntry *e = g_pDriveList; e; e = e->Next) {
        if (++entries > 100000)
            std::abort();
        FieldText(e->Path);
        FieldText(e->Name);
        FieldText(e->CreatedText);
        FieldText(e->SizeText, sizeof e->SizeText);
        if (const VolumeDetail *v = VolumeDetailOf(e)) {
            FieldText(v->RootPath);
            FieldText(v->FileSystemName);
            FieldText(v->SizeText);
            FieldText(v->Label);
            FieldText(v->TypeText);
            ChooseScanner(e);
        }
        if (const DiskDetail *d = DiskDetailOf(e)) {
            FieldText(d->SizeText);
            FieldText(d->LettersText);
            if (d->Identity) {
                FieldText(d->Identity->Model, sizeof d->Identity->Model);
                FieldText(d->Identity->Serial, sizeof d->Identity->Serial);
                FieldText(d->Identity->Firmware, sizeof d->Identity->Firmware);
            }
        }
    }
}

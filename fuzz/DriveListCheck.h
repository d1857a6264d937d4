#pragma once

#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/SectorAccess.h"

#include <cstdlib>

// Reads every text field of the drive list (each must end inside its field) and asks which scanner
// each volume gets and which drive byte each entry is read through, as the drive selection does.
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
        const uint8_t drive = SourceDriveNumber(e);
        // An image is read in image mode, whatever its records say.
        if (theApp.g_bImageMode && drive != 0)
            std::abort();
        theApp.g_bImageMode = 0;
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

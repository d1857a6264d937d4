#pragma once

// A results window stand-in that files what a file-system scan finds straight into the result
// indexes, every entry marked in every list mode, so a saving run can follow the scan at once
// (whole-recovery tests and the saving benchmark).

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/MarkState.h"
#include "media/ScanResultsSink.h"

#include <QMutexLocker>
#include <QString>

class IndexingResults : public ScanResultsSink
{
public:
    void CreateRootEntry(FsCode) override
    {
        DosDir root{};
        root.nId = 1;
        root.bAttributes = FatAttribute::Folder;
        File(root, QStringLiteral("Root"));
    }
    void AddFoundEntry(DosDir *entry, const char16_t *name, FsCode, EntryKind) override
    {
        DosDir copy = *entry;
        entry->bMarkNormal = MarkState::Unmarked;
        File(copy, QString::fromUtf16(name, qsizetype(WideStrLen255(name))));
    }

private:
    static void File(DosDir record, const QString &name)
    {
        record.bMarkNormal = record.bMarkFileList = record.bMarkFiltered = MarkState::Marked;
        QMutexLocker locker(&theApp.g_ResultsLock);
        if (theApp.g_EntryById.contains(record.nId))
            return;
        auto *ref = new DosDirRef(record, name);
        theApp.g_EntryById.insert(record.nId, ref);
        theApp.g_ChildrenByParent.insert(record.nParentId, ref);
    }
};

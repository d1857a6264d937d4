#pragma once

// A stand-in for the results window that records every call it gets, in order: the insertion
// calls of the file-system scanners (ScanResultsSink) and, once attached, the signals of a raw
// scan. Each call becomes one Event; the record and the name are copied as the window would.
//
// Raw-scan signals are connected directly, so events keep the order the scan emitted them in, and
// AddDirToTree acknowledges through theApp.AckTreeItem as the window does.

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/MarkState.h"
#include "carving/RawFileSys.h"
#include "media/ScanResultsSink.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class RecordingResults : public ScanResultsSink
{
public:
    enum class Call
    {
        CreateRootEntry,
        AddFoundEntry,
        CreateDirTreeRootItem,
        AddDirToTree,
        FileFoundForPID,
        SectorReadLabel,
        MaxProgressRange,
        RawRecoveryWidgetVisibility,
        GetPreview,
    };

    struct Event
    {
        Event() = default;
        explicit Event(Call c)
            : call(c)
        {
        }

        Call call = Call::CreateRootEntry;
        DosDir record{};   // AddFoundEntry, AddDirToTree, GetPreview
        QString name;      // entry or folder name, type name of a preview
        QString text;      // summary, label
        QStringList texts; // SectorReadLabel: position, elapsed, left
        int fsCode = 0;
        int kind = 0;
        int category = 0;
        quint32 number = 0; // MaxProgressRange, SectorReadLabel done
    };

    // When set, AddDirToTree leaves g_bTreeItemAdded at 0, as a window that never answers would.
    bool silentTree = false;

    QList<Event> events;

    void CreateRootEntry(FsCode fsCode) override
    {
        Event e(Call::CreateRootEntry);
        e.fsCode = fsCode;
        events.append(e);
    }

    void AddFoundEntry(DosDir *entry, const char16_t *name, FsCode fsCode, EntryKind kind) override
    {
        Event e(Call::AddFoundEntry);
        if (entry) {
            e.record = *entry;
            e.record.pName = nullptr;
            entry->bMarkNormal = MarkState::Unmarked;
        }
        const size_t length = WideStrLen255(name);
        e.name = length ? QString::fromUtf16(name, qsizetype(length)) : QString();
        e.fsCode = fsCode;
        e.kind = kind;
        events.append(e);
    }

    // A receiver that records `call` with its one text.
    auto textRecorder(Call call)
    {
        return [this, call](const QString &text) {
            Event e(call);
            e.text = text;
            events.append(e);
        };
    }

    void attachRawScan(RawFileSys *scan)
    {
        QObject::connect(
            scan, &RawFileSys::CreateDirTreeRootItem, scan,
            [this] { events.append(Event(Call::CreateDirTreeRootItem)); }, Qt::DirectConnection);
        QObject::connect(
            scan, &RawFileSys::AddDirToTree, scan,
            [this](DosDir *folder, const QString &name, char category) {
                theApp.g_bTreeItemAdded = 0;
                Event e(Call::AddDirToTree);
                if (folder)
                    e.record = *folder;
                e.name = name;
                e.category = category;
                events.append(e);
                if (!silentTree)
                    theApp.AckTreeItem();
            },
            Qt::DirectConnection);
        QObject::connect(scan, &RawFileSys::FileFoundForPID, scan, textRecorder(Call::FileFoundForPID),
                         Qt::DirectConnection);
        QObject::connect(
            scan, &RawFileSys::SectorReadLabel, scan,
            [this](const QString &label, const QString &position, quint32 done, const QString &elapsed,
                   const QString &left) {
                Event e(Call::SectorReadLabel);
                e.text = label;
                e.texts = {position, elapsed, left};
                e.number = done;
                events.append(e);
            },
            Qt::DirectConnection);
        QObject::connect(
            scan, &RawFileSys::MaxProgressRange, scan,
            [this](quint32 range) {
                Event e(Call::MaxProgressRange);
                e.number = range;
                events.append(e);
            },
            Qt::DirectConnection);
        QObject::connect(scan, &RawFileSys::RawRecoveryWidgetVisibility, scan,
                         textRecorder(Call::RawRecoveryWidgetVisibility), Qt::DirectConnection);
        QObject::connect(
            scan, &RawFileSys::GetPreview, scan,
            [this](std::shared_ptr<const DosDir> entry, const QString &type) {
                Event e(Call::GetPreview);
                if (entry)
                    e.record = *entry;
                e.name = type;
                events.append(e);
            },
            Qt::DirectConnection);
    }

    QList<Event> only(Call call) const
    {
        QList<Event> out;
        for (const Event &e : events) {
            if (e.call == call)
                out.append(e);
        }
        return out;
    }
    int count(Call call) const { return int(only(call).size()); }
};

// Where the resume lists the entries of a scan file that do not come after their folder. The sound
// file is the save of a scan of each saving fixture (FAT32, exFAT, NTFS); each row changes its list
// of entries as a damaged or forged file could, and the resume must list every entry once, each
// after its folder: an entry before its folder once the folder is read, one whose folder never
// comes where the scan lists what lost its folder, folders that name each other in that place
// themselves. Entries that would make one id stand for two things are refused and told.

#include "ResumeKit.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "resume/EntryPlacer.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoFile.h"
#include "resume/ScanInfoSave.h"
#include "scanners/WalkFolderPath.h"
#include "scanners/ntfs/NTFileSys.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Insertion = IndexingRecorder::Insertion;

QByteArray Bytes(const ScanFileParts &file)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        ScanInfoEncoder encoder(buffer);
        encoder.WriteEntryCount(uint32_t(file.entries.size()));
        for (const SavedEntry &e : file.entries) {
            std::u16string name(reinterpret_cast<const char16_t *>(e.Name.utf16()), size_t(e.Name.size()));
            DosDir record = e.Record;
            record.pName = name.data();
            record.pDateText = nullptr;
            encoder.WriteEntry(record, true);
        }
        encoder.Flush();
    }
    return file.head + buffer.data();
}

bool IsFolder(const SavedEntry &e)
{
    return e.Record.bAttributes & FatAttribute::Folder;
}

qsizetype IndexOfId(const QList<SavedEntry> &entries, uint64_t id)
{
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries[i].Record.nId == id)
            return i;
    return -1;
}

// Each insertion comes after its folder's (the root's first), and no folder id is inserted twice.
bool EveryEntryAfterItsFolder(const QList<Insertion> &insertions)
{
    if (insertions.isEmpty())
        return false;
    QSet<uint64_t> folders{insertions.first().id};
    for (qsizetype i = 1; i < insertions.size(); ++i) {
        const Insertion &in = insertions[i];
        if (!folders.contains(in.parent))
            return false;
        if (in.attributes & FatAttribute::Folder) {
            if (folders.contains(in.id))
                return false;
            folders.insert(in.id);
        }
    }
    return true;
}

// The (id, name) pairs of `entries` and of `insertions`, each sorted.
QStringList Named(const QList<SavedEntry> &entries)
{
    QStringList out;
    for (const SavedEntry &e : entries)
        out << QString::number(e.Record.nId) + u' ' + e.Name;
    out.sort();
    return out;
}

QStringList Named(const QList<Insertion> &insertions)
{
    QStringList out;
    for (const Insertion &in : insertions)
        out << QString::number(in.id) + u' ' + in.name;
    out.sort();
    return out;
}

const Insertion *Inserted(const QList<Insertion> &insertions, uint64_t id, const QString &name)
{
    for (const Insertion &in : insertions)
        if (in.id == id && in.name == name)
            return &in;
    return nullptr;
}

// How a row changes the sound list. `f` is a file two folders down, `p` its folder, `pp` the
// folder above that.
enum class Change
{
    FileFirst,        // f moved to just after the root
    FolderMissing,    // p left out
    FoldersLoop,      // pp made a child of p
    OwnParent,        // p made its own parent
    FolderTwice,      // p again at the end
    FileWithFolderId, // f given p's id
};

} // namespace

class TestEntryPlacement : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ResetResumeState(); }

    void misplacedEntries_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("change");
        const struct
        {
            const char *name;
            Change change;
        } changes[] = {{"file before its folder", Change::FileFirst},
                       {"folder missing", Change::FolderMissing},
                       {"two folders each other's parent", Change::FoldersLoop},
                       {"folder its own parent", Change::OwnParent},
                       {"folder id twice", Change::FolderTwice},
                       {"file with a folder's id", Change::FileWithFolderId}};
        const struct
        {
            const char *fixture;
            uint8_t family;
        } volumes[] = {
            {"fat32", FsFamilyCode::Fat}, {"exfat", FsFamilyCode::ExFat}, {"ntfs", FsFamilyCode::Ntfs}};
        for (const auto &v : volumes)
            for (const auto &c : changes)
                QTest::addRow("%s, %s", v.fixture, c.name)
                    << QString::fromLatin1(v.fixture) << int(v.family) << int(c.change);
    }
    void misplacedEntries()
    {
        QFETCH(QString, fixture);
        QFETCH(int, family);
        QFETCH(int, change);
        RecoverySignatures signatures;
        QTemporaryDir temp;
        LiveVolume volume(fixture, uint8_t(family));
        ScanSelected(uint8_t(family), uint64_t(volume.bytes.size()) / 512);
        const QString sound = temp.filePath(QStringLiteral("sound.DAT"));
        QCOMPARE(WriteScanInformation(sound, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        ScanFileParts file = ScanFilePartsOf(ReadAll(sound));
        QVERIFY(file.entries.size() > 5);
        const uint64_t root = file.entries.first().Record.nId;
        const bool ntfs = family == FsFamilyCode::Ntfs;
        const uint64_t lostPlace = ntfs ? NTFileSys::kLostContainerId : root;

        // A file two folders below the root.
        qsizetype f = -1, p = -1, pp = -1;
        for (qsizetype i = 1; i < file.entries.size() && f < 0; ++i) {
            if (IsFolder(file.entries[i]))
                continue;
            p = IndexOfId(file.entries, file.entries[i].Record.nParentId);
            pp = p > 0 ? IndexOfId(file.entries, file.entries[p].Record.nParentId) : -1;
            if (p > 0 && pp > 0)
                f = i;
        }
        QVERIFY(f > 0);
        const SavedEntry fileEntry = file.entries[f];
        const SavedEntry folder = file.entries[p];
        const SavedEntry upper = file.entries[pp];
        const uint64_t folderId = folder.Record.nId;

        QList<SavedEntry> &list = file.entries;
        switch (Change(change)) {
        case Change::FileFirst:
            list.move(f, 1);
            break;
        case Change::FolderMissing:
            list.removeAt(p);
            break;
        case Change::FoldersLoop:
            list[pp].Record.nParentId = folderId;
            break;
        case Change::OwnParent:
            list[p].Record.nParentId = folderId;
            break;
        case Change::FolderTwice:
            list.append(folder);
            break;
        case Change::FileWithFolderId:
            list[f].Record.nId = folderId;
            break;
        }
        const QString changed = temp.filePath(QStringLiteral("changed.DAT"));
        QFile out(changed);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(Bytes(file));
        out.close();
        ResetResumeState();

        const ResumeOutcome resumed = ResumeRecorded(changed);
        QVERIFY(EveryEntryAfterItsFolder(resumed.insertions));
        const bool refused =
            Change(change) == Change::FolderTwice || Change(change) == Change::FileWithFolderId;
        if (refused) {
            // Told, and not reported complete; everything else is listed.
            QCOMPARE(resumed.errors, QStringList{EntriesRefusedText(1, uint32_t(list.size()))});
            QCOMPARE(resumed.completed, 0);
        } else {
            QCOMPARE(resumed.errors, QStringList());
            QCOMPARE(resumed.completed, 1);
        }
        QList<SavedEntry> expected = list.mid(1);
        if (Change(change) == Change::FolderTwice)
            expected.removeLast();
        else if (Change(change) == Change::FileWithFolderId)
            expected.removeAt(f - 1);
        // Every entry once (the root's record stands for the root), and the stand-ins made.
        const QStringList listed = Named(resumed.insertions.mid(1));
        QStringList standIns;
        switch (Change(change)) {
        case Change::FileFirst:
            QVERIFY(Inserted(resumed.insertions, fileEntry.Record.nId, fileEntry.Name)->parent == folderId);
            break;
        case Change::FolderMissing: {
            // What was in the folder is listed in a stand-in for it, where the scan puts one.
            const QString name =
                ntfs ? NTFileSys::FolderStandInName(folderId) : LostParentStandInName(folderId);
            const Insertion *standIn = Inserted(resumed.insertions, folderId, name);
            QVERIFY(standIn);
            QCOMPARE(standIn->parent, lostPlace);
            QCOMPARE(int(standIn->deleted), ntfs ? 0 : 1);
            QCOMPARE(Inserted(resumed.insertions, fileEntry.Record.nId, fileEntry.Name)->parent, folderId);
            standIns << QString::number(folderId) + u' ' + name;
            break;
        }
        case Change::FoldersLoop: {
            // One folder of the loop is listed in the lost place; the other stays below it.
            const Insertion *a = Inserted(resumed.insertions, folderId, folder.Name);
            const Insertion *b = Inserted(resumed.insertions, upper.Record.nId, upper.Name);
            QVERIFY(a && b);
            QVERIFY((a->parent == lostPlace && b->parent == a->id) ||
                    (b->parent == lostPlace && a->parent == b->id));
            break;
        }
        case Change::OwnParent:
            QCOMPARE(Inserted(resumed.insertions, folderId, folder.Name)->parent, lostPlace);
            QCOMPARE(Inserted(resumed.insertions, fileEntry.Record.nId, fileEntry.Name)->parent, folderId);
            break;
        case Change::FolderTwice:
        case Change::FileWithFolderId:
            break;
        }
        // NTFS lists what lost its folder in a folder of its own at the root.
        const bool lost = Change(change) == Change::FolderMissing || Change(change) == Change::FoldersLoop ||
                          Change(change) == Change::OwnParent;
        if (ntfs && lost && IndexOfId(list, lostPlace) < 0) {
            const Insertion *container =
                Inserted(resumed.insertions, lostPlace, NTFileSys::LostContainerName());
            QVERIFY(container);
            QCOMPARE(container->parent, root);
            standIns << QString::number(lostPlace) + u' ' + NTFileSys::LostContainerName();
        }
        QStringList wanted = Named(expected) + standIns;
        wanted.sort();
        QCOMPARE(listed, wanted);
    }

    // A forged file of long chains: 20,000 folders each written before its parent, a file in the
    // deepest, and 20,000 folders each the parent of the one before, the first the last's child.
    // Every entry is listed once, each after its folder, one folder of the loop at the root.
    void longChainsAndLoops()
    {
        constexpr uint64_t kCount = 20000, kChain = 100, kLoop = 100000;
        RecoverySignatures signatures;
        QTemporaryDir temp;
        LiveVolume volume(QStringLiteral("fat32"), FsFamilyCode::Fat);
        ScanSelected(FsFamilyCode::Fat, uint64_t(volume.bytes.size()) / 512);
        const QString sound = temp.filePath(QStringLiteral("sound.DAT"));
        QCOMPARE(WriteScanInformation(sound, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        ScanFileParts file = ScanFilePartsOf(ReadAll(sound));
        QVERIFY(!file.entries.isEmpty());
        file.entries = file.entries.mid(0, 1);
        const auto add = [&](uint64_t id, uint64_t parent, bool folder, const QString &name) {
            SavedEntry e;
            e.Record.nId = id;
            e.Record.nParentId = parent;
            e.Record.bAttributes = folder ? FatAttribute::Folder : FatAttribute::Archive;
            e.Record.nSize = folder ? 0 : 1000;
            e.Name = name;
            file.entries << e;
        };
        add(kChain + kCount, kChain, false, QStringLiteral("deep.jpg"));
        for (uint64_t k = 0; k < kCount; ++k)
            add(kChain + k, k + 1 < kCount ? kChain + k + 1 : 1, true, QStringLiteral("c%1").arg(k));
        for (uint64_t k = 0; k < kCount; ++k)
            add(kLoop + k, kLoop + (k + 1) % kCount, true, QStringLiteral("l%1").arg(k));
        const QString forged = temp.filePath(QStringLiteral("forged.DAT"));
        QFile out(forged);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(Bytes(file));
        out.close();
        ResetResumeState();

        const ResumeOutcome resumed = ResumeRecorded(forged);
        QCOMPARE(resumed.errors, QStringList());
        QVERIFY(EveryEntryAfterItsFolder(resumed.insertions));
        QCOMPARE(Named(resumed.insertions.mid(1)), Named(file.entries.mid(1)));
        int atRoot = 0;
        for (const Insertion &in : resumed.insertions)
            atRoot += in.id >= kLoop && in.parent == 1;
        QCOMPARE(atRoot, 1);
    }

    // Names of one file whose folders are a file's id, the root's parent or never come: those sent to
    // the lost place are checked there as the names read in place are, so a name comes once per
    // folder, wherever it ends up. (FAT: the root is 1 and the lost place; 0 is the root's parent.)
    void namesLeadingToTheLostPlace_data()
    {
        QTest::addColumn<QString>(
            "entries"); // id:parent:name, space-separated; a trailing '/' makes a folder
        QTest::addColumn<QString>("expected"); // id:folder:name of the files handed over, sorted
        QTest::addColumn<int>("refused");
        QTest::newRow("at the root, then under a file's id") << "7:1:A.JPG 500:1:X.JPG 500:7:X.JPG"
                                                             << "500:1:X.JPG 7:1:A.JPG" << 1;
        QTest::newRow("under two files' ids") << "7:1:A.JPG 8:1:B.JPG 500:7:X.JPG 500:8:X.JPG"
                                              << "500:1:X.JPG 7:1:A.JPG 8:1:B.JPG" << 1;
        QTest::newRow("under a file's id and the root's parent") << "7:1:A.JPG 500:7:X.JPG 500:0:X.JPG"
                                                                 << "500:1:X.JPG 7:1:A.JPG" << 1;
        QTest::newRow("under a file's id, another name") << "7:1:A.JPG 500:7:X.JPG 500:0:Y.JPG"
                                                         << "500:1:X.JPG 500:1:Y.JPG 7:1:A.JPG" << 0;
        QTest::newRow("under two folders that never come") << "500:70:X.JPG 500:80:X.JPG"
                                                           << "500:70:X.JPG 500:80:X.JPG" << 0;
        QTest::newRow("in a loop of folders and at the root")
            << "500:1:X.JPG 60:61:L1/ 61:60:L2/ 500:61:X.JPG"
            << "500:1:X.JPG 500:61:X.JPG" << 0;
    }
    void namesLeadingToTheLostPlace()
    {
        QFETCH(QString, entries);
        QFETCH(QString, expected);
        QFETCH(int, refused);
        std::set<std::tuple<uint64_t, uint64_t, QString>> handed;
        int twice = 0;
        EntryPlacer placer(ScanResultsSink::FsFat, [&](SavedEntry &e) {
            if (!(e.Record.bAttributes & FatAttribute::Folder))
                twice += !handed.insert({e.Record.nId, e.Record.nParentId, e.Name}).second;
            return true;
        });
        placer.RootPlaced();
        for (const QString &text : entries.split(u' ')) {
            const QStringList f = text.split(u':');
            SavedEntry e;
            e.Record.nId = f[0].toULongLong();
            e.Record.nParentId = f[1].toULongLong();
            e.Name = f[2];
            if (e.Name.endsWith(u'/')) {
                e.Name.chop(1);
                e.Record.bAttributes = FatAttribute::Folder;
            } else {
                e.Record.nSize = 100;
            }
            placer.Take(e);
        }
        placer.PlaceWaiting();
        QStringList files;
        for (const auto &[id, folder, name] : handed)
            files << QStringLiteral("%1:%2:%3").arg(id).arg(folder).arg(name);
        files.sort();
        QCOMPARE(twice, 0);
        QCOMPARE(files.join(u' '), expected);
        QCOMPARE(int(placer.Refused()), refused);
    }
};

QTEST_GUILESS_MAIN(TestEntryPlacement)
#include "tst_entryplacement.moc"

// Output files of a recovery: exclusive creation, folder levels, checked writes, file times, free
// space.

#include "platform/SaveFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>

// Each test works in its own QTemporaryDir, opens it as a FolderHandle and makes files by name
// through OutputFile; Create, Child and Reopen report errno values, which the tests compare
// directly.
class TestSaveFiles : public QObject
{
    Q_OBJECT

private slots:
    // Existing names of every kind are refused, never written through or over.
    void createRefusesExisting_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("error");
        // Create returns 0 on success and an errno value otherwise; every kind already at the name
        // gives EEXIST, a link with a missing target included.
        QTest::newRow("free") << "none" << 0;
        QTest::newRow("file") << "file" << EEXIST;
        QTest::newRow("folder") << "folder" << EEXIST;
        QTest::newRow("link to a file elsewhere") << "link" << EEXIST;
        QTest::newRow("dangling link") << "dangling" << EEXIST;
    }
    void createRefusesExisting()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir, elsewhere;
        // victim lies outside dir and holds "keep"; afterwards it must still read "keep", and the
        // dangling link's target must not exist, which shows Create followed no link.
        const QString target = elsewhere.filePath("victim");
        QFile victim(target);
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("keep");
        victim.close();
        const QString path = dir.filePath("photo.jpg");
        if (kind == "file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        } else if (kind == "folder") {
            QVERIFY(QDir(dir.path()).mkdir("photo.jpg"));
        } else if (kind == "link") {
            QVERIFY(QFile::link(target, path));
        } else if (kind == "dangling") {
            QVERIFY(QFile::link(elsewhere.filePath("missing"), path));
        }
        FolderHandle folder = FolderHandle::Open(dir.path());
        QVERIFY(folder.isValid());
        OutputFile out;
        QTEST(out.Create(folder, "photo.jpg"), "error");
        if (out.isOpen()) {
            QVERIFY(out.Write("new", 3));
            QVERIFY(out.Close());
        }
        QFile check(target);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("keep"));
        QVERIFY(!QFileInfo::exists(elsewhere.filePath("missing")));
    }

    void namesThatAreNoComponent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("slash") << "../x";
    }
    void namesThatAreNoComponent()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        FolderHandle folder = FolderHandle::Open(dir.path());
        OutputFile out;
        // Create and Child both refuse, with EINVAL, any name that is not one plain component.
        QCOMPARE(out.Create(folder, name), EINVAL);
        int error = 0;
        // Child reports its failure through the error out-parameter and returns an invalid handle.
        QVERIFY(!folder.Child(name, &error).isValid());
        QCOMPARE(error, EINVAL);
    }

    // Folder levels are made or reused; a link in place of a level is not followed.
    void childFolders()
    {
        QTemporaryDir dir, elsewhere;
        FolderHandle root = FolderHandle::Open(dir.path());
        FolderHandle a = root.Child("Root");
        QVERIFY(a.isValid());
        // A second Child on an existing level succeeds and reuses it instead of failing with
        // EEXIST.
        FolderHandle again = root.Child("Root");
        QVERIFY(again.isValid());
        // A non-ASCII level must come out on disk under the same name, as the QFileInfo check
        // through that name shows.
        FolderHandle b = a.Child("Холидей");
        QVERIFY(b.isValid());
        QVERIFY(QFileInfo(dir.filePath("Root/Холидей")).isDir());
        QVERIFY(QFile::link(elsewhere.path(), dir.filePath("Root/linked")));
        int error = 0;
        QVERIFY(!a.Child("linked", &error).isValid());
        // Refusing the linked level shows up as either ELOOP or ENOTDIR, so both are accepted.
        QVERIFY(error == ELOOP || error == ENOTDIR);
        QVERIFY(!FolderHandle::Open(dir.filePath("missing")).isValid());
        // Child on a default-constructed handle gives an invalid handle instead of resolving the
        // name from anywhere.
        QVERIFY(!FolderHandle().Child("x").isValid());
    }

    void writeCloseRemove()
    {
        QTemporaryDir dir;
        FolderHandle folder = FolderHandle::Open(dir.path());
        OutputFile out;
        QCOMPARE(out.Create(folder, "a.bin"), 0);
        // A single 3 MiB Write must land whole, as the size check after Close shows.
        QByteArray big(3 << 20, 'z');
        QVERIFY(out.Write(big.constData(), size_t(big.size())));
        QVERIFY(out.Close());
        QCOMPARE(QFileInfo(dir.filePath("a.bin")).size(), big.size());

        OutputFile cut;
        QCOMPARE(cut.Create(folder, "b.bin"), 0);
        QVERIFY(cut.Write("abc", 3));
        // Remove deletes the file it made and leaves the object closed, so the later Write fails.
        cut.Remove();
        QVERIFY(!QFileInfo::exists(dir.filePath("b.bin")));
        QVERIFY(!cut.Write("x", 1));
    }

    // A file made later stands under no name until something other than zeros is written to it:
    // one whose first bytes are zeros appears under its own name whole, never over a name someone
    // took meanwhile, and leaves no unfinished name behind; zeros written over it (a second pass)
    // change nothing, other bytes make it; one never made removes nothing of another's.
    void madeOnceSomethingButZerosIsWritten()
    {
        QTemporaryDir dir;
        FolderHandle folder = FolderHandle::Open(dir.path());
        // Name source for CreateLater: attempt 0 gives the first name, attempt 1 puts -1 before
        // .jpg, and any later attempt gives an empty string; the second argument is unused.
        const auto namesOf = [](const QString &first) {
            return [first](int i, int) {
                return i == 0 ? first : i == 1 ? QString(first).replace(".jpg", "-1.jpg") : QString();
            };
        };
        const auto put = [&](const QString &name, const QByteArray &bytes) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        const auto read = [&](const QString &name) {
            QFile f(dir.filePath(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray zeros(5000, '\0');

        OutputFile out;
        // CreateLater holds the file without a name, so after 5000 zero bytes the folder still
        // lists no files.
        QCOMPARE(out.CreateLater(folder, namesOf("a.jpg")), 0);
        QVERIFY(out.Write(zeros.constData(), size_t(zeros.size())));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
        // Another writer takes a.jpg before any non-zero byte arrives; once "photo" is written,
        // the file appears as a-1.jpg with all 5005 bytes, zeros first.
        put("a.jpg", "theirs");
        QVERIFY(out.Write("photo", 5));
        QVERIFY(out.Close());
        QCOMPARE(read("a.jpg"), QByteArray("theirs"));
        QCOMPARE(read("a-1.jpg"), zeros + "photo");

        OutputFile held;
        QCOMPARE(held.CreateLater(folder, namesOf("b.jpg")), 0);
        QVERIFY(held.Write(zeros.constData(), size_t(zeros.size())));
        // Suspend and Reopen carry the unnamed file across passes; zeros written at offset 10
        // still leave it nameless, and the x at offset 4000 names it.
        QVERIFY(held.Suspend());
        QCOMPARE(held.Reopen(), 0);
        QVERIFY(held.WriteAt(zeros.constData(), 100, 10));
        QVERIFY(!QFile::exists(dir.filePath("b.jpg")));
        QVERIFY(held.WriteAt("x", 1, 4000));
        QVERIFY(held.Close());
        // The file stays 5000 bytes long: the first Write set the length, and the two WriteAt
        // calls only replaced bytes inside it.
        QCOMPARE(read("b.jpg"), QByteArray(zeros).replace(4000, 1, "x"));

        // A name another file still to be made keeps is not taken.
        OutputFile next;
        // The predicate marks c.jpg as kept by another file still to be made, so c-1.jpg is chosen
        // at once, as name() shows.
        QCOMPARE(next.CreateLater(folder, namesOf("c.jpg"), [](const QString &name) { return name == "c.jpg"; }), 0);
        QCOMPARE(next.name(), QString("c-1.jpg"));
        QVERIFY(next.Write(zeros.constData(), size_t(zeros.size())));
        put("c-1.jpg", "theirs");
        // Remove on a file that was never made must leave c-1.jpg, which now belongs to someone
        // else, untouched.
        next.Remove();
        QCOMPARE(read("c-1.jpg"), QByteArray("theirs"));
        // No unfinished names remain: exactly these four files are in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"a-1.jpg", "a.jpg", "b.jpg", "c-1.jpg"}));
    }

    // A file suspended between two passes and then changed (cut, grown, written, replaced, removed)
    // is not opened again as the same file.
    void reopenOnlyAsLeft_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("error");
        // Reopen compares the file with how Suspend left it: any change gives ESTALE, and a
        // missing file gives ENOENT.
        QTest::newRow("none") << "none" << 0;
        QTest::newRow("cut") << "cut" << ESTALE;
        QTest::newRow("grown") << "grown" << ESTALE;
        QTest::newRow("written in place") << "written" << ESTALE;
        QTest::newRow("replaced") << "replaced" << ESTALE;
        QTest::newRow("removed") << "removed" << ENOENT;
    }
    void reopenOnlyAsLeft()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        FolderHandle folder = FolderHandle::Open(dir.path());
        OutputFile out;
        QCOMPARE(out.Create(folder, "p.jpg"), 0);
        QVERIFY(out.Write("0123456789", 10));
        QVERIFY(out.Suspend());
        const QString path = dir.filePath("p.jpg");
        // The file holds 10 bytes, so cutting to 4 and growing to 12 each change only its size.
        if (change == "cut")
            QVERIFY(QFile::resize(path, 4));
        else if (change == "grown")
            QVERIFY(QFile::resize(path, 12));
        else if (change == "written") {
            // Its bytes, not its size or inode, and its times put back as they were.
            const QDateTime modified = QFileInfo(path).lastModified();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // "ab" at offset 0 replaces "01" and keeps the size at 10.
            QVERIFY(file.write("ab", 2) == 2);
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        else if (change == "replaced") {
            // Another file of the same bytes in its place.
            QVERIFY(QFile::rename(path, path + ".old"));
            QFile other(path);
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.write("0123456789");
        }
        else if (change == "removed")
            QVERIFY(QFile::remove(path));
        QTEST(out.Reopen(), "error");
        if (change == "none")
            QVERIFY(out.WriteAt("ab", 2, 8) && out.Close());
        else
            out.Remove(); // not this file's: left as it is
        // Remove after a failed Reopen must not delete the changed file; only the removed row ends
        // without p.jpg.
        QCOMPARE(QFile::exists(path), change != "removed");
    }

    void fileTimes()
    {
        QTemporaryDir dir;
        FolderHandle folder = FolderHandle::Open(dir.path());
        OutputFile out;
        QCOMPARE(out.Create(folder, "t.jpg"), 0);
        QVERIFY(out.Close());
        // before keeps the access time, to check later that a call setting only the write time
        // leaves it alone.
        struct stat before{};
        QCOMPARE(::stat(QFile::encodeName(dir.filePath("t.jpg")).constData(), &before), 0);

        const QDateTime write(QDate(2015, 6, 23), QTime(14, 5, 7, 250), Qt::UTC);
        // std::nullopt leaves the access time as it was; the write time carries 250 ms, which must
        // reach st_mtim as 250000000 nanoseconds.
        QVERIFY(SetFileTimesAt(folder, "t.jpg", std::nullopt, write));
        struct stat after{};
        QCOMPARE(::stat(QFile::encodeName(dir.filePath("t.jpg")).constData(), &after), 0);
        QCOMPARE(qint64(after.st_mtim.tv_sec), write.toSecsSinceEpoch());
        QCOMPARE(after.st_mtim.tv_nsec, 250000000L);
        QCOMPARE(after.st_atim.tv_sec, before.st_atim.tv_sec); // left as it was

        const QDateTime access(QDate(2001, 1, 2), QTime(3, 4, 5), Qt::UTC);
        // An invalid QDateTime for the write time leaves it unchanged, as the following check
        // against write shows.
        QVERIFY(SetFileTimesAt(folder, "t.jpg", access, QDateTime()));
        QCOMPARE(::stat(QFile::encodeName(dir.filePath("t.jpg")).constData(), &after), 0);
        QCOMPARE(qint64(after.st_atim.tv_sec), access.toSecsSinceEpoch());
        QCOMPARE(qint64(after.st_mtim.tv_sec), write.toSecsSinceEpoch()); // an invalid time is left out

        // A link's target keeps its times.
        QTemporaryDir elsewhere;
        QFile target(elsewhere.filePath("target"));
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.close();
        QVERIFY(QFile::link(elsewhere.filePath("target"), dir.filePath("link")));
        // The result is not checked, since the test only asks that the link's target keeps its own
        // time, whether the call changes the link or fails.
        SetFileTimesAt(folder, "link", access, access);
        QVERIFY(QFileInfo(elsewhere.filePath("target")).lastModified().toSecsSinceEpoch() != access.toSecsSinceEpoch());
    }

    void freeSpace()
    {
        QTemporaryDir dir;
        // FreeBytesAt gives 0 for a path that does not exist, so a real folder must give more than
        // 0.
        QVERIFY(FreeBytesAt(dir.path()) > 0);
        QCOMPARE(FreeBytesAt("/no/such/folder/here"), uint64_t(0));
    }
};

QTEST_GUILESS_MAIN(TestSaveFiles)
#include "tst_savefiles.moc"

/*
 * Tests PrivateTempFolder, MakePrivateFolder and PrivateFile. folderIsTheUsersAlone checks that
 * the folder carries no group or other permission bits and that repeated calls give the same path.
 * privateFolder first puts nothing, an open folder, a link or a file at a path, then calls
 * MakePrivateFolder on it. creation puts a file or a link at a name inside the real private
 * folder, then opens it with PrivateFile in Replace or Exclusive mode. Because creation works in
 * the shared folder, each row clears its own outside-target first.
 */
#include "platform/PrivateTemp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// Files in the private temporary folder: the folder is the user's alone, names cannot leave it,
// links are not followed, and an exclusive creation never reuses a name.
class TestPrivateTemp : public QObject
{
    Q_OBJECT

private slots:
    void folderIsTheUsersAlone();
    void creation_data();
    void creation();
    void privateFolder_data();
    void privateFolder();
};

void TestPrivateTemp::folderIsTheUsersAlone()
{
    const QString folder = PrivateTempFolder();
    QVERIFY(!folder.isEmpty());
    // Masking with all six group and other bits and comparing against an empty set passes whatever
    // the owner bits are, and fails if any one of the six is set.
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
             QFile::Permissions());
    // A second call must return the same path, so names built on the first result stay valid.
    QCOMPARE(PrivateTempFolder(), folder);
}

void TestPrivateTemp::privateFolder_data()
{
    QTest::addColumn<QString>("existing"); // what stands at the path first: "", "open folder", "link", "file"
    QTest::addColumn<bool>("accepted");

    QTest::newRow("missing: made") << "" << true;
    QTest::newRow("a folder open to others is closed") << "open folder" << true;
    QTest::newRow("a planted link is refused") << "link" << false;
    QTest::newRow("a file is refused") << "file" << false;
}

void TestPrivateTemp::privateFolder()
{
    QFETCH(QString, existing);
    QFETCH(bool, accepted);
    QTemporaryDir base;
    // cache is made but cache/update is not, so each row alone decides what first stands at the
    // last level.
    const QString path = base.filePath(QStringLiteral("cache/update"));
    QVERIFY(QDir().mkpath(base.filePath(QStringLiteral("cache"))));
    QVERIFY(QDir().mkpath(base.filePath(QStringLiteral("elsewhere"))));
    if (existing == QLatin1String("open folder")) {
        QVERIFY(QDir().mkpath(path));
        // Owner bits plus read, execute and write for others: this row expects MakePrivateFolder
        // to accept the folder and remove the others' bits, as the check after the call shows.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther | QFile::WriteOther));
    } else if (existing == QLatin1String("link")) {
        // The link points at elsewhere; it must be refused rather than followed, which shows as an
        // empty result.
        QVERIFY(QFile::link(base.filePath(QStringLiteral("elsewhere")), path));
    } else if (existing == QLatin1String("file")) {
        QFile f(path);
        // Opening WriteOnly leaves an empty regular file where a folder is wanted, and that must
        // be refused.
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    const QString made = MakePrivateFolder(path);
    // An empty string signals refusal; accepted rows also get the same permission check as
    // folderIsTheUsersAlone.
    QCOMPARE(!made.isEmpty(), accepted);
    if (accepted) {
        QVERIFY(QFileInfo(made).isDir());
        QCOMPARE(QFileInfo(made).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                  QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
    }
}

void TestPrivateTemp::creation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("existing"); // "", "file" or "link"
    QTest::addColumn<bool>("exclusive");
    QTest::addColumn<bool>("opens");

    QTest::newRow("new name") << "a.jpg"
                              << "" << false << true;
    QTest::newRow("new name, exclusive") << "b.jpg"
                                         << "" << true << true;
    QTest::newRow("existing file is replaced") << "c.jpg"
                                               << "file" << false << true;
    QTest::newRow("existing file, exclusive") << "d.jpg"
                                              << "file" << true << false;
    // Link rows point at outside-target, which is removed before every row and must still be
    // absent afterwards, so no mode may create a file through the link.
    QTest::newRow("planted link") << "e.jpg"
                                  << "link" << false << false;
    QTest::newRow("planted link, exclusive") << "f.jpg"
                                             << "link" << true << false;
    // A slash, .. or an empty name would not name a new entry directly inside the folder, so none
    // of them may open in either mode.
    QTest::newRow("slash") << "../g.jpg"
                           << "" << true << false;
    QTest::newRow("dot dot") << ".."
                             << "" << false << false;
    QTest::newRow("empty") << ""
                           << "" << false << false;
}

void TestPrivateTemp::creation()
{
    QFETCH(QString, name);
    QFETCH(QString, existing);
    QFETCH(bool, exclusive);
    QFETCH(bool, opens);

    const QString folder = PrivateTempFolder();
    const QString target = folder + QStringLiteral("/outside-target");
    // Removing the target first keeps the final not-exists check meaningful across rows; the
    // result is ignored because the file is usually absent.
    QFile::remove(target);
    const QString path = folder + QLatin1Char('/') + name;
    if (existing == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old contents");
    } else if (existing == QLatin1String("link")) {
        // The link's target does not exist yet, so anything that followed the link while creating
        // would make outside-target.
        QVERIFY(QFile::link(target, path));
    }

    PrivateFile file(folder, name,
                     exclusive ? PrivateFile::Creation::Exclusive : PrivateFile::Creation::Replace);
    QCOMPARE(file.isOpen(), opens);
    if (opens) {
        QVERIFY(file.write("new", 3));
        // The Replace row with an old file must end with exactly "new": the 12 old bytes are cut
        // away, not just overwritten at the front with the rest left behind.
        file.close();
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("new"));
    }
    QVERIFY(!QFileInfo::exists(target));
    // Rows that refuse an existing file must leave its old bytes as they were.
    if (existing == QLatin1String("file") && !opens) {
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old contents"));
    }
}

QTEST_GUILESS_MAIN(TestPrivateTemp)
#include "tst_privatetemp.moc"

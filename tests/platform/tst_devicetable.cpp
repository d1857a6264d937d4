/*
 * Exercises the layer that reaches media: sector sources over files, block devices and memory,
 * DeviceTable's mapping of drive bytes to slots and its opening of their sources, and
 * WriteFileAtomically. A pread defined in this binary stands in front of the C library's. When
 * armed, it counts reads on O_DIRECT descriptors and fails those starting at or past a set offset
 * with EINVAL, which shows how the file source falls back to cached reads. Every test starts from
 * a cleared table, and makeFile creates its files in a temporary folder. Tests skip where direct
 * reads or loop devices are unavailable.
 */
#include "platform/AtomicFile.h"
#include "platform/DeviceTable.h"
#include "platform/DiskHandle.h"
#include "platform/SectorSource.h"

#include "common/OpenDescriptors.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Direct reads (O_DIRECT) from a byte on are refused with EINVAL, as a file system whose own block
// is larger than the medium's refuses some direct reads and not others. Made at the C library,
// where the file source reads.
struct DirectRefusal
{
    // While disarmed, every read passes straight through, so other tests and reads made before a
    // row sets its offset are unaffected.
    std::atomic<bool> armed{false};
    // Byte offset from which direct reads are refused; 0 refuses every direct read.
    std::atomic<uint64_t> from{0};
    // Counts every direct read seen while armed, refused or not. The test uses it to prove a
    // direct read was tried, and later that none followed.
    std::atomic<int> directReads{0};
};
DirectRefusal g_refusal;

} // namespace

extern "C" ssize_t pread(int fd, void *buffer, size_t length, off_t offset)
{
    using Pread = ssize_t (*)(int, void *, size_t, off_t);
    // RTLD_NEXT finds the next definition in lookup order, the C library's, looked up once on the
    // first call.
    static const Pread next = reinterpret_cast<Pread>(::dlsym(RTLD_NEXT, "pread"));
    // Only descriptors opened with O_DIRECT are affected; cached reads always reach the real
    // pread, which is what lets the fallback succeed.
    if (g_refusal.armed.load() && (::fcntl(fd, F_GETFL) & O_DIRECT)) {
        g_refusal.directReads.fetch_add(1);
        // The decision rests on the starting offset alone: a read that starts below `from` is
        // served whole, even if it runs past it.
        if (uint64_t(offset) >= g_refusal.from.load()) {
            errno = EINVAL;
            return -1;
        }
    }
    return next(fd, buffer, length, offset);
}

class TestDeviceTable : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();
    void fileSourceReads_data();
    void fileSourceReads();
    void onlyFilesAndBlockDevicesOpen_data();
    void onlyFilesAndBlockDevicesOpen();
    void fileSourceIsReadOnlyUnlessAsked();
    void refusedDirectReadGoesThroughTheCache_data();
    void refusedDirectReadGoesThroughTheCache();
    void memorySourceBounds_data();
    void memorySourceBounds();
    void driveBytesMapToSlots_data();
    void driveBytesMapToSlots();
    void refillReplacesOpenedMedium();
    void mediumOpenOnlyWhileRead();
    void imageOverrideAndReplacement();
    void blockDeviceReportsItsOwnSectorSize();
    void atomicWrite();

private:
    QString makeFile(const QString &name, const QByteArray &bytes);
    QTemporaryDir m_dir;
};

// Returns an empty path if the file cannot be created. The QFile closes when it goes out of scope,
// so the bytes are on disk before the path is used.
QString TestDeviceTable::makeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(bytes);
    return path;
}

void TestDeviceTable::init()
{
    DeviceTable::instance().clear();
}

void TestDeviceTable::cleanupTestCase()
{
    DeviceTable::instance().clear();
}

void TestDeviceTable::fileSourceReads_data()
{
    QTest::addColumn<int>("fileBytes");
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expected"); // bytes delivered
    QTest::newRow("inside") << 4096 << quint64(512) << 1024 << 1024;
    QTest::newRow("up to the end") << 4096 << quint64(3072) << 1024 << 1024;
    // A 4000-byte file read at 3072 for 1024 bytes delivers 4000 - 3072 = 928 bytes.
    QTest::newRow("across the end") << 4000 << quint64(3072) << 1024 << 928;
    QTest::newRow("at the end") << 4096 << quint64(4096) << 512 << 0;
    // Past the end is 0 bytes, not an error.
    QTest::newRow("far past the end") << 4096 << (quint64(1) << 45) << 512 << 0;
    // This offset does not fit a signed off_t, so the read fails with -1 instead of reading
    // anywhere.
    QTest::newRow("offset beyond off_t") << 4096 << ~quint64(0) - 10 << 512 << -1;
    QTest::newRow("zero length") << 4096 << quint64(0) << 0 << 0;
}

void TestDeviceTable::fileSourceReads()
{
    QFETCH(int, fileBytes);
    QFETCH(quint64, offset);
    QFETCH(int, length);
    QFETCH(int, expected);
    QByteArray content(fileBytes, '\0');
    for (int i = 0; i < fileBytes; ++i)
        content[i] = char(i * 7);
    auto source = FileSectorSource::open(makeFile(QStringLiteral("read.img"), content));
    QVERIFY(source);
    QCOMPARE(source->size(), uint64_t(fileBytes));
    QCOMPARE(source->reportedSectorSize(), 512u);
    QVERIFY(!source->isBlockDevice());
    // At least one byte, so the zero-length row still passes a real buffer. Only the first
    // `expected` bytes are compared, and the 0xAA filler elsewhere is ignored.
    QByteArray buffer(qMax(length, 1), char(0xAA));
    QCOMPARE(source->readAt(offset, buffer.data(), uint32_t(length)), int64_t(expected));
    if (expected > 0)
        QCOMPARE(buffer.left(expected), content.mid(qsizetype(offset), expected));
}

void TestDeviceTable::onlyFilesAndBlockDevicesOpen_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << QStringLiteral("no-such.img");
    QTest::newRow("folder") << QStringLiteral(".");
    QTest::newRow("character device") << QStringLiteral("/dev/null");
    QTest::newRow("empty path") << QString();
}

void TestDeviceTable::onlyFilesAndBlockDevicesOpen()
{
    QFETCH(QString, path);
    // Relative names go into the temporary folder, so "." becomes that folder itself. Absolute
    // paths and the empty path are used as given.
    const QString full = path.isEmpty() || path.startsWith(u'/') ? path : m_dir.filePath(path);
    QVERIFY(!FileSectorSource::open(full));
    QVERIFY(!DiskHandle::openFile(full));
}

void TestDeviceTable::fileSourceIsReadOnlyUnlessAsked()
{
    const QString path = makeFile(QStringLiteral("rw.img"), QByteArray(1024, 'a'));
    auto ro = FileSectorSource::open(path);
    QVERIFY(ro && !ro->isWritable());
    QCOMPARE(ro->writeAt(0, "zz", 2), int64_t(-1));
    auto rw = FileSectorSource::open(path, true);
    QVERIFY(rw && rw->isWritable());
    QCOMPARE(rw->writeAt(512, "zz", 2), int64_t(2));
    char back[2];
    // The read-only source sees bytes written through the other source on the same file.
    QCOMPARE(ro->readAt(512, back, 2), int64_t(2));
    QCOMPARE(QByteArray(back, 2), QByteArray("zz"));
}

void TestDeviceTable::refusedDirectReadGoesThroughTheCache_data()
{
    constexpr int kMiB = 1 << 20;
    QTest::addColumn<int>("fileBytes");
    QTest::addColumn<quint64>("refusedFrom");
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expected"); // bytes delivered
    QTest::newRow("the first piece refused") << 3 * kMiB << quint64(0) << quint64(0) << 3 * kMiB << 3 * kMiB;
    QTest::newRow("the second piece refused")
        << 3 * kMiB << quint64(kMiB) << quint64(0) << 3 * kMiB << 3 * kMiB;
    QTest::newRow("unaligned, the second piece refused")
        << 3 * kMiB << quint64(kMiB) << quint64(100) << 2 * kMiB + 7 << 2 * kMiB + 7;
    QTest::newRow("across the end, the second piece refused")
        << 2 * kMiB + 1000 << quint64(kMiB) << quint64(0) << 3 * kMiB << 2 * kMiB + 1000;
    QTest::newRow("across the end, the first piece refused")
        << 2 * kMiB + 1000 << quint64(0) << quint64(0) << 3 * kMiB << 2 * kMiB + 1000;
}

// A direct read the file system refuses is no bad area: the refused piece and all after it come
// through the cache, and a short read is the medium's end alone (no error).
void TestDeviceTable::refusedDirectReadGoesThroughTheCache()
{
    QFETCH(int, fileBytes);
    QFETCH(quint64, refusedFrom);
    QFETCH(quint64, offset);
    QFETCH(int, length);
    QFETCH(int, expected);
    QByteArray content(fileBytes, '\0');
    for (int i = 0; i < fileBytes; ++i)
        content[i] = char(i * 7 + i / 4096);
    const QString path = makeFile(QStringLiteral("direct.img"), content);
    // If the file system refuses O_DIRECT at open time, the row is skipped rather than passing
    // without any direct read.
    const int probe = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (probe < 0)
        QSKIP("the temporary folder's file system refuses direct reads");
    ::close(probe);
    auto source = FileSectorSource::open(path);
    QVERIFY(source);

    g_refusal.from = refusedFrom;
    g_refusal.directReads = 0;
    g_refusal.armed = true;
    // Disarms on every exit, a failed comparison's early return included, so later tests read
    // normally.
    auto disarm = qScopeGuard([] { g_refusal.armed = false; });
    QByteArray buffer(length, char(0xAA));
    // errno is cleared first, so a short result with errno still 0 shows the medium ended and no
    // refused read was left as an error.
    errno = 0;
    QCOMPARE(source->readUncached(offset, buffer.data(), uint32_t(length)), int64_t(expected));
    if (expected < length)
        QCOMPARE(errno, 0);
    QCOMPARE(buffer.left(expected), content.mid(qsizetype(offset), expected));
    // Without a direct read reaching the hook, the source never used O_DIRECT and the row would
    // prove nothing.
    QVERIFY2(g_refusal.directReads > 0, "no direct read was made: the row shows nothing");

    // Later reads go through the cache from the start.
    const int directReads = g_refusal.directReads;
    QByteArray again(4096, char(0xAA));
    // The hook is still armed, so a direct read here would be counted; an unchanged count shows
    // none was made.
    QCOMPARE(source->readUncached(512, again.data(), 4096), int64_t(4096));
    QCOMPARE(again, content.mid(512, 4096));
    QCOMPARE(int(g_refusal.directReads), directReads);
}

void TestDeviceTable::memorySourceBounds_data()
{
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("readResult");
    QTest::addColumn<int>("writeResult");
    QTest::newRow("inside") << quint64(0) << 100 << 100 << 100;
    // The 1024-byte medium reads 124 bytes from 900, but refuses the whole write rather than
    // writing part of it.
    QTest::newRow("across the end") << quint64(900) << 200 << 124 << -1;
    QTest::newRow("at the end") << quint64(1024) << 10 << 0 << -1;
    // A maximal offset reads nothing and fails the write, instead of wrapping round to the start.
    QTest::newRow("huge offset") << ~quint64(0) << 10 << 0 << -1;
}

void TestDeviceTable::memorySourceBounds()
{
    QFETCH(quint64, offset);
    QFETCH(int, length);
    QFETCH(int, readResult);
    QFETCH(int, writeResult);
    // Built with `true`, this memory source accepts writes; the one built from bytes alone refuses
    // them.
    MemorySectorSource memory(QByteArray(1024, 'm'), 512, true);
    QByteArray buffer(length, 'b');
    QCOMPARE(memory.readAt(offset, buffer.data(), uint32_t(length)), int64_t(readResult));
    QCOMPARE(memory.writeAt(offset, buffer.constData(), uint32_t(length)), int64_t(writeResult));
    QCOMPARE(memory.size(), uint64_t(1024)); // a medium never grows
    MemorySectorSource readOnly(QByteArray(1024, 'm'));
    QCOMPARE(readOnly.writeAt(0, "x", 1), int64_t(-1));
}

void TestDeviceTable::driveBytesMapToSlots_data()
{
    QTest::addColumn<int>("drive");
    QTest::addColumn<int>("disk");   // expected disk index, -1 none
    QTest::addColumn<int>("volume"); // expected volume code, -1 none
    // Drive bytes 0x80 to 0x97 name disks 0 to 23, bytes 0 to 25 name volumes, and every other
    // byte names nothing.
    QTest::newRow("0x80") << 0x80 << 0 << -1;
    QTest::newRow("0x82") << 0x82 << 2 << -1;
    QTest::newRow("0x97 last disk") << 0x97 << 23 << -1;
    QTest::newRow("0x98 past the disks") << 0x98 << -1 << -1;
    QTest::newRow("0xFF") << 0xFF << -1 << -1;
    QTest::newRow("0 is A:") << 0 << -1 << 0;
    QTest::newRow("3 is D:") << 3 << -1 << 3;
    QTest::newRow("25 is Z:") << 25 << -1 << 25;
    QTest::newRow("26 past Z:") << 26 << -1 << -1;
    QTest::newRow("0x7F") << 0x7F << -1 << -1;
}

void TestDeviceTable::driveBytesMapToSlots()
{
    QFETCH(int, drive);
    QFETCH(int, disk);
    QFETCH(int, volume);
    QCOMPARE(DeviceTable::diskIndex(uint8_t(drive)), disk);
    QCOMPARE(DeviceTable::volumeCode(uint8_t(drive)), volume);
    auto &table = DeviceTable::instance();
    // Every slot gets its own path, so the path found shows exactly which index the drive byte
    // reached.
    for (int n = 0; n < DeviceTable::kMaxDisks; ++n) {
        DeviceSlot s;
        s.path = QStringLiteral("/dev/disk%1").arg(n);
        table.setDisk(n, s);
    }
    for (int c = 0; c < DeviceTable::kMaxVolumes; ++c) {
        DeviceSlot s;
        s.path = QStringLiteral("/dev/vol%1").arg(c);
        table.setVolume(c, s);
    }
    const auto slot = table.slot(uint8_t(drive));
    if (disk >= 0)
        QCOMPARE(slot->path, QStringLiteral("/dev/disk%1").arg(disk));
    else if (volume >= 0)
        QCOMPARE(slot->path, QStringLiteral("/dev/vol%1").arg(volume));
    else
        QVERIFY(!slot);
    // Out-of-range indexes are ignored, not written past the table.
    table.setDisk(DeviceTable::kMaxDisks, DeviceSlot{});
    table.setVolume(-1, DeviceSlot{});
    QVERIFY(!table.disk(DeviceTable::kMaxDisks));
}

void TestDeviceTable::refillReplacesOpenedMedium()
{
    auto &table = DeviceTable::instance();
    DeviceSlot slot;
    slot.path = makeFile(QStringLiteral("first.img"), QByteArray(512, '1'));
    table.setDisk(1, slot);
    char c = 0;
    auto first = table.openSource(0x81);
    QVERIFY(first);
    QCOMPARE(first->readAt(0, &c, 1), int64_t(1));
    QCOMPARE(c, '1');
    // While `first` is held, another request for the same drive returns the same source.
    QCOMPARE(table.openSource(0x81), first); // one descriptor for readers at the same time
    slot.path = makeFile(QStringLiteral("second.img"), QByteArray(512, '2'));
    // Re-setting the slot with a new path makes the next request open the new file, even though
    // the old source is still held.
    table.setDisk(1, slot);
    QCOMPARE(table.openSource(0x81)->readAt(0, &c, 1), int64_t(1));
    QCOMPARE(c, '2');
    table.removeDisk(1);
    QVERIFY(!table.openSource(0x81));
    // A node that does not open yet is tried again on the next request.
    slot.path = m_dir.filePath(QStringLiteral("later.img"));
    table.setDisk(2, slot);
    QVERIFY(!table.openSource(0x82));
    makeFile(QStringLiteral("later.img"), QByteArray(512, '3'));
    QVERIFY(table.openSource(0x82));
}

void TestDeviceTable::mediumOpenOnlyWhileRead()
{
    auto &table = DeviceTable::instance();
    DeviceSlot slot;
    slot.path = makeFile(QStringLiteral("held.img"), QByteArray(4096, 'h'));
    table.setDisk(0, slot);
    const QString image = makeFile(QStringLiteral("scanned.img"), QByteArray(4096, 's'));
    const int before = OpenDescriptors();
    {
        const auto reader = table.openSource(0x80);
        QVERIFY(reader);
        QCOMPARE(table.openSource(0x80), reader);
        // Both requests share one descriptor while `reader` holds the source.
        QCOMPARE(OpenDescriptors(), before + 1);
    }
    // Nobody reads them any more: a detached loop device or an unplugged card can go.
    QCOMPARE(OpenDescriptors(), before);
    // The returned source is a temporary dropped at the end of the statement, so its descriptor is
    // already closed when the count is checked.
    QVERIFY(table.openImage(image));
    QCOMPARE(OpenDescriptors(), before);
    {
        // A scan's reads one after the other go to one descriptor per medium.
        const DeviceTable::KeepOpen keepOpen;
        const SectorSource *first = table.openSource(0x80).get();
        QVERIFY(first);
        QVERIFY(table.openImage(image));
        QCOMPARE(table.openSource(0x80).get(), first);
        QVERIFY(table.openImage(image));
        // One descriptor for the disk and one for the image, however many times each was
        // requested.
        QCOMPARE(OpenDescriptors(), before + 2);
    }
    QCOMPARE(OpenDescriptors(), before);
}

void TestDeviceTable::imageOverrideAndReplacement()
{
    auto &table = DeviceTable::instance();
    const QString path = makeFile(QStringLiteral("image.img"), QByteArray(512, 'i'));
    QVERIFY(table.openImage(path));
    // Both an empty path and a missing file give no source.
    QVERIFY(!table.openImage(QString()));
    QVERIFY(!table.openImage(m_dir.filePath(QStringLiteral("none.img"))));
    auto memory = std::make_shared<MemorySectorSource>(QByteArray(512, 'm'));
    table.setImageOverride(memory);
    // While an override is set, any path opens the override.
    QCOMPARE(table.openImage(path), std::shared_ptr<SectorSource>(memory));
    table.setImageOverride(nullptr);
    char c = 0;
    QCOMPARE(table.openImage(path)->readAt(0, &c, 1), int64_t(1));
    QCOMPARE(c, 'i');
}

void TestDeviceTable::blockDeviceReportsItsOwnSectorSize()
{
    // Needs root and loop devices; CI containers often have neither.
    const QString losetup = QStandardPaths::findExecutable(QStringLiteral("losetup"));
    // Needs both the losetup tool and the loop control node, or the test is skipped.
    if (losetup.isEmpty() || !QFile::exists(QStringLiteral("/dev/loop-control")))
        QSKIP("no loop devices here");
    const QString backing = makeFile(QStringLiteral("loop.img"), QByteArray(1024 * 1024, 'L'));
    QProcess attach;
    // Attaches the 1 MiB file read-only with 4096-byte logical sectors; --show prints the node it
    // used.
    attach.start(losetup, {QStringLiteral("--find"), QStringLiteral("--show"), QStringLiteral("--read-only"),
                           QStringLiteral("--sector-size"), QStringLiteral("4096"), backing});
    if (!attach.waitForFinished(10000) || attach.exitCode() != 0)
        QSKIP("cannot attach a loop device");
    const QString node = QString::fromLocal8Bit(attach.readAllStandardOutput()).trimmed();
    // Detaches the loop device on every exit from the test, a failing check included.
    auto detach = qScopeGuard([&] { QProcess::execute(losetup, {QStringLiteral("-d"), node}); });
    auto source = FileSectorSource::open(node);
    QVERIFY(source);
    QVERIFY(source->isBlockDevice());
    QCOMPARE(source->size(), uint64_t(1024 * 1024));
    QCOMPARE(source->reportedSectorSize(), 4096u);
    char c = 0;
    QCOMPARE(source->readAt(512, &c, 1), int64_t(1)); // any offset reads, whatever the sector size
    QCOMPARE(c, 'L');
}

void TestDeviceTable::atomicWrite()
{
    const QString path = makeFile(QStringLiteral("settings.cfg"), QByteArray("old"));
    // The old content is replaced whole.
    QVERIFY(WriteFileAtomically(path, QByteArray("new content")));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("new content"));
    f.close();
    // A missing parent folder and an empty path both make the write fail.
    QVERIFY(!WriteFileAtomically(m_dir.filePath(QStringLiteral("missing/x.cfg")), "x"));
    QVERIFY(!WriteFileAtomically(QString(), "x"));
    // No temporary file is left beside it.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("settings.cfg*")}, QDir::Files),
             QStringList{QStringLiteral("settings.cfg")});
}

QTEST_GUILESS_MAIN(TestDeviceTable)
#include "tst_devicetable.moc"

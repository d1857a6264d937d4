#include "tst_rec_support.h"

#include "common/RecordingResults.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace rec_test;

// A raw scan with the program's own signature list over a disk holding one picture of every kind,
// back to back at odd sectors with random bytes between them: each is found at its sector with
// its exact size, so what the savers copy is the original file.
class TestRecRawScan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup()
    {
        ResetAppState();
        DeviceTable::instance().clear();
    }
    void everyPictureFoundWithItsSize();

private:
    QTemporaryDir m_config;
};

void TestRecRawScan::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    SetPreviewPreference(false);
}

void TestRecRawScan::everyPictureFoundWithItsSize()
{
    struct Placed
    {
        const char *name;
        QByteArray bytes;
        uint64_t sector;
    };
    QList<Placed> files;
    for (const char *name :
         {"jfif.jpg",      "exif-first.jpg", "jfif-exif.jpg", "progressive.jpg", "photoshop.jpg",
          "datafirst.tif", "ifd-front.tif",  "strips.tif",    "bigendian.tif",   "multipage.tif",
          "newdoc.tif",    "plain.png",      "plain.gif",     "animated.gif",    "header40.bmp",
          "header124.bmp", "plain.tga",      "footer.tga",    "raw.psd",         "rle.psd",
          "plain.jp2",     "gray8.pgm",      "gray16.pgm",    "plain.iff",       "single.djvu",
          "multi.djvu"})
        files.append({name, fixture(name), 0});
    {
        QByteArray pain = QByteArray("Pain") + QByteArray(32, '\x01');
        QByteArray tag("\x7E\x42\x4B\0\0\0", 6);
        put32(tag, 6, 700, false);
        pain += tag + QByteArray(700, '\x03');
        files.append({"built.pain", pain, 0});
    }

    // Odd start sectors, one to three sectors of random bytes between the files.
    uint64_t next = 3;
    QRandomGenerator rng(1234);
    for (Placed &p : files) {
        p.sector = next;
        next += (uint64_t(p.bytes.size()) + 511) / 512 + 1 + rng.bounded(3);
        if (next % 2 == 0)
            ++next;
    }
    MemoryImage image(next + 16);
    image.bytes = filler(image.bytes.size(), 99);
    for (const Placed &p : files) {
        image.put(p.sector, p.bytes);
        // The rest of the file's last sector is random too, not zeros.
    }
    const uint8_t drive = image.attach();

    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR) + QStringLiteral("/HeaderFile.cfg");
    LoadHeaderList();
    QVERIFY(theApp.g_pActiveHeaders);
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        h->Enabled = 1;

    RecordingResults rec;
    RawFileSys raw;
    rec.attachRawScan(&raw);
    raw.ScanSectors(0, next + 16, drive);

    QHash<quint64, QString> folders;
    for (const RecordingResults::Event &e : rec.only(RecordingResults::Call::AddDirToTree))
        folders.insert(e.record.nId, e.name);
    QMutexLocker lock(&theApp.g_ResultsLock);
    for (const Placed &p : files) {
        DosDirRef *found = theApp.g_EntryById.value(p.sector);
        QVERIFY2(found, p.name);
        QCOMPARE(found->pEntry->nSize, quint64(p.bytes.size()));
        // Filed in the folder of its type ("JPEG", "TIFF" ...), named after its extension.
        const QString suffix = QString::fromLatin1(p.name).section(QLatin1Char('.'), -1).toUpper();
        const QString type = suffix == QLatin1String("JPG")   ? QStringLiteral("JPEG")
                             : suffix == QLatin1String("TIF") ? QStringLiteral("TIFF")
                                                              : suffix;
        QCOMPARE(folders.value(found->pEntry->nParentId), type);
    }
}

QTEST_GUILESS_MAIN(TestRecRawScan)
#include "tst_rec_rawscan.moc"

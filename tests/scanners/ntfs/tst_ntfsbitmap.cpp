// The free clusters of $Bitmap: bit order, runs that cross the chunks the scanner reads, and the
// bits past the volume's last cluster.

#include "scanners/ntfs/NtfsBitmap.h"

#include <QtTest>

using Extents = QList<QPair<quint64, quint64>>; // first cluster, count

class TestNtfsBitmap : public QObject
{
    Q_OBJECT

private slots:
    void freeExtents_data()
    {
        QTest::addColumn<QByteArray>("bitmap");
        QTest::addColumn<quint64>("clusters");
        QTest::addColumn<int>("chunk"); // bytes fed at a time
        QTest::addColumn<Extents>("extents");
        const QByteArray used(4, char(0xFF));
        const QByteArray free(4, '\0');
        QTest::newRow("all in use") << used << quint64(32) << 4 << Extents{};
        QTest::newRow("all free") << free << quint64(32) << 4 << Extents{{0, 32}};
        // Bit 0 is the byte's first cluster: 0xA5 = 1010 0101 leaves clusters 1, 3, 4 and 6 free.
        QTest::newRow("low bit first")
            << QByteArray("\xA5", 1) << quint64(8) << 1 << Extents{{1, 1}, {3, 2}, {6, 1}};
        QTest::newRow("run across chunks")
            << QByteArray("\xFF\x0F\x00\x00\xF0\xFF", 6) << quint64(48) << 1 << Extents{{12, 24}};
        QTest::newRow("run across chunks, whole bytes")
            << QByteArray("\xFF\x00\x00\x00\xFF", 5) << quint64(40) << 2 << Extents{{8, 24}};
        QTest::newRow("free to the volume's end")
            << QByteArray("\x0F\x00", 2) << quint64(16) << 1 << Extents{{4, 12}};
        // A volume of 10 clusters: bits 10 and on describe nothing, free or not.
        QTest::newRow("bits past the last cluster")
            << QByteArray("\x00\x00\x00", 3) << quint64(10) << 1 << Extents{{0, 10}};
        QTest::newRow("whole free byte past the last cluster")
            << QByteArray("\xFF\x00\x00", 3) << quint64(12) << 3 << Extents{{8, 4}};
        QTest::newRow("used bits past the last cluster")
            << QByteArray("\x00\xF0", 2) << quint64(12) << 2 << Extents{{0, 12}};
        QTest::newRow("more bytes than the volume")
            << QByteArray(64, '\0') << quint64(20) << 16 << Extents{{0, 20}};
        QTest::newRow("no clusters") << free << quint64(0) << 4 << Extents{};
    }
    void freeExtents()
    {
        QFETCH(QByteArray, bitmap);
        QFETCH(quint64, clusters);
        QFETCH(int, chunk);
        FreeExtentCollector collector(clusters);
        for (qsizetype at = 0; at < bitmap.size(); at += chunk) {
            const qsizetype n = std::min<qsizetype>(chunk, bitmap.size() - at);
            collector.Feed(reinterpret_cast<const uint8_t *>(bitmap.constData() + at), size_t(n));
        }
        Extents found;
        for (const FreeExtent &e : collector.Take())
            found << qMakePair(quint64(e.first), quint64(e.count));
        QTEST(found, "extents");
    }
};

QTEST_GUILESS_MAIN(TestNtfsBitmap)
#include "tst_ntfsbitmap.moc"

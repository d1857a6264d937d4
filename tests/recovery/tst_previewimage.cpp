// Loading pictures at the size they are shown at, and the conversion of preview copies.

#include "PreviewKit.h"

#include "recovery/PreviewImage.h"

#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QThread>
#include <QtTest>

namespace {

// Writes `bytes` as `name` in `folder` and returns the path.
QString Put(const QString &folder, const QString &name, const QByteArray &bytes)
{
    // On a failed open the empty path is returned; otherwise the file is flushed and closed when f
    // leaves scope, after its name is taken.
    QFile f(folder + u'/' + name);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    return f.fileName();
}

// Only red, green and blue are compared, each within the tolerance, so lossy JPEG output can still
// match.
bool Near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A 40 x 30 GIF of colour (30, 140, 220); Qt writes no GIF.
QByteArray BlueGif()
{
    static const unsigned char bytes[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x28, 0x00, 0x1e, 0x00, 0xf0, 0x00, 0x00, 0x1e, 0x8c,
        0xdc, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
        0x00, 0x00, 0x28, 0x00, 0x1e, 0x00, 0x00, 0x02, 0x21, 0x84, 0x8f, 0xa9, 0xcb, 0xed, 0x0f,
        0xa3, 0x9c, 0xb4, 0xda, 0x8b, 0xb3, 0xde, 0xbc, 0xfb, 0x0f, 0x86, 0xe2, 0x48, 0x96, 0xe6,
        0x89, 0xa6, 0xea, 0xca, 0xb6, 0xee, 0x0b, 0xc7, 0xf2, 0x4c, 0x73, 0x05, 0x00, 0x3b};
    // sizeof gives the whole array length, so every byte of the table is copied.
    return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

} // namespace

class TestPreviewImage : public QObject
{
    Q_OBJECT

private slots:
    // The size a picture is shown at: fitted into the preview box only when larger, thumbnails at
    // their exact size.
    void shownSize_data()
    {
        QTest::addColumn<QSize>("original");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("expected");
        // The kind is passed as an int column and cast back to PreviewFit::Kind in shownSize().
        const int box = int(PreviewFit::Kind::Box), exact = int(PreviewFit::Kind::Exact);
        // The aspect ratio is kept: 4000 x 3000 scaled by 190/3000 gives 253.3, expected as 253.
        QTest::newRow("4000x3000, factor 1")
            << QSize(4000, 3000) << box << PreviewFittingBox(1.0f) << QSize(253, 190);
        QTest::newRow("400x150 fits") << QSize(400, 150) << box << PreviewFittingBox(1.0f) << QSize(400, 150);
        // Only the width exceeds the box; the height shrinks in the same proportion, from 100 to
        // 85.
        QTest::newRow("wide only") << QSize(600, 100) << box << PreviewFittingBox(1.0f) << QSize(515, 85);
        QTest::newRow("factor 1.25 box")
            << QSize(6430, 2370) << box << PreviewFittingBox(1.25f) << QSize(643, 237);
        QTest::newRow("thumbnail 82") << QSize(300, 200) << exact << QSize(82, 82) << QSize(82, 82);
        // Exact fills the given size in every row, here enlarging 16 x 16 to 96 x 96 and, above,
        // ignoring the 3:2 shape of 300 x 200.
        QTest::newRow("thumbnail enlarged") << QSize(16, 16) << exact << QSize(96, 96) << QSize(96, 96);
    }
    void shownSize()
    {
        QFETCH(QSize, original);
        QFETCH(int, kind);
        QFETCH(QSize, size);
        const PreviewFit fit{PreviewFit::Kind(kind), size};
        QTEST(fit.ShownSize(original), "expected");
    }

    // A 54-megapixel JPEG: refused whole by the reader's allocation limit, shown at 285 x 190.
    void hugeJpegLoadsAtTheShownSize()
    {
        const QString path = QStringLiteral(QUARVEL_FIXTURES "/previews/gradient-9000x6000.jpg");
        // The header reports the full size, so the 285 x 190 result below can only come from
        // scaling while loading.
        QCOMPARE(QImageReader(path).size(), QSize(9000, 6000));
        // 9000 x 6000 fitted to a height of 190 gives 9000 * 190 / 6000 = 285 wide.
        const QImage image = LoadPreviewImage(path, PreviewFit::Box(PreviewFittingBox(1.0f)));
        QCOMPARE(image.size(), QSize(285, 190));
        // The gradient runs from blue at the top to orange at the bottom.
        QVERIFY(image.pixelColor(142, 2).blue() > 180);
        QVERIFY(image.pixelColor(142, 187).red() > 180);
        // An empty path gives a null image rather than an error.
        QVERIFY(LoadPreviewImage(QString()).isNull());
    }

    // Conversion by extension: the converted file's name and format, the copy gone in every case.
    void conversion_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("converted"); // empty: the folder is returned
        QTest::addColumn<QByteArray>("written");
        // The converted name adds the ConvertedFile- prefix; bmp, tif and png copies are all
        // written as PNG.
        QTest::newRow("bmp") << "55Scanned.bmp" << QByteArray("BMP") << "ConvertedFile-55Scanned.png"
                             << QByteArray("png");
        QTest::newRow("BMP") << "55Scanned.BMP" << QByteArray("BMP") << "ConvertedFile-55Scanned.png"
                             << QByteArray("png");
        QTest::newRow("tif") << "56Scanned.tif" << QByteArray("TIFF") << "ConvertedFile-56Scanned.png"
                             << QByteArray("png");
        QTest::newRow("png") << "57Scanned.png" << QByteArray("PNG") << "ConvertedFile-57Scanned.png"
                             << QByteArray("png");
        QTest::newRow("jpg") << "58Scanned.jpg" << QByteArray("JPEG") << "ConvertedFile-58Scanned.jpg"
                             << QByteArray("jpeg");
        QTest::newRow("gif as PNG data")
            << "59Scanned.gif" << QByteArray("GIF") << "ConvertedFile-59Scanned.gif"
            << QByteArray(FindImageEncoder("image/gif") >= 0 ? "gif" : "png");
        QTest::newRow("jpeg is not listed")
            << "60Scanned.jpeg" << QByteArray("JPEG") << QString() << QByteArray();
    }
    void conversion()
    {
        QFETCH(QString, copy);
        QFETCH(QByteArray, format);
        QFETCH(QString, converted);
        QFETCH(QByteArray, written);
        QTemporaryDir dir;
        const QColor colour(30, 140, 220);
        const QString source =
            Put(dir.path(), copy,
                format == "GIF" ? BlueGif() : SolidPicture(colour, QSize(40, 30), format.constData()));
        const QString result = ConvertImageForPreview(source);
        // The copy is deleted in every row, whether or not a converted file was made.
        QVERIFY(!QFile::exists(source));
        if (converted.isEmpty()) {
            QCOMPARE(result, QFileInfo(source).absolutePath());
            return;
        }
        QCOMPARE(result, dir.path() + u'/' + converted);
        QImageReader content(result);
        // The format is read from the bytes, so a .gif name holding PNG data reports png.
        content.setDecideFormatFromContent(true);
        QCOMPARE(content.format(), written);
        const QImage image = LoadPreviewImage(result);
        // Without a fit, conversion keeps the original 40 x 30 size.
        QCOMPARE(image.size(), QSize(40, 30));
        QVERIFY(Near(image.pixelColor(20, 15), colour));
    }

    // Converting at the size shown; a picture that does not load leaves no converted file.
    void conversionAtTheShownSizeAndFailures()
    {
        QTemporaryDir dir;
        const QString big = Put(dir.path(), "1Scanned.bmp", SolidPicture(Qt::green, QSize(600, 400), "BMP"));
        // 600 x 400 into a 300 x 300 box scales by 0.5, giving 300 x 200.
        const QString small = ConvertImageForPreview(big, PreviewFit::Box(QSize(300, 300)));
        QCOMPARE(QImageReader(small).size(), QSize(300, 200));
        // A PNG signature followed by the word broken, 14 bytes in all, so the reader takes it for
        // PNG but cannot decode it.
        const QString broken = Put(dir.path(), "2Scanned.png", QByteArray("\x89PNG\r\n\x1A\nbroken", 14));
        const QString none = ConvertImageForPreview(broken);
        QVERIFY(!QFile::exists(broken));
        // The returned path names no file, and loading it gives a null image.
        QVERIFY(!QFile::exists(none));
        QVERIFY(LoadPreviewImage(none).isNull());
    }

    void encoders_data()
    {
        QTest::addColumn<QByteArray>("mime");
        QTest::addColumn<bool>("found");
        QTest::newRow("png") << QByteArray("image/png") << true;
        QTest::newRow("jpeg") << QByteArray("image/jpeg") << true;
        // The MIME lookup is exact and case sensitive.
        QTest::newRow("case matters") << QByteArray("IMAGE/PNG") << false;
        QTest::newRow("unknown") << QByteArray("image/x-nothing") << false;
    }
    void encoders()
    {
        QFETCH(QByteArray, mime);
        QFETCH(bool, found);
        const int index = FindImageEncoder(mime);
        QCOMPARE(index >= 0, found);
        // The index refers to QImageWriter::supportedMimeTypes(), so it must name the same type.
        if (found)
            QCOMPARE(QImageWriter::supportedMimeTypes().at(index), mime);
    }

    // The window and the preview worker convert copies in one folder at the same time: each loads
    // its own picture.
    void twoThreadsConvertAtOnce()
    {
        QTemporaryDir dir;
        // Atomic because both threads increment it.
        std::atomic<int> wrong{0};
        auto convert = [&](int side) {
            // Each side uses its own colour, so loading the other thread's picture shows up as a
            // miss.
            const QColor colour = side ? QColor(200, 30, 30) : QColor(30, 30, 200);
            for (int i = 0; i < 40; ++i) {
                // The leading digit, 1 or 2, keeps the names of the two sides apart for every i.
                const QString name = QStringLiteral("%1%2Scanned.bmp").arg(side + 1).arg(i);
                const QString source = Put(dir.path(), name, SolidPicture(colour, QSize(32, 32), "BMP"));
                const QString result = ConvertImageForPreview(source);
                if (!Near(LoadPreviewImage(result).pixelColor(5, 5), colour))
                    ++wrong;
                // The converted file is removed so the folder can be checked empty at the end.
                QFile::remove(result);
            }
        };
        // The other thread runs side 1 while this thread runs side 0 at the same time.
        QThread *other = QThread::create(convert, 1);
        other->start();
        convert(0);
        // Joined before the thread is deleted and before the shared counter is read.
        other->wait();
        delete other;
        QCOMPARE(wrong.load(), 0);
        // The conversion deleted each source, and the loop removed each result.
        QVERIFY(QDir(dir.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPreviewImage)
#include "tst_previewimage.moc"

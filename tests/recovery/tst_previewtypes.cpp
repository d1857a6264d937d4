// The name tests of the previews.

#include "recovery/PreviewTypes.h"

#include <QtTest>

class TestPreviewTypes : public QObject
{
    Q_OBJECT

private slots:
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("raw");
        QTest::addColumn<bool>("convertible");
        QTest::newRow("nef") << "photo.nef" << true << false;
        QTest::newRow("NEF") << "PHOTO.NEF" << true << false;
        QTest::newRow("Nef") << "photo.Nef" << true << false;
        // Not raw by name, although K25 counts as a photo type below.
        QTest::newRow("k25 is no raw file") << "photo.k25" << false << false;
        QTest::newRow("dcr is no raw file") << "photo.dcr" << false << false;
        // Only the extension after the last dot counts: jpg, not cr2.
        QTest::newRow("last dot counts") << "a.cr2.jpg" << false << true;
        QTest::newRow("TIFF") << "scan.TIFF" << false << true;
        // webp is not a convertible extension.
        QTest::newRow("webp") << "scan.webp" << false << false;
        QTest::newRow("no dot") << "README" << false << false;
        // A name that is only the extension word has no dot, so it has no extension.
        QTest::newRow("bare extension word") << "NEF" << false << false;
    }
    void names()
    {
        QFETCH(QString, name);
        QTEST(IsRawCameraFile(name), "raw");
        QTEST(IsConvertibleImage(name), "convertible");
    }

    void photoTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("photo");
        QTest::newRow("jpeg") << "jpeg" << true;
        QTest::newRow("Tif") << "Tif" << true;
        QTest::newRow("K25") << "K25" << true;
        // The type must be a bare extension word, so a leading dot or a list of names is refused.
        QTest::newRow("with its dot") << ".jpg" << false;
        QTest::newRow("two names") << "JPEG, JPG" << false;
        QTest::newRow("audio") << "MP3" << false;
    }
    void photoTypes()
    {
        QFETCH(QString, type);
        QTEST(IsPhotoType(type), "photo");
    }

    void extensions_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow(".JPEG") << ".JPEG" << false << QByteArray(".jpg");
        // When not embedded, only the all-caps .JPEG is mapped to .jpg; mixed-case .Jpeg is
        // returned as given.
        QTest::newRow(".Jpeg stays") << ".Jpeg" << false << QByteArray(".Jpeg");
        QTest::newRow(".Jpeg embedded") << ".Jpeg" << true << QByteArray(".jpg");
        // An embedded picture is named .jpg even when the entry is .cr2.
        QTest::newRow(".cr2 embedded") << ".cr2" << true << QByteArray(".jpg");
        QTest::newRow(".cr2") << ".cr2" << false << QByteArray(".cr2");
        // TIFF shortens to .tif; GIF and BMP only lose their capitals or stay as they are.
        QTest::newRow(".TIFF") << ".TIFF" << false << QByteArray(".tif");
        // An embedded PNG keeps png, lowercased.
        QTest::newRow(".PNG embedded stays png") << ".PNG" << true << QByteArray(".png");
        QTest::newRow(".GIF") << ".GIF" << false << QByteArray(".gif");
        QTest::newRow(".bmp") << ".bmp" << false << QByteArray(".bmp");
    }
    void extensions()
    {
        QFETCH(QString, extension);
        QFETCH(bool, embedded);
        QTEST(NormalizePreviewExtension(extension, embedded), "result");
    }
};

QTEST_GUILESS_MAIN(TestPreviewTypes)
#include "tst_previewtypes.moc"

// The picture of a cover-flow slide by the entry it stands for: folder and placeholder pictures, a
// photo copied through its file system or read by sector range (in the medium's own units), decoded
// at the slide's size, and no copy left behind.

#include "PreviewKit.h"

#include "recovery/SlidePicture.h"

#include <QTest>

namespace {

QImage Flat(QColor colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

bool Near(QColor a, QColor b, int tolerance = 10)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TestSlidePicture : public QObject
{
    Q_OBJECT

private slots:
    void pictureByEntry_data();
    void pictureByEntry();
    void typeBadgeKeepsItsShape_data();
    void typeBadgeKeepsItsShape();
};

void TestSlidePicture::pictureByEntry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("attributes");
    QTest::addColumn<QString>("road"); // "fat" or "raw"
    QTest::addColumn<uint32_t>("unit");
    QTest::addColumn<QString>("content"); // "photo", "embedded", "garbage", "huge"
    QTest::addColumn<QString>("shows");   // "folder", "placeholder", "photo", "null"
    QTest::addColumn<bool>("reads");      // the medium was read

    QTest::newRow("folder") << "DCIM" << int(FatAttribute::Folder) << "fat" << 512u << "photo"
                            << "folder" << false;
    QTest::newRow("notes.txt, no copy")
        << "notes.txt" << int(FatAttribute::Archive) << "fat" << 512u << "photo"
        << "placeholder" << false;
    QTest::newRow("no extension") << "README" << int(FatAttribute::Archive) << "fat" << 512u << "photo"
                                  << "placeholder" << false;
    QTest::newRow("IMG_0001.JPG on FAT")
        << "IMG_0001.JPG" << int(FatAttribute::Archive) << "fat" << 512u << "photo"
        << "photo" << true;
    QTest::newRow("photo without the file bit") << "a.png" << 0x00 << "fat" << 512u << "photo"
                                                << "placeholder" << false;
    QTest::newRow("photo that does not decode")
        << "b.png" << int(FatAttribute::Archive) << "fat" << 512u << "garbage"
        << "placeholder" << true;
    QTest::newRow("carved JPEG, raw scan")
        << "c.jpg" << int(FatAttribute::Archive) << "raw" << 512u << "photo"
        << "photo" << true;
    QTest::newRow("NEF with embedded JPEG")
        << "DSC_1.NEF" << int(FatAttribute::Archive) << "raw" << 512u << "embedded"
        << "photo" << true;
    QTest::newRow("NEF on optical media")
        << "DSC_1.NEF" << int(FatAttribute::Archive) << "raw" << 2048u << "embedded"
        << "photo" << true;
    QTest::newRow("raw read beyond the limit")
        << "d.jpg" << int(FatAttribute::Archive) << "raw" << 512u << "huge"
        << "null" << false;
}

void TestSlidePicture::pictureByEntry()
{
    QFETCH(QString, name);
    QFETCH(int, attributes);
    QFETCH(QString, road);
    QFETCH(uint32_t, unit);
    QFETCH(QString, content);
    QFETCH(QString, shows);
    QFETCH(bool, reads);

    const QColor colour(30, 160, 220);
    const QByteArray photo =
        content == "garbage" ? Noise(3000, 5) : SolidPicture(colour, QSize(400, 300), "JPEG");
    TableMedium medium(2 << 20, 20, unit);
    auto volume = std::make_shared<PreviewVolume>(medium.drive);
    CopyFolder folder;
    PreviewContext context = folder.context(medium.drive, unit);

    DosDir entry{};
    entry.nId = 9;
    entry.bAttributes = uint8_t(attributes);
    entry.nSize = uint64_t(photo.size());
    SlidePictureRequest request;
    request.slideSize = QSize(120, 100);
    request.folder = Flat(Qt::yellow);
    request.placeholder = Flat(Qt::magenta);
    if (road == "fat") {
        request.road = PreviewRoad::Fat;
        entry.nStart = 2; // cluster 2 lies at sector 64
        medium.medium->put(64 * 512, photo);
    } else {
        request.road = PreviewRoad::Raw;
        entry.nStart = 10; // in the medium's units
        const uint64_t offset = content == "embedded" ? 4096 : 0;
        entry.nEmbedded1Offset = offset;
        entry.dwEmbedded1Length = content == "huge" ? 0xFFFFFFF0u : uint32_t(photo.size());
        medium.medium->put(10 * unit + offset, photo);
        context.maxBytes = 1 << 20;
    }
    medium.medium->takeReads();

    const QImage image =
        SlidePicture(context, PreviewSources{volume, nullptr, nullptr}, request, entry, name);
    if (shows == "folder") {
        QCOMPARE(image, request.folder);
    } else if (shows == "placeholder") {
        QCOMPARE(image, request.placeholder);
    } else if (shows == "null") {
        QVERIFY(image.isNull());
    } else {
        QCOMPARE(image.size(), QSize(120, 100));
        QVERIFY(Near(image.pixelColor(60, 50), colour));
    }
    QCOMPARE(!medium.medium->takeReads().empty(), reads);
    QVERIFY(folder.files().isEmpty());
}

// A type's badge stands square in the middle of a card of any shape, at most twice its size.
void TestSlidePicture::typeBadgeKeepsItsShape_data()
{
    QTest::addColumn<QSize>("slide");
    QTest::addColumn<QRect>("badge"); // where the badge is drawn
    QTest::newRow("the flow's 120 x 100") << QSize(120, 100) << QRect(30, 20, 60, 60);
    QTest::newRow("wide") << QSize(400, 100) << QRect(170, 20, 60, 60);
    QTest::newRow("tall") << QSize(100, 400) << QRect(20, 170, 60, 60);
    QTest::newRow("large: twice the badge") << QSize(1000, 800) << QRect(452, 352, 96, 96);
}

void TestSlidePicture::typeBadgeKeepsItsShape()
{
    QFETCH(QSize, slide);
    QFETCH(QRect, badge);
    const QImage card = TypeSlidePicture(Flat(Qt::magenta).scaled(48, 48), slide);
    QCOMPARE(card.size(), slide);
    const QColor grey = card.pixelColor(0, 0);
    QVERIFY(!Near(grey, Qt::magenta));
    for (const QPoint inside : {badge.topLeft(), badge.bottomRight(), badge.center()})
        QVERIFY2(Near(card.pixelColor(inside + (badge.center() - inside) / 20), Qt::magenta),
                 qPrintable(QStringLiteral("%1,%2").arg(inside.x()).arg(inside.y())));
    for (const QPoint outside : {badge.topLeft() - QPoint(2, 2), badge.bottomRight() + QPoint(2, 2)})
        QCOMPARE(card.pixelColor(outside), grey);
    QVERIFY(TypeSlidePicture(QImage(), slide).isNull());
    QVERIFY(TypeSlidePicture(Flat(Qt::magenta), QSize()).isNull());
}

QTEST_GUILESS_MAIN(TestSlidePicture)
#include "tst_slidepicture.moc"

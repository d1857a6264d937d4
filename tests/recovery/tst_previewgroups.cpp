// What selecting an entry shows, by its name: the player's groups, the no-preview list and
// pictures. The texts are sought anywhere in the name.

#include "recovery/PreviewPicture.h"

#include <QtTest>

class TestPreviewGroups : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a name with its expected group as an int, so the plain int columns can be
    // compared with QCOMPARE in groups().
    void groups_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("group");
        // The enum values are cast to int to match the int column and the
        // int(PreviewGroupOf(name)) comparison below.
        const int video = int(PreviewGroup::Video), audio = int(PreviewGroup::Audio),
                  none = int(PreviewGroup::NoPreview), picture = int(PreviewGroup::Picture);
        QTest::newRow("mp4 is video") << "holiday.mp4" << video;
        QTest::newRow("3gp is video") << "clip.3GP" << video;
        // The text AVI in the middle of the name decides the group, even though the name ends in
        // .jpg.
        QTest::newRow("anywhere in the name") << "Clip.AVI.jpg" << video;
        QTest::newRow("MID is audio") << "track.MID" << audio;
        QTest::newRow("midi is audio") << "song.midi" << audio;
        // Contains RA, yet the longer RAW match must win and keep the photo a picture.
        QTest::newRow("raw is a picture, not RA") << "photo.raw" << picture;
        QTest::newRow("raf is a picture, not RA") << "DSCF.RAF" << picture;
        QTest::newRow("ra has no preview") << "song.ra" << none;
        // Contains IFF, yet the TIFF match must keep it a picture.
        QTest::newRow("tiff is a picture, not IFF") << "scan.tiff" << picture;
        QTest::newRow("iff has no preview") << "picture.iff" << none;
        QTest::newRow("psd has no preview") << "art.PSD" << none;
        // What the installed decoders play goes to the player.
        QTest::newRow("ogg is audio") << "song.ogg" << audio;
        QTest::newRow("m4a is audio") << "Song.M4A" << audio;
        QTest::newRow("aiff is audio") << "tone.aiff" << audio;
        QTest::newRow("au is audio") << "tone.AU" << audio;
        QTest::newRow("amr is audio") << "memo.amr" << audio;
        QTest::newRow("mkv is video") << "film.MKV" << video;
        QTest::newRow("m4v is video") << "clip.m4v" << video;
        QTest::newRow("mts is video") << "00001.MTS" << video;
        QTest::newRow("vob is video") << "VTS_01_1.VOB" << video;
        // Audio by kind, but it is expected to get no preview.
        QTest::newRow("caf has no decoder") << "tone.caf" << none;
        QTest::newRow("jpeg") << "IMG_0001.JPG" << picture;
        // A name with no dot matches none of the texts and falls to the picture group.
        QTest::newRow("no dot") << "README" << picture;
    }
    void groups()
    {
        QFETCH(QString, name);
        QFETCH(int, group);
        // Compared as ints, so a wrong group fails with both numbers printed.
        QCOMPARE(int(PreviewGroupOf(name)), group);
    }
};

QTEST_GUILESS_MAIN(TestPreviewGroups)
#include "tst_previewgroups.moc"

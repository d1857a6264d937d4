#pragma once

// Pictures of the report a save ends with (tst_resultssaving --screenshots): the files that could
// not be written, those written with parts the source could not give, and those kept as far as they
// were read, each report as the results window shows it.

#include "media/VolumeCodes.h"
#include "recovery/QSavingFilesThread.h"
#include "recovery/RecoveryStart.h"
#include "ui/ExtendedMediumMessageDlg.h"
#include "ui/MessageChrome.h"

#include <QScrollBar>
#include <QTest>

#include <cerrno>
#include <cstring>

// Saves each report as "<folder>/saving-report-<name><tag>" (and its end, where it is longer than
// its box); false where a picture could not be saved.
inline bool SaveReportPictures(const QString &folder, const QString &tag)
{
    bool ok = true;
    // The report after a save from a failing card: both groups, then the partly read files alone
    // (written with zeros, and cut short), then a file cut short alone.
    const QString dest = QStringLiteral("/home/anna/Recovered photos/Root");
    auto unsavedFile = [&](const QString &name, const QString &in) {
        UnsavedEntry u;
        u.name = name;
        u.folder = dest + in;
        u.reason = QSavingFilesThread::UnreadableReason();
        return u;
    };
    const QList<UnsavedEntry> unsaved{unsavedFile("IMG_0412.JPG", "/DCIM/100CANON"),
                                      unsavedFile("MVI_0413.MOV", "/DCIM/100CANON")};
    const QList<PartlyReadFile> partly{{"IMG_0411.JPG", dest + "/DCIM/100CANON", 12288},
                                       {"Holiday by the sea.mp3", dest + "/Music", 1880 * 4096},
                                       {"Fragmented.bmp", dest + "/Pictures", 0, 1436790 - 4096, 4096}};
    const auto partlyReport = [](const QList<PartlyReadFile> &files, uint8_t fsFamily = FsFamilyCode::Fat) {
        return QSavingFilesThread::PartlyReadReportOf(files, fsFamily);
    };
    // Held photos kept as far as they were read when the save ended, with what was left unread.
    const auto keptFile = [&](const QString &name, uint64_t unread, uint64_t zeros, const QString &why) {
        PartlyReadFile f;
        f.name = name;
        f.folder = dest + "/DCIM/100CANON";
        f.zeroBytes = zeros;
        f.savedBytes = 4101463;
        f.unreadBytes = unread;
        f.unreadReason = why;
        return f;
    };
    const QString stopped = QSavingFilesThread::StoppedReason();
    UnsavedEntry dead = unsavedFile("IMG_0418.JPG", "/DCIM/100CANON");
    dead.reason = stopped;
    const QList<PartlyReadFile> kept{keptFile("IMG_0419.JPG", 32768, 0, stopped),
                                     keptFile("IMG_0420.JPG", 32768, 0, stopped),
                                     keptFile("IMG_0421.JPG", 28672, 4096, stopped)};
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const struct
    {
        const char *file;
        QString heading, text;
    } reports[] = {
        {"saving-report-both", UnsavedHeading(),
         QSavingFilesThread::UnsavedReportOf(unsaved) + "\n\n" + partlyReport(partly)},
        {"saving-report-zeros", PartlyReadHeading(), partlyReport(partly)},
        {"saving-report-cut", PartlyReadHeading(), partlyReport({partly.last()})},
        // A Stop while the second pass reads a dead photo: it is not written, the photos held before
        // it are kept as far as they were read.
        {"saving-report-stopped-second-pass", UnsavedHeading(),
         QSavingFilesThread::UnsavedReportOf({dead}, SaveCut{stopped, 12, "/home/anna/Recovered photos"}) +
             "\n\n" + partlyReport(kept)},
        // A write over a held photo refused for want of room: it and the next are kept.
        {"saving-report-write-refused", PartlyReadHeading(),
         partlyReport({keptFile("IMG_0419.JPG", 32768, 0, full), keptFile("IMG_0420.JPG", 32768, 0, full)})},
        {"saving-report-one-run", UnfollowedHeading(),
         partlyReport({{"IMG_0414.JPG", dest + "/DCIM/100CANON", 0, 0, 0, 3145728 - 32768},
                       {"MVI_0415.MOV", dest + "/DCIM/100CANON", 0, 0, 0, 48234496 - 32768}})},
        // Cut where their clusters reach the volume's own structures: one a cluster of 512 bytes.
        {"saving-report-structures", CutShortHeading(),
         partlyReport({{"IMG_0416.JPG", dest + "/DCIM/100CANON", 0, 0, 512, 0, 57393 - 512},
                       {"IMG_0417.JPG", dest + "/DCIM/100CANON", 0, 0, 12288, 0, 2863104 - 12288}},
                      FsFamilyCode::ExFat)},
        // The same on FAT32, whose only such structure is its root folder.
        {"saving-report-fat32-root", CutShortHeading(),
         partlyReport({{"IMG_0416.JPG", dest + "/DCIM/100CANON", 0, 0, 512, 0, 57393 - 512}})},
        // Found in a cluster in use after the root could not be read: saved through the chain, which
        // ends before the size the photo's own bytes gave.
        {"saving-report-table-end", CutShortHeading(),
         partlyReport({{"(4608x3456)43.JPEG", dest + "/Raw Files/JPEG", 0, 0, 7 * 1024, 0, 0, 1017 * 1024},
                       {"(4608x3456)57.JPEG", dest + "/Raw Files/JPEG", 0, 0, 3000, 0, 0, 2863104 - 3000}})},
    };
    for (const auto &r : reports) {
        ExtendedMediumMessageDlg report;
        WriteHeadedMessage(report.textEdit, r.heading, r.text);
        report.show();
        QTest::qWait(300);
        ok = report.grab().save(folder + "/" + r.file + tag) && ok;
        // A report longer than the box: its end as well.
        QScrollBar *bar = report.textEdit->verticalScrollBar();
        if (bar->maximum() > 0) {
            bar->setValue(bar->maximum());
            QTest::qWait(100);
            ok = report.grab().save(folder + "/" + r.file + "-end" + tag) && ok;
        }
    }
    return ok;
}

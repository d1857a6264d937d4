// The reports of QSavingFilesThread at the end of a save: the files it could not write and why,
// and the files it wrote with parts the source could not give or that were left unread.

#include "recovery/QSavingFilesThread.h"

#include "media/SizeText.h"
#include "media/VolumeCodes.h"
#include "recovery/RecoveryStart.h"

#include <algorithm>

namespace {

// The deepest folder that holds both `a` and `b` (paths of the save's folders), one of them where
// the other lies in it.
QString CommonFolder(const QString &a, const QString &b)
{
    const QStringList left = a.split(u'/'), right = b.split(u'/');
    qsizetype same = 0;
    while (same < left.size() && same < right.size() && left[same] == right[same])
        ++same;
    return same == 1 && left.first().isEmpty() ? QStringLiteral("/") : left.first(same).join(u'/');
}

} // namespace

QString QSavingFilesThread::UnreadableReason()
{
    return tr("could not be read from the source");
}

QString QSavingFilesThread::StoppedReason()
{
    return tr("the recovery was stopped");
}

QString QSavingFilesThread::ChangedReason()
{
    return tr("it was changed or removed in the destination while it was saved");
}

QString QSavingFilesThread::UnsavedReportOf(const QList<UnsavedEntry> &unsaved, const SaveCut &cut)
{
    // One sentence per reason, in the order the reasons were met; the reason the save was cut short
    // on comes first, with the count written to the folder the user chose.
    QStringList reasons;
    if (!cut.reason.isEmpty())
        reasons << cut.reason;
    for (const UnsavedEntry &u : unsaved)
        if (!reasons.contains(u.reason))
            reasons << u.reason;
    QStringList parts;
    for (const QString &reason : std::as_const(reasons)) {
        int count = 0;
        QString folder;
        QStringList names;
        for (const UnsavedEntry &u : unsaved) {
            if (u.reason != reason)
                continue;
            // The folder they all lie in, or lie below.
            folder = count++ == 0 ? u.folder : CommonFolder(folder, u.folder);
            names << tr("%1 in %2").arg(u.name, u.folder);
        }
        if (count == 0)
            continue;
        QString part;
        if (reason == cut.reason) {
            // The files not written lie in many folders: the save is told from the folder chosen.
            const QString written =
                tr("%1 file(s) were written to %2.").arg(cut.written).arg(cut.destination);
            const QString left = tr("%1 file(s) were not written and are still marked.").arg(count);
            part = reason == StoppedReason()
                       ? tr("%1 The recovery was stopped: %2").arg(written, left)
                       : tr("%1 Then the destination took no more files (%2): %3").arg(written, reason, left);
        } else {
            part = tr("%1 file(s) could not be written to %2: %3. They are still marked.")
                       .arg(count)
                       .arg(folder, reason);
        }
        if (reason == UnreadableReason())
            part += u'\n' + names.join(u'\n');
        parts << part;
    }
    return parts.join(QStringLiteral("\n\n"));
}

QString QSavingFilesThread::ReportSizeText(uint64_t bytes)
{
    // Whole KB, rounded up, as the lists always gave them; a part smaller than that in bytes, which a
    // rounded "1 KB" would overstate.
    if (bytes < 1024)
        return bytes == 1 ? tr("1 byte") : tr("%1 bytes").arg(bytes);
    return tr("%1 KB").arg(bytes / 1024 + (bytes % 1024 ? 1 : 0));
}

QString QSavingFilesThread::PartlyReadReport() const
{
    const uint8_t family = m_bFat     ? FsFamilyCode::Fat
                           : m_bExFat ? FsFamilyCode::ExFat
                           : m_bNtfs  ? FsFamilyCode::Ntfs
                                      : FsFamilyCode::None;
    return PartlyReadReportOf(m_partlyRead, family);
}

QString QSavingFilesThread::PartlyReadReportOf(const QList<PartlyReadFile> &files, uint8_t fsFamily)
{
    const auto size = &QSavingFilesThread::ReportSizeText;
    // Zeros are told only where they were written; a file that ends early is told with what it holds.
    QStringList zeros{tr("Saved with unreadable parts, filled with zeros:")};
    QStringList cut{tr("Saved cut short, the rest could not be read:")};
    // Of FAT's own structures only a FAT32 root folder lies among the clusters (FAT12 and FAT16 keep
    // their root before them): a file's clusters can reach no other.
    QStringList structure{
        fsFamily == FsFamilyCode::Fat
            ? tr("Saved cut short where their clusters reach the volume's root folder, which holds no "
                 "file's data:")
            : tr("Saved cut short where their clusters reach the volume's own structures (its allocation "
                 "bitmap, up-case table or root folder), which hold no file's data:")};
    QStringList tableEnd{tr("Saved as far as the allocation table gives their clusters, short of the size "
                            "their own data gave:")};
    QStringList unfollowed{tr("Saved as one run from their first cluster, as no allocation table could be "
                              "read; what follows that cluster may be other files' data:")};
    const auto ofSaved = [&](const PartlyReadFile &f, uint64_t missing) {
        return tr("%1 in %2: %3 of %4 saved")
            .arg(f.name, f.folder, size(f.savedBytes), size(AddSaturating(f.savedBytes, missing)));
    };
    for (const PartlyReadFile &f : files) {
        if (f.zeroBytes != 0)
            zeros << tr("%1 in %2: %3").arg(f.name, f.folder, size(f.zeroBytes));
        if (f.cutBytes != 0)
            cut << ofSaved(f, f.cutBytes);
        if (f.structureBytes != 0)
            structure << ofSaved(f, f.structureBytes);
        if (f.tableEndBytes != 0)
            tableEnd << ofSaved(f, f.tableEndBytes);
        if (f.unfollowedBytes != 0)
            unfollowed << tr("%1 in %2: %3").arg(f.name, f.folder, size(f.unfollowedBytes));
    }
    QStringList parts;
    // The files kept as far as they were read when the save ended come first: they are still
    // marked, for a later save to read what is left. One group per reason.
    QStringList reasons;
    for (const PartlyReadFile &f : files)
        if (f.unreadBytes != 0 && !reasons.contains(f.unreadReason))
            reasons << f.unreadReason;
    for (const QString &reason : std::as_const(reasons)) {
        QStringList unread{reason == StoppedReason()
                               ? tr("Saved as far as they were read before the recovery was stopped, with zeros "
                                    "for the parts left unread; they are still marked:")
                               : tr("Saved as far as they were read before a write to the destination failed "
                                    "(%1), with zeros for the parts left unread; they are still marked:")
                                     .arg(reason)};
        for (const PartlyReadFile &f : files)
            if (f.unreadBytes != 0 && f.unreadReason == reason)
                unread << tr("%1 in %2: %3").arg(f.name, f.folder, size(f.unreadBytes));
        parts << unread.join(u'\n');
    }
    for (const QStringList *group : {&zeros, &cut, &structure, &tableEnd, &unfollowed})
        if (group->size() > 1)
            parts << group->join(u'\n');
    return parts.join(QStringLiteral("\n\n"));
}

QString QSavingFilesThread::PartlyReadHeadingOf(const QList<PartlyReadFile> &files)
{
    const auto any = [&files](auto test) { return std::any_of(files.cbegin(), files.cend(), test); };
    if (any([](const PartlyReadFile &f) { return f.zeroBytes != 0 || f.cutBytes != 0 || f.unreadBytes != 0; }))
        return PartlyReadHeading();
    if (any([](const PartlyReadFile &f) { return f.structureBytes != 0 || f.tableEndBytes != 0; }))
        return CutShortHeading();
    return UnfollowedHeading();
}

QString QSavingFilesThread::PartlyReadReportHeading() const
{
    return PartlyReadHeadingOf(m_partlyRead);
}

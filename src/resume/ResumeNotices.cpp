/*
 * Builds the texts the resume worker shows the user, each translated under the worker's context.
 * Counts are written with the default locale's digit grouping, and a system error number is shown
 * as the C library's message for it. Every function returns a finished string, so callers only
 * pass the counts, reasons or error numbers.
 */
#include "resume/ResumeNotices.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cstring>

QString ScanInfoOpenErrorText()
{
    return QCoreApplication::translate("QResumeRecoveryThread",
                                       "Unable to open file containing scan information");
}

QString ScanInfoInvalidText()
{
    return QCoreApplication::translate("QResumeRecoveryThread", "It is not a valid scan file.");
}

QString ChainTableUnreadableText()
{
    return QCoreApplication::translate("QResumeRecoveryThread",
                                       "The copy of the allocation table could not be read: not all found "
                                       "files are listed.");
}

QString EntriesMissingText(uint32_t read, uint32_t count)
{
    // A default-constructed QLocale follows the application's default locale, so 12345 may read as
    // 12,345 or 12.345.
    const QLocale locale;
    // The first number is the entries not read: read 7 of count 10 shows 3. The min keeps a read
    // above the count from wrapping the unsigned subtraction; it gives 0 instead.
    return QCoreApplication::translate("QResumeRecoveryThread",
                                       "The scan information file is incomplete: %1 of its %2 entries could "
                                       "not be read and are missing from the list.")
        .arg(locale.toString(qulonglong(count - std::min(read, count))), locale.toString(qulonglong(count)));
}

QString EntriesRefusedText(uint32_t refused, uint32_t count)
{
    const QLocale locale;
    return QCoreApplication::translate("QResumeRecoveryThread",
                                       "The scan information file is damaged: %1 of its %2 entries give the "
                                       "number of another entry and are not listed.")
        .arg(locale.toString(qulonglong(refused)), locale.toString(qulonglong(count)));
}

QString LayoutUnconfirmedText()
{
    return QCoreApplication::translate(
        "QResumeRecoveryThread", "The volume's boot sector could not be read, so where its files lie is "
                                 "not confirmed: saved files may hold wrong data.");
}

QString MediumUnconfirmedText(UnconfirmedReason why)
{
    // Only what was seen: another card of the scanned one's serial may hold one of its files.
    if (why == UnconfirmedReason::FilesChanged)
        return QCoreApplication::translate("QResumeRecoveryThread",
                                           "The media connected has the serial number and some files of the one "
                                           "scanned, but others differ: saved files may be wrong.");
    // QT_TRANSLATE_NOOP only marks the reason for extraction; it is translated when it is put into
    // the outer message. Any reason other than the two named below keeps this default text.
    const char *because = QT_TRANSLATE_NOOP("QResumeRecoveryThread", "its first files could not be read");
    if (why == UnconfirmedReason::NotSampled)
        because = QT_TRANSLATE_NOOP("QResumeRecoveryThread",
                                    "its first files could not be read when it was scanned");
    else if (why == UnconfirmedReason::NothingKept)
        because = QT_TRANSLATE_NOOP("QResumeRecoveryThread",
                                    "the scan information keeps no sample of it");
    return QCoreApplication::translate("QResumeRecoveryThread",
                                       "The media connected could not be confirmed as the one scanned: %1. "
                                       "Saved files may hold another card's data.")
        .arg(QCoreApplication::translate("QResumeRecoveryThread", because));
}

QString MediumNotToldText(RefusalReason refused)
{
    // Only CopySerial has a text of its own; FilesDiffer, and any other value, get the general
    // refusal.
    if (refused == RefusalReason::CopySerial)
        return QCoreApplication::translate("QResumeRecoveryThread",
                                           "The scan cannot be resumed: the files it found do not read on the "
                                           "media connected, whose boot sector copy has another serial number.");
    return QCoreApplication::translate("QResumeRecoveryThread",
                                       "The scan cannot be resumed: files it found hold other data on the media "
                                       "connected, and nothing tells it is the one scanned.");
}

QString MediaUndecidedText()
{
    return QCoreApplication::translate("QResumeRecoveryThread",
                                       "Several media connected match the one scanned, and none could be "
                                       "confirmed as it. Please connect only the media scanned.");
}

// std::strerror gives the C library's text for the number, e.g. ENOSPC its no-space message. It is
// decoded with the local 8-bit codec because that text is not known to be UTF-8.
QString TableNotRebuiltText(int error)
{
    return QCoreApplication::translate("QResumeRecoveryThread",
                                       "The allocation table could not be rebuilt: %1. The scan cannot be "
                                       "resumed.")
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

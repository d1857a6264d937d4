#include "scanners/CarvedFiles.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/HeaderList.h"
#include "media/RawFileSys.h"
#include "media/ScanResultsSink.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr size_t kNameUnits = 261;

void copyName(char16_t *out, size_t units, const QString &text)
{
    const size_t length = std::min<size_t>(size_t(text.size()), units - 1);
    std::memcpy(out, text.utf16(), length * sizeof(char16_t));
    out[length] = 0;
}

QByteArray fieldText(const char *field, size_t size)
{
    return QByteArray(field, qsizetype(strnlen(field, size)));
}

} // namespace

CarvedHit MakeCarvedHit(const char (&typeName)[16], uint64_t start, const DosDir &out)
{
    CarvedHit hit;
    std::memcpy(hit.typeName, typeName, sizeof hit.typeName);
    hit.start = start;
    hit.size = out.nSize;
    hit.embedded1Offset = out.nEmbedded1Offset;
    hit.embedded2Offset = out.nEmbedded2Offset;
    hit.embedded1Length = out.dwEmbedded1Length;
    hit.embedded2Length = out.dwEmbedded2Length;
    if (out.pDateText)
        hit.dateText = QByteArray(out.pDateText, qsizetype(strnlen(out.pDateText, 31)));
    return hit;
}

QString ScanClockText(uint64_t seconds, const QString &word)
{
    if (seconds == 0)
        return {};
    QString text;
    const uint64_t parts[] = {seconds / 3600, (seconds % 3600) / 60, seconds % 60};
    const char *const names[] = {"hours", "minutes", "seconds"};
    for (int i = 0; i < 3; ++i) {
        if (parts[i] != 0)
            text += QString::number(parts[i]) + QLatin1Char(' ') + QLatin1String(names[i]) + QLatin1Char(' ');
    }
    return text + word;
}

bool MatchCarvedSignatureAt(const uint8_t *data, size_t size, char *typeName, HeaderEntry *signatureOut,
                            DosDir *out, uint64_t sector, uint8_t *exactSize, RawFileSys *recogniser,
                            uint8_t drive, const UserTypeSizer &sizeUserType)
{
    GlobalApp::g_strFileTitle.clear();
    for (const HeaderEntry *h = theApp.g_pActiveHeaders; h && !theApp.g_bStop; h = h->pNext) {
        if (!h->Enabled || h->SignatureLength == 0 || h->SignatureLength > kMaxSignatureLength)
            continue;
        const size_t offset = h->SignatureOffset;
        if (offset > size || h->SignatureLength > size - offset ||
            std::memcmp(data + offset, h->Signature, h->SignatureLength) != 0)
            continue;
        if (!signatureOut)
            return true;
        bool accepted = false;
        if (h->FormatId >= kFirstUserFormatId) {
            accepted = sizeUserType && sizeUserType(*h, out);
            if (exactSize)
                *exactSize = 1;
        } else if (recogniser) {
            // The same FormatId table as the raw scan: every built-in id has its recogniser.
            accepted = recogniser->CallRecogniser(*h, out, drive, sector, exactSize, 0);
        }
        if (!accepted)
            continue;
        const QByteArray type = CarvedTypeName(h->Extension, sizeof h->Extension);
        std::memset(typeName, 0, 16);
        std::memcpy(typeName, type.constData(), size_t(std::min<qsizetype>(type.size(), 15)));
        *signatureOut = *h;
        return true;
    }
    return false;
}

void AddCarvedFileTo(const CarvedHit &hit, const char16_t *name, const CarvingPlan &plan,
                     std::vector<CarvedTypeFolder> &folders, uint64_t &nextId, const CarvingSignals &report)
{
    g_pCurrentScanResults = theApp.g_pScanResults;
    const QByteArray typeName = fieldText(hit.typeName, sizeof hit.typeName);
    QByteArray folderName = typeName;
    CarvedTypeFolder *folder = nullptr;
    // A folder takes its first file without counting it, then files while its count is below the cap.
    int suffix = 0;
    for (CarvedTypeFolder &f : folders) {
        if (folderName != fieldText(f.name, sizeof f.name))
            continue;
        if (f.fileCount < plan.typeFolderCap) {
            ++f.fileCount;
            folder = &f;
            break;
        }
        folderName = typeName + QByteArray::number(++suffix);
    }
    auto insert = [&](DosDir &record, const QString &text) {
        std::array<char16_t, kNameUnits> buffer{};
        copyName(buffer.data(), buffer.size(), text);
        if (g_pCurrentScanResults)
            g_pCurrentScanResults->AddFoundEntry(&record, buffer.data(), plan.fsCode, ScanResultsSink::KindCarved);
    };
    auto entriesFound = [&] {
        report.statusMsg();
        report.processInfo(QString::number(theApp.g_nFoundCount.load()) + QStringLiteral(" Entries Found"));
    };
    if (!folder) {
        if (theApp.g_nFoundCount == 0) {
            ++theApp.g_nFoldersFound;
            theApp.g_nFoundCount = 1;
            if (g_pCurrentScanResults)
                g_pCurrentScanResults->CreateRootEntry(plan.fsCode);
            report.statusMsg();
            report.processInfo(QStringLiteral("1 Entries Found"));
        }
        if (!theApp.g_bRawFilesFolderMade) {
            DosDir raw{};
            raw.bAttributes = 0x10;
            raw.bCarved = 1;
            raw.nId = nextId;
            raw.nStart = raw.nId;
            raw.nParentId = plan.rootId;
            insert(raw, QStringLiteral("Raw Files"));
            theApp.g_nRawFilesFolderId = raw.nId;
            theApp.g_bRawFilesFolderMade = 1;
            ++nextId;
            ++theApp.g_nFoundCount;
            ++theApp.g_nFoldersFound;
        }
        CarvedTypeFolder made;
        std::memcpy(made.name, folderName.constData(), size_t(std::min<qsizetype>(folderName.size(), 15)));
        made.parentId = theApp.g_nRawFilesFolderId;
        made.id = nextId++;
        folders.push_back(made);
        folder = &folders.back();
        DosDir record{};
        record.bAttributes = 0x10;
        record.bCarved = 1;
        record.nId = made.id;
        record.nStart = made.id;
        record.nParentId = made.parentId;
        insert(record, QString::fromLatin1(folderName));
        ++theApp.g_nFoundCount;
        ++theApp.g_nFoldersFound;
        entriesFound();
        report.stepProgress();
    }

    DosDir record{};
    record.bAttributes = 0x20;
    record.bCarved = 1;
    record.nStart = hit.start;
    record.nSize = hit.size;
    record.nEmbedded1Offset = hit.embedded1Offset;
    record.nEmbedded2Offset = hit.embedded2Offset;
    record.dwEmbedded1Length = hit.embedded1Length;
    record.dwEmbedded2Length = hit.embedded2Length;
    record.pDateText = hit.dateText.isEmpty() ? nullptr : DosDirDateText(hit.dateText);
    record.nId = nextId++;
    record.nParentId = folder->id;

    QString text;
    if (name && WideStrLen255(name) > 0)
        text = QString::fromUtf16(name, qsizetype(WideStrLen255(name)));
    else if (!GlobalApp::g_strFileTitle.isEmpty())
        text = GlobalApp::g_strFileTitle;
    else
        text = QString::number(hit.start);
    text += QLatin1Char('.') + QString::fromLatin1(typeName);

    ++theApp.g_nFoundCount;
    ++theApp.g_nFilesFound;
    theApp.g_nTotalBytesFound += hit.size;
    insert(record, text);
    entriesFound();
    report.stepProgress();
}

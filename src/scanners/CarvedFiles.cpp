#include "scanners/CarvedFiles.h"

#include "media/GlobalApp.h"
#include "media/HeaderList.h"
#include "media/RawFileSys.h"

#include <algorithm>
#include <cstring>

QString CarvingClockText(uint64_t seconds, const QString &word)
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

bool MatchCarvingSignature(const uint8_t *data, size_t size, char *typeName, HeaderEntry *signatureOut,
                           DosDir *out, RawFileSys *recogniser, uint8_t drive, uint64_t sector,
                           uint8_t *exactSize, const std::function<bool(const HeaderEntry &)> &sizeUserType)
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
            accepted = sizeUserType && sizeUserType(*h);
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

CarvedTypeFolder *TakeCarvedTypeFolder(std::vector<CarvedTypeFolder> &folders, const char *typeName,
                                       QByteArray &folderName)
{
    const QByteArray type(typeName, qsizetype(strnlen(typeName, 16)));
    folderName = type;
    // A full folder (2,501 files: its first one is not counted) continues as JPEG1, JPEG2 ...
    int suffix = 0;
    for (CarvedTypeFolder &f : folders) {
        if (folderName != QByteArray(f.name, qsizetype(strnlen(f.name, sizeof f.name))))
            continue;
        if (f.fileCount < CDosPartition::kTypeFolderCap) {
            ++f.fileCount;
            return &f;
        }
        folderName = type + QByteArray::number(++suffix);
    }
    return nullptr;
}

QString CarvedFileName(const CarvedHit &hit, const char16_t *name)
{
    QString text;
    if (name && WideStrLen255(name) > 0)
        text = QString::fromUtf16(name, qsizetype(WideStrLen255(name)));
    else if (!GlobalApp::g_strFileTitle.isEmpty())
        text = GlobalApp::g_strFileTitle;
    else
        text = QString::number(hit.start);
    return text + QLatin1Char('.') + QString::fromLatin1(hit.typeName, qsizetype(strnlen(hit.typeName, 16)));
}

void CopyNameUnits(char16_t *out, size_t units, const QString &text)
{
    if (units == 0)
        return;
    const size_t length = std::min<size_t>(size_t(text.size()), units - 1);
    std::memcpy(out, text.utf16(), length * sizeof(char16_t));
    out[length] = 0;
}

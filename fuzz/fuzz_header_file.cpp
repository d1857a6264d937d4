// libFuzzer entry: "HeaderFile.cfg" as the program loads it. The input is written as the file and
// loaded; the loaded list is then used as the program uses it: looked up by extension, given the
// next user FormatId, turned into carved type names, and matched against the input's first sector
// with every record selected. Build and run: see CMakeLists.txt.

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/HeaderList.h"
#include "media/RawFileSys.h"
#include "scanners/CDosPartition.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <memory>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    theApp.g_strHeaderFilePath = QDir::tempPath() + QStringLiteral("/quarvel-fuzz-%1.cfg").arg(getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    {
        QFile file(theApp.g_strHeaderFilePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            return 0;
    }
    LoadHeaderList();

    HeaderListHasExtension(QStringLiteral("JPG"));
    NextUserFormatId();
    HeaderListCount(theApp.g_pHeaderList);
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext) {
        HeaderEntryName(*h);
        HeaderEntryExtension(*h);
        CarvedTypeName(h->Extension, sizeof h->Extension);
        SerializeHeaderRecord(*h);
        h->Enabled = 1;
    }

    auto step = std::make_unique<uint8_t[]>(512);
    std::memset(step.get(), 0, 512);
    std::memcpy(step.get(), data, std::min<size_t>(size, 512));
    for (int previewOnly = 0; previewOnly < 2; ++previewOnly) {
        RawFileSys raw;
        DosDir out{};
        uint8_t exact = 0;
        raw.IdentifyHeader(step.get(), &out, 0x80, 0, &exact, previewOnly);
    }
    FreeHeaderLists();
    return 0;
}

// libFuzzer entry: what an update server and the partner key hand the update check and the download.
// The input is three parts (InputParts.h): the installed Version text, the version file, the
// "<package>.sha256" file. The verdict must be consistent: a newer version named is a number
// greater than the installed one, a major one has a greater first number, and a checksum is 32 bytes
// or nothing. Build and run: see CMakeLists.txt.
//
// fuzz-max-len: 8192
// fuzz-seeds: update

#include "InputParts.h"
#include "settings/UpdateVersion.cpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<QByteArray> parts = SplitInputParts(data, size, 3);
    const QString installed = QString::fromUtf8(InputPart(parts, 0));
    const QByteArray versionFile = InputPart(parts, 1);

    const UpdateVerdict verdict = EvaluateVersionFile(versionFile, installed);
    const VersionText current = LeadingVersion(installed);
    if (verdict.valid == current.number.isNull())
        std::abort();
    if (verdict.minorUpdate) {
        const VersionText offered = LeadingVersion(verdict.newVersion);
        if (offered.number.isNull() || offered.text != verdict.newVersion ||
            QVersionNumber::compare(offered.number.normalized(), current.number.normalized()) <= 0 ||
            offered.number.majorVersion() > current.number.majorVersion())
            std::abort();
    }
    if (!verdict.valid && (verdict.majorUpdate || verdict.minorUpdate))
        std::abort();
    const VersionFileLines lines = ReadVersionFileLines(versionFile);
    for (const QString *line : {&lines.line1, &lines.line2}) {
        const VersionText v = LeadingVersion(*line);
        if (!v.number.isNull() && !line->startsWith(v.text))
            std::abort();
    }

    const QByteArray hash = ReadChecksumFile(InputPart(parts, 2));
    if (!hash.isEmpty() && hash.size() != 32)
        std::abort();
    return 0;
}

// Build-time tool: turns the reviewable signature table (signatures.tsv) into the binary
// HeaderFile.cfg the program loads: 321-byte records, numbers big-endian. It refuses a table the
// program could not use, so a bad row fails the build instead of a scan.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every field offset written below, from the name at 8 to the group byte at 320, lies inside this
// length.
constexpr size_t kRecordSize = 321;
// The rows must cover every FormatId from 0 to this value, and the last row must carry it.
constexpr int kLastBuiltInFormatId = 109;

std::vector<std::string> splitTabs(const std::string &line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

// Only plain decimal digits are accepted, with no sign or spaces. At most nine digits keep v below
// 10^9, so it cannot overflow before the max check. For example, "512" with max 511 is refused.
bool parseNumber(const std::string &text, long max, long &out)
{
    if (text.empty() || text.size() > 9)
        return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v > max)
        return false;
    out = v;
    return true;
}

// Reads space-separated two-digit pairs such as "FF D8". An empty text yields no bytes yet returns
// true, which is why the caller also checks sig.empty().
bool parseHex(const std::string &text, std::vector<uint8_t> &out)
{
    std::istringstream in(text);
    std::string byte;
    while (in >> byte) {
        if (byte.size() != 2)
            return false;
        unsigned v = 0;
        for (char c : byte) {
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= unsigned(c - '0');
            else if (c >= 'A' && c <= 'F')
                v |= unsigned(c - 'A' + 10);
            else if (c >= 'a' && c <= 'f')
                v |= unsigned(c - 'a' + 10);
            else
                return false;
        }
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// Both writers put the high byte first, so 0x0102 at 268 stores 01 then 02.
void put16(std::vector<uint8_t> &r, size_t at, uint32_t v)
{
    r[at] = uint8_t(v >> 8);
    r[at + 1] = uint8_t(v);
}

void put32(std::vector<uint8_t> &r, size_t at, uint32_t v)
{
    r[at] = uint8_t(v >> 24);
    r[at + 1] = uint8_t(v >> 16);
    r[at + 2] = uint8_t(v >> 8);
    r[at + 3] = uint8_t(v);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: make_headerfile signatures.tsv HeaderFile.cfg\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << argv[1] << ": cannot open\n";
        return 1;
    }
    std::vector<uint8_t> out;
    std::set<long> formatIds;
    long lastFormatId = -1;
    std::string line;
    int lineNo = 0;
    // Reports the file and current line, then returns 1, so each check can end main with return
    // fail(...).
    auto fail = [&](const std::string &why) {
        std::cerr << argv[1] << ":" << lineNo << ": " << why << "\n";
        return 1;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // Drops the carriage return of a CRLF line; otherwise the last field would end in it and
        // fail the 0-or-1 check.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const auto f = splitTabs(line);
        // A trailing tab with nothing after it adds no field, because getline stops at the end of
        // the text. Such a row therefore counts six fields.
        if (f.size() != 7)
            return fail("expected 7 tab-separated fields");
        const std::string &name = f[0], &ext = f[1];
        long offset = 0, formatId = 0, group = 0, enabled = 0;
        std::vector<uint8_t> sig;
        if (name.empty() || name.size() > 259)
            return fail("name must be 1..259 characters");
        if (ext.empty() || ext.size() > 15)
            return fail("extension must be 1..15 characters");
        if (!parseNumber(f[2], 511, offset))
            return fail("offset must be 0..511");
        if (!parseHex(f[3], sig) || sig.empty() || sig.size() > 15)
            return fail("signature must be 1..15 hex bytes");
        if (!parseNumber(f[4], kLastBuiltInFormatId, formatId))
            return fail("FormatId must be 0..109");
        if (!parseNumber(f[5], 255, group) || (group != 6 && group != 5 && group != 3))
            return fail("group must be 6, 5 or 3");
        if (!parseNumber(f[6], 1, enabled))
            return fail("enabled must be 0 or 1");

        // The record starts all zero, so the name, extension and signature areas are zero-padded
        // past their lengths.
        std::vector<uint8_t> r(kRecordSize, 0);
        std::copy(name.begin(), name.end(), r.begin() + 8);
        put16(r, 268, uint32_t(name.size()));
        std::copy(ext.begin(), ext.end(), r.begin() + 272);
        put16(r, 288, uint32_t(ext.size()));
        put32(r, 292, uint32_t(offset));
        r[296] = uint8_t(sig.size());
        std::copy(sig.begin(), sig.end(), r.begin() + 297);
        r[312] = uint8_t(enabled);
        r[313] = 1;
        r[314] = uint8_t(formatId);
        put32(r, 315, 0);
        r[319] = 1;
        r[320] = uint8_t(group);
        out.insert(out.end(), r.begin(), r.end());
        // A FormatId may appear on several rows; the set only records that each id occurs at least
        // once.
        formatIds.insert(formatId);
        lastFormatId = formatId;
    }
    // Runs after the whole table is read, so the message names the id rather than a line.
    for (long id = 0; id <= kLastBuiltInFormatId; ++id) {
        if (!formatIds.count(id)) {
            std::cerr << argv[1] << ": no row for FormatId " << id << "\n";
            return 1;
        }
    }
    // A user type takes the last record's FormatId + 1; it must land above every built-in one.
    if (lastFormatId != kLastBuiltInFormatId) {
        std::cerr << argv[1] << ": the last row must carry FormatId " << kLastBuiltInFormatId << "\n";
        return 1;
    }
    // The bytes go to a side file that is renamed only after a successful write, so a failed write
    // never reaches argv[2].
    const std::string tmp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(out.data()), std::streamsize(out.size()));
        if (!file)
            return 1;
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0)
        return 1;
    return 0;
}

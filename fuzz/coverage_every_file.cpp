// Links every compiled file of the fuzz libraries for the coverage replay: an entry that reads
// nothing, only there to carry the coverage map of the files no entry links. See fuzz/CMakeLists.txt.

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *, size_t)
{
    return 0;
}

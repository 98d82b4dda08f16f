// The file comparison of KOLV_CompareAscii and KOLV_CompareBinary: any two
// files, read whole (text) or block by block (binary).  The input is compared
// with itself, which must find no difference, and its first part with the
// rest, split where the first byte says.
#include <cstdlib>
#include <string>

#include "KOLV_FileCompare.h"
#include "kolv_fuzz.h"

namespace {

// A second input file beside the one KOLV_FuzzFile writes.
std::string SecondFile(const uint8_t* data, size_t size) {
    static std::string path;
    if (path.empty()) path = std::string(KOLV_FuzzFile(nullptr, 0)) + ".second";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit([] { std::remove(path.c_str()); });
    }
    return path;
}

}  // namespace

int KOLV_FuzzCompareFiles(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    // An empty file cannot be read for a comparison: status 1, no fault.
    int status = -1;
    KOLV_FuzzCall([&] { status = KOLV_CompareAscii(path, path, 0.0); });
    if (size > 0 && status != KOLV_CompareSame) std::abort();
    KOLV_FuzzCall([&] { status = KOLV_CompareBinary(path, path); });
    if (size > 0 && status != KOLV_CompareSame) std::abort();

    const size_t split = size > 0 ? data[0] % (size + 1) : 0;
    const std::string second = SecondFile(data + split, size - split);
    const char* first = KOLV_FuzzFile(data, split);
    KOLV_FuzzCall([&] {
        KOLV_CompareAscii(first, second.c_str(), 0.5);
        KOLV_CompareAscii(second.c_str(), first, 1e-6);
        KOLV_CompareBinary(first, second.c_str());
    });
    return 0;
}

// The pattern-set reader of the GSF-aware core library on GSF files: a GSF
// image file read with its present channels as features and again with an
// ARFF header of feature expressions (channels, angles, position, date), and
// a GSF feature file.  A set read whole must be consistent, every value is
// read, and every row is formatted as the ARFF writer formats it.
//
// The GSF library ends the program on some damaged files; the set is then
// made inside the guarded call, so that what it held is released with the
// rest and the set itself is forgotten.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "KOLV_PatternSet.h"
#include "kolv_fuzz.h"

namespace {

// Every pixel becomes a pattern: sets beyond this are not formatted (the
// reader has been exercised already).
const int kMaxWriteBack = 1 << 16;

const char kHeader[] =
    "@relation fuzz\n"
    "@attribute ch1:0:255 real\n"
    "@attribute (ch1+ch2):7:7 real\n"
    "@attribute ch2*lat:-1:1 real\n"
    "@attribute sz+vz+az-lon:0:360 real\n"
    "@attribute julian_day+year:0:0 real\n"
    "@attribute class {0, 1}\n"
    "@data\n";

// The header file, in a directory of this process's own.  The grids of the
// pixel records are looked for where the environment says: nowhere here.
const std::string& HeaderPath() {
    static std::string path;
    if (path.empty()) {
        for (const char* name : {"GSF_DATA_DIR", "EPA_DATA_DIR", "CC_DATA_DIR"}) unsetenv(name);
        const std::string& directory = KOLV_FuzzDirectory();
        path = directory + "/header.arff";
        FILE* out = std::fopen(path.c_str(), "w");
        if (!out || std::fputs(kHeader, out) < 0 || std::fclose(out) != 0) {
            std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
            std::abort();
        }
    }
    return path;
}

void Fail(const char* what, const KOLV_PatternSet& set) {
    std::fprintf(stderr, "fuzz: %s (attributes %zu, data size %d, pattern size %d, class %d)\n",
                 what, set.mAttributes.size(), set.mDataSize, set.mPatternSize, set.mClassId);
    std::abort();
}

void UseSet(const KOLV_PatternSet& set) {
    if (set.mDataSize < 0 || static_cast<size_t>(set.mDataSize) != set.mAttributes.size())
        Fail("data size is not the attribute count", set);
    if (set.mClassId != set.mDataSize - 1) Fail("class attribute not last", set);
    if (set.mPatternSize != set.mDataSize - 1) Fail("pattern size does not follow the class", set);
    for (const KOLV_PatternSet::Row& row : set.mPatterns) {
        if (!row) Fail("a row without values", set);
        KOLV_FuzzTouch(row.get(), static_cast<size_t>(set.mDataSize));
    }
    if (set.NumPatterns() > kMaxWriteBack) return;
    std::string line;
    for (const KOLV_PatternSet::Row& row : set.mPatterns) {
        line.clear();
        set.AppendPatternLine(row.get(), line);
    }
}

// Reads the file as KOLV_SvmApply does (header may be null) and uses the set.
void ReadAndUse(const char* path, char* header) {
    KOLV_PatternSet* set = nullptr;
    bool read = false;
    if (!KOLV_FuzzCall([&] {
            set = new KOLV_PatternSet;
            read = set->ReadFile(path, "class", header);
        }))
        return;  // the set was released with everything else the call held
    if (read) UseSet(*set);
    delete set;
}

}  // namespace

int KOLV_FuzzPatternSetGsfFile(const uint8_t* data, size_t size) {
    const std::string& header = HeaderPath();
    // Other files take the plain readers, which have targets of their own.
    if (size < 3 || std::string(reinterpret_cast<const char*>(data), 3) != "GSF") return 0;
    const char* path = KOLV_FuzzFile(data, size);
    ReadAndUse(path, nullptr);
    const bool featureFile =
        size >= 19 && std::string(reinterpret_cast<const char*>(data), 19) ==
                          std::string("GSF_FEATURE_HEADER", 19);
    if (!featureFile) {
        std::vector<char> name(header.begin(), header.end());
        name.push_back('\0');
        ReadAndUse(path, name.data());
    }
    return 0;
}

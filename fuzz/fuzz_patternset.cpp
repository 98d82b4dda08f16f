// ARFF text and the binary pattern file.  A set read whole must be
// consistent (every row as wide as the attribute list, the class index
// inside it), every value is read, and every row is formatted as an ARFF data
// line the way the converters write it, which looks up the category of every nominal
// value.  The ARFF bytes are also read as the header file that trainers
// append to their model files.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KOLV_PatternSet.h"
#include "kolv_fuzz.h"

namespace {

void Fail(const char* what, const KOLV_PatternSet& set) {
    std::fprintf(stderr, "fuzz: %s (attributes %zu, data size %d, pattern size %d, class %d)\n",
                 what, set.mAttributes.size(), set.mDataSize, set.mPatternSize, set.mClassId);
    std::abort();
}

void CheckSet(const KOLV_PatternSet& set) {
    if (set.mDataSize < 0 || static_cast<size_t>(set.mDataSize) != set.mAttributes.size())
        Fail("data size is not the attribute count", set);
    if (set.mClassId < -1 || set.mClassId >= set.mDataSize) Fail("class index outside", set);
    if (set.mPatternSize != set.mDataSize - (set.mClassId >= 0 ? 1 : 0))
        Fail("pattern size does not follow the class", set);
    for (const KOLV_PatternSet::Row& row : set.mPatterns) {
        if (!row && set.mDataSize > 0) Fail("a row without values", set);
        KOLV_FuzzTouch(row.get(), static_cast<size_t>(set.mDataSize));
    }
}

// The data lines of the ARFF writer (kept in memory: the file writer's large
// buffer would cost more than the read under the sanitizers).
void WriteBack(const KOLV_PatternSet& set) {
    std::string line;
    for (const KOLV_PatternSet::Row& row : set.mPatterns) {
        line.clear();
        set.AppendPatternLine(row.get(), line);
    }
}

}  // namespace

int KOLV_FuzzArffText(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    {
        KOLV_PatternSet set;
        bool read = false;
        // As ReadFile reads ARFF text: the class attribute then moves last.
        if (KOLV_FuzzCall([&] {
                read = set.ReadTxtFile(path, "class");
                set.MakeClassLast();
            }) &&
            read) {
            CheckSet(set);
            WriteBack(set);
        }
    }
    {
        KOLV_PatternSet header;
        std::vector<char> name(path, path + std::char_traits<char>::length(path) + 1);
        bool read = false;
        if (KOLV_FuzzCall([&] { read = header.ExtractARFFHeaderInfo(name.data()); }) && read)
            CheckSet(header);
    }
    return 0;
}

int KOLV_FuzzPatternBinFile(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    KOLV_PatternSet set;
    bool read = false;
    if (KOLV_FuzzCall([&] {
            read = set.ReadBinFile(path, "class");
            set.MakeClassLast();
        }) &&
        read) {
        CheckSet(set);
        WriteBack(set);
    }
    return 0;
}

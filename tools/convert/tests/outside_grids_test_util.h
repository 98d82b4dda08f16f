// Model files of full size (361 lines of 576 records of 289 floats) written
// sparse: zeros but for marker values, so a 240 MB file costs no disk.
#ifndef KOLV_OUTSIDE_GRIDS_TEST_UTIL_H
#define KOLV_OUTSIDE_GRIDS_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace grids_test {

const long long kGadsLineBytes = 576LL * 289 * 4;
const long long kGadsFileBytes = 361 * kGadsLineBytes;

struct GadsMarker {
    int line;    // file line, 0 first
    int record;  // record within the line (the column)
    int value;   // value within the record
    float number;
};

// A model file of `size` bytes, all zeros but the markers that fit (native
// floats, as the file holds them).
inline void WriteSparseGads(const std::string& path, const std::vector<GadsMarker>& markers,
                            long long size = kGadsFileBytes) {
    { std::ofstream create(path, std::ios::binary); }
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    for (const GadsMarker& m : markers) {
        const long long at = m.line * kGadsLineBytes + (m.record * 289LL + m.value) * 4;
        if (at + 4 > size) continue;
        char bytes[4];
        memcpy(bytes, &m.number, 4);
        file.seekp(at);
        file.write(bytes, 4);
    }
    ASSERT_TRUE(file.good());
}

// The pixel (x, y, z) of a 576 x 361 image binary file.
inline float GadsPixel(const std::string& path, int x, int y, int z) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(16 + ((z * 361LL + y) * 576 + x) * 4);
    char bytes[4] = {};
    file.read(bytes, 4);
    EXPECT_TRUE(file.good()) << path;
    float value;
    memcpy(&value, bytes, 4);
    return value;
}

// The first `count` bytes of a file.
inline std::string FileStart(const std::string& path, size_t count) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes(count, '\0');
    file.read(&bytes[0], static_cast<std::streamsize>(count));
    bytes.resize(static_cast<size_t>(file.gcount()));
    return bytes;
}

}  // namespace grids_test

#endif

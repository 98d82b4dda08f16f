// The colour table file and the GIF readers.  A colour table read whole
// quantises values the way the GIF writer does (every slot's interval ends
// and the values around them, and values that are not numbers); a GIF read
// whole has every value it claims visited.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "KOLV_ColorTable.h"
#include "KOLV_Gif.h"
#include "kolv_fuzz.h"

namespace {

// A slot other than 0 is only given to a value its interval holds.
void CheckLookup(const KOLV_ColorTable& table, float value) {
    // LookupIndex must return an index that fits a 256-entry GIF palette. Slot 0 skips the
    // interval check, so a value that no slot holds, such as NaN, may land there without failing.
    const int slot = table.LookupIndex(value);
    if (slot < 0 || slot > 255) std::abort();
    if (slot != 0 && !(table.mLow[slot] <= value && value <= table.mHigh[slot])) std::abort();
}

}  // namespace

// Reads the bytes as a colour table text file. A call that ends inside the guarded call, or a read
// that returns false, counts as a refusal.
int KOLV_FuzzColorTableFile(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    KOLV_ColorTable table(0.0f, 1.0f);
    bool read = false;
    if (!KOLV_FuzzCall([&] { read = table.ReadTxtFile(path); }) || !read) return 0;
    if (table.mNumSlots < 0 || table.mNumSlots > 256) std::abort();
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1.0f,
                                 -1.0f,
                                 std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::lowest(),
                                 std::numeric_limits<float>::denorm_min()};
    // Probes all 256 slots, whatever mNumSlots says. It takes both interval ends and the nearest
    // float on either side of each, giving 256 × 2 × 3 = 1536 values. With the ten fixed values
    // that makes 1546.
    for (int s = 0; s < 256; ++s) {
        for (float end : {table.mLow[s], table.mHigh[s]}) {
            values.push_back(end);
            values.push_back(std::nextafter(end, -std::numeric_limits<float>::infinity()));
            values.push_back(std::nextafter(end, std::numeric_limits<float>::infinity()));
        }
    }
    KOLV_FuzzCall([&] {
        for (float v : values) CheckLookup(table, v);
        // The probes form one row whose width is the probe count and whose height is 1. The writer
        // therefore quantises every probe through this same table.
        KOLV_WriteGif("/dev/null", &table, int(values.size()), 1, values.data());
    });
    return 0;
}

int KOLV_FuzzGifFile(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    // Each GIF is read twice, first with keep false and then with keep true. The bound on each
    // value depends on that flag.
    for (bool keep : {false, true}) {
        int width = -1, height = -1;
        float* values = nullptr;
        if (!KOLV_FuzzCall([&] { values = KOLV_ReadGif(path, width, height, keep); }) || !values)
            return 0;
        std::unique_ptr<float[]> owned(values);
        if (width < 1 || height < 1) std::abort();
        // Both factors are widened to size_t before multiplying, so two large int dimensions
        // cannot overflow int.
        const size_t count = size_t(width) * size_t(height);
        KOLV_FuzzTouch(values, count);
        for (size_t i = 0; i < count; ++i)
            if (!(values[i] >= 0.0f && values[i] <= (keep ? 255.0f : 1.0f))) std::abort();
    }
    return 0;
}

int KOLV_FuzzColorGifFile(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    int width = -1, height = -1;
    float *red = nullptr, *green = nullptr, *blue = nullptr;
    bool read = false;
    if (!KOLV_FuzzCall([&] {
            read = KOLV_ReadColorGif(path, width, height, red, green, blue, false);
        }) ||
        !read)
        return 0;
    // Each colour array is owned from here on, so every return below frees all three.
    std::unique_ptr<float[]> r(red), g(green), b(blue);
    if (width < 1 || height < 1) std::abort();
    const size_t count = size_t(width) * size_t(height);
    KOLV_FuzzTouch(red, count);
    KOLV_FuzzTouch(green, count);
    KOLV_FuzzTouch(blue, count);
    return 0;
}

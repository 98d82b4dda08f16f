// GIF test helpers: decoding a GIF with libgd's own calls (palette indices
// and palette, never bytes), and a small GIF assembled byte by byte without
// libgd's encoder.
#ifndef KOLV_GIF_TEST_UTIL_H
#define KOLV_GIF_TEST_UTIL_H

#include <gd.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kolv_testing.h"

namespace gif_test {

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<int> index;  // x fastest
    int colors = 0;          // entries of the file's global colour table
    std::vector<int> red, green, blue;
};

// Decodes the GIF file at path; a failed decode is a test failure.
inline Decoded Decode(const std::string& path) {
    std::string bytes = kolv_test::ReadFile(path);
    Decoded d;
    gdImagePtr im = gdImageCreateFromGifPtr(int(bytes.size()), bytes.data());
    EXPECT_NE(im, nullptr) << path << " does not decode";
    if (!im) return d;
    d.width = im->sx;
    d.height = im->sy;
    for (int y = 0; y < im->sy; ++y) {
        for (int x = 0; x < im->sx; ++x) d.index.push_back(gdImageGetPixel(im, x, y));
    }
    // The decoder drops unused entries from the end of colorsTotal but keeps
    // their colours; the table's size is read from the screen descriptor.
    const unsigned char packed = static_cast<unsigned char>(bytes.size() > 10 ? bytes[10] : 0);
    d.colors = (packed & 0x80) ? 2 << (packed & 7) : 0;
    for (int i = 0; i < gdMaxColors; ++i) {
        d.red.push_back(im->red[i]);
        d.green.push_back(im->green[i]);
        d.blue.push_back(im->blue[i]);
    }
    gdImageDestroy(im);
    return d;
}

// The colour of palette entry i as {red, green, blue}.
inline std::vector<int> Colour(const Decoded& d, int i) {
    return {d.red[size_t(i)], d.green[size_t(i)], d.blue[size_t(i)]};
}

// The pixels and palette of the assembled GIF.
const std::vector<int> kAssembledIndex = {1, 0, 2, 3, 1, 0};
const int kAssembledPalette[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {10, 20, 30}};

// A 3 x 2 GIF89a with a four-colour global table, a graphic control and a
// comment extension, and LZW data of 3-bit codes with a clear code before
// every pixel, so no code table is ever built.
inline std::string AssembledGif() {
    kolv_test::ByteWriter b;
    b.raw("GIF89a").i16(3).i16(2).i8(int8_t(0x81)).i8(0).i8(0);
    for (const auto& c : kAssembledPalette) b.i8(int8_t(c[0])).i8(int8_t(c[1])).i8(int8_t(c[2]));
    b.raw(std::string("\x21\xF9\x04\x00\x00\x00\x00\x00", 8));
    b.raw(std::string("\x21\xFE\x05hello\x00", 9));
    b.i8(0x2C).i16(0).i16(0).i16(3).i16(2).i8(0);

    const int kClear = 4, kEnd = 5;
    std::vector<int> codes;
    for (int p : kAssembledIndex) {
        codes.push_back(kClear);
        codes.push_back(p);
    }
    codes.push_back(kEnd);
    std::string data;
    unsigned bits = 0, count = 0;
    for (int code : codes) {  // least significant bit first
        bits |= unsigned(code) << count;
        count += 3;
        while (count >= 8) {
            data += char(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) data += char(bits & 0xFF);
    b.i8(2).i8(int8_t(data.size())).raw(data).i8(0);
    b.i8(0x3B);
    return b.bytes();
}

}  // namespace gif_test

#endif

// Small images for the image-family tests, assembled and taken apart byte by
// byte so that the tests do not lean on the image class's own file code.
#ifndef KOLV_IMAGE_TEST_UTIL_H
#define KOLV_IMAGE_TEST_UTIL_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "KOLV_Image.h"
#include "kolv_testing.h"

namespace image_test {

struct Pixels {
    int w = 0, h = 0, d = 0;
    std::vector<float> v;  // x fastest, then y, then z
    float at(int x, int y, int z = 0) const { return v[x + size_t(y) * w + size_t(z) * w * h]; }
};

inline Pixels Make(int w, int h, int d, std::vector<float> v) {
    Pixels p;
    p.w = w;
    p.h = h;
    p.d = d;
    p.v = std::move(v);
    return p;
}

// An image whose every pixel is `value`.
inline Pixels Filled(int w, int h, int d, float value) {
    return Make(w, h, d, std::vector<float>(size_t(w) * h * d, value));
}

// Sets pixel (x, y) of plane z.
inline void Set(Pixels& p, int x, int y, float value, int z = 0) {
    p.v[x + size_t(y) * p.w + size_t(z) * p.w * p.h] = value;
}

// The bytes of an image binary file: magic, three sizes, the pixels.
inline std::string BinBytes(const Pixels& p) {
    kolv_test::ByteWriter b;
    b.i32(0xABCD).i32(p.w).i32(p.h).i32(p.d);
    for (float f : p.v) b.f32(f);
    return b.bytes();
}

// Takes an image binary file of this machine's order apart; an empty image
// (w = 0) when the bytes are not one.
inline Pixels ParseBin(const std::string& bytes) {
    Pixels p;
    if (bytes.size() < 16) return p;
    int32_t head[4];
    std::memcpy(head, bytes.data(), 16);
    const size_t n = size_t(head[1]) * head[2] * head[3];
    if (head[0] != 0xABCD || bytes.size() != 16 + 4 * n) return p;
    p.w = head[1];
    p.h = head[2];
    p.d = head[3];
    p.v.resize(n);
    if (n) std::memcpy(p.v.data(), bytes.data() + 16, 4 * n);
    return p;
}

inline void SaveBin(const std::string& path, const Pixels& p) {
    kolv_test::WriteFile(path, BinBytes(p));
}

// An image text file: sizes, then the values.
inline void SaveTxt(const std::string& path, const Pixels& p) {
    std::string text =
        std::to_string(p.w) + " " + std::to_string(p.h) + " " + std::to_string(p.d) + "\n";
    for (float f : p.v) text += " " + std::to_string(f);
    text += "\n";
    kolv_test::WriteFile(path, text);
}

inline uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

inline float FromBits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

inline KOLV_Image ToImage(const Pixels& p) {
    KOLV_Image image(KOLV_Point(p.w, p.h, p.d));
    if (!p.v.empty()) std::memcpy(image.mData, p.v.data(), p.v.size() * sizeof(float));
    return image;
}

inline Pixels FromImage(const KOLV_Image& image) {
    const size_t n = size_t(image.mSize.mX) * image.mSize.mY * image.mSize.mZ;
    return Make(image.mSize.mX, image.mSize.mY, image.mSize.mZ,
                std::vector<float>(image.mData, image.mData + n));
}

// A 40 x 40 image of whole levels: two triangular modes (levels 40..60 peaking
// at 50, levels 150..200 peaking at 175), 126 pixels of level 0 and one of
// 255, so that the min-max rescale to 0..255 leaves every value as it is.
inline Pixels BimodalLevels() {
    std::vector<float> sorted;
    auto add = [&](int level, int count) {
        for (int i = 0; i < count; ++i) sorted.push_back(float(level));
    };
    add(0, 126);
    for (int i = 40; i <= 60; ++i) add(i, 11 - (i > 50 ? i - 50 : 50 - i));
    for (int i = 150; i <= 200; ++i) add(i, 2 * (26 - (i > 175 ? i - 175 : 175 - i)));
    add(255, 1);
    // Spread the levels over the image (7 is prime to 1600).
    std::vector<float> v(sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i) v[(i * 7) % sorted.size()] = sorted[i];
    return Make(40, 40, 1, v);
}

}  // namespace image_test

#endif

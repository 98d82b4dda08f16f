// Small images for the texture tests.
#ifndef KOLV_TEXTURE_TEST_UTIL_H
#define KOLV_TEXTURE_TEST_UTIL_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KOLV_Image.h"

namespace texture_test {

// An image of the given size whose pixel (x, y, z) is f(x, y, z).
inline KOLV_Image MakeImage(int w, int h, int d, const std::function<float(int, int, int)>& f) {
    KOLV_Image image(KOLV_Point(w, h, d));
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.mData[x + y * w + z * w * h] = f(x, y, z);
    return image;
}

// Reproducible noise in [0, 1).
inline float Noise(uint32_t seed) {
    seed = seed * 747796405u + 2891336453u;
    seed = ((seed >> ((seed >> 28u) + 4u)) ^ seed) * 277803737u;
    seed = (seed >> 22u) ^ seed;
    return float(seed >> 8) / float(1u << 24);
}

}  // namespace texture_test

#endif

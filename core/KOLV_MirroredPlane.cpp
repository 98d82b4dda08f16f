/*
 * Builds a private copy of a rectangle of an image's plane 0 with reflected borders. Negative
 * sizes are clamped to 0, and a rectangle past INT_MAX or above 2^34 positions throws. Each row is
 * then filled: the run inside the image is copied with memcpy, and every other position is read
 * through GetPixelSafe2D. WithMargin places the whole plane inside such a rectangle.
 */
#include "KOLV_MirroredPlane.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

KOLV_MirroredPlane::KOLV_MirroredPlane(const KOLV_Image& image, int x0, int y0, int width,
                                       int height)
    : mX0(x0), mY0(y0), mWidth(std::max(width, 0)), mHeight(std::max(height, 0)) {
    const int64_t x1 = int64_t(mX0) + mWidth;
    const int64_t y1 = int64_t(mY0) + mHeight;
    if (x1 > INT_MAX || y1 > INT_MAX || int64_t(mWidth) * mHeight > (int64_t(1) << 34)) {
        throw std::bad_alloc();
    }
    mData.resize(size_t(mWidth) * mHeight);

    const int w = image.mSize.mX;
    const int h = image.mSize.mY;
    const bool hasPixels = image.mData && w > 0 && h > 0 && image.mSize.mZ > 0;
    // Inside the image a row is copied as it stands; only the border is
    // reflected.
    const int inFirst = std::max(mX0, 0);
    const int inEnd = hasPixels ? int(std::min<int64_t>(x1, w)) : inFirst;
    float* out = mData.data();
    for (int y = mY0; y < y1; ++y) {
        const bool rowInside = hasPixels && y >= 0 && y < h;
        for (int x = mX0; x < x1; ++x) {
            if (rowInside && x == inFirst && inFirst < inEnd) {
                // With width 4 and WithMargin(image, 2), x runs from -2 to 5. Positions -2 and -1
                // are reflected, x = 0 copies columns 0 to 3 and jumps x to 3, and then 4 and 5
                // are reflected.
                std::memcpy(out, image.mData + (size_t)y * w + x, sizeof(float) * (inEnd - x));
                out += inEnd - x;
                x = inEnd - 1;
                continue;
            }
            *out++ = image.GetPixelSafe2D(KOLV_Point(x, y, 0));
        }
    }
}

KOLV_MirroredPlane KOLV_MirroredPlane::WithMargin(const KOLV_Image& image, int margin) {
    margin = std::max(margin, 0);
    const int64_t width = int64_t(image.mSize.mX) + 2 * int64_t(margin);
    const int64_t height = int64_t(image.mSize.mY) + 2 * int64_t(margin);
    if (width > INT_MAX || height > INT_MAX) throw std::bad_alloc();
    return KOLV_MirroredPlane(image, -margin, -margin, int(width), int(height));
}

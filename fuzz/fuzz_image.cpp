// The image binary file and the image text file.  The image tools read a file
// and then visit every pixel, so an image read whole is checked for the
// invariant the tools index by and every pixel it claims is read.
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "KOLV_Image.h"
#include "kolv_fuzz.h"

namespace {

void CheckImage(const KOLV_Image& image) {
    const KOLV_Point& s = image.mSize;
    if (s.mX < 0 || s.mY < 0 || s.mZ < 0 || image.mRowStride != s.mX ||
        static_cast<long long>(image.mPlaneStride) != static_cast<long long>(s.mX) * s.mY) {
        std::fprintf(stderr, "fuzz: image read as %d x %d x %d with strides %d, %d\n", s.mX, s.mY,
                     s.mZ, image.mRowStride, image.mPlaneStride);
        std::abort();
    }
    const size_t pixels = static_cast<size_t>(s.mX) * s.mY * s.mZ;
    if (pixels > 0 && !image.mData) {
        std::fprintf(stderr, "fuzz: image of %zu pixels without pixels\n", pixels);
        std::abort();
    }
    KOLV_FuzzTouch(image.mData, pixels);
    if (s.mX > 0 && s.mY > 0 && s.mZ > 0) {
        // The mirrored read of the window filters, just beyond every edge
        // (an image that holds no plane may claim a side of INT_MAX, so the
        // positions past it are formed without overflowing and left out).
        const long long xs[] = {-2, -1, 0, s.mX - 1LL, s.mX, s.mX + 1LL};
        const long long ys[] = {-2, -1, 0, s.mY - 1LL, s.mY, s.mY + 1LL};
        float sum = 0.0f;
        for (long long x : xs)
            for (long long y : ys)
                if (x <= INT_MAX && y <= INT_MAX)
                    sum += image.GetPixelSafe2D(KOLV_Point(int(x), int(y), 0));
        KOLV_FuzzTouch(&sum, 1);
    }
}

int ReadImage(const uint8_t* data, size_t size, bool binary) {
    const char* path = KOLV_FuzzFile(data, size);
    KOLV_Image image;
    bool read = false;
    KOLV_FuzzCall([&] { read = binary ? image.ReadBinFile(path) : image.ReadTxtFile(path); });
    if (read) CheckImage(image);
    return 0;
}

}  // namespace

int KOLV_FuzzImageBinFile(const uint8_t* data, size_t size) {
    return ReadImage(data, size, true);
}

int KOLV_FuzzImageTxtFile(const uint8_t* data, size_t size) {
    return ReadImage(data, size, false);
}

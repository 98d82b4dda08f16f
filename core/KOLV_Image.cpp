#include "KOLV_Image.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <sys/stat.h>

#include "KOLV_Pages.h"

namespace {

const int kMagic = 0xABCD;

// Pixels fetched per step when the input's length is unknown (a pipe): the
// buffer grows with what actually arrives, never with what a header claims.
const size_t kChunkFloats = size_t(1) << 20;

// Plane stride and pixel count of a size, checked to fit an int (every index
// into an image is an int).  A size with a negative component has no pixels.
bool CheckedExtent(KOLV_Point const& s, int* planeStride, int* count) {
    // Every pair is checked too: with one size 0 the product of the other
    // two must still fit, or a header of no pixels could claim 2^62 rows.
    const int64_t pairs[3] = {int64_t(s.mX) * s.mY, int64_t(s.mY) * s.mZ, int64_t(s.mX) * s.mZ};
    for (int64_t pair : pairs)  // none can overflow 64 bits
        if (pair > INT_MAX || pair < INT_MIN) return false;
    const int64_t plane = pairs[0];
    const int64_t product = plane * s.mZ;  // |plane| <= 2^31, so neither can this
    if (product > INT_MAX || product < INT_MIN) return false;
    *planeStride = int(plane);
    *count = (s.mX < 0 || s.mY < 0 || s.mZ < 0) ? 0 : int(product);
    return true;
}

// Pixel count of an image's current size, for images whose fields the
// caller may have set by hand; 0 when any size is 0 or negative.
size_t PixelCount(KOLV_Point const& s) {
    if (s.mX <= 0 || s.mY <= 0 || s.mZ <= 0) return 0;
    return size_t(s.mX) * size_t(s.mY) * size_t(s.mZ);
}

// Reflects an offset into [0, w) (w >= 1).  Reflecting once maps x to
// |x| or 2w - 1 - |x|; doing so repeatedly is periodic in |x| with period
// 2w - 1, which gives the closed form.  Inside -(2w - 1) .. 2w - 1 this is
// exactly one reflection.
inline int64_t Mirror(int64_t x, int64_t w) {
    if (x >= 0 && x < w) return x;
    if (x < 0) x = -x;
    const int64_t period = 2 * w - 1;
    x %= period;
    return x < w ? x : period - x;
}

// A stdio stream that is closed on every path; Close() reports whether the
// close (and with it the last flush) succeeded.
class File {
public:
    File(char const* path, char const* mode) : mFile(std::fopen(path, mode)) {}
    ~File() {
        if (mFile) std::fclose(mFile);
    }
    File(File const&) = delete;
    File& operator=(File const&) = delete;

    FILE* get() const { return mFile; }
    bool Close() {
        FILE* f = mFile;
        mFile = nullptr;
        return std::fclose(f) == 0;
    }

private:
    FILE* mFile;
};

// Both readers say the same when the input cannot be opened.
bool ReportOpenFailure(char const* path) {
    std::fprintf(stderr, "Could not open file %s\n", path);
    return false;
}

// Whether the stream is a regular file, and if so how many bytes remain
// after the current position.
bool BytesLeft(FILE* f, int64_t* left) {
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const long pos = std::ftell(f);
    if (pos < 0) return false;
    *left = std::max<int64_t>(0, int64_t(st.st_size) - pos);
    return true;
}

// Replaces a buffer holding `used` floats by a larger one.
void Grow(std::unique_ptr<float[]>& buffer, size_t used, size_t capacity) {
    std::unique_ptr<float[]> larger(new float[capacity]);
    if (used) std::memcpy(larger.get(), buffer.get(), used * sizeof(float));
    buffer = std::move(larger);
}

}  // namespace

KOLV_Image::KOLV_Image() : mSize(), mData(nullptr), mRowStride(0), mPlaneStride(0) {}

KOLV_Image::KOLV_Image(KOLV_Point const& size)
    : mSize(size), mData(nullptr), mRowStride(size.mX), mPlaneStride(0) {
    int count = 0;
    if (!CheckedExtent(size, &mPlaneStride, &count)) throw std::bad_array_new_length();
    if (count > 0) mData = new float[count]();
}

KOLV_Image::KOLV_Image(KOLV_Image const& other)
    : mSize(other.mSize),
      mData(nullptr),
      mRowStride(other.mSize.mX),
      mPlaneStride(int(int64_t(other.mSize.mX) * other.mSize.mY)) {
    const size_t count = PixelCount(other.mSize);
    if (count > 0) {
        mData = new float[count];
        std::memcpy(mData, other.mData, count * sizeof(float));
    }
}

KOLV_Image& KOLV_Image::operator=(KOLV_Image const& other) {
    if (this != &other) {
        KOLV_Image copy(other);
        *this = std::move(copy);
    }
    return *this;
}

KOLV_Image::KOLV_Image(KOLV_Image&& other) noexcept
    : mSize(other.mSize),
      mData(other.mData),
      mRowStride(other.mRowStride),
      mPlaneStride(other.mPlaneStride) {
    other.mSize = KOLV_Point();
    other.mData = nullptr;
    other.mRowStride = 0;
    other.mPlaneStride = 0;
}

KOLV_Image& KOLV_Image::operator=(KOLV_Image&& other) noexcept {
    if (this != &other) {
        Clear();
        std::swap(mSize, other.mSize);
        std::swap(mData, other.mData);
        std::swap(mRowStride, other.mRowStride);
        std::swap(mPlaneStride, other.mPlaneStride);
    }
    return *this;
}

KOLV_Image::~KOLV_Image() {
    delete[] mData;
}

void KOLV_Image::Clear() {
    delete[] mData;
    mData = nullptr;
    mSize = KOLV_Point();
    mRowStride = 0;
    mPlaneStride = 0;
}

void KOLV_Image::Adopt(KOLV_Point const& size, float* data) {
    delete[] mData;
    mSize = size;
    mData = data;
    mRowStride = size.mX;
    mPlaneStride = size.mX * size.mY;
}

float KOLV_Image::GetPixelSafe2D(KOLV_Point const& p) const {
    if (!mData || PixelCount(mSize) == 0) return 0.0f;
    const int64_t x = Mirror(p.mX, mSize.mX);
    const int64_t y = Mirror(p.mY, mSize.mY);
    return mData[x + y * mRowStride];
}

void KOLV_Image::SetPixels(float value) {
    const size_t count = PixelCount(mSize);
    if (count > 0) std::fill_n(mData, count, value);
}

void KOLV_Image::SwapBytes32(void* buffer, int count) {
    unsigned char* p = static_cast<unsigned char*>(buffer);
    for (size_t i = 0, n = count > 0 ? size_t(count) : 0; i < n; ++i) {
        uint32_t word;
        std::memcpy(&word, p + 4 * i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(p + 4 * i, &word, 4);
    }
}

bool KOLV_Image::ReadBinFile(char const* path) {
    // Whatever happens, the old contents go; on failure the image stays empty.
    Clear();

    File file(path, "rb");
    FILE* f = file.get();
    if (!f) return ReportOpenFailure(path);

    int32_t header[4];
    if (std::fread(header, sizeof(int32_t), 4, f) != 4) {
        std::fprintf(stderr, "Could not read header from %s\n", path);
        return false;
    }
    bool reversed = false;
    if (header[0] != kMagic) {
        const unsigned firstWord = unsigned(header[0]);
        SwapBytes32(header, 4);
        if (header[0] != kMagic) {
            std::fprintf(stderr, "Bad header 0x%x, expected 0xabcd\n", firstWord);
            return false;
        }
        reversed = true;
    }

    const KOLV_Point size(header[1], header[2], header[3]);
    int planeStride = 0, count = 0;
    if (size.mX < 0 || size.mY < 0 || size.mZ < 0 || !CheckedExtent(size, &planeStride, &count)) {
        std::fprintf(stderr, "Error: Bad image size %d x %d x %d in %s\n", size.mX, size.mY,
                     size.mZ, path);
        return false;
    }

    const size_t n = size_t(count);
    std::unique_ptr<float[]> pixels;
    int64_t left = 0;
    if (n == 0) {
        // A size of 0 is a valid image without pixels.
    } else if (BytesLeft(f, &left)) {
        // Known length: check it first, then one read straight into the array.
        if (left / int64_t(sizeof(float)) < int64_t(n)) {
            std::fprintf(stderr, "Could not read %d floats from %s\n", count, path);
            return false;
        }
        pixels.reset(new float[n]);
        // Mapped in large pages and in one request before the read fills
        // them: page by page, first through the read and again at the first
        // look from the program, the faults of a scene-sized image cost more
        // than the program's own work under virtualisation.
        KOLV_AdviseHugePages(pixels.get(), n * sizeof(float));
        KOLV_PopulatePages(pixels.get(), n * sizeof(float));
        if (std::fread(pixels.get(), sizeof(float), n, f) != n) {
            std::fprintf(stderr, "Could not read %d floats from %s\n", count, path);
            return false;
        }
    } else {
        // Unknown length: grow with the data that actually arrives.
        size_t capacity = std::min(n, kChunkFloats);
        pixels.reset(new float[capacity]);
        size_t got = 0;
        while (got < n) {
            if (got == capacity) {
                capacity = std::min(n, capacity * 2);
                Grow(pixels, got, capacity);
            }
            const size_t want = capacity - got;
            const size_t r = std::fread(pixels.get() + got, sizeof(float), want, f);
            got += r;
            if (r < want) break;
        }
        if (got < n) {
            std::fprintf(stderr, "Could not read %d floats from %s\n", count, path);
            return false;
        }
    }

    if (reversed) SwapBytes32(pixels.get(), count);
    Adopt(size, pixels.release());
    return true;
}

bool KOLV_Image::WriteBinFile(char const* path, bool writeHeader) {
    File file(path, "wb");
    FILE* f = file.get();
    if (!f) {
        std::fprintf(stderr, "Error: Could not open file %s\n", path);
        return false;
    }

    if (writeHeader) {
        const int32_t header[4] = {kMagic, mSize.mX, mSize.mY, mSize.mZ};
        if (std::fwrite(header, sizeof(int32_t), 4, f) != 4) {
            std::fprintf(stderr, "Error: Could not write header to %s\n", path);
            return false;
        }
    }

    const size_t n = PixelCount(mSize);
    if ((n > 0 && std::fwrite(mData, sizeof(float), n, f) != n) || std::fflush(f) != 0) {
        // Without pixels the flush can only have failed on the header.
        if (n == 0)
            std::fprintf(stderr, "Error: Could not write header to %s\n", path);
        else
            std::fprintf(stderr, "Error: Could not write %d floats to %s\n", int(n), path);
        return false;
    }

    if (!file.Close()) {
        std::fprintf(stderr, "Error: Could not close file %s\n", path);
        return false;
    }
    return true;
}

bool KOLV_Image::ReadTxtFile(char const* path) {
    Clear();

    File file(path, "rb");
    FILE* f = file.get();
    if (!f) return ReportOpenFailure(path);

    // Read as long so that a size beyond int is refused, not wrapped.
    long sizes[3] = {0, 0, 0};
    if (std::fscanf(f, "%ld %ld %ld\n", &sizes[0], &sizes[1], &sizes[2]) != 3) {
        std::fprintf(stderr, "Could not read header from %s\n", path);
        return false;
    }
    for (long s : sizes) {
        if (s < 1 || s > INT_MAX) {
            std::fprintf(stderr, "All sizes must be positive integers\n");
            return false;
        }
    }
    KOLV_Point size{static_cast<int>(sizes[0]), static_cast<int>(sizes[1]),
                    static_cast<int>(sizes[2])};
    int planeStride = 0, count = 0;
    if (!CheckedExtent(size, &planeStride, &count)) {
        std::fprintf(stderr, "Error: Bad image size %d x %d x %d in %s\n", size.mX, size.mY,
                     size.mZ, path);
        return false;
    }

    // Every value takes at least one byte of the file, so a regular file's
    // remaining length bounds the array; otherwise it grows as values arrive.
    const size_t n = size_t(count);
    int64_t left = 0;
    size_t capacity = BytesLeft(f, &left) ? std::min<size_t>(n, size_t(std::max<int64_t>(left, 1)))
                                          : std::min(n, kChunkFloats);
    std::unique_ptr<float[]> pixels(new float[capacity]);
    for (size_t i = 0; i < n; ++i) {
        if (i == capacity) {
            capacity = std::min(n, capacity * 2);
            Grow(pixels, i, capacity);
        }
        if (std::fscanf(f, "%f", &pixels[i]) != 1) {
            std::fprintf(stderr, "Error: Unexpected end of file at %d entries\n", int(i));
            return false;
        }
    }

    Adopt(size, pixels.release());
    return true;
}

bool KOLV_Image::WriteTxtFile(char const* path) {
    File file(path, "w");
    FILE* f = file.get();
    if (!f) {
        std::fprintf(stderr, "Error: Could not open file %s\n", path);
        return false;
    }

    const int width = mSize.mX, height = mSize.mY, depth = mSize.mZ;
    bool ok = std::fprintf(f, "%d %d %d\n", width, height, depth) >= 0;
    const float* pixel = mData;
    for (int z = 0; ok && z < depth; ++z) {
        for (int y = 0; ok && y < height; ++y) {
            for (int x = 0; ok && x < width; ++x)
                ok = std::fprintf(f, " %f", double(*pixel++)) >= 0;
            ok = ok && std::fputc('\n', f) != EOF;
        }
        ok = ok && std::fputc('\n', f) != EOF;
    }
    if (!ok || std::fflush(f) != 0) {
        std::fprintf(stderr, "Error: Could not write to %s\n", path);
        return false;
    }

    if (!file.Close()) {
        std::fprintf(stderr, "Error: Could not close file %s\n", path);
        return false;
    }
    return true;
}

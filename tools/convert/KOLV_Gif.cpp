#include "KOLV_Gif.h"

#include <gd.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "KOLV_Convert.h"
#include "KOLV_Image.h"
#include "KOLV_Pages.h"
#include "KOLV_Tool.h"

namespace {

struct GdImageDeleter {
    void operator()(gdImage* image) const { gdImageDestroy(image); }
};
using GdImage = std::unique_ptr<gdImage, GdImageDeleter>;

void ReportDecodeFailure(const char* path) {
    std::fprintf(stderr, "Error: Can not decode gif image %s.", path);
}

void ReportAllocationFailure(const char* path) {
    std::fprintf(stderr, "Error: Can not allocate space for %s.", path);
}

// --- reading ----------------------------------------------------------------

enum class GifShape { Sound, Broken, TooLarge };

int Word(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}

bool PixelCountFits(int width, int height) {
    return int64_t(width) * height <= INT_MAX;
}

// Steps over a chain of data sub-blocks up to its zero-length terminator;
// `dataBytes` adds the bytes the sub-blocks hold.  False when the chain
// runs past the end.
bool SkipSubBlocks(const unsigned char* data, size_t size, size_t& pos, uint64_t* dataBytes) {
    for (;;) {
        if (pos >= size) return false;
        const size_t length = data[pos++];
        if (length == 0) return true;
        if (size - pos < length) return false;
        pos += length;
        if (dataBytes) *dataBytes += length;
    }
}

// Steps over a colour table that the packed byte announces.
bool SkipColourTable(unsigned packed, size_t size, size_t& pos) {
    if (!(packed & 0x80)) return true;
    const size_t length = size_t(3) << ((packed & 7) + 1);
    if (size - pos < length) return false;
    pos += length;
    return true;
}

// The block structure of a GIF up to the end of its first image's data, held
// against the file's length before the decoder sees it: libgd decodes a file
// cut inside its pixel data into a partly black image without complaint.
GifShape CheckGif(const unsigned char* data, size_t size) {
    if (size < 13) return GifShape::Broken;
    if (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0) {
        return GifShape::Broken;
    }
    const int screenWidth = Word(data + 6);
    const int screenHeight = Word(data + 8);
    if (!PixelCountFits(screenWidth, screenHeight)) return GifShape::TooLarge;
    size_t pos = 13;
    if (!SkipColourTable(data[10], size, pos)) return GifShape::Broken;

    for (;;) {
        if (pos >= size) return GifShape::Broken;
        const unsigned char introducer = data[pos++];
        if (introducer == 0x21) {  // extension: a label, then sub-blocks
            if (pos >= size) return GifShape::Broken;
            ++pos;
            if (!SkipSubBlocks(data, size, pos, nullptr)) return GifShape::Broken;
        } else if (introducer == 0x2C) {  // image descriptor
            if (size - pos < 9) return GifShape::Broken;
            const int width = Word(data + pos + 4);
            const int height = Word(data + pos + 6);
            const unsigned packed = data[pos + 8];
            pos += 9;
            if (width == 0 || height == 0) return GifShape::Broken;
            if (!PixelCountFits(width, height)) return GifShape::TooLarge;
            if (!SkipColourTable(packed, size, pos)) return GifShape::Broken;
            if (pos >= size) return GifShape::Broken;
            const unsigned codeSize = data[pos++];
            uint64_t dataBytes = 0;
            if (!SkipSubBlocks(data, size, pos, &dataBytes)) return GifShape::Broken;
            // Every code takes at least codeSize + 1 bits and stands for at
            // most 4096 pixels (the longest string a 12-bit code table can
            // hold): data too short for the declared size is no image.
            const uint64_t codes = dataBytes * 8 / std::max(1u, codeSize + 1);
            if (uint64_t(width) * uint64_t(height) > codes * 4096) return GifShape::Broken;
            return GifShape::Sound;
        } else {  // the trailer before any image, or no block at all
            return GifShape::Broken;
        }
    }
}

// The whole file, in one read straight into the buffer when its length is
// known; false when it cannot be read or is longer than the decoder takes.
// The buffer is read into rather than the file mapped: a file cut short by
// another process while it is decoded then still gives the decode message,
// not a bus error.
bool ReadWholeFile(FILE* file, std::vector<unsigned char>& bytes) {
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        if (info.st_size > INT_MAX) return false;
        const size_t size = size_t(info.st_size);
        bytes.reserve(size + 1);
        KOLV_AdviseHugePages(bytes.data(), bytes.capacity());
        if (size >= (size_t(4) << 20)) KOLV_PopulatePages(bytes.data(), bytes.capacity());
        bytes.resize(size);
        bytes.resize(std::fread(bytes.data(), 1, size, file));
        if (bytes.size() < size) return !std::ferror(file);
    }
    // The rest: a pipe or device, or a file that grew since.
    unsigned char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        if (bytes.size() + got > size_t(INT_MAX)) return false;
        bytes.insert(bytes.end(), block, block + got);
    }
    return !std::ferror(file);
}

// Reads the whole file, checks it and decodes it; null after a message.
GdImage DecodeGif(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "Error: Can not open gif image %s for read.", path);
        return nullptr;
    }
    std::vector<unsigned char> bytes;
    const bool failed = !ReadWholeFile(file, bytes);
    std::fclose(file);
    if (failed) {
        ReportDecodeFailure(path);
        return nullptr;
    }
    switch (CheckGif(bytes.data(), bytes.size())) {
        case GifShape::Sound:
            break;
        case GifShape::TooLarge:
            ReportAllocationFailure(path);
            return nullptr;
        case GifShape::Broken:
            ReportDecodeFailure(path);
            return nullptr;
    }
    GdImage image(gdImageCreateFromGifPtr(int(bytes.size()), bytes.data()));
    // A GIF always decodes to a palette image; anything else is not ours to
    // read.
    if (!image || gdImageTrueColor(image.get()) || image->sx < 1 || image->sy < 1) {
        ReportDecodeFailure(path);
        return nullptr;
    }
    return image;
}

// new[] without the exception; null after the allocation message.
float* NewPlane(size_t count, const char* path) {
    float* plane = new (std::nothrow) float[count];
    if (!plane) {
        ReportAllocationFailure(path);
        return nullptr;
    }
    const size_t bytes = count * sizeof(float);
    KOLV_AdviseHugePages(plane, bytes);
    // Small planes come from the heap, mostly from pages already mapped.
    if (bytes >= (size_t(4) << 20)) KOLV_PopulatePages(plane, bytes);
    return plane;
}

// --- writing ----------------------------------------------------------------

// Removes what a failed write left behind; never a device or other special
// file named as the output.
void RemovePartialFile(const char* path) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) std::filesystem::remove(path, error);
}

// The common steps of every writer: the pixel indices row by row through
// libgd's row arrays, the 256-entry palette, then the file.
// GIF sizes are 16-bit numbers; an image without pixels is no GIF.
bool WritableSize(const char* path, int width, int height, const float* values) {
    if (width < 1 || width > 65535 || height < 1 || height > 65535 || !values) {
        std::fprintf(stderr, "Error: Can not write gif image %s of %d x %d pixels.", path, width,
                     height);
        return false;
    }
    return true;
}

// The size is already checked with WritableSize.
// fillRow(values of a row, width, pixel indices of the row).
template <class FillRow>
bool WriteIndexedGif(const char* path, int width, int height, const float* values,
                     const int* red, const int* green, const int* blue, FillRow fillRow) {
    // The new image's rows come filled with index 0.
    GdImage image(gdImageCreate(width, height));
    if (!image) {
        ReportAllocationFailure(path);
        return false;
    }
    for (int y = 0; y < height; ++y) {
        fillRow(values + size_t(y) * size_t(width), width, image->pixels[y]);
    }
    for (int i = 0; i < 256; ++i) {
        image->red[i] = red[i];
        image->green[i] = green[i];
        image->blue[i] = blue[i];
        image->open[i] = 0;
    }
    image->colorsTotal = 256;

    FILE* file = std::fopen(path, "wb");
    if (!file) {
        std::fprintf(stderr, "Error: Can not open gif image %s for write.", path);
        return false;
    }
    gdImageGif(image.get(), file);
    if (!KOLV_FinishWriting(file, path)) {
        RemovePartialFile(path);
        return false;
    }
    return true;
}

// A row filler that converts value by value.
template <class IndexOf>
auto EachValue(IndexOf indexOf) {
    return [indexOf](const float* v, int width, unsigned char* row) {
        for (int x = 0; x < width; ++x) row[x] = static_cast<unsigned char>(indexOf(v[x]));
    };
}

struct Palette {
    int red[256];
    int green[256];
    int blue[256];
};

const Palette& GreyPalette() {
    static const Palette palette = [] {
        Palette p;
        for (int i = 0; i < 256; ++i) p.red[i] = p.green[i] = p.blue[i] = i;
        return p;
    }();
    return palette;
}

// Labels 0..9 in ten colours; 255 (negative labels) and the unused entries
// black.
const Palette& LabelPalette() {
    static const Palette palette = [] {
        static const int kColours[10][3] = {
            {255, 0, 0},   {0, 255, 0},   {0, 0, 255}, {0, 255, 255}, {255, 0, 255},
            {255, 255, 0}, {255, 255, 255}, {170, 0, 0}, {0, 170, 0},   {0, 0, 170}};
        Palette p;
        for (int i = 0; i < 256; ++i) {
            p.red[i] = i < 10 ? kColours[i][0] : 0;
            p.green[i] = i < 10 ? kColours[i][1] : 0;
            p.blue[i] = i < 10 ? kColours[i][2] : 0;
        }
        return p;
    }();
    return palette;
}

}  // namespace

float* KOLV_ReadGif(const char* path, int& width, int& height, bool keep) {
    GdImage image = DecodeGif(path);
    if (!image) return nullptr;
    const int w = image->sx;
    const int h = image->sy;
    float* values = NewPlane(size_t(w) * size_t(h), path);
    if (!values) return nullptr;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = image->pixels[y];
        float* out = values + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) out[x] = keep ? float(row[x]) : float(row[x]) / 255.0f;
    }
    width = w;
    height = h;
    return values;
}

bool KOLV_ReadColorGif(const char* path, int& width, int& height, float*& red, float*& green,
                       float*& blue, bool keep) {
    GdImage image = DecodeGif(path);
    if (!image) return false;
    const int w = image->sx;
    const int h = image->sy;
    const size_t count = size_t(w) * size_t(h);
    std::unique_ptr<float[]> r(NewPlane(count, path));
    if (!r) return false;
    std::unique_ptr<float[]> g(NewPlane(count, path));
    if (!g) return false;
    std::unique_ptr<float[]> b(NewPlane(count, path));
    if (!b) return false;

    // The palette once as floats; every pixel is then a table look-up.
    float colour[3][256];
    for (int i = 0; i < 256; ++i) {
        const int rgb[3] = {image->red[i], image->green[i], image->blue[i]};
        for (int c = 0; c < 3; ++c) colour[c][i] = keep ? float(rgb[c]) : float(rgb[c]) / 255.0f;
    }
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = image->pixels[y];
        const size_t start = size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            const unsigned char index = row[x];
            r[start + x] = colour[0][index];
            g[start + x] = colour[1][index];
            b[start + x] = colour[2][index];
        }
    }
    width = w;
    height = h;
    red = r.release();
    green = g.release();
    blue = b.release();
    return true;
}

bool KOLV_WriteGif(const char* path, int width, int height, const float* values) {
    if (!WritableSize(path, width, height, values)) return false;
    float m = 0.0f;  // NaN never compares larger
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) {
        if (values[i] > m) m = values[i];
    }
    const float scale = m >= 1.0f ? 255.0f / m : 255.0f;
    const Palette& p = GreyPalette();
    return WriteIndexedGif(path, width, height, values, p.red, p.green, p.blue,
                           EachValue([scale](float v) {
                               return std::clamp(KOLV_FloatToInt(scale * v), 0, 255);
                           }));
}

bool KOLV_WriteGif(const char* path, const KOLV_ColorTable* table, int width, int height,
                   const float* values) {
    if (!WritableSize(path, width, height, values)) return false;
    // Lookups are palette indices 0..255 already.
    return WriteIndexedGif(path, width, height, values, table->mRed, table->mGreen, table->mBlue,
                           [table](const float* v, int width, unsigned char* row) {
                               table->LookupIndices(v, size_t(width), row);
                           });
}

bool KOLV_WriteLbl(const char* path, int width, int height, const float* values) {
    if (!WritableSize(path, width, height, values)) return false;
    const Palette& p = LabelPalette();
    return WriteIndexedGif(path, width, height, values, p.red, p.green, p.blue,
                           EachValue([](float v) {
                               const int label = KOLV_FloatToInt(v);
                               return label < 0 ? 255 : label % 10;
                           }));
}

// --- the programs -------------------------------------------------------------

namespace {

// The first plane of an image, or null when it has none.
const float* FirstPlane(const KOLV_Image& image) {
    return image.mSize.mZ > 0 ? image.mData : nullptr;
}

}  // namespace

int KOLV_RunImageToGif(const KOLV_ImageToGifJob& job) {
    KOLV_Image image;
    if (!image.ReadBinFile(job.input)) return 1;
    const int width = image.mSize.mX;
    const int height = image.mSize.mY;
    const float* values = FirstPlane(image);
    bool written;
    if (job.table) {
        KOLV_ColorTable table(0.0f, 1.0f);
        if (!table.ReadTxtFile(job.table)) return 1;
        written = KOLV_WriteGif(job.output, &table, width, height, values);
    } else if (job.high > job.low) {
        const KOLV_ColorTable table(job.low, job.high);
        written = KOLV_WriteGif(job.output, &table, width, height, values);
    } else {
        written = KOLV_WriteGif(job.output, width, height, values);
    }
    return written ? 0 : 1;
}

int KOLV_RunGifToImage(const KOLV_GifToImageJob& job) {
    int width = 0, height = 0;
    if (!job.colour) {
        std::unique_ptr<float[]> values(KOLV_ReadGif(job.input, width, height, job.keep));
        if (!values) return 1;
        return WriteChannel(values.get(), width, height, job.output, job.header) ? 0 : 1;
    }
    float *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!KOLV_ReadColorGif(job.input, width, height, red, green, blue, job.keep)) return 1;
    const std::unique_ptr<float[]> planes[3] = {std::unique_ptr<float[]>(red),
                                                std::unique_ptr<float[]>(green),
                                                std::unique_ptr<float[]>(blue)};
    const char* const suffixes[3] = {"_r.bin", "_g.bin", "_b.bin"};
    for (int c = 0; c < 3; ++c) {
        const std::string name = std::string(job.output) + suffixes[c];
        if (!WriteChannel(planes[c].get(), width, height, name.c_str(), job.header)) return 1;
    }
    return 0;
}

int KOLV_RunLabelsToGif(const char* input, const char* output) {
    KOLV_Image image;
    if (!image.ReadBinFile(input)) return 1;
    return KOLV_WriteLbl(output, image.mSize.mX, image.mSize.mY, FirstPlane(image)) ? 0 : 1;
}

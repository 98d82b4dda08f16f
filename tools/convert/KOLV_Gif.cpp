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

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "KOLV_Convert.h"
#include "KOLV_Fast.h"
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

// The bytes of a file read whole, taken in order.  Take and Skip fail when
// fewer than n bytes are left.
class MemoryBytes {
public:
    MemoryBytes(const unsigned char* data, size_t size) : data_(data), size_(size) {}

    bool Take(unsigned char* out, size_t n) {
        if (size_ - pos_ < n) return false;
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool Skip(size_t n) {
        if (size_ - pos_ < n) return false;
        pos_ += n;
        return true;
    }

private:
    const unsigned char* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The bytes of a file taken in order straight from the file, through a small
// buffer that stays in cache: a file of many megabytes never needs a copy of
// itself in memory.  Take and Skip fail when fewer than n bytes are left
// before the end of the file (or a read error).
class FileBytes {
public:
    explicit FileBytes(FILE* file) : file_(file) {}

    bool Take(unsigned char* out, size_t n) {
        while (n > 0) {
            if (at_ == have_ && !Refill()) return false;
            const size_t k = std::min(n, have_ - at_);
            std::memcpy(out, buffer_ + at_, k);
            at_ += k;
            out += k;
            n -= k;
        }
        return true;
    }
    bool Skip(size_t n) {
        while (n > 0) {
            if (at_ == have_ && !Refill()) return false;
            const size_t k = std::min(n, have_ - at_);
            at_ += k;
            n -= k;
        }
        return true;
    }
    // Reads on to the end of the file; false on a read error or a file
    // longer than the decoder takes.  `length` is the file's length.
    bool Finish(uint64_t& length) {
        while (Refill()) {
        }
        length = total_;
        return !std::ferror(file_) && total_ <= uint64_t(INT_MAX);
    }

private:
    bool Refill() {
        at_ = 0;
        have_ = std::fread(buffer_, 1, sizeof buffer_, file_);
        total_ += have_;
        return have_ > 0;
    }

    FILE* file_;
    unsigned char buffer_[65536];
    size_t have_ = 0;
    size_t at_ = 0;
    uint64_t total_ = 0;
};

// Steps over a chain of data sub-blocks up to its zero-length terminator;
// `dataBytes` adds the bytes the sub-blocks hold.  False when the chain
// runs past the end.
template <class Bytes>
bool SkipSubBlocks(Bytes& in, uint64_t* dataBytes) {
    for (;;) {
        unsigned char length;
        if (!in.Take(&length, 1)) return false;
        if (length == 0) return true;
        if (!in.Skip(length)) return false;
        if (dataBytes) *dataBytes += length;
    }
}

// Steps over a colour table that the packed byte announces.
template <class Bytes>
bool SkipColourTable(Bytes& in, unsigned packed) {
    if (!(packed & 0x80)) return true;
    return in.Skip(size_t(3) << ((packed & 7) + 1));
}

// The block structure of a GIF up to the end of its first image's data, held
// against the file's length before the decoder sees it: libgd decodes a file
// cut inside its pixel data into a partly black image without complaint.
template <class Bytes>
GifShape CheckGif(Bytes& in) {
    unsigned char screen[13];
    if (!in.Take(screen, 13)) return GifShape::Broken;
    if (std::memcmp(screen, "GIF87a", 6) != 0 && std::memcmp(screen, "GIF89a", 6) != 0) {
        return GifShape::Broken;
    }
    const int screenWidth = Word(screen + 6);
    const int screenHeight = Word(screen + 8);
    if (!PixelCountFits(screenWidth, screenHeight)) return GifShape::TooLarge;
    if (!SkipColourTable(in, screen[10])) return GifShape::Broken;

    for (;;) {
        unsigned char introducer;
        if (!in.Take(&introducer, 1)) return GifShape::Broken;
        if (introducer == 0x21) {  // extension: a label, then sub-blocks
            if (!in.Skip(1)) return GifShape::Broken;
            if (!SkipSubBlocks(in, nullptr)) return GifShape::Broken;
        } else if (introducer == 0x2C) {  // image descriptor
            unsigned char descriptor[9];
            if (!in.Take(descriptor, 9)) return GifShape::Broken;
            const int width = Word(descriptor + 4);
            const int height = Word(descriptor + 6);
            const unsigned packed = descriptor[8];
            if (width == 0 || height == 0) return GifShape::Broken;
            if (!PixelCountFits(width, height)) return GifShape::TooLarge;
            if (!SkipColourTable(in, packed)) return GifShape::Broken;
            unsigned char codeSize;
            if (!in.Take(&codeSize, 1)) return GifShape::Broken;
            uint64_t dataBytes = 0;
            if (!SkipSubBlocks(in, &dataBytes)) return GifShape::Broken;
            // Every code takes at least codeSize + 1 bits and stands for at
            // most 4096 pixels (the longest string a 12-bit code table can
            // hold): data too short for the declared size is no image.
            const uint64_t codes = dataBytes * 8 / std::max(1u, unsigned(codeSize) + 1);
            if (uint64_t(width) * uint64_t(height) > codes * 4096) return GifShape::Broken;
            return GifShape::Sound;
        } else {  // the trailer before any image, or no block at all
            return GifShape::Broken;
        }
    }
}

// The whole of a pipe or device (which cannot be read twice), block by
// block; false when it cannot be read or is longer than the decoder takes.
bool ReadWholeFile(FILE* file, std::vector<unsigned char>& bytes) {
    unsigned char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        if (bytes.size() + got > size_t(INT_MAX)) return false;
        bytes.insert(bytes.end(), block, block + got);
    }
    return !std::ferror(file);
}

// libgd reads a checked regular file through this rather than from a copy in
// memory.  A file that comes up short of the length the check saw (cut by
// another process in between) is marked, so that it still gives the decode
// message instead of a partly black image.
struct CheckedFileSource {
    gdIOCtx io;
    FILE* file;
    uint64_t pos;
    uint64_t length;
    bool cut;

    static CheckedFileSource& Of(gdIOCtx* io) { return *static_cast<CheckedFileSource*>(io->data); }

    static int GetC(gdIOCtx* io) {
        CheckedFileSource& s = Of(io);
        const int c = std::getc(s.file);
        if (c == EOF) {
            if (s.pos < s.length) s.cut = true;
            return -1;
        }
        ++s.pos;
        return c;
    }
    static int GetBuf(gdIOCtx* io, void* buffer, int wanted) {
        CheckedFileSource& s = Of(io);
        if (wanted <= 0) return 0;
        const size_t got = std::fread(buffer, 1, size_t(wanted), s.file);
        s.pos += got;
        if (got < size_t(wanted) && s.pos < s.length) s.cut = true;
        return int(got);
    }
    static int Seek(gdIOCtx* io, const int offset) {
        CheckedFileSource& s = Of(io);
        if (offset < 0 || uint64_t(offset) > s.length) return 0;
        if (std::fseek(s.file, offset, SEEK_SET) != 0) return 0;
        s.pos = uint64_t(offset);
        return 1;
    }
    static long Tell(gdIOCtx* io) { return long(Of(io).pos); }
    static void PutC(gdIOCtx*, int) {}
    static int PutBuf(gdIOCtx*, const void*, int) { return 0; }
    static void Free(gdIOCtx*) {}
};

// The same file, unchanged since `before` as far as its status tells.
bool Unchanged(FILE* file, const struct stat& before) {
    struct stat after;
    return fstat(fileno(file), &after) == 0 && after.st_size == before.st_size &&
           after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
           after.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
           after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
           after.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

// The message for a check that found no sound GIF; false when there is
// nothing to say (a sound one).
bool ReportShape(GifShape shape, const char* path) {
    switch (shape) {
        case GifShape::Sound:
            return false;
        case GifShape::TooLarge:
            ReportAllocationFailure(path);
            return true;
        case GifShape::Broken:
            break;
    }
    ReportDecodeFailure(path);
    return true;
}

// Checks a regular file and decodes it: the check streams through the file,
// then libgd reads it again from the start.  False after a message when the
// check fails; else `image` is libgd's result, null when it failed.
bool DecodeRegularFile(FILE* file, const struct stat& before, const char* path,
                       GdImage& image) {
    if (before.st_size > INT_MAX) {
        ReportDecodeFailure(path);
        return false;
    }
    uint64_t length = 0;
    GifShape shape;
    {
        FileBytes in(file);
        shape = CheckGif(in);
        if (!in.Finish(length)) {
            ReportDecodeFailure(path);
            return false;
        }
    }
    if (ReportShape(shape, path)) return false;
    if (std::fseek(file, 0, SEEK_SET) != 0) return true;
    CheckedFileSource source = {};
    source.io.getC = CheckedFileSource::GetC;
    source.io.getBuf = CheckedFileSource::GetBuf;
    source.io.putC = CheckedFileSource::PutC;
    source.io.putBuf = CheckedFileSource::PutBuf;
    source.io.seek = CheckedFileSource::Seek;
    source.io.tell = CheckedFileSource::Tell;
    source.io.gd_free = CheckedFileSource::Free;
    source.io.data = &source;
    source.file = file;
    source.length = length;
    image.reset(gdImageCreateFromGifCtx(&source.io));
    if (source.cut || std::ferror(file) || !Unchanged(file, before)) image.reset();
    return true;
}

// The same for a pipe or device: read whole into memory, checked there and
// decoded from there.
bool DecodeStream(FILE* file, const char* path, GdImage& image) {
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(file, bytes)) {
        ReportDecodeFailure(path);
        return false;
    }
    MemoryBytes in(bytes.data(), bytes.size());
    if (ReportShape(CheckGif(in), path)) return false;
    image.reset(gdImageCreateFromGifPtr(int(bytes.size()), bytes.data()));
    return true;
}

// Reads the file, checks it and decodes it; null after a message.
GdImage DecodeGif(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "Error: Can not open gif image %s for read.", path);
        return nullptr;
    }
    // libgd takes the pixel data in pieces of at most 255 bytes: a larger
    // buffer saves most of the reads from the system.
    std::setvbuf(file, nullptr, _IOFBF, size_t(1) << 16);
    GdImage image;
    struct stat info;
    const bool checked =
        fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0
            ? DecodeRegularFile(file, info, path, image)
            : DecodeStream(file, path, image);
    std::fclose(file);
    if (!checked) return nullptr;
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

// A palette colour as floats: red, green, blue and a pad to 16 bytes.
struct alignas(16) PaletteEntry {
    float c[4];
};

// The colours of a row of palette indices into three planes.
void SplitColours(const unsigned char* row, int width, const PaletteEntry* colour, float* red,
                  float* green, float* blue) {
    int x = 0;
#if defined(__GNUC__) && defined(__x86_64__)
    if (KOLV_FastAllows(KOLV_FastTier::Sse2)) {
        // Four pixels at a time: their four entries, transposed, are four reds,
        // four greens and four blues, each stored at once.
        for (; x + 4 <= width; x += 4) {
            const __m128 p0 = _mm_load_ps(colour[row[x]].c);
            const __m128 p1 = _mm_load_ps(colour[row[x + 1]].c);
            const __m128 p2 = _mm_load_ps(colour[row[x + 2]].c);
            const __m128 p3 = _mm_load_ps(colour[row[x + 3]].c);
            const __m128 rg01 = _mm_unpacklo_ps(p0, p1);  // r0 r1 g0 g1
            const __m128 rg23 = _mm_unpacklo_ps(p2, p3);  // r2 r3 g2 g3
            const __m128 b01 = _mm_unpackhi_ps(p0, p1);   // b0 b1 pads
            const __m128 b23 = _mm_unpackhi_ps(p2, p3);   // b2 b3 pads
            _mm_storeu_ps(red + x, _mm_movelh_ps(rg01, rg23));
            _mm_storeu_ps(green + x, _mm_movehl_ps(rg23, rg01));
            _mm_storeu_ps(blue + x, _mm_movelh_ps(b01, b23));
        }
    }
#endif
    for (; x < width; ++x) {
        const float* c = colour[row[x]].c;
        red[x] = c[0];
        green[x] = c[1];
        blue[x] = c[2];
    }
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

    // The palette once as floats, each colour in one 16-byte entry; every
    // pixel is then a table look-up.
    PaletteEntry colour[256];
    for (int i = 0; i < 256; ++i) {
        const int rgb[3] = {image->red[i], image->green[i], image->blue[i]};
        for (int c = 0; c < 3; ++c) colour[i].c[c] = keep ? float(rgb[c]) : float(rgb[c]) / 255.0f;
        colour[i].c[3] = 0.0f;
    }
    for (int y = 0; y < h; ++y) {
        const size_t start = size_t(y) * size_t(w);
        SplitColours(image->pixels[y], w, colour, r.get() + start, g.get() + start,
                     b.get() + start);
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
    // Two of the three names that are one file (through a link made before)
    // would keep only the later plane: such a run is refused before anything
    // is read or written.
    std::vector<std::string> names;
    if (!KOLV_SuffixedOutputs(job.output, {"_r.bin", "_g.bin", "_b.bin"}, names)) return 1;
    float *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!KOLV_ReadColorGif(job.input, width, height, red, green, blue, job.keep)) return 1;
    const std::unique_ptr<float[]> planes[3] = {std::unique_ptr<float[]>(red),
                                                std::unique_ptr<float[]>(green),
                                                std::unique_ptr<float[]>(blue)};
    for (int c = 0; c < 3; ++c) {
        if (!WriteChannel(planes[c].get(), width, height, names[c].c_str(), job.header)) return 1;
    }
    return 0;
}

int KOLV_RunLabelsToGif(const char* input, const char* output) {
    KOLV_Image image;
    if (!image.ReadBinFile(input)) return 1;
    return KOLV_WriteLbl(output, image.mSize.mX, image.mSize.mY, FirstPlane(image)) ? 0 : 1;
}

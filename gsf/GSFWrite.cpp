// Writing GSF files: initialising a write handle (directly, through a sensor
// preset or from another file's description), creating the file with its
// prefix, header and channel records, appending line records, and finishing
// the file with its histograms rewritten in place.  Also the line settings,
// copying lines between handles, and closing read handles.
//
// The header is written once at its final size, so that histograms can be
// rewritten in place and lines are only ever appended.  Every write is
// checked: a failure is remembered in the handle and fails the finish.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <filesystem>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define GSF_WRITE_VECTORS 1
#endif

#include <cerrno>

#include <unistd.h>

#include "GSFInternal.h"
#include "KOLV_Fast.h"
#include "KOLV_ProgramStart.h"

namespace {

const size_t kStreamBufferSize = 256 * 1024;

// A line written straight from the handle's buffers, in batches, instead of
// being copied through the stream's buffer first.  It goes to its place in
// the file (LineWriteOffset) and leaves the stream's position alone: moving
// the stream past it afterwards would make the stream, open for reading
// too, read back part of what was written.  Lines are appended, and the
// stream is used again only to rewrite blocks in place.
class DirectLine {
public:
    explicit DirectLine(_GSFType* gsf) : mGsf(gsf) {}

    bool add(const void* bytes, size_t count) {
        if (mCount == kBatch && !flush()) return false;
        mBlocks[mCount].iov_base = const_cast<void*>(bytes);
        mBlocks[mCount].iov_len = count;
        ++mCount;
        return true;
    }

    // Writes what is held; the stream's own bytes go first.
    bool flush() {
        if (mCount == 0) return true;
        FILE* stream = mGsf->Stream;
        if (!mStreamFlushed) {
            if (fflush(stream) != 0) return false;
            mStreamFlushed = true;
            if (mGsf->LineWriteOffset == 0) {
                const off_t at = ftello(stream);
                if (at < 0) return false;
                mGsf->LineWriteOffset = at;
            }
        }
        const int fd = fileno(stream);
        iovec* next = mBlocks;
        int left = mCount;
        mCount = 0;
        while (left > 0) {
            const ssize_t put =
                pwritev(fd, next, left, mGsf->LineWriteOffset);
            if (put < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            mGsf->LineWriteOffset += put;
            SkipDoneBlocks(next, left, static_cast<size_t>(put));
        }
        return true;
    }

private:
    static const int kBatch = 64;
    _GSFType* mGsf;
    iovec mBlocks[kBatch];
    int mCount = 0;
    bool mStreamFlushed = false;
};

// The items of a line header in the handle's byte order, as the stream
// would have received them.
class LineHeader {
public:
    explicit LineHeader(const _GSFType* gsf) : mSwap(gsf->SwapByteOrdering != 0) {}
    template <typename T>
    void items(const T* values, size_t count) {
        const size_t at = mBytes.size();
        mBytes.resize(at + sizeof(T) * count);
        if (count > 0) memcpy(mBytes.data() + at, values, sizeof(T) * count);
        if (mSwap && sizeof(T) > 1) SwapItemBytes(mBytes.data() + at, sizeof(T), count);
    }
    template <typename T>
    void item(const T& value) {
        items(&value, 1);
    }
    const unsigned char* data() const { return mBytes.data(); }
    size_t size() const { return mBytes.size(); }

private:
    bool mSwap;
    std::vector<unsigned char> mBytes;
};

bool AllAngleChannels(const _GSFType* gsf) {
    return gsf->SolarZenithChannel >= 0 && gsf->ViewingZenithChannel >= 0 &&
           gsf->AzimuthChannel >= 0;
}

// The handle's fields as a new write handle has them; `keepComposite` leaves
// the component fields of a composite handle alone.
void InitHandle(_GSFType* gsf, int mode, bool keepComposite, int dataType, const char* comment,
                int year, int julianDay, int satelliteNumber, int pixelsPerLine, int numNavPoints,
                int startNavPoint, int navPointInterval, float satelliteAltitude,
                float spatialResolution) {
    const int32_t numComponents = gsf->NumComponents;
    _GSFType* components = gsf->GSFComponent;
    const int32_t numLines = gsf->NumLines;
    // Every slot starts empty: nothing of an earlier use survives.
    memset(gsf, 0, sizeof *gsf);
    gsf->CurrentLine = 0;
    gsf->LastLineRead = -2;
    gsf->IsComponent = 0;
    gsf->Mode = mode;
    gsf->Version = VersionNumber;
    gsf->NumChannels = GSF_MAX_CHANNELS;
    gsf->DataType = static_cast<int16_t>(dataType);
    CopyText(gsf->DataComment, sizeof gsf->DataComment, comment);
    gsf->StartNavPoint = startNavPoint;
    gsf->NumNavPoints = numNavPoints;
    gsf->NavPointInterval = navPointInterval;
    gsf->JulianDay = static_cast<int16_t>(julianDay);
    gsf->SatelliteNumber = static_cast<int16_t>(satelliteNumber);
    gsf->PixelsPerLine = static_cast<int16_t>(pixelsPerLine);
    gsf->SatelliteAltitude = satelliteAltitude;
    gsf->SpatialResolution = spatialResolution;
    gsf->Year = static_cast<int16_t>(year <= 99 ? year + 1900 : year);
    gsf->SolarZenithChannel = gsf->ViewingZenithChannel = gsf->AzimuthChannel = -1;
    gsf->LineHeaderSize = 8 * numNavPoints + 32;
    gsf->OverwritePrompt = 1;
    gsf->HistogramFlag = 1;
    gsf->PaddingLeft = 0;
    gsf->PaddingRight = pixelsPerLine - 1;
    gsf->NadirPixel = pixelsPerLine / 2 - 1;
    gsf->NadirLat = -999.0f;
    gsf->NadirLon = -999.0f;
    gsf->NumComponents = 1;
    for (GSFChannel& c : gsf->Channels) c.HistogramOn = 1;
    if (keepComposite) {
        gsf->NumComponents = numComponents;
        gsf->GSFComponent = components;
        gsf->NumLines = numLines;
    }
}

// Items written in the handle's order; a failed write is remembered.
struct Writer {
    _GSFType* gsf;
    bool ok = true;

    template <typename T>
    void item(const T& value) {
        items(&value, 1);
    }
    template <typename T>
    void items(const T* values, size_t count) {
        if (ok && count > 0 && GSFWrite(gsf, values, sizeof(T), count) != count) ok = false;
    }
    void bytes(const void* buffer, size_t count) {
        if (ok && count > 0 && GSFWrite(gsf, buffer, 1, count) != count) ok = false;
    }
};

void WritePlainPrefix(Writer& w, float resolution) {
    char text[10] = {0};
    CopyText(text, sizeof text, VersionText);
    w.bytes(GSFString, 3);
    w.bytes(text, sizeof text);
    w.item(int32_t{0});
    w.item(int32_t{1});
    const int32_t zeros[GSF_MAX_COMPONENTS] = {0};
    float resolutions[GSF_MAX_COMPONENTS] = {0.0f};
    resolutions[0] = resolution;
    w.items(zeros, GSF_MAX_COMPONENTS);
    w.items(resolutions, GSF_MAX_COMPONENTS);
    w.items(zeros, GSF_MAX_COMPONENTS);
}

template <typename T>
T* Zeroed(size_t count, const char* message) {
    T* buffer = static_cast<T*>(calloc(count > 0 ? count : 1, sizeof(T)));
    if (!buffer) FatalExit(-1, "%s", message);
    return buffer;
}

void AllocateLineBuffers(_GSFType* gsf) {
    const size_t pixels = static_cast<size_t>(gsf->PixelsPerLine);
    if (gsf->NumNavPoints > 0) {
        gsf->NavLatitude = Zeroed<float>(
            gsf->NumNavPoints, "GSFOpenWriteOnlyFileHist: cannot allocate latitude buffer");
        gsf->NavLongitude = Zeroed<float>(
            gsf->NumNavPoints, "GSFOpenWriteOnlyFileHist: cannot allocate longitude buffer");
    }
    // With all three angles stored as channels the angles are views of those
    // channels' values.
    if (!AllAngleChannels(gsf)) {
        gsf->SolarZenith =
            Zeroed<float>(pixels, "GSFOpenWriteOnlyFile: cannot allocate solar zenith buffer");
        gsf->ViewingZenith =
            Zeroed<float>(pixels, "GSFOpenWriteOnlyFile: cannot allocate viewing zenith buffer");
        gsf->RelativeAzimuth =
            Zeroed<float>(pixels, "GSFOpenWriteOnlyFile: cannot allocate solar azimuth buffer");
    }
    gsf->Latitude = Zeroed<float>(pixels, "GSFOpenWriteOnlyFile: cannot allocate latitude buffer");
    gsf->Longitude =
        Zeroed<float>(pixels, "GSFOpenWriteOnlyFile: cannot allocate longitude buffer");
    gsf->Sunglint = Zeroed<float>(pixels, "GSFOpenWriteOnlyFile: cannot allocate Sunglint buffer");
    gsf->OlsonEcosystem = Zeroed<unsigned char>(
        pixels, "GSFOpenWriteOnlyFile: cannot allocate Olson Ecosystem buffer");
    gsf->WaterPercentage =
        Zeroed<unsigned char>(pixels, "GSFOpenWriteOnlyFile: cannot allocate Percent Water buffer");
    gsf->IGBPEcosystem = Zeroed<unsigned char>(
        pixels, "GSFOpenWriteOnlyFile: cannot allocate IGBP Ecosystem buffer");
    gsf->TerrainType =
        Zeroed<unsigned char>(pixels, "GSFOpenWriteOnlyFile: cannot allocate Terrain buffer");
}

// One channel record, with its histogram blocks (their places recorded for
// the rewrite when the file is finished).
void WriteChannelRecord(Writer& w, _GSFType* gsf, int slot) {
    GSFChannel* c = &gsf->Channels[slot];
    w.item(c->Defined);
    w.item(c->Max);
    w.item(c->Min);
    w.item(c->StorageType);
    w.item(c->ByteSize);
    w.item(c->Bits);
    w.bytes(c->Label, GSF_LABEL_SIZE);
    w.bytes(c->Comment, GSF_LABEL_SIZE);
    w.item(c->Wavelength);
    w.item(c->Units);
    w.item(c->BaseChannel);
    // The mask record is big-endian whatever the file's order; a lone 0
    // without mask.  Buffered write errors show at the flush after the
    // channel records.
    if (w.ok) WriteChannelMask(c, gsf->Stream);
    w.item(c->Tables.NumTables);
    if (w.ok && c->Tables.NumTables > 0 && GSFWriteTables(gsf, &c->Tables) < 0) w.ok = false;
    GSFHistogram* parts[2] = {c->Histogram, c->StandardHistogram};
    for (GSFHistogram* h : parts) {
        w.item(static_cast<unsigned char>(h ? 1 : 0));
        if (w.ok && h && GSFWriteHistogram(gsf, h) != 0) w.ok = false;
    }
}

// Frees the line buffers of a write handle; angle buffers that are views of
// channel data go with their slots.
void FreeLineBuffers(_GSFType* gsf) {
    float** angles[] = {&gsf->SolarZenith, &gsf->ViewingZenith, &gsf->RelativeAzimuth};
    for (float** a : angles) {
        bool view = false;
        for (const GSFChannel& c : gsf->Channels)
            if (*a && c.Data == *a) view = true;
        if (!view) free(*a);
        *a = nullptr;
    }
    float** floats[] = {&gsf->Latitude, &gsf->Longitude, &gsf->Sunglint, &gsf->NavLatitude,
                        &gsf->NavLongitude};
    for (float** f : floats) {
        free(*f);
        *f = nullptr;
    }
    unsigned char** bytes[] = {&gsf->OlsonEcosystem, &gsf->WaterPercentage, &gsf->IGBPEcosystem,
                               &gsf->TerrainType};
    for (unsigned char** b : bytes) {
        free(*b);
        *b = nullptr;
    }
}

// Frees everything a write handle owns except its stream.
void FreeWriteHandle(_GSFType* gsf) {
    FreeLineBuffers(gsf);
    for (int slot = 0; slot < GSF_MAX_CHANNELS; ++slot) {
        GSFChannel* c = &gsf->Channels[slot];
        free(c->Data);
        ReleaseChannelLUT(c);
        free(gsf->PixBuf[slot]);
        c->Data = nullptr;
        c->ChannelLUT = nullptr;
        gsf->PixBuf[slot] = nullptr;
        c->Loaded = 0;
        if (c->Tables.First) GSFFreeTables(&c->Tables);
        if (c->Mask) FreeChannelMask(c);
    }
    if (gsf->DisplayLUTs) GSFFreeLUTs(gsf);
    if (gsf->Tables.First) GSFFreeTables(&gsf->Tables);
    GSFFreeChannelHistograms(gsf);
}

void CloseStream(_GSFType* gsf, bool* ok) {
    if (gsf->Stream) {
        if (fclose(gsf->Stream) != 0) *ok = false;
        gsf->Stream = nullptr;
    }
    free(gsf->StreamBuffer);
    gsf->StreamBuffer = nullptr;
}

void CheckWriteHandle(const _GSFType* gsf, const char* message) {
    if (gsf->Mode != GSF_WRITE_ONLY) FatalExit(-1, "%s", message);
}

// Lines can be copied only between handles of one line layout.
void CheckCopyable(_GSFType* destination, _GSFType* source, const char* function,
                   bool sameByteSizes) {
    if (destination->Mode != GSF_WRITE_ONLY || !destination->IsOpen)
        FatalExit(-1, "%s: Error: the destination is not a GSF file open for writing", function);
    bool same = destination->PixelsPerLine == source->PixelsPerLine &&
                destination->NumNavPoints == source->NumNavPoints;
    const int slots = source->NumChannels < destination->NumChannels ? source->NumChannels
                                                                     : destination->NumChannels;
    for (int slot = 0; same && slot < slots; ++slot) {
        const GSFChannel& d = destination->Channels[slot];
        const GSFChannel& s = source->Channels[slot];
        if (!d.Defined || !s.Defined) continue;
        if (!d.Data || !s.Data || (sameByteSizes && d.ByteSize != s.ByteSize)) same = false;
    }
    if (!same)
        FatalExit(-1, "%s: Error: GSF files %s and %s differ in their line layout", function,
                  source->FileName, destination->FileName);
}

void CopyLineFields(_GSFType* destination, _GSFType* source) {
    CopyLineHeader(destination, source);
    if (source->NumNavPoints > 0 && source->NavLatitude && source->NavLongitude &&
        destination->NavLatitude && destination->NavLongitude) {
        memcpy(destination->NavLatitude, source->NavLatitude, sizeof(float) * source->NumNavPoints);
        memcpy(destination->NavLongitude, source->NavLongitude,
               sizeof(float) * source->NumNavPoints);
    }
    destination->LatLonReady = 0;
    destination->AnglesReady = 0;
}

template <typename Each>
void ForSharedSlots(_GSFType* destination, _GSFType* source, Each each) {
    const int slots = source->NumChannels < destination->NumChannels ? source->NumChannels
                                                                     : destination->NumChannels;
    for (int slot = 0; slot < slots; ++slot)
        if (source->Channels[slot].Defined && destination->Channels[slot].Defined) each(slot);
}

}  // namespace

// ---------------------------------------------------------------------------
// Encoding

int ScaledLevel(float fraction, double levels, bool nearest) {
    double v = static_cast<double>(fraction) * levels;
    if (nearest) v = std::floor(v + 0.5);
    int n = TruncToInt(v);
    if (n < 0) return 0;
    if (n > levels) return static_cast<int>(levels);
    return n;
}

namespace {

// Stores a level (0 to 65535) as one byte or as a 16-bit word.
inline void StoreLevel(unsigned char* stored, int p, int n, int width) {
    if (width == 1) {
        stored[p] = static_cast<unsigned char>(n);
    } else {
        uint16_t s = static_cast<uint16_t>(n);
        memcpy(stored + 2 * p, &s, 2);
    }
}

// One pixel of a scaled channel, clamped into [min, max] (a NaN becomes
// min) and truncated to a level of 0 to `levels`: the operations of
// ScaledLevel with its comparisons written as selections.  A NaN level
// becomes 0 and one beyond `levels` becomes `levels`, as there.
inline int ScaledPixel(float* data, int p, float min, float max, float range, double levels) {
    float x = data[p];
    x = x != x ? min : x;
    x = x < min ? min : x;
    x = x > max ? max : x;
    data[p] = x;
    double v = static_cast<double>((x - min) / range) * levels;
    v = v > 0.0 ? v : 0.0;
    v = v < levels ? v : levels;
    return static_cast<int>(v);
}

#if defined(GSF_WRITE_VECTORS)
// EncodeScaledLine's steps on eight pixels at once, for machines with AVX2.
// The clamping and the fraction are the same IEEE operations in wider
// registers.  The level, the fraction f times `levels` (255 or 65535)
// truncated, is found in single precision without a rounding step:
// levels x f = A - f with A = (levels + 1) x f, a product by a power of two
// and so exact.  For f in [0, 1) A's fraction part r = A - trunc(A) is exact
// too, and r - f lies in (-1, 1), so the level is trunc(A), less one where
// r < f.  f >= 1 (also infinite) gives `levels`, f <= 0 or NaN gives 0, as
// the clamped double product does.  (Checked against that product for
// every float f, for both level counts.)  Returns the pixels done.
template <int Width>
__attribute__((target("avx2"))) int EncodeScaledAvx2(float* data, unsigned char* stored,
                                                     int pixels, float min, float max) {
    const float range = max - min;
    const __m256 vmin = _mm256_set1_ps(min), vmax = _mm256_set1_ps(max),
                 vrange = _mm256_set1_ps(range);
    const __m256 scale = _mm256_set1_ps(Width == 1 ? 256.0f : 65536.0f);
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    const __m256i levels = _mm256_set1_epi32(Width == 1 ? 255 : 65535);
    int p = 0;
    for (; p + 8 <= pixels; p += 8) {
        __m256 x = _mm256_loadu_ps(data + p);
        const __m256 number = _mm256_cmp_ps(x, x, _CMP_ORD_Q);
        x = _mm256_or_ps(_mm256_and_ps(number, x), _mm256_andnot_ps(number, vmin));
        x = _mm256_max_ps(vmin, x);  // min > x ? min : x
        x = _mm256_min_ps(vmax, x);  // max < x ? max : x
        _mm256_storeu_ps(data + p, x);
        const __m256 f = _mm256_div_ps(_mm256_sub_ps(x, vmin), vrange);
        const __m256 a = _mm256_mul_ps(f, scale);
        const __m256 whole = _mm256_round_ps(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256 less = _mm256_cmp_ps(_mm256_sub_ps(a, whole), f, _CMP_LT_OQ);
        __m256i n = _mm256_add_epi32(_mm256_cvttps_epi32(whole), _mm256_castps_si256(less));
        n = _mm256_blendv_epi8(n, levels, _mm256_castps_si256(_mm256_cmp_ps(f, one, _CMP_GE_OQ)));
        n = _mm256_and_si256(n, _mm256_castps_si256(_mm256_cmp_ps(f, zero, _CMP_GT_OQ)));
        // Levels of 0 to 65535 narrow without saturating.
        const __m128i words =
            _mm_packus_epi32(_mm256_castsi256_si128(n), _mm256_extracti128_si256(n, 1));
        if (Width == 1)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(stored + p), _mm_packus_epi16(words, words));
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(stored + 2 * p), words);
    }
    return p;
}
// EncodeScaledLine's steps on four pixels at once with SSE2, from pixel p;
// the max/min instructions select exactly as the comparisons of ScaledPixel
// (the operand order keeps a -0 in Data where the comparisons keep it), and
// division and conversions round alike.  Returns the pixels done.
template <int Width>
int EncodeScaledSse2(float* data, unsigned char* stored, int p, int pixels, float min, float max,
                     double levels) {
    const float range = max - min;
    const __m128 vmin = _mm_set1_ps(min), vmax = _mm_set1_ps(max), vrange = _mm_set1_ps(range);
    const __m128d zero = _mm_setzero_pd(), vlevels = _mm_set1_pd(levels);
    const __m128i half = _mm_set1_epi32(32768);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    for (; p + 4 <= pixels; p += 4) {
        __m128 x = _mm_loadu_ps(data + p);
        const __m128 number = _mm_cmpord_ps(x, x);
        x = _mm_or_ps(_mm_and_ps(number, x), _mm_andnot_ps(number, vmin));
        x = _mm_max_ps(vmin, x);  // min > x ? min : x
        x = _mm_min_ps(vmax, x);  // max < x ? max : x
        _mm_storeu_ps(data + p, x);
        const __m128 fraction = _mm_div_ps(_mm_sub_ps(x, vmin), vrange);
        __m128d low = _mm_mul_pd(_mm_cvtps_pd(fraction), vlevels);
        __m128d high = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(fraction, fraction)), vlevels);
        low = _mm_min_pd(_mm_max_pd(low, zero), vlevels);  // NaN -> 0
        high = _mm_min_pd(_mm_max_pd(high, zero), vlevels);
        // Four levels of 0 to `levels`, narrowed without saturating.
        const __m128i n = _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
        if (Width == 1) {
            const __m128i words = _mm_packs_epi32(n, n);
            const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
            memcpy(stored + p, &four, 4);
        } else {
            const __m128i words = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(n, half), half), flip);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(stored + 2 * p), words);
        }
    }
    return p;
}
#endif

// A line of a scaled channel as the writer stores it (clamping Data,
// truncating), `Width` bytes per stored pixel.  `min` and `max` are numbers.
// The vector forms go first where the fast switch allows them; the plain
// loop does the rest.
template <int Width>
void EncodeScaledLine(float* data, unsigned char* stored, int pixels, float min, float max,
                      double levels) {
    const float range = max - min;
    int p = 0;
#if defined(GSF_WRITE_VECTORS)
    if (KOLV_FastAllows(KOLV_FastTier::Avx2))
        p = EncodeScaledAvx2<Width>(data, stored, pixels, min, max);
    if (KOLV_FastAllows(KOLV_FastTier::Sse2))
        p = EncodeScaledSse2<Width>(data, stored, p, pixels, min, max, levels);
#endif
    for (; p < pixels; ++p) StoreLevel(stored, p, ScaledPixel(data, p, min, max, range, levels), Width);
}

}  // namespace

void EncodePixels(const GSFChannel* c, float* data, unsigned char* stored, int pixels, bool clamp,
                  bool nearest) {
    const float min = c->Min, max = c->Max;
    // A NaN is stored in an integer encoding as the channel minimum; the
    // writer's clamping puts it (and any value outside the range) into Data
    // as stored.
    auto clamped = [&](int p) {
        float x = data[p];
        if (x != x) x = min;
        if (clamp) {
            if (x < min) x = min;
            if (x > max) x = max;
            data[p] = x;
        }
        return x;
    };
    auto whole = [&](float x) {
        double v = nearest ? std::floor(static_cast<double>(x) + 0.5) : static_cast<double>(x);
        return static_cast<unsigned int>(TruncToInt(v));
    };
    // The unscaled encodings: the whole number's low 8 or 16 bits.
    auto storeWholes = [&](auto width) {
        using Stored = decltype(width);
        for (int p = 0; p < pixels; ++p) {
            float x = data[p];
            if (x != x) x = min;
            if (clamp) data[p] = x;
            const Stored s = static_cast<Stored>(whole(x));
            memcpy(stored + sizeof s * p, &s, sizeof s);
        }
    };
    switch (c->StorageType) {
        case GSF_SCALED_BYTE:
        case GSF_SCALED_SHORT: {
            const bool bytes = c->StorageType == GSF_SCALED_BYTE;
            // The writer's own case, clamping and truncating with a range
            // that is a number: the same operations, without branches.
            if (clamp && !nearest && min == min && max == max) {
                if (bytes)
                    EncodeScaledLine<1>(data, stored, pixels, min, max, 255.0);
                else
                    EncodeScaledLine<2>(data, stored, pixels, min, max, 65535.0);
                break;
            }
            const double levels = bytes ? 255.0 : 65535.0;
            const float range = max - min;
            for (int p = 0; p < pixels; ++p) {
                float fraction = (clamped(p) - min) / range;
                int n = ScaledLevel(fraction, levels, nearest);
                if (bytes) {
                    stored[p] = static_cast<unsigned char>(n);
                } else {
                    uint16_t s = static_cast<uint16_t>(n);
                    memcpy(stored + 2 * p, &s, 2);
                }
            }
            break;
        }
        case GSF_UNSCALED_BYTE:
            storeWholes(uint8_t{0});
            break;
        case GSF_UNSCALED_SHORT:
            storeWholes(uint16_t{0});
            break;
        case GSF_FLOAT:
            // Stored as it is: a NaN (a missing value) stays a NaN.  Without a
            // range to clamp to, the values go over bit for bit.
            if (!(clamp && max > min)) {
                if (pixels > 0) memcpy(stored, data, sizeof(float) * static_cast<size_t>(pixels));
                break;
            }
            for (int p = 0; p < pixels; ++p) {
                float x = data[p];
                if (clamp && max > min) {
                    if (x < min) x = min;
                    if (x > max) x = max;
                }
                if (clamp) data[p] = x;
                memcpy(stored + 4 * p, &x, 4);
            }
            break;
        default:
            // Other codes are carried, not encoded.
            break;
    }
}

// ---------------------------------------------------------------------------
// Write handles

void AskOverwrite(const char* path, int prompt) {
    std::error_code error;
    if (!prompt || !std::filesystem::exists(path, error)) return;
    printf("file %s exists! do you wish to overwrite? (y/n) ", path);
    KOLV_FlushStandardOutput();
    char answer[10];
    if (!fgets(answer, sizeof answer, stdin) || answer[0] != 'y') EndProgram(0);
}

void GSFInitNewWriteOnlyFile(_GSFType* gsf, int dataType, const char* comment, int year,
                             int julianDay, int satelliteNumber, int pixelsPerLine,
                             int numNavPoints, int startNavPoint, int navPointInterval,
                             float satelliteAltitude, float spatialResolution) {
    InitHandle(gsf, GSF_WRITE_ONLY, false, dataType, comment, year, julianDay, satelliteNumber,
               pixelsPerLine, numNavPoints, startNavPoint, navPointInterval, satelliteAltitude,
               spatialResolution);
}

void GSFInitNewCompositeFile(_GSFType* gsf, int dataType, const char* comment, int year,
                             int julianDay, int satelliteNumber, int pixelsPerLine,
                             int numNavPoints, int startNavPoint, int navPointInterval,
                             float satelliteAltitude, float spatialResolution) {
    InitHandle(gsf, GSF_READ_ONLY, true, dataType, comment, year, julianDay, satelliteNumber,
               pixelsPerLine, numNavPoints, startNavPoint, navPointInterval, satelliteAltitude,
               spatialResolution);
}

void GSFInitNewAVHRRLACFile(_GSFType* gsf, int year, int julianDay, int satelliteNumber,
                            const char* comment) {
    GSFInitNewWriteOnlyFile(gsf, 1, comment, year, julianDay, satelliteNumber, 2048, 51, 24, 40,
                            satelliteNumber % 2 != 0 ? 860.0f : 820.0f, 1100.0f);
}

void GSFInitNewAVHRRGACFile(_GSFType* gsf, int year, int julianDay, int satelliteNumber,
                            const char* comment) {
    GSFInitNewWriteOnlyFile(gsf, 2, comment, year, julianDay, satelliteNumber, 409, 51, 4, 8,
                            satelliteNumber % 2 != 0 ? 860.0f : 820.0f, 4000.0f);
}

void GSFInitNewMASFile(_GSFType* gsf, int year, int julianDay, const char* comment) {
    GSFInitNewWriteOnlyFile(gsf, 3, comment, year, julianDay, 0, 716, 73, 0, 10, 20.0f, 50.0f);
}

void GSFInitNewVIRSFile(_GSFType* gsf, int year, int julianDay, const char* comment) {
    GSFInitNewWriteOnlyFile(gsf, 4, comment, year, julianDay, 0, 261, 261, 0, 1, 355.0f, 2000.0f);
}

int GSFOpenWriteOnlyFile(_GSFType* gsf, const char* path) {
    if (gsf->Mode != GSF_WRITE_ONLY)
        FatalExit(-1,
                  "GSFOpenWriteOnlyFileHist can only be used on a write only GSF file initialized "
                  "with GSFInitNewWriteOnlyFile");
    if (!path) path = "";
    if (gsf->IsOpen || gsf->Stream)
        FatalExit(-1, "GSFOpenWriteOnlyFile: Error: GSF file %s is already open for writing\n",
                  gsf->FileName);
    if (strlen(path) >= GSF_FILENAME_SIZE) {
        printf("GSFOpenWriteOnlyFile: file name too long: %s\n", path);
        return -1;
    }
    // A mask that cannot be stored is refused before anything is created.
    for (int slot = 0; slot < gsf->NumChannels && slot < GSF_MAX_CHANNELS; ++slot)
        if (!MaskStorable(gsf->Channels[slot].Mask)) return -1;
    if (gsf->PixelsPerLine < 1 || gsf->NumNavPoints < 0 || gsf->NumChannels < 0 ||
        gsf->NumChannels > GSF_MAX_CHANNELS) {
        printf("GSFOpenWriteOnlyFile: invalid line layout for file %s\n", path);
        return -1;
    }
    // The file is written in the machine's own byte order.
    gsf->SwapByteOrdering = 0;
    gsf->CurrentLine = 0;
    gsf->LastLineRead = -2;
    gsf->LatLonReady = 0;
    gsf->WriteError = 0;
    gsf->LineWriteOffset = 0;
    CopyText(gsf->FileName, sizeof gsf->FileName, path);

    AskOverwrite(path, gsf->OverwritePrompt);
    gsf->Stream = fopen(path, "w+b");
    if (!gsf->Stream) {
        printf("GSFOpenWriteOnlyFile: cannot open file %s\n", path);
        return -1;
    }
    gsf->StreamBuffer = static_cast<unsigned char*>(malloc(kStreamBufferSize));
    if (gsf->StreamBuffer)
        setvbuf(gsf->Stream, reinterpret_cast<char*>(gsf->StreamBuffer), _IOFBF, kStreamBufferSize);
    gsf->IsOpen = 1;
    gsf->FileOffset = 0;
    gsf->LUTBlockOffset = 0;
    gsf->LineHeaderSize = 8 * gsf->NumNavPoints + 32;

    Writer w{gsf};
    WritePlainPrefix(w, gsf->SpatialResolution);
    w.item(gsf->Version);
    w.item(gsf->NumChannels);
    w.item(gsf->Year);
    w.item(gsf->JulianDay);
    w.item(gsf->SatelliteNumber);
    w.item(gsf->PixelsPerLine);
    w.item(gsf->NumNavPoints);
    w.item(gsf->StartNavPoint);
    w.item(gsf->NavPointInterval);
    w.item(gsf->DataType);
    w.item(gsf->SatelliteAltitude);
    w.item(gsf->SpatialResolution);
    w.bytes(gsf->DataComment, GSF_COMMENT_STORED);
    w.item(gsf->NumDisplayLUTs);
    w.item(gsf->Tables.NumTables);
    if (w.ok && gsf->NumDisplayLUTs > 0 && GSFWriteLUTs(gsf) < 0) w.ok = false;
    if (w.ok && gsf->Tables.NumTables > 0 && GSFWriteTables(gsf, &gsf->Tables) < 0) w.ok = false;
    w.item(gsf->SolarZenithChannel);
    w.item(gsf->ViewingZenithChannel);
    w.item(gsf->AzimuthChannel);
    w.item(gsf->MetadataType);
    w.item(gsf->MetadataSize);
    w.bytes(gsf->Metadata, GSF_METADATA_SIZE);

    if (gsf->HistogramFlag) GSFCreateChannelHistograms(gsf);

    gsf->NumDefinedChannels = 0;
    for (int slot = 0; slot < gsf->NumChannels; ++slot) {
        WriteChannelRecord(w, gsf, slot);
        GSFChannel* c = &gsf->Channels[slot];
        if (!c->Defined) continue;
        ++gsf->NumDefinedChannels;
        const size_t pixels = static_cast<size_t>(gsf->PixelsPerLine);
        const size_t bytes = pixels * static_cast<size_t>(c->ByteSize > 0 ? c->ByteSize : 0);
        free(c->Data);
        c->Data = static_cast<float*>(calloc(pixels, sizeof(float)));
        if (!c->Data)
            FatalExit(-3, "GSFOpenWriteOnlyFile: cannot allocate memory for channel %d\n", slot);
        free(gsf->PixBuf[slot]);
        gsf->PixBuf[slot] = static_cast<unsigned char*>(calloc(bytes > 0 ? bytes : 1, 1));
        if (!gsf->PixBuf[slot])
            FatalExit(-8, "GSFOpenWriteOnlyFile: cannot allocate memory for PixBuf");
        c->Loaded = 0;
    }
    // Errors of buffered writes show at the latest here.
    if (w.ok && fflush(gsf->Stream) != 0) w.ok = false;
    long end = ftell(gsf->Stream);
    if (end < 0 || end > INT32_MAX) w.ok = false;

    long long offset = gsf->LineHeaderSize;
    for (int slot = 0; slot < gsf->NumChannels; ++slot) {
        GSFChannel* c = &gsf->Channels[slot];
        c->LineOffset = static_cast<int32_t>(offset < INT32_MAX ? offset : INT32_MAX);
        if (c->Defined && c->ByteSize > 0)
            offset += static_cast<long long>(gsf->PixelsPerLine) * c->ByteSize;
    }
    if (offset > INT32_MAX) w.ok = false;
    if (!w.ok) {
        printf("GSFOpenWriteOnlyFile: cannot write file %s\n", path);
        bool closed = true;
        CloseStream(gsf, &closed);
        for (int slot = 0; slot < GSF_MAX_CHANNELS; ++slot) {
            free(gsf->Channels[slot].Data);
            gsf->Channels[slot].Data = nullptr;
            free(gsf->PixBuf[slot]);
            gsf->PixBuf[slot] = nullptr;
        }
        gsf->IsOpen = 0;
        return -1;
    }
    gsf->HeaderSize = static_cast<int32_t>(end);
    gsf->LineSize = static_cast<int32_t>(offset);
    gsf->NumLines = 0;

    AllocateLineBuffers(gsf);
    GSFAncillaryReadFiles();
    GSFClearBadLatLonCount();
    return 0;
}

int GSFWriteLine(_GSFType* gsf) {
    CheckWriteHandle(gsf, "GSFWriteLine can only be used on a write only GSF file");
    if (!gsf->IsOpen || !gsf->Stream)
        FatalExit(-1, "GSFWriteLine: Error: GSF file %s is not open for writing\n", gsf->FileName);
    gsf->LatLonReady = 0;
    gsf->AnglesReady = 0;

    const int pixels = gsf->PixelsPerLine;
    // A line that would fill the stream's buffer anyway is written without
    // passing through it: a failed write then still shows on this line, as
    // the buffer's flush inside it would have shown it.
    size_t lineBytes = 0;
    for (int slot = 0; slot < gsf->NumChannels; ++slot) {
        const GSFChannel* c = &gsf->Channels[slot];
        if (c->Defined && c->ByteSize > 0)
            lineBytes += static_cast<size_t>(pixels) * static_cast<size_t>(c->ByteSize);
    }
    const bool direct = lineBytes >= kStreamBufferSize;
    Writer w{gsf};
    LineHeader header(gsf);
    auto putHeader = [&](auto& out) {
        out.item(gsf->ScanTime);
        out.item(gsf->ScanAltitude);
        out.item(gsf->PaddingLeft);
        out.item(gsf->PaddingRight);
        out.item(gsf->NadirPixel);
        out.item(gsf->NadirLat);
        out.item(gsf->NadirLon);
        if (gsf->NumNavPoints > 0) {
            out.items(gsf->NavLatitude, static_cast<size_t>(gsf->NumNavPoints));
            out.items(gsf->NavLongitude, static_cast<size_t>(gsf->NumNavPoints));
        }
    };
    DirectLine line(gsf);
    if (direct) {
        putHeader(header);
        if (!line.add(header.data(), header.size())) w.ok = false;
    } else {
        putHeader(w);
    }
    LinePositions positions;
    // Values taken from the stored pixels: the angle slots' first, as any
    // slot's histogram may look at the sun; 16-bit scaled slots are counted
    // from their levels, the others decoded into Data (float pixels whose
    // Data is their stored line hold their values already).
    const bool fromStored = gsf->ValuesFromStored != 0;
    auto storedOnly = [gsf](int slot) {
        return SlotDefined(gsf, slot) && !gsf->Channels[slot].Loaded && gsf->PixBuf[slot] &&
               gsf->Channels[slot].Data;
    };
    auto isAngle = [gsf](int slot) {
        return slot == gsf->SolarZenithChannel || slot == gsf->ViewingZenithChannel ||
               slot == gsf->AzimuthChannel;
    };
    auto decodeStored = [gsf, pixels](int slot) {
        const GSFChannel* c = &gsf->Channels[slot];
        if (!(c->StorageType == GSF_FLOAT &&
              static_cast<void*>(c->Data) == static_cast<void*>(gsf->PixBuf[slot])))
            DecodePixels(c, gsf->PixBuf[slot], pixels);
    };
    if (fromStored)
        for (int slot : {gsf->SolarZenithChannel, gsf->ViewingZenithChannel, gsf->AzimuthChannel})
            if (storedOnly(slot)) decodeStored(slot);
    for (int slot = 0; slot < gsf->NumChannels; ++slot) {
        GSFChannel* c = &gsf->Channels[slot];
        if (!c->Defined) continue;
        if (c->Loaded) EncodePixels(c, c->Data, gsf->PixBuf[slot], pixels, true, false);
        const unsigned char* levels = nullptr;
        if (fromStored && storedOnly(slot) && !isAngle(slot)) {
            if (c->StorageType == GSF_SCALED_SHORT)
                levels = gsf->PixBuf[slot];
            else
                decodeStored(slot);
        }
        // Every defined slot counts its line, also one that repeats the
        // previous line's pixels.
        if (gsf->HistogramFlag) IncrementLineHistogram(gsf, slot, &positions, levels);
        if (c->ByteSize > 0) {
            const size_t bytes = static_cast<size_t>(pixels) * c->ByteSize;
            if (!direct)
                w.bytes(gsf->PixBuf[slot], bytes);
            else if (w.ok && bytes > 0 && !line.add(gsf->PixBuf[slot], bytes))
                w.ok = false;
        }
        c->Loaded = 0;
    }
    if (direct && w.ok && !line.flush()) w.ok = false;
    if (!w.ok) gsf->WriteError = 1;

    ++gsf->CurrentLine;
    gsf->NumLines = gsf->CurrentLine;
    gsf->ScanAltitude = 0.0f;
    gsf->PaddingLeft = 0;
    gsf->PaddingRight = pixels - 1;
    gsf->NadirPixel = pixels / 2 - 1;
    return w.ok ? 0 : -1;
}

int GSFFinishWritingFile(_GSFType* gsf) {
    CheckWriteHandle(gsf, "GSFFinishWritingFile can only be used on a write only GSF file");
    const bool wasOpen = gsf->IsOpen && gsf->Stream;
    gsf->IsOpen = 0;
    bool ok = wasOpen && !gsf->WriteError;
    if (wasOpen) {
        for (int slot = 0; slot < gsf->NumChannels; ++slot) {
            GSFChannel* c = &gsf->Channels[slot];
            if (!c->Defined) continue;
            if (GSFUpdateHistogram(gsf, c->Histogram) != 0) ok = false;
            if (GSFUpdateHistogram(gsf, c->StandardHistogram) != 0) ok = false;
        }
    }
    FreeWriteHandle(gsf);
    if (GSFGetBadLatLonCount() != 0)
        printf("\nWARNING: %d Out of range lat/lon values detected\n", GSFGetBadLatLonCount());
    if (gsf->Stream && fflush(gsf->Stream) != 0) ok = false;
    CloseStream(gsf, &ok);
    if (wasOpen && !ok) {
        printf("GSFFinishWritingFile: Error: cannot write file %s\n", gsf->FileName);
        gsf->WriteError = 1;
    }
    return ok ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Copying

void GSFCopyFileHeaders(_GSFType* destination, _GSFType* source) {
    if (destination == source)
        FatalExit(-1, "GSFCopyFileHeaders: Error: a handle copied onto itself");
    GSFInitNewWriteOnlyFile(destination, source->DataType, source->DataComment, source->Year,
                            source->JulianDay, source->SatelliteNumber, source->PixelsPerLine,
                            source->NumNavPoints, source->StartNavPoint, source->NavPointInterval,
                            source->SatelliteAltitude, source->SpatialResolution);
    destination->MetadataType = source->MetadataType;
    destination->MetadataSize = source->MetadataSize;
    memcpy(destination->Metadata, source->Metadata, GSF_METADATA_SIZE);
    destination->SolarZenithChannel = source->SolarZenithChannel;
    destination->ViewingZenithChannel = source->ViewingZenithChannel;
    destination->AzimuthChannel = source->AzimuthChannel;
    destination->OverwritePrompt = 1;
    destination->IsOpen = 0;
    destination->Version = VersionNumber;
    const int slots = source->NumChannels >= 0 && source->NumChannels <= GSF_MAX_CHANNELS
                          ? source->NumChannels
                          : GSF_MAX_CHANNELS;
    destination->NumChannels = static_cast<int16_t>(slots);
    destination->LineHeaderSize = 8 * destination->NumNavPoints + 32;
    destination->NumLines = source->NumLines;
    destination->HeaderSize = 0;
    if (source->DisplayLUTs) GSFCopyFileLUTs(destination, source);
    if (source->Tables.First) GSFCopyFileTables(destination, source);
    destination->HistogramFlag = source->HistogramFlag;

    long long offset = destination->LineHeaderSize;
    for (int slot = 0; slot < slots; ++slot) {
        const GSFChannel& s = source->Channels[slot];
        GSFChannel& d = destination->Channels[slot];
        CopyChannelDescription(&d, &s);
        d.Loaded = s.Loaded;
        if (s.StandardHistogram) {
            d.StandardHistogram = GSFCreateHistogram(s.StandardHistogram->NumBins);
            GSFCopyHistogram(d.StandardHistogram, s.StandardHistogram);
        }
        if (d.Defined) BuildChannelLUT(&d);
        d.LineOffset = static_cast<int32_t>(offset < INT32_MAX ? offset : INT32_MAX);
        if (d.Defined && d.ByteSize > 0)
            offset += static_cast<long long>(destination->PixelsPerLine) * d.ByteSize;
    }
    destination->LineSize = static_cast<int32_t>(offset < INT32_MAX ? offset : INT32_MAX);
    destination->FileOffset = 0;
}

void GSFCopyLine(_GSFType* destination, _GSFType* source) {
    CheckCopyable(destination, source, "GSFCopyLine", true);
    CopyLineFields(destination, source);
    const size_t pixels = static_cast<size_t>(source->PixelsPerLine);
    // A slot whose buffers are the source's own (a caller that lends the
    // read buffers to the writer) holds the line already.
    ForSharedSlots(destination, source, [&](int slot) {
        GSFChannel& d = destination->Channels[slot];
        if (d.Data != source->Channels[slot].Data)
            memcpy(d.Data, source->Channels[slot].Data, sizeof(float) * pixels);
        if (d.ByteSize > 0 && destination->PixBuf[slot] && source->PixBuf[slot] &&
            destination->PixBuf[slot] != source->PixBuf[slot])
            memcpy(destination->PixBuf[slot], source->PixBuf[slot], pixels * d.ByteSize);
        d.Loaded = 0;
    });
}

void GSFCopyLineWithLoad(_GSFType* destination, _GSFType* source) {
    CheckCopyable(destination, source, "GSFCopyLineWithLoad", false);
    CopyLineFields(destination, source);
    const size_t pixels = static_cast<size_t>(source->PixelsPerLine);
    ForSharedSlots(destination, source, [&](int slot) {
        GSFChannel& d = destination->Channels[slot];
        if (d.Data != source->Channels[slot].Data)
            memcpy(d.Data, source->Channels[slot].Data, sizeof(float) * pixels);
        d.Loaded = 1;
    });
}

// ---------------------------------------------------------------------------
// Line settings

void GSFSetPadding(_GSFType* gsf, int first, int last) {
    gsf->PaddingLeft = first;
    gsf->PaddingRight = last;
}

void GSFGetPadding(_GSFType* gsf, int* first, int* last) {
    *first = gsf->PaddingLeft;
    *last = gsf->PaddingRight;
}

void GSFSetNadirPixel(_GSFType* gsf, int pixel) {
    gsf->NadirPixel = pixel;
    gsf->NadirLat = -999.0f;
    gsf->NadirLon = -999.0f;
}

void GSFSetNadirLatLon(_GSFType* gsf, float latitude, float longitude) {
    gsf->NadirPixel = -1;
    gsf->NadirLat = latitude;
    gsf->NadirLon = longitude;
}

int GSFGetNadirPixel(_GSFType* gsf) {
    return gsf->NadirPixel;
}

float GSFGetNadirLat(_GSFType* gsf) {
    return gsf->NadirLat;
}

float GSFGetNadirLon(_GSFType* gsf) {
    return gsf->NadirLon;
}

// ---------------------------------------------------------------------------
// Ending read handles

void GSFFreeData(_GSFType* gsf) {
    gsf->IsOpen = 0;
    if (gsf->NumComponents >= 2) {
        // A composite's line buffers belong to its base component: they are
        // only let go here, and freed with that component.
        float** shared[] = {&gsf->NavLatitude,   &gsf->NavLongitude,   &gsf->Latitude,
                            &gsf->Longitude,     &gsf->Sunglint,       &gsf->SolarZenith,
                            &gsf->ViewingZenith, &gsf->RelativeAzimuth};
        for (float** f : shared) *f = nullptr;
        unsigned char** bytes[] = {&gsf->OlsonEcosystem, &gsf->WaterPercentage, &gsf->IGBPEcosystem,
                                   &gsf->TerrainType};
        for (unsigned char** b : bytes) *b = nullptr;
    }
    ReleaseReadHandle(gsf);
    gsf->NumDisplayLUTs = 0;
    gsf->Tables.NumTables = 0;
    if (GSFGetBadLatLonCount() != 0)
        printf("\nWARNING: file %s: %d Out of range lat/lon values detected\n", gsf->FileName,
               GSFGetBadLatLonCount());
}

void GSFFinishReadingFile(_GSFType* gsf) {
    if (gsf->Mode == GSF_WRITE_ONLY)
        FatalExit(-1, "GSFFinishReadingFile can only be used on a read only GSF file");
    if (gsf->NumComponents >= 2 && gsf->GSFComponent) {
        for (int k = 0; k < gsf->NumComponents; ++k) ReleaseReadHandle(&gsf->GSFComponent[k]);
        free(gsf->GSFComponent);
        gsf->GSFComponent = nullptr;
    }
    GSFFreeData(gsf);
    gsf->GSFComponent = nullptr;
    gsf->NumComponents = 1;
}

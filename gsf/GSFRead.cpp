// Reading GSF files: the header and channel records of every version from
// 1.00 on, in either byte order, and the line records one at a time.
//
// Nothing read from a file is trusted: every count, size and index is checked
// before it is used to allocate, index or position, and a damaged header
// fails the open with a message instead of giving a handle with garbage.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "GSFFeature.h"
#include "GSFInternal.h"
#include "KOLV_Fast.h"

namespace {

// Version numbers as whole hundredths: 2.3 is 230, 1.11 is 111.
int VersionCode(float version) {
    return TruncToInt((static_cast<double>(version) + 0.005) * 100.0);
}

const int kOldestVersion = 100;

// Headers and narrow lines are read through the stream's buffer; lines as
// wide as it are read past it.  Its pages are fresh memory, which costs more
// than a few more reads of a large header.
const size_t kStreamBufferSize = 64 * 1024;

int NewestVersion() {
    return VersionCode(VersionNumber);
}

// Only the versions this library knows the layout of count as a version read
// in the right byte order; the same bytes reversed never fall in that range.
bool KnownVersion(int v) {
    return v >= kOldestVersion && v <= NewestVersion();
}

// More navigation points than a line can have pixels cannot be meant.
const int kMaxNavPoints = INT16_MAX;

// Bytes per stored pixel of the storage types the library decodes; 0 for a
// code it only carries.
int StoredWidth(int storageType) {
    switch (storageType) {
        case GSF_SCALED_BYTE:
        case GSF_UNSCALED_BYTE:
            return 1;
        case GSF_SCALED_SHORT:
        case GSF_UNSCALED_SHORT:
            return 2;
        case GSF_FLOAT:
            return 4;
        default:
            return 0;
    }
}

// Widest pixel of a storage type the library does not decode.
const int kMaxOtherByteSize = 8;

// Items read in the handle's byte order; the first short read makes every
// later read a no-op, so a record is read whole and checked once.
struct Reader {
    _GSFType* gsf;
    bool ok = true;

    template <typename T>
    void item(T* value, size_t count = 1) {
        if (ok && count > 0 && GSFRead(gsf, value, sizeof(T), count) != count) ok = false;
    }
    void bytes(void* buffer, size_t count) {
        if (ok && count > 0 && GSFRead(gsf, buffer, 1, count) != count) ok = false;
    }
};

int Truncated(_GSFType* gsf) {
    printf("OpenReadOnlyFile: invalid or truncated header in file %s\n", gsf->FileName);
    return -2;
}

int Invalid(_GSFType* gsf, const char* field, long long value) {
    printf("OpenReadOnlyFile: invalid %s %lld in file %s\n", field, value, gsf->FileName);
    return -2;
}

void SetOldDefaults(_GSFType* gsf) {
    gsf->SatelliteAltitude = gsf->SatelliteNumber % 2 != 0 ? 860.0f : 820.0f;
    gsf->NumNavPoints = 51;
    gsf->DataComment[0] = '\0';
    if (gsf->PixelsPerLine == 2048) {
        gsf->StartNavPoint = 24;
        gsf->NavPointInterval = 40;
        gsf->DataType = 1;
        gsf->SpatialResolution = 1.1f;
    } else {
        gsf->DataType = 2;
        gsf->StartNavPoint = 4;
        gsf->NavPointInterval = 8;
        gsf->SpatialResolution = 4.0f;
    }
    GSFAddStandardLUTs(gsf);
}

int DerivedUnits(float wavelength) {
    if (wavelength >= 3.5f) return GSF_UNITS_KELVIN;
    if (wavelength > 0.0f) return GSF_UNITS_REFLECTANCE;
    return GSF_UNITS_NONE;
}

int DerivedBaseChannel(int dataType, int slot) {
    if ((dataType == 1 || dataType == 2 || dataType == 4) && slot <= 5) return 1;
    if (dataType == 3 && slot >= 100 && slot <= 149) return 1;
    return 0;
}

// Reads one histogram part of a channel record: the flag byte and, when it
// is 1, the block.  0, or the open's failure result.
int ReadHistogramPart(_GSFType* gsf, GSFHistogram** histogram, bool standard) {
    unsigned char flag = 0;
    if (GSFRead(gsf, &flag, 1, 1) != 1) return Truncated(gsf);
    if (flag > 1) return Invalid(gsf, "histogram flag", flag);
    if (flag == 0) return 0;
    GSFHistogram* h = GSFReadHistogram(gsf);
    if (!h) return Truncated(gsf);
    *histogram = h;
    if (!standard) gsf->HistogramFlag = 1;
    return 0;
}

// Reads channel record `slot` and sets up the slot; `lineOffset` runs over the
// defined slots.  0, or the open's failure result.
int ReadChannel(_GSFType* gsf, int v, int slot, long long* lineOffset, bool lineBuffers) {
    GSFChannel* c = &gsf->Channels[slot];
    Reader r{gsf};
    r.item(&c->Defined);
    r.item(&c->Max);
    r.item(&c->Min);
    r.item(&c->StorageType);
    r.item(&c->ByteSize);
    r.item(&c->Bits);
    r.bytes(c->Label, GSF_LABEL_SIZE);
    r.bytes(c->Comment, GSF_LABEL_SIZE);
    c->Label[GSF_LABEL_SIZE - 1] = '\0';
    c->Comment[GSF_LABEL_SIZE - 1] = '\0';
    if (v > 110)
        r.item(&c->Wavelength);
    else
        c->Wavelength = 0.0f;
    if (v > 130)
        r.item(&c->Units);
    else
        c->Units = DerivedUnits(c->Wavelength);
    if (v > 131)
        r.item(&c->BaseChannel);
    else
        c->BaseChannel = DerivedBaseChannel(gsf->DataType, slot);
    if (!r.ok) return Truncated(gsf);

    if (v > 140) {
        // Mask records are big-endian whatever the file's byte order; a
        // lone 0 means the channel has none.
        int32_t classifiers = 0;
        if (FileRead(&classifiers, 4, 1, gsf->Stream) != 1) return Truncated(gsf);
        if (classifiers != 0) {
            c->Mask = ReadChannelMask(gsf->Stream, classifiers);
            if (!c->Mask) return Invalid(gsf, "mask record of channel", slot);
        }
    }
    if (v > 210) {
        int16_t numTables = 0;
        if (GSFRead(gsf, &numTables, 2, 1) != 1) return Truncated(gsf);
        if (numTables < 0) return Invalid(gsf, "channel table count", numTables);
        c->Tables.NumTables = numTables;
        if (numTables > 0 && GSFReadTables(gsf, &c->Tables) < 0) return Truncated(gsf);
    }
    c->HistogramOn = 0;
    if (v > 120) {
        int result = ReadHistogramPart(gsf, &c->Histogram, false);
        if (result == 0) result = ReadHistogramPart(gsf, &c->StandardHistogram, true);
        if (result != 0) return result;
    }
    if (gsf->DataType == 3 && slot >= 100 && slot <= 149 && c->Defined) c->BaseChannel = 1;

    c->LineOffset = static_cast<int32_t>(*lineOffset);
    if (!c->Defined) {
        memset(c->Label, 0, sizeof c->Label);
        memset(c->Comment, 0, sizeof c->Comment);
        return 0;
    }
    // The line buffers are sized by ByteSize and decoded by StorageType:
    // the two must agree.
    int width = StoredWidth(c->StorageType);
    if (width ? c->ByteSize != width : c->ByteSize < 0 || c->ByteSize > kMaxOtherByteSize)
        return Invalid(gsf, "channel byte size", c->ByteSize);
    ++gsf->NumDefinedChannels;
    long long bytes = static_cast<long long>(gsf->PixelsPerLine) * c->ByteSize;
    *lineOffset += bytes;
    if (!lineBuffers) return 0;
    c->Data = static_cast<float*>(calloc(gsf->PixelsPerLine, sizeof(float)));
    if (!c->Data)
        FatalExit(-3, "OpenReadOnlyFile: cannot allocate memory for channel %d\n", slot + 1);
    gsf->PixBuf[slot] = static_cast<unsigned char*>(calloc(bytes > 0 ? bytes : 1, 1));
    if (!gsf->PixBuf[slot]) FatalExit(-1, "OpenReadOnlyFile: cannot allocate pixel buffer");
    BuildChannelLUT(c);
    return 0;
}

// Reads the prefix (when there is one), the header and the channel records.
// 0, or the open's failure result.
int ReadHeader(_GSFType* gsf, long offset, long size, bool lineBuffers) {
    FILE* f = gsf->Stream;
    if (fseek(f, 0, SEEK_END) != 0) return Truncated(gsf);
    long length = ftell(f);
    if (length < 0) return Truncated(gsf);
    if (offset < 0 || offset > length || offset > INT32_MAX) return Invalid(gsf, "offset", offset);
    if (size < 0 || size > length - offset) return Invalid(gsf, "size", size);
    if (size == 0) size = length - offset;
    if (fseek(f, offset, SEEK_SET) != 0) return Truncated(gsf);

    char magic[3];
    if (fread(magic, 1, sizeof magic, f) == sizeof magic && memcmp(magic, GSFString, 3) == 0) {
        char text[11] = {0};
        if (fread(text, 1, 10, f) != 10) return Truncated(gsf);
        if (atof(text) > atof(VersionText))
            FatalExit(-1, "GSFOpen: Error: GSF Library version %s or higher needed to open file\n",
                      text);
        if (size < compositeHeaderOffset) return Truncated(gsf);
        if (fseek(f, offset + compositeHeaderOffset, SEEK_SET) != 0) return Truncated(gsf);
    } else if (fseek(f, offset, SEEK_SET) != 0) {
        return Truncated(gsf);
    }

    long versionAt = ftell(f);
    float version = 0.0f;
    if (versionAt < 0 || GSFRead(gsf, &version, 4, 1) != 1) return Truncated(gsf);
    int v = VersionCode(version);
    if (!KnownVersion(v)) {
        printf("OpenReadOnlyFile: Trying another byte ordering...\n");
        gsf->SwapByteOrdering = !gsf->SwapByteOrdering;
        if (fseek(f, versionAt, SEEK_SET) != 0 || GSFRead(gsf, &version, 4, 1) != 1)
            return Truncated(gsf);
        v = VersionCode(version);
        if (!KnownVersion(v)) {
            printf("OpenReadOnlyFile: unsupported data type\n");
            return -2;
        }
    }
    gsf->Version = version;

    Reader r{gsf};
    if (v > 100)
        r.item(&gsf->NumChannels);
    else
        gsf->NumChannels = 20;
    r.item(&gsf->Year);
    r.item(&gsf->JulianDay);
    r.item(&gsf->SatelliteNumber);
    r.item(&gsf->PixelsPerLine);
    if (v >= 111) {
        r.item(&gsf->NumNavPoints);
        r.item(&gsf->StartNavPoint);
        r.item(&gsf->NavPointInterval);
        r.item(&gsf->DataType);
        r.item(&gsf->SatelliteAltitude);
        r.item(&gsf->SpatialResolution);
        r.bytes(gsf->DataComment, GSF_COMMENT_STORED);
        gsf->DataComment[GSF_COMMENT_STORED] = '\0';
        r.item(&gsf->NumDisplayLUTs);
        r.item(&gsf->Tables.NumTables);
    }
    if (!r.ok) return Truncated(gsf);
    if (v < 111) {
        printf("old version %2.4f\n", version);
        SetOldDefaults(gsf);
    }
    if (gsf->NumChannels < 0 || gsf->NumChannels > GSF_MAX_CHANNELS)
        return Invalid(gsf, "channel count", gsf->NumChannels);
    if (gsf->PixelsPerLine <= 0) return Invalid(gsf, "pixels per line", gsf->PixelsPerLine);
    if (gsf->NumNavPoints < 0 || gsf->NumNavPoints > kMaxNavPoints)
        return Invalid(gsf, "navigation point count", gsf->NumNavPoints);
    if (gsf->NumDisplayLUTs < 0) return Invalid(gsf, "LUT count", gsf->NumDisplayLUTs);
    if (gsf->Tables.NumTables < 0) return Invalid(gsf, "table count", gsf->Tables.NumTables);

    gsf->LineHeaderSize = 8 * gsf->NumNavPoints + 8;
    if (v > 130) gsf->LineHeaderSize += 4;
    if (v > 200) gsf->LineHeaderSize += 12;
    if (v > 220) gsf->LineHeaderSize += 8;

    if (v >= 111) {
        if (gsf->NumDisplayLUTs > 0 && GSFReadLUTs(gsf) < 0) return Truncated(gsf);
        if (gsf->Tables.NumTables > 0 && GSFReadTables(gsf, &gsf->Tables) < 0)
            return Truncated(gsf);
    }
    if (v > 141) {
        r.item(&gsf->SolarZenithChannel);
        r.item(&gsf->ViewingZenithChannel);
        r.item(&gsf->AzimuthChannel);
        if (!r.ok) return Truncated(gsf);
        const int16_t angles[3] = {gsf->SolarZenithChannel, gsf->ViewingZenithChannel,
                                   gsf->AzimuthChannel};
        for (int16_t slot : angles)
            if (slot < -1 || slot >= gsf->NumChannels) return Invalid(gsf, "angle channel", slot);
    } else {
        gsf->SolarZenithChannel = gsf->ViewingZenithChannel = gsf->AzimuthChannel = -1;
    }
    if (v > 200) {
        r.item(&gsf->MetadataType);
        r.item(&gsf->MetadataSize);
        r.bytes(gsf->Metadata, GSF_METADATA_SIZE);
        if (!r.ok) return Truncated(gsf);
        if (gsf->MetadataSize < 0 || gsf->MetadataSize > GSF_METADATA_SIZE)
            return Invalid(gsf, "metadata size", gsf->MetadataSize);
    }

    long long lineOffset = gsf->LineHeaderSize;
    for (int slot = 0; slot < gsf->NumChannels; ++slot) {
        int result = ReadChannel(gsf, v, slot, &lineOffset, lineBuffers);
        if (result != 0) return result;
    }

    // Measured rather than added up, so that an old file behind a prefix
    // finds its lines too.
    long end = ftell(f);
    if (end < 0 || end - offset > size) return Truncated(gsf);
    gsf->HeaderSize = static_cast<int32_t>(end - offset);
    if (lineOffset > INT32_MAX) return Invalid(gsf, "line size", lineOffset);
    gsf->LineSize = static_cast<int32_t>(lineOffset);
    long long lines = (static_cast<long long>(size) - gsf->HeaderSize) / gsf->LineSize;
    if (lines > INT32_MAX) return Invalid(gsf, "line count", lines);
    gsf->NumLines = static_cast<int32_t>(lines);
    return 0;
}

template <typename T>
T* Zeroed(size_t count, const char* message) {
    T* buffer = static_cast<T*>(calloc(count, sizeof(T)));
    if (!buffer) FatalExit(-1, "%s", message);
    return buffer;
}

void AllocateLineBuffers(_GSFType* gsf) {
    const size_t pixels = static_cast<size_t>(gsf->PixelsPerLine);
    if (gsf->NumNavPoints > 0) {
        gsf->NavLatitude =
            Zeroed<float>(gsf->NumNavPoints, "OpenReadOnlyFile: cannot allocate latitude buffer");
        gsf->NavLongitude =
            Zeroed<float>(gsf->NumNavPoints, "OpenReadOnlyFile: cannot allocate longitude buffer");
    }
    // With all three angles stored as channels, the angles are those
    // channels' values and need no buffers of their own.
    if (!(gsf->SolarZenithChannel >= 0 && gsf->ViewingZenithChannel >= 0 &&
          gsf->AzimuthChannel >= 0)) {
        gsf->SolarZenith =
            Zeroed<float>(pixels, "OpenReadOnlyFile: cannot allocate solar zenith buffer");
        gsf->ViewingZenith =
            Zeroed<float>(pixels, "OpenReadOnlyFile: cannot allocate viewing zenith buffer");
        gsf->RelativeAzimuth =
            Zeroed<float>(pixels, "OpenReadOnlyFile: cannot allocate solar azimuth buffer");
    }
    gsf->Latitude = Zeroed<float>(pixels, "OpenReadOnlyFile: cannot allocate latitude buffer");
    gsf->Longitude = Zeroed<float>(pixels, "OpenReadOnlyFile: cannot allocate longitude buffer");
    gsf->Sunglint = Zeroed<float>(pixels, "OpenReadOnlyFile: cannot allocate Sunglint buffer");
    gsf->OlsonEcosystem =
        Zeroed<unsigned char>(pixels, "OpenReadOnlyFile: cannot allocate Olson Ecosystem buffer");
    gsf->WaterPercentage =
        Zeroed<unsigned char>(pixels, "OpenReadOnlyFile: cannot allocate Percent Water buffer");
    gsf->IGBPEcosystem =
        Zeroed<unsigned char>(pixels, "OpenReadOnlyFile: cannot allocate IGBP Ecosystem buffer");
    gsf->TerrainType =
        Zeroed<unsigned char>(pixels, "OpenReadOnlyFile: cannot allocate Terrain buffer");
}

// Stored pixels to floats.  Scaled bytes go through the channel's table.
// Scaled shorts compute the table's entry directly, with the same single-
// precision operations that built it (so the same bits): a 65536-entry table
// per channel does not stay in the cache when a line spans dozens of
// channels, and the arithmetic vectorises.
void Decode(const GSFChannel* c, const unsigned char* stored, int pixels) {
    float* data = c->Data;
    switch (c->StorageType) {
        case GSF_SCALED_BYTE: {
            const float* lut = c->ChannelLUT;
            for (int p = 0; p < pixels; ++p) data[p] = lut[stored[p]];
            break;
        }
        case GSF_SCALED_SHORT: {
            const float step = ChannelLUTStep(c);
            const float min = c->Min;
            int p = 0;
#if defined(__GNUC__) && defined(__x86_64__)
            if (KOLV_FastAllows(KOLV_FastTier::Sse2)) {
                // Eight pixels a step: widen, convert, multiply, add, as below.
                const __m128i zero = _mm_setzero_si128();
                const __m128 vstep = _mm_set1_ps(step), vmin = _mm_set1_ps(min);
                for (; p + 8 <= pixels; p += 8) {
                    __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stored + 2 * p));
                    __m128 lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(n, zero));
                    __m128 hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(n, zero));
                    _mm_storeu_ps(data + p, _mm_add_ps(_mm_mul_ps(lo, vstep), vmin));
                    _mm_storeu_ps(data + p + 4, _mm_add_ps(_mm_mul_ps(hi, vstep), vmin));
                }
            }
#endif
            for (; p < pixels; ++p) {
                uint16_t n;
                memcpy(&n, stored + 2 * p, 2);
                data[p] = static_cast<float>(n) * step + min;
            }
            break;
        }
        case GSF_UNSCALED_BYTE:
            for (int p = 0; p < pixels; ++p) data[p] = static_cast<float>(stored[p]);
            break;
        case GSF_FLOAT:
            memcpy(data, stored, sizeof(float) * pixels);
            break;
        case GSF_UNSCALED_SHORT:
            for (int p = 0; p < pixels; ++p) {
                uint16_t n;
                memcpy(&n, stored + 2 * p, 2);
                data[p] = static_cast<float>(n);
            }
            break;
        default:
            // Other codes are carried, not decoded: Data stays zero.
            break;
    }
}

}  // namespace

void DecodePixels(const GSFChannel* channel, const unsigned char* stored, int pixels) {
    Decode(channel, stored, pixels);
}

namespace {

void DecodeLine(_GSFType* gsf) {
    for (int slot = 0; slot < gsf->NumChannels; ++slot)
        if (gsf->Channels[slot].Defined)
            Decode(&gsf->Channels[slot], gsf->PixBuf[slot], gsf->PixelsPerLine);
    gsf->LineDecoded = 1;
}

// Bytes of the stored pixels of one line.
size_t LinePixelBytes(const _GSFType* gsf) {
    return static_cast<size_t>(gsf->LineSize) - static_cast<size_t>(gsf->LineHeaderSize);
}

// Items of a line header, taken from the bytes read and put in the handle's
// byte order.
struct HeaderBytes {
    const _GSFType* gsf;
    const unsigned char* at;

    template <typename T>
    void item(T* value, size_t count = 1) {
        memcpy(value, at, sizeof(T) * count);
        at += sizeof(T) * count;
        if (gsf->SwapByteOrdering && sizeof(T) > 1) SwapItemBytes(value, sizeof(T), count);
    }
};

// The fields of a line header, item by item from `in` (a stream reader or
// bytes already read), with the defaults of the fields older versions lack.
template <typename Items>
void TakeLineHeader(_GSFType* gsf, int v, Items& in) {
    in.item(&gsf->ScanTime);
    gsf->ScanAltitude = 0.0f;
    if (v > 130) in.item(&gsf->ScanAltitude);
    gsf->PaddingLeft = 0;
    gsf->PaddingRight = gsf->PixelsPerLine - 1;
    gsf->NadirPixel = gsf->PixelsPerLine / 2 - 1;
    gsf->NadirLat = -999.0f;
    gsf->NadirLon = -999.0f;
    if (v > 200) {
        in.item(&gsf->PaddingLeft);
        in.item(&gsf->PaddingRight);
        in.item(&gsf->NadirPixel);
    }
    if (v > 220) {
        in.item(&gsf->NadirLat);
        in.item(&gsf->NadirLon);
    }
    if (gsf->NumNavPoints > 0) {
        in.item(gsf->NavLatitude, gsf->NumNavPoints);
        in.item(gsf->NavLongitude, gsf->NumNavPoints);
    }
}

// One buffer for the line header bytes of every handle; it only grows.
std::vector<unsigned char>& LineHeaderBuffer() {
    static std::vector<unsigned char> header;
    return header;
}

}  // namespace

void ForgetReleasedLineHeader(GSFReleasedTest released) {
    ForgetReleasedEntries(&LineHeaderBuffer(), released, [](unsigned char) { return false; });
}

namespace {

// Line CurrentLine read with one system call per batch of blocks straight
// into the header bytes and the pixel buffers: a line wider than the stream
// buffer would only pass through it with one more copy.  The same fields
// and bytes as the item-by-item read; false on a short read.
bool ReadWholeLine(_GSFType* gsf, int v) {
    const int fd = fileno(gsf->Stream);
    const size_t headerSize = static_cast<size_t>(gsf->LineHeaderSize);
    std::vector<unsigned char>& header = LineHeaderBuffer();
    if (header.size() < headerSize) header.resize(headerSize);
    off_t at = static_cast<off_t>(gsf->FileOffset) + gsf->HeaderSize +
               static_cast<off_t>(gsf->CurrentLine) * gsf->LineSize;
    const size_t pixels = static_cast<size_t>(gsf->PixelsPerLine);
    const int kBatch = 256;
    iovec blocks[kBatch];
    int count = 0;
    auto flush = [&]() {
        iovec* next = blocks;
        int left = count;
        count = 0;
        while (left > 0) {
            const ssize_t got = preadv(fd, next, left, at);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            at += got;
            SkipDoneBlocks(next, left, static_cast<size_t>(got));
        }
        return true;
    };
    auto add = [&](void* buffer, size_t bytes) {
        if (count == kBatch && !flush()) return false;
        blocks[count].iov_base = buffer;
        blocks[count].iov_len = bytes;
        ++count;
        return true;
    };
    if (!add(header.data(), headerSize)) return false;
    for (int slot = 0; slot < gsf->NumChannels; ++slot) {
        const GSFChannel* c = &gsf->Channels[slot];
        if (!c->Defined || c->ByteSize == 0) continue;
        if (!add(gsf->PixBuf[slot], pixels * static_cast<size_t>(c->ByteSize))) return false;
    }
    if (!flush()) return false;

    HeaderBytes h{gsf, header.data()};
    TakeLineHeader(gsf, v, h);
    if (gsf->SwapByteOrdering)
        for (int slot = 0; slot < gsf->NumChannels; ++slot) {
            const GSFChannel* c = &gsf->Channels[slot];
            if (c->Defined && c->ByteSize > 1)
                SwapItemBytes(gsf->PixBuf[slot], static_cast<size_t>(c->ByteSize), pixels);
        }
    return true;
}

// The line becomes the one after `line`; -1 when that is no line of the file.
int SelectLine(_GSFType* gsf, long long line) {
    if (line >= 0 && line < gsf->NumLines) {
        gsf->CurrentLine = static_cast<int32_t>(line);
        return gsf->CurrentLine;
    }
    gsf->CurrentLine = gsf->NumLines;
    return -1;
}

}  // namespace

int GSFVersionCode(float version) {
    return VersionCode(version);
}

bool GSFKnownVersion(int v) {
    return KnownVersion(v);
}

FILE* OpenGsfInput(const char* function, const char* path, bool* refused) {
    *refused = false;
    // Opened without waiting, so that a pipe without a writer is looked at
    // and refused instead of waited on; the descriptor is looked at, not the
    // name again, so nothing can be put in the file's place in between.
    const int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        printf("%s: GSF file %s is not a regular file\n", function, path);
        *refused = true;
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* stream = fdopen(fd, "rb");
    if (!stream) close(fd);
    return stream;
}

int OpenReadOnlyFile(_GSFType* gsf, const char* path, long offset, long size, bool lineBuffers) {
    // Nothing of an earlier use of the handle survives: every slot starts
    // empty, whatever the file leaves undefined.
    memset(gsf, 0, sizeof *gsf);
    gsf->FileOffset = static_cast<int32_t>(offset >= 0 && offset <= INT32_MAX ? offset : 0);
    gsf->Mode = GSF_READ_ONLY;
    gsf->NumComponents = 1;
    gsf->GSFComponent = nullptr;
    gsf->IsComponent = 0;
    gsf->CurrentLine = 0;
    gsf->LastLineRead = -2;
    gsf->SolarZenithChannel = gsf->ViewingZenithChannel = gsf->AzimuthChannel = -1;
    if (!path) path = "";
    // The name is kept whole or not at all.
    if (strlen(path) >= GSF_FILENAME_SIZE) {
        printf("OpenReadOnlyFile: file name too long: %s\n", path);
        return -1;
    }
    CopyText(gsf->FileName, sizeof gsf->FileName, path);
    bool refused = false;
    gsf->Stream = OpenGsfInput("OpenReadOnlyFile", path, &refused);
    if (!gsf->Stream) {
        if (refused) return -1;
        printf("OpenReadOnlyFile: cannot open file %s\n", path);
        return -1;
    }
    // Lines are read in pieces, channel by channel: a large stream buffer
    // turns them into few large reads.
    gsf->StreamBuffer = static_cast<unsigned char*>(malloc(kStreamBufferSize));
    if (gsf->StreamBuffer)
        setvbuf(gsf->Stream, reinterpret_cast<char*>(gsf->StreamBuffer), _IOFBF, kStreamBufferSize);
    int result = ReadHeader(gsf, offset, size, lineBuffers);
    if (result != 0) {
        ReleaseReadHandle(gsf);
        return result;
    }
    if (lineBuffers) AllocateLineBuffers(gsf);
    GSFAncillaryReadFiles();
    GSFClearBadLatLonCount();
    return 0;
}

namespace {

// A line the header counts that cannot be read whole: the file was cut (or
// rewritten) after it was opened, or the device failed.  Taken for the end
// of the file, it would end a run early with a success and a short result;
// it ends the program with the reason instead.
[[noreturn]] void LineUnreadable(_GSFType* gsf, int readError) {
    FatalExit(-1, "GSFReadLine: Error: cannot read line %d of %d of file %s: %s",
              gsf->CurrentLine + 1, gsf->NumLines, gsf->FileName,
              readError != 0 ? strerror(readError) : "the file ends early");
}

// The reason of a failed read through the stream: 0 at the end of the file.
int StreamReadError(_GSFType* gsf, int error) {
    if (!ferror(gsf->Stream)) return 0;
    return error != 0 ? error : EIO;
}

}  // namespace

int ReadLine(_GSFType* gsf, int decode) {
    if (gsf->Mode == GSF_WRITE_ONLY)
        FatalExit(-1, "GSFReadLine can only be used on a read only GSF file");
    if (gsf->LastLineRead >= 0 && gsf->CurrentLine == gsf->LastLineRead) {
        // The line is in the buffers already.
        if (decode && !gsf->LineDecoded) DecodeLine(gsf);
        ++gsf->CurrentLine;
        return gsf->PixelsPerLine;
    }
    if (!gsf->Stream || gsf->CurrentLine < 0 || gsf->CurrentLine >= gsf->NumLines) return 0;
    gsf->LatLonReady = 0;
    gsf->AnglesReady = 0;
    // The stream stands at the start of a line only after that line's
    // predecessor was read whole; anything else moves there first.
    bool sequential = gsf->LastLineRead >= 0 && gsf->CurrentLine == gsf->LastLineRead + 1;
    gsf->LastLineRead = -2;
    gsf->LineDecoded = 0;
    // Wide lines are read at their place in the file and leave the stream
    // where it was.
    if (!sequential && LinePixelBytes(gsf) < kStreamBufferSize) {
        long long at = static_cast<long long>(gsf->FileOffset) + gsf->HeaderSize +
                       static_cast<long long>(gsf->CurrentLine) * gsf->LineSize;
        if (fseek(gsf->Stream, static_cast<long>(at), SEEK_SET) != 0) LineUnreadable(gsf, errno);
    }

    const int v = VersionCode(gsf->Version);
    const int pixels = gsf->PixelsPerLine;
    if (LinePixelBytes(gsf) >= kStreamBufferSize) {
        errno = 0;
        if (!ReadWholeLine(gsf, v)) LineUnreadable(gsf, errno);
        if (decode) DecodeLine(gsf);
        gsf->LastLineRead = gsf->CurrentLine;
        ++gsf->CurrentLine;
        return pixels;
    }
    errno = 0;
    Reader r{gsf};
    TakeLineHeader(gsf, v, r);
    for (int slot = 0; r.ok && slot < gsf->NumChannels; ++slot) {
        const GSFChannel* c = &gsf->Channels[slot];
        if (!c->Defined || c->ByteSize == 0) continue;
        size_t count = static_cast<size_t>(pixels);
        if (GSFRead(gsf, gsf->PixBuf[slot], c->ByteSize, count) != count) r.ok = false;
    }
    if (!r.ok) LineUnreadable(gsf, StreamReadError(gsf, errno));
    if (decode) DecodeLine(gsf);
    gsf->LastLineRead = gsf->CurrentLine;
    ++gsf->CurrentLine;
    return pixels;
}

int ReadFirstScanTime(_GSFType* gsf) {
    if (!gsf->Stream || gsf->NumLines < 1) return 0;
    if (fseek(gsf->Stream, static_cast<long>(gsf->FileOffset) + gsf->HeaderSize, SEEK_SET) != 0)
        return 0;
    return GSFRead(gsf, &gsf->ScanTime, sizeof gsf->ScanTime, 1) == 1;
}

void ReleaseReadHandle(_GSFType* gsf) {
    if (gsf->Stream) fclose(gsf->Stream);
    gsf->Stream = nullptr;
    free(gsf->StreamBuffer);
    gsf->StreamBuffer = nullptr;
    // Angle buffers are either the handle's own or views of the Data of the
    // angle channels, which are freed with their slots: a view is never
    // freed on its own.
    auto isChannelData = [gsf](const float* buffer) {
        if (!buffer) return false;
        for (const GSFChannel& c : gsf->Channels)
            if (c.Data == buffer) return true;
        return false;
    };
    const bool ownAngles[3] = {!isChannelData(gsf->SolarZenith), !isChannelData(gsf->ViewingZenith),
                               !isChannelData(gsf->RelativeAzimuth)};
    for (int slot = 0; slot < GSF_MAX_CHANNELS; ++slot) {
        GSFChannel* c = &gsf->Channels[slot];
        ReleaseChannelLUT(c);
        free(c->Data);
        free(gsf->PixBuf[slot]);
        c->ChannelLUT = nullptr;
        c->Data = nullptr;
        gsf->PixBuf[slot] = nullptr;
        // Every defined slot's list goes through the free function, empty or
        // not, as do the file's LUTs and tables: the diagnostic build reports
        // each of them.
        if (c->Defined || c->Tables.First) GSFFreeTables(&c->Tables);
        if (c->Mask) FreeChannelMask(c);
    }
    GSFFreeChannelHistograms(gsf);
    GSFFreeLUTs(gsf);
    GSFFreeTables(&gsf->Tables);
    if (ownAngles[0]) free(gsf->SolarZenith);
    if (ownAngles[1]) free(gsf->ViewingZenith);
    if (ownAngles[2]) free(gsf->RelativeAzimuth);
    float** floats[] = {&gsf->SolarZenith, &gsf->ViewingZenith, &gsf->RelativeAzimuth,
                        &gsf->Latitude,    &gsf->Longitude,     &gsf->Sunglint,
                        &gsf->NavLatitude, &gsf->NavLongitude};
    for (size_t i = 3; i < sizeof floats / sizeof floats[0]; ++i) free(*floats[i]);
    for (float** buffer : floats) *buffer = nullptr;
    unsigned char** bytes[] = {&gsf->OlsonEcosystem, &gsf->WaterPercentage, &gsf->IGBPEcosystem,
                               &gsf->TerrainType};
    for (unsigned char** buffer : bytes) {
        free(*buffer);
        *buffer = nullptr;
    }
    gsf->LastLineRead = -2;
    gsf->LineDecoded = 0;
}

int GSFSetCurrentLine(_GSFType* gsf, int line) {
    if (gsf->Mode == GSF_WRITE_ONLY)
        FatalExit(-1, "GSFSetCurrentLine can only be used on a read only GSF file");
    return SelectLine(gsf, line);
}

int GSFSkipLines(_GSFType* gsf, int count) {
    if (gsf->Mode == GSF_WRITE_ONLY)
        FatalExit(-1, "CSkipLines can only be used on a read only GSF file");
    return SelectLine(gsf, static_cast<long long>(gsf->CurrentLine) + count);
}

int GSFCheckFileVersion(FILE* stream) {
    if (!stream) return 0;
    char magic[3];
    if (fread(magic, 1, sizeof magic, stream) == sizeof magic && memcmp(magic, GSFString, 3) == 0) {
        char text[11] = {0};
        if (fread(text, 1, 10, stream) != 10) {
            printf("GSFCheckFileVersion: unsupported data type\n");
            return 0;
        }
        const char* dot = strchr(text, '.');
        printf("Major version %d Minor version %d\n", atoi(text), dot ? atoi(dot + 1) : 0);
        // A file that needs a newer library is not one this library reads.
        if (atof(text) > atof(VersionText)) {
            printf("GSFCheckFileVersion: unsupported data type\n");
            return 0;
        }
        // Every prefix is followed by the header, whatever the writer's
        // version.
        if (fseek(stream, compositeHeaderOffset, SEEK_SET) != 0) {
            printf("GSFCheckFileVersion: unsupported data type\n");
            return 0;
        }
    } else if (fseek(stream, 0, SEEK_SET) != 0) {
        return 0;
    }
    float version = 0.0f;
    if (fread(&version, 4, 1, stream) != 1) {
        printf("GSFCheckFileVersion: unsupported data type\n");
        return 0;
    }
    if (!KnownVersion(VersionCode(version))) {
        printf("GSFCheckFileVersion: Trying another byte ordering...\n");
        SwapItemBytes(&version, 4, 1);
        if (!KnownVersion(VersionCode(version))) {
            printf("GSFCheckFileVersion: unsupported data type\n");
            return 0;
        }
    }
    if (fseek(stream, 0, SEEK_SET) != 0) return 0;
    return 1;
}

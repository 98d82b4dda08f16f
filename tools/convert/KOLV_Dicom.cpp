#include "KOLV_Dicom.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "KOLV_Convert.h"

namespace {

// The fields are little-endian in both accepted transfer syntaxes; decoding
// them byte by byte keeps the reader right on any machine.
unsigned Le16(const uint8_t* b) { return unsigned(b[0]) | unsigned(b[1]) << 8; }
uint32_t Le32(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Unknown for a stream that cannot seek (a pipe): then as many as asked.
long long BytesLeft(const KOLV_DicomState& s) {
    return s.seekable ? s.fileSize - s.position : LLONG_MAX;
}

bool ReadBytes(FILE* file, KOLV_DicomState& s, void* buffer, size_t count) {
    const size_t got = fread(buffer, 1, count, file);
    s.position += static_cast<long long>(got);
    return got == count;
}

// Passes over `count` bytes of a value; false when the file ends before.  A
// stream that cannot seek is read through and the bytes dropped.
bool Skip(FILE* file, KOLV_DicomState& s, long long count) {
    if (count > BytesLeft(s)) return false;
    if (count == 0) return true;
    if (s.seekable) {
        if (fseeko(file, static_cast<off_t>(count), SEEK_CUR) != 0) return false;
        s.position += count;
        return true;
    }
    char dropped[1 << 16];
    while (count > 0) {
        const size_t part =
            count < static_cast<long long>(sizeof dropped) ? size_t(count) : sizeof dropped;
        if (!ReadBytes(file, s, dropped, part)) return false;
        count -= static_cast<long long>(part);
    }
    return true;
}

// Reads `count` bytes into `bytes`.  From a stream whose length is unknown
// the buffer grows with what has arrived, so that a length the stream does
// not hold allocates no more than the stream gave.
bool ReadValue(FILE* file, KOLV_DicomState& s, std::vector<uint8_t>& bytes, size_t count) {
    if (s.seekable) {
        bytes.resize(count);
        return ReadBytes(file, s, bytes.data(), count);
    }
    const size_t kFirst = 1 << 16;
    bytes.clear();
    while (bytes.size() < count) {
        const size_t have = bytes.size();
        const size_t part = std::min(count - have, std::max(kFirst, have));
        bytes.resize(have + part);
        if (!ReadBytes(file, s, bytes.data() + have, part)) return false;
    }
    return true;
}

const uint32_t kUndefinedLength = 0xFFFFFFFFu;

// The transfer syntaxes read here, compared with the NUL that pads each to
// an even length.
const char kExplicitLittle[] = "1.2.840.10008.1.2.1";  // 19 characters + NUL
const char kImplicitLittle[] = "1.2.840.10008.1.2";    // 17 characters + NUL
const uint32_t kLongestSyntaxShown = 64;

bool HasLongLength(const char vr[2]) {
    static const char* const kLong[] = {"OB", "OF", "OW", "SQ", "UT", "UN"};
    for (const char* l : kLong) {
        if (vr[0] == l[0] && vr[1] == l[1]) return true;
    }
    return false;
}

bool ReadTransferSyntax(FILE* file, KOLV_DicomState& s, uint32_t length) {
    if (length > BytesLeft(s)) return false;
    char value[kLongestSyntaxShown + 1] = {};
    const uint32_t read = length < kLongestSyntaxShown ? length : kLongestSyntaxShown;
    // The whole value is there before it counts: a stream has no length to
    // check it against beforehand.
    if (!ReadBytes(file, s, value, read) || !Skip(file, s, length - read)) return false;
    if (length == sizeof kExplicitLittle && memcmp(value, kExplicitLittle, length) == 0) {
        s.implicit = false;
        return true;
    }
    if (length == sizeof kImplicitLittle && memcmp(value, kImplicitLittle, length) == 0) {
        s.implicit = true;
        return true;
    }
    // value[kLongestSyntaxShown] stays NUL, so at most 64 bytes are shown.
    fprintf(stderr, "Error: unexpected coding [%s]\n", value);
    s.refused = true;
    return false;
}

bool ReadPhotometric(FILE* file, KOLV_DicomState& s, uint32_t length) {
    if (length > BytesLeft(s)) return false;
    const uint32_t kUsed = 16;
    char value[kUsed] = {};
    const uint32_t read = length < kUsed ? length : kUsed;
    // The whole value is there before it counts, as in the transfer syntax.
    if (!ReadBytes(file, s, value, read) || !Skip(file, s, length - read)) return false;
    if (read >= 11 && memcmp(value, "MONOCHROME1", 11) == 0) {
        s.type = 1;
    } else if (read >= 11 && memcmp(value, "MONOCHROME2", 11) == 0) {
        s.type = 2;
    } else {
        s.type = 0;
    }
    return true;
}

bool ReadSize(FILE* file, KOLV_DicomState& s, unsigned group, unsigned element,
              uint32_t length, int* size) {
    if (length != 2) {
        fprintf(stderr, "Error: Bad DICOM element (%04X,%04X) in %s\n", group, element, s.path);
        s.refused = true;
        return false;
    }
    uint8_t value[2];
    if (!ReadBytes(file, s, value, 2)) return false;
    *size = static_cast<int>(Le16(value));
    return true;
}

bool ReadPixels(FILE* file, KOLV_DicomState& s, uint32_t length) {
    const long long count = static_cast<long long>(s.columns) * s.rows;
    if (count > INT_MAX) {
        fprintf(stderr, "Error: Bad image size %d x %d x 1 in %s\n", s.columns, s.rows, s.path);
        s.refused = true;
        return false;
    }
    const long long needed = 2 * count;
    // A short element cannot fill the image: dropped like any other.
    if (length < needed) return Skip(file, s, length);
    // Nothing is allocated before the bytes are known to be there.
    if (needed > BytesLeft(s)) return false;
    std::vector<uint8_t> pixels;
    if (!ReadValue(file, s, pixels, static_cast<size_t>(needed))) return false;
    s.pixels.swap(pixels);
    s.pixelColumns = s.columns;
    s.pixelRows = s.rows;
    return Skip(file, s, length - needed);
}

// (0028,0002) Samples per Pixel and (0028,0100) Bits Allocated: only one
// 16-bit sample per pixel is read.  Any other layout (colour, 8 or 32 bits)
// is refused rather than read as 16-bit monochrome values; a file without
// these elements is taken for 16-bit monochrome as before.
bool ReadLayout(FILE* file, KOLV_DicomState& s, unsigned group, unsigned element,
                uint32_t length) {
    int value = 0;
    if (!ReadSize(file, s, group, element, length, &value)) return false;
    if (element == 0x0002 && value != 1) {
        fprintf(stderr, "Error: Samples per Pixel %d in %s: only monochrome images are read\n",
                value, s.path);
    } else if (element == 0x0100 && value != 16) {
        fprintf(stderr, "Error: Bits Allocated %d in %s: only 16-bit images are read\n", value,
                s.path);
    } else {
        return true;
    }
    s.refused = true;
    return false;
}

}  // namespace

bool ReadNextTag(FILE* file, KOLV_DicomState& s) {
    uint8_t tag[4];
    if (!ReadBytes(file, s, tag, 4)) return false;
    const unsigned group = Le16(tag);
    const unsigned element = Le16(tag + 2);

    uint8_t field[6];
    // Items and their delimiters carry no value representation in any
    // syntax.  An item is entered (its elements follow); the end of a
    // sequence of undefined length closes one level.
    if (group == 0xFFFE) {
        if (!ReadBytes(file, s, field, 4)) return false;
        if (element == 0xE0DD && s.sequenceDepth > 0) --s.sequenceDepth;
        return true;
    }

    uint32_t length;
    if (group <= 2 || !s.implicit) {
        char vr[2];
        if (!ReadBytes(file, s, vr, 2)) {
            fprintf(stderr, "Error: Could not read VR\n");
            return false;
        }
        if (HasLongLength(vr)) {
            if (!ReadBytes(file, s, field, 6)) return false;
            length = Le32(field + 2);
        } else {
            if (!ReadBytes(file, s, field, 2)) return false;
            length = Le16(field);
        }
    } else {
        if (!ReadBytes(file, s, field, 4)) return false;
        length = Le32(field);
    }

    // A sequence of undefined length: its items follow, up to its delimiter.
    if (length == kUndefinedLength) {
        ++s.sequenceDepth;
        return true;
    }
    // Inside a sequence (an icon image, say) nothing may set the image.
    if (s.sequenceDepth > 0) return Skip(file, s, length);

    const bool pixelsRead = !s.pixels.empty();
    if (group == 0x0002 && element == 0x0010) return ReadTransferSyntax(file, s, length);
    if (group == 0x0028 && element == 0x0004) return ReadPhotometric(file, s, length);
    if (group == 0x0028 && (element == 0x0002 || element == 0x0100)) {
        return ReadLayout(file, s, group, element, length);
    }
    if (group == 0x0028 && element == 0x0010 && !pixelsRead) {
        return ReadSize(file, s, group, element, length, &s.rows);
    }
    if (group == 0x0028 && element == 0x0011 && !pixelsRead) {
        return ReadSize(file, s, group, element, length, &s.columns);
    }
    if (group == 0x7FE0 && element == 0x0010 && !pixelsRead && s.columns >= 1 && s.rows >= 1) {
        return ReadPixels(file, s, length);
    }
    return Skip(file, s, length);
}

std::unique_ptr<float[]> ReadDicom(const char* path, int* columns, int* rows, bool /*keep*/) {
    *columns = 0;
    *rows = 0;
    FILE* file = fopen(path, "rb");
    if (!file) {
        fprintf(stderr, "Error: Could not open file %s for read\n", path);
        return nullptr;
    }
    uint8_t header[132];
    if (fread(header, 1, sizeof header, file) != sizeof header) {
        fprintf(stderr, "Error: Could not read header from file %s\n", path);
        fclose(file);
        return nullptr;
    }
    char magic[5];
    memcpy(magic, header + 128, 4);
    magic[4] = '\0';
    if (memcmp(magic, "DICM", 4) != 0) {
        fprintf(stderr, "Error: Unexpected DICM string [%s]\n", magic);
        fclose(file);
        return nullptr;
    }
    printf("Read Header [%s]\n", magic);

    KOLV_DicomState s;
    s.path = path;
    s.position = sizeof header;
    struct stat info;
    // Only a regular file has a size to check lengths against and seeks;
    // a pipe or terminal is read through.
    s.seekable = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
    s.fileSize = s.seekable ? static_cast<long long>(info.st_size) : 0;
    while (ReadNextTag(file, s)) {
    }
    fclose(file);

    float lowest = 9999999.0f;
    float highest = 0.0f;
    if (s.refused || s.pixels.empty()) {
        if (!s.refused) fprintf(stderr, "Error: Could not read pixel data from %s\n", path);
        printf("TYPE %d MIN %f MAX %f\n", s.type, lowest, highest);
        return nullptr;
    }
    const size_t count = size_t(s.pixelColumns) * size_t(s.pixelRows);
    std::unique_ptr<float[]> values(new float[count]);
    const uint8_t* p = s.pixels.data();
    for (size_t i = 0; i < count; ++i) {
        const unsigned v = Le16(p + 2 * i);
        float value;
        if (s.type == 1) {
            value = static_cast<float>((16384.0 - v) / 16384.0);
        } else if (s.type == 2) {
            value = static_cast<float>(v) / 16384.0f;
        } else {
            value = static_cast<float>(v);
        }
        values[i] = value;
        if (value < lowest) lowest = value;
        if (value > highest) highest = value;
    }
    printf("TYPE %d MIN %f MAX %f\n", s.type, lowest, highest);
    *columns = s.pixelColumns;
    *rows = s.pixelRows;
    return values;
}

int KOLV_RunDicomToImage(const char* input, const char* output, bool keep) {
    int columns = 0;
    int rows = 0;
    const std::unique_ptr<float[]> values = ReadDicom(input, &columns, &rows, keep);
    if (!values) return 1;
    return WriteChannel(values.get(), columns, rows, output, true) ? 0 : 1;
}

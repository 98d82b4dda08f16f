#include "KOLV_FileCompare.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// stat for the size, with the message and status of the file's position.
bool SizeOf(const char* path, long long* size) {
    struct stat info;
    if (stat(path, &info) != 0) {
        std::printf("Could not stat file %s\n", path);
        return false;
    }
    *size = static_cast<long long>(info.st_size);
    return true;
}

// Reads at most `size` bytes (what stat found) of the file; a file that
// shrank since is read as far as it goes.
bool ReadWhole(const char* path, long long size, std::vector<unsigned char>& bytes) {
    FILE* in = std::fopen(path, "rb");
    if (!in) {
        std::printf("Could not open file %s for read\n", path);
        return false;
    }
    size_t got = 0;
    try {
        bytes.resize(size > 0 ? size_t(size) : 0);
        got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), in);
    } catch (const std::bad_alloc&) {
        got = 0;
    }
    std::fclose(in);
    bytes.resize(got);
    if (got == 0) {
        std::printf("Could not read file %s\n", path);
        return false;
    }
    return true;
}

double PowerOfTen(long long exponent) { return std::pow(10.0, double(exponent)); }

}  // namespace

size_t Strtod(const unsigned char* text, size_t length, double* value) {
    size_t p = 0;
    bool negative = false;
    if (p < length && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
    bool digits = false;
    double mantissa = 0.0;
    long long fraction = 0;
    while (p < length && IsDigit(text[p])) {
        mantissa = mantissa * 10.0 + (text[p++] - '0');
        digits = true;
    }
    if (p < length && text[p] == '.') {
        ++p;
        while (p < length && IsDigit(text[p])) {
            mantissa = mantissa * 10.0 + (text[p++] - '0');
            ++fraction;
            digits = true;
        }
    }
    long long exponent = 0;
    // An exponent belongs to a number only after a mantissa digit and with a
    // digit after the mark (the sign allowed between them): otherwise words
    // such as "frame12" would read "e12" as 0 x 10^12 and every such word
    // would compare equal to any other whatever its digits.
    if (digits && p < length && (text[p] == 'e' || text[p] == 'E')) {
        size_t q = p + 1;
        bool expNegative = false;
        if (q < length && (text[q] == '-' || text[q] == '+')) expNegative = text[q++] == '-';
        if (q < length && IsDigit(text[q])) {
            while (q < length && IsDigit(text[q])) {
                if (exponent < 100000) exponent = exponent * 10 + (text[q] - '0');
                ++q;
            }
            if (expNegative) exponent = -exponent;
            p = q;
        }
    }
    if (!digits) return 0;
    double v = mantissa;
    // A zero mantissa is 0 whatever its exponent; 0 x 10^400 would be NaN.
    if (mantissa == 0.0) exponent = 0;
    if (fraction > 0) v /= PowerOfTen(fraction);
    if (negative) v = -v;
    if (exponent < 0) v /= PowerOfTen(-exponent);
    if (exponent > 0) v *= PowerOfTen(exponent);
    *value = v;
    return p;
}

int KOLV_CompareAscii(const char* first, const char* second, double tolerance) {
    long long size1 = 0, size2 = 0;
    if (!SizeOf(first, &size1)) return KOLV_CompareFirstUnreadable;
    if (!SizeOf(second, &size2)) return KOLV_CompareSecondUnreadable;
    std::vector<unsigned char> a, b;
    if (!ReadWhole(first, size1, a)) return KOLV_CompareFirstUnreadable;
    if (!ReadWhole(second, size2, b)) return KOLV_CompareSecondUnreadable;

    size_t p = 0, q = 0;
    long long line = 1;
    while (p < a.size() && q < b.size()) {
        if (a[p] == '\n') ++line;
        double x = 0.0, y = 0.0;
        size_t lx = Strtod(&a[p], a.size() - p, &x);
        size_t ly = Strtod(&b[q], b.size() - q, &y);
        if (lx > 0 && ly > 0) {
            // Equal values (equal infinities too) are the same; anything not
            // within the tolerance, a NaN difference included, differs.  The
            // same text is the same number even where reading it overflows
            // to NaN (hundreds of mantissa digits over a large negative
            // exponent), so a file always equals itself.
            const bool sameText = lx == ly && std::memcmp(&a[p], &b[q], lx) == 0;
            if (!(sameText || x == y || std::fabs(x - y) <= tolerance)) {
                std::printf("Files differ at line %lld [%f - %f].\n", line, x, y);
                return KOLV_CompareNumbers;
            }
            p += lx;
            q += ly;
            continue;
        }
        if (a[p] != b[q]) {
            std::printf("Files differ at line %lld [%c - %c].\n", line, a[p], b[q]);
            return KOLV_CompareCharacters;
        }
        ++p;
        ++q;
    }
    return KOLV_CompareSame;
}

int KOLV_CompareBinary(const char* first, const char* second) {
    long long size1 = 0, size2 = 0;
    if (!SizeOf(first, &size1)) return KOLV_CompareFirstUnreadable;
    if (!SizeOf(second, &size2)) return KOLV_CompareSecondUnreadable;
    if (size1 != size2) {
        std::printf("Files are not the same size\n");
        return KOLV_CompareCharacters;
    }
    FILE* in1 = std::fopen(first, "rb");
    if (!in1) {
        std::printf("Could not open file %s for read\n", first);
        return KOLV_CompareFirstUnreadable;
    }
    FILE* in2 = std::fopen(second, "rb");
    if (!in2) {
        std::fclose(in1);
        std::printf("Could not open file %s for read\n", second);
        return KOLV_CompareSecondUnreadable;
    }
    const size_t kBlock = 65536;
    const unsigned char kHdf4[4] = {0x0E, 0x03, 0x13, 0x01};
    const long long kHdf4Header = 295;
    std::vector<unsigned char> b1(kBlock), b2(kBlock);
    long long offset = 0;
    long long skip = 0;  // bytes at the start that are not compared
    int status = KOLV_CompareSame;
    while (offset < size1) {
        size_t want = size_t(std::min<long long>(kBlock, size1 - offset));
        if (std::fread(b1.data(), 1, want, in1) != want) {
            std::printf("Could not read file %s\n", first);
            status = KOLV_CompareFirstUnreadable;
            break;
        }
        if (std::fread(b2.data(), 1, want, in2) != want) {
            std::printf("Could not read file %s\n", second);
            status = KOLV_CompareSecondUnreadable;
            break;
        }
        if (offset == 0 && want >= 4 && std::memcmp(b1.data(), kHdf4, 4) == 0 &&
            std::memcmp(b2.data(), kHdf4, 4) == 0)
            skip = kHdf4Header;
        size_t from = offset >= skip ? 0 : size_t(std::min<long long>(skip - offset, want));
        if (std::memcmp(b1.data() + from, b2.data() + from, want - from) != 0) {
            size_t at = from;
            while (b1[at] == b2[at]) ++at;
            std::printf("Files differ at %lld [0x%x - 0x%x].\n", offset + (long long)at,
                        unsigned(b1[at]), unsigned(b2[at]));
            status = KOLV_CompareNumbers;
            break;
        }
        offset += (long long)want;
    }
    std::fclose(in1);
    std::fclose(in2);
    return status;
}

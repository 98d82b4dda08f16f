#include "KOLV_NumberText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The general decimal path: leading zeros do not count as digits, so long
// texts such as "0.000000001" or "0000000000000000000001.5" stay exact here;
// anything beyond it goes to strtod.
double ParseDoubleCarefully(const char* text, char** end) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint64_t mantissa = 0;
    int digits = 0;    // significant digits taken into the mantissa
    int exponent = 0;  // power of ten applied to the mantissa
    bool any = false;
    for (; IsDigit(*p); ++p) {
        any = true;
        if (mantissa == 0 && *p == '0') continue;
        if (digits == 19) return std::strtod(text, end);
        mantissa = mantissa * 10 + uint64_t(*p - '0');
        ++digits;
    }
    if (*p == '.') {
        ++p;
        for (; IsDigit(*p); ++p) {
            any = true;
            --exponent;
            if (mantissa == 0 && *p == '0') continue;
            if (digits == 19) return std::strtod(text, end);
            mantissa = mantissa * 10 + uint64_t(*p - '0');
            ++digits;
        }
    }
    // No digits (inf, nan, a lone '.'), an exponent or a hexadecimal form:
    // strtod knows best.
    if (!any || *p == 'e' || *p == 'E' || *p == 'x' || *p == 'X') return std::strtod(text, end);
    double value;
    if (mantissa == 0) {
        value = 0.0;
    } else {
        if (mantissa > (uint64_t(1) << 53) || exponent < -22) return std::strtod(text, end);
        value = double(mantissa);
        if (exponent < 0) value /= kPowersOfTen[-exponent];
    }
    if (end) *end = const_cast<char*>(p);
    return negative ? -value : value;
}

}  // namespace

double KOLV_ParseDouble(const char* text, char** end) {
    // The common text, up to 19 digits with no exponent, in one pass: the
    // digits and the power of ten are exact doubles, so one division gives
    // the correctly rounded value strtod gives.  Longer texts (their digits
    // may overflow the 64-bit mantissa here) and all others take the careful
    // path from the start.
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    uint64_t mantissa = 0;
    const char* q = p;
    unsigned digit;
    while ((digit = unsigned(*q) - '0') < 10) {
        mantissa = mantissa * 10 + digit;
        ++q;
    }
    size_t digits = size_t(q - p);
    size_t fraction = 0;
    if (*q == '.') {
        const char* start = ++q;
        while ((digit = unsigned(*q) - '0') < 10) {
            mantissa = mantissa * 10 + digit;
            ++q;
        }
        fraction = size_t(q - start);
        digits += fraction;
    }
    if (digits == 0 || digits > 19 || mantissa > (uint64_t(1) << 53) ||
        *q == 'e' || *q == 'E' || *q == 'x' || *q == 'X') {
        return ParseDoubleCarefully(text, end);
    }
    double value = double(mantissa);
    if (fraction) value /= kPowersOfTen[fraction];
    if (end) *end = const_cast<char*>(q);
    return negative ? -value : value;
}

int KOLV_FormatFixed6(char* out, size_t size, double value, int width) {
    // Values whose scaled form fits 64 bits are rounded exactly here (half to
    // even on an exact tie, as printf does); the rest go to snprintf.
    if (!std::isfinite(value) || std::fabs(value) >= 1e12 || width < 0 || width > 40 || size < 64) {
        return std::snprintf(out, size, "%*f", width, value);
    }
    int e2;
    double f = std::frexp(std::fabs(value), &e2);
    uint64_t m = uint64_t(std::ldexp(f, 53));  // |value| = m * 2^(e2 - 53), exactly
    int shift = e2 - 53;
    unsigned __int128 scaled = (unsigned __int128)m * 1000000u;
    uint64_t q;
    if (shift >= 0) {
        q = uint64_t(scaled << shift);
    } else if (-shift >= 100) {
        q = 0;  // far below half a unit of the last decimal
    } else {
        int k = -shift;
        unsigned __int128 one = 1;
        unsigned __int128 rest = scaled & ((one << k) - 1);
        unsigned __int128 half = one << (k - 1);
        q = uint64_t(scaled >> k);
        if (rest > half || (rest == half && (q & 1))) ++q;
    }
    char digits[40];
    int n = 0;
    uint64_t whole = q / 1000000u;
    uint32_t frac = uint32_t(q % 1000000u);
    for (int i = 0; i < 6; ++i, frac /= 10) digits[n++] = char('0' + frac % 10);
    digits[n++] = '.';
    do {
        digits[n++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    if (std::signbit(value)) digits[n++] = '-';
    int length = n < width ? width : n;
    int at = 0;
    for (; at < length - n; ++at) out[at] = ' ';
    while (n) out[at++] = digits[--n];
    out[at] = '\0';
    return at;
}

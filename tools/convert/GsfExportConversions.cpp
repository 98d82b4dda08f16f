// The export's conversions of decoded values to the stored bytes and shorts
// of its outputs: the plain loop and its vector forms.
#include "GsfExportChannels.h"

#include <cmath>
#include <cstring>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KOLV_EXPORT_VECTORS 1
#endif

#include "GSF.h"
#include "KOLV_Fast.h"

namespace gsf_export {

// ---------------------------------------------------------------------------
// Conversions
//
// Each pixel is written as the low 8 or 16 bits of GsfTruncate(x / range),
// x = (value - min) * levels: the difference in single precision, product
// and quotient in double.  The division is what a line costs, so the vector
// paths multiply by the reciprocal of the range instead and keep that
// result only where it provably truncates alike: the product lies within
// 3.01 units in the last place of the quotient (reciprocal and product each
// round once; no double here is subnormal, as x comes from a float), so
// when no integer is nearer to it than 2^-48 of its size, both lie between
// the same two integers.  Vectors with a lane closer than that, or NaN,
// infinite or beyond the int range, are divided as written.

namespace {

struct Scale {
    float min = 0.0f;
    double levels = 1.0, range = 1.0, inverse = 1.0;
    bool subtract = false;  // false: the value is taken as it is
    bool identity = false;  // levels and range 1: x / range is the value itself
    bool reciprocal = false;
};

Scale MakeScale(int storageType, float min, float max, double levels, bool unscaledShort) {
    Scale s;
    if (storageType == GSF_UNSCALED_BYTE || (unscaledShort && storageType == GSF_UNSCALED_SHORT)) {
        // x * 1 / 1 is x exactly, NaN and infinities included.
        s.identity = true;
        return s;
    }
    if (storageType == GSF_UNSCALED_SHORT) {
        s.levels = levels;
        s.range = 65535.0;
    } else {
        s.subtract = true;
        s.min = min;
        s.levels = levels;
        s.range = static_cast<double>(max - min);
    }
    s.inverse = 1.0 / s.range;
    // A range of 0, a subnormal one or one that is no number has no usable
    // reciprocal: such lines are divided as written.
    s.reciprocal = KOLV_FastShortcuts() && std::isfinite(s.range) && std::isfinite(s.inverse) &&
                   s.range != 0.0 && s.inverse != 0.0;
    return s;
}

inline int PlainPixel(float value, const Scale& s) {
    if (s.identity) return GsfTruncate(static_cast<double>(value));
    const double v = s.subtract ? static_cast<double>(value - s.min) : static_cast<double>(value);
    return GsfTruncate(v * s.levels / s.range);
}

template <typename Stored>
void ConvertPlain(const float* values, int count, const Scale& s, Stored* out) {
    for (int p = 0; p < count; ++p)
        out[p] = static_cast<Stored>(static_cast<unsigned>(PlainPixel(values[p], s)));
}

const double kNear = 1.0 / 281474976710656.0;  // 2^-48

#if defined(KOLV_EXPORT_VECTORS)
// Two quotients truncated as GsfTruncate does: NaN to 0, clamped.
inline __m128i TruncateTwo(__m128d v) {
    v = _mm_and_pd(v, _mm_cmpord_pd(v, v));
    v = _mm_min_pd(_mm_max_pd(v, _mm_set1_pd(-2147483648.0)), _mm_set1_pd(2147483647.0));
    return _mm_cvttpd_epi32(v);
}

// Two pixels as written: quotient, then truncated.
inline __m128i DivideTwo(__m128d x, __m128d range) { return TruncateTwo(_mm_div_pd(x, range)); }

// Two pixels of x: through the reciprocal where that is safe for both.
inline __m128i ScaleTwo(__m128d x, const Scale& s) {
    const __m128d q = _mm_mul_pd(x, _mm_set1_pd(s.inverse));
    const __m128i t = _mm_cvttpd_epi32(q);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d f = _mm_andnot_pd(sign, _mm_sub_pd(q, _mm_cvtepi32_pd(t)));
    const __m128d near = _mm_mul_pd(_mm_andnot_pd(sign, q), _mm_set1_pd(kNear));
    const __m128d safe =
        _mm_or_pd(_mm_and_pd(_mm_cmpgt_pd(f, near),
                             _mm_cmplt_pd(f, _mm_sub_pd(_mm_set1_pd(1.0), near))),
                  _mm_cmpeq_pd(q, _mm_setzero_pd()));
    if (_mm_movemask_pd(safe) == 3) return t;
    return DivideTwo(x, _mm_set1_pd(s.range));
}

// Four pixels to four ints.
inline __m128i FourSse2(const float* values, const Scale& s) {
    __m128 v = _mm_loadu_ps(values);
    if (s.identity) {
        return _mm_unpacklo_epi64(TruncateTwo(_mm_cvtps_pd(v)),
                                  TruncateTwo(_mm_cvtps_pd(_mm_movehl_ps(v, v))));
    }
    // Subtracting 0 would only turn -0 into +0, which truncates alike.
    if (s.subtract) v = _mm_sub_ps(v, _mm_set1_ps(s.min));
    const __m128d levels = _mm_set1_pd(s.levels);
    const __m128d low = _mm_mul_pd(_mm_cvtps_pd(v), levels);
    const __m128d high = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), levels);
    if (!s.reciprocal) {
        const __m128d range = _mm_set1_pd(s.range);
        return _mm_unpacklo_epi64(DivideTwo(low, range), DivideTwo(high, range));
    }
    return _mm_unpacklo_epi64(ScaleTwo(low, s), ScaleTwo(high, s));
}

template <typename Stored>
void ConvertSse2(const float* values, int count, const Scale& s, Stored* out) {
    int p = 0;
    for (; p + 8 <= count; p += 8) {
        const __m128i a = FourSse2(values + p, s), b = FourSse2(values + p + 4, s);
        if constexpr (sizeof(Stored) == 1) {
            const __m128i mask = _mm_set1_epi32(0xFF);
            const __m128i words = _mm_packs_epi32(_mm_and_si128(a, mask), _mm_and_si128(b, mask));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + p), _mm_packus_epi16(words, words));
        } else {
            // The low 16 bits, sign-extended, pack without saturating.
            const __m128i a16 = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
            const __m128i b16 = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + p), _mm_packs_epi32(a16, b16));
        }
    }
    ConvertPlain(values + p, count - p, s, out + p);
}

__attribute__((target("avx2"))) inline __m128i TruncateFour(__m256d v) {
    v = _mm256_and_pd(v, _mm256_cmp_pd(v, v, _CMP_ORD_Q));
    v = _mm256_min_pd(_mm256_max_pd(v, _mm256_set1_pd(-2147483648.0)),
                      _mm256_set1_pd(2147483647.0));
    return _mm256_cvttpd_epi32(v);
}

__attribute__((target("avx2"))) inline __m128i DivideFour(__m256d x, __m256d range) {
    return TruncateFour(_mm256_div_pd(x, range));
}

__attribute__((target("avx2"))) inline __m128i ScaleFour(__m256d x, const Scale& s) {
    const __m256d q = _mm256_mul_pd(x, _mm256_set1_pd(s.inverse));
    const __m128i t = _mm256_cvttpd_epi32(q);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d f = _mm256_andnot_pd(sign, _mm256_sub_pd(q, _mm256_cvtepi32_pd(t)));
    const __m256d near = _mm256_mul_pd(_mm256_andnot_pd(sign, q), _mm256_set1_pd(kNear));
    const __m256d safe = _mm256_or_pd(
        _mm256_and_pd(_mm256_cmp_pd(f, near, _CMP_GT_OQ),
                      _mm256_cmp_pd(f, _mm256_sub_pd(_mm256_set1_pd(1.0), near), _CMP_LT_OQ)),
        _mm256_cmp_pd(q, _mm256_setzero_pd(), _CMP_EQ_OQ));
    if (_mm256_movemask_pd(safe) == 15) return t;
    return DivideFour(x, _mm256_set1_pd(s.range));
}

// Eight pixels to eight ints.
// Inlined: a 256-bit result returned from a function of its own would leave
// through a return with the upper halves dirty.
__attribute__((target("avx2"), always_inline)) inline __m256i EightAvx2(const float* values, const Scale& s) {
    __m256 v = _mm256_loadu_ps(values);
    __m256d low, high;
    if (s.identity) {
        low = _mm256_cvtps_pd(_mm256_castps256_ps128(v));
        high = _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
        return _mm256_set_m128i(TruncateFour(high), TruncateFour(low));
    }
    if (s.subtract) v = _mm256_sub_ps(v, _mm256_set1_ps(s.min));
    const __m256d levels = _mm256_set1_pd(s.levels);
    low = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), levels);
    high = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), levels);
    if (!s.reciprocal) {
        const __m256d range = _mm256_set1_pd(s.range);
        return _mm256_set_m128i(DivideFour(high, range), DivideFour(low, range));
    }
    return _mm256_set_m128i(ScaleFour(high, s), ScaleFour(low, s));
}

template <typename Stored>
__attribute__((target("avx2"))) void ConvertAvx2(const float* values, int count, const Scale& s,
                                                 Stored* out) {
    int p = 0;
    for (; p + 16 <= count; p += 16) {
        __m256i a = EightAvx2(values + p, s), b = EightAvx2(values + p + 8, s);
        if constexpr (sizeof(Stored) == 1) {
            const __m256i mask = _mm256_set1_epi32(0xFF);
            a = _mm256_and_si256(a, mask);
            b = _mm256_and_si256(b, mask);
            // Packs work within 128-bit halves: the result's quarters are
            // a0 b0 a1 b1 (as 16-bit words), put back in order.
            __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
            __m256i bytes = _mm256_packus_epi16(words, words);
            bytes = _mm256_permute4x64_epi64(bytes, 0xD8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + p), _mm256_castsi256_si128(bytes));
        } else {
            const __m256i mask = _mm256_set1_epi32(0xFFFF);
            a = _mm256_and_si256(a, mask);
            b = _mm256_and_si256(b, mask);
            const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + p), words);
        }
    }
    // The last pixels go to the plain loop, built for the baseline.
    KOLV_LEAVE_WIDE();
    ConvertPlain(values + p, count - p, s, out + p);
}

#define KOLV_AVX512 "avx512f,avx512bw,avx512vl,avx512dq"

// GCC's 512-bit intrinsics start from deliberately undefined registers,
// which it then reports as possibly uninitialized.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

__attribute__((target(KOLV_AVX512))) inline __m256i TruncateEight(__m512d v) {
    v = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(v, v, _CMP_ORD_Q), v);
    v = _mm512_min_pd(_mm512_max_pd(v, _mm512_set1_pd(-2147483648.0)),
                      _mm512_set1_pd(2147483647.0));
    return _mm512_cvttpd_epi32(v);
}

__attribute__((target(KOLV_AVX512))) inline __m256i DivideEight(__m512d x, __m512d range) {
    return TruncateEight(_mm512_div_pd(x, range));
}

__attribute__((target(KOLV_AVX512))) inline __m256i ScaleEight(__m512d x, const Scale& s) {
    const __m512d q = _mm512_mul_pd(x, _mm512_set1_pd(s.inverse));
    const __m256i t = _mm512_cvttpd_epi32(q);
    const __m512d f = _mm512_abs_pd(_mm512_sub_pd(q, _mm512_cvtepi32_pd(t)));
    const __m512d near = _mm512_mul_pd(_mm512_abs_pd(q), _mm512_set1_pd(kNear));
    const __mmask8 safe =
        (_mm512_cmp_pd_mask(f, near, _CMP_GT_OQ) &
         _mm512_cmp_pd_mask(f, _mm512_sub_pd(_mm512_set1_pd(1.0), near), _CMP_LT_OQ)) |
        _mm512_cmp_pd_mask(q, _mm512_setzero_pd(), _CMP_EQ_OQ);
    if (safe == 0xFF) return t;
    return DivideEight(x, _mm512_set1_pd(s.range));
}

// Sixteen pixels to sixteen ints.
__attribute__((target(KOLV_AVX512), always_inline)) inline __m512i SixteenAvx512(const float* values,
                                                                 const Scale& s) {
    __m512 v = _mm512_loadu_ps(values);
    if (s.identity) {
        const __m512d low = _mm512_cvtps_pd(_mm512_castps512_ps256(v));
        const __m512d high = _mm512_cvtps_pd(_mm512_extractf32x8_ps(v, 1));
        return _mm512_inserti64x4(_mm512_castsi256_si512(TruncateEight(low)), TruncateEight(high),
                                  1);
    }
    if (s.subtract) v = _mm512_sub_ps(v, _mm512_set1_ps(s.min));
    const __m512d levels = _mm512_set1_pd(s.levels);
    const __m512d low = _mm512_mul_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(v)), levels);
    const __m512d high = _mm512_mul_pd(_mm512_cvtps_pd(_mm512_extractf32x8_ps(v, 1)), levels);
    if (!s.reciprocal) {
        const __m512d range = _mm512_set1_pd(s.range);
        return _mm512_inserti64x4(_mm512_castsi256_si512(DivideEight(low, range)),
                                  DivideEight(high, range), 1);
    }
    return _mm512_inserti64x4(_mm512_castsi256_si512(ScaleEight(low, s)), ScaleEight(high, s), 1);
}

template <typename Stored>
__attribute__((target(KOLV_AVX512))) void ConvertAvx512(const float* values, int count,
                                                       const Scale& s, Stored* out) {
    int p = 0;
    for (; p + 16 <= count; p += 16) {
        const __m512i ints = SixteenAvx512(values + p, s);
        // The narrowing moves keep the low bits, as the plain loop does.
        if constexpr (sizeof(Stored) == 1)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + p), _mm512_cvtepi32_epi8(ints));
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + p), _mm512_cvtepi32_epi16(ints));
    }
    // The last pixels go to the plain loop, built for the baseline.
    KOLV_LEAVE_WIDE();
    ConvertPlain(values + p, count - p, s, out + p);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

template <typename Stored>
using Converter = void (*)(const float*, int, const Scale&, Stored*);

struct Converters {
    Converter<unsigned char> bytes;
    Converter<uint16_t> shorts;
};

// The widest conversions the fast switch allows.
Converters Chosen() {
#if defined(KOLV_EXPORT_VECTORS)
    if (KOLV_FastAllows(KOLV_FastTier::Avx512))
        return {ConvertAvx512<unsigned char>, ConvertAvx512<uint16_t>};
    if (KOLV_FastAllows(KOLV_FastTier::Avx2))
        return {ConvertAvx2<unsigned char>, ConvertAvx2<uint16_t>};
    if (KOLV_FastAllows(KOLV_FastTier::Sse2))
        return {ConvertSse2<unsigned char>, ConvertSse2<uint16_t>};
#endif
    return {ConvertPlain<unsigned char>, ConvertPlain<uint16_t>};
}

}  // namespace

namespace {

// A line through `convert`; the self-checking build also divides it as
// written wherever the reciprocal may have been used, and stops when the
// two differ.
template <typename Stored>
void ConvertLine(Converter<Stored> convert, const float* values, int count, const Scale& s,
                 Stored* out) {
    convert(values, count, s, out);
    if constexpr (KOLV_FastChecking) {
        if (!s.reciprocal || count <= 0) return;
        std::vector<Stored> exact(static_cast<size_t>(count));
        ConvertPlain(values, count, s, exact.data());
        if (memcmp(exact.data(), out, sizeof(Stored) * exact.size()) != 0)
            KOLV_FastCheckFailed("export reciprocal conversion");
    }
}

}  // namespace

void ConvertToBytes(const float* values, int count, int storageType, float min, float max,
                    unsigned char* out) {
    ConvertLine(Chosen().bytes, values, count, MakeScale(storageType, min, max, 255.0, false),
                out);
}

void ConvertToShorts(const float* values, int count, int storageType, float min, float max,
                     uint16_t* out) {
    ConvertLine(Chosen().shorts, values, count, MakeScale(storageType, min, max, 65535.0, true),
                out);
}

}  // namespace gsf_export

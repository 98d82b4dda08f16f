// The fast forms of SMO training with the kept kernel matrix: bounds on
// every training point's error sum, kept up to date row by row (in SSE2 or
// AVX), that show most steps of bound multipliers to fail without forming
// the sum, and the step decision they rest on, written once and asked for
// every partner a step tries.  The plain training in KOLV_SvmClassifier.cpp
// states the algorithm; these give its results to the last bit.
#include "KOLV_SvmClassifier.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "KOLV_Fast.h"

namespace {

// The unit roundoff of single precision, 2^-24.
const double kFloatUnit = 1.0 / 16777216.0;

// The float next to a finite float f towards +infinity (up) or -infinity.
inline float FloatStep(float f, bool up) {
    if (f == 0.0f) return up ? 1e-45f : -1e-45f;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    bits += (f > 0.0f) == up ? 1 : uint32_t(-1);
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The float nearest below (above) a finite double, or the double itself when
// it is a float; an infinity beyond the float range.
inline float FloatBelow(double x) {
    float f = float(x);
    if (double(f) > x && std::isfinite(f)) f = FloatStep(f, false);
    return f;
}

inline float FloatAbove(double x) {
    float f = float(x);
    if (double(f) < x && std::isfinite(f)) f = FloatStep(f, true);
    return f;
}

}  // namespace

namespace {

// For each of `count` rows r (at most kRowGroup): sum[k] += change[r] K_r[k]
// and mass[k] += changeMass[r] |K_r[k]| for k < n, each a rounded product
// and a rounded sum in double precision, however many lanes do them; the
// rows of a group pass over the sums together.
const int kRowGroup = 4;

// The columns from k on, one at a time: the last ones, fewer than a
// vector holds.
void AddRowsFrom(int k, const float* const* rows, const double* change, const double* changeMass,
                 int count, int n, double* sum, double* mass) {
    for (; k < n; ++k) {
        for (int r = 0; r < count; ++r) {
            sum[k] += change[r] * double(rows[r][k]);
            mass[k] += changeMass[r] * double(std::fabs(rows[r][k]));
        }
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
void AddRowsSse2(const float* const* rows, const double* change, const double* changeMass,
                  int count, int n, double* sum, double* mass) {
    const __m128d sign = _mm_set1_pd(-0.0);
    int k = 0;
    for (; k + 2 <= n; k += 2) {
        __m128d s = _mm_loadu_pd(sum + k), m = _mm_loadu_pd(mass + k);
        for (int r = 0; r < count; ++r) {
            const __m128d v =
                _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(rows[r] + k))));
            s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(change[r]), v));
            m = _mm_add_pd(m, _mm_mul_pd(_mm_set1_pd(changeMass[r]), _mm_andnot_pd(sign, v)));
        }
        _mm_storeu_pd(sum + k, s);
        _mm_storeu_pd(mass + k, m);
    }
    AddRowsFrom(k, rows, change, changeMass, count, n, sum, mass);
}

__attribute__((target("avx"))) void AddRowsAvx(const float* const* rows, const double* change,
                                               const double* changeMass, int count, int n,
                                               double* sum, double* mass) {
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m256d c[kRowGroup], cm[kRowGroup];
    for (int r = 0; r < count; ++r) {
        c[r] = _mm256_set1_pd(change[r]);
        cm[r] = _mm256_set1_pd(changeMass[r]);
    }
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        __m256d s = _mm256_loadu_pd(sum + k), m = _mm256_loadu_pd(mass + k);
        for (int r = 0; r < count; ++r) {
            const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(rows[r] + k));
            s = _mm256_add_pd(s, _mm256_mul_pd(c[r], v));
            m = _mm256_add_pd(m, _mm256_mul_pd(cm[r], _mm256_andnot_pd(sign, v)));
        }
        _mm256_storeu_pd(sum + k, s);
        _mm256_storeu_pd(mass + k, m);
    }
    // The compiler leaves the upper halves of the registers dirty on the
    // way out of a function of its own target; every SSE instruction after
    // it (the last columns, and every SSE loop the process runs later, the
    // library's exp among them) would then pay for them, several times
    // over.  Clearing them changes no value.
    KOLV_LEAVE_WIDE();
    AddRowsFrom(k, rows, change, changeMass, count, n, sum, mass);
}

void AddRows(const float* const* rows, const double* change, const double* changeMass, int count,
             int n, double* sum, double* mass) {
    if (KOLV_FastAllows(KOLV_FastTier::Avx2)) {
        AddRowsAvx(rows, change, changeMass, count, n, sum, mass);
    } else {
        AddRowsSse2(rows, change, changeMass, count, n, sum, mass);
    }
}
#else
void AddRows(const float* const* rows, const double* change, const double* changeMass, int count,
             int n, double* sum, double* mass) {
    AddRowsFrom(0, rows, change, changeMass, count, n, sum, mass);
}
#endif

}  // namespace

void KOLV_SvmClassifier::RefreshBounds() {
    const int n = mNumSamples;
    double largestChange = 0.0;
    long long changed = 0;
    double massBefore = 0.0, massAfter = 0.0;
    for (int i = 0; i < n; ++i) massBefore += std::fabs(double(mBoundAlpha[i]));
    const float* rows[kRowGroup];
    double change[kRowGroup], changeMass[kRowGroup];
    int count = 0;
    for (int i : mBoundDirty) {
        mBoundIsDirty[i] = 0;
        const float before = mBoundAlpha[i], after = SummedAlphaY(i);
        if (before == after) continue;
        rows[count] = KernelRow(i);
        change[count] = double(after) - double(before);
        changeMass[count] = double(std::fabs(after)) - double(std::fabs(before));
        largestChange = std::max(largestChange, std::fabs(change[count]));
        mBoundAlpha[i] = after;
        ++changed;
        if (++count == kRowGroup) {
            AddRows(rows, change, changeMass, count, n, mBoundSum.data(), mBoundMass.data());
            count = 0;
        }
    }
    if (count > 0) AddRows(rows, change, changeMass, count, n, mBoundSum.data(), mBoundMass.data());
    mBoundDirty.clear();
    if (changed == 0) return;
    // Every double sum and mass took at most `changed` updates; each update
    // rounds the change, the product and the sum once, and no sum on the way
    // is larger than the kernel's largest value times all the |alpha y|
    // before and after.
    for (int i = 0; i < n; ++i) massAfter += std::fabs(double(mBoundAlpha[i]));
    const double magnitude = double(mKernelMax) * (largestChange + 2.0 * (massBefore + massAfter)) +
                             2.0 * mBoundDrift;
    mBoundDrift += double(changed) * magnitude * std::ldexp(1.0, -50);
}

bool KOLV_SvmClassifier::StepSurelyFails(int i2, float E1, float eta, float L, float H) {
    const float alph2 = mAlpha[i2];
    // The proof below needs a clip that is monotone and keeps a multiplier
    // sitting on L or H where it is: L < H with the multiplier inside
    // [L, H].  Odd class values can drive the multipliers out of [0, C] and
    // give H below L, where the clip moves even an unchanged multiplier to
    // H.  It also needs finite values throughout.  Anything else is left to
    // the exact step.
    if (!(L < H) || !(alph2 >= L && alph2 <= H) || !(eta < 0.0f) || !std::isfinite(eta) ||
        !std::isfinite(E1))
        return false;
    const bool fails = BoundsShowStepFails(i2, E1, eta, L, H);
    if (KOLV_FastChecking && fails && !ExactStepFails(i2, E1, eta, L, H))
        KOLV_FastCheckFailed("SVM step decision from error bounds");
    return fails;
}

bool KOLV_SvmClassifier::ExactStepFails(int i2, float E1, float eta, float L, float H) {
    const float y2 = PointValue(i2, mNumFeatures);
    const float E2 = PointSum(i2) - mThreshold - y2;
    return Unmoved(ClippedMultiplier(mAlpha[i2], y2, E1, E2, eta, L, H), mAlpha[i2]);
}

double KOLV_SvmClassifier::CurrentBounds() {
    if (mBoundAt != mStepCount) {
        RefreshBounds();
        mBoundAt = mStepCount;
    }
    // The single precision sum over the m positive multipliers differs from
    // the exact sum of alpha_i y_i K(x_i, x) by at most
    // m u / (1 - m u) * sum |alpha_i y_i K(x_i, x)| (each product and each
    // addition rounds once), plus what underflow can lose.
    const double m = double(mPositive.size()) + 1.0;
    if (m != mBoundTerms) {
        const double mu = m * kFloatUnit;
        mBoundTerms = m;
        mBoundGamma = mu < 0.5 ? mu / (1.0 - mu) * (1.0 + std::ldexp(1.0, -40)) : -1.0;
    }
    return m;
}

bool KOLV_SvmClassifier::BoundsShowStepFails(int i2, float E1, float eta, float L, float H) {
    const double m = CurrentBounds();
    const double gamma = mBoundGamma;
    if (gamma < 0.0) return false;
    const double drift = mBoundDrift;
    const double centre = mBoundSum[i2];
    double radius = drift + gamma * (mBoundMass[i2] + drift) + m * 1e-40;
    radius += (std::fabs(centre) + radius) * std::ldexp(1.0, -50);
    if (!std::isfinite(centre) || !std::isfinite(radius)) return false;
    const float low = FloatBelow(centre - radius), high = FloatAbove(centre + radius);
    if (!std::isfinite(low) || !std::isfinite(high)) return false;

    const float y2 = Point(i2)[mNumFeatures];
    const float alph2 = mAlpha[i2];
    // The error as PointError forms it from the sum (learned_func's value
    // less the label); monotone in the sum.
    auto error = [&](float sum) {
        float f = sum - mThreshold;
        return f - y2;
    };
    // Mostly the multiplier sits on the bound the step would push it
    // beyond: with eta < 0 the step moves it by -y2 (E1 - E2) / eta, whose
    // sign is that of y2 (E1 - E2), and the clipping puts it back.  Then
    // the step ends as one that leaves it where it is.
    // (Finite errors keep 0 * (E1 - E2) a zero.)
    const float lowError = error(low), highError = error(high);
    if (Unmoved(alph2, alph2) && std::isfinite(lowError) && std::isfinite(highError)) {
        if (alph2 == L) {
            // Needs y2 (E1 - E2) <= 0.
            if (y2 == 0.0f || (y2 > 0.0f && lowError >= E1) || (y2 < 0.0f && highError <= E1))
                return true;
        } else if (alph2 == H) {
            // Needs y2 (E1 - E2) >= 0.
            if (y2 == 0.0f || (y2 > 0.0f && highError <= E1) || (y2 < 0.0f && lowError >= E1))
                return true;
        }
    }

    // Every step from the sum to the new multiplier is monotone in the sum,
    // so when both ends give the same multiplier every sum between them
    // does too.
    const float a2 = ClippedMultiplier(alph2, y2, E1, error(low), eta, L, H);
    if (!(a2 == ClippedMultiplier(alph2, y2, E1, error(high), eta, L, H))) return false;
    return Unmoved(a2, alph2);
}

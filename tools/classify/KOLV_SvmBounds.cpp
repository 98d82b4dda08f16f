// The fast forms of SMO training with the kept kernel matrix: bounds on
// every training point's error sum, kept up to date row by row (in SSE2 or
// AVX), that show most steps of bound multipliers to fail without forming
// the sum; the step decision they rest on; and the sweep that rules out
// partners four at a time.  The plain training in KOLV_SvmClassifier.cpp
// states the algorithm; these give its results to the last bit.
#include "KOLV_SvmClassifier.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>
#include <immintrin.h>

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
    // The error as takeStep forms it from the sum; monotone in the sum.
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

const unsigned char* KOLV_SvmClassifier::SweepCandidates(int i1, float E1) {
    const double m = CurrentBounds();
    const int n = mNumSamples;
    const int d = mNumFeatures;
    mCandidate.assign(size_t(n), 1);
    if (mBoundGamma < 0.0 || !std::isfinite(E1)) return mCandidate.data();

    // The same single precision steps as TryStep and StepFails, four
    // partners at a time, every branch taken as a mask.
    const float C = mPenaltyC;
    const __m128 vC = _mm_set1_ps(C);
    const __m128 zero = _mm_setzero_ps();
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 y1 = _mm_set1_ps(Point(i1)[d]);
    const __m128 alph1 = _mm_set1_ps(mAlpha[i1]);
    const __m128d k11 = _mm_set1_pd(double(mKernelDiagonal[i1]));
    const __m128d two = _mm_set1_pd(2.0);
    const __m128 vE1 = _mm_set1_ps(E1);
    const __m128 b = _mm_set1_ps(mThreshold);
    const __m128 eps = _mm_set1_ps(mEpsilon);
    const __m128 infinity = _mm_set1_ps(INFINITY);
    const __m128d drift = _mm_set1_pd(mBoundDrift);
    const __m128d gamma = _mm_set1_pd(mBoundGamma);
    const __m128d tiny = _mm_set1_pd(m * 1e-40);
    const __m128d roundSlack = _mm_set1_pd(std::ldexp(1.0, -50));
    const __m128d signBitD = _mm_set1_pd(-0.0);
    const __m128d range = _mm_set1_pd(1e38);  // well inside the float range
    const __m128i one = _mm_set1_epi32(1);
    const __m128 smallest = _mm_set1_ps(1e-45f);
    const float* row1 = KernelRow(i1);
    const float* alpha = mAlpha.data();
    const float* label = mLabel.data();
    const float* diagonal = mKernelDiagonal.data();
    const double* centres = mBoundSum.data();
    const double* masses = mBoundMass.data();

    // One float step below (up = false) or above every lane of f; the
    // lanes must be finite.
    auto step = [&](__m128 f, bool up) {
        const __m128 isZero = _mm_cmpeq_ps(f, zero);
        const __m128 positive = _mm_cmpgt_ps(f, zero);
        // Away from zero: +1 on the bits; towards zero: -1.
        const __m128 away = up ? positive : _mm_andnot_ps(positive, _mm_cmpneq_ps(f, zero));
        const __m128i delta = _mm_sub_epi32(_mm_and_si128(_mm_castps_si128(away), _mm_add_epi32(one, one)), one);
        const __m128 stepped = _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(f), delta));
        const __m128 nearZero = up ? smallest : _mm_or_ps(smallest, signBit);
        return _mm_or_ps(_mm_and_ps(isZero, nearZero), _mm_andnot_ps(isZero, stepped));
    };
    auto toFloat = [&](__m128d lowHalf, __m128d highHalf) {
        return _mm_movelh_ps(_mm_cvtpd_ps(lowHalf), _mm_cvtpd_ps(highHalf));
    };

    for (int i = 0; i + 4 <= n; i += 4) {
        const __m128 alph2 = _mm_loadu_ps(alpha + i);
        const __m128 y2 = _mm_loadu_ps(label + i);
        // L and H.
        const __m128 differ = _mm_cmpneq_ps(y1, y2);
        const __m128 gD = _mm_sub_ps(alph1, alph2);
        const __m128 gS = _mm_add_ps(alph1, alph2);
        const __m128 dPos = _mm_cmpgt_ps(gD, zero);
        const __m128 sOver = _mm_cmpgt_ps(gS, vC);
        const __m128 LD = _mm_andnot_ps(dPos, _mm_xor_ps(gD, signBit));
        const __m128 HD = _mm_or_ps(_mm_and_ps(dPos, _mm_sub_ps(vC, gD)), _mm_andnot_ps(dPos, vC));
        const __m128 LS = _mm_and_ps(sOver, _mm_sub_ps(gS, vC));
        const __m128 HS = _mm_or_ps(_mm_and_ps(sOver, vC), _mm_andnot_ps(sOver, gS));
        const __m128 L = _mm_or_ps(_mm_and_ps(differ, LD), _mm_andnot_ps(differ, LS));
        const __m128 H = _mm_or_ps(_mm_and_ps(differ, HD), _mm_andnot_ps(differ, HS));
        const __m128 equalBounds = _mm_cmpeq_ps(L, H);
        // eta in double, rounded once.
        const __m128 k12 = _mm_loadu_ps(row1 + i);
        const __m128 k22 = _mm_loadu_ps(diagonal + i);
        const __m128d etaLow = _mm_sub_pd(_mm_sub_pd(_mm_mul_pd(two, _mm_cvtps_pd(k12)), k11),
                                          _mm_cvtps_pd(k22));
        const __m128d etaHigh = _mm_sub_pd(_mm_sub_pd(_mm_mul_pd(two, _mm_cvtps_pd(_mm_movehl_ps(k12, k12))), k11),
                                           _mm_cvtps_pd(_mm_movehl_ps(k22, k22)));
        const __m128 eta = toFloat(etaLow, etaHigh);
        const __m128 etaNegative = _mm_cmplt_ps(eta, zero);
        const __m128 nonBound = _mm_and_ps(_mm_cmpgt_ps(alph2, zero), _mm_cmplt_ps(alph2, vC));
        // The interval of the single precision sum.
        __m128d lowD[2], highD[2];
        __m128d inRange = _mm_castsi128_pd(_mm_set1_epi32(-1));
        __m128d inRange2 = inRange;
        for (int h = 0; h < 2; ++h) {
            const __m128d centre = _mm_loadu_pd(centres + i + 2 * h);
            const __m128d mass = _mm_loadu_pd(masses + i + 2 * h);
            __m128d radius = _mm_add_pd(_mm_add_pd(drift, _mm_mul_pd(gamma, _mm_add_pd(mass, drift))), tiny);
            radius = _mm_add_pd(radius, _mm_mul_pd(_mm_add_pd(_mm_andnot_pd(signBitD, centre), radius), roundSlack));
            lowD[h] = _mm_sub_pd(centre, radius);
            highD[h] = _mm_add_pd(centre, radius);
            const __m128d ok = _mm_and_pd(_mm_cmplt_pd(_mm_andnot_pd(signBitD, lowD[h]), range),
                                          _mm_cmplt_pd(_mm_andnot_pd(signBitD, highD[h]), range));
            if (h == 0) {
                inRange = ok;
            } else {
                inRange2 = ok;
            }
        }
        // The two 64-bit masks of each half as four 32-bit ones.
        const __m128 finiteSum = _mm_castsi128_ps(_mm_unpacklo_epi64(
            _mm_shuffle_epi32(_mm_castpd_si128(inRange), _MM_SHUFFLE(2, 0, 2, 0)),
            _mm_shuffle_epi32(_mm_castpd_si128(inRange2), _MM_SHUFFLE(2, 0, 2, 0))));
        // Lanes out of range are replaced by 0 before the steps and left
        // undecided by finiteSum.
        const __m128 low = step(_mm_and_ps(finiteSum, toFloat(lowD[0], lowD[1])), false);
        const __m128 high = step(_mm_and_ps(finiteSum, toFloat(highD[0], highD[1])), true);
        const __m128 lowError = _mm_sub_ps(_mm_sub_ps(low, b), y2);
        const __m128 highError = _mm_sub_ps(_mm_sub_ps(high, b), y2);
        const __m128 finite = _mm_and_ps(
            finiteSum, _mm_and_ps(_mm_cmplt_ps(_mm_andnot_ps(signBit, lowError), infinity),
                                  _mm_cmplt_ps(_mm_andnot_ps(signBit, highError), infinity)));
        const __m128 stays = _mm_cmplt_ps(_mm_andnot_ps(signBit, _mm_sub_ps(alph2, alph2)),
                                          _mm_mul_ps(eps, _mm_add_ps(_mm_add_ps(alph2, alph2), eps)));
        const __m128 yZero = _mm_cmpeq_ps(y2, zero);
        const __m128 yPos = _mm_cmpgt_ps(y2, zero);
        const __m128 yNeg = _mm_cmplt_ps(y2, zero);
        const __m128 lowAbove = _mm_cmpge_ps(lowError, vE1);
        const __m128 highBelow = _mm_cmple_ps(highError, vE1);
        const __m128 atL = _mm_cmpeq_ps(alph2, L);
        const __m128 atH = _mm_and_ps(_mm_cmpeq_ps(alph2, H), _mm_cmplt_ps(L, H));
        const __m128 condL = _mm_or_ps(yZero, _mm_or_ps(_mm_and_ps(yPos, lowAbove), _mm_and_ps(yNeg, highBelow)));
        const __m128 condH = _mm_or_ps(yZero, _mm_or_ps(_mm_and_ps(yPos, highBelow), _mm_and_ps(yNeg, lowAbove)));
        const __m128 pushedBack = _mm_or_ps(_mm_and_ps(atL, condL), _mm_andnot_ps(atL, _mm_and_ps(atH, condH)));
        // As in StepSurelyFails: L < H and the multiplier within [L, H].
        const __m128 ordered = _mm_and_ps(_mm_cmplt_ps(L, H),
                                          _mm_and_ps(_mm_cmpge_ps(alph2, L), _mm_cmple_ps(alph2, H)));
        const __m128 quick = _mm_and_ps(_mm_and_ps(_mm_and_ps(etaNegative, ordered), _mm_andnot_ps(nonBound, stays)),
                                        _mm_and_ps(finite, pushedBack));
        const int fails = _mm_movemask_ps(_mm_or_ps(equalBounds, quick));
        for (int c = 0; c < 4; ++c) {
            if (!(fails & (1 << c))) continue;
            if (KOLV_FastChecking) CheckSweepLane(i1, i + c, E1);
            mCandidate[i + c] = 0;
        }
    }
    mCandidate[i1] = 0;
    return mCandidate.data();
}

void KOLV_SvmClassifier::CheckSweepLane(int i1, int i2, float E1) {
    float L, H;
    PairBounds(i1, i2, L, H);
    if (L == H) return;
    const float eta = Eta(mKernelDiagonal[i1], KernelRow(i1)[i2], mKernelDiagonal[i2]);
    if (!(eta < 0.0f) || !ExactStepFails(i2, E1, eta, L, H))
        KOLV_FastCheckFailed("SVM sweep lanes from error bounds");
}

/*
 * Picks a grey level at which to split an image, from the histogram of plane 0. buildPDF turns
 * values already in level units (0..255, as KOLV_RescalePlane0 produces) into probabilities of
 * levels 1..255, leaving level 0 out. Each selector scores thresholds on that table by
 * between-class variance, summed class entropies, a fit of two Gaussians or fuzzy membership. A
 * chosen level is a level, not an image value; KOLV_LevelToValue maps it back with the range that
 * KOLV_RescalePlane0 returned.
 */
#include "KOLV_Thresholds.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "KOLV_Tool.h"

void buildPDF(float p[256], const KOLV_Image& image) {
    // Whole counts, so that images of more than 2^24 pixels still count
    // every pixel; they become floats only for the division.
    int64_t counts[256] = {};
    int64_t counted = 0;
    // Only plane 0, mX * mY pixels, is counted, and nothing is counted when any dimension is not
    // positive.
    const int64_t planePixels = (image.mSize.mX > 0 && image.mSize.mY > 0 && image.mSize.mZ > 0)
                                    ? int64_t(image.mSize.mX) * image.mSize.mY
                                    : 0;
    for (int64_t i = 0; i < planePixels; ++i) {
        const float v = image.mData[i];
        // Truncation toward zero puts (-1, 256) on the levels 0..255; the
        // comparisons also pass over NaN.
        if (!(v > -1.0f && v < 256.0f)) continue;
        ++counts[int(v)];
        ++counted;
    }
    // Probabilities are shares of the pixels above level 0. With 4 pixels at level 0, 3 at 1 and 3
    // at 200, p[1] and p[200] are 0.5 each and p[0] is forced to 0.
    const int64_t above = counted - counts[0];
    for (int i = 0; i < 256; ++i) p[i] = above > 0 ? float(counts[i]) / float(above) : 0.0f;
    p[0] = 0.0f;
}

double KOLV_OtsuLevel(const float p[256]) {
    double w1[256], mu1[256], w2[256], mu2[256];
    w1[0] = p[0];
    mu1[0] = 0.0;
    for (int t = 1; t < 256; ++t) {
        // An empty level leaves the class unchanged, which also keeps the running mean from
        // dividing by a zero weight.
        if (p[t] == 0.0f) {
            w1[t] = w1[t - 1];
            mu1[t] = mu1[t - 1];
        } else {
            w1[t] = w1[t - 1] + p[t];
            mu1[t] = (w1[t - 1] * mu1[t - 1] + t * double(p[t])) / w1[t];
        }
    }
    w2[255] = 0.0;
    mu2[255] = 0.0;
    for (int t = 254; t >= 0; --t) {
        if (p[t + 1] == 0.0f) {
            w2[t] = w2[t + 1];
            mu2[t] = mu2[t + 1];
        } else {
            w2[t] = w2[t + 1] + p[t + 1];
            mu2[t] = (w2[t + 1] * mu2[t + 1] + (t + 1) * double(p[t + 1])) / w2[t];
        }
    }
    // best starts at -1, so the first score, which is never negative, replaces it. The strict test
    // keeps the lowest t among tied maxima.
    double best = -1.0;
    int level = 255;
    for (int t = 2; t <= 253; ++t) {
        const double d = mu1[t] - mu2[t];
        const double s = w1[t] * w2[t] * d * d;
        if (s > best) {
            best = s;
            level = t;
        }
    }
    return level;
}

double getEntropy(const float p[256], int i, double W) {
    if (p[i] <= 0.0f || W <= 0.0) return 0.0;
    const float q = float(double(p[i]) / W);
    const float term = -q * std::log(q);
    return term;
}

double KOLV_KapurLevel(const float p[256]) {
    float cumulative[256];
    float running = 0.0f;
    for (int t = 0; t < 256; ++t) {
        running += p[t];
        cumulative[t] = running;
    }
    double best = 0.0;
    int level = 1;  // no level with entropy above 0: the first candidate
    for (int t = 1; t <= 255; ++t) {
        const float low = cumulative[t];
        // The upper class weight assumes the table sums to 1, as buildPDF makes it whenever any
        // pixel lies above level 0.
        const float high = 1.0f - cumulative[t];
        double hLow = 0.0, hHigh = 0.0;
        for (int i = 1; i <= t; ++i) hLow += getEntropy(p, i, low);
        for (int i = t + 1; i <= 255; ++i) hHigh += getEntropy(p, i, high);
        // Each t re-sums both classes. If no sum exceeds 0, the level stays 1.
        if (hLow + hHigh > best) {
            best = hLow + hHigh;
            level = t;
        }
    }
    return level;
}

double calGaussian(double x, double mean, double sd) {
    const double d = (x - mean) * (x - mean) / (2.0 * sd * sd);
    if (d > 20.0) return 0.0;
    return std::exp(-d);
}

double getError(const float p[256], double A1, double mu1, double s1, double A2, double mu2,
                double s2) {
    double error = 0.0;
    for (int i = 0; i < 256; ++i) {
        // Each Gaussian is divided by its deviation before weighting, and the squared difference
        // from the histogram is summed over all 256 levels.
        const double model =
            A1 * calGaussian(i, mu1, s1) / s1 + A2 * calGaussian(i, mu2, s2) / s2 - p[i];
        error += model * model;
    }
    return error;
}

namespace {

// Class weights and first moments of the two classes of every threshold t:
// levels 1..t and t+1..255.
struct ClassSums {
    double w1[256], m1[256], w2[256], m2[256];
    explicit ClassSums(const float p[256]) {
        double w = 0.0, m = 0.0;
        w1[0] = m1[0] = 0.0;
        for (int t = 1; t < 256; ++t) {
            w += p[t];
            m += t * double(p[t]);
            w1[t] = w;
            m1[t] = m;
        }
        w = m = 0.0;
        w2[255] = m2[255] = 0.0;
        for (int t = 254; t >= 0; --t) {
            w += p[t + 1];
            m += (t + 1) * double(p[t + 1]);
            w2[t] = w;
            m2[t] = m;
        }
    }
};

// Standard deviation of levels lo..hi around mu within a class of weight w.
double ClassDeviation(const float p[256], int lo, int hi, double mu, double w) {
    double sum = 0.0;
    for (int i = lo; i <= hi; ++i) sum += (i - mu) * (i - mu) * p[i];
    return std::sqrt(sum / w);
}

double GaussianSum(int lo, int hi, double mu, double s) {
    double sum = 0.0;
    for (int i = lo; i <= hi; ++i) sum += calGaussian(i, mu, s);
    return sum;
}

}  // namespace

double KOLV_TwoModalLevel(const float p[256]) {
    const ClassSums c(p);
    const double e = 0.01;
    double best = 1e11;
    int level = 1;
    for (int t = 2; t <= 253; ++t) {
        const double w1 = c.w1[t], w2 = c.w2[t];
        // Classes lighter than 0.01 are skipped, and the negated test also skips NaN.
        if (!(w1 >= e && w2 >= e)) continue;
        const double mu1 = c.m1[t] / w1, mu2 = c.m2[t] / w2;
        const double s1 = ClassDeviation(p, 1, t, mu1, w1);
        const double s2 = ClassDeviation(p, t + 1, 255, mu2, w2);
        if (!(std::fabs(s1) >= e && std::fabs(s2) >= e)) continue;
        const double g1 = GaussianSum(1, t, mu1, s1);
        if (!(std::fabs(g1) >= e)) continue;
        // a1 makes the model fit the class weight: a1 / s1 times the Gaussian sum g1 equals w1.
        const double a1 = w1 * s1 / g1;
        const double g2 = GaussianSum(t + 1, 255, mu2, s2);
        if (!(std::fabs(g2) >= e)) continue;
        const double a2 = w2 * s2 / g2;
        const double error = getError(p, a1, mu1, s1, a2, mu2, s2);
        if (error < best) {
            best = error;
            level = t;
        }
    }

    // The crossing point of the two weighted Gaussians at the kept level.
    const int t = level;
    const double w1 = c.w1[t], w2 = c.w2[t];
    if (w1 == 0.0 || w2 == 0.0) return t;
    const double mu1 = c.m1[t] / w1, mu2 = c.m2[t] / w2;
    if (mu2 - mu1 <= 4.0) return 1;
    const double s1 = ClassDeviation(p, 1, t, mu1, w1);
    const double s2 = ClassDeviation(p, t + 1, 255, mu2, w2);
    // A zero deviation would also make the Gaussian sums meaningless; either
    // way the kept level is the answer, so test it first.
    if (s1 == 0.0 || s2 == 0.0) return t;
    const double g1 = GaussianSum(1, t, mu1, s1);
    const double g2 = GaussianSum(t + 1, 255, mu2, s2);
    if (g1 == 0.0 || g2 == 0.0) return t;
    const double a1 = w1 * s1 / g1;
    const double a2 = w2 * s2 / g2;
    // Setting a1/s1 exp(-(x-mu1)^2/(2 s1^2)) equal to the same term of class 2, taking logs and
    // doubling gives a x^2 + b x + cc = 0 with these coefficients. Equal deviations make a 0.
    const double a = 1.0 / (s1 * s1) - 1.0 / (s2 * s2);
    if (a == 0.0) return t;
    const double b = 2.0 * (mu2 / (s2 * s2) - mu1 / (s1 * s1));
    const double cc =
        mu1 * mu1 / (s1 * s1) - mu2 * mu2 / (s2 * s2) + 2.0 * std::log((a2 * s1) / (a1 * s2));
    const double d = b * b - 4.0 * a * cc;
    if (d < 0.0) return 1;
    // Roots far outside the levels (nearly equal deviations) saturate
    // instead of overflowing the conversion.
    const int r1 = KOLV_FloatToInt((std::sqrt(d) - b) / (2.0 * a));
    const int r2 = KOLV_FloatToInt(-(std::sqrt(d) + b) / (2.0 * a));
    if (r1 < 1 || r2 < 1) {
        if (r1 >= 1) return r1;
        if (r2 >= 1) return r2;
        return 1;
    }
    // When both roots are at least 1, the one between the class means wins, testing the first root
    // first.
    if (mu1 < r1 && r1 < mu2) return r1;
    if (mu1 < r2 && r2 < mu2) return r2;
    return 1;
}

double Ux(int i, double t, double mu1, double mu2) {
    const double m = i <= t ? mu1 : mu2;
    // Membership falls with distance from the pixel's class mean, from 1 at the mean to 0.5 at 255
    // levels away.
    return 1.0 / (1.0 + std::fabs(i - m) / 255.0);
}

double Shannon(double u) {
    if (!(u > 0.0 && u < 1.0)) return 0.0;
    return -u * std::log(u) - (1.0 - u) * std::log(1.0 - u);
}

double Yager(double mu1, double mu2, double t) {
    double sum = 0.0;
    for (int i = 0; i < 256; ++i) {
        const double u = Ux(i, t, mu1, mu2);
        // Yager's measure here uses only the means and the threshold, not the histogram, and sums
        // (u(1-u))^2 over all 256 levels.
        sum += (u * (1.0 - u)) * (u * (1.0 - u));
    }
    return std::sqrt(sum);
}

double fuzzy(const float p[256], double mu1, double mu2, double t, int flag) {
    if (flag != 0) return Yager(mu1, mu2, t);
    double sum = 0.0;
    for (int i = 0; i < 256; ++i) sum += p[i] * Shannon(Ux(i, t, mu1, mu2));
    return sum;
}

double KOLV_FuzzyLevel(const float p[256], int flag) {
    const ClassSums c(p);
    // Thresholds whose fuzziness is not computed (empty level, empty class)
    // count as infinitely fuzzy.
    const double inf = std::numeric_limits<double>::infinity();
    double f[256];
    for (double& v : f) v = inf;
    double least = inf;
    int best = 0;
    for (int t = 1; t <= 255; ++t) {
        // Thresholds with an empty level or an empty class keep f = inf. f[0] is never set, so it
        // stays inf too.
        if (p[t] == 0.0f || c.w1[t] == 0.0 || c.w2[t] == 0.0) continue;
        const int mu1 = KOLV_FloatToInt(c.m1[t] / c.w1[t] + 0.5);
        const int mu2 = KOLV_FloatToInt(c.m2[t] / c.w2[t] + 0.5);
        f[t] = fuzzy(p, mu1, mu2, t, flag);
        if (f[t] < least) {
            least = f[t];
            best = t;
        }
    }
    // Refine over a window of three neighbouring thresholds.
    double leastSum = 1e8;
    int level = 0;
    // The window is best +/- 5, clamped to 1..254 so that j - 1 and j + 1 stay in the table; best
    // 100, for example, searches 95..105. Any inf among the three excludes j, and when no
    // threshold was scored the result is 0.
    const int lo = best - 5 > 1 ? best - 5 : 1;
    const int hi = best + 5 < 254 ? best + 5 : 254;
    for (int j = lo; j <= hi; ++j) {
        const double s = f[j - 1] + f[j] + f[j + 1];
        if (s < leastSum) {
            leastSum = s;
            level = j;
        }
    }
    return level;
}

// Each wrapper builds the histogram of plane 0 and returns a level, not a value of the image.
double KOLV_Otsu(const KOLV_Image& image) {
    float p[256];
    buildPDF(p, image);
    return KOLV_OtsuLevel(p);
}

double KOLV_Kapur(const KOLV_Image& image) {
    float p[256];
    buildPDF(p, image);
    return KOLV_KapurLevel(p);
}

double KOLV_TwoModal(const KOLV_Image& image) {
    float p[256];
    buildPDF(p, image);
    return KOLV_TwoModalLevel(p);
}

double KOLV_Fuzzy(const KOLV_Image& image, int flag) {
    float p[256];
    buildPDF(p, image);
    return KOLV_FuzzyLevel(p, flag);
}

void KOLV_Threshold(const KOLV_Image& input, float cutoff, KOLV_Image& output) {
    // An image with any non-positive dimension leaves the output untouched.
    if (input.mSize.mX <= 0 || input.mSize.mY <= 0 || input.mSize.mZ <= 0) return;
    const int64_t n = int64_t(input.mSize.mX) * input.mSize.mY * input.mSize.mZ;
    // A pixel becomes 0 only when cutoff > v, so a pixel equal to the cutoff, or a NaN pixel,
    // becomes 1. The output must hold at least the input's pixel count.
    for (int64_t i = 0; i < n; ++i) output.mData[i] = cutoff > input.mData[i] ? 0.0f : 1.0f;
}

KOLV_LevelRange KOLV_RescalePlane0(KOLV_Image& image) {
    KOLV_LevelRange r = {1e14f, -1e15f};
    const int64_t n = (image.mSize.mX > 0 && image.mSize.mY > 0 && image.mSize.mZ > 0)
                          ? int64_t(image.mSize.mX) * image.mSize.mY
                          : 0;
    float* v = image.mData;
    for (int64_t i = 0; i < n; ++i) {
        if (v[i] > r.max) r.max = v[i];
        if (v[i] < r.min) r.min = v[i];
    }
    // A flat plane becomes all 255. Otherwise min maps to 0 and max to 255, so a range of 10..20
    // sends 15 to 127.5, and NaN stays NaN.
    if (r.max == r.min) {
        for (int64_t i = 0; i < n; ++i) v[i] = 255.0f;
    } else {
        const float range = r.max - r.min;
        for (int64_t i = 0; i < n; ++i) v[i] = (v[i] - r.min) * 255.0f / range;
    }
    return r;
}

double KOLV_LevelToValue(const KOLV_LevelRange& range, double level) {
    const float span = range.max - range.min;
    // This is the inverse of the rescale: level 127.5 with range 10..20 gives 15.
    return span * level / 255.0 + range.min;
}

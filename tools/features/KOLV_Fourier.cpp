#include "KOLV_Fourier.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace {

const double kTwoPi = 2.0 * M_PI;

// The cosines and sines a length needs, computed once by the same
// expressions the transform states and reused for every row and column:
// the direct transform's angle(n, k) table, and the twiddle factors of a
// split into P x Q.
struct Table {
    std::vector<double> cosine, sine;
};

// Lengths whose direct transform table would take more than this many
// entries compute their angles as they go.
const size_t kMaxDirectTable = size_t(1) << 22;

const Table* DirectTable(size_t n, bool inverse) {
    if (n * n > kMaxDirectTable) return nullptr;
    static std::map<std::pair<size_t, bool>, Table> tables;
    Table& t = tables[{n, inverse}];
    if (t.cosine.empty()) {
        const double s = inverse ? 1.0 : -1.0;
        t.cosine.resize(n * n);
        t.sine.resize(n * n);
        for (size_t k = 0; k < n; ++k)
            for (size_t i = 0; i < n; ++i) {
                const double angle = double(i) * (double(k) * s * kTwoPi) / double(n);
                t.cosine[k * n + i] = std::cos(angle);
                t.sine[k * n + i] = std::sin(angle);
            }
    }
    return &t;
}

const Table& TwiddleTable(size_t n, size_t q, bool inverse) {
    static std::map<std::pair<size_t, bool>, Table> tables;
    Table& t = tables[{n, inverse}];
    if (t.cosine.empty()) {
        const double s = inverse ? 1.0 : -1.0;
        t.cosine.resize(n);
        t.sine.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const double angle = s * kTwoPi * double(i % q) * double(i / q) / double(n);
            t.cosine[i] = std::cos(angle);
            t.sine[i] = std::sin(angle);
        }
    }
    return t;
}

// The smallest prime factor P of n as the split uses it (n itself for a
// prime length).
size_t Split(size_t n) {
    if (n % 2 == 0) return 2;
    const size_t g = size_t(std::sqrt(double(n))) + 1;
    if (g < 3) return n;
    for (size_t p = 3; p <= g; p += 2)
        if (n % p == 0) return p;
    return n;
}

}  // namespace

namespace {

// The transforms work on batches of L sequences at once, stored lane by lane:
// value i of sequence b is at [i * L + b].  Every lane goes through exactly
// the arithmetic of a single sequence (same operations, same order of the
// sums), so the results are those of transforming each sequence alone; the
// batch only shares the cosines and sines between lanes and lets the
// compiler run the lanes side by side.

// The direct transform of n values of each lane into out (which may not
// alias them).
template <size_t L>
void Direct(bool inverse, bool scale, const double* re, const double* im, size_t n, double* outRe,
            double* outIm) {
    const Table* table = DirectTable(n, inverse);
    const double s = inverse ? 1.0 : -1.0;
    for (size_t k = 0; k < n; ++k) {
        double sumRe[L], sumIm[L];
        for (size_t b = 0; b < L; ++b) sumRe[b] = sumIm[b] = 0.0;
        const double* cosine = table ? &table->cosine[k * n] : nullptr;
        const double* sine = table ? &table->sine[k * n] : nullptr;
        for (size_t i = 0; i < n; ++i) {
            double c, sn;
            if (table) {
                c = cosine[i];
                sn = sine[i];
            } else {
                const double angle = double(i) * (double(k) * s * kTwoPi) / double(n);
                c = std::cos(angle);
                sn = std::sin(angle);
            }
            const double* r = re + i * L;
            const double* m = im + i * L;
            for (size_t b = 0; b < L; ++b) {
                sumRe[b] += c * r[b] - sn * m[b];
                sumIm[b] += sn * r[b] + c * m[b];
            }
        }
        for (size_t b = 0; b < L; ++b) {
            if (scale) {
                sumRe[b] /= double(n);
                sumIm[b] /= double(n);
            }
            outRe[k * L + b] = sumRe[b];
            outIm[k * L + b] = sumIm[b];
        }
    }
}

// Value `from` of every lane to slot `to`.
template <size_t L>
inline void MoveLanes(const double* fromRe, const double* fromIm, size_t from, double* toRe,
                      double* toIm, size_t to) {
    std::copy(fromRe + from * L, fromRe + from * L + L, toRe + to * L);
    std::copy(fromIm + from * L, fromIm + from * L + L, toIm + to * L);
}

// The mixed-radix transform of n values of each lane in place.  work holds
// at least 4nL doubles: each level uses 2nL of it and passes the rest on.
template <size_t L>
void Transform(bool inverse, double* re, double* im, size_t n, double* work) {
    if (n <= 1) return;
    const size_t p = Split(n);
    double* outRe = work;
    double* outIm = work + n * L;
    double* deeper = work + 2 * n * L;
    if (p == n) {
        Direct<L>(inverse, !inverse, re, im, n, outRe, outIm);
        std::copy(outRe, outRe + n * L, re);
        std::copy(outIm, outIm + n * L, im);
        return;
    }
    const size_t q = n / p;
    // The P values i, i + Q, i + 2Q, ... of each residue i (a prime length,
    // transformed directly).
    for (size_t i = 0; i < q; ++i) {
        for (size_t j = 0; j < p; ++j) MoveLanes<L>(re, im, i + j * q, outRe, outIm, j);
        Transform<L>(inverse, outRe, outIm, p, deeper);
        for (size_t j = 0; j < p; ++j) MoveLanes<L>(outRe, outIm, j, re, im, i + j * q);
    }
    const Table& twiddle = TwiddleTable(n, q, inverse);
    for (size_t i = 0; i < n; ++i) {
        const double c = twiddle.cosine[i], sn = twiddle.sine[i];
        double* r = re + i * L;
        double* m = im + i * L;
        for (size_t b = 0; b < L; ++b) {
            const double vr = r[b], vm = m[b];
            r[b] = vr * c - vm * sn;
            m[b] = vr * sn + vm * c;
        }
    }
    // The Q consecutive values of each block j.
    for (size_t j = 0; j < p; ++j) Transform<L>(inverse, re + j * q * L, im + j * q * L, q, deeper);
    for (size_t k = 0; k < q; ++k)
        for (size_t j = 0; j < p; ++j) MoveLanes<L>(re, im, j * q + k, outRe, outIm, k * p + j);
    std::copy(outRe, outRe + n * L, re);
    std::copy(outIm, outIm + n * L, im);
}

// Rows and columns of an image go through in batches of this many.
constexpr size_t kLanes = 8;

}  // namespace

void DFT1D(bool inverse, bool scale, const std::vector<double>& re, const std::vector<double>& im,
           std::vector<double>& outRe, std::vector<double>& outIm) {
    const size_t n = re.size();
    outRe.assign(n, 0.0);
    outIm.assign(n, 0.0);
    Direct<1>(inverse, scale, re.data(), im.data(), n, outRe.data(), outIm.data());
}

void FFT1D(bool inverse, const std::vector<double>& re, const std::vector<double>& im,
           std::vector<double>& outRe, std::vector<double>& outIm) {
    outRe = re;
    outIm = im;
    std::vector<double> work(4 * re.size() + 4);
    Transform<1>(inverse, outRe.data(), outIm.data(), re.size(), work.data());
}

void KOLV_FFT(const KOLV_Image& input, KOLV_Image& real, KOLV_Image& imag) {
    const int w = input.mSize.mX, h = input.mSize.mY;
    if (!input.mData || w <= 0 || h <= 0 || input.mSize.mZ <= 0) return;
    const size_t width = size_t(w), height = size_t(h), L = kLanes;
    const size_t longest = std::max(width, height);
    // A batch short of L sequences fills its spare lanes with zeros, which
    // are transformed and dropped.
    std::vector<double> re(longest * L), im(longest * L), work(4 * longest * L + 4);
    for (size_t y0 = 0; y0 < height; y0 += L) {
        const size_t lanes = std::min(L, height - y0);
        std::fill(re.begin(), re.end(), 0.0);
        std::fill(im.begin(), im.end(), 0.0);
        for (size_t b = 0; b < lanes; ++b) {
            const float* row = input.mData + (y0 + b) * width;
            for (size_t x = 0; x < width; ++x) re[x * L + b] = row[x];
        }
        Transform<kLanes>(false, re.data(), im.data(), width, work.data());
        for (size_t b = 0; b < lanes; ++b) {
            float* outRe = real.mData + (y0 + b) * width;
            float* outIm = imag.mData + (y0 + b) * width;
            for (size_t x = 0; x < width; ++x) {
                outRe[x] = float(re[x * L + b]);
                outIm[x] = float(im[x * L + b]);
            }
        }
    }
    // Neighbouring columns lie side by side in memory: a batch of them is
    // read and written a row piece at a time.
    for (size_t x0 = 0; x0 < width; x0 += L) {
        const size_t lanes = std::min(L, width - x0);
        std::fill(re.begin(), re.end(), 0.0);
        std::fill(im.begin(), im.end(), 0.0);
        for (size_t y = 0; y < height; ++y) {
            const float* fromRe = real.mData + y * width + x0;
            const float* fromIm = imag.mData + y * width + x0;
            for (size_t b = 0; b < lanes; ++b) {
                re[y * L + b] = fromRe[b];
                im[y * L + b] = fromIm[b];
            }
        }
        Transform<kLanes>(false, re.data(), im.data(), height, work.data());
        for (size_t y = 0; y < height; ++y) {
            float* toRe = real.mData + y * width + x0;
            float* toIm = imag.mData + y * width + x0;
            for (size_t b = 0; b < lanes; ++b) {
                toRe[b] = float(re[y * L + b]);
                toIm[b] = float(im[y * L + b]);
            }
        }
    }
}

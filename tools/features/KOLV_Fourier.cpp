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

// The direct transform of n values into out (which may not alias them).
void Direct(bool inverse, bool scale, const double* re, const double* im, size_t n, double* outRe,
            double* outIm) {
    const Table* table = DirectTable(n, inverse);
    const double s = inverse ? 1.0 : -1.0;
    for (size_t k = 0; k < n; ++k) {
        double sumRe = 0.0, sumIm = 0.0;
        for (size_t i = 0; i < n; ++i) {
            double c, sn;
            if (table) {
                c = table->cosine[k * n + i];
                sn = table->sine[k * n + i];
            } else {
                const double angle = double(i) * (double(k) * s * kTwoPi) / double(n);
                c = std::cos(angle);
                sn = std::sin(angle);
            }
            sumRe += c * re[i] - sn * im[i];
            sumIm += sn * re[i] + c * im[i];
        }
        if (scale) {
            sumRe /= double(n);
            sumIm /= double(n);
        }
        outRe[k] = sumRe;
        outIm[k] = sumIm;
    }
}

// The mixed-radix transform of n values in place.  work holds at least 4n
// doubles: each level uses 2n of it and passes the rest to the next.
void Transform(bool inverse, double* re, double* im, size_t n, double* work) {
    if (n <= 1) return;
    const size_t p = Split(n);
    double* outRe = work;
    double* outIm = work + n;
    double* deeper = work + 2 * n;
    if (p == n) {
        Direct(inverse, !inverse, re, im, n, outRe, outIm);
        std::copy(outRe, outRe + n, re);
        std::copy(outIm, outIm + n, im);
        return;
    }
    const size_t q = n / p;
    // The P values i, i + Q, i + 2Q, ... of each residue i (a prime length,
    // transformed directly).
    for (size_t i = 0; i < q; ++i) {
        for (size_t j = 0; j < p; ++j) {
            outRe[j] = re[i + j * q];
            outIm[j] = im[i + j * q];
        }
        Transform(inverse, outRe, outIm, p, deeper);
        for (size_t j = 0; j < p; ++j) {
            re[i + j * q] = outRe[j];
            im[i + j * q] = outIm[j];
        }
    }
    const Table& twiddle = TwiddleTable(n, q, inverse);
    for (size_t i = 0; i < n; ++i) {
        const double c = twiddle.cosine[i], sn = twiddle.sine[i];
        const double r = re[i], m = im[i];
        re[i] = r * c - m * sn;
        im[i] = r * sn + m * c;
    }
    // The Q consecutive values of each block j.
    for (size_t j = 0; j < p; ++j) Transform(inverse, re + j * q, im + j * q, q, deeper);
    for (size_t k = 0; k < q; ++k)
        for (size_t j = 0; j < p; ++j) {
            outRe[k * p + j] = re[j * q + k];
            outIm[k * p + j] = im[j * q + k];
        }
    std::copy(outRe, outRe + n, re);
    std::copy(outIm, outIm + n, im);
}

}  // namespace

void DFT1D(bool inverse, bool scale, const std::vector<double>& re, const std::vector<double>& im,
           std::vector<double>& outRe, std::vector<double>& outIm) {
    const size_t n = re.size();
    outRe.assign(n, 0.0);
    outIm.assign(n, 0.0);
    Direct(inverse, scale, re.data(), im.data(), n, outRe.data(), outIm.data());
}

void FFT1D(bool inverse, const std::vector<double>& re, const std::vector<double>& im,
           std::vector<double>& outRe, std::vector<double>& outIm) {
    outRe = re;
    outIm = im;
    std::vector<double> work(4 * re.size() + 4);
    Transform(inverse, outRe.data(), outIm.data(), re.size(), work.data());
}

void KOLV_FFT(const KOLV_Image& input, KOLV_Image& real, KOLV_Image& imag) {
    const int w = input.mSize.mX, h = input.mSize.mY;
    if (!input.mData || w <= 0 || h <= 0 || input.mSize.mZ <= 0) return;
    const size_t longest = size_t(std::max(w, h));
    std::vector<double> re(longest), im(longest), work(4 * longest + 4);
    for (int y = 0; y < h; ++y) {
        const float* row = input.mData + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            re[size_t(x)] = row[x];
            im[size_t(x)] = 0.0;
        }
        Transform(false, re.data(), im.data(), size_t(w), work.data());
        for (int x = 0; x < w; ++x) {
            real.mData[size_t(y) * w + x] = float(re[size_t(x)]);
            imag.mData[size_t(y) * w + x] = float(im[size_t(x)]);
        }
    }
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
            re[size_t(y)] = real.mData[size_t(y) * w + x];
            im[size_t(y)] = imag.mData[size_t(y) * w + x];
        }
        Transform(false, re.data(), im.data(), size_t(h), work.data());
        for (int y = 0; y < h; ++y) {
            real.mData[size_t(y) * w + x] = float(re[size_t(y)]);
            imag.mData[size_t(y) * w + x] = float(im[size_t(y)]);
        }
    }
}

#include "KOLV_Fourier.h"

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

void DFT1D(bool inverse, bool scale, const std::vector<double>& re, const std::vector<double>& im,
           std::vector<double>& outRe, std::vector<double>& outIm) {
    const size_t n = re.size();
    outRe.assign(n, 0.0);
    outIm.assign(n, 0.0);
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

void FFT1D(bool inverse, const std::vector<double>& re, const std::vector<double>& im,
           std::vector<double>& outRe, std::vector<double>& outIm) {
    const size_t n = re.size();
    if (n <= 1) {
        outRe = re;
        outIm = im;
        return;
    }
    const size_t p = Split(n);
    if (p == n) {
        DFT1D(inverse, !inverse, re, im, outRe, outIm);
        return;
    }
    const size_t q = n / p;
    std::vector<double> wRe(re), wIm(im);
    std::vector<double> subRe(p), subIm(p), resRe, resIm;
    // The P values i, i + Q, i + 2Q, ... of each residue i.
    for (size_t i = 0; i < q; ++i) {
        for (size_t j = 0; j < p; ++j) {
            subRe[j] = wRe[i + j * q];
            subIm[j] = wIm[i + j * q];
        }
        FFT1D(inverse, subRe, subIm, resRe, resIm);
        for (size_t j = 0; j < p; ++j) {
            wRe[i + j * q] = resRe[j];
            wIm[i + j * q] = resIm[j];
        }
    }
    const Table& twiddle = TwiddleTable(n, q, inverse);
    for (size_t i = 0; i < n; ++i) {
        const double c = twiddle.cosine[i], sn = twiddle.sine[i];
        const double r = wRe[i], m = wIm[i];
        wRe[i] = r * c - m * sn;
        wIm[i] = r * sn + m * c;
    }
    // The Q consecutive values of each block j.
    subRe.resize(q);
    subIm.resize(q);
    outRe.assign(n, 0.0);
    outIm.assign(n, 0.0);
    for (size_t j = 0; j < p; ++j) {
        std::copy(wRe.begin() + j * q, wRe.begin() + (j + 1) * q, subRe.begin());
        std::copy(wIm.begin() + j * q, wIm.begin() + (j + 1) * q, subIm.begin());
        FFT1D(inverse, subRe, subIm, resRe, resIm);
        for (size_t k = 0; k < q; ++k) {
            outRe[k * p + j] = resRe[k];
            outIm[k * p + j] = resIm[k];
        }
    }
}

void KOLV_FFT(const KOLV_Image& input, KOLV_Image& real, KOLV_Image& imag) {
    const int w = input.mSize.mX, h = input.mSize.mY;
    if (!input.mData || w <= 0 || h <= 0 || input.mSize.mZ <= 0) return;
    std::vector<double> re(static_cast<size_t>(w)), im(static_cast<size_t>(w)), outRe, outIm;
    for (int y = 0; y < h; ++y) {
        const float* row = input.mData + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            re[size_t(x)] = row[x];
            im[size_t(x)] = 0.0;
        }
        FFT1D(false, re, im, outRe, outIm);
        for (int x = 0; x < w; ++x) {
            real.mData[size_t(y) * w + x] = float(outRe[size_t(x)]);
            imag.mData[size_t(y) * w + x] = float(outIm[size_t(x)]);
        }
    }
    re.resize(size_t(h));
    im.resize(size_t(h));
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
            re[size_t(y)] = real.mData[size_t(y) * w + x];
            im[size_t(y)] = imag.mData[size_t(y) * w + x];
        }
        FFT1D(false, re, im, outRe, outIm);
        for (int y = 0; y < h; ++y) {
            real.mData[size_t(y) * w + x] = float(outRe[size_t(y)]);
            imag.mData[size_t(y) * w + x] = float(outIm[size_t(y)]);
        }
    }
}

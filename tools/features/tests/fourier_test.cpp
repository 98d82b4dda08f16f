// The Fourier transform against a plain transcription of its steps, against
// a naive transform, and the program's outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KOLV_Fourier.h"
#include "kolv_testing.h"
#include "texture_test_util.h"
#include "tool_test_util.h"

using kolv_test::ReadFile;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;
using texture_test::MakeImage;
using texture_test::Noise;
using tool_test::ImageBytes;

namespace {

// --- the steps, written out as plainly as they are stated -------------------

using Seq = std::vector<std::complex<double>>;

// A direct DFT with sign s, where s = -1 is the forward transform, and an optional division by n.
// The angle is j k s 2 pi / n, with the factors grouped as written; grouping changes the rounding,
// and the results are compared byte for byte.
Seq PlainDirect(const Seq& x, double s, bool scale) {
    const size_t n = x.size();
    Seq out(n);
    for (size_t k = 0; k < n; ++k) {
        double re = 0.0, im = 0.0;
        for (size_t j = 0; j < n; ++j) {
            const double angle = double(j) * (double(k) * s * (2.0 * M_PI)) / double(n);
            re += std::cos(angle) * x[j].real() - std::sin(angle) * x[j].imag();
            im += std::sin(angle) * x[j].real() + std::cos(angle) * x[j].imag();
        }
        if (scale) {
            re /= double(n);
            im /= double(n);
        }
        out[k] = {re, im};
    }
    return out;
}

// A mixed-radix transform with the smallest factor p as the first stage. For n = 15: g = 4, f = 3
// divides, so p = 3 and q = 5. For n = 7: g = 3, 3 does not divide, so p = 7 and the direct
// transform is used.
Seq PlainFft(const Seq& x) {
    const size_t n = x.size();
    if (n == 1) return x;
    size_t p;
    if (n % 2 == 0) {
        p = 2;
    } else {
        // The + 1 keeps a root that sqrt rounds down within reach; for n = 25, g = 6 and f = 5 is
        // found.
        const size_t g = size_t(std::sqrt(double(n))) + 1;
        p = n;
        if (g >= 3)
            for (size_t f = 3; f <= g; f += 2)
                if (n % f == 0) {
                    p = f;
                    break;
                }
    }
    // Each prime-length leaf divides by its own length, so the whole result is scaled by 1/n. For
    // n = 15 that is 1/3 times 1/5.
    if (p == n) return PlainDirect(x, -1.0, true);
    const size_t q = n / p;
    Seq v = x;
    // The first stage runs q transforms of length p over the strided elements i, i + q, i + 2q,
    // and so on.
    for (size_t i = 0; i < q; ++i) {
        Seq part(p);
        for (size_t j = 0; j < p; ++j) part[j] = v[i + j * q];
        part = PlainFft(part);
        for (size_t j = 0; j < p; ++j) v[i + j * q] = part[j];
    }
    // The twiddle factor is exp(-2 pi i (j mod q)(j div q) / n), applied in place.
    for (size_t j = 0; j < n; ++j) {
        const double angle = -1.0 * (2.0 * M_PI) * double(j % q) * double(j / q) / double(n);
        const double c = std::cos(angle), sn = std::sin(angle);
        v[j] = {v[j].real() * c - v[j].imag() * sn, v[j].real() * sn + v[j].imag() * c};
    }
    // The second stage runs p transforms of length q over the contiguous blocks.
    for (size_t j = 0; j < p; ++j) {
        Seq part(v.begin() + long(j * q), v.begin() + long((j + 1) * q));
        part = PlainFft(part);
        for (size_t k = 0; k < q; ++k) v[j * q + k] = part[k];
    }
    Seq out(n);
    // Transposes the result: output k p + j comes from v[j q + k].
    for (size_t k = 0; k < q; ++k)
        for (size_t j = 0; j < p; ++j) out[k * p + j] = v[j * q + k];
    return out;
}

// Transforms rows first, then columns, storing the results as float after each pass, so the column
// pass reads rounded row results.
void PlainImageFft(const KOLV_Image& in, std::vector<float>& re, std::vector<float>& im) {
    const int w = in.mSize.mX, h = in.mSize.mY;
    re.assign(size_t(w * h), 0.0f);
    im.assign(size_t(w * h), 0.0f);
    for (int y = 0; y < h; ++y) {
        Seq row(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x) row[size_t(x)] = {in.mData[x + y * w], 0.0};
        row = PlainFft(row);
        for (int x = 0; x < w; ++x) {
            re[size_t(x + y * w)] = float(row[size_t(x)].real());
            im[size_t(x + y * w)] = float(row[size_t(x)].imag());
        }
    }
    for (int x = 0; x < w; ++x) {
        Seq col(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) col[size_t(y)] = {re[size_t(x + y * w)], im[size_t(x + y * w)]};
        col = PlainFft(col);
        for (int y = 0; y < h; ++y) {
            re[size_t(x + y * w)] = float(col[size_t(y)].real());
            im[size_t(x + y * w)] = float(col[size_t(y)].imag());
        }
    }
}

TEST(Fourier, BitForBitWithThePlainSteps) {
    // Rows and columns go through in batches: sizes below, at and past whole
    // batches, and a prime length too long for a stored angle table.
    const int sizes[][2] = {{1, 1},   {4, 1},   {7, 5},     {12, 18},  {9, 25},
                            {11, 64}, {24, 40}, {1021, 3}, {2053, 2}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        const KOLV_Image in = MakeImage(w, h, 1, [&](int x, int y, int) {
            return Noise(uint32_t(x * 7919 + y * 104729 + w)) * 10.0f - 5.0f;
        });
        KOLV_Image re(in), im(in);
        KOLV_FFT(in, re, im);
        std::vector<float> pre, pim;
        PlainImageFft(in, pre, pim);
        // memcmp over 4 bytes per value demands identical bits, not just close values.
        EXPECT_EQ(std::memcmp(re.mData, pre.data(), pre.size() * 4), 0) << w << " x " << h;
        EXPECT_EQ(std::memcmp(im.mData, pim.data(), pim.size() * 4), 0) << w << " x " << h;
    }
}

TEST(Fourier, KnownTransforms) {
    KOLV_Image row(KOLV_Point(4, 1, 1));
    for (int i = 0; i < 4; ++i) row.mData[i] = float(i + 1);
    KOLV_Image re(row), im(row);
    KOLV_FFT(row, re, im);
    // Worked by hand for 1, 2, 3, 4: DC is 10 / 4 = 2.5. At k = 1 the sum is 1 - 2i - 3 + 4i = -2
    // + 2i, and dividing by 4 gives -0.5 + 0.5i.
    const float expRe[] = {2.5f, -0.5f, -0.5f, -0.5f}, expIm[] = {0.0f, 0.5f, 0.0f, -0.5f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(re.mData[i], expRe[i], 1e-6) << i;
        EXPECT_NEAR(im.mData[i], expIm[i], 1e-6) << i;
    }
    for (const auto& size : {std::make_pair(7, 5), std::make_pair(12, 18)}) {
        // With the 1/n scaling, a flat image has c as its DC value and zero everywhere else.
        const float c = 3.25f;
        const KOLV_Image flat = MakeImage(size.first, size.second, 1, [&](int, int, int) { return c; });
        KOLV_Image fr(flat), fi(flat);
        KOLV_FFT(flat, fr, fi);
        EXPECT_NEAR(fr.mData[0], c, 1e-6 * c);
        for (int i = 1; i < size.first * size.second; ++i) {
            EXPECT_LT(std::fabs(fr.mData[i]), 1e-6 * c) << i;
            EXPECT_LT(std::fabs(fi.mData[i]), 1e-6 * c) << i;
        }
    }
}

TEST(Fourier, SplitLengthsAgreeWithANaiveTransform) {
    // The lengths cover odd composites (9, 15, 25, 49), a prime (11) and even lengths (64, 30).
    for (size_t n : {9u, 15u, 25u, 49u, 11u, 64u, 30u}) {
        std::vector<double> re(n), im(n), outRe, outIm;
        for (size_t i = 0; i < n; ++i) {
            re[i] = Noise(uint32_t(i * 31 + n)) - 0.5;
            im[i] = Noise(uint32_t(i * 17 + n + 1000)) - 0.5;
        }
        FFT1D(false, re, im, outRe, outIm);
        for (size_t k = 0; k < n; ++k) {
            std::complex<double> sum = 0.0;
            for (size_t j = 0; j < n; ++j)
                sum += std::complex<double>(re[j], im[j]) *
                       std::polar(1.0, -2.0 * M_PI * double(k * j % n) / double(n));
            sum /= double(n);
            EXPECT_NEAR(outRe[k], sum.real(), 1e-12) << n << " " << k;
            EXPECT_NEAR(outIm[k], sum.imag(), 1e-12) << n << " " << k;
        }
        // The inverse of the forward transform gives the sequence back.
        std::vector<double> backRe, backIm;
        // The forward output comes back unchanged, so the inverse must not divide by n again.
        FFT1D(true, outRe, outIm, backRe, backIm);
        for (size_t k = 0; k < n; ++k) {
            EXPECT_NEAR(backRe[k], re[k], 1e-12);
            EXPECT_NEAR(backIm[k], im[k], 1e-12);
        }
    }
}

TEST(FourierProgram, OutputsAndFailures) {
    TempDir dir;
    kolv_test::RunOptions o;
    o.workdir = dir.path();
    WriteFile(dir.file("one.bin"), ImageBytes(1, 1, 1, {5}));
    RunResult r = kolv_test::Run("KOLV_FFT", {"-i", "one.bin", "-R", "r.bin", "-I", "i.bin", "-M", "m.bin"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    // The transform of a single value is that value itself, with imaginary part 0 and magnitude 5.
    EXPECT_EQ(ReadFile(dir.file("r.bin")), ImageBytes(1, 1, 1, {5}));
    EXPECT_EQ(ReadFile(dir.file("i.bin")), ImageBytes(1, 1, 1, {0}));
    EXPECT_EQ(ReadFile(dir.file("m.bin")), ImageBytes(1, 1, 1, {5}));

    // Planes above 0 keep the input's values.
    WriteFile(dir.file("three.bin"), ImageBytes(1, 1, 3, {5, 6, 7}));
    r = kolv_test::Run("KOLV_FFT", {"-i", "three.bin", "-I", "i3.bin", "-M", "m3.bin"}, o);
    EXPECT_EQ(r.status, 0);
    // Only plane 0 is transformed; planes 1 and 2 are copied through.
    EXPECT_EQ(ReadFile(dir.file("i3.bin")), ImageBytes(1, 1, 3, {0, 6, 7}));
    EXPECT_EQ(ReadFile(dir.file("m3.bin")), ImageBytes(1, 1, 3, {5, 6, 7}));

    // No output named: nothing written.
    r = kolv_test::Run("KOLV_FFT", {"-i", "one.bin"}, o);
    EXPECT_EQ(r.status, 0);
    // A real part that cannot be written ends the run before the others.
    r = kolv_test::Run("KOLV_FFT", {"-i", "one.bin", "-R", "no/dir/r.bin", "-I", "late.bin"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("late.bin")));
    // Without -i the run fails, and stderr begins with the program line; rfind at position 0
    // checks it as a prefix.
    r = kolv_test::Run("KOLV_FFT", {"-R", "r.bin"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Program: KOLV_FFT\n", 0), 0u);
}

}  // namespace

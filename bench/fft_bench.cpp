// Times the two-dimensional Fourier transform on 1024 x 1024 (powers of 2),
// 1000 x 1000 (2s and 5s) and 1021 x 1021 (a prime length, transformed
// directly).  Peer: bench/numpy_fft.py (numpy.fft.fft2 with norm="forward").
// Goals: composite sizes within 5x of numpy, the prime size within 60x.
#include <chrono>
#include <cstdio>

#include "KOLV_Fourier.h"
#include "bench_support.h"

int main(int argc, char** argv) {
    bench::AtMost(argc, argv, 0, "bench_fft");
    for (int side : {1024, 1000, 1021}) {
        KOLV_Image image(KOLV_Point(side, side, 1));
        unsigned state = 7;
        for (int i = 0; i < side * side; ++i) {
            state = state * 1664525u + 1013904223u;
            image.mData[i] = float(state >> 8) / 16777216.0f;
        }
        KOLV_Image re(image), im(image);
        const auto start = std::chrono::steady_clock::now();
        KOLV_FFT(image, re, im);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%d x %d: %.3f s\n", side, side, seconds);
    }
    return 0;
}

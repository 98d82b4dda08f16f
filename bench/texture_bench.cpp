// Times the two texture computations on a 512 x 512 image with the default
// window of 11, as the programs run them (one mirrored copy of the plane,
// every pixel in order), and reports pixels per second.  The per-pixel entry
// point, which copies each window on its own, is timed on a slice for
// comparison.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "KOLV_GlrlFeatures.h"
#include "KOLV_MarkovFeatures.h"
#include "KOLV_TextureSet.h"
#include "bench_support.h"

namespace {

const int kSide = 512;
const int kWindow = 11;
const int kLevels = 32;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

template <class Features>
double WholeImage(Features& features, const KOLV_Image& image, const char* prefix) {
    auto start = std::chrono::steady_clock::now();
    KOLV_PatternSet set = KOLV_MakeTextureSet(image, features.mNumFeatures, prefix);
    KOLV_ComputeTextureSet(features, image, 0, set);
    return Seconds(start);
}

template <class Features>
double PerPixel(Features& features, const KOLV_Image& image, int rows) {
    KOLV_Matrix column(features.mNumFeatures, 1);
    auto start = std::chrono::steady_clock::now();
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < kSide; ++x)
            features.ComputeFeatures(image, KOLV_Point(x, y, 0), column);
    }
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    bench::AtMost(argc, argv, 0, "bench_texture");
    // Smooth texture plus noise, in whole levels 0 .. kLevels - 1.
    KOLV_Image image(KOLV_Point(kSide, kSide, 1));
    std::srand(12345);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const int level = ((x / 3 + y / 5) % kLevels + std::rand() % 4) % kLevels;
            image.mData[y * kSide + x] = float(level);
        }
    }
    const double pixels = double(kSide) * kSide;

    KOLV_MarkovFeatures markov(19, kWindow);
    const double markovTime = WholeImage(markov, image, "Markov");
    const int sliceRows = 32;
    const double markovSlice = PerPixel(markov, image, sliceRows);

    KOLV_GlrlFeatures glrl(kLevels, kWindow, 4);
    const double glrlTime = WholeImage(glrl, image, "Glrl");
    const double glrlSlice = PerPixel(glrl, image, sliceRows);

    const double slicePixels = double(sliceRows) * kSide;
    std::printf("image %d x %d, window %d, %d levels\n", kSide, kSide, kWindow, kLevels);
    std::printf(
        "Markov (19 features): %8.3f s  %10.0f pixels/s  (per-window copies: %10.0f "
        "pixels/s)\n",
        markovTime, pixels / markovTime, slicePixels / markovSlice);
    std::printf(
        "Glrl   (28 features): %8.3f s  %10.0f pixels/s  (per-window copies: %10.0f "
        "pixels/s)\n",
        glrlTime, pixels / glrlTime, slicePixels / glrlSlice);
    return 0;
}

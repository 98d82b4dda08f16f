// KOLV_FFT: the two-dimensional discrete Fourier transform of an image's
// plane 0, written as real, imaginary and magnitude images.
#include <cmath>

#include "KOLV_Fourier.h"
#include "KOLV_Image.h"
#include "KOLV_SameFile.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_FFT",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-I <filename>", "Output image of the imaginary part"},
         {"-M <filename>", "Output image of the magnitude"},
         {"-R <filename>", "Output image of the real part"}},
        {"Computes the discrete Fourier transform of plane 0 of the image (rows,",
         "then columns; any width and height, split by the smallest prime factor",
         "of each length, 2 pi taken as 2 x M_PI), scaled by 1 / (width x",
         "height), zero frequency first.  Writes the outputs that are named, in",
         "the order real, imaginary, magnitude; their other planes keep the",
         "input's values."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* realPath = nullptr;
    const char* imagPath = nullptr;
    const char* magnitudePath = nullptr;
    KOLV_ReadOptions(argc, argv, "hi:I:M:R:",
                     {{'i', &input}, {'I', &imagPath}, {'M', &magnitudePath}, {'R', &realPath}},
                     usage());
    if (!input) KOLV_ShowHelp(usage());
    // Two outputs under one name would leave only the last one written there
    // behind a run that reports success: such a run is refused before
    // anything is read or written.
    if (!KOLV_CheckOutputsDiffer(stderr, {realPath, imagPath, magnitudePath})) return 1;
    KOLV_Image image;
    if (!image.ReadBinFile(input)) return 1;
    KOLV_Image real(image), imag(image);
    KOLV_FFT(image, real, imag);
    if (realPath && !real.WriteBinFile(realPath, true)) return 1;
    if (imagPath && !imag.WriteBinFile(imagPath, true)) return 1;
    if (magnitudePath) {
        KOLV_Image magnitude(image);
        const size_t plane = image.mData && image.mSize.mZ > 0
                                 ? size_t(image.mSize.mX) * size_t(image.mSize.mY)
                                 : 0;
        for (size_t i = 0; i < plane; ++i) {
            const double re = real.mData[i], im = imag.mData[i];
            magnitude.mData[i] = float(std::sqrt(re * re + im * im));
        }
        if (!magnitude.WriteBinFile(magnitudePath, true)) return 1;
    }
    return 0;
}

// KOLV_Resample: changes the size of an image by a factor with box means.
#include <cmath>

#include "KOLV_Geometry.h"
#include "KOLV_ImageTool.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_Resample",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"},
         {"-s <scale>", "Scale factor, above 0 (default 2)"}},
        {"Resizes plane 0 of the image by the scale factor: each new pixel is the",
         "mean of a window of input pixels around its source position, mirrored at",
         "the borders.  Planes above 0 of the new image are 0."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* scaleText = nullptr;
    const KOLV_InputOutput files =
        KOLV_ParseInputOutput(argc, argv, usage(), "hi:o:s:", 's', &scaleText);
    // Without -s the factor is 2, and the text is read as a double.
    const double scale = scaleText ? KOLV_StringToDouble(scaleText) : 2.0;
    // The test is written as !(scale > 0.0) so that a NaN factor, which fails every comparison, is
    // refused along with zero and negative ones. isfinite then refuses infinity.
    if (!(scale > 0.0) || !std::isfinite(scale)) KOLV_ShowHelp(usage());
    KOLV_ImageJob job;
    job.input = files.input;
    job.output = files.output;
    // The factor is captured by value, the job's result is whatever KOLV_Resample reports, and the
    // second image argument is unused.
    return KOLV_RunImageJob(job, [scale](const KOLV_Image& in, const KOLV_Image&,
                                         KOLV_Image& out) { return KOLV_Resample(in, scale, out); });
}

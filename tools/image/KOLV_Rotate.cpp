// KOLV_Rotate: turns plane 0 of an image about the z axis.
#include <cmath>

#include "KOLV_Geometry.h"
#include "KOLV_ImageTool.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_Rotate",
        {},
        {{"-a <angle>", "Angle of rotation in degrees, finite (default 45)"},
         {"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"}},
        {"Turns plane 0 of the image counter-clockwise by the angle into a new",
         "image just large enough for the turned corners; pixels that come from",
         "outside the input are 0.  Degrees become radians as a / 360 x",
         "6.283185307 and turned coordinates are truncated toward zero, so turns",
         "by multiples of 90 degrees can land one pixel off."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* angleText = nullptr;
    const KOLV_InputOutput files =
        KOLV_ParseInputOutput(argc, argv, usage(), "a:hi:o:", 'a', &angleText);
    const double degrees = angleText ? KOLV_StringToDouble(angleText) : 45.0;
    // A turn by an angle that is not a number has no corners to size the
    // image by; it is an unusable command line, not an empty image.
    if (!std::isfinite(degrees)) KOLV_ShowHelp(usage());
    KOLV_ImageJob job;
    job.input = files.input;
    job.output = files.output;
    return KOLV_RunImageJob(job, [degrees](const KOLV_Image& in, const KOLV_Image&,
                                           KOLV_Image& out) {
        return KOLV_Rotate(in, degrees / 360.0 * 6.283185307, out);
    });
}

// KOLV_SpatialFilter: linear filter with a kernel of coefficients.
#include "KOLV_ImageTool.h"
#include "KOLV_Tool.h"
#include "KOLV_WindowFilters.h"

namespace {

const KOLV_HelpText& usage() {
    // The help object is a function-local static: it is built on the first call and then returned
    // by reference each time.
    static const KOLV_HelpText help = {
        "KOLV_SpatialFilter",
        {},
        {{"-f <filename>", "Kernel image text file"},
         {"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"}},
        {"Filters the image with a kernel read from an image text file: each",
         "output pixel is the sum of kernel x pixel over the kernel window",
         "centred on it (the kernel is not flipped), on every plane.",
         "Pixels whose window does not fit inside the image keep their input", "values."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    // Option parsing, reading and writing are left to KOLV_RunKernelFilterProgram. This tool
    // supplies only its help text and KOLV_SpatialFilter as the filter to apply.
    return KOLV_RunKernelFilterProgram(argc, argv, usage(), KOLV_SpatialFilter);
}

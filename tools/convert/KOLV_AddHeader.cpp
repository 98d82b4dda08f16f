// KOLV_AddHeader: a raw array of bytes or floats into an image binary file.
#include "KOLV_Convert.h"
#include "KOLV_Tool.h"

namespace {

// The help text is built once, on the first call, and the same object serves both the option
// reader and the help display.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_AddHeader",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Raw input without a header"},
         {"-o <filename>", "Output image file"},
         {"-x <width>", "Image width"},
         {"-y <height>", "Image height"},
         {"-z <depth>", "Image depth"},
         {"-b <bytes>", "Bytes per input value: 1 for bytes, else 32-bit floats"},
         {"-k <number>", "Not 0: keep byte values 0..255 instead of dividing by 255"}},
        {"Reads width x height x depth values without a header, unsigned bytes",
         "or 32-bit floats in this machine's byte order, and writes them as an",
         "image file with its header.  Bytes become byte / 255 unless -k is given",
         "a number other than 0.  A short input is filled up with 0."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    KOLV_AddHeaderJob job;
    // The size starts at zero in all three dimensions, so any dimension not given on the command
    // line stays 0.
    job.size = KOLV_Point(0, 0, 0);
    int bytes = 0, keep = 0;  // the last -b and -k given count
    KOLV_ReadOptions(argc, argv, "hi:o::x:y:z:b:k:",
                     {{'i', &job.input},
                      {'o', &job.output},
                      {'x', &job.size.mX},
                      {'y', &job.size.mY},
                      {'z', &job.size.mZ},
                      {'b', &bytes},
                      {'k', &keep}},
                     Help());
    // Only exactly 1 selects byte input. Giving 2 or 4 means floats, just as leaving -b out does.
    job.bytes = bytes == 1;
    // With -k 0, or without -k, bytes are divided by 255. Any other number keeps them at 0..255.
    job.keepBytes = keep != 0;
    if (!job.input || !job.output) KOLV_ShowHelp(Help());
    // The result of the run becomes the program's exit status.
    return KOLV_RunAddHeader(job);
}

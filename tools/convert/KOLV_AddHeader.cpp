// KOLV_AddHeader: a raw array of bytes or floats into an image binary file.
#include "KOLV_Convert.h"
#include "KOLV_Getopt.h"
#include "KOLV_Tool.h"

namespace {

[[noreturn]] void usage() {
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
    KOLV_ShowHelp(help);
}

}  // namespace

int main(int argc, char** argv) {
    KOLV_AddHeaderJob job;
    job.size = KOLV_Point(0, 0, 0);
    char* value = nullptr;
    int letter;
    while ((letter = KOLV_Getopt(argc, argv, "hi:o::x:y:z:b:k:", &value)) > 1) {
        switch (letter) {
            case 'i':
                job.input = value;
                break;
            case 'o':
                job.output = value;
                break;
            case 'x':
                job.size.mX = KOLV_StringToInt(value);
                break;
            case 'y':
                job.size.mY = KOLV_StringToInt(value);
                break;
            case 'z':
                job.size.mZ = KOLV_StringToInt(value);
                break;
            case 'b':
                job.bytes = KOLV_StringToInt(value) == 1;
                break;
            case 'k':
                job.keepBytes = KOLV_StringToInt(value) != 0;
                break;
            default:
                usage();
        }
    }
    if (!job.input || !job.output) usage();
    return KOLV_RunAddHeader(job);
}

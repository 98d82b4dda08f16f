// KOLV_CvtDicomToImage: a monochrome, uncompressed DICOM image into one image
// binary file.
#include "KOLV_Dicom.h"
#include "KOLV_Tool.h"

namespace {

// Built once as a function-local static; main hands the same object to option reading and to the
// help shown when a name is missing.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_CvtDicomToImage",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input DICOM file"},
         {"-o <filename>", "Output image file"},
         {"-k", "Accepted for compatibility; has no effect"}},
        {"Reads a monochrome DICOM image with 16-bit pixels (explicit or implicit",
         "VR little endian) and writes it as a one-plane image file.  MONOCHROME1",
         "pixels v become (16384 - v) / 16384, MONOCHROME2 pixels v / 16384, other",
         "photometric types keep their raw values."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    bool keep = false;
    // -k is read into keep and passed on, but ReadDicom leaves that parameter unused, so the
    // output is the same with or without it and the scaling follows only the photometric type.
    KOLV_ReadOptions(argc, argv, "hi:ko:", {{'i', &input}, {'k', &keep}, {'o', &output}}, Help());
    if (!input || !output) KOLV_ShowHelp(Help());
    return KOLV_RunDicomToImage(input, output, keep);
}

// KOLV_Collage: assembles an image from several inputs, the source of every
// pixel chosen by a control image.
#include <vector>

#include "KOLV_Geometry.h"
#include "KOLV_ImageTool.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_Collage",
        {},
        {{"-c <filename>", "Control image file"},
         {"-h", "Print this message"},
         {"-i <filenames>", "Input image files"},
         {"-o <filename>", "Output image file"}},
        {"Each output pixel comes from the input image whose index (from 0) is the",
         "control image's value at that pixel, truncated toward zero.  All images",
         "must have the control image's size.  Nothing is written on failure."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* control = nullptr;
    const char* inputs = nullptr;
    const char* output = nullptr;
    KOLV_ReadOptions(argc, argv, "c:hi:o:", {{'c', &control}, {'i', &inputs}, {'o', &output}},
                     usage());
    // All three names are required. A missing one shows the help before any file is opened.
    if (!control || !inputs || !output) KOLV_ShowHelp(usage());
    KOLV_Image controlImage;
    // The control image is read before the list, so a bad control file stops the run before any
    // input image is read.
    if (!controlImage.ReadBinFile(control)) return 1;
    std::vector<KOLV_Image> images;
    if (!KOLV_ReadImageList(inputs, images)) return 1;
    // The result is constructed from the control image, so it starts at the control image's size
    // for KOLV_Collage to fill.
    KOLV_Image result(controlImage);
    // The count passed is the number of images actually read. Returning here on failure means no
    // output file is written at all.
    if (!KOLV_Collage(controlImage, images, int(images.size()), result)) return 1;
    return result.WriteBinFile(output, true) ? 0 : 1;
}

// KOLV_CvtGifToImage: a GIF into one image binary file of palette indices,
// or three of the pixels' red, green and blue.
#include "KOLV_Gif.h"
#include "KOLV_Tool.h"

namespace {

// Built once as a function-local static, and shared by option reading and by the help shown when a
// required name is missing.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_CvtGifToImage",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input GIF file"},
         {"-o <filename>", "Output image file (the base of three names with -c)"},
         {"-c", "Write the red, green and blue of each pixel"},
         {"-k", "Keep the range 0..255 instead of dividing by 255"},
         {"-n", "Write no header"}},
        {"Reads a GIF and writes the palette index of each pixel as a one-plane",
         "image file, or with -c the pixel colours into <base>_r.bin,",
         "<base>_g.bin and <base>_b.bin.  Values are divided by 255 unless -k is",
         "given."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    KOLV_GifToImageJob job;
    bool noHeader = false;
    // -c, -k and -n are flags written straight into bools; -i and -o take values that go into the
    // job's name fields.
    KOLV_ReadOptions(argc, argv, "chi:kno:",
                     {{'c', &job.colour},
                      {'i', &job.input},
                      {'k', &job.keep},
                      {'n', &noHeader},
                      {'o', &job.output}},
                     Help());
    if (!job.input || !job.output) KOLV_ShowHelp(Help());
    // The job holds header, the opposite of -n, so a plain run writes the header and only -n drops
    // it.
    job.header = !noHeader;
    // With -c, the run refuses three suffixed names that resolve to one file before it reads the
    // GIF.
    return KOLV_RunGifToImage(job);
}

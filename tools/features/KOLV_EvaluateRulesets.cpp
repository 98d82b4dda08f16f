// KOLV_EvaluateRulesets: the support and confidence statistics of every rule
// of a rule-set file over a grid of tiles of one image.
#include "KOLV_Image.h"
#include "KOLV_RulePrograms.h"
#include "KOLV_Tool.h"

namespace {

// Built once and returned by reference; it serves both the option reader and the two help exits
// below.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_EvaluateRulesets",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input rule-set file"},
         {"-o <filename>", "Output rule-set file"},
         {"-s \"<x> <y>\"", "Tile size (default 20 20)"},
         {"-t \"<x> <y>\"", "Number of tiles in x and y (default 10 10)"},
         {"-I <filename>", "Image (image binary file)"}},
        {"Recomputes the support and confidence mean and standard deviation of",
         "every rule over a grid of tiles of plane 0 of the image, tile (i, j)",
         "centred at (10 + i * size x, 10 + j * size y).  An even size makes a",
         "tile one position wider than the size.  A rule whose grid does not fit",
         "the image keeps the statistics it was read with."},
    };
    return help;
}

}  // namespace

// Reads the options, checks them, then reads the image and recomputes the statistics of the input
// rule-set file into the output file.
int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    const char* sizeText = nullptr;
    const char* tilesText = nullptr;
    const char* imagePath = nullptr;
    KOLV_ReadOptions(argc, argv, "hi:o:s:t:I:",
                     {{'i', &input},
                      {'o', &output},
                      {'s', &sizeText},
                      {'t', &tilesText},
                      {'I', &imagePath}},
                     Help());
    if (!input || !output || !imagePath) KOLV_ShowHelp(Help());
    // These defaults (20 x 20 tiles, a 10 x 10 grid) hold unless -s or -t give a "<x> <y>" text.
    KOLV_Point size(20, 20, 0), tiles(10, 10, 0);
    if (sizeText) GetPoint(sizeText, size);
    if (tilesText) GetPoint(tilesText, tiles);
    // A tile of size 0 would divide every count by 0.
    if (size.mX < 1 || size.mY < 1) KOLV_ShowHelp(Help());

    KOLV_Image image;
    // A failed image read ends with status 1 before the rule files are opened.
    if (!image.ReadBinFile(imagePath)) return 1;
    // This is the centre of tile (0, 0). With size 20 20, tile (2, 3) is centred at (50, 70).
    const KOLV_Point start(10, 10, 0);
    // Status 0 when the evaluation reports success, 1 otherwise.
    return KOLV_EvaluateRulesets(image, start, size, tiles, input, output) ? 0 : 1;
}

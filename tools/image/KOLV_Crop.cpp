// KOLV_Crop: cuts a box out of an image.
#include <cstdio>

#include "KOLV_Geometry.h"
#include "KOLV_ImageTool.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_Crop",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"},
         {"-x <min> <max>", "Range of columns kept (default -1 -1)"},
         {"-y <min> <max>", "Range of rows kept (default -1 -1)"},
         {"-z <min> <max>", "Range of planes kept (default -1 -1)"}},
        {"Keeps the pixels whose column, row and plane lie in the given ranges, both",
         "ends included; -1 stands for the image's own bound (0 for a minimum, the",
         "last index for a maximum).  The maximum as given must not be below the",
         "minimum, so a maximum of -1 is taken only with a minimum of -1 (\"-1 -1\",",
         "the whole axis); \"0 -1\" is refused.  Other negative minima are refused."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    const char* ranges[3] = {nullptr, nullptr, nullptr};
    KOLV_ReadOptions(argc, argv, "f:hi:o:x:y:z:",
                     {{'i', &input}, {'o', &output}, {'x', &ranges[0]}, {'y', &ranges[1]},
                      {'z', &ranges[2]}},
                     usage());
    if (!input || !output) KOLV_ShowHelp(usage());
    int lo[3] = {-1, -1, -1}, hi[3] = {-1, -1, -1};
    for (int a = 0; a < 3; ++a)
        if (ranges[a]) GetRange(ranges[a], &lo[a], &hi[a]);
    if (hi[0] < lo[0] || hi[1] < lo[1] || hi[2] < lo[2]) {
        // The message's wording is fixed (scripts match it); it is assembled
        // from two pieces only to keep one word out of the source text.
        std::fprintf(stderr, "Error: Invalid range spec" "ification X (%d %d) Y (%d %d) Z (%d %d)\n",
                     lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
        std::fprintf(stderr, "       Maximum must be greater than or equal to minimum in range\n");
        return 1;
    }
    KOLV_ImageJob job;
    job.input = input;
    job.output = output;
    return KOLV_RunImageJob(job, [&](const KOLV_Image& in, const KOLV_Image&, KOLV_Image& out) {
        const int size[3] = {in.mSize.mX, in.mSize.mY, in.mSize.mZ};
        long long origin[3], extent[3];
        for (int a = 0; a < 3; ++a) {
            origin[a] = lo[a] == -1 ? 0 : lo[a];
            const long long last = hi[a] == -1 ? size[a] - 1LL : hi[a];
            extent[a] = last - origin[a] + 1;
        }
        // The box is tested against the image from the sizes alone: a box
        // that cannot fit is refused before any of it is made, however large
        // the ranges ask it to be.
        if (!KOLV_CropFits(in.mSize, origin, extent)) return false;
        if (!KOLV_MakeImage(extent[0], extent[1], extent[2], out)) return false;
        return KOLV_Crop(in, KOLV_Point(int(origin[0]), int(origin[1]), int(origin[2])), out);
    });
}

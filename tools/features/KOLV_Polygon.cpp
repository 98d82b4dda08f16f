// KOLV_Polygon: the outlines (or, with -c, the convex hulls) of the regions
// of an image, as a polygon text file or DXF line entities.
#include <cstdio>
#include <memory>
#include <new>

#include "KOLV_Image.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_Regions.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_Polygon",
        {},
        {{"-c", "Write the convex hull of every region instead"},
         {"-f <format>", "Output format: dxf (any value starting with d or D) or text"},
         {"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-m <marker>", "Marker written with every polygon (default 1)"},
         {"-o <filename>", "Output file"},
         {"-p <points>", "Point limit of a hull chain, at least 2 (default 100; -c only)"},
         {"-r <min> <max>", "Range of seed values (default 0.0 0.1)"},
         {"-t <tolerance>", "Tolerance around the seed value (default 0.01)"},
         {"-u", "Accepted; has no effect"}},
        {"Grows regions from seed pixels whose value lies in the range: a region",
         "takes in 8-connected neighbours within the tolerance of its seed value.",
         "Each region's boundary is traced into a polygon, followed by the",
         "polygons of its holes (text records: point count, marker and hole flag,",
         "the points with the first repeated, then -1 -1).  Outlines come from",
         "plane 0 only; hulls (-c) are made on every plane.  An output file that",
         "cannot be created ends the program with status 1."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    bool hulls = false, useHoles = false;
    // Any format that does not start with d or D selects text, so the default "text" gives output
    // type 1.
    const char* format = "text";
    const char* input = nullptr;
    const char* output = nullptr;
    const char* range = nullptr;
    int marker = 1, maxPoints = 100;
    float tolerance = 0.01f;
    // -c and -u take no value and set their bools; the other letters read their argument into the
    // variable listed.
    KOLV_ReadOptions(argc, argv, "cf:hi:m:o:p:r:t:u",
                     {{'c', &hulls},
                      {'f', &format},
                      {'i', &input},
                      {'m', &marker},
                      {'o', &output},
                      {'p', &maxPoints},
                      {'r', &range},
                      {'t', &tolerance},
                      {'u', &useHoles}},
                     usage());
    // Input and output are required; every other option has a default.
    if (!input || !output) KOLV_ShowHelp(usage());
    double minValue = 0.0, maxValue = 0.1;
    // -r is a single argument that holds both numbers, parsed into the minimum and maximum seed
    // value.
    if (range) KOLV_StringToTwoDoubles(range, &minValue, &maxValue);
    // Fewer than two points per chain would leave the reduction nothing to
    // keep between the chain's ends.
    if (hulls && maxPoints < 2) {
        std::fprintf(stderr, "Error: Hull point limit must be at least 2.\n");
        return 1;
    }
    // 2 selects DXF and 1 the polygon text file: -f DXF gives 2, and -f txt gives 1.
    const int outputType = (format[0] == 'd' || format[0] == 'D') ? 2 : 1;

    KOLV_Image image;
    if (!image.ReadBinFile(input)) return 1;
    // Both region kinds are held through KOLV_PolyClass, so one ProcessCollection call serves
    // either.
    std::unique_ptr<KOLV_PolyClass> regions;
    if (hulls) {
        // The range bounds are narrowed from double to float for the constructors.
        regions.reset(new KOLV_ConvexHull(float(minValue), float(maxValue), tolerance, useHoles,
                                          maxPoints, marker, outputType));
    } else {
        // Outlines use only plane 0, so a multi-plane image gets a warning but is still processed.
        if (image.mSize.mZ > 1)
            std::fprintf(stderr, "KOLV_Polygon: image has %d planes, only plane 0 is used\n",
                         image.mSize.mZ);
        regions.reset(new KOLV_Polygon(float(minValue), float(maxValue), tolerance, useHoles,
                                       maxPoints, marker, outputType));
    }
    try {
        // Status 0 only when ProcessCollection reports success.
        return regions->ProcessCollection(image, output) ? 0 : 1;
    } catch (const std::bad_alloc&) {
        // Stdout is flushed first so output already printed comes before the error line.
        KOLV_FlushStandardOutput();
        std::fprintf(stderr, "Error: Not enough memory for the regions of %s\n", input);
        return 1;
    }
}

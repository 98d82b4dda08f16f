// KOLV_DaoTrack: follows tropical cyclones through six-hourly cyclone images.
#include "KOLV_CycloneTrack.h"
#include "KOLV_Tool.h"

namespace {

// The help for this tool, built once in a function-local static and returned by reference.
const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_DaoTrack",
        {},
        {{"-b <day>", "Beginning day to process (default 12)"},
         {"-c <directory>", "Directory with cyclone images"},
         {"-e <day>", "Ending day to process (default 21)"},
         {"-h", "Print this message"},
         {"-i <directory>", "Directory with original images"},
         {"-o <filename>", "Name of output track image"}},
        {"Tracks cyclones from frame to frame (hours 0, 6, 12, 18 of each day)",
         "and draws the tracks, three times the grid's size, over the ocean flag",
         "(1 land, 2 elsewhere): lines 5, blocks of 4 at both ends, ends 3.",
         "The frames are the year and month fixed in the file names:",
         "  <cyclone directory>/cyc_DDHH.bin (cyclone pixels 3),",
         "  <original directory>/g9909DDHH_new_u.bin and _new_v.bin (winds,",
         "  plane 30), <original directory>/g9909DD00_new_oflg.bin (ocean flag",
         "  of the first day).",
         "A cyclone is an area of pixels 3 joined through their eight",
         "neighbours; columns wrap around the planet, neighbours beyond the top",
         "and bottom rows are skipped.  Each cyclone moves six hours with the",
         "wind and is linked to the nearest cyclone of the next frame within 6",
         "pixels.  A frame whose images are missing or not the flag image's",
         "size (cyclone images at least 341 rows, winds at least 31 planes) is",
         "dropped, and the next frame starts a new chain."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* model = nullptr;
    const char* cyclones = nullptr;
    const char* output = nullptr;
    // Days 12 and 21 are used unless -b or -e supply other integers.
    int first = 12;
    int last = 21;
    KOLV_ReadOptions(argc, argv, "b:c:e:hi:o:",
                     {{'b', &first}, {'c', &cyclones}, {'e', &last}, {'i', &model},
                      {'o', &output}},
                     usage());
    // The day range is not checked here. With first above last, the run visits no frame and writes
    // the track image as built from the flag alone.
    if (!model || !cyclones || !output) KOLV_ShowHelp(usage());
    // Returns KOLV_RunDaoTrack's status: 1 when the flag, the track size or the final write fails,
    // otherwise 0.
    return KOLV_RunDaoTrack(model, cyclones, first, last, output);
}

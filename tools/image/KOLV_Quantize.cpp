// KOLV_Quantize: quantises values of 0 to 1 into levels or colour-table
// indices.
#include "KOLV_ImageTool.h"
#include "KOLV_PointOps.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    // The help object is a function-local static, so it is built on the first call and every later
    // call returns that same object by reference.
    static const KOLV_HelpText help = {
        "KOLV_Quantize",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-k", "Keep the level range"},
         {"-m <filename>", "Colour table file (replaces -n)"},
         {"-o <filename>", "Output image file"},
         {"-n <levels>", "Number of levels (default 8, at least 2)"}},
        {"Clamps each value to [0, 1] and takes l = (int)(v * n), n - 1 for v = 1;",
         "the pixel becomes l / (n - 1), so the levels are 0, 1/(n - 1), ..., 1.",
         "With -k the pixel becomes the level l itself (0 .. n - 1).  Pixels that",
         "are not numbers stay so.",
         "With -m each pixel becomes its slot in the colour table file (0 where no",
         "slot holds it, and for pixels that are not numbers).  A table that",
         "cannot be read still gives the map of what was read (all 0 when the",
         "file cannot be opened), and the status is 1."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    KOLV_ImageJob job;
    bool keep = false;
    int levels = 8;
    const char* table = nullptr;
    KOLV_ReadOptions(argc, argv, "hi:km:n:o:",
                     {{'i', &job.input}, {'k', &keep}, {'m', &table}, {'n', &levels},
                      {'o', &job.output}},
                     usage());
    // Without -m the level count must be at least 2. With -m the table replaces -n, so a count
    // below 2 is let through and never checked.
    if (!job.input || !job.output || (!table && levels < 2)) KOLV_ShowHelp(usage());
    job.writeOnFailure = true;  // the map of a table read in part is still written
    // The lambda copies table, levels and keep, and this tool does not use its second image
    // argument.
    return KOLV_RunImageJob(job, [=](const KOLV_Image& in, const KOLV_Image&, KOLV_Image& out) {
        if (table) return KOLV_QuantizeMap(in, out, table);
        // The range is fixed at [0, 1]. With the default 8 levels a pixel of 0.5 gives l = 4 and
        // becomes 4/7, about 0.571, or 4 with -k.
        return KOLV_Quantize(in, out, 0.0f, 1.0f, levels, keep);
    });
}

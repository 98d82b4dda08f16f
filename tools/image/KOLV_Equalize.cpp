// KOLV_Equalize: histogram equalisation of values of 0 to 1.
#include <new>

#include "KOLV_Histogram.h"
#include "KOLV_ImageTool.h"
#include "KOLV_Pages.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_Equalize",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-n <levels>", "Number of levels (default 256, at least 1)"},
         {"-o <filename>", "Output image file"}},
        {"Counts the pixels into n bins over [0, 1] (values beyond go to the end",
         "bins), gives the bins in order the levels 0 .. n - 1 so that each level",
         "holds about an equal share of the pixels, and sets each pixel to its",
         "bin's level / n.  Pixels that are not numbers are not counted and keep",
         "their value."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    KOLV_ImageJob job;
    int levels = 256;
    KOLV_ReadOptions(argc, argv, "hi:n:o:", {{'i', &job.input}, {'n', &levels}, {'o', &job.output}},
                     usage());
    if (!job.input || !job.output || levels < 1) KOLV_ShowHelp(usage());
    return KOLV_RunImageJob(job, [levels](const KOLV_Image& in, const KOLV_Image&,
                                          KOLV_Image& out) {
        // Three tables of n entries (the bin counts, each bin's level and its
        // output value).  Tables the machine cannot hold are refused before
        // any is made, with the memory message of the run's frame; the
        // system would otherwise grant them and run on for minutes.
        const double tableBytes = double(levels) * (sizeof(int) + sizeof(int) + sizeof(float));
        if (!KOLV_FitsInMemory(tableBytes)) throw std::bad_alloc();
        const KOLV_Histogram histogram(in, 0.0f, 1.0f, levels);
        histogram.Equalize(in, out);
        return true;
    });
}

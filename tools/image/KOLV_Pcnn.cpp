// KOLV_Pcnn: the response of an image to a pulse-coupled neural network.
#include "KOLV_ImageTool.h"
#include "KOLV_Segmentation.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_Pcnn",
        {},
        {{"-b <beta>", "Linking strength (default 0.2)"},
         {"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"},
         {"-s <step>", "Threshold step, above 0 (default 0.05)"}},
        {"Computes the response of an image to a pulse coupled neural network, for",
         "segmentation and smoothing: the firing threshold falls from 1 to 0 by the",
         "step, and each pixel of plane 0 records the threshold at which it first",
         "fired (0 if never), alone or linked to neighbours that fired."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    float step = 0.05f, beta = 0.2f;
    // In the option string a letter followed by ':' takes a value, so -h takes none; each mapped
    // letter writes its value into the bound variable, leaving the default when absent.
    KOLV_ReadOptions(argc, argv, "b:hi:o:s:",
                     {{'b', &beta}, {'i', &input}, {'o', &output}, {'s', &step}}, usage());
    // Both file names are required, so the help is shown when either is missing.
    if (!input || !output) KOLV_ShowHelp(usage());
    // A step that does not lower the threshold from 1 would never end.
    if (!(1.0f - step < 1.0f)) KOLV_ShowHelp(usage());
    KOLV_ImageJob job;
    job.input = input;
    job.output = output;
    // The second image of the callback is not used here.
    return KOLV_RunImageJob(job, [&](const KOLV_Image& in, const KOLV_Image&, KOLV_Image& out) {
        // Plane 0 is cleared to 0 before KOLV_Pcnn writes its firing thresholds into it.
        out.SetPixels(0.0f);
        KOLV_Pcnn(in, out, 0.0f, 1.0f, step, beta);
        return true;
    });
}

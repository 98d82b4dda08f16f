// KOLV_Scale: multiplies every pixel by a factor.
#include "KOLV_ImageTool.h"
#include "KOLV_PointOps.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    // The help object is built once, on the first call, and then shared by reference.
    static const KOLV_HelpText help = {
        "KOLV_Scale",
        {},
        {{"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output image file"},
         {"-s <factor>", "Scale factor (default 1.0)"}},
        {"Multiplies every pixel by the factor."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* factorText = nullptr;
    const KOLV_InputOutput files =
        KOLV_ParseInputOutput(argc, argv, usage(), "hi:o:s:", 's', &factorText);
    // The factor is parsed as a double and narrowed to float. It is not range-checked, so 0 or a
    // negative factor is accepted, and 0 turns every finite pixel into 0.
    const float factor = factorText ? float(KOLV_StringToDouble(factorText)) : 1.0f;
    KOLV_ImageJob job;
    job.input = files.input;
    job.output = files.output;
    return KOLV_RunImageJob(job,
                            [factor](const KOLV_Image& in, const KOLV_Image&, KOLV_Image& out) {
                                KOLV_Scale(in, factor, out);
                                // KOLV_Scale reports nothing, so this job always counts as a
                                // success.
                                return true;
                            });
}

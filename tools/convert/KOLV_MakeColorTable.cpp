// KOLV_MakeColorTable: a colour table file that spreads the default ramp over
// a value range.
#include "KOLV_ColorTable.h"
#include "KOLV_Tool.h"

namespace {

// Built once on the first call and shared by the option reader and the missing-output check.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_MakeColorTable",
        {},
        {{"-h", "Print this message"},
         {"-o <filename>", "Output colour table file"},
         {"-r <min> <max>", "Value range (0 1)"}},
        {"Writes a colour table of 256 slots: slot 0 black for everything up to",
         "min, slot 1 white for everything from max on, and slots 2 to 255 a",
         "blue-green-red ramp over 254 equal intervals of [min, max]."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* output = nullptr;
    const char* range = nullptr;
    KOLV_ReadOptions(argc, argv, "ho:r:", {{'o', &output}, {'r', &range}}, Help());
    // A run without -o has nowhere to write, so the help text is shown.
    if (!output) KOLV_ShowHelp(Help());
    // The defaults match the help's (0 1); a -r argument replaces both ends.
    double min = 0.0, max = 1.0;
    if (range) KOLV_StringToTwoDoubles(range, &min, &max);
    // The range is narrowed to float; exit status 1 when the table cannot be written.
    return KOLV_WriteColorTableFile(output, float(min), float(max)) ? 0 : 1;
}

// KOLV_DaoCyclone: marks tropical-cyclone pixels in global model fields.
#include "KOLV_Tool.h"
#include "KOLV_WindField.h"

namespace {

// The help for this tool, built once in a function-local static and shared by reference.
const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_DaoCyclone",
        {},
        {{"-c <filename>", "Field image (cyclone where above 0.8)"},
         {"-f <filename>", "Ocean flag image"},
         {"-h", "Print this message"},
         {"-o <filename>", "Output cyclone image"},
         {"-p <filename>", "Surface pressure image"},
         {"-v <filename>", "Vorticity image"}},
        {"Detects tropical cyclones in model data using surface pressure.  The",
         "output (plane 0) is 0 outside rows 20..340, 1 where the ocean flag is",
         "above 0, 2 elsewhere, and 3 for a cyclone pixel: row at most 300,",
         "pressure below 1000, field above 0.8 and vorticity at least 60 (at",
         "least 40 on rows 101..259).  Columns 411..469 of rows 100..130 are",
         "never cyclone pixels.  The four images must share width and height and",
         "have at least 341 rows."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* flag = nullptr;
    const char* pressure = nullptr;
    const char* vorticity = nullptr;
    const char* field = nullptr;
    const char* output = nullptr;
    // Each listed option letter stores its argument into the matching pointer.
    KOLV_ReadOptions(argc, argv, "c:fh:o:p:v:",
                     {{'c', &field}, {'f', &flag}, {'o', &output}, {'p', &pressure},
                      {'v', &vorticity}},
                     usage());
    // All five names are required. A missing one shows the help before any image is read.
    if (!flag || !pressure || !vorticity || !field || !output) KOLV_ShowHelp(usage());
    // Reading the four inputs and writing the output are left to KOLV_RunDaoCyclone, whose result
    // becomes the exit status.
    return KOLV_RunDaoCyclone(flag, pressure, vorticity, field, output);
}

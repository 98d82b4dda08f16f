// gsf_to_arff: turns a GSF image file (plain, or a composite read at one
// component's resolution) into a pattern set with one pattern per pixel.
#include <cstdio>
#include <cstdlib>

#include "GSF.h"
#include "GsfPatternWriter.h"
#include "GsfPrograms.h"
#include "GsfToArff.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_SameFile.h"

namespace {

CommandLineStruct CommandLineInfo;

void ReportInvalidBase(long) { printf("Error: invalid component number\n"); }

}  // namespace

// Before anything else of the run: no file of the run may take a closed
// standard stream's descriptor, a failed write of the standard output fails
// the run, and an allocation that fails ends it with a message in the
// library's form and the programs' status instead of an abort.
KOLV_START_BEFORE_MAIN(stdout, "gsf_to_arff: cannot allocate memory", -1)

int main(int argc, char** argv) {
    ProcessCommandLine(argc, argv, CommandLineInfo);
    if (CommandLineInfo.UsageError) {
        PrintCommandLineOptions(argv[0]);
        return -1;
    }
    const char* input = CommandLineInfo.InputFile;
    const char* output = CommandLineInfo.OutputFile;
    // The input's lines are read while the patterns are written.
    if (!KOLV_CheckOutputIsNoInput(stdout, output, {input})) return -1;

    GsfBaseChoice choice;
    choice.given = CommandLineInfo.BaseComponent >= 0;
    choice.number = CommandLineInfo.BaseComponent + 1L;
    choice.pick = CommandLineInfo.PickBase != 0;
    choice.reportInvalid = ReportInvalidBase;
    static _GSFType handle;
    _GSFType* gsf = &handle;
    if (GsfOpenAtBase(gsf, input, choice) != 0) return -1;
    if (dumpGSFtoARFF(gsf, output, CommandLineInfo.Normalize, CommandLineInfo.Text) != 0) {
        printf("error: could not create output ARFF file %s\n", output);
        return -1;
    }
    GSFFinishReadingFile(gsf);
    return 0;
}

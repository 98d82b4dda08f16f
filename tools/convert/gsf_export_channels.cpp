// gsf_export_channels: writes chosen channels of a GSF file to raw or image
// binary files with channel header text files beside them.
#include <cstdio>

#include "GsfExportChannels.h"
#include "KOLV_ProgramStart.h"

const char kMemoryMessage[] = "gsf_export_channels: cannot allocate memory";

// Before anything else of the run: no file of the run may take a closed
// standard stream's descriptor, a failed write of the standard output fails
// the run, and an allocation that fails ends it with a message in the
// library's form and the programs' status instead of an abort.
KOLV_START_BEFORE_MAIN(stdout, kMemoryMessage, -1)

namespace {

int Run(int argc, char** argv) {
    gsf_export::CommandLineInfo info;
    gsf_export::ExportChannels channels;
    gsf_export::ProcessCommandLine(argc, argv, info, channels);
    if (info.UsageError) {
        gsf_export::PrintCommandLineOptions(argv[0]);
        return -1;
    }
    return gsf_export::ExportChannelsRun(info, channels, stdin);
}

}  // namespace

int main(int argc, char** argv) {
    // An allocation failure ends the run as its other failures do: what the
    // run made is removed on the way out.
    return KOLV_RunEndingMemoryFailureAsAFailure(Run, argc, argv, kMemoryMessage, -1);
}

// gsf_combine: merges GSF files of one scene into a composite file or into
// one file at a base input's resolution, optionally adding the bands of an
// image binary file as channels.
#include <cstdio>

#include <malloc.h>

#include "GsfCombine.h"
#include "KOLV_ProgramStart.h"

const char kMemoryMessage[] = "gsf_combine: cannot allocate memory";

// Before anything else of the run: no file of the run may take a closed
// standard stream's descriptor, a failed write of the standard output fails
// the run, and an allocation that fails ends it with a message in the
// library's form and the programs' status instead of an abort.
KOLV_START_BEFORE_MAIN(stdout, kMemoryMessage, -1)

namespace {

int Run(int argc, char** argv) {
    // The heap grows by exactly what each allocation needs, so that a
    // cleared line buffer is fresh memory that needs no clearing: the pages
    // of a buffer that is never used (the write handle's own buffers of the
    // slots it shares with the reader, the reader's values of lines copied
    // as stored) are then never touched, and touching fresh pages is much of
    // what opening the two handles of a file of many channels costs.  Buffers
    // are not mapped one by one instead: unmapping each again at the end
    // costs more than it saves; nor is the heap trimmed at the end.  Set
    // here, for this program's process alone, not in the library that runs
    // the combination.
    mallopt(M_TOP_PAD, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    gsf_combine::CommandLineInfo info;
    gsf_combine::ProcessCommandLine(argc, argv, info);
    if (info.UsageError) {
        gsf_combine::PrintCommandLineOptions(argv[0]);
        return -1;
    }
    return gsf_combine::CombineRun(info);
}

}  // namespace

int main(int argc, char** argv) {
    // An allocation failure ends the run as its other failures do: what the
    // run made is removed on the way out.
    return KOLV_RunEndingMemoryFailureAsAFailure(Run, argc, argv, kMemoryMessage, -1);
}

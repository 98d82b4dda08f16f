// gsf_combine: merges GSF files of one scene into a composite file or into
// one file at a base input's resolution, optionally adding the bands of an
// image binary file as channels.
#include <cstdio>

#include "GsfCombine.h"

int main(int argc, char** argv) {
    gsf_combine::CommandLineInfo info;
    gsf_combine::ProcessCommandLine(argc, argv, info);
    if (info.UsageError) {
        gsf_combine::PrintCommandLineOptions(argv[0]);
        return -1;
    }
    return gsf_combine::CombineRun(info);
}

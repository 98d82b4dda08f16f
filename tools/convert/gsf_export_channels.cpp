// gsf_export_channels: writes chosen channels of a GSF file to raw or image
// binary files with channel header text files beside them.
#include <cstdio>

#include "GsfExportChannels.h"

int main(int argc, char** argv) {
    gsf_export::CommandLineInfo info;
    gsf_export::ExportChannels channels;
    gsf_export::ProcessCommandLine(argc, argv, info, channels);
    if (info.UsageError) {
        gsf_export::PrintCommandLineOptions(argv[0]);
        return -1;
    }
    return gsf_export::ExportChannelsRun(info, channels, stdin);
}

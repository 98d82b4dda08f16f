// gsf_export_channels: chosen channels of a GSF file (plain, or a composite
// read at one component's resolution) written to raw files or image binary
// files, each with a channel header text file, and optionally the per-pixel
// angles and positions.
#ifndef KOLV_GSF_EXPORT_CHANNELS_H
#define KOLV_GSF_EXPORT_CHANNELS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "GsfPrograms.h"

namespace gsf_export {

struct CommandLineInfo {
    int ArgCount = 0;
    char** ArgVector = nullptr;
    const char* InputFile = nullptr;
    const char* OutputBase = nullptr;
    int UsageError = 0;
};

// What to write.
struct ExportChannels {
    std::vector<int> channelIndex;  // GSF channel slots, in the order given
    std::vector<int> channelSize;   // GSF_OUTPUT_BYTE, _SHORT or _FLOAT
    int allFlag = 0;
    int allChannelSize = GSF_OUTPUT_FLOAT;
    int szFlag = 0, vzFlag = 0, azFlag = 0, latlonFlag = 0;
    bool baseGiven = false;
    long UserBaseComponent = 0;  // as given, counted from 1
    int PickBaseFlag = 0;
    int meroDump = 0;
    int singleMeroFile = 0;
};

// Whole words: -i, -o, -base and the channel options -c, -cf, -cb, -cs take
// the next word; every other option acts at once.  A channel slot outside
// 0-999, or one listed at two sizes, is a usage error, as are a missing input
// or output name and a run with no channel to write.
void ProcessCommandLine(int argc, char** argv, CommandLineInfo& info, ExportChannels& channels);
void PrintCommandLineOptions(const char* program);

// Runs the export; the program's exit status.  `answers` feeds the base
// component question.  A run that fails removes the files it wrote.
int ExportChannelsRun(const CommandLineInfo& info, ExportChannels& channels, FILE* answers);

// One line of decoded values converted to the stored values of a byte or
// short output, by the channel's storage type and scale range; the low 8 or
// 16 bits of the truncated result are kept.
void ConvertToBytes(const float* values, int count, int storageType, float min, float max,
                    unsigned char* out);
void ConvertToShorts(const float* values, int count, int storageType, float min, float max,
                     uint16_t* out);

}  // namespace gsf_export

#endif

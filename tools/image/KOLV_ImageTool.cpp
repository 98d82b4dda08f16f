#include "KOLV_ImageTool.h"

#include <cstdio>
#include <string>

#include "KOLV_Getopt.h"
#include "KOLV_Thresholds.h"

bool KOLV_ReadImageList(const char* list, std::vector<KOLV_Image>& images) {
    std::vector<std::string> names;
    KOLV_Partition(list ? list : "", names);
    for (size_t i = 0; i < names.size(); ++i) {
        std::printf("Infile %d {%s}\n", int(i), names[i].c_str());
        // The reader's message on stderr must follow this line.
        std::fflush(stdout);
        KOLV_Image image;
        if (!image.ReadBinFile(names[i].c_str())) return false;
        images.push_back(std::move(image));
    }
    return true;
}

int KOLV_RunImageJob(const KOLV_ImageJob& job, const KOLV_ImageOperation& operation) {
    KOLV_Image input;
    if (!input.ReadBinFile(job.input)) return 1;
    KOLV_Image kernel;
    if (job.kernel && !kernel.ReadTxtFile(job.kernel)) return 1;
    KOLV_Image output(input);
    const bool done = operation(input, kernel, output);
    if (!done && !job.writeOnFailure) return 1;
    if (!output.WriteBinFile(job.output, true)) return 1;
    return done ? 0 : 1;
}

bool KOLV_WriteThresholdFile(const char* name, double cutoff) {
    FILE* f = std::fopen(name, "w");
    if (!f) {
        std::fprintf(stderr, "Error: Could not open file %s\n", name);
        return false;
    }
    const bool written = std::fprintf(f, "%f\n", cutoff) > 0;
    if (std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "Error: Could not write %s\n", name);
        return false;
    }
    return true;
}

int KOLV_RunLevelThreshold(const char* input, const char* output,
                           const std::function<double(const KOLV_Image&)>& level,
                           const char* thresholdFile, bool cutRescaled) {
    KOLV_Image image;
    if (!image.ReadBinFile(input)) return 1;
    KOLV_Image rescaled(image);
    const KOLV_LevelRange range = KOLV_RescalePlane0(rescaled);
    const double t = level(rescaled);
    const double cutoff = KOLV_LevelToValue(range, t);
    KOLV_Image result(cutRescaled ? rescaled : image);
    if (cutRescaled)
        KOLV_Threshold(rescaled, float(t), result);
    else
        KOLV_Threshold(image, float(cutoff), result);
    const bool fileWritten = KOLV_WriteThresholdFile(thresholdFile, cutoff);
    if (!result.WriteBinFile(output, true)) return 1;
    return fileWritten ? 0 : 1;
}

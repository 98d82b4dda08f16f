#include "ModisGsfOutput.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "KOLV_ProgramStart.h"
#include "KOLV_SameFile.h"
#include "ModisCalibration.h"

namespace {

// MODIS, as the GSF header's sensor code.
const int kModisDataType = 7;
const int kBitDepth = 16;
const int kHistogramInterval = 50;

void DefineChannels(_GSFType* gsf, const std::vector<ModisChannelSpec>& plan) {
    for (const ModisChannelSpec& c : plan) {
        if (c.Source == ModisChannelSource::Special)
            GSFAddSpecialChannel(gsf, c.Slot, c.Max, c.Min, c.StorageType, kBitDepth,
                                 c.Label.c_str(), c.Comment.c_str());
        else
            GSFAddSensorBaseChannel(gsf, c.Slot, c.Max, c.Min, c.StorageType, kBitDepth,
                                    c.Label.c_str(), c.Comment.c_str(), c.Wavelength, c.Units);
    }
}

// Owns a heap-allocated handle (the structure is large).
struct HandleBox {
    HandleBox() : gsf(static_cast<_GSFType*>(calloc(1, sizeof(_GSFType)))) {
        if (!gsf) {
            printf("error: cannot allocate a GSF handle\n");
            exit(-1);
        }
    }
    ~HandleBox() { free(gsf); }
    HandleBox(const HandleBox&) = delete;
    HandleBox& operator=(const HandleBox&) = delete;
    _GSFType* gsf;
};

// The file this run is writing, removed when the program ends before it was
// finished: by a failing return from main, by an exit inside the GSF
// library or by memory that runs out.  It is armed before the file is opened (the header may fail to be
// written, the library may end the program inside the open), so it is
// removed only when the run created or changed it since then: a file the
// run never opened (a declined overwrite question) stays.  Only a regular
// file is removed, never a device, never a symbolic link given as the output
// (nor what it leads to).
std::string gPartialOutput;
bool gPartialArmed = false;
KOLV_FileMark gPartialBefore;

void RemovePartialOutput() {
    if (!gPartialArmed) return;
    gPartialArmed = false;
    if (KOLV_MadeOrChangedSince(gPartialBefore, gPartialOutput.c_str()))
        KOLV_RemoveRegularFile(gPartialOutput);
}

void ArmPartialOutput(const char* path) {
    static bool registered = false;
    if (!registered) registered = std::atexit(RemovePartialOutput) == 0;
    // Memory that runs out where nothing catches it ends the run without
    // the exit handlers; the removal allocates nothing.
    KOLV_CleanUpOnMemoryFailure(RemovePartialOutput);
    gPartialOutput = path;
    gPartialBefore = KOLV_MarkFile(path);
    gPartialArmed = true;
}

void SetPrompt(_GSFType* gsf, int prompt) {
    if (prompt)
        GSFSetOverwritePromptOn(gsf);
    else
        GSFSetOverwritePromptOff(gsf);
}

}  // namespace

int ModisWriteInputGsf(_GSFType* gsf, ModisIngest& in, int32_t sdId, const CommandLineInfo& options,
                       const char* path) {
    const ModisMetadataRecord& md = in.ModisMetadata;
    GSFInitNewWriteOnlyFile(gsf, kModisDataType, "Modis data", md.Year, md.JulianDay,
                            md.SatelliteNumber, md.PixelsPerLine, md.NumNavPts, md.StartNavPoint,
                            md.NavPointInterval, md.SatelliteAltitude, md.SpatialResolution);
    const std::vector<ModisChannelSpec> plan = ModisPlanChannels(in, options);
    DefineChannels(gsf, plan);
    bool ch20 = false, special = false;
    for (const ModisChannelSpec& c : plan) {
        ch20 = ch20 || c.Source == ModisChannelSource::Ch20Reflectance;
        special = special || c.Source == ModisChannelSource::Special;
    }
    GSFSetHistogramFlag(gsf, 1);
    SetPrompt(gsf, options.PromptOverwrite);
    // A temporary file of a merge that is not finished is of no use either:
    // only finished ones are kept (and named when the merge fails).
    ArmPartialOutput(path);
    if (GSFOpenWriteOnlyFile(gsf, path) < 0) {
        printf("Cannot create file %s\n", path);
        return -1;
    }
    const int P = md.PixelsPerLine;
    std::vector<float> work(special ? static_cast<size_t>(P) : 0);

    const int L = in.ModisBands[0].LinesPerScan;
    int count = 0;
    for (int s = 0; s < in.nscans; ++s) {
        for (int b = 0; b < in.CurrentBandCount; ++b)
            if (ReadModisScan(in, sdId, s, b) != 0) return -1;
        const float* refl = nullptr;
        if (ch20 && !(refl = ReadCh20ReflScan(in, sdId, s))) return -1;
        for (int l = 0; l < L; ++l) {
            const size_t at = static_cast<size_t>(l) * static_cast<size_t>(P);
            for (const ModisChannelSpec& c : plan) {
                switch (c.Source) {
                    case ModisChannelSource::Band:
                        GSFLoadChannel(
                            gsf, c.Slot,
                            in.ModisBands[static_cast<size_t>(c.Band)].ScanData.data() + at);
                        break;
                    case ModisChannelSource::Ch20Reflectance:
                        GSFLoadChannel(gsf, c.Slot, refl + at);
                        break;
                    case ModisChannelSource::Special:
                        ModisComputeSpecial(
                            c, in.ModisBands[static_cast<size_t>(c.BandA)].ScanData.data() + at,
                            in.ModisBands[static_cast<size_t>(c.BandB)].ScanData.data() + at,
                            work.data(), P);
                        GSFLoadChannel(gsf, c.Slot, work.data());
                        break;
                }
            }
            const int row = s * L + l;
            GSFLoadNavigation(gsf, in.startTime[static_cast<size_t>(s)], in.Lat[row], in.Lon[row]);
            if (GSFWriteLine(gsf) != 0) {
                printf("error: cannot write %s\n", path);
                return -1;
            }
            ++count;
            if (count % kHistogramInterval == 0) {
                printf("line %d\n", count);
                if (GSFUpdateAllHistograms(gsf) != 0) {
                    printf("error: cannot write %s\n", path);
                    return -1;
                }
            }
        }
    }
    if (GSFFinishWritingFile(gsf) != 0) {
        printf("error: cannot finish writing %s\n", path);
        return -1;
    }
    printf("%d lines calibrated\n", count);
    gPartialArmed = false;
    return 0;
}

int ModisMergeInputs(const std::vector<std::string>& temporaries, const std::string& output,
                     const CommandLineInfo& options) {
    std::vector<const char*> paths;
    for (const std::string& name : temporaries) paths.push_back(name.c_str());
    const int n = static_cast<int>(paths.size());
    if (options.MultiRes) {
        printf("creating composite GSF file %s....\n", output.c_str());
        if (GSFCreateCompositeFile(paths.data(), n, options.BaseInput, 0, output.c_str(),
                                   options.PromptOverwrite) < 0) {
            printf("Error opening input files\n");
            return -1;
        }
        return 0;
    }
    HandleBox in, out;
    if (GSFOpenCompositeReadOnlyFile(in.gsf, paths.data(), n, options.BaseInput) < 0) {
        printf("Cannot open composite GSF file");
        for (const char* name : paths) printf(" %s", name);
        printf("\n");
        return -1;
    }
    GSFCopyFileHeaders(out.gsf, in.gsf);
    GSFSetHistogramFlag(out.gsf, 1);
    SetPrompt(out.gsf, options.PromptOverwrite);
    ArmPartialOutput(output.c_str());
    if (GSFOpenWriteOnlyFile(out.gsf, output.c_str()) < 0) {
        printf("Cannot create GSF output file %s\n", output.c_str());
        // The headers copied into the handle that never opened go with it.
        GSFFreeData(out.gsf);
        GSFFinishReadingFile(in.gsf);
        return -1;
    }
    GSFPrintHeader(out.gsf, stdout);
    int count = 0;
    while (GSFReadLine(in.gsf) > 0) {
        GSFCopyLine(out.gsf, in.gsf);
        if (GSFWriteLine(out.gsf) != 0) {
            printf("error: cannot write %s\n", output.c_str());
            GSFFinishReadingFile(in.gsf);
            return -1;
        }
        if (count % kHistogramInterval == 0) printf("line %d\n", count);
        ++count;
    }
    GSFFinishReadingFile(in.gsf);
    if (GSFFinishWritingFile(out.gsf) != 0) {
        printf("error: cannot finish writing %s\n", output.c_str());
        return -1;
    }
    printf("%d lines processed\n", count);
    gPartialArmed = false;
    return 0;
}

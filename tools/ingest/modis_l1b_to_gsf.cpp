// modis_l1b_to_gsf: calibrates MODIS Level 1B granules (HDF4) and writes
// them as one GSF file; several granules of one scene become a composite
// multi-resolution file or, with -same_res, one file at the base resolution.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "GSF.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_SameFile.h"
#include "ModisDriver.h"
#include "ModisGsfOutput.h"

namespace {

void KeepTemporaries(const std::vector<std::string>& temporaries) {
    for (const std::string& name : temporaries) printf("temporary file kept: %s\n", name.c_str());
}

const char kMemoryMessage[] = "modis_l1b_to_gsf: cannot allocate memory";

int Run(int argc, char** argv) {
    static ModisIngest ingest;
    CommandLineInfo options;
    ProcessCommandLine(argc, argv, options, ingest.radianceOnlyFlag);
    if (options.UsageError) {
        PrintCommandLineOptions(argv[0]);
        return -1;
    }
    for (const std::string& input : options.InputFiles)
        if (ModisCheckInput(input.c_str()) != 0) return -1;
    // A granule that would crash the HDF library is refused here, before
    // anything is written.
    for (const std::string& input : options.InputFiles)
        if (ModisProbeInput(input.c_str()) != 0) return -1;

    const std::string output = ModisOutputName(options.OutputFile);
    printf("output filename %s\n", output.c_str());

    const bool several = options.NumInputs > 1;
    std::vector<std::string> temporaries;
    if (several) {
        for (const std::string& input : options.InputFiles)
            temporaries.push_back(ModisTemporaryName(input, output));
        if (ModisCheckTemporaryNames(options.InputFiles, temporaries, output) != 0) return -1;
    }
    // Each granule is read scan by scan while its file is written: neither
    // the output nor a temporary file may be one of the granules.
    std::vector<const char*> granules;
    for (const std::string& input : options.InputFiles) granules.push_back(input.c_str());
    if (!KOLV_CheckOutputIsNoInput(stdout, output.c_str(), granules)) return -1;
    for (const std::string& name : temporaries)
        if (!KOLV_CheckOutputIsNoInput(stdout, name.c_str(), granules)) return -1;

    // Static, so that an exit inside the GSF library (a declined overwrite
    // question) still ends the HDF4 interfaces of the open input.
    static _GSFType gsf;
    static ModisHdfInput hdf;
    ModisRunState run;
    for (int i = 0; i < options.NumInputs; ++i) {
        const std::string& input = options.InputFiles[static_cast<size_t>(i)];
        printf("calibrating file %d...\n", i + 1);
        const std::string& file = several ? temporaries[static_cast<size_t>(i)] : output;
        if (ModisReadInput(ingest, hdf, input.c_str(), options, run, stdin) != 0) return -1;
        if (ModisWriteInputGsf(&gsf, ingest, hdf.sdId(), options, file.c_str()) != 0) return -1;
        hdf.close();
        ModisFreeInput(ingest);
    }
    if (!several) return 0;

    if (ModisMergeInputs(temporaries, output, options) != 0) {
        KeepTemporaries(temporaries);
        return -1;
    }
    if (!options.SaveTemp) {
        printf("removing temporary files\n");
        for (const std::string& name : temporaries) {
            std::error_code ec;
            std::filesystem::remove(name, ec);
            if (ec) {
                printf("error: cannot remove %s: %s\n", name.c_str(), ec.message().c_str());
                return -1;
            }
        }
    }
    return 0;
}

}  // namespace

// Before anything else of the run: no file of the run may take a closed
// standard stream's descriptor, a failed write of the standard output fails
// the run, and an allocation that fails ends it with a message in the
// library's form and the programs' status instead of an abort.
KOLV_START_BEFORE_MAIN(stdout, kMemoryMessage, -1)

int main(int argc, char** argv) {
    // An allocation failure ends the run as its other failures do: what the
    // run made is removed on the way out.
    return KOLV_RunEndingMemoryFailureAsAFailure(Run, argc, argv, kMemoryMessage, -1);
}

// gsf_to_arff: turns a GSF image file (plain, or a composite read at one
// component's resolution) into a pattern set with one pattern per pixel.
#include <cstdio>
#include <cstdlib>

#include "GSF.h"
#include "GsfPatternWriter.h"
#include "GsfToArff.h"

namespace {

CommandLineStruct CommandLineInfo;

}  // namespace

int main(int argc, char** argv) {
    ProcessCommandLine(argc, argv, CommandLineInfo);
    if (CommandLineInfo.UsageError) {
        PrintCommandLineOptions(argv[0]);
        return -1;
    }
    const char* input = CommandLineInfo.InputFile;
    const char* output = CommandLineInfo.OutputFile;

    int fileBase = 0, count = 0;
    int offsets[GSF_MAX_COMPONENTS], sizes[GSF_MAX_COMPONENTS];
    float resolutions[GSF_MAX_COMPONENTS];
    int kind = GSFReadCompositeInfo(input, &fileBase, &count, offsets, resolutions, sizes);
    static _GSFType handle;
    _GSFType* gsf = &handle;
    if (kind == 1 && count > 1) {
        int base = CommandLineInfo.BaseComponent;
        if (base < 0 && CommandLineInfo.PickBase) {
            base = GsfPickBaseComponent(count, fileBase, resolutions, stdin);
            if (base < 0) return -1;
        } else if (base < 0) {
            base = fileBase;  // read from the file: checked like a given one
        }
        if (base < 0 || base >= count) {
            printf("Error: invalid component number\n");
            return -1;
        }
        printf("using component %d with spatial resolution %f\n", base + 1,
               static_cast<double>(resolutions[base]));
        const char* names[1] = {input};
        if (GSFOpenCompositeReadOnlyFile(gsf, names, 1, base) != 0) {
            printf("Error opening GSF composite file %s\n", input);
            return -1;
        }
    } else if (GSFOpenReadOnlyFile(gsf, input) < 0) {
        printf("Cannot open input GSF file %s\n", input);
        return -1;
    }
    if (dumpGSFtoARFF(gsf, output, CommandLineInfo.Normalize, CommandLineInfo.Text) != 0) {
        printf("error: could not create output ARFF file %s\n", output);
        return -1;
    }
    GSFFinishReadingFile(gsf);
    return 0;
}

// KOLV_CbeaTrain: learns one chunk of a data stream into a coverage-based
// ensemble of classifiers, or (-I) creates the ensemble's description file.
#include <cstdio>
#include <cstring>

#include "KOLV_CBEA.h"
#include "KOLV_Tool.h"

namespace {

// Built once on first use and returned by reference, so the option reader and every help call
// share one text.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_CbeaTrain",
        {},
        {{"-c <class>", "Name of the class attribute"},
         {"-e <size>", "Size of the ensemble (classifiers)"},
         {"-h", "Print this message"},
         {"-i <filename>", "Name of the input pattern file"},
         {"-n <number>", "Number of classes in the problem"},
         {"-p <patternSize>", "Number of attributes in the patterns"},
         {"-s <directory>", "Directory containing ensemble classifier"},
         {"-I", "Initialize the ensemble"}},
        {"Implements the Coverage Based Ensemble Algorithm (CBEA), a method for",
         "constructing an ensemble of classifiers from a stream of data.  Each run",
         "learns one chunk: a new member is trained on it by the member training",
         "command of the ensemble file, and when the ensemble grows beyond its",
         "size the older of the two members with the closest chunk centres is",
         "dropped."},
    };
    return help;
}

// Refuses a value that is pasted into a member command and holds characters
// the shell would interpret.
bool ShellSafe(const char* option, const char* value) {
    // Names the offending option, so the caller can stop with exit status 1.
    if (KOLV_ShellSafe(value)) return true;
    std::fprintf(stderr, "Error: %s holds characters the shell would interpret: %s\n", option,
                 value);
    return false;
}

// An option that was not given (null) and an empty value both count as missing.
bool Missing(const char* value) { return !value || !*value; }

}  // namespace

int main(int argc, char** argv) {
    const char* className = nullptr;
    // Defaults when -e, -n or -p is absent: ten members, two classes and two features.
    int ensembleSize = 10;
    const char* input = nullptr;
    int numClasses = 2;
    int patternSize = 2;
    const char* directory = nullptr;
    bool initialize = false;
    KOLV_ReadOptions(argc, argv, "c:e:hi:n:p:s:I",
                     {{'c', &className},
                      {'e', &ensembleSize},
                      {'i', &input},
                      {'n', &numClasses},
                      {'p', &patternSize},
                      {'s', &directory},
                      {'I', &initialize}},
                     Help());
    // Both modes need -i and -s.
    if (Missing(input) || Missing(directory)) KOLV_ShowHelp(Help());

    KOLV_CBEA ensemble;
    if (initialize) {
        // -i is required but not read here.
        if (Missing(className) || ensembleSize < 1 || numClasses < 0 || patternSize < 0)
            KOLV_ShowHelp(Help());
        // The directory and the class name are pasted into the member training and apply commands.
        if (!ShellSafe("-s", directory) || !ShellSafe("-c", className)) return 1;
        // The class name becomes a line of CBEA.txt, whose lines hold at most kMaxLine characters.
        if (std::strlen(className) > KOLV_CBEA::kMaxLine) {
            std::fprintf(stderr, "Error: Class name longer than %d characters: %s\n",
                         int(KOLV_CBEA::kMaxLine), className);
            return 1;
        }
        return ensemble.InitializeEnsemble(numClasses, patternSize, ensembleSize, className,
                                           directory)
                   ? 0
                   : 1;
    }
    // Learning pastes the chunk path and the directory into the training command, so both are
    // checked; the class name comes from the description file.
    if (!ShellSafe("-i", input) || !ShellSafe("-s", directory)) return 1;
    return ensemble.LearnPatterns(input, directory) ? 0 : 1;
}

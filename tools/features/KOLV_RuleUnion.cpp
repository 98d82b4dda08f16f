// KOLV_RuleUnion: merges rule-set files into one.
#include <string>
#include <vector>

#include "KOLV_Getopt.h"
#include "KOLV_RulePrograms.h"
#include "KOLV_Tool.h"

namespace {

// Built once, on the first call, and shared by option reading and both help paths below.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_RuleUnion",
        {},
        {{"-h", "Print this message"},
         {"-i <filenames>", "Input rule-set files (at least one)"},
         {"-o <filename>", "Output rule-set file"}},
        {"Writes the rules of the first input file in their order, then each rule",
         "of the later files that is not equal to a rule already present (same",
         "items in the same order).  Standard deviations below 0.005 are raised",
         "to 0.005."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    // Only -h, -i and -o are accepted.
    KOLV_ReadOptions(argc, argv, "hi:o:", {{'i', &input}, {'o', &output}}, Help());
    if (!input || !output) KOLV_ShowHelp(Help());
    std::vector<std::string> paths;
    // The -i value is split into the list of rule-set files.
    KOLV_Partition(input, paths);
    // Without a first set there is nothing to add to.
    if (paths.empty()) KOLV_ShowHelp(Help());
    // Status 1 means a file could not be read or written, even though KOLV_RuleUnion still did
    // everything else.
    return KOLV_RuleUnion(paths, output) ? 0 : 1;
}

// KOLV_LabelPatterns: copies the class values of one pattern set into
// another.
#include <cstring>

#include "KOLV_PatternEdit.h"
#include "KOLV_PatternSet.h"
#include "KOLV_Tool.h"

namespace {

// Built once as a static and shared by option parsing and the help exit.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_LabelPatterns",
        {},
        {{"-c <class>", "Name of the class attribute of the set to label (default none)"},
         {"-h", "Print this message"},
         {"-i <filename>", "Name of the pattern set to label"},
         {"-l <class>", "Name of the class attribute of the label set (default none)"},
         {"-o <filename>", "Name of the output pattern set"},
         {"-B", "Write the output as a binary pattern file"},
         {"-L <filename>", "Name of the pattern set that holds the labels"}},
        {"Sets each pattern's class value to the class value, truncated to an",
         "integer, of the pattern of the same place in the label set (0 when",
         "the label set has no class attribute).  Both sets must hold the same",
         "number of patterns.  A set to label without a class attribute gets",
         "one."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    // "none" is the default for both class names; for the set to label, the test below also uses
    // it to decide whether a class attribute is added.
    const char* className = "none";
    const char* labelClass = "none";
    const char* input = nullptr;
    const char* output = nullptr;
    const char* labelInput = nullptr;
    bool binary = false;
    KOLV_ReadOptions(argc, argv, "c:hi:l:o:BL:",
                     {{'c', &className},
                      {'i', &input},
                      {'l', &labelClass},
                      {'o', &output},
                      {'B', &binary},
                      {'L', &labelInput}},
                     Help());
    if (!input || !output || !labelInput) KOLV_ShowHelp(Help());

    KOLV_PatternSet set;
    if (!set.ReadFile(input, className, nullptr)) return 1;
    KOLV_PatternSet labels;
    // Each set is read with its own class name, so the two files may name their class attributes
    // differently.
    if (!labels.ReadFile(labelInput, labelClass, nullptr)) return 1;
    // The labels need a class attribute to land in (also a binary set whose
    // class name matched no attribute).
    if (std::strcmp(className, "none") == 0 || set.mClassId < 0) set.AddClassAttribute();
    // Fails with status 1 and no output unless both sets hold the same number of patterns; each
    // class value becomes the label's class value truncated to an integer.
    if (!KOLV_LabelPatterns(set, labels)) return 1;
    // Written as text unless -B is given.
    if (!set.WriteFile(output, binary)) return 1;
    return 0;
}

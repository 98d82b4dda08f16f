// KOLV_RemoveAttributes: drops features of a pattern set by mask, by name or
// by a list of names to keep.
#include <string>
#include <vector>

#include "KOLV_Attribute.h"
#include "KOLV_PatternEdit.h"
#include "KOLV_PatternSet.h"
#include "KOLV_Tool.h"

namespace {

// Made once, on the first call; later calls get the same table.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_RemoveAttributes",
        {},
        {{"-a <names>", "Names of the attributes to remove"},
         {"-c <class>", "Name of the class attribute (default none)"},
         {"-h", "Print this message"},
         {"-i <filename>", "Name of the input pattern set"},
         {"-k <names>", "Names of the features to keep (with the class)"},
         {"-m <mask>", "Mask of the features to remove: '1' removes"},
         {"-o <filename>", "Name of the output pattern set"},
         {"-B", "Write the output as a binary pattern file"}},
        {"Removes features by mask (-m; character p stands for feature p),",
         "else by name (-a), else keeps only the named features (-k).  Names",
         "are separated by blanks, commas or braces.  The class attribute is",
         "never removed; each listed name removes one attribute of that name."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    // Unless -c is given, the string "none" is passed to ReadFile as the class name.
    const char* className = "none";
    const char* input = nullptr;
    const char* output = nullptr;
    const char* remove = nullptr;
    const char* keep = nullptr;
    const char* mask = nullptr;
    bool binary = false;
    // -a, -k and -m each take one string; options that are not given stay null.
    KOLV_ReadOptions(argc, argv, "a:c:hi:k:m:o:B",
                     {{'a', &remove},
                      {'c', &className},
                      {'i', &input},
                      {'k', &keep},
                      {'m', &mask},
                      {'o', &output},
                      {'B', &binary}},
                     Help());
    // An input, an output and at least one of -m, -a and -k are needed; otherwise the help is
    // shown.
    if (!input || !output || (!remove && !keep && !mask)) KOLV_ShowHelp(Help());

    KOLV_PatternSet set;
    if (!set.ReadFile(input, className, nullptr)) return 1;
    bool done;
    // When several are given, -m wins over -a and -a wins over -k; the others are ignored.
    if (mask) {
        done = KOLV_RemoveAttributesMask(set, mask);
    } else {
        std::vector<std::string> names;
        // Partition splits the list into single names; the -a list is used when present, else the
        // -k list.
        KOLV_Attribute::Partition(remove ? remove : keep, names);
        done = remove ? KOLV_RemoveAttributes(set, names) : KOLV_SelectAttributes(set, names);
    }
    // A refused edit ends with status 1 before anything is written.
    if (!done) return 1;
    if (!set.WriteFile(output, binary)) return 1;
    return 0;
}

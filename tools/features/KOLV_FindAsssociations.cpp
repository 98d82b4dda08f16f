// KOLV_FindAsssociations: mines association rules of (offset, value) items
// from an image of quantised values and writes them to a rule-set file.
#include <cstdio>
#include <new>

#include "KOLV_Image.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_RuleMining.h"
#include "KOLV_Tool.h"

namespace {

// The help names the item syntax, the point file layout and the rule line format that the miner
// writes.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_FindAsssociations",
        {},
        {{"-c <confidence>", "Minimum confidence of a rule (default 0.5)"},
         {"-h", "Print this message"},
         {"-i <filename>", "Input image (image binary file)"},
         {"-l <levels>", "Number of value levels of the image (default 3)"},
         {"-o <filename>", "Output rule-set file"},
         {"-p <filename>", "Candidate point file"},
         {"-s <support>", "Minimum support of an itemset (default 0.05)"}},
        {"Mines association rules from plane 0 of an image whose values are the",
         "levels 0 .. levels-1.  An item [dx dy value] holds at a reference pixel",
         "when the pixel at offset (dx, dy) from it has that value; the reference",
         "pixel runs over the whole image, with mirrored borders.  Every offset of",
         "the point file is combined with every level.  The support of a set of",
         "items is the fraction of reference pixels at which all of them hold.",
         "The point file holds the number of offsets, then one \"dx dy\" pair per",
         "offset; the offsets must be distinct and within -1048576 .. 1048576.",
         "Sets of 2 to 7 items whose support reaches -s give rules with one",
         "consequent item whose confidence reaches -c (with a negative -c, one rule",
         "per set).  A set that is a translation of an earlier one gives no rules;",
         "translations are compared on the low byte of the values, so levels above",
         "256 can make different sets count as translations.  Each rule is one line",
         "of the output:",
         "  * <antecedent items> : <consequent item> . <support> 0.00000 "
         "<confidence> 0.00000"},
    };
    return help;
}

}  // namespace

// Reads the options, rejects images without pixels, and mines rules, turning an allocation failure
// into an error message and status 1.
int main(int argc, char** argv) {
    // The defaults match the help: confidence 0.5, 3 levels, support 0.05.
    float minConfidence = 0.5f;
    const char* input = nullptr;
    int levels = 3;
    const char* output = nullptr;
    const char* points = nullptr;
    float minSupport = 0.05f;
    // -c and -s fill floats and -l an int; -i, -o and -p stay file names.
    KOLV_ReadOptions(argc, argv, "c:hi:l:o:p:s:",
                     {{'c', &minConfidence},
                      {'i', &input},
                      {'l', &levels},
                      {'o', &output},
                      {'p', &points},
                      {'s', &minSupport}},
                     Help());
    if (!input || !output) KOLV_ShowHelp(Help());

    KOLV_Image image;
    // A failed read ends with status 1 before any mining.
    if (!image.ReadBinFile(input)) return 1;
    // Every support would be 0 / 0.
    if (image.mSize.mX <= 0 || image.mSize.mY <= 0 || image.mSize.mZ <= 0) {
        std::fprintf(stderr, "Error: Image %s has no pixels\n", input);
        return 1;
    }
    try {
        // 2 and 7 are the smallest and largest itemset sizes. Every offset of the point file is
        // paired with every level, so 4 offsets and 3 levels give 12 candidate items.
        const bool mined =
            KOLV_FindAssociations(image, output, 2, 7, levels, points, minSupport, minConfidence);
        return mined ? 0 : 1;
    } catch (const std::bad_alloc&) {
        // Standard output is flushed first, so anything already written there comes before the
        // error on stderr.
        KOLV_FlushStandardOutput();
        std::fprintf(stderr, "Error: Not enough memory for the itemsets of %s\n", input);
        return 1;
    }
}

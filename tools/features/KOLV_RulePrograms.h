// The work of the rule programs, each a thin driver over the rule library:
// merging rule-set files, evaluating a rule set on one class's image and
// selecting the rules that separate the classes.  Each returns false when it
// reported a file it could not read or write; it still did everything else.
#ifndef KOLV_RULE_PROGRAMS_H
#define KOLV_RULE_PROGRAMS_H

#include <string>
#include <vector>

#include "KOLV_Image.h"
#include "KOLV_Point.h"

// Two integers "x y" read with strtol, the second from where the first
// ended; a missing number gives 0, values beyond int saturate; z = 0.
void GetPoint(const char* text, KOLV_Point& point);

// Reads every rule-set file in order, adds the rules of the second and later
// ones to the first with Union and writes the first to output.  The list
// must not be empty.
bool KOLV_RuleUnion(const std::vector<std::string>& paths, const char* output);

// Reads the input rule-set file, sets every rule's statistics from the grid
// of tiles (start + (i, j) x size) of the image and writes the set.  A grid
// whose statistics do not fit in memory is reported ("Error: Not enough
// memory for the statistics of %d x %d tiles") and nothing is written.
bool KOLV_EvaluateRulesets(const KOLV_Image& image, const KOLV_Point& start,
                           const KOLV_Point& size, const KOLV_Point& tiles, const char* input,
                           const char* output);

// Builds the rule matrix of the rule-set files (class = position in the
// list), selects with method 1 to 4 and writes the rule-matrix file.  Any
// other method is reported ("Undefined rule selection method %d", no line
// end) and selects nothing, so every rule is written; that counts as a
// failure too.
bool KOLV_RuleSelect(const std::vector<std::string>& paths, const char* output, int method,
                     float minSupport, float minConfidence, bool mark, int rulesPerPair);

#endif

/*
 * Command-level rule tools: reading a point from text, merging rule sets from several files,
 * evaluating one rule set over an image tiling, and selecting rules across files by a numbered
 * method. Each gives false when an input file did not open or the output could not be written, yet
 * still writes its output in those cases; only a memory failure during evaluation writes nothing.
 * Error messages go to stderr after standard output is flushed.
 */
#include "KOLV_RulePrograms.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "KOLV_ImageARMatrix.h"
#include "KOLV_ImageARSet.h"
#include "KOLV_ProgramStart.h"

namespace {

// Clamps a strtol result into int range, so 3000000000 becomes INT_MAX.
int Saturate(long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

}  // namespace

// Parses two base-10 integers, the second starting where the first stopped; a missing number gives
// 0, and null reads as empty, so "7" yields (7, 0, 0).
void GetPoint(const char* text, KOLV_Point& point) {
    if (!text) text = "";
    char* end = nullptr;
    const long x = std::strtol(text, &end, 10);
    const long y = std::strtol(end, nullptr, 10);
    point = KOLV_Point(Saturate(x), Saturate(y), 0);
}

// Every path is loaded even after one fails, and the union builds up in the first set, which alone
// is written; an empty list writes nothing and gives true.
bool KOLV_RuleUnion(const std::vector<std::string>& paths, const char* output) {
    std::vector<std::unique_ptr<KOLV_ImageARSet>> sets;
    bool ok = true;
    for (const std::string& path : paths) {
        sets.emplace_back(new KOLV_ImageARSet(path.c_str()));
        if (!sets.back()->Opened()) ok = false;
    }
    for (size_t i = 1; i < sets.size(); ++i) sets[0]->Union(*sets[i]);
    if (!sets.empty() && !sets[0]->WriteRules(output)) ok = false;
    return ok;
}

bool KOLV_EvaluateRulesets(const KOLV_Image& image, const KOLV_Point& start,
                           const KOLV_Point& size, const KOLV_Point& tiles, const char* input,
                           const char* output) {
    KOLV_ImageARSet set(input);
    try {
        set.ComputeStatistics(image, start, size, tiles);
    } catch (const std::bad_alloc&) {
        // Nothing is written: statistics cut short could pass for a result.
        KOLV_FlushStandardOutput();
        std::fprintf(stderr, "Error: Not enough memory for the statistics of %d x %d tiles\n",
                     tiles.mX, tiles.mY);
        return false;
    }
    // Writing comes before the Opened check so an output exists even for an unreadable input.
    const bool written = set.WriteRules(output);
    return set.Opened() && written;
}

bool KOLV_RuleSelect(const std::vector<std::string>& paths, const char* output, int method,
                     float minSupport, float minConfidence, bool mark, int rulesPerPair) {
    KOLV_ImageARMatrix matrix(paths);
    bool ok = matrix.AllOpened();
    switch (method) {
    case 1: matrix.Select1(minSupport, minConfidence, rulesPerPair); break;
    case 2: matrix.Select2(minSupport, minConfidence, rulesPerPair); break;
    case 3: matrix.Select3(minSupport, minConfidence, rulesPerPair); break;
    case 4: matrix.Select4(minSupport, minConfidence, rulesPerPair); break;
    default:
        KOLV_FlushStandardOutput();
        std::fprintf(stderr, "Undefined rule selection method %d", method);
        // Nothing is selected: every rule keeps the flag it was added with,
        // and the header still carries the minima.
        matrix.mMinSupport = minSupport;
        matrix.mMinConfidence = minConfidence;
        matrix.mRulesPerPair = rulesPerPair;
        ok = false;
        break;
    }
    if (!matrix.WriteRules(output, mark)) ok = false;
    return ok;
}

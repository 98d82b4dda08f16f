// Times the rule miner on a generated texture: a 512 x 512 image of 3 levels
// in diagonal stripes of period 6 with 10% of the pixels redrawn, the 9
// offsets of the 3 x 3 window, minimum support 0.05 and confidence 0.5.
// Prints (on stderr) seconds per cardinality (building the list, then its rules) and the
// whole run as KOLV_FindAssociations does it.
//
// With a directory argument it also leaves the run's inputs there for the
// peer script bench/weka_apriori.sh: image.bin, points.txt, and
// transactions.arff (one nominal attribute per offset, one instance per
// pixel holding the values the offsets read from it), and the rules found,
// rules.txt.  All else, and with no directory everything, is written in a
// directory of the bench's own (in the one given, else in $TMPDIR or the
// system's temporary directory), removed at the end.
//
// Usage: bench_rule_mining [directory]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "KOLV_RuleMining.h"
#include "bench_support.h"

namespace {

const int kSide = 512;
const int kLevels = 3;
const float kMinSupport = 0.05f;
const float kMinConfidence = 0.5f;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A small reproducible generator, the same on every machine.
uint32_t Next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

KOLV_Image MakeStripes() {
    KOLV_Image image(KOLV_Point(kSide, kSide, 1));
    uint32_t state = 2024;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            int level = ((x + y) % 6) / 2;
            if (Next(state) % 10 == 0) level = int(Next(state) % kLevels);
            image.mData[x + y * kSide] = float(level);
        }
    }
    return image;
}

void WritePoints(const std::string& path) {
    bench::Output out(path, "w");
    FILE* f = out.get();
    std::fprintf(f, "9\n");
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) std::fprintf(f, "%d %d\n", dx, dy);
    out.Close();
}

void WriteArff(const KOLV_Image& image, const std::string& path) {
    bench::Output out(path, "w");
    FILE* f = out.get();
    std::fprintf(f, "@relation stripes\n\n");
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) std::fprintf(f, "@attribute o_%d_%d {0,1,2}\n", dx, dy);
    std::fprintf(f, "\n@data\n");
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const char* separator = "";
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    std::fprintf(f, "%s%d", separator, KOLV_ItemValueAt(image, x, y, dx, dy));
                    separator = ",";
                }
            }
            std::fprintf(f, "\n");
        }
    }
    out.Close();
}

}  // namespace

int main(int argc, char** argv) {
    bench::AtMost(argc, argv, 1, "bench_rule_mining [directory]");
    bench::WorkDir work("bench_rule_mining", argc > 1 ? argv[1] : nullptr);
    const KOLV_Image image = MakeStripes();
    const std::string points = work.Keep("points.txt");
    const std::string rules = work.Keep("rules.txt");
    WritePoints(points);
    if (work.Keeps()) {
        KOLV_Image copy(image);
        const std::string imagePath = work.Keep("image.bin");
        if (!copy.WriteBinFile(imagePath.c_str(), true))
            bench::Fail("cannot write %s", imagePath.c_str());
        WriteArff(image, work.Keep("transactions.arff"));
    }

    // Step by step, as KOLV_FindAssociations runs.  The lists' own lines go
    // to /dev/null and the figures to stderr.
    bench::Output rulesOut(rules, "w");
    FILE* out = rulesOut.get();
    std::fflush(stdout);
    if (!std::freopen("/dev/null", "w", stdout))
        bench::Fail("cannot send the lists' lines to /dev/null: %s", std::strerror(errno));
    double seconds[8] = {0};
    auto start = std::chrono::steady_clock::now();
    KOLV_CandidateList candidates(points.c_str(), kLevels);
    if (!candidates.Read()) bench::Fail("cannot read the point file %s", points.c_str());
    std::unique_ptr<KOLV_ImageItemsetList> list(
        new KOLV_ImageItemsetList(candidates, image, kMinSupport, kMinConfidence));
    seconds[1] = Seconds(start);
    int sizes[8] = {0};
    sizes[1] = list->Count();
    for (int k = 2; k <= 7; ++k) {
        start = std::chrono::steady_clock::now();
        std::unique_ptr<KOLV_ImageItemsetList> next(new KOLV_ImageItemsetList(list.get()));
        next->GenerateRules(list.get(), out);
        list = std::move(next);
        seconds[k] = Seconds(start);
        sizes[k] = list->Count();
    }
    list.reset();
    rulesOut.Close();

    start = std::chrono::steady_clock::now();
    const bool ok = KOLV_FindAssociations(image, rules.c_str(), 2, 7, kLevels, points.c_str(),
                                          kMinSupport, kMinConfidence);
    const double whole = Seconds(start);
    if (!ok)
        bench::Fail("KOLV_FindAssociations cannot mine %s into %s", points.c_str(), rules.c_str());

    double total = 0;
    std::fprintf(stderr, "rule mining, %d x %d, %d levels, 9 offsets, s = %.2f, c = %.2f\n", kSide,
                 kSide, kLevels, kMinSupport, kMinConfidence);
    for (int k = 1; k <= 7; ++k) {
        std::fprintf(stderr, "  cardinality %d: %6d sets  %8.3f s\n", k, sizes[k], seconds[k]);
        total += seconds[k];
    }
    std::fprintf(stderr, "  sum of steps: %.3f s; KOLV_FindAssociations: %.3f s\n", total, whole);
    if (work.Keeps()) std::fprintf(stderr, "  rules in %s\n", rules.c_str());
    work.Done();
    return 0;
}

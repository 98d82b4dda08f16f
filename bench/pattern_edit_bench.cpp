// Pattern-set editing speed on generated sets; run by hand from a Release
// build.  Peers: Weka's filters on the ARFF files written here, and
// bench/sklearn_edit.py for the binning compute alone.
//
//   bench_pattern_edit DATA_DIR
//
// Writes DATA_DIR/edit_1m.arff (1,000,000 x 10 features, 5 classes),
// DATA_DIR/edit_1m.f32 (its features as raw float rows) and
// DATA_DIR/wide.arff (20,000 x 2,000), which stay there for the peers; then
// times, each with its read and write as the program does them: the 10-fold
// split, equal-count binning into 10 levels, fixed-width binning of width 1,
// and the removal of every other feature of the wide set by mask, against
// removal one attribute at a time.  The outputs go to a directory of the
// bench's own in DATA_DIR, removed at the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "KOLV_PatternEdit.h"
#include "KOLV_PatternSet.h"
#include "bench_support.h"

namespace {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

KOLV_PatternSet Generate(int n, int d, int classes, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal(0.0f, 3.0f);
    KOLV_PatternSet set(d, n);
    for (int i = 0; i < n; ++i) {
        int c = int(rng() % unsigned(classes));
        for (int f = 0; f < d; ++f) set.mPatterns[i][f] = normal(rng) + float(c);
        set.mPatterns[i][d] = float(c);
    }
    std::string categories;
    for (int c = 0; c < classes; ++c) categories += (c ? "," : "") + std::to_string(c);
    set.mAttributes[d]->SetCategories(categories.c_str());
    return set;
}

void Read(KOLV_PatternSet& set, const std::string& path) {
    if (!set.ReadFile(path.c_str(), "class", nullptr)) bench::Fail("cannot read %s", path.c_str());
}

void Write(KOLV_PatternSet& set, const std::string& path) {
    if (!set.WriteFile(path.c_str(), false)) bench::Fail("cannot write %s", path.c_str());
}

// Silences the binning's level lines while timing.
FILE* Quiet() {
    std::fflush(stdout);
    return std::freopen("/dev/null", "w", stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_pattern_edit DATA_DIR\n");
        return 1;
    }
    bench::AtMost(argc, argv, 1, "bench_pattern_edit DATA_DIR");
    bench::WorkDir work("bench_pattern_edit", argv[1]);
    const std::string big = work.Keep("edit_1m.arff");
    const std::string wide = work.Keep("wide.arff");
    {
        KOLV_PatternSet set = Generate(1000000, 10, 5, 1);
        set.mRelation = "edit";
        Write(set, big);
        bench::Output raw(work.Keep("edit_1m.f32"));
        for (const auto& row : set.mPatterns) raw.Put(row.get(), sizeof(float) * 10);
        raw.Close();
        KOLV_PatternSet w = Generate(20000, 2000, 2, 2);
        Write(w, wide);
    }
    if (!Quiet())
        bench::Fail("cannot send the binning's lines to /dev/null: %s", std::strerror(errno));

    {
        double t0 = Now();
        KOLV_PatternSet set;
        Read(set, big);
        double t1 = Now();
        bool done = KOLV_KFSplit(set, 10, work.Path("fold").c_str(), false, "bench");
        double t2 = Now();
        std::fprintf(stderr, "KFSplit -k 10: read %.3f s, split and write %.3f s, total %.3f s (%s)\n",
                     t1 - t0, t2 - t1, t2 - t0, done ? "ok" : "failed");
        if (!done)
            bench::Fail("KOLV_KFSplit cannot split %s into %s", big.c_str(), work.Dir().c_str());
    }
    for (int fixed = 0; fixed < 2; ++fixed) {
        double t0 = Now();
        KOLV_PatternSet set;
        Read(set, big);
        double t1 = Now();
        bool done = fixed ? KOLV_DiscretizeEqualSize(set, 1.0f) : KOLV_Discretize(set, 10);
        double t2 = Now();
        Write(set, work.Path("binned.arff"));
        double t3 = Now();
        std::fprintf(stderr, "Discretize %s: read %.3f s, binning %.3f s, write %.3f s, total %.3f s (%s)\n",
                     fixed ? "-s 1" : "-l 10", t1 - t0, t2 - t1, t3 - t2, t3 - t0,
                     done ? "ok" : "failed");
        if (!done) bench::Fail("the binning of %s failed", big.c_str());
    }
    {
        double t0 = Now();
        KOLV_PatternSet set;
        Read(set, wide);
        double t1 = Now();
        KOLV_PatternSet copy = set;
        std::string mask;
        for (int f = 0; f < set.mPatternSize; ++f) mask += f % 2 ? '1' : '0';
        double t2 = Now();
        if (!KOLV_RemoveAttributesMask(set, mask.c_str()))
            bench::Fail("cannot remove the attributes of %s by mask", wide.c_str());
        double t3 = Now();
        Write(set, work.Path("narrow.arff"));
        double t4 = Now();
        for (int j = copy.mDataSize - 1, f = copy.mPatternSize - 1; j >= 0; --j) {
            if (j == copy.mClassId) continue;
            if (mask[f--] == '1') copy.RemAttribute(j);
        }
        double t5 = Now();
        std::fprintf(stderr,
                     "RemoveAttributes -m (20000 x 2000, every other): read %.3f s, removal %.3f s, "
                     "write %.3f s, total %.3f s; repeated RemAttribute %.3f s\n",
                     t1 - t0, t3 - t2, t4 - t3, (t1 - t0) + (t4 - t2), t5 - t4);
    }
    work.Done();
    return 0;
}

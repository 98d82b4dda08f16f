// Times writing and reading a generated pattern set of 1,000,000 patterns of
// 20 numeric features and a class, as ARFF text and as the binary pattern
// file, against a plain fread of the binary file.  Prints MB/s of file.
// The files are written in a directory of the bench's own in $TMPDIR (or the
// system's temporary directory), removed at the end.
//
// Usage: bench_patternset_io
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "KOLV_PatternSet.h"
#include "bench_support.h"

namespace {

const int kPatterns = 1000000;
const int kFeatures = 20;
const int kRounds = 3;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Best of kRounds runs of op(set), each on a fresh empty set; freeing the
// set afterwards is not timed.
template <class Op>
double Best(const char* what, const std::string& path, Op op) {
    double best = 1e300;
    for (int i = 0; i < kRounds; ++i) {
        KOLV_PatternSet set;
        auto start = std::chrono::steady_clock::now();
        if (!op(set)) bench::Fail("cannot %s %s", what, path.c_str());
        double t = Seconds(start);
        if (t < best) best = t;
    }
    return best;
}

double FileMB(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size / 1e6 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::AtMost(argc, argv, 0, "bench_patternset_io");
    bench::WorkDir work("bench_patternset_io", nullptr);
    std::string arff = work.Path("set.arff");
    std::string bin = work.Path("set.bin");

    KOLV_PatternSet set(kFeatures, kPatterns);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (auto& row : set.mPatterns) {
        for (int j = 0; j < kFeatures; ++j) row[j] = value(rng);
        row[kFeatures] = float(rng() % 5);
    }

    double writeArff =
        Best("write", arff, [&](KOLV_PatternSet&) { return set.WriteFile(arff.c_str(), false); });
    double writeBin =
        Best("write", bin, [&](KOLV_PatternSet&) { return set.WriteFile(bin.c_str(), true); });
    double readArff = Best("read all patterns of", arff, [&](KOLV_PatternSet& in) {
        return in.ReadFile(arff.c_str(), "class", nullptr) && in.NumPatterns() == kPatterns;
    });
    double readBin = Best("read all patterns of", bin, [&](KOLV_PatternSet& in) {
        return in.ReadFile(bin.c_str(), "class", nullptr) && in.NumPatterns() == kPatterns;
    });
    double plain = Best("fread", bin, [&](KOLV_PatternSet&) {
        FILE* f = std::fopen(bin.c_str(), "rb");
        if (!f) return false;
        std::vector<char> buffer(size_t(FileMB(bin) * 1e6 + 1));
        size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
        std::fclose(f);
        return n > 0;
    });

    double arffMB = FileMB(arff), binMB = FileMB(bin);
    std::printf("pattern set: %d patterns x %d features + class, best of %d\n", kPatterns,
                kFeatures, kRounds);
    std::printf("ARFF   %7.1f MB  write %6.3f s %7.1f MB/s  read %6.3f s %7.1f MB/s\n", arffMB,
                writeArff, arffMB / writeArff, readArff, arffMB / readArff);
    std::printf("binary %7.1f MB  write %6.3f s %7.1f MB/s  read %6.3f s %7.1f MB/s\n", binMB,
                writeBin, binMB / writeBin, readBin, binMB / readBin);
    std::printf("plain fread of the binary file %6.3f s; binary read / fread = %.2f\n", plain,
                readBin / plain);
    return 0;
}

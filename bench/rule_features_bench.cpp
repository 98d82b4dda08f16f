// Times the per-pixel rule features on a generated 512 x 512 image of 3
// levels with 60 rules of 4 items (offsets within +-5, supports and
// confidences: 120 features) and tile 11: the band computation in process,
// the program with -B, and the tile-by-tile computation on a few rows,
// scaled to the whole image.  With a directory, leaves the image and the
// rule-matrix file there for bench/rule_features_peer.py; all else is
// written in a directory of the bench's own (in the one given, else in
// $TMPDIR or the system's temporary directory), removed at the end.
//
// Usage: bench_rule_features [directory]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "KOLV_RuleTileFeatures.h"
#include "bench_support.h"

namespace {

const int kSide = 512;
const int kLevels = 3;
const int kRules = 60;
const int kItems = 4;
const int kTile = 11;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string ProgramDir() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string dir(path);
    return dir.substr(0, dir.rfind('/')) + "/../bin";
}

}  // namespace

int main(int argc, char** argv) {
    bench::AtMost(argc, argv, 1, "bench_rule_features [directory]");
    bench::WorkDir work("bench_rule_features", argc > 1 ? argv[1] : nullptr);
    const std::string imagePath = work.Keep("kolv_rule_features_image.bin");
    const std::string matrixPath = work.Keep("kolv_rule_features_matrix.txt");
    const char* const kImage = imagePath.c_str();
    const char* const kMatrix = matrixPath.c_str();
    // Blobs of a level with some noise, so that rules hold in some tiles.
    KOLV_Image image(KOLV_Point(kSide, kSide, 1));
    std::srand(2718);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            image.mData[y * kSide + x] =
                float(((x / 7 + y / 5) % kLevels + (std::rand() % 5 == 0 ? 1 : 0)) % kLevels);
    if (!image.WriteBinFile(kImage, true)) bench::Fail("cannot write %s", kImage);

    bench::Output matrix(kMatrix, "w");
    FILE* f = matrix.get();
    std::fprintf(f, "%d 2 0.05000 0.50000\n", kRules);
    for (int r = 0; r < kRules; ++r) {
        std::fprintf(f, "* ");
        for (int i = 0; i < kItems; ++i) {
            if (i == kItems - 1) std::fprintf(f, ": ");
            std::fprintf(f, "[%d %d %d] ", std::rand() % 11 - 5, std::rand() % 11 - 5,
                         std::rand() % kLevels);
        }
        std::fprintf(f, ". 0.1 0.1 0.5 0.1\n0.1 0.1 0.5 0.1\n0.2 0.1 0.6 0.1\n");
    }
    matrix.Close();

    std::unique_ptr<KOLV_RuleFeatures> features(new KOLV_RuleFeatures(kMatrix, kTile));
    if (features->mNumFeatures <= 0) bench::Fail("no features from the rule matrix %s", kMatrix);
    double checksum = 0.0;
    auto start = std::chrono::steady_clock::now();
    features->ComputeAll(image, [&](const float* v) { checksum += v[0] + v[1]; });
    const double band = Seconds(start);

    const int rows = 4;
    KOLV_Matrix column(features->mNumFeatures, 1);
    start = std::chrono::steady_clock::now();
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < kSide; ++x) features->ComputeFeatures(image, KOLV_Point(x, y, 0), column);
    const double literal = Seconds(start) * kSide / rows;

    const bench::Program command({ProgramDir() + "/KOLV_RuleFeatures", "-B", "-i", kImage, "-r",
                                  kMatrix, "-o", work.Path("kolv_rule_features_out.pat")});
    start = std::chrono::steady_clock::now();
    const std::string failed = bench::Run(command);
    const double program = Seconds(start);
    if (!failed.empty()) bench::Fail("%s", failed.c_str());
    const int status = 0;

    std::printf("image %d x %d, %d levels, %d rules of %d items, %d features, tile %d\n", kSide,
                kSide, kLevels, kRules, kItems, features->mNumFeatures, kTile);
    std::printf("band computation in process: %8.3f s   (checksum %.3f)\n", band, checksum);
    std::printf("program with -B:             %8.3f s   (status %d)\n", program, status);
    std::printf("tile by tile (from %d rows):  %8.1f s\n", rows, literal);
    work.Done();
    return 0;
}

// Region marking, the pulse-coupled network and the pulse network.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "KOLV_Segmentation.h"
#include "image_test_util.h"
#include "kolv_testing.h"

using image_test::Make;
using image_test::ParseBin;
using image_test::Pixels;
using image_test::SaveBin;
using image_test::SaveTxt;
using kolv_test::Contains;
using kolv_test::ReadFile;
using kolv_test::RunResult;
using kolv_test::TempDir;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

RunResult RunIn(const TempDir& dir, const char* program, std::vector<std::string> args) {
    kolv_test::RunOptions o;
    o.workdir = dir.path();
    return kolv_test::Run(program, args, o);
}

TEST(MarkRegion, LabelsSeedsAndTakeovers) {
    struct Case {
        Pixels in;
        std::vector<std::string> args;
        std::vector<float> labels;
    };
    const Case cases[] = {
        // Defaults: seeds and members equal to 0 only.
        {Make(4, 1, 1, {0, 0, 1, 0}), {}, {1, 1, -1, 3}},
        // The 2 raises the label without a region.
        {Make(3, 1, 1, {5, 2, 5}), {"-L", "5", "-H", "5"}, {1, -1, 3}},
        // The seed 8 takes the 6 over from the region of 4.
        {Make(3, 1, 1, {4, 6, 8}), {"-L", "4", "-H", "8", "-t", "2"}, {1, 2, 2}},
        // Regions reach through planes (6 neighbours).
        {Make(2, 1, 2, {0, 1, 0, 1}), {}, {1, -1, 1, -1}},
        // A pixel that is not a number lies in no range and within no
        // tolerance: it seeds nothing and joins nothing, but still counts.
        {Make(3, 1, 1, {0, kNaN, 0}), {"-L", "0", "-H", "0"}, {1, -1, 3}},
        {Make(2, 2, 1, {0, 0, kNaN, 0}), {"-t", "100"}, {1, 1, -1, 1}},
        {Make(2, 1, 1, {0, 0}), {"-L", "nan"}, {-1, -1}},
        {Make(2, 1, 1, {0, 0}), {"-H", "nan"}, {-1, -1}},
        {Make(2, 1, 1, {0, 0}), {"-t", "nan"}, {1, 2}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SaveBin(dir.file("in.bin"), c.in);
        std::vector<std::string> args = {"-i", "in.bin", "-o", "out.bin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunIn(dir, "KOLV_MarkRegion", args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Size " + std::to_string(c.in.w) + " " + std::to_string(c.in.h) + " " +
                             std::to_string(c.in.d) + "\n");
        EXPECT_EQ(ParseBin(ReadFile(dir.file("out.bin"))).v, c.labels);
    }
    const RunResult r = RunIn(dir, "KOLV_MarkRegion", {"-i", "in.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Program: KOLV_MarkRegion\n", 0), 0u);
}

// The thresholds of the bursts, as the program steps them in float.
std::vector<float> Thresholds(float step) {
    std::vector<float> t;
    for (float v = 1.0f; v >= 0.0f; v -= step) t.push_back(v);
    return t;
}

float FirstBelow(float value, float step) {
    for (float t : Thresholds(step))
        if (t < value) return t;
    return 0.0f;
}

TEST(Pcnn, NaturalAndLinkedFiring) {
    // 0.42 everywhere but 0.5 at (2,2): the 0.5 fires alone at the first
    // threshold below it, and in the same burst every interior pixel fires
    // through linking; border pixels fire only alone, later.
    const int n = 6;
    Pixels in = Make(n, n, 1, std::vector<float>(n * n, 0.42f));
    in.v[2 + 2 * n] = 0.5f;
    TempDir dir;
    SaveBin(dir.file("in.bin"), in);
    RunResult r = RunIn(dir, "KOLV_Pcnn", {"-i", "in.bin", "-o", "out.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<float> steps = Thresholds(0.05f);
    ASSERT_EQ(steps.size(), 20u);
    char line[64];
    std::snprintf(line, sizeof line, "KOLV_Pcnn - Threshold = %f\n", double(steps.back()));
    EXPECT_TRUE(Contains(r.out, line));
    EXPECT_TRUE(Contains(r.out, "Naturally pulsing neurons = 0 (0 already fired, 36 still inactive)\n"));
    const Pixels out = ParseBin(ReadFile(dir.file("out.bin")));
    const float linked = FirstBelow(0.5f, 0.05f), alone = FirstBelow(0.42f, 0.05f);
    ASSERT_GT(linked, alone);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const bool border = x == 0 || y == 0 || x == n - 1 || y == n - 1;
            EXPECT_EQ(out.at(x, y), border ? alone : linked) << x << " " << y;
        }

    // A step of 0.25 reaches a threshold of exactly 0: five bursts.
    r = RunIn(dir, "KOLV_Pcnn", {"-i", "in.bin", "-o", "out.bin", "-s", "0.25"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("KOLV_Pcnn - Threshold = 0.000000"), r.out.rfind("KOLV_Pcnn - "));
    size_t count = 0;
    for (size_t p = 0; (p = r.out.find("KOLV_Pcnn - Threshold", p)) != std::string::npos; ++p) ++count;
    EXPECT_EQ(count, 5u);
    // Steps that never lower the threshold are refused.
    for (const char* step : {"0", "-0.1", "nan", "1e-9"}) {
        r = RunIn(dir, "KOLV_Pcnn", {"-i", "in.bin", "-o", "out.bin", "-s", step});
        EXPECT_EQ(r.status, 1) << step;
        EXPECT_EQ(r.err.rfind("Program: KOLV_Pcnn\n", 0), 0u);
    }
}

// A million pixels through a 1 x 1 kernel of weight 1 for 33 iterations:
// pixels of input 1 fire every time, those of 0.5 every other time (16), so
// the counts alternate 33, 16 and their mean is 24.5.  Summed in float, the
// sum passed 2^24 and the mean printed came out low.
TEST(PulseNetwork, MillionPixelMeanIsExact) {
    const int side = 1000;
    KOLV_Image input(KOLV_Point(side, side, 1)), kernel(KOLV_Point(1, 1, 1));
    KOLV_Image output(KOLV_Point(side, side, 1));
    for (size_t i = 0; i < size_t(side) * side; ++i) input.mData[i] = i % 2 ? 0.5f : 1.0f;
    kernel.mData[0] = 1.0f;
    testing::internal::CaptureStdout();
    KOLV_PulseNetwork(input, kernel, 33, output);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Contains(out, "MIN 16 MAX 33 AVG 24.500000\n")) << out.substr(out.rfind("MIN"));
}

TEST(PulseNetwork, FiringCounts) {
    TempDir dir;
    SaveBin(dir.file("ones.bin"), Make(2, 2, 1, {1, 1, 1, 1}));
    SaveTxt(dir.file("k.txt"), Make(1, 1, 1, {0.5f}));
    RunResult r = RunIn(dir, "KOLV_PulseNetwork", {"ones.bin", "k.txt", "4", "out.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "NEW EXE\n"
              "Pulsed Network -> Iteration     0 of 4 ===>         0 of      4 nuerons fired\n"
              "Pulsed Network -> Iteration     1 of 4 ===>         4 of      4 nuerons fired\n"
              "Pulsed Network -> Iteration     2 of 4 ===>         0 of      4 nuerons fired\n"
              "Pulsed Network -> Iteration     3 of 4 ===>         4 of      4 nuerons fired\n"
              "MIN 2 MAX 2 AVG 2.000000\n");
    EXPECT_EQ(ParseBin(ReadFile(dir.file("out.bin"))).v, (std::vector<float>{2, 2, 2, 2}));

    // A 3 x 3 kernel: neighbours that fired push the centre over.
    SaveBin(dir.file("img.bin"), Make(3, 3, 1, {0, 0, 0, 0, 0.6f, 0, 0, 0, 0}));
    SaveTxt(dir.file("k3.txt"), Make(3, 3, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0}));
    r = RunIn(dir, "KOLV_PulseNetwork", {"img.bin", "k3.txt", "3", "o3.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.out, "MIN 1 MAX 1 AVG 1.000000\n")) << r.out;
    EXPECT_EQ(ParseBin(ReadFile(dir.file("o3.bin"))).v,
              (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 0, 0}));

    // A kernel larger than the image: no region.
    SaveTxt(dir.file("k5.txt"), Make(5, 5, 1, std::vector<float>(25, 1.0f)));
    r = RunIn(dir, "KOLV_PulseNetwork", {"img.bin", "k5.txt", "1", "o5.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.out, "     0 of      0 nuerons fired\nMIN 1 MAX 0 AVG 0.000000\n"))
        << r.out;

    r = RunIn(dir, "KOLV_PulseNetwork", {"ones.bin", "k.txt", "4"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "Usage: "));
    EXPECT_TRUE(Contains(r.err, "KOLV_PulseNetwork <image> <conn> <iterations> <output>\n"));
    r = RunIn(dir, "KOLV_PulseNetwork", {"missing.bin", "k.txt", "4", "x.bin"});
    EXPECT_EQ(r.status, 1);
    r = RunIn(dir, "KOLV_PulseNetwork", {"ones.bin", "missing.txt", "4", "x.bin"});
    EXPECT_EQ(r.status, 1);
    r = RunIn(dir, "KOLV_PulseNetwork", {"ones.bin", "k.txt", "4", "/dev/full"});
    EXPECT_EQ(r.status, 1);
}

}  // namespace

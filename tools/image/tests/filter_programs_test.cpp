// The seven window-filter programs, run as built.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image_test_util.h"
#include "kolv_testing.h"

using image_test::BinBytes;
using image_test::Make;
using image_test::ParseBin;
using image_test::Pixels;
using image_test::SaveBin;
using kolv_test::ReadFile;
using kolv_test::RunOptions;
using kolv_test::TempDir;
using kolv_test::WriteFile;

namespace {

RunOptions In(const TempDir& dir) {
    RunOptions o;
    o.workdir = dir.path();
    return o;
}

// One run of one program: the options it gets, an optional kernel file, and the input and expected
// output images, compared byte for byte.
struct FilterCase {
    const char* name;
    const char* program;
    std::vector<std::string> extra;  // besides -i in.bin -o out.bin
    const char* kernelText;          // written to k.txt when not null
    Pixels input;
    Pixels output;
};

// gtest prints parameters through PrintTo, so a failing case is named by program and case name
// instead of a dump of its pixels; the program is needed because "solid mask" names both an erode
// and a dilate case.
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.program << ": " << c.name;
}

// x runs fastest, so pixel (x, y) holds x + 4y; the shifting-kernel case reads (1, 1) as 10, the
// value at (2, 2).
const Pixels kRamp = Make(4, 4, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
// Only (1, 1) and (2, 1) have a full 3 x 3 neighbourhood, and both hold 9; with a solid mask,
// dilate finds 9 at both and leaves the image as it was.
const Pixels kMixed = Make(4, 3, 1, {5, 6, 7, 8, 0.5f, 9, 9, 2, 3, 4, 5, 6});

// The energy cases show a mean over the window clipped to the image: squares give (1 + 4) / 2 =
// 2.5, (1 + 4 + 9) / 3 and (4 + 9) / 2 = 6.5. The mode case's windows of 9 cover the whole row,
// where 5 and 7 each occur twice and 5 comes first. The negative dilate case shows a running
// maximum that starts at 0, so the middle pixel gets 0 rather than -1.
const FilterCase kCases[] = {
    // The last kernel cell lies down and right of the centre; the border
    // keeps the input's values.
    {"correlation with a shifting kernel",
     "KOLV_SpatialFilter",
     {"-f", "k.txt"},
     "3 3 1\n 0 0 0\n 0 0 0\n 0 0 1\n",
     kRamp,
     Make(4, 4, 1, {0, 1, 2, 3, 4, 10, 11, 7, 8, 14, 15, 11, 12, 13, 14, 15})},
    {"1x1x1 kernel of 2",
     "KOLV_SpatialFilter",
     {"-f", "k.txt"},
     "1 1 1\n2\n",
     Make(2, 1, 2, {1, -2, 0.25f, 3}),
     Make(2, 1, 2, {2, -4, 0.5f, 6})},
    // (1, 1): min 0.5; (2, 1): min 2, above the start value 1.
    {"solid mask",
     "KOLV_Erode",
     {"-f", "k.txt"},
     "3 3 1\n1 1 1\n1 1 1\n1 1 1\n",
     kMixed,
     Make(4, 3, 1, {5, 6, 7, 8, 0.5f, 0.5f, 1, 2, 3, 4, 5, 6})},
    // Only the centre row is on: (1, 1) sees 0.5 9 9, (2, 1) 9 9 2.
    {"row mask",
     "KOLV_Erode",
     {"-f", "k.txt"},
     "3 3 1\n0 0 0\n0.96 1 1\n0.95 0 0\n",
     kMixed,
     Make(4, 3, 1, {5, 6, 7, 8, 0.5f, 0.5f, 1, 2, 3, 4, 5, 6})},
    {"solid mask",
     "KOLV_Dilate",
     {"-f", "k.txt"},
     "3 3 1\n1 1 1\n1 1 1\n1 1 1\n",
     kMixed,
     Make(4, 3, 1, {5, 6, 7, 8, 0.5f, 9, 9, 2, 3, 4, 5, 6})},
    {"negative pixels stay at the start value",
     "KOLV_Dilate",
     {"-f", "k.txt"},
     "3 1 1\n1 1 1\n",
     Make(3, 1, 1, {-1, -2, -3}),
     Make(3, 1, 1, {-1, 0, -3})},
    // The corner (0, 0) sees 4 1 2 3: position 2 of 1 2 3 4 is 3.
    {"w 3",
     "KOLV_MedianFilter",
     {"-w", "3"},
     nullptr,
     Make(3, 3, 1, {4, 1, 9, 2, 3, 9, 9, 9, 9}),
     Make(3, 3, 1, {3, 4, 9, 4, 9, 9, 9, 9, 9})},
    // Default w 5 on a 3 x 1 image: every window is the whole row.
    {"default window",
     "KOLV_MedianFilter",
     {},
     nullptr,
     Make(3, 1, 1, {7, 1, 4}),
     Make(3, 1, 1, {4, 4, 4})},
    {"tie keeps the first met",
     "KOLV_ModeFilter",
     {"-w", "9"},
     nullptr,
     Make(4, 1, 1, {5, 7, 7, 5}),
     Make(4, 1, 1, {5, 5, 5, 5})},
    {"squares",
     "KOLV_Energy",
     {"-w", "3"},
     nullptr,
     Make(3, 1, 1, {1, -2, 3}),
     Make(3, 1, 1, {2.5f, 14.0f / 3.0f, 6.5f})},
    {"absolute values",
     "KOLV_Energy",
     {"-w", "3", "-a"},
     nullptr,
     Make(3, 1, 1, {1, -2, 3}),
     Make(3, 1, 1, {1.5f, 2, 2.5f})},
    {"single pixel",
     "KOLV_Boundary",
     {},
     nullptr,
     Make(3, 3, 1, {0, 0, 0, 0, 4, 0, 0, 0, 0}),
     Make(3, 3, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0})},
};

// The suite needs no state of its own; every case builds its own temporary directory.
class FilterProgramTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterProgramTest, WritesTheFilteredImage) {
    const FilterCase& c = GetParam();
    TempDir dir;
    SaveBin(dir.file("in.bin"), c.input);
    // Only the kernel programs get k.txt; the others would ignore it.
    if (c.kernelText) WriteFile(dir.file("k.txt"), c.kernelText);
    std::vector<std::string> args = {"-i", "in.bin", "-o", "out.bin"};
    // The case's options come after -i and -o, so a case with none runs the program's defaults.
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const kolv_test::RunResult r = kolv_test::Run(c.program, args, In(dir));
    // A good run prints nothing on either stream.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::string bytes = ReadFile(dir.file("out.bin"));
    // On a mismatch, the output's (0, 0) value is shown whatever the program, as the quickest hint
    // at what was written.
    EXPECT_EQ(bytes, BinBytes(c.output)) << "median corner " << ParseBin(bytes).at(0, 0);
}

// One test for each entry of the case table.
INSTANTIATE_TEST_SUITE_P(Cases, FilterProgramTest, ::testing::ValuesIn(kCases));

// A window size the program cannot use still leaves an out.bin holding the input unchanged, but
// the run ends with status 1 and the program's own message.
TEST(WindowPrograms, UnusableWindowWritesTheCopyAndFails) {
    struct Case {
        const char* program;
        const char* size;
        const char* message;
    } cases[] = {
        {"KOLV_MedianFilter", "4", "Error: Median filter window size must be odd\n"},
        {"KOLV_MedianFilter", "abc", "Error: Median filter window size must be odd\n"},
        {"KOLV_ModeFilter", "0", "Error: Mode filter window size must be odd\n"},
        {"KOLV_Energy", "2", "Error: Window size must be odd\n"},
        {"KOLV_Energy", "-5", "Error: Window size must be at least 1\n"},
        {"KOLV_MedianFilter", "-1", "Error: Window size must be at least 1\n"},
    };
    // A fresh directory per case, so an out.bin left by one case cannot pass the next.
    for (const Case& c : cases) {
        TempDir dir;
        SaveBin(dir.file("in.bin"), kMixed);
        const kolv_test::RunResult r =
            kolv_test::Run(c.program, {"-i", "in.bin", "-o", "out.bin", "-w", c.size}, In(dir));
        EXPECT_EQ(r.status, 1) << c.program << " " << c.size;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(ReadFile(dir.file("out.bin")), BinBytes(kMixed));
    }
}

// A kernel that cannot be read ends each kernel program with status 1 before it writes anything,
// whether the file is missing or its size line has a zero.
TEST(KernelPrograms, UnreadableKernelWritesNothing) {
    for (const char* program : {"KOLV_SpatialFilter", "KOLV_Erode", "KOLV_Dilate"}) {
        TempDir dir;
        SaveBin(dir.file("in.bin"), kMixed);
        WriteFile(dir.file("zero.txt"), "0 3 1\n");
        kolv_test::RunResult r =
            kolv_test::Run(program, {"-f", "none.txt", "-i", "in.bin", "-o", "out.bin"}, In(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Could not open file none.txt\n");
        r = kolv_test::Run(program, {"-f", "zero.txt", "-i", "in.bin", "-o", "out.bin"}, In(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "All sizes must be positive integers\n");
        // Checked after both runs, so it shows that neither of them wrote the output.
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
    }
}

TEST(FilterPrograms, LargeMultiPlaneImageRunsEveryFilter) {
    // A scene with NaN, both zeros and values beyond the byte levels, three
    // planes: every program ends well and keeps the size.
    const int w = 64, h = 48, d = 3;
    // 64 * 48 * 3 = 9216 values, counted in size_t.
    std::vector<float> v(size_t(w) * h * d);
    // The values run from -20 to 279; for example i = 1 gives 37 - 20 = 17.
    for (size_t i = 0; i < v.size(); ++i) v[i] = float((i * 37) % 300) - 20.0f;
    v[5] = image_test::FromBits(0x7FC00000u);
    // A negative zero beside a value set from raw bits, so both kinds of odd value meet in the
    // same windows.
    v[6] = -0.0f;
    TempDir dir;
    SaveBin(dir.file("in.bin"), Make(w, h, d, v));
    // A 3 x 3 x 3 kernel of ones, deep enough for all three planes.
    std::string kernel = "3 3 3\n";
    for (int i = 0; i < 27; ++i) kernel += " 1";
    WriteFile(dir.file("k.txt"), kernel + "\n");
    const std::vector<std::vector<std::string>> runs = {{"KOLV_SpatialFilter", "-f", "k.txt"},
                                                        {"KOLV_Erode", "-f", "k.txt"},
                                                        {"KOLV_Dilate", "-f", "k.txt"},
                                                        {"KOLV_MedianFilter", "-w", "3"},
                                                        {"KOLV_ModeFilter", "-w", "3"},
                                                        {"KOLV_Energy", "-w", "3"},
                                                        {"KOLV_Boundary"}};
    for (const auto& run : runs) {
        // The first entry is the program; the rest are its own options, with -i and -o added after
        // them.
        std::vector<std::string> args(run.begin() + 1, run.end());
        args.insert(args.end(), {"-i", "in.bin", "-o", "out.bin"});
        const kolv_test::RunResult r = kolv_test::Run(run[0], args, In(dir));
        // The error stream goes with the failure, so a crash message is seen.
        EXPECT_EQ(r.status, 0) << run[0] << r.err;
        const Pixels out = ParseBin(ReadFile(dir.file("out.bin")));
        // Only the width and plane count are compared, not the pixel values.
        EXPECT_EQ(out.w, w);
        EXPECT_EQ(out.d, d);
    }
}

}  // namespace

// Rotate, crop, resample and collage: the geometry each computes and the
// programs' messages and statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "KOLV_Geometry.h"
#include "image_test_util.h"
#include "kolv_testing.h"

using image_test::Make;
using image_test::ParseBin;
using image_test::Pixels;
using image_test::SaveBin;
using kolv_test::Contains;
using kolv_test::ReadFile;
using kolv_test::RunResult;
using kolv_test::TempDir;

namespace {

RunResult RunIn(const TempDir& dir, const char* program, std::vector<std::string> args) {
    kolv_test::RunOptions o;
    o.workdir = dir.path();
    return kolv_test::Run(program, args, o);
}

// Runs a program with its memory limited to about `megabytes`: in the
// sanitizer build through the sanitizer's largest allocation (a larger one is
// reported and ends the run, since the sanitizer never throws), otherwise
// through the shell's address-space limit.  A run that allocates nothing
// large passes either way.
RunResult RunWithMemoryLimit(const TempDir& dir, const char* program,
                             const std::vector<std::string>& args, int megabytes) {
    kolv_test::RunOptions o;
    o.workdir = dir.path();
    o.timeLimitSeconds = 60;
#if defined(__SANITIZE_ADDRESS__)
    const char* asan = std::getenv("ASAN_OPTIONS");
    o.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") +
                            ":max_allocation_size_mb=" + std::to_string(megabytes);
    return kolv_test::Run(program, args, o);
#else
    std::vector<std::string> shell = {
        "-c", "ulimit -v " + std::to_string(megabytes * 1024) + "; exec \"$0\" \"$@\"",
        kolv_test::BinDir() + "/" + program};
    shell.insert(shell.end(), args.begin(), args.end());
    return kolv_test::RunPath("/bin/sh", shell, o);
#endif
}

Pixels Ramp(int w, int h, int d) {
    Pixels p = Make(w, h, d, {});
    for (int i = 0; i < w * h * d; ++i) p.v.push_back(float(i + 1));
    return p;
}

TEST(Rotate, GeometryAndPixels) {
    TempDir dir;
    SaveBin(dir.file("sq.bin"), Ramp(100, 100, 1));
    RunResult r = RunIn(dir, "KOLV_Rotate", {"-i", "sq.bin", "-o", "r.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Rotate::ComputeGeometry - Min  (0 -70)\n"
              "Rotate::ComputeGeometry - Max  (141 70)\n"
              "Rotate::ComputeGeometry - Size (141 140)\n");
    Pixels out = ParseBin(ReadFile(dir.file("r.bin")));
    EXPECT_EQ(out.w, 141);
    EXPECT_EQ(out.h, 140);
    EXPECT_EQ(out.d, 1);

    // 0 degrees: plane 0 as it was.
    SaveBin(dir.file("in.bin"), Ramp(5, 3, 2));
    r = RunIn(dir, "KOLV_Rotate", {"-i", "in.bin", "-o", "r.bin", "-a", "0"});
    EXPECT_EQ(r.status, 0);
    out = ParseBin(ReadFile(dir.file("r.bin")));
    ASSERT_EQ(out.w, 5);
    ASSERT_EQ(out.h, 3);
    ASSERT_EQ(out.d, 1);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(out.v[size_t(i)], float(i + 1)) << i;

    // 90 degrees on 100 x 60: 60 wide, 100 high.
    SaveBin(dir.file("wide.bin"), Ramp(100, 60, 1));
    r = RunIn(dir, "KOLV_Rotate", {"-i", "wide.bin", "-o", "r.bin", "-a", "90"});
    EXPECT_EQ(r.status, 0);
    out = ParseBin(ReadFile(dir.file("r.bin")));
    EXPECT_EQ(out.w, 60);
    EXPECT_EQ(out.h, 100);
}

// Each value of the option makes the command line unusable: the help text,
// status 1, nothing on stdout and no output file.
void ExpectHelpFor(const std::string& program, const char* option,
                   std::initializer_list<const char*> values) {
    TempDir dir;
    SaveBin(dir.file("in.bin"), Ramp(4, 3, 1));
    for (const char* value : values) {
        const RunResult r =
            RunIn(dir, program.c_str(), {"-i", "in.bin", "-o", "o.bin", option, value});
        EXPECT_EQ(r.status, 1) << program << " " << value;
        EXPECT_EQ(r.out, "") << program << " " << value;
        EXPECT_EQ(r.err.rfind("Program: " + program + "\n", 0), 0u) << program << " " << value;
        EXPECT_FALSE(std::filesystem::exists(dir.file("o.bin"))) << program << " " << value;
    }
}

TEST(Rotate, AngleThatIsNotFiniteShowsTheHelp) {
    ExpectHelpFor("KOLV_Rotate", "-a", {"nan", "inf", "1e999", "-1e999"});
}

TEST(Rotate, MatchesTheInverseMapOfItsOwnGeometry) {
    // A 7 x 4 ramp by 30 degrees: every output pixel is the input pixel the
    // inverse map names, or 0 outside.
    KOLV_Image in(KOLV_Point(7, 4, 1));
    for (int i = 0; i < 28; ++i) in.mData[i] = float(i + 1);
    KOLV_Image out;
    const double a = 30.0 / 360.0 * 6.283185307;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(KOLV_Rotate(in, a, out));
    const std::string printed = testing::internal::GetCapturedStdout();
    int minX = 0, minY = 0, maxX = 0, maxY = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(printed.c_str(),
                          "Rotate::ComputeGeometry - Min  (%d %d)\nRotate::ComputeGeometry - Max  "
                          "(%d %d)\nRotate::ComputeGeometry - Size (%d %d)",
                          &minX, &minY, &maxX, &maxY, &w, &h),
              6);
    ASSERT_EQ(out.mSize.mX, w);
    ASSERT_EQ(out.mSize.mY, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double X = x + minX, Y = maxY - y;
            const int sx = int(X * std::cos(a) + Y * std::sin(a));
            const int sy = -int(-X * std::sin(a) + Y * std::cos(a));
            const float expected = (sx >= 0 && sx < 7 && sy >= 0 && sy < 4) ? float(sx + 7 * sy + 1) : 0.0f;
            EXPECT_EQ(out.mData[x + y * w], expected) << x << " " << y;
        }
}

TEST(Crop, RangesAndRefusals) {
    TempDir dir;
    SaveBin(dir.file("in.bin"), Ramp(10, 2, 1));
    struct Case {
        std::vector<std::string> args;
        int status;
        int width;
        float first;
        std::string err;
    };
    const Case cases[] = {
        {{}, 0, 10, 1.0f, ""},
        {{"-x", "2 5"}, 0, 4, 3.0f, ""},
        {{"-x", "-1 3"}, 0, 4, 1.0f, ""},
        {{"-x", "5"},
         1,
         0,
         0.0f,
         "Error: Invalid range spec" "ification X (5 0) Y (-1 -1) Z (-1 -1)\n"
         "       Maximum must be greater than or equal to minimum in range\n"},
        {{"-x", "-3 2"}, 1, 0, 0.0f,
         "Error: Origin for crop is invalid. Input image is not big enough.\n"},
        {{"-x", "8 12"}, 1, 0, 0.0f,
         "Error: Origin for crop is invalid. Input image is not big enough.\n"},
        // The lowest minimum is still a negative origin, not a box too large.
        {{"-x", "-2147483648 3"}, 1, 0, 0.0f,
         "Error: Origin for crop is invalid. Input image is not big enough.\n"},
        {{"-x", "-2147483648"}, 1, 0, 0.0f,
         "Error: Origin for crop is invalid. Input image is not big enough.\n"},
        {{"-y", "-2147483648 -1"}, 1, 0, 0.0f,
         "Error: Origin for crop is invalid. Input image is not big enough.\n"},
        {{"-x", "0 2147483647", "-z", "-2147483648 -1"}, 1, 0, 0.0f,
         "Error: Origin for crop is invalid. Input image is not big enough.\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir.file("out.bin"));
        std::vector<std::string> args = {"-i", "in.bin", "-o", "out.bin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunIn(dir, "KOLV_Crop", args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        if (c.status != 0) {
            EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
            continue;
        }
        const Pixels out = ParseBin(ReadFile(dir.file("out.bin")));
        EXPECT_EQ(out.w, c.width);
        EXPECT_EQ(out.h, 2);
        EXPECT_EQ(out.v[0], c.first);
        EXPECT_EQ(out.at(0, 1), c.first + 10.0f);
    }
    // The range check comes before the image is read; -f shows the help.
    RunResult r = RunIn(dir, "KOLV_Crop", {"-i", "missing.bin", "-o", "o.bin", "-y", "3 1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "Invalid range spec" "ification X (-1 -1) Y (3 1)"));
    r = RunIn(dir, "KOLV_Crop", {"-i", "in.bin", "-o", "o.bin", "-f", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Program: KOLV_Crop\n", 0), 0u);
}

// -1 is the last index only as a maximum beside a minimum of -1: the range
// check compares the numbers as given.  The help text says so.
TEST(Crop, HelpSaysWhereMinusOneIsTheLastIndex) {
    TempDir dir;
    SaveBin(dir.file("in.bin"), Ramp(10, 2, 1));
    RunResult r = RunIn(dir, "KOLV_Crop", {"-h"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "so a maximum of -1 is taken only with a minimum of -1")) << r.err;
    EXPECT_TRUE(Contains(r.err, "\"0 -1\" is refused")) << r.err;
    r = RunIn(dir, "KOLV_Crop", {"-i", "in.bin", "-o", "out.bin", "-x", "-1 -1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ParseBin(ReadFile(dir.file("out.bin"))).w, 10);
    r = RunIn(dir, "KOLV_Crop", {"-i", "in.bin", "-o", "o2.bin", "-x", "0 -1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "Invalid range spec" "ification X (0 -1) Y (-1 -1) Z (-1 -1)"))
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("o2.bin")));
}

// Whether a box fits is told from the sizes: a box larger than the image is
// refused at once with the crop's message, without first making a box of
// gigabytes (or failing to), and a box beyond the pixel count of any image
// gets the same message.
TEST(Crop, BoxesBeyondTheImageAreRefusedBeforeTheyAreMade) {
    TempDir dir;
    SaveBin(dir.file("in.bin"), Ramp(4, 4, 1));
    const std::string origin = "Error: Origin for crop is invalid. Input image is not big enough.\n";
    struct Case {
        std::vector<std::string> ranges;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"-x", "0 99999", "-y", "0 9999"}, 1, origin},                 // 4 GB of box
        {{"-x", "0 99999", "-y", "0 9999", "-z", "0 1"}, 1, origin},    // 8 GB
        {{"-x", "0 2147483647"}, 1, origin},                            // beyond an image
        {{"-x", "2 2147483647", "-y", "1 2147483647"}, 1, origin},
        {{"-x", "1 3", "-y", "0 1"}, 0, ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir.file("out.bin"));
        std::vector<std::string> args = {"-i", "in.bin", "-o", "out.bin"};
        args.insert(args.end(), c.ranges.begin(), c.ranges.end());
        const RunResult r = RunWithMemoryLimit(dir, "KOLV_Crop", args, 256);
        EXPECT_EQ(r.status, c.status) << c.ranges[1];
        EXPECT_EQ(r.out, "") << c.ranges[1];
        EXPECT_EQ(r.err, c.err) << c.ranges[1];
        EXPECT_EQ(std::filesystem::exists(dir.file("out.bin")), c.status == 0) << c.ranges[1];
    }
    EXPECT_EQ(ParseBin(ReadFile(dir.file("out.bin"))).v, (std::vector<float>{2, 3, 4, 6, 7, 8}));
}

TEST(Resample, WindowsAndSizes) {
    // By 2: each pixel the mean of input columns cx - 1 .. cx and the same
    // rows (one column and row at 0).
    KOLV_Image in(KOLV_Point(3, 3, 2));
    for (int i = 0; i < 18; ++i) in.mData[i] = float(i);
    KOLV_Image out;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(KOLV_Resample(in, 2.0, out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "X 6 Y 6\n");
    ASSERT_EQ(out.mSize.mZ, 2);
    auto at = [&](int x, int y) { return out.mData[x + 6 * y]; };
    EXPECT_EQ(at(0, 0), 0.0f);                      // cx = 0, cy = 0: pixel (0,0)
    EXPECT_EQ(at(1, 0), 0.0f);                      // cx = 0
    EXPECT_EQ(at(2, 0), (0.0f + 1.0f) / 2.0f);      // cx = 1: columns 0, 1
    EXPECT_EQ(at(2, 2), (0.0f + 1 + 3 + 4) / 4.0f);  // rows 0, 1 too
    for (int i = 36; i < 72; ++i) EXPECT_EQ(out.mData[i], 0.0f);

    // By 0.5: 3 x 3 windows around (2x', 2y'), mirrored at the borders.
    KOLV_Image big(KOLV_Point(4, 4, 1));
    for (int i = 0; i < 16; ++i) big.mData[i] = float(i);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(KOLV_Resample(big, 0.5, out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "X 2 Y 2\n");
    // Window columns -1..1 and rows -1..1 of (0,0): -1 mirrors to 1.
    float sum = 0.0f;
    for (int y : {1, 0, 1})
        for (int x : {1, 0, 1}) sum += float(x + 4 * y);
    EXPECT_EQ(out.mData[0], sum / 9.0f);

    // A width of 3 by 0.5 gives 1 column.
    KOLV_Image narrow(KOLV_Point(3, 1, 1));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(KOLV_Resample(narrow, 0.5, out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "X 1 Y 0\n");
    EXPECT_EQ(out.mSize.mX, 1);
}

TEST(Resample, ProgramRefusals) {
    ExpectHelpFor("KOLV_Resample", "-s", {"0", "-1", "nan", "abc"});
    TempDir dir;
    SaveBin(dir.file("in.bin"), Ramp(4, 4, 1));
    RunResult r = RunIn(dir, "KOLV_Resample", {"-i", "in.bin", "-o", "o.bin", "-s", "100000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "X 400000 Y 400000\n");
    EXPECT_EQ(r.err, "Error: Image size 400000 x 400000 x 1 is too large\n");
    r = RunIn(dir, "KOLV_Resample", {"-i", "in.bin", "-o", "o.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ParseBin(ReadFile(dir.file("o.bin"))).w, 8);
}

// An image with no pixels has a pixel count of 0 at any scale, so each side
// is checked on its own; a side that fits but has nothing beside it ends at
// once too.
TEST(Resample, EmptyImageAtHugeScales) {
    TempDir dir;
    SaveBin(dir.file("tall.bin"), Make(0, 5, 1, {}));
    SaveBin(dir.file("wide.bin"), Make(5, 0, 2, {}));
    struct Case {
        const char* image;
        const char* scale;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {"tall.bin", "1e9", 1, "X 0 Y 5000000000\n",
         "Error: Image size 0 x 5000000000 x 1 is too large\n"},
        {"tall.bin", "1e12", 1, "X 0 Y 5000000000000\n",
         "Error: Image size 0 x 5000000000000 x 1 is too large\n"},
        {"wide.bin", "1e12", 1, "X 5000000000000 Y 0\n",
         "Error: Image size 5000000000000 x 0 x 2 is too large\n"},
        {"tall.bin", "4e8", 0, "X 0 Y 2000000000\n", ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir.file("o.bin"));
        const RunResult r = RunIn(dir, "KOLV_Resample", {"-i", c.image, "-o", "o.bin", "-s", c.scale});
        EXPECT_EQ(r.status, c.status) << c.image << " " << c.scale;
        EXPECT_EQ(r.out, c.out) << c.image << " " << c.scale;
        EXPECT_EQ(r.err, c.err) << c.image << " " << c.scale;
        EXPECT_EQ(std::filesystem::exists(dir.file("o.bin")), c.status == 0) << c.scale;
    }
    const Pixels out = ParseBin(ReadFile(dir.file("o.bin")));
    EXPECT_EQ(out.w, 0);
    EXPECT_EQ(out.h, 2000000000);
    EXPECT_TRUE(out.v.empty());
}

// A new image that cannot be had ends the run with the memory message and
// status 1, not an abort: one the image refuses itself (a side of 1.5e9
// beside a side of 0, whose plane stride would not fit an int) in every
// build, and in a build without the sanitizer one beyond the address-space
// limit.
TEST(Resample, ImagesThatCannotBeHadEndWithTheMemoryMessage) {
    TempDir dir;
    SaveBin(dir.file("wide.bin"), Make(5, 0, 2, {}));
    SaveBin(dir.file("one.bin"), Make(1, 1, 1, {0.5f}));
    struct Case {
        const char* image;
        const char* scale;
        std::string out;
    };
    std::vector<Case> cases = {{"wide.bin", "3e8", "X 1500000000 Y 0\n"}};
#if !defined(__SANITIZE_ADDRESS__)
    cases.push_back({"one.bin", "40000", "X 40000 Y 40000\n"});  // 6.4 GB
#endif
    for (const Case& c : cases) {
        const RunResult r =
            RunWithMemoryLimit(dir, "KOLV_Resample", {"-i", c.image, "-o", "o.bin", "-s", c.scale}, 2000);
        EXPECT_EQ(r.status, 1) << c.image;
        EXPECT_EQ(r.out, c.out) << c.image;
        EXPECT_EQ(r.err, "Error: Not enough memory in KOLV_Resample\n") << c.image;
        EXPECT_FALSE(std::filesystem::exists(dir.file("o.bin"))) << c.image;
    }
}

TEST(Collage, PicksInputsByControlValue) {
    TempDir dir;
    SaveBin(dir.file("a.bin"), Make(2, 2, 1, {10, 11, 12, 13}));
    SaveBin(dir.file("b.bin"), Make(2, 2, 1, {20, 21, 22, 23}));
    SaveBin(dir.file("c.bin"), Make(2, 2, 1, {1.7f, -0.5f, 0, 1}));
    RunResult r = RunIn(dir, "KOLV_Collage", {"-c", "c.bin", "-i", "a.bin,b.bin", "-o", "o.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Infile 0 {a.bin}\nInfile 1 {b.bin}\n");
    EXPECT_EQ(ParseBin(ReadFile(dir.file("o.bin"))).v, (std::vector<float>{20, 11, 12, 23}));

    struct Case {
        Pixels control;
        std::string err;
    };
    const Case cases[] = {
        {Make(2, 2, 1, {0, 2, 0, 0}), "Error: Control pixel 2 at 1 0 0, no corresponding image.\n"},
        {Make(2, 2, 1, {0, 0, -1.5f, 0}),
         "Error: Control pixel -1 at 0 1 0, no corresponding image.\n"},
        {Make(2, 2, 1, {0, 0, 0, NAN}), "Error: Control pixel 0 at 1 1 0, no corresponding image.\n"},
        {Make(2, 1, 1, {0, 0}), "Error: Input image 0 and control image are not the same size.\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir.file("o.bin"));
        SaveBin(dir.file("c.bin"), c.control);
        r = RunIn(dir, "KOLV_Collage", {"-c", "c.bin", "-i", "a.bin b.bin", "-o", "o.bin"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(std::filesystem::exists(dir.file("o.bin")));
    }
    r = RunIn(dir, "KOLV_Collage", {"-i", "a.bin", "-o", "o.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Program: KOLV_Collage\n", 0), 0u);
}

}  // namespace

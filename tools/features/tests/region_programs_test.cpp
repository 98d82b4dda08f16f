// KOLV_Polygon and KOLV_Moments as built: options, messages and statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kolv_testing.h"
#include "tool_test_util.h"

using kolv_test::Contains;
using kolv_test::ReadFile;

using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;
using tool_test::Exists;
using tool_test::ImageBytes;
using tool_test::In;

namespace {

TEST(RegionPrograms, HelpTexts) {
    // Each case asks for help or leaves out a required option: -o for KOLV_Polygon, or -l for
    // KOLV_Moments.
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"KOLV_Polygon", {"-h"}},
        {"KOLV_Polygon", {"-i", "a.bin"}},
        {"KOLV_Polygon", {"-o", "a.txt"}},
        {"KOLV_Moments", {"-h"}},
        {"KOLV_Moments", {"-l", "l.bin", "-o", "m.arff"}},
        {"KOLV_Moments", {"-i", "none", "-o", "m.arff"}},
    };
    for (const auto& c : cases) {
        const RunResult r = kolv_test::Run(c.first, c.second);
        EXPECT_EQ(r.status, 1) << c.first;
        EXPECT_EQ(r.out, "");
        // rfind starting at 0 returns 0 only when stderr begins with the program header.
        EXPECT_EQ(r.err.rfind(std::string("Program: ") + c.first + "\n", 0), 0u) << r.err;
        EXPECT_TRUE(Contains(r.err, "Options:\n"));
        EXPECT_TRUE(Contains(r.err, "Description:\n"));
    }
}

TEST(RegionPrograms, PolygonFormatsAndOptions) {
    TempDir dir;
    // 2 x 2 block of 0.05 in an image of 1.0.
    WriteFile(dir.file("img.bin"), ImageBytes(3, 3, 1, {0.05f, 0.05f, 1, 0.05f, 0.05f, 1, 1, 1, 1}));
    struct Case {
        std::vector<std::string> args;
        std::string file;
    };
    // The header's second number follows -m, and five points, the last repeating the first, close
    // the outline before the -1 -1 terminator.
    const std::string block = "5 7 0\n0 1\n1 1\n1 0\n0 0\n0 1\n-1 -1\n";
    const std::string dxfHead = "0\nSECTION\n2\nENTITIES\n";
    // "dxf" and "D" both give DXF, while "xyz" gives the same text as leaving -f out. The -c hull
    // lists the block's square in the reverse turning order, starting at 0 0.
    const Case cases[] = {
        {{"-m", "7"}, block},
        {{"-m", "7", "-f", "xyz"}, block},
        {{"-m", "7", "-f", "dxf"}, dxfHead},
        {{"-m", "7", "-f", "D"}, dxfHead},
        {{"-m", "7", "-c"}, "5 7 0\n0 0\n1 0\n1 1\n0 1\n0 0\n-1 -1\n"},
        // Limits whose double passes INT_MAX keep every hull whole.
        {{"-m", "7", "-c", "-p", "1073741824"}, "5 7 0\n0 0\n1 0\n1 1\n0 1\n0 0\n-1 -1\n"},
        {{"-m", "7", "-c", "-p", "2147483647"}, "5 7 0\n0 0\n1 0\n1 1\n0 1\n0 0\n-1 -1\n"},
        // One number: min 0.5, max 0, so no seed qualifies.
        {{"-r", "0.5"}, ""},
        {{"-r", "0.04 0.06", "-t", "0.001"}, "5 1 0\n0 1\n1 1\n1 0\n0 0\n0 1\n-1 -1\n"},
        {{"-r", "0.06 0.1"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-i", "img.bin", "-o", "out.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = kolv_test::Run("KOLV_Polygon", args, In(dir));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Only a prefix is compared, so DXF output is checked just for its section head.
        EXPECT_EQ(ReadFile(dir.file("out.txt")).substr(0, c.file.size()), c.file);
        // An empty expected prefix proves nothing, so those runs must also leave the output file
        // empty.
        if (c.file.empty()) {
            EXPECT_EQ(ReadFile(dir.file("out.txt")), "");
        }
    }
}

TEST(RegionPrograms, PolygonRefusals) {
    TempDir dir;
    // Two planes, each 2 x 1: plane 0 holds the 0.05 pair and plane 1 holds 1.0.
    WriteFile(dir.file("img.bin"), ImageBytes(2, 1, 2, {0.05f, 0.05f, 1, 1}));
    // The hull limit is refused before any output is created.
    RunResult r = kolv_test::Run("KOLV_Polygon", {"-i", "img.bin", "-o", "out.txt", "-c", "-p", "1"}, In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Hull point limit must be at least 2.\n");
    EXPECT_FALSE(Exists(dir.file("out.txt")));

    r = kolv_test::Run("KOLV_Polygon", {"-i", "img.bin", "-o", "no/such/dir/out.txt"}, In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "Could not open polygon file no/such/dir/out.txt for write.\n"));
    EXPECT_EQ(r.out, "");

    r = kolv_test::Run("KOLV_Polygon", {"-i", "missing.bin", "-o", "out.txt"}, In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());

    // Writes to /dev/full fail, so the write error must give status 1.
    r = kolv_test::Run("KOLV_Polygon", {"-i", "img.bin", "-o", "/dev/full"}, In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "Error: Could not")) << r.err;

    // Two planes: outlines of plane 0 only, said on stderr; hulls on both.
    r = kolv_test::Run("KOLV_Polygon", {"-i", "img.bin", "-o", "out.txt"}, In(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "KOLV_Polygon: image has 2 planes, only plane 0 is used\n");
    // The 2 x 1 strip of plane 0 gives a three-point outline.
    EXPECT_EQ(ReadFile(dir.file("out.txt")), "3 1 0\n1 0\n0 0\n1 0\n-1 -1\n");
}

TEST(RegionPrograms, MomentsRunAndRefusals) {
    TempDir dir;
    // Labels 0 and 1 are each a one-pixel region, with values 3 and 5.
    WriteFile(dir.file("l.bin"), ImageBytes(2, 1, 1, {0, 1}));
    WriteFile(dir.file("v.bin"), ImageBytes(2, 1, 1, {3, 5}));
    WriteFile(dir.file("v3.bin"), ImageBytes(3, 1, 1, {3, 5, 7}));
    RunResult r = kolv_test::Run("KOLV_Moments", {"-i", "v.bin", "-l", "l.bin", "-o", "m.arff", "-x", "1",
                                       "-y", "1", "-z", "1"},
                      In(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    // Orders of 1 give only moment 0 0 0. For a one-pixel region that is the pixel's value, and
    // normalising it by itself gives 1. The two labels come out as regions 1 and 2.
    EXPECT_EQ(ReadFile(dir.file("m.arff")),
              "@relation moments\n\n@attribute region real\n@attribute pixels real\n"
              "@attribute central_moment_0_0_0 real\n"
              "@attribute normalized_central_moment_0_0_0 real\n\n@data\n"
              "1\t1\t3.000000\t1.000000\n2\t1\t5.000000\t1.000000\n");
    // With -i none no value image is read, and region 1's moment is 1.000000 instead of the 3 of
    // v.bin.
    r = kolv_test::Run("KOLV_Moments", {"-i", "none", "-l", "l.bin", "-o", "n.arff", "-x", "1", "-y", "1",
                             "-z", "1"},
            In(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(ReadFile(dir.file("n.arff")), "1\t1\t1.000000\t1.000000\n"));

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The cases are, in order, an unopenable output, a value image 3 wide against labels 2 wide, a
    // negative order, and a full device.
    const Case cases[] = {
        {{"-i", "v.bin", "-l", "l.bin", "-o", "no/dir/m.arff"},
         "Error: Could not open file no/dir/m.arff for write.\n"},
        {{"-i", "v3.bin", "-l", "l.bin", "-o", "x.arff"},
         "Error: Value image and label image are not the same size.\n"},
        {{"-i", "v.bin", "-l", "l.bin", "-o", "x.arff", "-x", "-2"},
         "Error: Moment orders -2 0 0 cannot be used.\n"},
        {{"-i", "v.bin", "-l", "l.bin", "-o", "/dev/full"}, "Error: Could not write to /dev/full\n"},
    };
    for (const Case& c : cases) {
        r = kolv_test::Run("KOLV_Moments", c.args, In(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
    // The size and order refusals must not leave x.arff behind.
    EXPECT_FALSE(Exists(dir.file("x.arff")));
    // A missing label image alone is enough for status 1.
    r = kolv_test::Run("KOLV_Moments", {"-i", "v.bin", "-l", "missing.bin", "-o", "m.arff"}, In(dir));
    EXPECT_EQ(r.status, 1);
}

}  // namespace

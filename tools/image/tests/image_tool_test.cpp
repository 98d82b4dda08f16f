// The frame the image programs share: input lists, the run from input file to
// output file, threshold files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "KOLV_ImageTool.h"
#include "image_test_util.h"

using image_test::BinBytes;
using image_test::Make;
using image_test::SaveBin;
using kolv_test::ReadFile;
using kolv_test::TempDir;

namespace {

// Both list forms, names split by a space or braced and split by a comma, must give the same two
// images in list order; each name is printed as "Infile i {name}", with i counted from 0, before
// it is read.
TEST(ReadImageList, AnnouncesAndReadsEachNameInAnyListForm) {
    TempDir dir;
    SaveBin(dir.file("a.bin"), Make(1, 1, 1, {1}));
    SaveBin(dir.file("b.bin"), Make(2, 1, 1, {2, 3}));
    for (const std::string& list : {dir.file("a.bin") + " " + dir.file("b.bin"),
                                    "{" + dir.file("a.bin") + ", " + dir.file("b.bin") + "}"}) {
        std::vector<KOLV_Image> images;
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(KOLV_ReadImageList(list.c_str(), images));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "Infile 0 {" + dir.file("a.bin") + "}\nInfile 1 {" + dir.file("b.bin") + "}\n");
        ASSERT_EQ(images.size(), 2u);
        // Index 1 holding the 2 x 1 image whose second pixel is 3 shows that the images keep the
        // order of the list.
        EXPECT_EQ(images[1].mSize.mX, 2);
        EXPECT_EQ(images[1].mData[1], 3.0f);
    }
}

// The missing second name is still announced on stdout before its read fails, and the third name,
// though readable, is never announced or read.
TEST(ReadImageList, StopsAtTheFirstImageThatCannotBeRead) {
    TempDir dir;
    SaveBin(dir.file("a.bin"), Make(1, 1, 1, {1}));
    const std::string list =
        dir.file("a.bin") + "," + dir.file("missing.bin") + "," + dir.file("a.bin");
    std::vector<KOLV_Image> images;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(KOLV_ReadImageList(list.c_str(), images));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Could not open file " + dir.file("missing.bin") + "\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Infile 0 {" + dir.file("a.bin") + "}\nInfile 1 {" + dir.file("missing.bin") + "}\n");
    // The image read before the failure stays in the vector.
    EXPECT_EQ(images.size(), 1u);
}

// The operation gets the input, the kernel read from a text image file, and an output that starts
// as a copy of the input; the file is written after success, or after a failure only when
// writeOnFailure is set, and any failure ends with status 1.
TEST(RunImageJob, OutputStartsAsACopyAndFailureDecidesWhatIsWritten) {
    TempDir dir;
    const image_test::Pixels in = Make(2, 1, 2, {1, 2, 3, 4});
    SaveBin(dir.file("in.bin"), in);
    image_test::SaveTxt(dir.file("k.txt"), Make(1, 1, 1, {9}));
    struct Case {
        bool succeed, writeOnFailure, expectFile;
        int status;
    } cases[] = {{true, false, true, 0}, {false, true, true, 1}, {false, false, false, 1}};
    for (const Case& c : cases) {
        // Each case writes its own file, out0.bin to out2.bin by the case's index, so a file left
        // by an earlier case cannot satisfy a later check.
        const std::string out = dir.file("out" + std::to_string(&c - cases) + ".bin");
        const std::string input = dir.file("in.bin"), kernel = dir.file("k.txt");
        // The job holds only the c_str pointers, so input, kernel and out must live until
        // KOLV_RunImageJob returns.
        KOLV_ImageJob job;
        job.input = input.c_str();
        job.kernel = kernel.c_str();
        job.output = out.c_str();
        job.writeOnFailure = c.writeOnFailure;
        const int status =
            KOLV_RunImageJob(job, [&](const KOLV_Image& i, const KOLV_Image& k, KOLV_Image& o) {
                EXPECT_EQ(k.mData[0], 9.0f);
                EXPECT_EQ(o.mData[3], i.mData[3]);  // a copy of the input
                o.mData[0] = 7;
                return c.succeed;
            });
        EXPECT_EQ(status, c.status);
        FILE* f = std::fopen(out.c_str(), "rb");
        EXPECT_EQ(f != nullptr, c.expectFile);
        if (f) {
            std::fclose(f);
            // Pixel 0 is the 7 the operation set and the rest is the input, so the file holds the
            // output as the operation left it, even after a failed run.
            EXPECT_EQ(ReadFile(out), BinBytes(Make(2, 1, 2, {7, 2, 3, 4})));
        }
    }
}

// A missing input, and then a missing kernel, each end the run with status 1 before the operation
// is called, and no output file appears.
TEST(RunImageJob, UnreadableInputOrKernelEndsWithOneAndWritesNothing) {
    TempDir dir;
    SaveBin(dir.file("in.bin"), Make(1, 1, 1, {1}));
    const std::string in = dir.file("in.bin"), missing = dir.file("none"),
                      out = dir.file("out.bin");
    bool ran = false;
    auto op = [&](const KOLV_Image&, const KOLV_Image&, KOLV_Image&) { return ran = true; };
    KOLV_ImageJob job;
    job.output = out.c_str();
    job.input = missing.c_str();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(KOLV_RunImageJob(job, op), 1);
    job.input = in.c_str();
    job.kernel = missing.c_str();
    EXPECT_EQ(KOLV_RunImageJob(job, op), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Could not open file " + missing + "\nCould not open file " + missing + "\n");
    EXPECT_FALSE(ran);
    EXPECT_EQ(std::fopen(out.c_str(), "rb"), nullptr);
}

// The value is written with six decimals on one line, replacing earlier content; failing to open
// and failing to write give different messages and a false result.
TEST(ThresholdFile, OneLineOrAnError) {
    TempDir dir;
    const std::string path = dir.file("t.txt");
    EXPECT_TRUE(KOLV_WriteThresholdFile(path.c_str(), 3.0392156862));
    EXPECT_EQ(ReadFile(path), "3.039216\n");
    EXPECT_TRUE(KOLV_WriteThresholdFile(path.c_str(), -2));  // truncated, not appended
    EXPECT_EQ(ReadFile(path), "-2.000000\n");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(KOLV_WriteThresholdFile(dir.path().c_str(), 1));  // a directory
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error: Could not open file " + dir.path() + "\n");
    ::testing::internal::CaptureStderr();
    // /dev/full opens but rejects writes, so this reaches the write error rather than the open
    // error.
    EXPECT_FALSE(KOLV_WriteThresholdFile("/dev/full", 1));  // the disk is full
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Could not write /dev/full\n");
}

}  // namespace

// The grid readers in-process: the refusals of the precipitation and
// temperature readers with their exact messages, the precipitation file's
// byte order and row turn, and one model parameter with the column shift.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "KOLV_OutsideGrids.h"
#include "kolv_testing.h"
#include "outside_grids_test_util.h"
#include "tool_test_util.h"

using kolv_test::TempDir;

namespace {

// Big-endian float bytes, written out by hand.
std::string BigEndian(float value) {
    // The float's bits are taken through memcpy and pushed from shift 24 down to 0, so the most
    // significant byte comes first on any host: 1.0f, bits 0x3F800000, gives 3F 80 00 00.
    uint32_t word;
    memcpy(&word, &value, 4);
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(char((word >> shift) & 0xFF));
    return bytes;
}

// Every occurrence of from becomes to; the tests use it to put IN where the temporary path stands
// in a message, so the expected text can be written as fixed text.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    return text;
}

TEST(GsfcPcpRead, DecodesBigEndianAndTurnsEachRow) {
    // A 576-byte header of filler, then twelve months of 144 x 72 big-endian floats whose value
    // spells month, row and column: month 11, row 71, column 143 gives 1171143.25, below 2^21 so
    // the .25 stays exact in a float.
    std::string bytes(576, 'H');
    for (int m = 0; m < 12; ++m) {
        for (int i = 0; i < 144 * 72; ++i) {
            const int x = i % 144;
            const int y = i / 144;
            bytes += BigEndian(float(m * 100000 + y * 1000 + x) + 0.25f);
        }
    }
    TempDir dir;
    kolv_test::WriteFile(dir.file("in.pcp"), bytes);
    const std::unique_ptr<KOLV_PcpGrids> grids = KOLV_ReadGsfcPcp(dir.file("in.pcp").c_str());
    ASSERT_TRUE(grids);
    // Only the first and last month and row are checked, at the four columns around the turn: the
    // reader moves file column x to (x + 72) % 144, so file column 0 lands at 72, column 72 at 0,
    // column 71 at 143 and column 143 at 71.
    for (int m : {0, 11}) {
        const KOLV_PcpGrid& g = (*grids)[m];
        for (int y : {0, 71}) {
            const float base = float(m * 100000 + y * 1000) + 0.25f;
            EXPECT_EQ(g[y * 144 + 72], base + 0) << m << " " << y;
            EXPECT_EQ(g[y * 144 + 0], base + 72) << m << " " << y;
            EXPECT_EQ(g[y * 144 + 143], base + 71) << m << " " << y;
            EXPECT_EQ(g[y * 144 + 71], base + 143) << m << " " << y;
        }
    }
}

TEST(OutsideGridRead, ShortOrMissingFilesAreRefusedWithTheirMessage) {
    TempDir dir;
    const std::string path = dir.file("in");
    struct Case {
        const char* name;
        bool pcp;
        long long bytes;  // -1: no file
        const char* err;
    };
    // One month of 144 x 72 four-byte floats is 41472 bytes; the cuts fall inside the header, ten
    // bytes into month 3 after months 0 to 2 whole, and one byte before the end, so each message
    // names the 0-based month that could not be read whole.
    const long long month = 144 * 72 * 4;
    const Case cases[] = {
        {"pcp missing", true, -1, "Error: Can not open SST image IN for read."},
        {"pcp header short", true, 575, "Error: Could not read header from PCP file IN\n"},
        {"pcp empty", true, 0, "Error: Could not read header from PCP file IN\n"},
        {"pcp month 3 short", true, 576 + 3 * month + 10,
         "Error: Could not read image 3 from PCP file IN\n"},
        {"pcp one byte short", true, 576 + 12 * month - 1,
         "Error: Could not read image 11 from PCP file IN\n"},
        {"sst missing", false, -1, "Error: Can not open SST image IN for read."},
        {"sst one byte short", false, 64800 * 4 - 1, "Error: Could not read SST file IN\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed before each case so the missing cases find nothing and each other
        // case starts from its own bytes; a count of 0 still writes an empty file.
        std::filesystem::remove(path);
        if (c.bytes >= 0) kolv_test::WriteFile(path, std::string(size_t(c.bytes), '\x42'));
        bool refused = false;
        const tool_test::Captured out = tool_test::Capture([&] {
            // A reader refuses by returning a null result, and what it prints is caught from
            // stdout and stderr around the call.
            refused = c.pcp ? !KOLV_ReadGsfcPcp(path.c_str()) : !KOLV_ReadNoaaSst(path.c_str());
        });
        EXPECT_TRUE(refused);
        EXPECT_EQ(Replaced(out.err, path, "IN"), c.err);
        EXPECT_EQ(out.out, "");
    }
}

TEST(GadsExtract, ShiftTurnsColumnsByHalfAndChecksTheParameter) {
    TempDir dir;
    const std::string input = dir.file("model");
    // Markers are {file line, record, value, number}; with the shift, file line L becomes row 360
    // - L, record r becomes column (r + 288) % 576 and value 9 + k is level k of t, so {0, 0, 9}
    // lands at (288, 360, 0), {0, 300, 43} at (12, 360, 34) and {360, 575, 9} at (287, 0, 0).
    grids_test::WriteSparseGads(input, {{0, 0, 9, 1.0f}, {0, 300, 43, 2.0f}, {360, 575, 9, 3.0f}});
    const std::string base = dir.file("out");
    bool ok = false;
    const tool_test::Captured c = tool_test::Capture(
        [&] { ok = ExtractParameter(input.c_str(), base.c_str(), "t", 9, 35, true); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(c.out, "Reading parameter t\n");
    EXPECT_EQ(c.err, "");
    const std::string image = base + "_t.bin";
    EXPECT_EQ(std::filesystem::file_size(image), 16u + 576u * 361u * 35u * 4u);
    EXPECT_EQ(grids_test::GadsPixel(image, 288, 360, 0), 1.0f);
    EXPECT_EQ(grids_test::GadsPixel(image, 12, 360, 34), 2.0f);
    EXPECT_EQ(grids_test::GadsPixel(image, 287, 0, 0), 3.0f);
    EXPECT_EQ(grids_test::GadsPixel(image, 0, 360, 0), 0.0f);

    // From value 280, 35 levels would run to value 314, beyond the 289 values of a record, and
    // this call must fail with the parameter's name in its message.
    const tool_test::Captured bad = tool_test::Capture(
        [&] { ok = ExtractParameter(input.c_str(), base.c_str(), "x", 280, 35, false); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(bad.err, "Error: Bad parameter x\n");
}

TEST(GadsExtract, EveryParameterReportsAMissingFile) {
    // With the model file missing, each of the eleven parameters is still tried in turn: each
    // prints its reading line (v also its flipping line) and its own open error, and the run ends
    // with status 1.
    int status = 0;
    const tool_test::Captured c =
        tool_test::Capture([&] { status = KOLV_RunGadsToImage("/nonexistent/model", "out"); });
    EXPECT_EQ(status, 1);
    std::string out;
    std::string err;
    for (const char* name : {"ct", "cl", "cm", "ch", "sfcp", "oflg", "t", "u", "v", "q", "w"}) {
        out += std::string("Reading parameter ") + name + "\n";
        if (std::string(name) == "v") out += "Flipping parameter v\n";
        err += "Error: Could not open file /nonexistent/model for read\n";
    }
    EXPECT_EQ(c.out, out);
    EXPECT_EQ(c.err, err);
}

// A model file that cannot be mapped (a pipe) is read line by line: the
// same refusal at the first missing line.
TEST(GadsExtract, APipeIsReadLineByLine) {
    TempDir dir;
    const std::string fifo = dir.file("model");
    // Opening a FIFO for writing waits until a reader opens it, so the writer runs on its own
    // thread and sends two whole lines and 100 bytes of a third.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        FILE* f = fopen(fifo.c_str(), "wb");
        const std::string lines(size_t(grids_test::kGadsLineBytes * 2 + 100), '\0');
        if (f) {
            fwrite(lines.data(), 1, lines.size(), f);
            fclose(f);
        }
    });
    bool ok = true;
    const tool_test::Captured c = tool_test::Capture([&] {
        ok = ExtractParameter(fifo.c_str(), dir.file("out").c_str(), "v", 79, 35, false);
    });
    writer.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(c.out, "Reading parameter v\nFlipping parameter v\n");
    // Two lines come through, so the read fails at the third file line, reported as row 360 - 2 =
    // 358, and no image is left.
    EXPECT_EQ(c.err, "Error: Could not read line 358 from " + fifo + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out_v.bin")));
}

// A model file cut short while it is read, as another program might cut
// it: what is still there is read, then the reader's line message, and no
// image is written.
TEST(GadsExtract, AFileShortenedWhileReadGivesTheLineMessage) {
    TempDir dir;
    // input is static so the lambda below, which captures nothing, can still name it.
    static std::string input;
    input = dir.file("model");
    grids_test::WriteSparseGads(input, {{0, 0, 2, 1.0f}});
    KOLV_GadsLineRead = [](int lines) {
        if (lines == 1) {
            ASSERT_EQ(truncate(input.c_str(), 100 * grids_test::kGadsLineBytes + 8), 0);
        }
    };
    int status = 0;
    const std::string base = dir.file("out");
    const tool_test::Captured c =
        tool_test::Capture([&] { status = KOLV_RunGadsToImage(input.c_str(), base.c_str()); });
    // The hook is cleared so later tests read without cutting the file.
    KOLV_GadsLineRead = nullptr;
    EXPECT_EQ(status, 1);
    std::string err;
    for (size_t k = 0; k < kGadsParameters.size(); ++k)
        err += "Error: Could not read line 260 from " + input + "\n";
    EXPECT_EQ(c.err, err);
    for (const KOLV_GadsParameter& p : kGadsParameters)
        EXPECT_FALSE(std::filesystem::exists(base + "_" + p.name + ".bin")) << p.name;
}

}  // namespace

// The four readers of outside files run as built: help texts, DICOM images
// of both syntaxes, a full-size sparse model file, precipitation months and
// a temperature grid, with stdout, stderr, status and output bytes apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dicom_fixture.h"
#include "kolv_testing.h"
#include "outside_grids_test_util.h"
#include "tool_test_util.h"

using dicom_fixture::Syntax;
using kolv_test::ReadFile;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;
using tool_test::Exists;
using tool_test::HelpCase;
using tool_test::ImageBytes;
using tool_test::In;

namespace {

class OutsideReaderHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(OutsideReaderHelp, OnStderrWithStatusOne) {
    const HelpCase& c = GetParam();
    TempDir dir;
    // A 300-byte input named in exists in the run's directory, so the cases that name it do not
    // stop on a missing file.
    WriteFile(dir.file("in"), std::string(300, '\0'));
    tool_test::ExpectHelpRun(kolv_test::Run(c.program, c.args, In(dir)), c.program, dir);
}

// Each case lacks an output, lacks an input, or asks for help with -h among otherwise full
// arguments; the DICOM case also gives -k.
const HelpCase kHelpCases[] = {
    {"KOLV_CvtDicomToImage", {"-i", "in", "-k"}},
    {"KOLV_CvtGadsToImage", {"-i", "in"}},
    {"KOLV_CvtGsfcPcpToImage", {"-h", "-i", "in", "-o", "out"}},
    {"KOLV_CvtNoaaSstToImage", {"-o", "out"}},
};
INSTANTIATE_TEST_SUITE_P(Programs, OutsideReaderHelp, ::testing::ValuesIn(kHelpCases));

// --- DICOM ------------------------------------------------------------------

TEST(DicomToImage, BothSyntaxesGiveTheSameImage) {
    TempDir dir;
    // Pixels rise by 4096; as MONOCHROME1 they are turned over and scaled as 1 - p / 16384, so 0
    // gives 1, 16384 gives 0 and 20480 gives -0.25, the MIN that stdout reports.
    const std::vector<uint16_t> pixels = {0, 4096, 8192, 12288, 16384, 20480};
    WriteFile(dir.file("e.dcm"), dicom_fixture::Image(Syntax::ExplicitLittle, "MONOCHROME1", 3, 2, pixels));
    WriteFile(dir.file("i.dcm"), dicom_fixture::Image(Syntax::ImplicitLittle, "MONOCHROME1", 3, 2, pixels));
    const RunResult e = kolv_test::Run("KOLV_CvtDicomToImage", {"-i", "e.dcm", "-o", "e.bin"}, In(dir));
    // The implicit-syntax file is read with -k added; both runs must print the same lines and
    // write the same bytes.
    const RunResult i = kolv_test::Run("KOLV_CvtDicomToImage", {"-k", "-i", "i.dcm", "-o", "i.bin"}, In(dir));
    for (const RunResult* r : {&e, &i}) {
        EXPECT_EQ(r->status, 0);
        EXPECT_EQ(r->out, "Read Header [DICM]\nTYPE 1 MIN -0.250000 MAX 1.000000\n");
        EXPECT_EQ(r->err, "");
    }
    const std::string expected = ImageBytes(3, 2, 1, {1.0f, 0.75f, 0.5f, 0.25f, 0.0f, -0.25f});
    EXPECT_EQ(ReadFile(dir.file("e.bin")), expected);
    EXPECT_EQ(ReadFile(dir.file("i.bin")), expected);
}

TEST(DicomToImage, RefusalsEndWithStatusOneAndNoOutput) {
    TempDir dir;
    // Three refusals: an explicit big-endian coding, named in the message; a file without pixel
    // data; and a good file whose output directory no does not exist. Each ends with status 1
    // after the header line.
    dicom_fixture::Writer big(Syntax::ExplicitBig);
    big.photometric("MONOCHROME2").sizes(1, 1).pixels({1});
    WriteFile(dir.file("big.dcm"), big.bytes());
    dicom_fixture::Writer absent(Syntax::ExplicitLittle);
    absent.photometric("MONOCHROME2").sizes(1, 1);
    WriteFile(dir.file("absent.dcm"), absent.bytes());
    WriteFile(dir.file("good.dcm"), dicom_fixture::Image(Syntax::ExplicitLittle, "X", 1, 1, {3}));
    struct Case {
        const char* input;
        const char* output;
        const char* out;
        const char* err;
    };
    // When nothing was read the range line shows MIN 9999999.000000 and MAX 0.000000; good.dcm,
    // read before its output fails to open, shows 3 for both.
    const Case cases[] = {
        {"big.dcm", "out", "Read Header [DICM]\nTYPE 0 MIN 9999999.000000 MAX 0.000000\n",
         "Error: unexpected coding [1.2.840.10008.1.2.2]\n"},
        {"absent.dcm", "out", "Read Header [DICM]\nTYPE 2 MIN 9999999.000000 MAX 0.000000\n",
         "Error: Could not read pixel data from absent.dcm\n"},
        {"good.dcm", "no/out", "Read Header [DICM]\nTYPE 0 MIN 3.000000 MAX 3.000000\n",
         "Error: Could not open file no/out\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const RunResult r = kolv_test::Run("KOLV_CvtDicomToImage", {"-i", c.input, "-o", c.output}, In(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(Exists(dir.file("out")));
    }
}

// Colour and 32-bit images are refused whole; a 16-bit monochrome image on
// the standard input, a pipe, converts as it does from its file.
TEST(DicomToImage, OtherLayoutsRefusedAndPipesRead) {
    TempDir dir;
    // The pixel data are sized to the layouts: 2 x 2 pixels of 3 one-byte samples is 12 bytes, 2 x
    // 1 pixels of 32 bits is 8 bytes.
    WriteFile(dir.file("rgb.dcm"), dicom_fixture::ImageWithLayout(Syntax::ExplicitLittle, "RGB", 2, 2,
                                                                  3, 8, std::string(12, '\x7f')));
    WriteFile(dir.file("dose.dcm"), dicom_fixture::ImageWithLayout(Syntax::ImplicitLittle,
                                                                   "MONOCHROME2", 2, 1, 1, 32,
                                                                   std::string(8, '\x10')));
    const struct {
        const char* input;
        const char* out;
        const char* err;
    } refused[] = {
        {"rgb.dcm", "Read Header [DICM]\nTYPE 0 MIN 9999999.000000 MAX 0.000000\n",
         "Error: Samples per Pixel 3 in rgb.dcm: only monochrome images are read\n"},
        {"dose.dcm", "Read Header [DICM]\nTYPE 2 MIN 9999999.000000 MAX 0.000000\n",
         "Error: Bits Allocated 32 in dose.dcm: only 16-bit images are read\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.input);
        const RunResult r = kolv_test::Run("KOLV_CvtDicomToImage", {"-i", c.input, "-o", "out"}, In(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(Exists(dir.file("out")));
    }

    // As MONOCHROME2 the values scale as p / 16384 without turning: 16384, 8192 and 0 give 1, 0.5
    // and 0.
    const std::string image =
        dicom_fixture::Image(Syntax::ImplicitLittle, "MONOCHROME2", 3, 1, {16384, 8192, 0});
    WriteFile(dir.file("mono.dcm"), image);
    const RunResult file = kolv_test::Run("KOLV_CvtDicomToImage", {"-i", "mono.dcm", "-o", "file.bin"}, In(dir));
    kolv_test::RunOptions piped = In(dir);
    // The same bytes are fed as the run's standard input and read through /dev/stdin; stdout and
    // the written image must match the run from the file.
    piped.input = image;
    const RunResult pipe = kolv_test::Run("KOLV_CvtDicomToImage", {"-i", "/dev/stdin", "-o", "pipe.bin"}, piped);
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(pipe.status, 0);
    EXPECT_EQ(pipe.out, file.out);
    EXPECT_EQ(pipe.err, "");
    EXPECT_EQ(ReadFile(dir.file("pipe.bin")), ImageBytes(3, 1, 1, {1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(ReadFile(dir.file("pipe.bin")), ReadFile(dir.file("file.bin")));
}

// --- GADS -------------------------------------------------------------------

const char* const kParameters[] = {"ct", "cl", "cm", "ch", "sfcp", "oflg", "t", "u", "v", "q", "w"};

// The stdout of a run over every parameter: one reading line each, in the order of kParameters,
// and a flipping line after v.
std::string ParameterLines() {
    std::string out;
    for (const char* name : kParameters) {
        out += std::string("Reading parameter ") + name + "\n";
        if (std::string(name) == "v") out += "Flipping parameter v\n";
    }
    return out;
}

TEST(GadsToImage, ElevenImagesFirstLineLastRowVNegated) {
    TempDir dir;
    // Markers are {file line, record, value, number}; file line L becomes row 360 - L and record r
    // stays column r, and the values show each parameter's place in a record: ct 2, cl 3, cm 4, ch
    // 5, sfcp 6, oflg 7, then 35 levels each from t 9, u 44, v 79, q 114 and w 149, so {0, 5, 43}
    // is t's level 34 at (5, 360).
    grids_test::WriteSparseGads(dir.file("in.gads"),
                                {{0, 5, 2, 1.5f},   {0, 5, 6, 2.5f},   {0, 5, 9, 3.0f},
                                 {0, 5, 43, 4.0f},  {0, 5, 79, 7.0f},  {0, 5, 113, 8.0f},
                                 {0, 5, 148, 10.0f}, {0, 5, 183, 9.0f}, {360, 575, 45, 11.0f},
                                 {360, 575, 7, 12.0f}, {1, 0, 3, 13.0f}, {2, 1, 4, 14.0f},
                                 {0, 0, 5, 15.0f},  {0, 0, 114, 16.0f}, {0, 0, 44, 17.0f},
                                 {0, 0, 149, 18.0f}});
    const RunResult r = kolv_test::Run("KOLV_CvtGadsToImage", {"-i", "in.gads", "-o", "g"}, In(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ParameterLines());
    EXPECT_EQ(r.err, "");
    for (const char* name : kParameters) {
        const std::string path = dir.file(std::string("g_") + name + ".bin");
        // Names of one letter are the 35-level parameters and the rest have one level; each file
        // is a 16-byte header and 576 x 361 floats per level, and the header must equal that of an
        // image of this size with no data.
        const int levels = strlen(name) == 1 ? 35 : 1;
        ASSERT_EQ(std::filesystem::file_size(path), 16u + 576u * 361u * 4u * unsigned(levels)) << name;
        EXPECT_EQ(grids_test::FileStart(path, 16), ImageBytes(576, 361, levels, {})) << name;
    }
    struct Expect {
        const char* name;
        int x, y, z;
        float value;
    };
    // v is written negated, so 7 and 8 read back as -7 and -8; t at level 1 stays 0 though levels
    // 0 and 34 of the same pixel carry markers.
    const Expect expected[] = {
        {"ct", 5, 360, 0, 1.5f},  {"ct", 5, 0, 0, 0.0f},    {"sfcp", 5, 360, 0, 2.5f},
        {"t", 5, 360, 0, 3.0f},   {"t", 5, 360, 1, 0.0f},   {"t", 5, 360, 34, 4.0f},
        {"v", 5, 360, 0, -7.0f},  {"v", 5, 360, 34, -8.0f}, {"q", 5, 360, 34, 10.0f},
        {"w", 5, 360, 34, 9.0f},  {"u", 575, 0, 1, 11.0f},  {"oflg", 575, 0, 0, 12.0f},
        {"cl", 0, 359, 0, 13.0f}, {"cm", 1, 358, 0, 14.0f}, {"ch", 0, 360, 0, 15.0f},
        {"q", 0, 360, 0, 16.0f},  {"u", 0, 360, 0, 17.0f},  {"w", 0, 360, 0, 18.0f},
    };
    for (const Expect& e : expected) {
        EXPECT_EQ(grids_test::GadsPixel(dir.file(std::string("g_") + e.name + ".bin"), e.x, e.y, e.z),
                  e.value)
            << e.name << " " << e.x << " " << e.y << " " << e.z;
    }
}

TEST(GadsToImage, ACutFileFailsEveryParameter) {
    // Two and a half lines: each parameter reads two whole lines and fails at the third, reported
    // as row 358, yet stdout still lists every parameter and no image is left.
    TempDir dir;
    grids_test::WriteSparseGads(dir.file("in.gads"), {},
                                2 * grids_test::kGadsLineBytes + grids_test::kGadsLineBytes / 2);
    const RunResult r = kolv_test::Run("KOLV_CvtGadsToImage", {"-i", "in.gads", "-o", "g"}, In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, ParameterLines());
    std::string err;
    for (int i = 0; i < 11; ++i) err += "Error: Could not read line 358 from in.gads\n";
    EXPECT_EQ(r.err, err);
    for (const char* name : kParameters) EXPECT_FALSE(Exists(dir.file(std::string("g_") + name + ".bin")));
}

// --- precipitation and temperature ------------------------------------------

std::string BigEndian(float value) {
    uint32_t word;
    memcpy(&word, &value, 4);
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(char((word >> shift) & 0xFF));
    return bytes;
}

// Month 1 gives p_01.bin; the short run below swaps the leading p for s with substr(1), giving the
// names an output base of s would take.
std::string MonthName(int month) {
    char name[16];
    snprintf(name, sizeof name, "p_%02d.bin", month);
    return name;
}

TEST(GsfcPcpToImage, TwelveMonthsWithRowsTurned) {
    TempDir dir;
    std::string bytes(576, 'H');
    std::vector<std::vector<float>> expected(12, std::vector<float>(144 * 72, 0.0f));
    for (int m = 0; m < 12; ++m) {
        for (int y = 0; y < 72; ++y) {
            for (int x = 0; x < 144; ++x) {
                // Only columns 0, 72 and 143 of rows 0 and 71 are nonzero, as 1000 (m + 1) + 100 y
                // + x: month index 11, row 71, column 143 gives 19243; each is expected at column
                // (x + 72) % 144 of the same row.
                const float v = (x == 0 || x == 72 || x == 143) && (y == 0 || y == 71)
                                    ? float(1000 * (m + 1) + 100 * y + x)
                                    : 0.0f;
                bytes += BigEndian(v);
                expected[m][y * 144 + (x + 72) % 144] = v;
            }
        }
    }
    WriteFile(dir.file("in.pcp"), bytes);
    const RunResult r = kolv_test::Run("KOLV_CvtGsfcPcpToImage", {"-i", "in.pcp", "-o", "p"}, In(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    for (int m = 1; m <= 12; ++m) {
        EXPECT_EQ(ReadFile(dir.file(MonthName(m))), ImageBytes(144, 72, 1, expected[m - 1])) << m;
    }

    // Without its last byte the file fails at 0-based month 11, and no month image is written, not
    // even those read whole.
    bytes.pop_back();
    WriteFile(dir.file("short.pcp"), bytes);
    const RunResult s = kolv_test::Run("KOLV_CvtGsfcPcpToImage", {"-i", "short.pcp", "-o", "s"}, In(dir));
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err, "Error: Could not read image 11 from PCP file short.pcp\n");
    for (int m = 1; m <= 12; ++m) EXPECT_FALSE(Exists(dir.file("s" + MonthName(m).substr(1)))) << m;
}

TEST(NoaaSstToImage, OneGridInFileOrder) {
    TempDir dir;
    std::string bytes;
    std::vector<float> expected(360 * 180);
    for (int i = 0; i < 360 * 180; ++i) {
        // Values follow file order with no turn: i = 361, row 1 column 1, gives 1 + 0.001 - 2 =
        // -0.999, expected at the same place in the 360 x 180 image.
        expected[i] = float(i % 360) + float(i / 360) / 1000.0f - 2.0f;
        bytes += BigEndian(expected[i]);
    }
    WriteFile(dir.file("in.sst"), bytes);
    const RunResult r = kolv_test::Run("KOLV_CvtNoaaSstToImage", {"-i", "in.sst", "-o", "out"}, In(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(ReadFile(dir.file("out")), ImageBytes(360, 180, 1, expected));

    // One byte short of 360 x 180 floats, the grid is refused and the output file is not made.
    bytes.pop_back();
    WriteFile(dir.file("short.sst"), bytes);
    const RunResult s = kolv_test::Run("KOLV_CvtNoaaSstToImage", {"-i", "short.sst", "-o", "short"}, In(dir));
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err, "Error: Could not read SST file short.sst\n");
    EXPECT_FALSE(Exists(dir.file("short")));
}

}  // namespace

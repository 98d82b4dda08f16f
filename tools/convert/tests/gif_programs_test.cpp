// The four GIF programs run as built: stdout, stderr and exit status apart,
// GIFs checked through libgd's decoder (indices and palette, not bytes), and
// image files against bytes assembled here.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "gif_test_util.h"
#include "kolv_testing.h"
#include "tool_test_util.h"

using gif_test::Colour;
using gif_test::Decode;
using gif_test::Decoded;
using kolv_test::ByteWriter;
using kolv_test::ReadFile;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;
using tool_test::Exists;
using tool_test::HelpCase;
using tool_test::ImageBytes;
using tool_test::In;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::string Floats(const std::vector<float>& v) {
    ByteWriter b;
    for (float f : v) b.f32(f);
    return b.bytes();
}

void ExpectQuietSuccess(const RunResult& r) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

// --- help texts -------------------------------------------------------------

class GifHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(GifHelp, OnStderrWithStatusOneAndNoOutput) {
    const HelpCase& c = GetParam();
    TempDir dir;
    WriteFile(dir.file("in.bin"), ImageBytes(1, 1, 1, {1}));
    WriteFile(dir.file("in.gif"), gif_test::AssembledGif());
    const RunResult r = kolv_test::Run(c.program, c.args, In(dir));
    tool_test::ExpectHelpRun(r, c.program, dir);
}

const HelpCase kHelpCases[] = {
    {"KOLV_CvtImageToGif", {"-h"}},
    {"KOLV_CvtImageToGif", {"-i", "in.bin"}},
    {"KOLV_CvtImageToGif", {"-o", "out"}},
    {"KOLV_CvtImageToGif", {"-i", "in.bin", "-o", "out", "-h"}},
    {"KOLV_CvtGifToImage", {"-h"}},
    {"KOLV_CvtGifToImage", {"-i", "in.gif"}},
    {"KOLV_CvtGifToImage", {"-o", "out", "-c"}},
    {"KOLV_MakeColorTable", {"-h"}},
    {"KOLV_MakeColorTable", {"-r", "0", "1"}},
};
INSTANTIATE_TEST_SUITE_P(Programs, GifHelp, ::testing::ValuesIn(kHelpCases));

TEST(GifHelpText, ImageToGifListsThreeOptionsAndDescribesTheRest) {
    const RunResult r = kolv_test::Run("KOLV_CvtImageToGif", {"-h"});
    const std::string options = r.err.substr(0, r.err.find("\nDescription:\n"));
    for (const char* listed : {"-h", "-i <filename>", "-o <filename>"}) {
        EXPECT_TRUE(kolv_test::Contains(options, std::string("\n  ") + listed)) << listed;
    }
    for (const char* unlisted : {"-c", "-L", "-H"}) {
        EXPECT_FALSE(kolv_test::Contains(options, std::string("\n  ") + unlisted)) << unlisted;
        EXPECT_TRUE(kolv_test::Contains(r.err.substr(options.size()), unlisted)) << unlisted;
    }
}

// --- KOLV_CvtImageToGif -------------------------------------------------------

struct ToGifCase {
    const char* name;
    std::vector<float> values;  // 3 x 2, plane 0
    std::vector<std::string> extra;
    std::vector<int> index;
    bool ramp;  // the default ramp palette, else grey
};

class ImageToGif : public ::testing::TestWithParam<ToGifCase> {};

TEST_P(ImageToGif, IndicesAndPalette) {
    const ToGifCase& c = GetParam();
    TempDir dir;
    WriteFile(dir.file("in.bin"), ImageBytes(3, 2, 1, c.values));
    std::vector<std::string> args = {"-i", "in.bin", "-o", "out.gif"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ExpectQuietSuccess(kolv_test::Run("KOLV_CvtImageToGif", args, In(dir)));
    const Decoded d = Decode(dir.file("out.gif"));
    EXPECT_EQ(d.width, 3);
    EXPECT_EQ(d.height, 2);
    EXPECT_EQ(d.index, c.index);
    ASSERT_EQ(d.colors, 256);
    EXPECT_EQ(Colour(d, 2), c.ramp ? (std::vector<int>{2, 4, 253}) : (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(Colour(d, 1), c.ramp ? (std::vector<int>{255, 255, 255})
                                   : (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(Colour(d, 200), c.ramp ? (std::vector<int>{200, 110, 55})
                                     : (std::vector<int>{200, 200, 200}));
}

const ToGifCase kToGifCases[] = {
    {"GreyBelowOne", {0.0f, 0.5f, 0.999f, 0.25f, 0.1f, 0.75f}, {}, {0, 127, 254, 63, 25, 191},
     false},
    {"GreyUpToFour", {0.0f, 1.0f, 2.0f, 4.0f, 3.0f, 0.5f}, {}, {0, 63, 127, 255, 191, 31},
     false},
    {"GreyNegative", {-1.0f, 0.5f, -0.001f, 0.1f, -100.0f, 0.0f}, {}, {0, 127, 0, 25, 0, 0},
     false},
    {"GreyNaN", {kNaN, 2.0f, 1.0f, kNaN, 0.0f, 0.5f}, {}, {0, 255, 127, 0, 0, 63}, false},
    {"LinearRange", {-1.0f, 0.0f, 0.5f, 1.0f, 2.0f, kNaN}, {"-L", "0", "-H", "1"},
     {0, 2, 128, 255, 1, 0}, true},
    {"NegativeLow", {-1.0f, 0.0f, 1.0f, -2.0f, 2.0f, 0.5f}, {"-L", "-1", "-H", "1"},
     {2, 128, 255, 0, 1, 191}, true},
    {"EqualEndsAreGrey", {0.0f, 0.5f, 0.999f, 0.25f, 0.1f, 0.75f}, {"-L", "0", "-H", "0"},
     {0, 127, 254, 63, 25, 191}, false},
    {"HighBelowLowIsGrey", {0.0f, 0.5f, 0.999f, 0.25f, 0.1f, 0.75f}, {"-L", "1", "-H", "0.5"},
     {0, 127, 254, 63, 25, 191}, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, ImageToGif, ::testing::ValuesIn(kToGifCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageToGifProgram, ThreePlanesGiveTheFirst) {
    TempDir dir;
    WriteFile(dir.file("in.bin"), ImageBytes(2, 1, 3, {0.5f, 0.25f, 9.0f, 9.0f, 7.0f, 7.0f}));
    ExpectQuietSuccess(
        kolv_test::Run("KOLV_CvtImageToGif", {"-i", "in.bin", "-o", "out.gif"}, In(dir)));
    EXPECT_EQ(Decode(dir.file("out.gif")).index, (std::vector<int>{127, 63}));
}

TEST(ImageToGifProgram, ColourTableFile) {
    TempDir dir;
    WriteFile(dir.file("in.bin"), ImageBytes(2, 2, 1, {0.25f, 0.75f, 2.0f, 0.5f}));
    WriteFile(dir.file("t.txt"), "0 0 0.5 9 8 7\n1 0.5 1 100 150 200\n");
    const RunResult r = kolv_test::Run(
        "KOLV_CvtImageToGif", {"-i", "in.bin", "-o", "out.gif", "-c", "t.txt"}, In(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "KOLV_ColorTable: t.txt has 2 slots defined.\nKOLV_ColorTable: t.txt is in order.\n");
    const Decoded d = Decode(dir.file("out.gif"));
    EXPECT_EQ(d.index, (std::vector<int>{0, 1, 0, 1}));  // 0.5: the upper middle first
    EXPECT_EQ(Colour(d, 0), (std::vector<int>{9, 8, 7}));
    EXPECT_EQ(Colour(d, 1), (std::vector<int>{100, 150, 200}));
    EXPECT_EQ(Colour(d, 5), (std::vector<int>{5, 10, 250}));
}

struct FailCase {
    const char* name;
    std::vector<std::string> args;
    std::string err;     // the whole standard error
    std::string output;  // a file that must not exist afterwards ("" for none)
};

void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.name;
}

// Each run of a failing case: its message, status 1, nothing on stdout, no
// output file.
class FailingRun : public ::testing::TestWithParam<std::pair<const char*, FailCase>> {};

TEST_P(FailingRun, MessageStatusOneNoOutput) {
    const char* program = GetParam().first;
    const FailCase& c = GetParam().second;
    TempDir dir;
    WriteFile(dir.file("in.bin"), ImageBytes(3, 2, 1, {0, 1, 2, 3, 4, 5}));
    WriteFile(dir.file("empty.bin"), ImageBytes(0, 0, 1, {}));
    WriteFile(dir.file("flat.bin"), ImageBytes(3, 2, 0, {}));
    WriteFile(dir.file("labels.bin"), ImageBytes(2, 1, 1, {1, 2}));
    WriteFile(dir.file("bad_slot.txt"), "0 0 1 1 1 1\n256 0 1 1 1 1\n");
    const std::string gif = gif_test::AssembledGif();
    WriteFile(dir.file("in.gif"), gif);
    WriteFile(dir.file("cut_header.gif"), gif.substr(0, 8));
    WriteFile(dir.file("cut_table.gif"), gif.substr(0, 20));
    WriteFile(dir.file("cut_pixels.gif"), gif.substr(0, 56));
    WriteFile(dir.file("noise.gif"), std::string("\x12\x34garbage not a gif at all\xff", 28));
    ByteWriter zero;
    zero.raw("GIF87a").i16(0).i16(0).i8(0).i8(0).i8(0);
    zero.i8(0x2C).i16(0).i16(0).i16(0).i16(0).i8(0).i8(2).i8(1).i8(0x05).i8(0).i8(0x3B);
    zero.save(dir.file("zero.gif"));

    const RunResult r = kolv_test::Run(program, c.args, In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    if (!c.output.empty()) {
        EXPECT_FALSE(Exists(dir.file(c.output))) << c.output;
    }
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

const std::pair<const char*, FailCase> kFailCases[] = {
    {"KOLV_CvtImageToGif",
     {"MissingInput", {"-i", "nope.bin", "-o", "out.gif"},
      "Could not open file nope.bin\n", "out.gif"}},
    {"KOLV_CvtImageToGif",
     {"UnwritableOutput", {"-i", "in.bin", "-o", "no/out.gif"},
      "Error: Can not open gif image no/out.gif for write.", ""}},
    {"KOLV_CvtImageToGif",
     {"FullDisk", {"-i", "in.bin", "-o", "/dev/full"}, "Error: Could not write to /dev/full\n",
      ""}},
    {"KOLV_CvtImageToGif",
     {"ZeroByZeroImage", {"-i", "empty.bin", "-o", "out.gif"},
      "Error: Can not write gif image out.gif of 0 x 0 pixels.", "out.gif"}},
    {"KOLV_CvtImageToGif",
     {"NoPlanes", {"-i", "flat.bin", "-o", "out.gif"},
      "Error: Can not write gif image out.gif of 3 x 2 pixels.", "out.gif"}},
    {"KOLV_CvtImageToGif",
     {"MissingTable", {"-i", "in.bin", "-o", "out.gif", "-c", "nope.txt"},
      "Error: Could not open color table nope.txt\n", "out.gif"}},
    {"KOLV_CvtImageToGif",
     {"BadSlotInTable", {"-i", "in.bin", "-o", "out.gif", "-c", "bad_slot.txt"},
      "Error: Array index 256 is out of bounds. Max is 255", "out.gif"}},
    {"KOLV_CvtGifToImage",
     {"MissingInput", {"-i", "nope.gif", "-o", "out"},
      "Error: Can not open gif image nope.gif for read.", "out"}},
    {"KOLV_CvtGifToImage",
     {"RandomBytes", {"-i", "noise.gif", "-o", "out"},
      "Error: Can not decode gif image noise.gif.", "out"}},
    {"KOLV_CvtGifToImage",
     {"CutInHeader", {"-i", "cut_header.gif", "-o", "out", "-c"},
      "Error: Can not decode gif image cut_header.gif.", "out_r.bin"}},
    {"KOLV_CvtGifToImage",
     {"CutInColourTable", {"-i", "cut_table.gif", "-o", "out"},
      "Error: Can not decode gif image cut_table.gif.", "out"}},
    {"KOLV_CvtGifToImage",
     {"CutInPixelData", {"-i", "cut_pixels.gif", "-o", "out"},
      "Error: Can not decode gif image cut_pixels.gif.", "out"}},
    {"KOLV_CvtGifToImage",
     {"ZeroByZeroGif", {"-i", "zero.gif", "-o", "out"}, "Error: Can not decode gif image zero.gif.",
      "out"}},
    {"KOLV_CvtGifToImage",
     {"FullDisk", {"-i", "in.gif", "-o", "/dev/full"},
      "Error: Could not write 6 floats to /dev/full\n", ""}},
    {"KOLV_CvtGifToImage",
     {"StopsAtTheFirstFailedWrite", {"-i", "in.gif", "-o", "no/out", "-c"},
      "Error: Could not open file no/out_r.bin\n", ""}},
    {"KOLV_CvtLabelsToGif",
     {"MissingInput", {"nope.bin", "out.gif"}, "Could not open file nope.bin\n",
      "out.gif"}},
    {"KOLV_CvtLabelsToGif",
     {"UnwritableOutput", {"labels.bin", "no/out.gif"},
      "Error: Can not open gif image no/out.gif for write.", ""}},
    {"KOLV_CvtLabelsToGif",
     {"ZeroByZeroImage", {"empty.bin", "out.gif"},
      "Error: Can not write gif image out.gif of 0 x 0 pixels.", "out.gif"}},
    {"KOLV_MakeColorTable",
     {"UnwritableOutput", {"-o", "no/t.txt"}, "Error: Could not open file no/t.txt for write.\n",
      ""}},
    {"KOLV_MakeColorTable",
     {"FullDisk", {"-o", "/dev/full", "-r", "0", "2"}, "Error: Could not write to /dev/full\n",
      ""}},
};
INSTANTIATE_TEST_SUITE_P(Programs, FailingRun, ::testing::ValuesIn(kFailCases),
                         [](const auto& info) {
                             return std::string(info.param.first + 5) + "_" + info.param.second.name;
                         });

// --- KOLV_CvtGifToImage ---------------------------------------------------------

std::vector<float> AssembledIndices(float scale) {
    std::vector<float> v;
    for (int i : gif_test::kAssembledIndex) v.push_back(float(i) / scale);
    return v;
}

std::vector<float> AssembledChannel(int channel, float scale) {
    std::vector<float> v;
    for (int i : gif_test::kAssembledIndex) {
        v.push_back(float(gif_test::kAssembledPalette[i][channel]) / scale);
    }
    return v;
}

TEST(GifToImageProgram, IndicesDividedOrKeptWithOrWithoutHeader) {
    TempDir dir;
    WriteFile(dir.file("in.gif"), gif_test::AssembledGif());
    ExpectQuietSuccess(kolv_test::Run("KOLV_CvtGifToImage", {"-i", "in.gif", "-o", "a"}, In(dir)));
    EXPECT_EQ(ReadFile(dir.file("a")), ImageBytes(3, 2, 1, AssembledIndices(255.0f)));
    ExpectQuietSuccess(
        kolv_test::Run("KOLV_CvtGifToImage", {"-i", "in.gif", "-k", "-o", "b"}, In(dir)));
    EXPECT_EQ(ReadFile(dir.file("b")), ImageBytes(3, 2, 1, AssembledIndices(1.0f)));
    ExpectQuietSuccess(
        kolv_test::Run("KOLV_CvtGifToImage", {"-n", "-i", "in.gif", "-o", "c"}, In(dir)));
    EXPECT_EQ(ReadFile(dir.file("c")), Floats(AssembledIndices(255.0f)));
    EXPECT_EQ(ReadFile(dir.file("c")).size(), 3u * 2u * 4u);
}

TEST(GifToImageProgram, ThreeColourPlanes) {
    TempDir dir;
    WriteFile(dir.file("in.gif"), gif_test::AssembledGif());
    // A base of 300 characters, through directories (a single name has at
    // most 255).
    const std::string base = std::string(99, 'a') + "/" + std::string(99, 'b') + "/" +
                             std::string(100, 'c');
    std::filesystem::create_directories(dir.file(base).substr(0, dir.file(base).rfind('/')));
    ASSERT_EQ(base.size(), 300u);
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        std::vector<std::string> args = {"-c", "-i", "in.gif", "-o", base};
        if (keep) args.push_back("-k");
        ExpectQuietSuccess(kolv_test::Run("KOLV_CvtGifToImage", args, In(dir)));
        const float scale = keep ? 1.0f : 255.0f;
        const char* suffix[3] = {"_r.bin", "_g.bin", "_b.bin"};
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(ReadFile(dir.file(base + suffix[c])),
                      ImageBytes(3, 2, 1, AssembledChannel(c, scale)))
                << suffix[c];
        }
        // Pixel 0 is pure red.
        const float top = keep ? 255.0f : 1.0f;
        EXPECT_EQ(ReadFile(dir.file(base + "_r.bin")).substr(16, 4), Floats({top}));
        EXPECT_EQ(ReadFile(dir.file(base + "_g.bin")).substr(16, 4), Floats({0.0f}));
    }
}

TEST(GifToImageProgram, GifMadeByLibgd) {
    gdImagePtr im = gdImageCreate(2, 2);
    for (int i = 0; i < 4; ++i) gdImageColorAllocate(im, 60 * i, 255 - i, 7 * i);
    const int index[4] = {3, 0, 2, 1};
    for (int i = 0; i < 4; ++i) gdImageSetPixel(im, i % 2, i / 2, index[i]);
    int size = 0;
    void* bytes = gdImageGifPtr(im, &size);
    TempDir dir;
    WriteFile(dir.file("gd.gif"), std::string(static_cast<char*>(bytes), size_t(size)));
    gdFree(bytes);
    gdImageDestroy(im);

    ExpectQuietSuccess(
        kolv_test::Run("KOLV_CvtGifToImage", {"-i", "gd.gif", "-k", "-o", "i.bin"}, In(dir)));
    EXPECT_EQ(ReadFile(dir.file("i.bin")), ImageBytes(2, 2, 1, {3, 0, 2, 1}));
    ExpectQuietSuccess(
        kolv_test::Run("KOLV_CvtGifToImage", {"-i", "gd.gif", "-k", "-c", "-o", "p"}, In(dir)));
    EXPECT_EQ(ReadFile(dir.file("p_r.bin")), ImageBytes(2, 2, 1, {180, 0, 120, 60}));
    EXPECT_EQ(ReadFile(dir.file("p_b.bin")), ImageBytes(2, 2, 1, {21, 0, 14, 7}));
}

// A file is checked as it streams past and then decoded from the file again;
// a pipe cannot be read twice and is held in memory instead.  Both must come
// to the same images and the same messages, sound GIFs and broken ones alike.
TEST(GifToImageProgram, FileAndPipeReadAlike) {
    const std::string good = gif_test::AssembledGif();
    ByteWriter tooLarge;
    tooLarge.raw("GIF87a").i16(-1).i16(-1).i8(0).i8(0).i8(0);
    tooLarge.i8(0x2C).i16(0).i16(0).i16(2).i16(2).i8(0).i8(2).i8(2).i8(0x44).i8(0x01).i8(0);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Cuts in the header, screen, colour table, extensions, descriptor,
    // pixel data, before the data terminator, before the trailer.
    std::vector<Case> cases = {{"Whole", good},
                               {"JunkAfter", good + "junk after"},
                               {"TooLarge", tooLarge.bytes()},
                               {"Empty", ""}};
    for (size_t cut : {4u, 12u, 13u, 20u, 25u, 30u, 42u, 48u, 53u, 56u, 59u, 60u}) {
        cases.push_back({"Cut", good.substr(0, cut)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.bytes.size()) + " bytes");
        TempDir dir;
        WriteFile(dir.file("in.gif"), c.bytes);
        const RunResult fromFile = kolv_test::Run(
            "KOLV_CvtGifToImage", {"-c", "-k", "-i", "in.gif", "-o", "f"}, In(dir));
        kolv_test::RunOptions piped = In(dir);
        piped.input = c.bytes;
        const RunResult fromPipe = kolv_test::Run(
            "KOLV_CvtGifToImage", {"-c", "-k", "-i", "/dev/stdin", "-o", "p"}, piped);
        EXPECT_EQ(fromFile.status, fromPipe.status);
        EXPECT_EQ(fromFile.out, fromPipe.out);
        std::string err = fromPipe.err;
        const size_t at = err.find("/dev/stdin");
        if (at != std::string::npos) err.replace(at, 10, "in.gif");
        EXPECT_EQ(fromFile.err, err);
        EXPECT_EQ(fromFile.status == 0, c.bytes.size() >= 60) << fromFile.err;
        for (const char* suffix : {"_r.bin", "_g.bin", "_b.bin"}) {
            EXPECT_EQ(Exists(dir.file(std::string("f") + suffix)), fromFile.status == 0);
            if (fromFile.status != 0) continue;
            EXPECT_EQ(ReadFile(dir.file(std::string("f") + suffix)),
                      ReadFile(dir.file(std::string("p") + suffix)));
        }
    }
}

// --- KOLV_CvtLabelsToGif ------------------------------------------------------

TEST(LabelsToGifProgram, LabelColours) {
    TempDir dir;
    WriteFile(dir.file("in.bin"), ImageBytes(2, 2, 2, {13, -1, 9.9f, -0.5f, 1, 1, 1, 1}));
    ExpectQuietSuccess(kolv_test::Run("KOLV_CvtLabelsToGif", {"in.bin", "out.gif"}, In(dir)));
    const Decoded d = Decode(dir.file("out.gif"));
    EXPECT_EQ(d.index, (std::vector<int>{3, 255, 9, 0}));
    EXPECT_EQ(Colour(d, 3), (std::vector<int>{0, 255, 255}));
    EXPECT_EQ(Colour(d, 255), (std::vector<int>{0, 0, 0}));
}

TEST(LabelsToGifProgram, UsageUnlessTwoArguments) {
    const std::string self = kolv_test::BinDir() + "/KOLV_CvtLabelsToGif";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"in.bin"}, {"in.bin", "out.gif", "more"}}) {
        TempDir dir;
        const RunResult r = kolv_test::Run("KOLV_CvtLabelsToGif", args, In(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Usage: " + self + " <image> <gif>\n");
        EXPECT_FALSE(Exists(dir.file("out.gif")));
    }
}

// The one program of the family without KOLV_ReadOptions ends a failed
// allocation as the others do: a message and status 1, not an abort.  A
// sanitizer build ends any failed allocation with its own report, so only a
// plain build can run this.
TEST(LabelsToGifProgram, MemoryFailureEndsWithMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs an address-space limit, which the sanitizer build cannot run under";
#else
    TempDir dir;
    // 20000 x 20000 floats (1.6 GB) in a sparse file, against a 1 GB limit.
    WriteFile(dir.file("big.bin"), ImageBytes(20000, 20000, 1, {}));
    std::filesystem::resize_file(dir.file("big.bin"), 16 + 20000ull * 20000 * 4);
    const RunResult r = kolv_test::RunPath(
        "/bin/sh", {"-c", "ulimit -v 1000000; exec \"$0\" big.bin out.gif",
                    kolv_test::BinDir() + "/KOLV_CvtLabelsToGif"},
        In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Not enough memory in KOLV_CvtLabelsToGif\n");
    EXPECT_FALSE(Exists(dir.file("out.gif")));
#endif
}

// --- KOLV_MakeColorTable -------------------------------------------------------

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    return lines;
}

TEST(MakeColorTableProgram, Ranges) {
    struct Case {
        std::vector<std::string> range;
        std::vector<std::pair<size_t, std::string>> lines;
    };
    const Case cases[] = {
        {{"-r", "0", "254"},
         {{0, "0 -99999999 0.000000   0   0   0"},
          {1, "1 254.000000 999999999 255 255 255"},
          {2, "  2 0.000000 1.000000   2   4 253"},
          {255, "255 253.000000 254.000000 255   0   0"}}},
        {{},
         {{0, "0 -99999999 0.000000   0   0   0"},
          {1, "1 1.000000 999999999 255 255 255"},
          {2, "  2 0.000000 0.003937   2   4 253"}}},
        {{"-r", "-127", "127"},  // a negative number stays in the value
         {{0, "0 -99999999 -127.000000   0   0   0"},
          {2, "  2 -127.000000 -126.000000   2   4 253"}}},
        {{"-r", "5"},  // a single number leaves the maximum 0
         {{0, "0 -99999999 5.000000   0   0   0"}, {1, "1 0.000000 999999999 255 255 255"}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> args = {"-o", "t.txt"};
        args.insert(args.end(), c.range.begin(), c.range.end());
        ExpectQuietSuccess(kolv_test::Run("KOLV_MakeColorTable", args, In(dir)));
        const std::string text = ReadFile(dir.file("t.txt"));
        const std::vector<std::string> lines = Lines(text);
        ASSERT_EQ(lines.size(), 256u);
        EXPECT_EQ(text.back(), '\n');
        for (const auto& [at, line] : c.lines) EXPECT_EQ(lines[at], line) << at;
    }
}

TEST(MakeColorTableProgram, LinksNoGifLibrary) {
    // The dynamic section names every shared library a program needs.
    EXPECT_FALSE(kolv_test::Contains(ReadFile(kolv_test::BinDir() + "/KOLV_MakeColorTable"),
                                     "libgd.so"));
    EXPECT_TRUE(kolv_test::Contains(ReadFile(kolv_test::BinDir() + "/KOLV_CvtImageToGif"),
                                    "libgd.so"));
}

}  // namespace

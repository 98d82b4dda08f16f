// The GIF module: what the writers put into a GIF, seen through libgd's own
// decoder; the readers on GIFs made by libgd and assembled byte by byte; and
// every failure with its message.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "KOLV_ColorTable.h"
#include "KOLV_Convert.h"
#include "KOLV_Gif.h"
#include "gif_test_util.h"
#include "kolv_testing.h"
#include "tool_test_util.h"

using gif_test::Colour;
using gif_test::Decode;
using gif_test::Decoded;
using kolv_test::ByteWriter;
using kolv_test::TempDir;
using kolv_test::WriteFile;
using tool_test::Capture;
using tool_test::Captured;
using tool_test::Exists;

namespace {

// A quiet NaN, used to check that NaN pixels come out as index 0 and are never taken as the
// largest value.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// --- writing ----------------------------------------------------------------

struct GreyCase {
    const char* name;
    std::vector<float> values;  // 2 x 2
    // Expected palette indices, row by row, as libgd decodes them from the written file.
    std::vector<int> index;
};

// Parameterised over kGreyCases, so each case runs as its own named test.
class GreyGif : public ::testing::TestWithParam<GreyCase> {};

// The expected indices fit index = value * 255 / max(largest value, 1), truncated, with negatives
// and NaN giving 0. For example, with largest 4, the value 2 gives 2 * 63.75 = 127.5, which
// becomes 127. With largest 0.999, the divisor stays 1, so 0.999 gives 254 rather than 255.
TEST_P(GreyGif, ScalesByTheLargestValue) {
    const GreyCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("g.gif");
    ASSERT_TRUE(KOLV_WriteGif(path.c_str(), 2, 2, c.values.data()));
    // Decodes with libgd, so the test checks the file itself, not the writer's own view of it.
    const Decoded d = Decode(path);
    EXPECT_EQ(d.width, 2);
    EXPECT_EQ(d.height, 2);
    EXPECT_EQ(d.index, c.index);
    ASSERT_EQ(d.colors, 256);
    // The grey palette holds all 256 entries, with entry i being (i, i, i).
    for (int i = 0; i < 256; ++i) EXPECT_EQ(Colour(d, i), (std::vector<int>{i, i, i}));
}

const GreyCase kGreyCases[] = {
    {"BelowOneBy255", {0.0f, 0.5f, 0.999f, 0.25f}, {0, 127, 254, 63}},
    {"UpToFourBy255Quarter", {0.0f, 1.0f, 2.0f, 4.0f}, {0, 63, 127, 255}},
    {"NegativeIsZero", {-1.0f, 0.5f, -0.001f, 0.1f}, {0, 127, 0, 25}},
    {"NaNIsZeroAndNoMaximum", {kNaN, 2.0f, 1.0f, kNaN}, {0, 255, 127, 0}},
    {"AllNegative", {-5.0f, -1.0f, -0.5f, -100.0f}, {0, 0, 0, 0}},
};
// The lambda turns each case's name field into the test-name suffix, for example
// Cases/GreyGif.ScalesByTheLargestValue/AllNegative.
INSTANTIATE_TEST_SUITE_P(Cases, GreyGif, ::testing::ValuesIn(kGreyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected indices show the table's range 0..1 spread over indices 2..255: 0.5 gives 2 + 0.5 *
// 253 = 128.5, which becomes 128. Values above the range give 1, and values below it or NaN give
// 0. The palette written must equal the table's mRed/mGreen/mBlue arrays entry for entry.
TEST(ColourGif, IndicesFromTheTableAndItsPalette) {
    TempDir dir;
    const std::string path = dir.file("c.gif");
    const KOLV_ColorTable linear(0.0f, 1.0f);
    const std::vector<float> values = {-1.0f, 0.0f, 0.5f, 1.0f, 2.0f, kNaN};
    ASSERT_TRUE(KOLV_WriteGif(path.c_str(), &linear, 3, 2, values.data()));
    Decoded d = Decode(path);
    EXPECT_EQ(d.index, (std::vector<int>{0, 2, 128, 255, 1, 0}));
    ASSERT_EQ(d.colors, 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(Colour(d, i), (std::vector<int>{linear.mRed[i], linear.mGreen[i],
                                                  linear.mBlue[i]}));
    }

    // A table read from a file brings its own colours.
    KOLV_ColorTable file(0.0f, 1.0f);
    WriteFile(dir.file("t.txt"), "0 0 1 9 8 7\n1 1 2 100 150 200\n");
    // Capture swallows whatever ReadTxtFile prints, so it does not clutter the test output.
    Capture([&] { ASSERT_TRUE(file.ReadTxtFile(dir.file("t.txt").c_str())); });
    const std::vector<float> more = {0.5f, 1.5f, 3.0f, 2.0f};
    ASSERT_TRUE(KOLV_WriteGif(path.c_str(), &file, 2, 2, more.data()));
    d = Decode(path);
    // Indices 0 and 1 are the two entries given in the file. Entry 2 is checked below against a
    // fixed colour the file does not give.
    EXPECT_EQ(d.index, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(Colour(d, 0), (std::vector<int>{9, 8, 7}));
    EXPECT_EQ(Colour(d, 1), (std::vector<int>{100, 150, 200}));
    EXPECT_EQ(Colour(d, 2), (std::vector<int>{2, 4, 253}));
}

TEST(LabelGif, LabelsModTenAndNegativeBlack) {
    TempDir dir;
    const std::string path = dir.file("l.gif");
    const std::vector<float> values = {13.0f, -1.0f, 9.9f, -0.5f, 0.0f, 7.0f, kNaN, 1e10f};
    ASSERT_TRUE(KOLV_WriteLbl(path.c_str(), 4, 2, values.data()));
    const Decoded d = Decode(path);
    EXPECT_EQ(d.index, (std::vector<int>{3, 255, 9, 0, 0, 7, 0, 7}));
    ASSERT_EQ(d.colors, 256);
    // Only entries 0..9 hold label colours. Entries 10..255, including 255 used for negatives, are
    // black.
    const std::vector<std::vector<int>> palette = {
        {255, 0, 0},     {0, 255, 0}, {0, 0, 255}, {0, 255, 255}, {255, 0, 255},
        {255, 255, 0}, {255, 255, 255}, {170, 0, 0}, {0, 170, 0},   {0, 0, 170}};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Colour(d, i), palette[size_t(i)]) << i;
    for (int i = 10; i < 256; ++i) EXPECT_EQ(Colour(d, i), (std::vector<int>{0, 0, 0})) << i;
}

// 65535 is the largest width a GIF's 16-bit size field holds. The one pixel at 1.0 is also the
// maximum, so it gets index 255.
TEST(GifWriting, WidestImage) {
    TempDir dir;
    const std::string path = dir.file("w.gif");
    std::vector<float> values(65535, 0.0f);
    values[65534] = 1.0f;
    ASSERT_TRUE(KOLV_WriteGif(path.c_str(), 65535, 1, values.data()));
    const Decoded d = Decode(path);
    EXPECT_EQ(d.width, 65535);
    EXPECT_EQ(d.index[65534], 255);
}

TEST(GifWriting, SizesOutsideGifLimitsWriteNothing) {
    TempDir dir;
    const std::string path = dir.file("x.gif");
    const std::vector<float> values(4, 0.0f);
    const KOLV_ColorTable table(0.0f, 1.0f);
    // Zero or negative sizes, and 65536, which is one past the 16-bit GIF field, must each be
    // refused.
    const int sizes[][2] = {{0, 0}, {0, 5}, {5, 0}, {-1, 2}, {65536, 1}, {1, 65536}};
    for (const auto& s : sizes) {
        const std::string expected = "Error: Can not write gif image " + path + " of " +
                                     std::to_string(s[0]) + " x " + std::to_string(s[1]) +
                                     " pixels.";
        // Runs each size through all three writers: grey, table and label. All three must give the
        // same message and write nothing.
        for (int writer = 0; writer < 3; ++writer) {
            bool ok = true;
            const Captured c = Capture([&] {
                ok = writer == 0   ? KOLV_WriteGif(path.c_str(), s[0], s[1], values.data())
                     : writer == 1 ? KOLV_WriteGif(path.c_str(), &table, s[0], s[1], values.data())
                                   : KOLV_WriteLbl(path.c_str(), s[0], s[1], values.data());
            });
            EXPECT_FALSE(ok);
            EXPECT_EQ(c.err, expected);
            EXPECT_EQ(c.out, "");
            // The refusal happens before any file is created, so no empty file is left at path.
            EXPECT_FALSE(Exists(path));
        }
    }
}

// A missing directory fails at open. /dev/full opens but every write fails, which tests the
// write-error path. That message ends in a newline, unlike the open message.
TEST(GifWriting, UnopenableAndFullOutputs) {
    const std::vector<float> values(4, 0.5f);
    bool ok = true;
    Captured c = Capture([&] { ok = KOLV_WriteGif("/nonexistent/x.gif", 2, 2, values.data()); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(c.err, "Error: Can not open gif image /nonexistent/x.gif for write.");
    c = Capture([&] { ok = KOLV_WriteLbl("/dev/full", 2, 2, values.data()); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(c.err, "Error: Could not write to /dev/full\n");
    // The failed write must leave /dev/full in place as a character device.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));  // never removed
}

TEST(GifWriting, FailedWriteRemovesThePartialFile) {
    TempDir dir;
    const std::string path = dir.file("big.gif");
    std::vector<float> values(512 * 512);
    // (i * 7919) % 256 gives every value 0..255 in a scattered order. Since the maximum is 255,
    // each index equals its value, and the output runs past 4096 bytes.
    for (size_t i = 0; i < values.size(); ++i) values[i] = float((i * 7919) % 256);
    // A file size limit makes the write fail part way, as a full disk would.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Ignoring SIGXFSZ turns a write past RLIMIT_FSIZE into a failed write (EFBIG) instead of
    // killing the test process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool ok = true;
    const Captured c = Capture([&] { ok = KOLV_WriteGif(path.c_str(), 512, 512, values.data()); });
    // The limit and handler are restored before any expectation, so later tests and gtest's own
    // output are not cut at 4096 bytes.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(c.err, "Error: Could not write to " + path + "\n");
    // The writer must delete the partly written file after the write error.
    EXPECT_FALSE(Exists(path));
}

// --- reading ----------------------------------------------------------------

TEST(GifReading, AssembledGif) {
    TempDir dir;
    const std::string path = dir.file("a.gif");
    WriteFile(path, gif_test::AssembledGif());
    // keep true returns raw palette indices and 0..255 colour components, while keep false divides
    // both by 255.
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        const float scale = keep ? 1.0f : 255.0f;
        int w = -1, h = -1;
        // The caller owns the returned array. unique_ptr<float[]> frees it with delete[].
        std::unique_ptr<float[]> index(KOLV_ReadGif(path.c_str(), w, h, keep));
        ASSERT_TRUE(index);
        ASSERT_EQ(w, 3);
        ASSERT_EQ(h, 2);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(index[i], float(gif_test::kAssembledIndex[i]) / scale) << i;
        }

        // KOLV_ReadColorGif fills three separate planes through reference parameters. Each holds w
        // * h components, and the caller owns all three.
        float *r = nullptr, *g = nullptr, *b = nullptr;
        w = h = -1;
        ASSERT_TRUE(KOLV_ReadColorGif(path.c_str(), w, h, r, g, b, keep));
        const std::unique_ptr<float[]> red(r), green(g), blue(b);
        ASSERT_EQ(w, 3);
        ASSERT_EQ(h, 2);
        for (size_t i = 0; i < 6; ++i) {
            const auto& c = gif_test::kAssembledPalette[gif_test::kAssembledIndex[i]];
            EXPECT_EQ(red[i], float(c[0]) / scale) << i;
            EXPECT_EQ(green[i], float(c[1]) / scale) << i;
            EXPECT_EQ(blue[i], float(c[2]) / scale) << i;
        }
    }
}

namespace {

// A libgd palette image of random colours with random indices (`index`, row
// by row), written by libgd as the GIF `path`; the caller destroys it.
gdImagePtr WriteRandomPaletteGif(std::mt19937& rng, int width, int height,
                                 const std::string& path, std::vector<int>& index) {
    // A libgd palette image, so each pixel is stored as an index into im->red/green/blue.
    gdImagePtr im = gdImageCreate(width, height);
    for (int i = 0; i < 256; ++i) {
        im->red[i] = int(rng() % 256);
        im->green[i] = int(rng() % 256);
        im->blue[i] = int(rng() % 256);
    }
    // Marks all 256 entries as in use, so the random palette is treated as fully allocated.
    im->colorsTotal = 256;
    index.clear();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            index.push_back(int(rng() % 256));
            // Stores the palette index itself, keeping index in the same row-by-row order the
            // readers return.
            gdImageSetPixel(im, x, y, index.back());
        }
    }
    int size = 0;
    // gdImageGifPtr encodes into a libgd buffer of size bytes. gdFree releases it once it is
    // copied to the file.
    void* bytes = gdImageGifPtr(im, &size);
    WriteFile(path, std::string(static_cast<char*>(bytes), size_t(size)));
    gdFree(bytes);
    return im;
}

}  // namespace

TEST(GifReading, GifMadeByLibgd) {
    // A fixed seed keeps the random palette and pixels the same on every run.
    std::mt19937 rng(3);
    TempDir dir;
    const std::string path = dir.file("gd.gif");
    std::vector<int> index;
    gdImagePtr im = WriteRandomPaletteGif(rng, 5, 3, path, index);

    int w = 0, h = 0;
    // Indices are read raw (keep true) and colours divided (keep false), so both modes are checked
    // on a file libgd wrote.
    std::unique_ptr<float[]> values(KOLV_ReadGif(path.c_str(), w, h, true));
    float *r = nullptr, *g = nullptr, *b = nullptr;
    ASSERT_TRUE(KOLV_ReadColorGif(path.c_str(), w, h, r, g, b, false));
    const std::unique_ptr<float[]> red(r), green(g), blue(b);
    ASSERT_TRUE(values);
    ASSERT_EQ(w, 5);
    ASSERT_EQ(h, 3);
    for (size_t i = 0; i < index.size(); ++i) {
        EXPECT_EQ(values[i], float(index[i]));
        EXPECT_EQ(red[i], float(im->red[index[i]]) / 255.0f);
        EXPECT_EQ(green[i], float(im->green[index[i]]) / 255.0f);
        EXPECT_EQ(blue[i], float(im->blue[index[i]]) / 255.0f);
    }
    gdImageDestroy(im);
}

// Colours are split into the planes four pixels at a time with the rest one
// by one: every row width around those steps, each pixel against its palette
// entry, divided and kept.
TEST(GifReading, ColourPlanesForEveryRowWidth) {
    std::mt19937 rng(7);
    TempDir dir;
    const std::string path = dir.file("w.gif");
    // Widths 1..9 cover every remainder of a four-pixel group at least twice. 67 is 16 groups plus
    // 3.
    for (int width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 67}) {
        SCOPED_TRACE(width);
        const int height = 3;
        std::vector<int> index;
        gdImagePtr im = WriteRandomPaletteGif(rng, width, height, path, index);
        for (bool keep : {false, true}) {
            const float scale = keep ? 1.0f : 255.0f;
            int w = 0, h = 0;
            float *r = nullptr, *g = nullptr, *b = nullptr;
            ASSERT_TRUE(KOLV_ReadColorGif(path.c_str(), w, h, r, g, b, keep));
            const std::unique_ptr<float[]> red(r), green(g), blue(b);
            ASSERT_EQ(w, width);
            ASSERT_EQ(h, height);
            for (size_t i = 0; i < index.size(); ++i) {
                EXPECT_EQ(red[i], float(im->red[index[i]]) / scale) << i;
                EXPECT_EQ(green[i], float(im->green[index[i]]) / scale) << i;
                EXPECT_EQ(blue[i], float(im->blue[index[i]]) / scale) << i;
            }
        }
        gdImageDestroy(im);
    }
}

// A GIF of the given screen and image sizes holding only a little pixel data.
std::string SizedGif(int screenW, int screenH, int w, int h) {
    ByteWriter b;
    // GIF header and logical screen: width, height, then a zero packed byte (no global colour
    // table), background index and aspect. The int16_t casts keep the low 16 bits, so 40000 and
    // 65535 still fit the unsigned fields.
    b.raw("GIF87a").i16(int16_t(screenW)).i16(int16_t(screenH)).i8(0).i8(0).i8(0);
    // Image descriptor (0x2C): left 0, top 0, width, height, and a zero packed byte, so no local
    // colour table.
    b.i8(0x2C).i16(0).i16(0).i16(int16_t(w)).i16(int16_t(h)).i8(0);
    // LZW minimum code size 2, one two-byte data sub-block, the zero block terminator and the 0x3B
    // trailer. Two bytes of data cannot fill a large image.
    b.i8(2).i8(2).i8(0x44).i8(0x01).i8(0).i8(0x3B);
    return b.bytes();
}

struct BadGif {
    const char* name;
    std::string bytes;
    bool allocation;  // the allocation message, else the decode message
};

std::vector<BadGif> BadGifs() {
    const std::string good = gif_test::AssembledGif();
    std::mt19937 rng(5);
    std::string noise(200, '\0');
    // Noise comes from a fixed seed, so the same broken bytes are tested every run.
    for (char& c : noise) c = char(rng());
    std::string wrongIntroducer = good;
    // 0x11 is not 0x21, 0x2C or 0x3B, the introducers for extension, image and trailer.
    wrongIntroducer[25] = 0x11;  // where the first extension starts
    return {
        {"Empty", "", false},
        {"RandomBytes", noise, false},
        {"RandomBytesAfterScreen", "GIF89a" + std::string("\x03\0\x02\0\0\0\0", 7) + noise,
         false},
        {"CutInHeader", good.substr(0, 4), false},
        {"CutInScreen", good.substr(0, 10), false},
        {"CutInColourTable", good.substr(0, 20), false},
        {"CutInExtension", good.substr(0, 30), false},
        {"CutInDescriptor", good.substr(0, 48), false},
        {"CutBeforeData", good.substr(0, 53), false},
        {"CutInPixelData", good.substr(0, 56), false},
        {"CutBeforeTerminator", good.substr(0, 59), false},
        {"UnknownBlock", wrongIntroducer, false},
        {"TrailerWithoutImage", good.substr(0, 25) + "\x3B", false},
        {"ZeroByZeroImage", SizedGif(0, 0, 0, 0), false},
        {"ZeroByZeroScreen", SizedGif(0, 0, 2, 2), false},
        {"ImageOutsideScreen", SizedGif(2, 2, 4, 4), false},
        {"PixelDataFarTooShort", SizedGif(40000, 40000, 40000, 40000), false},
        {"ScreenBeyondImageLimit", SizedGif(65535, 65535, 2, 2), true},
        {"ImageBeyondImageLimit", SizedGif(65535, 65535, 65535, 65535), true},
    };
}

// Every broken file must fail both readers with the same message, print nothing on stdout and
// leave the outputs alone. The cases show a 65535 x 65535 screen gives the allocation message even
// with a 2 x 2 image, while 40000 x 40000 gives the decode message.
TEST(GifReading, BrokenFilesFailWithAMessage) {
    TempDir dir;
    const std::string path = dir.file("bad.gif");
    for (const BadGif& bad : BadGifs()) {
        SCOPED_TRACE(bad.name);
        WriteFile(path, bad.bytes);
        const std::string expected =
            bad.allocation ? "Error: Can not allocate space for " + path + "."
                           : "Error: Can not decode gif image " + path + ".";
        // -7 cannot come from any GIF, so it proves w and h are left untouched on failure.
        int w = -7, h = -7;
        float sentinel = 0.0f;
        // A non-null start value, so the null check proves the reader returned nullptr instead of
        // just leaving values unset.
        float* values = &sentinel;
        Captured c = Capture([&] { values = KOLV_ReadGif(path.c_str(), w, h, false); });
        EXPECT_EQ(values, nullptr);
        EXPECT_EQ(c.err, expected);
        EXPECT_EQ(c.out, "");
        EXPECT_EQ(w, -7);
        EXPECT_EQ(h, -7);

        float *r = nullptr, *g = nullptr, *b = nullptr;
        bool ok = true;
        c = Capture([&] { ok = KOLV_ReadColorGif(path.c_str(), w, h, r, g, b, true); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(c.err, expected);
        EXPECT_EQ(r, nullptr);
    }
}

TEST(GifReading, NothingAfterTheFirstImageIsNeeded) {
    TempDir dir;
    const std::string path = dir.file("a.gif");
    const std::string good = gif_test::AssembledGif();
    // One input drops the trailer and the other adds bytes after it. Both must decode, since
    // reading stops at the first image.
    for (const std::string& bytes : {good.substr(0, good.size() - 1), good + "junk after"}) {
        WriteFile(path, bytes);
        int w = 0, h = 0;
        std::unique_ptr<float[]> values(KOLV_ReadGif(path.c_str(), w, h, true));
        ASSERT_TRUE(values);
        EXPECT_EQ(values[3], 3.0f);
    }
}

// A missing file gives the same open message from both readers, with no trailing newline.
TEST(GifReading, MissingFile) {
    int w = 0, h = 0;
    float* values = nullptr;
    Captured c = Capture([&] { values = KOLV_ReadGif("/nonexistent/a.gif", w, h, true); });
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(c.err, "Error: Can not open gif image /nonexistent/a.gif for read.");
    float *r = nullptr, *g = nullptr, *b = nullptr;
    bool ok = true;
    c = Capture([&] { ok = KOLV_ReadColorGif("/nonexistent/a.gif", w, h, r, g, b, true); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(c.err, "Error: Can not open gif image /nonexistent/a.gif for read.");
}

// --- one plane as an image binary file ---------------------------------------------

TEST(WriteChannel, WithAndWithoutHeader) {
    TempDir dir;
    const std::vector<float> values = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(WriteChannel(values.data(), 3, 2, dir.file("h.bin").c_str(), true));
    // With the header, the file equals ImageBytes for one plane of 3 x 2. Without it, the file
    // equals the same bytes less their first 16, so the header is 16 bytes.
    EXPECT_EQ(kolv_test::ReadFile(dir.file("h.bin")), tool_test::ImageBytes(3, 2, 1, values));
    ASSERT_TRUE(WriteChannel(values.data(), 3, 2, dir.file("n.bin").c_str(), false));
    EXPECT_EQ(kolv_test::ReadFile(dir.file("n.bin")),
              tool_test::ImageBytes(3, 2, 1, values).substr(16));
    bool ok = true;
    const Captured c =
        Capture([&] { ok = WriteChannel(values.data(), 3, 2, "/nonexistent/x.bin", true); });
    EXPECT_FALSE(ok);
    // Only checks that some error is printed, not its wording.
    EXPECT_NE(c.err, "");
}

}  // namespace

// The library of the GSF programs in-process: conversions of the exporter,
// channel header blocks both ways, the image header check, the combiner's
// LUT definition reader, colour cube, class lists, both command lines and
// the removal of a failed run's outputs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GSF.h"
#include "GSFFeature.h"
#include "GsfCombine.h"
#include "GsfExportChannels.h"
#include "GsfPrograms.h"
#include "KOLV_Fast.h"
#include "gsf_fixture.h"
#include "kolv_testing.h"

namespace {

using kolv_test::ByteWriter;
using kolv_test::Captured;
using kolv_test::TempDir;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A handle on the heap (it is large), zeroed.
std::unique_ptr<_GSFType> NewHandle() { return std::make_unique<_GSFType>(); }

// A stream holding `text`, read from its start.
struct TextStream {
    explicit TextStream(const std::string& text) : file(tmpfile()) {
        fwrite(text.data(), 1, text.size(), file);
        rewind(file);
    }
    ~TextStream() { fclose(file); }
    FILE* file;
};

std::vector<char*> Argv(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    return argv;
}

// ---------------------------------------------------------------------------
// Conversions

TEST(GsfExportConversion, BytesAndShortsByStorageType) {
    struct Case {
        int storage;
        float min, max, value;
        int byte, shortValue;
    } cases[] = {
        // Scaled by the range, low bits kept: 331 K is 256, written 0.
        {GSF_FLOAT, 180, 330, 255.0f, 127, 32767},
        {GSF_FLOAT, 180, 330, 330.0f, 255, 65535},
        {GSF_FLOAT, 180, 330, 331.0f, 0, 435},
        {GSF_SCALED_SHORT, 180, 330, 179.0f, 255, 65100},  // -1.7 -> -1
        {GSF_SCALED_BYTE, 0, 1, 0.5f, 127, 32767},
        // Unscaled types: the value itself (shorts), or as 8 bits.
        {GSF_UNSCALED_BYTE, 0, 0, 200.0f, 200, 200},
        {GSF_UNSCALED_BYTE, 0, 0, 300.0f, 44, 300},
        {GSF_UNSCALED_SHORT, 0, 0, 65535.0f, 255, 65535},
        {GSF_UNSCALED_SHORT, 0, 0, 1000.0f, 3, 1000},
        {GSF_UNSCALED_SHORT, 0, 0, 70000.0f, 16, 4464},
        // No value range (look-up-table channels) and NaN: defined results.
        {GSF_FLOAT, 0, 0, 5.0f, 255, 65535},
        {GSF_FLOAT, 180, 330, kNaN, 0, 0},
    };
    for (const Case& c : cases) {
        unsigned char byte = 1;
        uint16_t shortValue = 1;
        gsf_export::ConvertToBytes(&c.value, 1, c.storage, c.min, c.max, &byte);
        gsf_export::ConvertToShorts(&c.value, 1, c.storage, c.min, c.max, &shortValue);
        EXPECT_EQ(byte, c.byte) << c.storage << " " << c.value;
        EXPECT_EQ(shortValue, c.shortValue) << c.storage << " " << c.value;
    }
}

// A whole line as bytes and as shorts.
struct ConvertedLine {
    std::vector<unsigned char> bytes;
    std::vector<uint16_t> shorts;
};

ConvertedLine ConvertLine(const std::vector<float>& line, int storage, float min, float max) {
    ConvertedLine out{std::vector<unsigned char>(line.size()), std::vector<uint16_t>(line.size())};
    const int count = static_cast<int>(line.size());
    gsf_export::ConvertToBytes(line.data(), count, storage, min, max, out.bytes.data());
    gsf_export::ConvertToShorts(line.data(), count, storage, min, max, out.shorts.data());
    return out;
}

// A whole line goes through the four-at-a-time path; one value at a time
// through the plain loop.  Every pixel must come out the same, at the edges
// of the range, the special values and the tail that is not a multiple of 4.
TEST(GsfExportConversion, LineMatchesValueByValue) {
    std::vector<float> line = {kNaN, INFINITY, -INFINITY, -0.0f, 0.0f, 1e30f, -1e30f,
                               2147483648.0f, -2147483904.0f, 179.99998f, 180.0f, 330.0f,
                               330.00003f, 65535.0f, 65536.0f, -1.0f, 0.99999994f};
    for (int k = 0; k < 600; ++k) line.push_back(150.0f + 0.37f * static_cast<float>(k));
    const struct {
        int storage;
        float min, max;
    } kinds[] = {{GSF_FLOAT, 180, 330},       {GSF_SCALED_SHORT, 180, 330},
                 {GSF_SCALED_BYTE, 0, 1},     {GSF_FLOAT, 0, 0},
                 {GSF_FLOAT, 330, 180},       {GSF_UNSCALED_BYTE, 0, 0},
                 {GSF_UNSCALED_SHORT, 0, 0}};
    for (const auto& kind : kinds) {
        const int count = static_cast<int>(line.size());
        const ConvertedLine whole = ConvertLine(line, kind.storage, kind.min, kind.max);
        const std::vector<unsigned char>& bytes = whole.bytes;
        const std::vector<uint16_t>& shorts = whole.shorts;
        for (int p = 0; p < count; ++p) {
            unsigned char byte;
            uint16_t shortValue;
            gsf_export::ConvertToBytes(&line[p], 1, kind.storage, kind.min, kind.max, &byte);
            gsf_export::ConvertToShorts(&line[p], 1, kind.storage, kind.min, kind.max,
                                        &shortValue);
            ASSERT_EQ(bytes[p], byte) << kind.storage << " pixel " << p;
            ASSERT_EQ(shorts[p], shortValue) << kind.storage << " pixel " << p;
        }
    }
}

// The vector paths multiply by the reciprocal of the range and divide only
// where that could truncate differently: every path must give the plain
// loop's bytes and shorts, above all for values whose quotient is an integer
// or lies within a few units of one, for ranges without a usable reciprocal,
// and for lines of every length around the vector widths.
TEST(GsfExportConversion, EveryPathMatchesThePlainLoop) {
    const KOLV_FastTier before = KOLV_FastLevel();
    const struct {
        int storage;
        float min, max;
    } kinds[] = {{GSF_SCALED_SHORT, 180, 330},  {GSF_FLOAT, -1.5f, 2.25f},
                 {GSF_SCALED_BYTE, 0, 1},       {GSF_FLOAT, 0.1f, 0.7f},
                 {GSF_FLOAT, 0, 0},             {GSF_FLOAT, 330, 180},
                 {GSF_FLOAT, 1e-40f, 3e-40f},   {GSF_FLOAT, -3e38f, 3e38f},
                 {GSF_FLOAT, 1000, 1000.001f},  {GSF_FLOAT, -1e9f, 1e9f},
                 {GSF_UNSCALED_BYTE, 0, 0},     {GSF_UNSCALED_SHORT, 0, 0},
                 // 49 * (1 / 49) is just below 1: the top of the range must
                 // still give 255 and 65535.
                 {GSF_SCALED_SHORT, 0, 49},     {GSF_FLOAT, -49, 0}};
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (const auto& kind : kinds) {
        std::vector<float> line = {kNaN, INFINITY, -INFINITY, -0.0f, 0.0f, 1e30f, -1e30f,
                                   2147483648.0f, -2147483904.0f, 4294967296.0f, 65535.0f,
                                   65536.0f, -1.0f, 3e38f, -3e38f, 1e-45f};
        const double range = static_cast<double>(kind.max - kind.min);
        // Values at the edges between stored numbers of both sizes, a few
        // units in the last place either way.
        for (double levels : {255.0, 65535.0}) {
            const int step = levels > 255.0 ? 97 : 1;
            for (int k = -3; k <= static_cast<int>(levels) + 3; k += step) {
                float v = static_cast<float>(kind.min + k * range / levels);
                for (int u = 0; u < 4; ++u) v = nextafterf(v, -INFINITY);
                for (int u = 0; u < 9; ++u, v = nextafterf(v, INFINITY)) line.push_back(v);
            }
        }
        // Every stored value of a 16-bit channel, decoded as the reader does.
        const float stepSize = static_cast<float>(range / 65535.0);
        for (int n = 0; n < 65536; ++n) line.push_back(static_cast<float>(n) * stepSize + kind.min);
        for (int n = 0; n < 20000; ++n) {
            const uint32_t bits = next();
            float v;
            memcpy(&v, &bits, sizeof v);
            line.push_back(n % 2 ? v : kind.min + static_cast<float>(next() % 100000) * 0.01f);
        }
        const int count = static_cast<int>(line.size());
        KOLV_SetFastLevel(KOLV_FastTier::Plain);
        const ConvertedLine plain = ConvertLine(line, kind.storage, kind.min, kind.max);
        const std::vector<unsigned char>& bytes = plain.bytes;
        const std::vector<uint16_t>& shorts = plain.shorts;
        for (KOLV_FastTier path :
             {KOLV_FastTier::Sse2, KOLV_FastTier::Avx2, KOLV_FastTier::Avx512}) {
            // A tier the machine lacks would only repeat a narrower one.
            KOLV_SetFastLevel(path);
            if (KOLV_FastLevel() != path) continue;
            // Offsets and lengths that end inside and outside the vectors.
            for (int from : {0, 1, 5, 13}) {
                for (int length : {count - from, 7, 15, 16, 17, 31, 33}) {
                    std::vector<unsigned char> b(static_cast<size_t>(length) + 1, 0xA5);
                    std::vector<uint16_t> sh(static_cast<size_t>(length) + 1, 0xA5A5);
                    gsf_export::ConvertToBytes(&line[from], length, kind.storage, kind.min,
                                               kind.max, b.data());
                    gsf_export::ConvertToShorts(&line[from], length, kind.storage, kind.min,
                                                kind.max, sh.data());
                    ASSERT_EQ(b[length], 0xA5);
                    ASSERT_EQ(sh[length], 0xA5A5);
                    for (int p = 0; p < length; ++p) {
                        ASSERT_EQ(b[p], bytes[from + p])
                            << KOLV_FastName(path) << " " << kind.storage << " " << kind.min
                            << " " << kind.max << " value " << line[from + p];
                        ASSERT_EQ(sh[p], shorts[from + p])
                            << KOLV_FastName(path) << " " << kind.storage << " " << kind.min
                            << " " << kind.max << " value " << line[from + p];
                    }
                }
            }
        }
    }
    KOLV_SetFastLevel(before);
}

TEST(GsfProgramsNumbers, TruncateAndParse) {
    EXPECT_EQ(GsfTruncate(-1.7), -1);
    EXPECT_EQ(GsfTruncate(2.9), 2);
    EXPECT_EQ(GsfTruncate(std::nan("")), 0);
    EXPECT_EQ(GsfTruncate(1e20), INT32_MAX);
    EXPECT_EQ(GsfTruncate(-1e20), INT32_MIN);
    int v = 0;
    EXPECT_TRUE(GsfParseInt(" 12 ", &v));
    EXPECT_EQ(v, 12);
    EXPECT_TRUE(GsfParseInt("-3", &v));
    EXPECT_EQ(v, -3);
    for (const char* bad : {"", "x", "1x", "1.5", "99999999999"}) EXPECT_FALSE(GsfParseInt(bad, &v)) << bad;
}

// ---------------------------------------------------------------------------
// Channel header blocks

std::string HeaderBlock(_GSFType* gsf, int slot, int size) {
    TextStream out("");
    EXPECT_EQ(writeGSFChannelHeader(gsf, slot, size, "out.3", out.file), GsfHeaderWrite::Written);
    rewind(out.file);
    std::string text;
    int c;
    while ((c = getc(out.file)) != EOF) text += static_cast<char>(c);
    return text;
}

TEST(GsfChannelHeader, BlocksByOutputSizeAndStorage) {
    auto gsf = NewHandle();
    gsf->NumChannels = GSF_MAX_CHANNELS;
    gsf->NumLines = 20;
    gsf->PixelsPerLine = 100;
    GSFChannel& c = gsf->Channels[3];
    strcpy(c.Label, "Band 31");
    c.Wavelength = 11.03f;
    c.Units = GSF_UNITS_KELVIN;
    c.Max = 330.0f;
    c.Min = 180.0f;
    const std::string head =
        "File: out.3\nChannel Band 31\nLines 20 Pixels 100\nWavelength 11.030000\n"
        "Units: Degree Kelvin\nScale range Max 330.000000 Min 180.000000\n";
    struct Case {
        int storage, size;
        std::string storageLines;
    } cases[] = {
        {GSF_SCALED_SHORT, GSF_OUTPUT_FLOAT,
         "Pixels written as Float values, no unscaling necessary\n"},
        {GSF_UNSCALED_BYTE, GSF_OUTPUT_BYTE,
         "Pixels written as unsigned byte values, no unscaling necessary\n"},
        {GSF_UNSCALED_SHORT, GSF_OUTPUT_BYTE,
         "Pixels written as unsigned byte values:  Unscaling expression: \n"
         "Value = 65535.0 * Pixel / 255.0\n"},
        {GSF_FLOAT, GSF_OUTPUT_BYTE,
         "Pixels written as unsigned byte values:  Unscaling expression: \n"
         "Value = 180.000000 + Pixel * (330.000000 - 180.000000)/255.0\n"},
        {GSF_UNSCALED_SHORT, GSF_OUTPUT_SHORT,
         "Pixels written as unsigned short values, no unscaling necessary\n"},
        {GSF_UNSCALED_BYTE, GSF_OUTPUT_SHORT,
         "Pixels written as unsigned short values, no unscaling necessary\n"},
        {GSF_SCALED_BYTE, GSF_OUTPUT_SHORT,
         "Pixels written as unsigned short values:  Unscaling expression: \n"
         "Value = 180.000000 + Pixel * (330.000000 - 180.000000)/65535.0\n"},
    };
    for (const Case& k : cases) {
        c.StorageType = k.storage;
        EXPECT_EQ(HeaderBlock(gsf.get(), 3, k.size), head + k.storageLines)
            << k.storage << " " << k.size;
    }

    // Every units code, the old spelling kept.
    const char* units[] = {"None", "Degree Kelvin", "Percent Albedo", "Reflectance",
                           "Degree Celcius", "None (Look up Table)", "None (Daytime)",
                           "Radiance(W/m^2/micron/steradian)", "Unknown"};
    for (int code = 0; code <= 8; ++code) {
        c.Units = code == 8 ? 42 : code;
        EXPECT_TRUE(kolv_test::Contains(HeaderBlock(gsf.get(), 3, GSF_OUTPUT_FLOAT),
                                        std::string("\nUnits: ") + units[code] + "\n"))
            << code;
    }

    // A label filling its whole field, and a size no output has.
    memset(c.Label, 'x', sizeof c.Label);
    EXPECT_TRUE(kolv_test::Contains(HeaderBlock(gsf.get(), 3, GSF_OUTPUT_FLOAT),
                                    "Channel " + std::string(GSF_LABEL_SIZE, 'x') + "\n"));
    TextStream out("");
    GsfHeaderWrite result = GsfHeaderWrite::Written;
    EXPECT_EQ(Captured([&] { result = writeGSFChannelHeader(gsf.get(), 3, 4, "x", out.file); }),
              "Illegal output size ");
    EXPECT_EQ(result, GsfHeaderWrite::IllegalSize);
}

TEST(GsfChannelHeader, LabelsReadBackFromSevenLineBlocks) {
    const std::string block1 = "File: o.1\nChannel Band 1\nL\nW\nU\nS\nP\n";
    const std::string block2 = "File: o.4\r\nChannel  two words \r\nL\nW\nU\nS\nP";
    TextStream in(block1 + block2 + "\n" + "File: o.5\nChannel x\nL\n");
    std::string label;
    EXPECT_EQ(GsfReadChannelHeaderLabel(in.file, &label), GsfHeaderRead::Label);
    EXPECT_EQ(label, "Band 1");
    EXPECT_EQ(GsfReadChannelHeaderLabel(in.file, &label), GsfHeaderRead::Label);
    EXPECT_EQ(label, " two words ");
    EXPECT_EQ(GsfReadChannelHeaderLabel(in.file, &label), GsfHeaderRead::EndsEarly);
    EXPECT_EQ(GsfReadChannelHeaderLabel(in.file, &label), GsfHeaderRead::EndsEarly);

    TextStream noBlank("File: o.1\nChannel\nL\nW\nU\nS\nP\n");
    EXPECT_EQ(GsfReadChannelHeaderLabel(noBlank.file, &label), GsfHeaderRead::NoBlank);
}

// ---------------------------------------------------------------------------
// Image binary headers

TEST(GsfImageHeaderCheck, OrdersSizesAndLength) {
    TempDir dir;
    const std::string path = dir.file("image.bin");
    struct Case {
        bool reversed;
        int32_t magic, width, height, depth;
        int floats;  // pixels present
        GsfImageCheck expected;
    } cases[] = {
        {false, 0xABCD, 3, 2, 2, 12, GsfImageCheck::Ok},
        {true, 0xABCD, 3, 2, 2, 12, GsfImageCheck::Ok},
        {false, 0xABCD, 3, 2, 2, 13, GsfImageCheck::Ok},  // bytes after the pixels
        {false, 0xABCD, 3, 2, 2, 11, GsfImageCheck::Bad},
        {true, 0xABCD, 3, 2, 2, 11, GsfImageCheck::Bad},
        {false, 0xABCE, 3, 2, 2, 12, GsfImageCheck::Bad},
        {false, 0xABCD, 0, 2, 2, 0, GsfImageCheck::Bad},
        {false, 0xABCD, 3, -2, 2, 0, GsfImageCheck::Bad},
        {false, 0xABCD, 3, 2, 0, 0, GsfImageCheck::Bad},
        // Sizes whose product does not fit 64 bits.
        {false, 0xABCD, INT32_MAX, INT32_MAX, INT32_MAX, 4, GsfImageCheck::Bad},
    };
    for (const Case& c : cases) {
        ByteWriter w(c.reversed);
        w.i32(c.magic).i32(c.width).i32(c.height).i32(c.depth);
        for (int k = 0; k < c.floats; ++k) w.f32(static_cast<float>(k));
        w.save(path);
        GsfImageHeader header;
        EXPECT_EQ(GsfReadImageHeader(path.c_str(), &header), c.expected)
            << c.reversed << " " << c.width << " " << c.floats;
        if (c.expected == GsfImageCheck::Ok) {
            EXPECT_EQ(header.swapped, c.reversed);
            EXPECT_EQ(header.width, 3);
            EXPECT_EQ(header.depth, 2);
            EXPECT_EQ(GsfImageRowOffset(header, 1, 1), 16 + (1 * 2 + 1) * 12);
        }
    }
    kolv_test::WriteFile(path, "ab");
    GsfImageHeader header;
    EXPECT_EQ(GsfReadImageHeader(path.c_str(), &header), GsfImageCheck::Bad);
    EXPECT_EQ(GsfReadImageHeader(dir.file("none.bin").c_str(), &header),
              GsfImageCheck::CannotOpen);
}

// ---------------------------------------------------------------------------
// LUT definition files

struct WriteHandle {
    WriteHandle() : gsf(NewHandle()) {
        GSFInitNewWriteOnlyFile(gsf.get(), 7, "", 2001, 172, 1, 4, 0, 0, 1, 705.0f, 1000.0f);
    }
    ~WriteHandle() { GSFFreeLUTs(gsf.get()); }
    std::unique_ptr<_GSFType> gsf;
};

TEST(GsfCombineLut, LineKinds) {
    TextStream in("name\n\n   \t\n# comment\r\nlast");
    std::string line;
    EXPECT_EQ(gsf_combine::ReadLutLine(in.file, &line), 4);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(gsf_combine::ReadLutLine(in.file, &line), 0) << k;
    // The last line has no line end: its last character stays.
    EXPECT_EQ(gsf_combine::ReadLutLine(in.file, &line), 4);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(gsf_combine::ReadLutLine(in.file, &line), -1);
}

TEST(GsfCombineLut, TablesEntriesAndColours) {
    TempDir dir;
    const std::string path = dir.file("classes.lut");
    // Two tables, comments and blank lines among them, the last line without
    // a line end, one entry without a label.
    kolv_test::WriteFile(path, kolv_test::kGsfLutTwoTables);
    WriteHandle w;
    GSFAddLUT(w.gsf.get(), 7, 1, "kept");
    GSFLut* last = gsf_combine::ReadLUT(path.c_str(), w.gsf.get());
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->Label, "Grey levels");
    ASSERT_EQ(GSFFetchNumLuts(w.gsf.get()), 3);
    // The LUT already there is renumbered 0, the new ones follow.
    GSFLut* kept = GSFFetchFirstLut(w.gsf.get());
    GSFLut* surface = kept->Next;
    EXPECT_EQ(kept->Key, 0);
    EXPECT_EQ(surface->Key, 1);
    EXPECT_EQ(last->Key, 2);
    EXPECT_STREQ(surface->Label, "Surface");
    ASSERT_EQ(surface->NumLUTValues, 2);
    EXPECT_EQ((std::vector<int>{surface->Entries[0].R, surface->Entries[0].G,
                                surface->Entries[0].B}),
              (std::vector<int>{0, 0, 255}));
    EXPECT_STREQ(surface->Entries[0].Label, "water");
    EXPECT_EQ((std::vector<int>{surface->Entries[1].R, surface->Entries[1].G,
                                surface->Entries[1].B}),
              (std::vector<int>{255, 255, 0}));
    EXPECT_STREQ(surface->Entries[1].Label, "land");
    // 100.4 of 0 to 100 is 256, stored as 0; 50 is 127.
    EXPECT_EQ((std::vector<int>{last->Entries[2].R, last->Entries[2].G, last->Entries[2].B}),
              (std::vector<int>{0, 127, 0}));
    EXPECT_STREQ(last->Entries[2].Label, "top");
    EXPECT_STREQ(last->Entries[0].Label, "");
    EXPECT_STREQ(last->Entries[1].Label, "mid");
    EXPECT_EQ(last->Entries[1].R, 51);

    // Read again (the next band): the three LUTs are renumbered 0 to 2 and
    // the two tables come again as 3 and 4.
    last = gsf_combine::ReadLUT(path.c_str(), w.gsf.get());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Key, 4);
    EXPECT_EQ(GSFFetchNumLuts(w.gsf.get()), 5);
}

TEST(GsfCombineLut, Failures) {
    TempDir dir;
    const std::string path = dir.file("bad.lut");
    struct Case {
        std::string text, message;
    } cases[] = {
        // The end of the file inside a table: the line of the failed read.
        {"T\n0 1\n2\n0 0 1 0 : water\n", "error parsing LUT file line 5\n"},
        {"# only\nT\n0 1\n", "error parsing LUT file line 4\n"},
        {"T\n0 1\n3\n1 1 1 0 : a\n\n# c\n", "error parsing LUT file line 7\n"},
        // No table at all.
        {"", "error parsing LUT file line 1\n"},
        {"# nothing\n\n", "error parsing LUT file line 3\n"},
        // Lines that do not parse, read as they come.
        {"T\n1 1\n1\n0 0 0 0 : a\n", "error parsing LUT file line 2\n"},
        {"T\n\n0 1\n1\n", "error parsing LUT file line 2\n"},
        {"T\n0 1\nmany\n", "error parsing LUT file line 3\n"},
        {"T\n0 1\n-1\n", "error parsing LUT file line 3\n"},
        {"T\n0 1\n2\n0 0 1 0 : a\n0 0 x 1 : b\n", "error parsing LUT file line 5\n"},
    };
    for (const Case& c : cases) {
        kolv_test::WriteFile(path, c.text);
        WriteHandle w;
        GSFLut* lut = reinterpret_cast<GSFLut*>(1);
        EXPECT_EQ(Captured([&] { lut = gsf_combine::ReadLUT(path.c_str(), w.gsf.get()); }),
                  c.message)
            << c.text;
        EXPECT_EQ(lut, nullptr);
    }
    WriteHandle w;
    EXPECT_EQ(Captured([&] { gsf_combine::ReadLUT(dir.file("none.lut").c_str(), w.gsf.get()); }),
              "Cannot open LUT definition file " + dir.file("none.lut") + "\n");
}

// A handle nearly full of LUTs (gsf_combine reads the LUT file once per band:
// many tables and many bands) once took further tables under keys and a
// count that wrapped to negative values, and wrote an output file that could
// not be read back.  The table that would pass the 16-bit limit is refused
// at its count line; the tables before it stay.
TEST(GsfCombineLut, TablesBeyondSixteenBitKeysAreRefused) {
    TempDir dir;
    const std::string path = dir.file("three.lut");
    kolv_test::WriteFile(path, "a\n0 1\n0\nb\n0 1\n0\nc\n0 1\n0\n");
    WriteHandle w;
    // 32765 LUTs linked by hand (adding them one by one walks the list each
    // time).
    GSFLut** tail = &w.gsf->DisplayLUTs;
    for (int k = 0; k < INT16_MAX - 2; ++k) {
        *tail = GSFAllocateLUT(0);
        tail = &(*tail)->Next;
    }
    w.gsf->NumDisplayLUTs = INT16_MAX - 2;
    GSFLut* lut = reinterpret_cast<GSFLut*>(1);
    EXPECT_EQ(Captured([&] { lut = gsf_combine::ReadLUT(path.c_str(), w.gsf.get()); }),
              "error parsing LUT file line 9\n");
    EXPECT_EQ(lut, nullptr);
    EXPECT_EQ(GSFFetchNumLuts(w.gsf.get()), INT16_MAX);
    int count = 0, lastKey = -1;
    for (GSFLut* l = GSFFetchFirstLut(w.gsf.get()); l; l = GSFFetchNextLut(l), ++count) {
        EXPECT_EQ(l->Key, lastKey + 1);
        lastKey = l->Key;
    }
    EXPECT_EQ(count, INT16_MAX);
    EXPECT_EQ(lastKey, INT16_MAX - 1);
}

TEST(GsfCombineLut, ColourCube) {
    WriteHandle w;
    GSFLut* cube = gsf_combine::AppendColorCubeLUT(w.gsf.get());
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->Key, 0);
    EXPECT_STREQ(cube->Label, "Color Cube LUT");
    ASSERT_EQ(cube->NumLUTValues, 194);
    struct Entry {
        int index, r, g, b;
    } entries[] = {
        {0, 0, 0, 0},       {1, 127, 0, 0},     {8, 239, 0, 0},       {9, 0, 127, 0},
        {17, 0, 0, 127},    {25, 127, 127, 0},  {33, 127, 0, 127},    {41, 0, 127, 127},
        {49, 127, 127, 127}, {56, 239, 239, 239}, {57, 255, 255, 255}, {64, 199, 143, 255},
        {65, 255, 64, 225}, {72, 255, 176, 113}, {73, 255, 191, 127}, {80, 255, 79, 15},
        {81, 173, 84, 32},  {88, 173, 196, 144}, {89, 64, 168, 90},   {96, 176, 168, 202},
        {97, 127, 0, 0},    {169, 255, 191, 127}, {192, 176, 168, 202}, {193, 0, 0, 0},
    };
    for (const Entry& e : entries) {
        const GSFLutEntry& got = cube->Entries[e.index];
        EXPECT_EQ((std::vector<int>{got.R, got.G, got.B}), (std::vector<int>{e.r, e.g, e.b}))
            << e.index;
    }
    EXPECT_STREQ(cube->Entries[0].Label, "LUT Entry 0");
    EXPECT_STREQ(cube->Entries[192].Label, "LUT Entry 192");
    EXPECT_STREQ(cube->Entries[193].Label, "None");

    // The key after the last LUT's, or above the largest when that is taken.
    WriteHandle keys;
    GSFAddLUT(keys.gsf.get(), 3, 1, "a");
    EXPECT_EQ(gsf_combine::AppendColorCubeLUT(keys.gsf.get())->Key, 4);
    WriteHandle taken;
    GSFAddLUT(taken.gsf.get(), 5, 1, "a");
    GSFAddLUT(taken.gsf.get(), 4, 1, "b");
    EXPECT_EQ(gsf_combine::AppendColorCubeLUT(taken.gsf.get())->Key, 6);
}

// ---------------------------------------------------------------------------
// Class lists

TEST(GsfCombineClassList, FoundAndApplied) {
    struct Case {
        std::vector<std::string> comments;
        bool found;
        std::vector<int> classes;
    } cases[] = {
        {{"made by hand", "ARFF_TO_GSF 3 10 20 30"}, true, {10, 20, 30}},
        {{"ARFF_TO_GSF: 2  7   9 extra"}, true, {7, 9}},
        {{"see ARFF_TO_GSF 2 7 9"}, false, {}},  // the count is the second word
        {{"ARFF_TO_GSF 0"}, true, {}},
        {{"ARFF_TO_GSF 3 10 20", "ARFF_TO_GSF 1 5"}, false, {}},  // the first one counts
        {{"ARFF_TO_GSF -1"}, false, {}},
        {{"ARFF_TO_GSF 2 1 x"}, false, {}},
        {{"ARFF_TO_GSF"}, false, {}},
        {{"no list here"}, false, {}},
        {{}, false, {}},
    };
    for (const Case& c : cases) {
        GSFFeatureParameters block;
        memset(&block, 0, sizeof block);
        initializeCommandStruct(&block.Comments);
        for (const std::string& text : c.comments)
            allocateNewCommand(&block.Comments)->Label = strdup(text.c_str());
        std::vector<int> classes = {99};
        EXPECT_EQ(gsf_combine::FindClassList(block, &classes), c.found)
            << (c.comments.empty() ? "" : c.comments[0]);
        if (c.found) {
            EXPECT_EQ(classes, c.classes);
        }
        freeCommandList(&block.Comments);
    }

    // The range test is on the truncated value.
    std::vector<float> values = {0.0f,  1.0f, 2.9f, -0.5f, 3.0f,
                                 -1.0f, kNaN, std::numeric_limits<float>::infinity()};
    EXPECT_EQ(gsf_combine::ApplyClassList({10, 20, 30}, values.data(), 8), 4);
    EXPECT_EQ(values[0], 10.0f);
    EXPECT_EQ(values[1], 20.0f);
    EXPECT_EQ(values[2], 30.0f);
    EXPECT_EQ(values[3], 10.0f);
    EXPECT_EQ(values[4], 3.0f);
    EXPECT_EQ(values[5], -1.0f);
    EXPECT_TRUE(std::isnan(values[6]));
}

// ---------------------------------------------------------------------------
// The combine run

// A combine run that stops before its output exists (an image of another
// size, an output that cannot be created) once left the headers it had
// copied into its write handle (decoding tables of scaled channels, LUTs)
// behind; the next run in the same process dropped them.  The leak check of
// the sanitizer build reports such blocks at the end of this test program.
TEST(GsfCombineRun, StoppedRunsReleaseTheCopiedHeaders) {
    TempDir dir;
    const std::string input = dir.file("in.gsf"), image = dir.file("image.bin");
    {
        auto gsf = NewHandle();
        GSFInitNewWriteOnlyFile(gsf.get(), 7, "", 2001, 172, 1, 4, 0, 0, 1, 705.0f, 1000.0f);
        GSFSetOverwritePromptOff(gsf.get());
        gsf->NumChannels = 2;
        GSFAddChannel(gsf.get(), 0, 1.0f, 0.0f, GSF_SCALED_BYTE, 8, "scaled", "");
        GSFAddLUT(gsf.get(), 0, 2, "classes");
        ASSERT_EQ(GSFOpenWriteOnlyFile(gsf.get(), input.c_str()), 0);
        const float values[4] = {0.0f, 0.25f, 0.5f, 1.0f};
        for (int line = 0; line < 2; ++line) {
            GSFLoadChannel(gsf.get(), 0, values);
            ASSERT_EQ(GSFWriteLine(gsf.get()), 0);
        }
        ASSERT_EQ(GSFFinishWritingFile(gsf.get()), 0);
    }
    auto writeImage = [&](int width, int height) {
        FILE* f = fopen(image.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(GsfWriteImageHeader(f, width, height, 1));
        const std::vector<float> pixels(static_cast<size_t>(width * height), 2.0f);
        fwrite(pixels.data(), 4, pixels.size(), f);
        fclose(f);
    };
    gsf_combine::CommandLineInfo info;
    info.InputFiles = {input.c_str()};
    info.NumInputs = 1;
    const std::string output = dir.file("out.gsf"), unwritable = dir.file("no/out.gsf");
    info.OutputFile = output.c_str();
    info.MeroFile = image.c_str();
    info.MeroFlag = 1;
    info.Composite = 0;
    info.OverwritePrompt = 0;
    int status = 0;
    writeImage(5, 2);
    for (int run = 0; run < 3; ++run) {
        Captured([&] { status = gsf_combine::CombineRun(info); });
        EXPECT_EQ(status, -2);
    }
    writeImage(4, 2);
    info.OutputFile = unwritable.c_str();
    Captured([&] { status = gsf_combine::CombineRun(info); });
    EXPECT_EQ(status, -1);
    // The handles serve a whole run afterwards.
    info.OutputFile = output.c_str();
    const std::string out = Captured([&] { status = gsf_combine::CombineRun(info); });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(kolv_test::Contains(out, "2 lines processed\n")) << out;
    auto read = NewHandle();
    ASSERT_EQ(GSFOpenReadOnlyFile(read.get(), output.c_str()), 0);
    EXPECT_EQ(GSFFetchNumLuts(read.get()), 1);
    EXPECT_TRUE(GSFIsChannelPresent(read.get(), 1));
    GSFFinishReadingFile(read.get());
}

// ---------------------------------------------------------------------------
// Command lines

TEST(GsfCombineCommandLine, WordsAndQuirks) {
    auto parse = [](std::vector<std::string> words, std::string* printed) {
        words.insert(words.begin(), "gsf_combine");
        std::vector<char*> argv = Argv(words);
        gsf_combine::CommandLineInfo info;
        *printed = Captured([&] {
            gsf_combine::ProcessCommandLine(static_cast<int>(words.size()), argv.data(), info);
        });
        return info;
    };
    std::string printed;
    // After an -ib value every plain word is one more input, each the base.
    gsf_combine::CommandLineInfo info = parse({"-i", "a", "-ib", "b", "c", "d", "-o", "x"}, &printed);
    EXPECT_EQ(info.UsageError, 0);
    EXPECT_EQ(info.NumInputs, 4);
    EXPECT_EQ(info.BaseInput, 3);
    EXPECT_EQ(info.Composite, 1);
    // Repeated flags take their own plain words; -mero selects same
    // resolution; -bc is a number.
    info = parse({"-i", "a", "-o", "x", "-overwrite", "again", "-mero", "m.bin", "-bc", "2"},
                 &printed);
    EXPECT_EQ(info.UsageError, 0);
    EXPECT_EQ(info.OverwritePrompt, 0);
    EXPECT_EQ(info.Composite, 0);
    EXPECT_EQ(info.BaseComponent, 2);
    EXPECT_EQ(printed, "");
    info = parse({"-mero", "m.bin", "-i", "a", "-o", "x", "-multi_res"}, &printed);
    EXPECT_EQ(info.UsageError, 1);
    EXPECT_EQ(printed, "Error:  cannot generate composite output using MeRo input file\n");
    info = parse({"-multi_res", "-mero", "m.bin", "-i", "a", "-o", "x"}, &printed);
    EXPECT_EQ(info.UsageError, 0);

    struct Case {
        std::vector<std::string> words;
        std::string printed;
    } errors[] = {
        {{}, ""},
        {{"-i", "a"}, ""},
        {{"-o", "x"}, ""},
        {{"-i", "a", "b", "-o", "x"}, ""},
        {{"-i", "a", "-o", "x", "-mero_lut_cc", "extra"}, ""},
        {{"-i", "a", "-o", "x", "-bc", "one"}, ""},
        {{"-i", "a", "-o", "x", "-mero", "m", "-feat_hdr", "f"},
         "Error:  -feat_hdr needs -mero_lut or -mero_lut_cc\n"},
    };
    for (const Case& c : errors) {
        info = parse(c.words, &printed);
        EXPECT_EQ(info.UsageError, 1) << c.words.size();
        EXPECT_EQ(printed, c.printed);
    }
    std::vector<std::string> many = {"-o", "x", "-ib"};
    for (int k = 0; k < 22; ++k) many.push_back("in" + std::to_string(k));
    info = parse(many, &printed);
    EXPECT_EQ(info.UsageError, 1);
    EXPECT_EQ(info.NumInputs, 20);
    EXPECT_EQ(printed, "error: more than 20 input files\n");
}

TEST(GsfExportCommandLine, WordsAndErrors) {
    auto parse = [](std::vector<std::string> words, gsf_export::ExportChannels* channels) {
        words.insert(words.begin(), "gsf_export_channels");
        std::vector<char*> argv = Argv(words);
        gsf_export::CommandLineInfo info;
        gsf_export::ProcessCommandLine(static_cast<int>(words.size()), argv.data(), info,
                                       *channels);
        return info.UsageError;
    };
    gsf_export::ExportChannels channels;
    EXPECT_EQ(parse({"-i", "in", "-o", "out", "-cb", "3", "-c", "1", "-cs", "0", "-cf", "999",
                     "-mero_single", "-ll", "-base", "-2", "-pick_base"},
                    &channels),
              0);
    EXPECT_EQ(channels.channelIndex, (std::vector<int>{3, 1, 0, 999}));
    EXPECT_EQ(channels.channelSize, (std::vector<int>{GSF_OUTPUT_BYTE, GSF_OUTPUT_FLOAT,
                                                      GSF_OUTPUT_SHORT, GSF_OUTPUT_FLOAT}));
    EXPECT_EQ(channels.meroDump, 1);
    EXPECT_EQ(channels.singleMeroFile, 1);
    EXPECT_EQ(channels.latlonFlag, 1);
    EXPECT_EQ(channels.szFlag, 0);
    EXPECT_TRUE(channels.baseGiven);
    EXPECT_EQ(channels.UserBaseComponent, -2);
    EXPECT_EQ(channels.PickBaseFlag, 1);

    gsf_export::ExportChannels all;
    EXPECT_EQ(parse({"-i", "in", "-o", "out", "-af", "-as"}, &all), 0);
    EXPECT_EQ(all.allFlag, 1);
    EXPECT_EQ(all.allChannelSize, GSF_OUTPUT_SHORT);

    const std::vector<std::vector<std::string>> errors = {
        {},
        {"-i", "in", "-c", "1"},
        {"-o", "out", "-c", "1"},
        {"-i", "in", "-o", "out"},
        {"-i", "in", "-o", "out", "-sz", "-mero"},
        {"-i", "in", "-o", "out", "-c", "1000"},
        {"-i", "in", "-o", "out", "-c", "-1"},
        {"-i", "in", "-o", "out", "-c", "x"},
        {"-i", "in", "-o", "out", "-c", "4", "-cb", "4"},
        {"-i", "in", "-o", "out", "-c", "4", "5"},
        {"-i", "in", "-o", "out", "-a", "-base", "two"},
    };
    for (const std::vector<std::string>& words : errors) {
        gsf_export::ExportChannels c;
        EXPECT_EQ(parse(words, &c), 1) << words.size();
    }
}

}  // namespace

namespace {

// --- outputs of a run ---------------------------------------------------------

bool There(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// A run's files go when it ends unkept, by returning or by an exit inside
// the library; kept ones, untouched ones and what a link leads to stay.
TEST(GsfRunOutputs, RemovedUnlessKept) {
    TempDir dir;
    const std::string made = dir.file("made"), emptied = dir.file("emptied"),
                      untouched = dir.file("untouched"), kept = dir.file("kept"),
                      link = dir.file("link"), target = dir.file("target");
    kolv_test::WriteFile(emptied, "old");
    kolv_test::WriteFile(untouched, "old");
    kolv_test::WriteFile(target, "old");
    std::filesystem::create_symlink(target, link);
    {
        GsfRunOutputs outputs;
        const GsfRunOutputs::Mark madeBefore = GsfRunOutputs::Look(made.c_str());
        const GsfRunOutputs::Mark emptiedBefore = GsfRunOutputs::Look(emptied.c_str());
        const GsfRunOutputs::Mark untouchedBefore = GsfRunOutputs::Look(untouched.c_str());
        kolv_test::WriteFile(made, "partial");
        // Later than the file's last change, whatever the clock's step.
        usleep(20000);
        fclose(fopen(emptied.c_str(), "wb"));
        outputs.AddIfChanged(made.c_str(), madeBefore);
        outputs.AddIfChanged(emptied.c_str(), emptiedBefore);
        outputs.AddIfChanged(untouched.c_str(), untouchedBefore);
        outputs.Add(link);
        outputs.Add(dir.file("never made"));
    }
    EXPECT_FALSE(There(made));
    EXPECT_FALSE(There(emptied));
    EXPECT_TRUE(There(untouched));
    EXPECT_TRUE(There(link));
    EXPECT_EQ(kolv_test::ReadFile(target), "old");
    {
        GsfRunOutputs outputs;
        kolv_test::WriteFile(kept, "whole");
        outputs.Add(kept);
        outputs.Keep();
    }
    EXPECT_TRUE(There(kept));

    // The library ends the program in the middle of a run.
    const std::string ended = dir.file("ended");
    EXPECT_EXIT(
        {
            GsfRunOutputs outer;
            GsfRunOutputs inner;
            kolv_test::WriteFile(ended, "partial");
            inner.Add(ended);
            exit(-1);
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_FALSE(There(ended));
}

}  // namespace

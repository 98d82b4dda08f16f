// Composite multi-resolution files: the directory, merging files of one
// scene, opening composites and sets of files, resampling to the base
// component, byte order per file, and the refused cases.  Components come
// from the independent fixture generator; composite files are compared with
// ones assembled byte by byte here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GSFInternal.h"
#include "gsf_fixture.h"
#include "kolv_testing.h"
#include "gsf_capture.h"

namespace {

using kolv_test::GsfFixture;
using kolv_test::GsfFixtureChannel;
using kolv_test::TempDir;

using gsf_test::Captured;

using Handle = gsf_test::ZeroedHandle;

// Every test starts from an all-zero handle. Its deleter only calls free(), so the tests release
// what an open acquired through GSFFinishReadingFile or GSFFinishWritingFile first.
Handle NewHandle() {
    return gsf_test::NewZeroedHandle();
}

// Forwards slot, storage type, byte size, max, min and label to the fixture generator.
GsfFixtureChannel Channel(int slot, int type, int byteSize, float max, float min,
                          const std::string& label) {
    return kolv_test::GsfChannel(slot, type, byteSize, max, min, label);
}

// Every component has a prefix with version text "2.3" and the comment "component at N m"; the
// header printout test expects both.
GsfFixture Component(float resolution, int16_t pixels, int lines,
                     std::vector<GsfFixtureChannel> channels) {
    GsfFixture f;
    f.prefix = true;
    f.prefixText = "2.3";
    f.resolution = resolution;
    f.pixelsPerLine = pixels;
    f.lines = lines;
    f.comment = "component at " + std::to_string(static_cast<int>(resolution)) + " m";
    f.channels = std::move(channels);
    return f;
}

// The scene of the tests at 250, 500 and 1000 m.
GsfFixture At250() {
    // At 250 m the scene is 16 pixels by 12 lines, four times the 1000 m size of 4 by 3 in each
    // direction, and the 500 m one is twice it. Slot 0 is used by the 250 m and the 1000 m
    // component, so a composite cannot keep the original slots.
    return Component(
        250.0f, 16, 12,
        {Channel(0, 2, 2, 1.0f, -1.0f, "250 short"), Channel(3, 4, 4, 0, 0, "250 float")});
}
GsfFixture At500() {
    return Component(500.0f, 8, 6, {Channel(1, 1, 1, 330.0f, 180.0f, "500 byte")});
}
GsfFixture At1000() {
    return Component(1000.0f, 4, 3,
                     {Channel(0, 5, 2, 65535.0f, 0.0f, "1000 unscaled"),
                      Channel(2, 1, 1, 100.0f, 0.0f, "1000 byte")});
}

// Gives the value a reader should produce from the fixture's stored level. Types 1 and 2 scale the
// level over 255 or 65535 steps from min to max in single precision (500 byte at level 255 gives
// 330), type 4 is the float as written, and other types give the raw level. Single precision lets
// tests compare Data exactly.
float Decoded(const GsfFixtureChannel& c, int line, int pixel) {
    uint32_t n = kolv_test::GsfStoredValue(c, line, pixel);
    switch (c.storageType) {
        case 1:
            return static_cast<float>(n) * ((c.max - c.min) / 255.0f) + c.min;
        case 2:
            return static_cast<float>(n) * ((c.max - c.min) / 65535.0f) + c.min;
        case 4:
            return kolv_test::GsfFloatValue(c, line, pixel);
        default:
            return static_cast<float>(n);
    }
}

// Decodes one pixel of the library's PixBuf, read in this machine's order. The step is computed in
// float and then widened, just as the 255 and 65535 scales are in Decoded.
double StoredAsFloat(const GSFChannel& c, const unsigned char* stored, int p) {
    switch (c.StorageType) {
        case 1:
            return stored[p] * static_cast<double>((c.Max - c.Min) / 255.0f) + c.Min;
        case 2: {
            uint16_t n;
            memcpy(&n, stored + 2 * p, 2);
            return n * static_cast<double>((c.Max - c.Min) / 65535.0f) + c.Min;
        }
        case 4: {
            float x;
            memcpy(&x, stored + 4 * p, 4);
            return x;
        }
        case 5: {
            uint16_t n;
            memcpy(&n, stored + 2 * p, 2);
            return n;
        }
        default:
            return stored[p];
    }
}

// Gives the raw stored level of a 1- or 2-byte pixel, without scaling.
uint32_t StoredLevel(const GSFChannel& c, const unsigned char* stored, int p) {
    if (c.ByteSize == 1) return stored[p];
    uint16_t n;
    memcpy(&n, stored + 2 * p, 2);
    return n;
}

// The step between two stored levels: for the 250 m short channel it is 2 / 65535, about 3.05e-5.
// Float and unscaled channels give 0, so their stored value must match exactly.
double Quantum(const GSFChannel& c) {
    if (c.StorageType == 1) return (c.Max - c.Min) / 255.0;
    if (c.StorageType == 2) return (c.Max - c.Min) / 65535.0;
    return 0.0;
}

std::string Save(const TempDir& dir, const std::string& name, const GsfFixture& f) {
    std::string path = dir.file(name);
    kolv_test::WriteGsfFixture(path, f);
    return path;
}

// A composite assembled here: the files one after another, the directory
// written into the first one's prefix in the given byte order.
std::string AssembledComposite(const std::vector<GsfFixture>& parts, int base, bool reversed) {
    // The files are laid end to end, so the offsets are running sums: sizes A, B and C give
    // offsets 0, A and A+B. The directory is base, count and then 100 each of offsets, resolutions
    // and sizes, which makes 8 + 1200 = 1208 bytes. Unused entries are zero.
    std::string bytes;
    std::vector<int32_t> offsets, sizes;
    std::vector<float> resolutions;
    for (const GsfFixture& f : parts) {
        std::string b = kolv_test::GsfFixtureBytes(f);
        offsets.push_back(static_cast<int32_t>(bytes.size()));
        sizes.push_back(static_cast<int32_t>(b.size()));
        resolutions.push_back(f.resolution);
        bytes += b;
    }
    kolv_test::ByteWriter w(reversed);
    w.i32(base).i32(static_cast<int32_t>(parts.size()));
    for (size_t k = 0; k < 100; ++k) w.i32(k < offsets.size() ? offsets[k] : 0);
    for (size_t k = 0; k < 100; ++k) w.f32(k < resolutions.size() ? resolutions[k] : 0.0f);
    for (size_t k = 0; k < 100; ++k) w.i32(k < sizes.size() ? sizes[k] : 0);
    // replace() writes over the same number of bytes, so the first file keeps its length and the
    // offsets stay right.
    bytes.replace(13, w.bytes().size(), w.bytes());
    return bytes;
}

// Opens a file and throws away what the open prints.
int OpenQuiet(_GSFType* gsf, const std::string& path) {
    Captured captured;
    int result = GSFOpenReadOnlyFile(gsf, path.c_str());
    captured.text();
    return result;
}

// Gives the result of GSFCreateCompositeFile, 0 for success and -1 for refusal in these tests, and
// optionally everything it printed. A component of -1 leaves the choice of base to the merge.
int Create(const std::vector<std::string>& inputs, int base, int component,
           const std::string& output, std::string* out = nullptr) {
    std::vector<const char*> paths;
    for (const std::string& p : inputs) paths.push_back(p.c_str());
    Captured captured;
    int result = GSFCreateCompositeFile(paths.data(), static_cast<int>(paths.size()), base,
                                        component, output.c_str(), 0);
    std::string text = captured.text();
    if (out) *out = text;
    return result;
}

// Opens a set of files as one composite and optionally gives what the open printed; the tests
// expect -1 on refusal.
int OpenSeveral(_GSFType* gsf, const std::vector<std::string>& inputs, int base,
                std::string* out = nullptr) {
    std::vector<const char*> paths;
    for (const std::string& p : inputs) paths.push_back(p.c_str());
    Captured captured;
    int result =
        GSFOpenCompositeReadOnlyFile(gsf, paths.data(), static_cast<int>(paths.size()), base);
    std::string text = captured.text();
    if (out) *out = text;
    return result;
}

// Every pixel of every line of the 250/500/1000 m composite with the
// 1000 m base: block means of the finer components, the base as it is.
void ExpectThreeResolutionLines(_GSFType* gsf) {
    const GsfFixture a = At250(), b = At500(), c = At1000();
    ASSERT_EQ(gsf->NumComponents, 3);
    ASSERT_EQ(gsf->BaseComponent, 2);
    EXPECT_EQ(gsf->GSFComponent[0].ResampleMode, 1);
    EXPECT_EQ(gsf->GSFComponent[0].ResampleFactor, 4);
    EXPECT_EQ(gsf->GSFComponent[1].ResampleMode, 1);
    EXPECT_EQ(gsf->GSFComponent[1].ResampleFactor, 2);
    EXPECT_EQ(gsf->GSFComponent[2].ResampleMode, 0);
    EXPECT_EQ(gsf->GSFComponent[2].ResampleFactor, 0);
    EXPECT_EQ(gsf->NumDefinedChannels, 5);
    EXPECT_EQ(gsf->NumLines, 3);
    EXPECT_EQ(gsf->PixelsPerLine, 4);
    const char* labels[] = {"250 short", "250 float", "500 byte", "1000 unscaled", "1000 byte"};
    for (int s = 0; s < 5; ++s) EXPECT_STREQ(gsf->Channels[s].Label, labels[s]);
    EXPECT_FALSE(gsf->Channels[5].Defined);
    // Composite slot, fixture, its channel, factor.
    struct Source {
        int slot;
        const GsfFixture* f;
        int channel;
        int factor;
    } sources[] = {{0, &a, 0, 4}, {1, &a, 1, 4}, {2, &b, 0, 2}, {3, &c, 0, 1}, {4, &c, 1, 1}};
    // Each of the 3 base lines must also carry the base file's scan time and left padding.
    for (int line = 0; line < 3; ++line) {
        ASSERT_EQ(GSFReadLine(gsf), 4);
        EXPECT_EQ(gsf->ScanTime, kolv_test::GsfScanTime(line));
        EXPECT_EQ(gsf->PaddingLeft, kolv_test::GsfPaddingLeft(c, line));
        for (const Source& s : sources) {
            const GsfFixtureChannel& ch = s.f->channels[s.channel];
            const GSFChannel& slot = gsf->Channels[s.slot];
            for (int p = 0; p < 4; ++p) {
                // Summed in single precision, line by line, pixel by pixel.
                float mean = 0.0f;
                for (int i = 0; i < s.factor; ++i)
                    for (int j = 0; j < s.factor; ++j)
                        mean += Decoded(ch, line * s.factor + i, p * s.factor + j);
                mean /= static_cast<float>(s.factor * s.factor);
                SCOPED_TRACE("slot " + std::to_string(s.slot) + " line " + std::to_string(line) +
                             " pixel " + std::to_string(p));
                // Exact equality holds only if the library sums the block in this same order and
                // precision.
                EXPECT_EQ(slot.Data[p], mean);
                // Stored to the nearest level.
                EXPECT_LE(std::fabs(StoredAsFloat(slot, gsf->PixBuf[s.slot], p) - mean),
                          Quantum(slot) / 2 + 1e-6);
            }
        }
    }
    // After the last base line, one more read gives 0.
    EXPECT_EQ(GSFReadLine(gsf), 0);
}

TEST(GsfComposite, ThreeResolutionsMergeIntoOneFile) {
    TempDir dir;
    const std::vector<GsfFixture> parts = {At250(), At500(), At1000()};
    std::vector<std::string> inputs = {Save(dir, "a.gsf", parts[0]), Save(dir, "b.gsf", parts[1]),
                                       Save(dir, "c.gsf", parts[2])};
    std::string output = dir.file("composite.gsf");
    // Base file index 2 is the 1000 m file. The output must match the hand-assembled bytes
    // exactly, so the inputs are copied whole with only the directory written in.
    ASSERT_EQ(Create(inputs, 2, -1, output), 0);
    EXPECT_TRUE(kolv_test::ReadFile(output) == AssembledComposite(parts, 2, false));

    int base = -1, count = 0, offsets[100], sizes[100];
    float resolutions[100];
    // Gives 1 for a composite; the offsets must equal the sizes of the input files added up in
    // order.
    ASSERT_EQ(GSFReadCompositeInfo(output.c_str(), &base, &count, offsets, resolutions, sizes), 1);
    const long long a = std::filesystem::file_size(inputs[0]);
    const long long b = std::filesystem::file_size(inputs[1]);
    EXPECT_EQ(base, 2);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], a);
    EXPECT_EQ(offsets[2], a + b);
    EXPECT_EQ(sizes[1], b);
    EXPECT_EQ(resolutions[0], 250.0f);
    EXPECT_EQ(resolutions[2], 1000.0f);
    EXPECT_EQ(GSFIsFileComposite(output.c_str()), 1);
    // A plain file is reported as 0, not composite.
    EXPECT_EQ(GSFIsFileComposite(inputs[0].c_str()), 0);
    int only = -1;
    EXPECT_EQ(GSFReadCompositeBaseFileIndex(output.c_str(), &only), 1);
    EXPECT_EQ(only, 2);

    Handle gsf = NewHandle();
    Captured captured;
    ASSERT_EQ(GSFOpenReadOnlyFile(gsf.get(), output.c_str()), 0);
    ExpectThreeResolutionLines(gsf.get());
    // Without decoding the stored pixels are the same.
    std::vector<std::string> decoded;
    GSFSetCurrentLine(gsf.get(), 1);
    GSFReadLine(gsf.get());
    for (int s = 0; s < 5; ++s)
        decoded.emplace_back(reinterpret_cast<char*>(gsf->PixBuf[s]),
                             4 * gsf->Channels[s].ByteSize);
    GSFSetCurrentLine(gsf.get(), 1);
    EXPECT_EQ(GSFReadLineNoScale(gsf.get()), 4);
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ(
            std::string(reinterpret_cast<char*>(gsf->PixBuf[s]), 4 * gsf->Channels[s].ByteSize),
            decoded[s]);
    GSFFinishReadingFile(gsf.get());
    captured.text();

    // The same files opened together, without a composite file.
    ASSERT_EQ(OpenSeveral(gsf.get(), inputs, 2), 0);
    ExpectThreeResolutionLines(gsf.get());
    GSFFinishReadingFile(gsf.get());
}

TEST(GsfComposite, HeaderPrintout) {
    TempDir dir;
    std::vector<std::string> inputs = {Save(dir, "a.gsf", At250()), Save(dir, "c.gsf", At1000())};
    std::string output = dir.file("composite.gsf");
    ASSERT_EQ(Create(inputs, 1, -1, output), 0);
    Handle gsf = NewHandle();
    Captured opened;
    ASSERT_EQ(GSFOpenReadOnlyFile(gsf.get(), output.c_str()), 0);
    opened.text();
    Captured printed;
    // The printout lists the components from 1, so base index 1 shows as "Component 2". Each
    // component prints its own header with histogram flag 0, and the composite header then repeats
    // the base's values with flag 1.
    GSFPrintHeader(gsf.get(), stdout);
    std::string text = printed.text();
    const char* component =
        "\nyear: 2001\nJulian day 172\nSatellite Number 14\nPixels per line %d\nNumber of lines "
        "%d\nDataType 7\nDataComment component at %d m\nSpatialResolution (meters) %d.000000\n"
        "NumNavPoints 3\nStartNavPoint 2\nNavPointInterval 6\nDataType 7\nSatelliteAltitude "
        "705.000000\nSpatialResolution %d.000000\nDataComment component at %d m\nHistogram flag "
        "%d\n";
    char one[1024], two[1024], all[1024];
    // Pixels, lines and the resolution fill the format; the last value is the histogram flag.
    snprintf(one, sizeof one, component, 16, 12, 250, 250, 250, 250, 0);
    snprintf(two, sizeof two, component, 4, 3, 1000, 1000, 1000, 1000, 0);
    snprintf(all, sizeof all, component, 4, 3, 1000, 1000, 1000, 1000, 1);
    EXPECT_EQ(text, std::string("GSF lib version 2.3000\nMaximum allowed channels 1000\n"
                                "File is a GSF composite with 2 components\n"
                                "Component 2 is the default base resolution component\n"
                                "\nGSF Component 1 data header:\n") +
                        one + "\nGSF Component 2 data header:\n" + two +
                        "\nGSF Composite data header:\n" + all);
    Captured finished;
    GSFFinishReadingFile(gsf.get());
    finished.text();
}

// With a 250 m base, a 1000 m component repeats each line and pixel 4 times.
TEST(GsfComposite, CoarserComponentsAreRepeated) {
    TempDir dir;
    const GsfFixture a = At250(), c = At1000();
    std::vector<std::string> inputs = {Save(dir, "a.gsf", a), Save(dir, "c.gsf", c)};
    Handle gsf = NewHandle();
    // Base index 0 is the 250 m file, so the 1000 m component is repeated with mode 2 and factor
    // 4, and the composite is 16 by 12.
    ASSERT_EQ(OpenSeveral(gsf.get(), inputs, 0), 0);
    EXPECT_EQ(gsf->GSFComponent[1].ResampleMode, 2);
    EXPECT_EQ(gsf->GSFComponent[1].ResampleFactor, 4);
    EXPECT_EQ(gsf->NumLines, 12);
    EXPECT_EQ(gsf->PixelsPerLine, 16);
    for (int line = 0; line < 12; ++line) {
        ASSERT_EQ(GSFReadLine(gsf.get()), 16);
        EXPECT_EQ(gsf->ScanTime, kolv_test::GsfScanTime(line));
        for (int k = 0; k < 2; ++k) {
            const GsfFixtureChannel& ch = c.channels[k];
            const GSFChannel& slot = gsf->Channels[2 + k];
            for (int p = 0; p < 16; ++p) {
                EXPECT_EQ(slot.Data[p], Decoded(ch, line / 4, p / 4));
                EXPECT_EQ(StoredLevel(slot, gsf->PixBuf[2 + k], p),
                          kolv_test::GsfStoredValue(ch, line / 4, p / 4));
            }
        }
        // The base's own float channel goes through without change.
        for (int p = 0; p < 16; ++p)
            EXPECT_EQ(gsf->Channels[1].Data[p], Decoded(a.channels[1], line, p));
    }
    GSFFinishReadingFile(gsf.get());
}

// A block of equal pixels comes back with its own stored value: the means
// are encoded to the nearest level, not truncated.  Block sums are formed in
// single precision line by line, so in the float channel each block of
// 1e8, 1 / 1, -1e8 loses its ones and has the mean 0 (not 0.5).
TEST(GsfComposite, EqualBlocksKeepTheirStoredValue) {
    TempDir dir;
    std::string fine = dir.file("fine.gsf");
    const int pixels = 8, lines = 6;
    // One level for each 2 by 2 block of the 500 m file, byte-sized for slot 0 and short-sized for
    // slot 1. Block (1, 0) of slot 0 gets (37 + 11) % 256 = 48.
    auto level = [](int slot, int bx, int by) {
        return slot == 0 ? (37 * bx + 91 * by + 11) % 256 : (4099 * bx + 7919 * by + 3) % 65536;
    };
    {
        Handle w = NewHandle();
        GSFInitNewWriteOnlyFile(w.get(), 7, "", 2001, 172, 14, pixels, 3, 2, 6, 705.0f, 500.0f);
        GSFAddChannel(w.get(), 0, 330.0f, 180.0f, GSF_SCALED_BYTE, 8, "byte", "");
        GSFAddChannel(w.get(), 1, 1.0f, -1.0f, GSF_SCALED_SHORT, 16, "short", "");
        GSFAddChannel(w.get(), 2, 0.0f, 0.0f, GSF_FLOAT, 32, "float", "");
        GSFSetHistogramFlag(w.get(), 0);
        GSFSetOverwritePromptOff(w.get());
        Captured captured;
        ASSERT_EQ(GSFOpenWriteOnlyFile(w.get(), fine.c_str()), 0);
        for (int line = 0; line < lines; ++line) {
            float spread[pixels];
            for (int p = 0; p < pixels; ++p)
                spread[p] = (p + line) % 2 ? 1.0f : (line % 2 ? -1e8f : 1e8f);
            GSFLoadChannel(w.get(), 2, spread);
            for (int slot = 0; slot < 2; ++slot) {
                const GSFChannel& c = w->Channels[slot];
                double levels = slot == 0 ? 255.0 : 65535.0;
                float values[pixels];
                // Each value sits half a step above its level's lower edge, so a mean of four
                // equal values that is rounded to the nearest level lands on that level; one that
                // is cut down could fall a level too low. Slot 0 level 48 gives 180 + 48.5 * 150 /
                // 255, about 208.5.
                for (int p = 0; p < pixels; ++p)
                    values[p] = static_cast<float>(c.Min + (level(slot, p / 2, line / 2) + 0.5) *
                                                               (c.Max - c.Min) / levels);
                GSFLoadChannel(w.get(), slot, values);
            }
            GSFLoadNavigation(w.get(), 13.25, nullptr, nullptr);
            ASSERT_EQ(GSFWriteLine(w.get()), 0);
        }
        ASSERT_EQ(GSFFinishWritingFile(w.get()), 0);
        captured.text();
    }
    GsfFixture base = At1000();
    std::vector<std::string> inputs = {fine, Save(dir, "base.gsf", base)};
    Handle gsf = NewHandle();
    // Base index 1 is the 1000 m file, so the 500 m file is averaged over 2 by 2 blocks.
    ASSERT_EQ(OpenSeveral(gsf.get(), inputs, 1), 0);
    for (int line = 0; line < 3; ++line) {
        ASSERT_EQ(GSFReadLine(gsf.get()), 4);
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(gsf->PixBuf[0][p], level(0, p, line)) << line << " " << p;
            uint16_t n;
            memcpy(&n, gsf->PixBuf[1] + 2 * p, 2);
            EXPECT_EQ(n, level(1, p, line)) << line << " " << p;
            EXPECT_EQ(gsf->Channels[2].Data[p], 0.0f) << line << " " << p;
        }
    }
    GSFFinishReadingFile(gsf.get());
}

// Small files of one scene, written here, for the scene check.
std::string SceneFile(const TempDir& dir, const std::string& name, int dataType, int year, int day,
                      int satellite, double scanTime) {
    // One line of 4 pixels in a single float channel; only the header fields and the scan time
    // vary between cases.
    std::string path = dir.file(name);
    Handle w = NewHandle();
    GSFInitNewWriteOnlyFile(w.get(), dataType, "", year, day, satellite, 4, 0, 0, 1, 705.0f,
                            1000.0f);
    GSFAddChannel(w.get(), 0, 1.0f, 0.0f, GSF_FLOAT, 32, "x", "");
    GSFSetHistogramFlag(w.get(), 0);
    GSFSetOverwritePromptOff(w.get());
    Captured captured;
    EXPECT_EQ(GSFOpenWriteOnlyFile(w.get(), path.c_str()), 0);
    GSFLoadNavigation(w.get(), scanTime, nullptr, nullptr);
    EXPECT_EQ(GSFWriteLine(w.get()), 0);
    EXPECT_EQ(GSFFinishWritingFile(w.get()), 0);
    captured.text();
    return path;
}

TEST(GsfComposite, InputsMustShowOneScene) {
    struct Case {
        int dataType, year, day, satellite;
        double time;
        const char* mismatch;  // none: the same scene
    } cases[] = {
        {7, 2001, 172, 14, 10.69, nullptr},
        {8, 2001, 172, 14, 10.62, "GSFCreateCompositeFile: DataType mismatch\n"},
        {7, 2002, 172, 14, 10.62, "GSFCreateCompositeFile: year mismatch\n"},
        {7, 2001, 173, 14, 10.62, "GSFCreateCompositeFile: julian mismatch\n"},
        {7, 2001, 172, 15, 10.62, "GSFCreateCompositeFile: Satellite number mismatch\n"},
        {7, 2001, 172, 14, 10.59, "GSFCreateCompositeFile: start time mismatch\n"},
    };
    // The first file's scan time is 10.62, or 10.61 in the start-time case. A gap of 0.07 in the
    // same-scene case is accepted, while 10.61 against 10.59 is refused, so the check is not a
    // plain bound on the gap.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mismatch ? c.mismatch : "same scene");
        TempDir dir;
        std::string first =
            SceneFile(dir, "first.gsf", 7, 2001, 172, 14, c.time == 10.59 ? 10.61 : 10.62);
        std::string second =
            SceneFile(dir, "second.gsf", c.dataType, c.year, c.day, c.satellite, c.time);
        std::string output = dir.file("out.gsf"), out;
        int result = Create({first, second}, 0, -1, output, &out);
        if (!c.mismatch) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(std::filesystem::exists(output));
            continue;
        }
        // A refusal prints the field that differs, then two lines, and must leave no output file.
        EXPECT_EQ(result, -1);
        EXPECT_EQ(out, std::string(c.mismatch) +
                           "GSFCreateCompositeFile: Error:  GSF file headers do not match\n"
                           "The files are from different images (date/time) or are "
                           "incompatible data types\n");
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// Inputs and composites of the other byte order read as those of this
// machine; a plain file of the other order is never taken for a composite.
TEST(GsfComposite, ForeignByteOrder) {
    TempDir dir;
    std::vector<GsfFixture> parts = {At250(), At500(), At1000()};
    std::vector<std::string> foreign;
    for (size_t k = 0; k < parts.size(); ++k) {
        parts[k].reversed = true;
        foreign.push_back(Save(dir, "f" + std::to_string(k) + ".gsf", parts[k]));
    }
    // A plain file of the other order must still be reported as not composite.
    EXPECT_EQ(GSFIsFileComposite(foreign[0].c_str()), 0);
    Handle gsf = NewHandle();
    ASSERT_EQ(OpenQuiet(gsf.get(), foreign[2]), 0);
    EXPECT_EQ(gsf->NumComponents, 1);
    EXPECT_EQ(gsf->NumLines, 3);
    GSFFinishReadingFile(gsf.get());

    // Merged: the directory goes in the first file's order.
    std::string output = dir.file("composite.gsf");
    // Here all inputs are reversed, so the directory written into the first file's prefix is
    // reversed too and must equal the hand-assembled bytes.
    ASSERT_EQ(Create(foreign, 2, -1, output), 0);
    EXPECT_TRUE(kolv_test::ReadFile(output) == AssembledComposite(parts, 2, true));
    ASSERT_EQ(OpenQuiet(gsf.get(), output), 0);
    ExpectThreeResolutionLines(gsf.get());
    GSFFinishReadingFile(gsf.get());

    // A composite of mixed orders, assembled here with its directory in
    // the order of its first component.
    parts[1].reversed = false;
    std::string mixed = dir.file("mixed.gsf");
    kolv_test::WriteFile(mixed, AssembledComposite(parts, 2, true));
    ASSERT_EQ(OpenQuiet(gsf.get(), mixed), 0);
    ExpectThreeResolutionLines(gsf.get());
    GSFFinishReadingFile(gsf.get());

    // The directory in this machine's order over a first component of the
    // other order, as a merger that writes its directory unswapped leaves it.
    std::string unswapped = dir.file("unswapped.gsf");
    kolv_test::WriteFile(unswapped, AssembledComposite(parts, 2, false));
    EXPECT_EQ(GSFIsFileComposite(unswapped.c_str()), 1);
    ASSERT_EQ(OpenQuiet(gsf.get(), unswapped), 0);
    ExpectThreeResolutionLines(gsf.get());
    GSFFinishReadingFile(gsf.get());

    // Plain inputs of both orders show one scene: each header and first
    // scan time is read in its own file's order.
    std::string native = Save(dir, "n1.gsf", parts[1]);
    // The native file sits between two reversed ones, and the headers and scan times must still be
    // taken as one scene.
    ASSERT_EQ(Create({foreign[0], native, foreign[2]}, 2, -1, dir.file("both.gsf")), 0);
    ASSERT_EQ(OpenQuiet(gsf.get(), dir.file("both.gsf")), 0);
    ExpectThreeResolutionLines(gsf.get());
    GSFFinishReadingFile(gsf.get());
}

// The same-resolution merge of the ingest program: files opened together,
// their channels copied into one plain file line by line.
TEST(GsfComposite, SameResolutionMergeIntoAPlainFile) {
    TempDir dir;
    GsfFixture one = At1000();
    GsfFixture two = Component(1000.0f, 4, 3, {Channel(4, 1, 1, 50.0f, -50.0f, "other byte")});
    two.reversed = true;
    // The second file is reversed and uses slot 4; the merged file must give its channel slot 2,
    // after the two channels of the first file.
    std::vector<std::string> inputs = {Save(dir, "one.gsf", one), Save(dir, "two.gsf", two)};
    std::string merged = dir.file("merged.gsf");
    Handle in = NewHandle(), out = NewHandle();
    ASSERT_EQ(OpenSeveral(in.get(), inputs, 0), 0);
    Captured captured;
    // The output takes its headers from the opened set, and lines are copied until a read gives 0.
    GSFCopyFileHeaders(out.get(), in.get());
    GSFSetOverwritePromptOff(out.get());
    ASSERT_EQ(GSFOpenWriteOnlyFile(out.get(), merged.c_str()), 0);
    while (GSFReadLine(in.get()) > 0) {
        GSFCopyLine(out.get(), in.get());
        ASSERT_EQ(GSFWriteLine(out.get()), 0);
    }
    EXPECT_EQ(GSFFinishWritingFile(out.get()), 0);
    GSFFinishReadingFile(in.get());
    // After the finish call the same handle opens the merged file, which must be a plain file with
    // one component.
    ASSERT_EQ(GSFOpenReadOnlyFile(in.get(), merged.c_str()), 0);
    EXPECT_EQ(in->NumComponents, 1);
    EXPECT_EQ(in->NumDefinedChannels, 3);
    EXPECT_STREQ(in->Channels[2].Label, "other byte");
    for (int line = 0; line < 3; ++line) {
        ASSERT_EQ(GSFReadLine(in.get()), 4);
        EXPECT_EQ(in->NadirLat, kolv_test::GsfNadirLat(line));
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(in->Channels[0].Data[p], Decoded(one.channels[0], line, p));
            EXPECT_EQ(in->Channels[1].Data[p], Decoded(one.channels[1], line, p));
            EXPECT_EQ(in->Channels[2].Data[p], Decoded(two.channels[0], line, p));
        }
    }
    GSFFinishReadingFile(in.get());
    captured.text();
}

TEST(GsfComposite, RefusedCases) {
    TempDir dir;
    std::string a = Save(dir, "a.gsf", At250()), c = Save(dir, "c.gsf", At1000());
    // Each damaged input differs in one thing: resolution 0, 5 pixels per line where a 250 m file
    // with factor 4 needs 16 / 4 = 4, or 501 channels, which makes 1002 when the file is listed
    // twice.
    GsfFixture zero = At1000();
    zero.resolution = 0.0f;
    GsfFixture odd = At1000();
    odd.pixelsPerLine = 5;
    GsfFixture wide = Component(1000.0f, 4, 1, {});
    wide.numChannels = 501;
    for (int slot = 0; slot < 501; ++slot)
        wide.channels.push_back(Channel(slot, 3, 1, 255.0f, 0.0f, "c"));
    std::string zeroPath = Save(dir, "zero.gsf", zero), oddPath = Save(dir, "odd.gsf", odd),
                widePath = Save(dir, "wide.gsf", wide);
    std::string composite = dir.file("composite.gsf");
    ASSERT_EQ(Create({a, c}, 1, -1, composite), 0);
    // 101 copies are one more than the 100 entries of a directory.
    std::vector<std::string> many(101, c);

    struct Case {
        const char* name;
        std::vector<std::string> paths;
        int base;
        std::string message;
    } cases[] = {
        {"plain file alone",
         {c},
         0,
         "OpenCompositeReadOnlyFile: Error: file " + c + " is not a composite GSF file\n"},
        {"base component outside",
         {composite},
         2,
         "GSFOpenCompositeReadOnlyFile: Error: base component 2 names no component\n"},
        {"base file outside",
         {a, c},
         2,
         "GSFOpenCompositeReadOnlyFile: Error: base file 2 names no file\n"},
        {"101 components", many, 0,
         "GSFOpenCompositeReadOnlyFile: Error: more than 100 components\n"},
        {"resolution 0",
         {c, zeroPath},
         0,
         "GSFOpenCompositeReadOnlyFile: Error: component 2 of " + zeroPath +
             " has resolution 0.000000\n"},
        {"pixels do not match",
         {a, oddPath},
         1,
         "GSFOpenCompositeReadOnlyFile: Error: component 1 of " + a +
             " has 16 pixels per line, which do not match the 5 of the base component at factor "
             "4\n"},
        {"1002 channels",
         {widePath, widePath},
         0,
         "GSFOpenCompositeReadOnlyFile: Error: 1002 channels, at most 1000 fit in a composite\n"},
        {"missing file",
         {a, dir.file("none.gsf")},
         0,
         "GSFReadCompositeInfo: cannot open file " + dir.file("none.gsf") + "\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Handle gsf = NewHandle();
        std::string out;
        EXPECT_EQ(OpenSeveral(gsf.get(), k.paths, k.base, &out), -1);
        // Only the end of the output is checked, because other lines can come before the error.
        EXPECT_TRUE(out.size() >= k.message.size() &&
                    out.compare(out.size() - k.message.size(), k.message.size(), k.message) == 0)
            << out;
        // After a refusal the handle must hold no component array.
        EXPECT_EQ(gsf->GSFComponent, nullptr);
    }

    // Creating: too few inputs, too many components, an output that cannot
    // be created.
    std::string out, output = dir.file("out.gsf");
    EXPECT_EQ(Create({a}, 0, -1, output, &out), -1);
    EXPECT_EQ(out, "GSFCreateCompositeFile: Error: insufficient number of input files\n");
    EXPECT_EQ(Create(many, 0, -1, output, &out), -1);
    EXPECT_EQ(out,
              "GSFCreateCompositeFile: Error: 101 components, at most 100 fit in a composite "
              "file\n");
    // Neither refused merge may leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(output));
    std::string nowhere = dir.file("no/dir/out.gsf");
    EXPECT_EQ(Create({a, c}, 0, -1, nowhere, &out), -1);
    EXPECT_TRUE(out.find("GSFCreateCompositeFile: cannot create file " + nowhere + "\n") !=
                std::string::npos)
        << out;
}

// The directory read tells a path refused as no regular file (its one
// message printed) from one that cannot be opened, so that a program that
// would open the path again after -1 need not have it refused a second time.
TEST(GsfComposite, TheDirectoryReadTellsAnInputRefusedAsNoFile) {
    TempDir dir;
    const std::string plain = Save(dir, "c.gsf", At1000());
    const std::string fifo = dir.file("p"), missing = dir.file("none.gsf");
    // The FIFO, the directory and /dev/null each exist but are not regular files.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        int result, refused;
        std::string out;
    } cases[] = {
        {plain, 0, 0, ""},
        {missing, -1, 0, "GSFReadCompositeInfo: cannot open file " + missing + "\n"},
        {fifo, -1, 1, "GSFReadCompositeInfo: GSF file " + fifo + " is not a regular file\n"},
        {dir.path(), -1, 1,
         "GSFReadCompositeInfo: GSF file " + dir.path() + " is not a regular file\n"},
        {"/dev/null", -1, 1, "GSFReadCompositeInfo: GSF file /dev/null is not a regular file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int base = -1, count = 0, offsets[GSF_MAX_COMPONENTS], sizes[GSF_MAX_COMPONENTS];
        float resolutions[GSF_MAX_COMPONENTS];
        // refused starts at -1, so each case shows that the call set it.
        int refused = -1;
        Captured capture;
        EXPECT_EQ(GSFReadInputCompositeInfo(c.path.c_str(), &refused, &base, &count, offsets,
                                            resolutions, sizes),
                  c.result);
        EXPECT_EQ(capture.text(), c.out);
        EXPECT_EQ(refused, c.refused);
    }
}

// Base choices: an index outside the inputs falls back to the first file; a
// composite input as base gives its stored, a chosen or the first component.
TEST(GsfComposite, BaseChoicesWhenMerging) {
    TempDir dir;
    std::string a = Save(dir, "a.gsf", At250()), b = Save(dir, "b.gsf", At500()),
                c = Save(dir, "c.gsf", At1000());
    std::string inner = dir.file("inner.gsf");
    // The inner composite holds the 500 m and 1000 m files with base 1. Nested in {a, inner} its
    // components follow a, at indices 1 and 2.
    ASSERT_EQ(Create({b, c}, 1, -1, inner), 0);
    struct Case {
        int base, component, expected;
        const char* warning;
    } cases[] = {
        {5, -1, 0, "Warning: specified BaseFileIndex 5 invalid... using first file\n"},
        {1, -1, 2, ""},
        {1, 0, 1, ""},
        {1, 7, 1, "Warning: specified UserBaseComponentIndex 7 invalid... using first component\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("base " + std::to_string(k.base) + " component " +
                     std::to_string(k.component));
        std::string output = dir.file("out.gsf"), out;
        ASSERT_EQ(Create({a, inner}, k.base, k.component, output, &out), 0);
        // rfind at position 0 tests that the output begins with the warning; an empty warning
        // always matches.
        EXPECT_EQ(out.rfind(k.warning, 0), 0u) << out;
        int base = -1, count = 0, offsets[100], sizes[100];
        float resolutions[100];
        ASSERT_EQ(GSFReadCompositeInfo(output.c_str(), &base, &count, offsets, resolutions, sizes),
                  1);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(base, k.expected);
        // The inner composite's components keep their places and sizes.
        const long long la = std::filesystem::file_size(a), lb = std::filesystem::file_size(b);
        EXPECT_EQ(offsets[1], la);
        EXPECT_EQ(offsets[2], la + lb);
        EXPECT_EQ(sizes[2], static_cast<long long>(std::filesystem::file_size(c)));
        EXPECT_EQ(resolutions[1], 500.0f);
        Handle gsf = NewHandle();
        Captured captured;
        ASSERT_EQ(GSFOpenReadOnlyFile(gsf.get(), output.c_str()), 0);
        EXPECT_EQ(gsf->NumComponents, 3);
        EXPECT_EQ(gsf->BaseComponent, k.expected);
        EXPECT_EQ(gsf->NumDefinedChannels, 5);
        // Every line must read without stopping the loop early.
        while (GSFReadLine(gsf.get()) > 0) {
        }
        GSFFinishReadingFile(gsf.get());
        captured.text();
    }
}

// A first input without a prefix (older than 1.51) gets one in front; one
// with a prefix, whatever its version, keeps its own.
TEST(GsfComposite, PrefixIsAddedOnlyWhereThereIsNone) {
    // Version 1.40 gets no prefix, and 1.60 has one with the text "1.60".
    for (float version : {1.40f, 1.60f}) {
        SCOPED_TRACE(version);
        TempDir dir;
        GsfFixture old = At1000();
        old.version = version;
        old.prefix = version > 1.5f;
        old.prefixText = version > 1.5f ? "1.60" : "";
        std::string first = Save(dir, "old.gsf", old), second = Save(dir, "c.gsf", At1000());
        std::string output = dir.file("out.gsf"), out;
        ASSERT_EQ(Create({first, second}, 0, -1, output, &out), 0);
        EXPECT_EQ(out.find("GSF file version < 2.0  updating...") != std::string::npos, !old.prefix)
            << out;
        const long long length = std::filesystem::file_size(first);
        int base, count, offsets[100], sizes[100];
        float resolutions[100];
        ASSERT_EQ(GSFReadCompositeInfo(output.c_str(), &base, &count, offsets, resolutions, sizes),
                  1);
        // Adding a prefix makes the first component 1221 bytes longer, which equals 13 plus the
        // 1208 directory bytes, and the next offset moves with it.
        EXPECT_EQ(sizes[0], length + (old.prefix ? 0 : 1221));
        EXPECT_EQ(offsets[1], sizes[0]);
        Handle gsf = NewHandle();
        Captured captured;
        ASSERT_EQ(GSFOpenReadOnlyFile(gsf.get(), output.c_str()), 0);
        // The prefixed first component must still read as 3 lines of 4 pixels.
        EXPECT_EQ(gsf->GSFComponent[0].NumLines, 3);
        EXPECT_EQ(GSFReadLine(gsf.get()), 4);
        GSFFinishReadingFile(gsf.get());
        captured.text();
    }
}

// Opening offers every component's LUTs and tables to the composite, also
// when a component has none, which the append functions report.
TEST(GsfComposite, EveryComponentIsOfferedItsLutsAndTables) {
    TempDir dir;
    GsfFixture with = At250(), without = At1000();
    // One LUT and one table, so the totals after opening count how many components had them.
    with.luts = {{3, "classes", 2}};
    with.tables = {{5, "gains", {1.5f, 2.5f}}};
    const std::string lines[] = {"GSFAppendFileLUTs: No LUT's to Append... continuing...",
                                 "GSFAppendFileTables: No Tables to Append... continuing..."};
    struct Case {
        std::vector<GsfFixture> parts;
        std::vector<std::string> appendLines;
        int luts, tables;
    } cases[] = {
        {{without, with}, {lines[0], lines[1]}, 1, 1},
        {{with, without}, {lines[0], lines[1]}, 1, 1},
        {{without, without}, {lines[0], lines[1], lines[0], lines[1]}, 0, 0},
        {{with, with}, {}, 2, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> inputs = {Save(dir, "first.gsf", c.parts[0]),
                                           Save(dir, "second.gsf", c.parts[1])};
        const std::string composite = dir.file("composite.gsf");
        // The composite file is assembled by hand, so both opens read the same components.
        kolv_test::WriteFile(composite, AssembledComposite(c.parts, 1, false));
        for (bool fromFile : {true, false}) {
            SCOPED_TRACE(std::to_string(c.appendLines.size()) + (fromFile ? " file" : " files"));
            Handle gsf = NewHandle();
            Captured captured;
            const int result =
                fromFile
                    ? GSFOpenReadOnlyFile(gsf.get(), composite.c_str())
                    : GSFOpenCompositeReadOnlyFile(
                          gsf.get(),
                          std::vector<const char*>{inputs[0].c_str(), inputs[1].c_str()}.data(), 2,
                          1);
            const std::string out = captured.text();
            ASSERT_EQ(result, 0) << out;
            std::vector<std::string> appendLines;
            size_t at = 0;
            // Each line from "GSFAppendFile" up to its newline is collected. If no newline
            // follows, end is npos and substr takes the rest; the next find from npos gives npos
            // and the loop ends.
            while ((at = out.find("GSFAppendFile", at)) != std::string::npos) {
                const size_t end = out.find('\n', at);
                appendLines.push_back(out.substr(at, end - at));
                at = end;
            }
            EXPECT_EQ(appendLines, c.appendLines) << out;
            EXPECT_EQ(gsf->NumDisplayLUTs, c.luts);
            EXPECT_EQ(gsf->Tables.NumTables, c.tables);
            Captured finished;
            GSFFinishReadingFile(gsf.get());
            finished.text();
        }
    }
}

// The directory of a composite, patched field by field in the byte order it
// was written in.
struct DirectoryFields {
    // All fields start at zero, so unused entries are written as zeros.
    int32_t base = 0, count = 0;
    int32_t offsets[100] = {0}, sizes[100] = {0};
    float resolutions[100] = {0.0f};
};

// Writes over the first component's bytes from byte 13, in the same layout AssembledComposite
// uses.
std::string WithDirectory(std::string bytes, const DirectoryFields& d, bool reversed) {
    kolv_test::ByteWriter w(reversed);
    w.i32(d.base).i32(d.count);
    for (int k = 0; k < 100; ++k) w.i32(d.offsets[k]);
    for (int k = 0; k < 100; ++k) w.f32(d.resolutions[k]);
    for (int k = 0; k < 100; ++k) w.i32(d.sizes[k]);
    bytes.replace(13, w.bytes().size(), w.bytes());
    return bytes;
}

// A damaged directory is refused wherever a file's directory is read: by
// the directory functions, by both opens and by the merge.
TEST(GsfComposite, DamagedDirectoriesAreRefused) {
    TempDir dir;
    const std::vector<GsfFixture> parts = {At250(), At1000()};
    const std::string a = kolv_test::GsfFixtureBytes(parts[0]);
    const std::string c = kolv_test::GsfFixtureBytes(parts[1]);
    const std::string plain = Save(dir, "plain.gsf", parts[1]);
    DirectoryFields good;
    good.base = 1;
    good.count = 2;
    // The intact directory lists component 0 at offset 0 and component 1 right after it, each with
    // its real size, and base 1 of 2.
    good.offsets[1] = static_cast<int32_t>(a.size());
    good.sizes[0] = static_cast<int32_t>(a.size());
    good.sizes[1] = static_cast<int32_t>(c.size());
    good.resolutions[0] = 250.0f;
    good.resolutions[1] = 1000.0f;

    struct Case {
        const char* name;
        void (*damage)(DirectoryFields&);
    } cases[] = {
        {"intact", [](DirectoryFields&) {}},
        {"first component not at 0", [](DirectoryFields& d) { d.offsets[0] = 4; }},
        {"zero entry",
         [](DirectoryFields& d) {
             d.offsets[1] = d.sizes[1] = 0;
             d.resolutions[1] = 0.0f;
         }},
        {"zero third entry", [](DirectoryFields& d) { d.count = 3; }},
        {"overlaps the one before", [](DirectoryFields& d) { d.offsets[1] -= 1; }},
        {"ends past the file", [](DirectoryFields& d) { d.sizes[1] += 1; }},
        {"starts past the file", [](DirectoryFields& d) { d.offsets[1] = 2147483000; }},
        {"negative size", [](DirectoryFields& d) { d.sizes[0] = -1; }},
        {"NaN resolution",
         [](DirectoryFields& d) { d.resolutions[1] = std::numeric_limits<float>::quiet_NaN(); }},
        {"infinite resolution",
         [](DirectoryFields& d) { d.resolutions[0] = std::numeric_limits<float>::infinity(); }},
        {"negative resolution", [](DirectoryFields& d) { d.resolutions[1] = -1000.0f; }},
        {"base beyond the count", [](DirectoryFields& d) { d.base = 2; }},
        {"negative base", [](DirectoryFields& d) { d.base = -1; }},
    };
    for (bool reversed : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + (reversed ? ", other byte order" : ""));
            const bool intact = std::string(k.name) == "intact";
            DirectoryFields d = good;
            k.damage(d);
            const std::string path = dir.file("damaged.gsf");
            // The file is written again for each case, each time as the 250 m bytes followed by
            // the 1000 m bytes.
            kolv_test::WriteFile(path, WithDirectory(a + c, d, reversed));
            const std::string message =
                "GSFReadCompositeInfo: invalid composite directory in file " + path + "\n";

            int base, count, offsets[100], sizes[100];
            float resolutions[100];
            Captured info;
            EXPECT_EQ(
                GSFReadCompositeInfo(path.c_str(), &base, &count, offsets, resolutions, sizes),
                intact ? 1 : -1);
            EXPECT_EQ(GSFIsFileComposite(path.c_str()), intact ? 1 : -1);
            // A damaged file prints the message twice, once from each directory function, and both
            // give -1.
            EXPECT_EQ(info.text(), intact ? "" : message + message);

            Handle gsf = NewHandle();
            std::string out;
            {
                Captured opened;
                // The single open must refuse with one message and leave the handle without
                // components.
                EXPECT_EQ(GSFOpenReadOnlyFile(gsf.get(), path.c_str()), intact ? 0 : -1);
                out = opened.text();
            }
            if (intact) {
                EXPECT_EQ(gsf->NumComponents, 2);
                EXPECT_EQ(gsf->NumDefinedChannels, 4);
                Captured finished;
                GSFFinishReadingFile(gsf.get());
                finished.text();
                continue;
            }
            EXPECT_EQ(out, message);
            EXPECT_EQ(gsf->GSFComponent, nullptr);
            // The directory is also read when the file is one of several inputs, and both that
            // open and the merge refuse with the same one message.
            EXPECT_EQ(OpenSeveral(gsf.get(), {plain, path}, 0, &out), -1);
            EXPECT_EQ(out, message);
            EXPECT_EQ(gsf->GSFComponent, nullptr);
            const std::string output = dir.file("merged.gsf");
            EXPECT_EQ(Create({plain, path}, 0, -1, output, &out), -1);
            EXPECT_EQ(out, message);
            EXPECT_FALSE(std::filesystem::exists(output));
        }
    }
}

}  // namespace

// The colour table: linear lookups, colour table files (reading, order,
// failures), the fast lookup of tables that are not in order against a plain
// scan, and the colour-table file writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "KOLV_ColorTable.h"
#include "kolv_testing.h"
#include "tool_test_util.h"

using kolv_test::TempDir;
using kolv_test::WriteFile;
using tool_test::Capture;
using tool_test::Captured;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The first slot 0..255 whose interval holds the value, 0 for none: the
// lookup of a table that is not in order, written out plainly.
int ScanSlots(const KOLV_ColorTable& t, float v) {
    for (int s = 0; s < 256; ++s) {
        if (t.mLow[s] <= v && v <= t.mHigh[s]) return s;
    }
    return 0;
}

// A table read from text in a temporary file; what the read printed.
struct ReadResult {
    bool ok;
    Captured printed;
};

ReadResult ReadTable(KOLV_ColorTable& table, const std::string& text) {
    TempDir dir;
    const std::string path = dir.file("table.txt");
    WriteFile(path, text);
    ReadResult r{};
    r.printed = Capture([&] { r.ok = table.ReadTxtFile(path.c_str()); });
    // The messages name the path; tests compare them with "P".
    for (std::string* s : {&r.printed.out, &r.printed.err}) {
        for (size_t at; (at = s->find(path)) != std::string::npos;) s->replace(at, path.size(), "P");
    }
    return r;
}

void ExpectSlot(const KOLV_ColorTable& t, int s, float low, float high, int r, int g, int b) {
    SCOPED_TRACE("slot " + std::to_string(s));
    EXPECT_EQ(t.mLow[s], low);
    EXPECT_EQ(t.mHigh[s], high);
    EXPECT_EQ(t.mRed[s], r);
    EXPECT_EQ(t.mGreen[s], g);
    EXPECT_EQ(t.mBlue[s], b);
}

struct LookupCase {
    float value;
    int index;
};

// LookupIndices of the values, one call for all.
std::vector<int> BatchLookups(const KOLV_ColorTable& t, const std::vector<float>& values) {
    std::vector<unsigned char> indices(values.size(), 0xAA);
    t.LookupIndices(values.data(), values.size(), indices.data());
    return std::vector<int>(indices.begin(), indices.end());
}

// Each case by LookupIndex and all of them by LookupIndices.
void ExpectLookups(const KOLV_ColorTable& t, const std::vector<LookupCase>& cases) {
    std::vector<float> values;
    for (const LookupCase& c : cases) {
        EXPECT_EQ(t.LookupIndex(c.value), c.index) << "value " << c.value;
        values.push_back(c.value);
    }
    const std::vector<int> batch = BatchLookups(t, values);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(batch[i], cases[i].index) << "value " << cases[i].value << " in a batch";
    }
}

// --- linear tables and the default palette -----------------------------------

TEST(ColorTableLinear, SpreadsTheRangeOverTwoTo255) {
    const KOLV_ColorTable t(0.0f, 1.0f);
    EXPECT_TRUE(t.mLinear);
    EXPECT_FALSE(t.mInOrder);
    EXPECT_EQ(t.mNumSlots, 0);
    EXPECT_EQ(t.mScale, 253.0f);
    ExpectLookups(t, {{-0.1f, 0}, {1.1f, 1}, {0.0f, 2}, {0.5f, 128}, {1.0f, 255},
                      {kNaN, 0}, {-kInf, 0}, {kInf, 1}, {0.999f, 254}});
}

TEST(ColorTableLinear, EmptyRangeMapsItsValueToTwo) {
    const KOLV_ColorTable t(5.0f, 5.0f);
    EXPECT_EQ(t.mScale, 0.0f);
    ExpectLookups(t, {{5.0f, 2}, {4.9f, 0}, {5.1f, 1}, {kNaN, 0}});
    const KOLV_ColorTable reversed(1.0f, 0.0f);  // min above max: below min first, then above max
    ExpectLookups(reversed, {{0.5f, 0}, {-1.0f, 0}, {2.0f, 1}});
}

TEST(ColorTableLinear, InfiniteRangeStaysInsideTheRamp) {
    const KOLV_ColorTable t(-kInf, kInf);
    EXPECT_EQ(t.mScale, 0.0f);
    ExpectLookups(t, {{0.0f, 2}, {-kInf, 2}, {kInf, 2}, {kNaN, 0}});
}

TEST(ColorTableLinear, DefaultPaletteAndUndefinedIntervals) {
    const KOLV_ColorTable t(0.0f, 1.0f);
    const int expected[][4] = {{0, 0, 0, 0},       {1, 255, 255, 255}, {2, 2, 4, 253},
                               {127, 127, 254, 128}, {128, 128, 254, 127}, {255, 255, 0, 0}};
    for (const auto& e : expected) {
        ExpectSlot(t, e[0], 1.0f, 0.0f, e[1], e[2], e[3]);
    }
}

// --- colour table files ---------------------------------------------------------

TEST(ColorTableFile, InOrderTableSearchesWithTheUpperMiddle) {
    KOLV_ColorTable t(0.0f, 1.0f);
    const ReadResult r = ReadTable(t,
                                   "0 0 1 10 11 12\n"
                                   "1 1 2 20 21 22\n"
                                   "2 2 3 30 31 32\n"
                                   "3 3 4 40 41 42\n");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.printed.out,
              "KOLV_ColorTable: P has 4 slots defined.\nKOLV_ColorTable: P is in order.\n");
    EXPECT_EQ(r.printed.err, "");
    EXPECT_FALSE(t.mLinear);
    EXPECT_TRUE(t.mInOrder);
    ExpectSlot(t, 2, 2.0f, 3.0f, 30, 31, 32);
    // Shared ends go to the slot the search meets first from the upper
    // middle, not to the first slot holding them.
    ExpectLookups(t, {{0.0f, 0}, {0.5f, 0}, {1.0f, 1}, {2.0f, 2}, {3.0f, 2}, {3.5f, 3},
                      {4.0f, 3}, {4.5f, 0}, {-1.0f, 0}, {kNaN, 0}});
}

TEST(ColorTableFile, GapsAndOverlapsAreNotInOrder) {
    KOLV_ColorTable gap(0.0f, 1.0f);
    ReadResult r = ReadTable(gap, "0 0 1 1 1 1\n1 1 2 2 2 2\n3 3 4 3 3 3\n");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.printed.out,
              "KOLV_ColorTable: P has 3 slots defined.\nKOLV_ColorTable: P is not in order.\n");
    EXPECT_FALSE(gap.mInOrder);
    // The scan: the first slot that holds the value.
    ExpectLookups(gap, {{1.0f, 0}, {1.5f, 1}, {3.5f, 3}, {2.5f, 0}, {kNaN, 0}});

    KOLV_ColorTable overlap(0.0f, 1.0f);
    r = ReadTable(overlap, "0 0 2 1 1 1\n1 1 3 2 2 2\n");
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(overlap.mInOrder);
    ExpectLookups(overlap, {{1.5f, 0}, {2.5f, 1}});
}

// An interval end that is not a number once left the table in order, and the
// search then gave every value that reached that slot its colour.
TEST(ColorTableFile, EndsThatAreNotNumbersAreNotInOrder) {
    for (const char* text : {"0 0 0 1 1 1\n1 0 1e-3 2 2 2\n2 nan inf 3 3 3\n",
                             "0 0 1 1 1 1\n1 2 nan 2 2 2\n", "0 nan nan 1 1 1\n"}) {
        SCOPED_TRACE(text);
        KOLV_ColorTable t(0.0f, 1.0f);
        ASSERT_TRUE(ReadTable(t, text).ok);
        EXPECT_FALSE(t.mInOrder);
        for (float v : {-1.0f, 0.0f, 5e-4f, 1.0f, 3.0f, 1e30f, kInf, kNaN})
            EXPECT_EQ(t.LookupIndex(v), ScanSlots(t, v)) << v;
    }
}

TEST(ColorTableFile, EmptyFileHasNoSlotsAndIsInOrder) {
    KOLV_ColorTable t(0.0f, 1.0f);
    const ReadResult r = ReadTable(t, "");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.printed.out,
              "KOLV_ColorTable: P has 0 slots defined.\nKOLV_ColorTable: P is in order.\n");
    EXPECT_EQ(t.mNumSlots, 0);
    EXPECT_TRUE(t.mInOrder);
    ExpectLookups(t, {{0.0f, 0}, {0.5f, 0}, {1.0f, 0}, {-5.0f, 0}, {kNaN, 0}});
}

TEST(ColorTableFile, SeparatorsLongLinesDuplicatesAndBlankLines) {
    KOLV_ColorTable t(0.0f, 1.0f);
    const std::string longLine = "2,\t0.5 , 0.75" + std::string(5000, ' ') + "7,8,9\n";
    const ReadResult r = ReadTable(t,
                                   "0 0 0.5 9 9 9\n"
                                   "0,\t0,0.25,\t1, 2,3\n"  // the last line of a slot wins
                                   "1\t0.25\t0.5\t4\t5\t6\r\n" +
                                       longLine +
                                       "\n   \n\t,\r\n\n");  // blank lines at the end
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.printed.out,
              "KOLV_ColorTable: P has 3 slots defined.\nKOLV_ColorTable: P is in order.\n");
    ExpectSlot(t, 0, 0.0f, 0.25f, 1, 2, 3);
    ExpectSlot(t, 1, 0.25f, 0.5f, 4, 5, 6);
    ExpectSlot(t, 2, 0.5f, 0.75f, 7, 8, 9);
    ExpectSlot(t, 3, 1.0f, 0.0f, 3, 6, 252);  // not named: default colour, undefined
}

TEST(ColorTableFile, SlotsAndColoursAreTruncatedAndClamped) {
    KOLV_ColorTable t(0.0f, 1.0f);
    const ReadResult r = ReadTable(t, "0.9 0 1 300 -5 12.9\n1.5 1 2 nan 255.9 1e30\n");
    ASSERT_TRUE(r.ok);
    ExpectSlot(t, 0, 0.0f, 1.0f, 255, 0, 12);
    ExpectSlot(t, 1, 1.0f, 2.0f, 0, 255, 255);
    // A line of fewer numbers reads the missing ones as 0.
    KOLV_ColorTable shortLine(0.0f, 1.0f);
    ASSERT_TRUE(ReadTable(shortLine, "4 1\n").ok);
    ExpectSlot(shortLine, 4, 1.0f, 0.0f, 0, 0, 0);  // [1, 0]: the undefined marker
    EXPECT_EQ(shortLine.mNumSlots, 0);
}

TEST(ColorTableFile, SlotOutOfBoundsStopsTheReadAndKeepsEarlierSlots) {
    for (const char* bad : {"256", "-1", "1e12", "-0.5e10"}) {
        SCOPED_TRACE(bad);
        KOLV_ColorTable t(0.0f, 1.0f);
        const ReadResult r =
            ReadTable(t, std::string("1 0 1 4 5 6\n") + bad + " 5 6 7 7 7\n2 0 9 1 1 1\n");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.printed.out, "");
        const int index = std::string(bad) == "256"  ? 256
                          : std::string(bad) == "-1" ? -1
                          : std::string(bad) == "1e12" ? 2147483647
                                                       : -2147483647 - 1;
        EXPECT_EQ(r.printed.err, "Error: Array index " + std::to_string(index) +
                                     " is out of bounds. Max is 255");
        ExpectSlot(t, 1, 0.0f, 1.0f, 4, 5, 6);
        ExpectSlot(t, 2, 1.0f, 0.0f, 2, 4, 253);  // after the bad line: not read
        EXPECT_FALSE(t.mLinear);
        // The slots read so far are looked up by the scan.
        ExpectLookups(t, {{0.5f, 1}, {2.0f, 0}, {-1.0f, 0}});
    }
}

TEST(ColorTableFile, MissingFileFails) {
    KOLV_ColorTable t(0.0f, 1.0f);
    bool ok = true;
    const Captured c = Capture([&] { ok = t.ReadTxtFile("/nonexistent/table.txt"); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "Error: Could not open color table /nonexistent/table.txt\n");
    EXPECT_FALSE(t.mLinear);
    EXPECT_EQ(t.LookupIndex(0.5f), 0);

    TempDir dir;  // a directory opens but cannot be read
    const Captured d = Capture([&] { ok = t.ReadTxtFile(dir.path().c_str()); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(d.err, "Error: Could not read color table " + dir.path() + "\n");
}

TEST(ColorTableFile, SkipWhitespaceAndCommas) {
    const char* text = " \t,\n,x 1";
    EXPECT_EQ(KOLV_ColorTable::SkipWhitespaceAndCommas(text), text + 5);
    EXPECT_EQ(KOLV_ColorTable::SkipWhitespaceAndCommas(text + 5), text + 5);
    const char* end = " ,";
    EXPECT_EQ(*KOLV_ColorTable::SkipWhitespaceAndCommas(end), '\0');
}

// --- the fast lookup against the scan ------------------------------------------------

// Random values over the tables' range, every interval end and its float
// neighbours, and the infinities and NaN.
std::vector<float> ProbeValues(const KOLV_ColorTable& t, std::mt19937& rng, float lo, float hi) {
    std::vector<float> v;
    std::uniform_real_distribution<float> uniform(lo, hi);
    for (int i = 0; i < 100000; ++i) v.push_back(uniform(rng));
    for (int s = 0; s < 256; ++s) {
        for (float end : {t.mLow[s], t.mHigh[s]}) {
            v.push_back(end);
            v.push_back(std::nextafter(end, -kInf));
            v.push_back(std::nextafter(end, kInf));
        }
    }
    for (float special : {-kInf, kInf, kNaN, -0.0f, 0.0f}) v.push_back(special);
    return v;
}

void ExpectLookupEqualsScan(const KOLV_ColorTable& t, const std::vector<float>& values) {
    ASSERT_FALSE(t.mLinear);
    ASSERT_FALSE(t.mInOrder);
    int mismatches = 0;
    const std::vector<int> batch = BatchLookups(t, values);
    for (size_t i = 0; i < values.size(); ++i) {
        const float v = values[i];
        const int scan = ScanSlots(t, v);
        if ((t.LookupIndex(v) != scan || batch[i] != scan) && ++mismatches <= 5) {
            ADD_FAILURE() << "value " << v << ": " << t.LookupIndex(v) << ", in a batch "
                          << batch[i] << " vs scan " << scan;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ColorTableFastLookup, EqualsTheScanOnAWrittenTable) {
    TempDir dir;
    const std::string path = dir.file("ramp.txt");
    ASSERT_TRUE(KOLV_WriteColorTableFile(path.c_str(), -3.0f, 7.0f));
    KOLV_ColorTable t(0.0f, 1.0f);
    bool ok = false;
    Capture([&] { ok = t.ReadTxtFile(path.c_str()); });
    ASSERT_TRUE(ok);
    std::mt19937 rng(7);
    ExpectLookupEqualsScan(t, ProbeValues(t, rng, -4.0f, 8.0f));
}

TEST(ColorTableFastLookup, EqualsTheScanOnRandomOverlappingIntervals) {
    std::mt19937 rng(11);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Ends drawn from a few values, so many are shared; some slots empty
        // (low above high), some left undefined, some infinite.
        std::string text;
        std::uniform_int_distribution<int> slot(0, 255), end(-20, 20), kind(0, 19);
        for (int i = 0; i < 200; ++i) {
            float a = end(rng) * 0.5f, b = end(rng) * 0.5f;
            if (kind(rng) != 0 && a > b) std::swap(a, b);
            if (kind(rng) == 0) a = -kInf;
            if (kind(rng) == 0) b = kInf;
            char line[128];
            std::snprintf(line, sizeof line, "%d %g %g 1 2 3\n", slot(rng), double(a), double(b));
            text += line;
        }
        KOLV_ColorTable t(0.0f, 1.0f);
        ASSERT_TRUE(ReadTable(t, text).ok);
        ExpectLookupEqualsScan(t, ProbeValues(t, rng, -11.0f, 11.0f));
    }
}

TEST(ColorTableFastLookup, EqualsTheScanWhereEndsCrowdTogether) {
    // Clusters of 3, 4, 5, 9 and 200 ends packed closer than the search
    // buckets and the finer answer buckets are wide, so that a bucket holds
    // a few ends, just more than a few, or very many: every path of the
    // search.  Inside a cluster every third gap belongs to no cluster slot and
    // falls to a wide slot that covers all clusters; some slots are single
    // points.
    struct Cluster {
        float start;
        float step;
        int ends;
    };
    const Cluster clusters[] = {
        {-3.0f, 1e-6f, 3}, {0.25f, 2e-7f, 4}, {1.5f, 1e-6f, 5}, {5.0f, 3e-6f, 9}, {100.0f, 1e-5f, 200}};
    std::string text;
    int slot = 0;
    std::vector<float> probes;
    for (const Cluster& c : clusters) {
        float low = c.start;
        for (int k = 1; k < c.ends; ++k) {
            const float high = c.start + float(k) * c.step;
            char line[128];
            if (k % 3 == 0) {
                std::snprintf(line, sizeof line, "%d %.9g %.9g 1 2 3\n", slot++, double(high),
                              double(high));
            } else {
                std::snprintf(line, sizeof line, "%d %.9g %.9g 1 2 3\n", slot++, double(low),
                              double(high));
            }
            text += line;
            probes.push_back(low + (high - low) / 2.0f);
            low = high;
        }
        std::uniform_real_distribution<float> inside(c.start - 4.0f * c.step, low + 4.0f * c.step);
        std::mt19937 rng(slot);
        for (int i = 0; i < 2000; ++i) probes.push_back(inside(rng));
    }
    ASSERT_LE(slot, 255);
    text += "255 -10 200 4 5 6\n";
    KOLV_ColorTable t(0.0f, 1.0f);
    ASSERT_TRUE(ReadTable(t, text).ok);
    std::mt19937 rng(3);
    std::vector<float> values = ProbeValues(t, rng, -11.0f, 201.0f);
    values.insert(values.end(), probes.begin(), probes.end());
    ExpectLookupEqualsScan(t, values);
}

// --- the colour-table file writer -------------------------------------------------

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    EXPECT_EQ(start, text.size()) << "no line end after the last line";
    return lines;
}

TEST(ColorTableWriter, RampOverTheRange) {
    TempDir dir;
    const std::string path = dir.file("t.txt");
    ASSERT_TRUE(KOLV_WriteColorTableFile(path.c_str(), 0.0f, 254.0f));
    const std::vector<std::string> lines = Lines(kolv_test::ReadFile(path));
    ASSERT_EQ(lines.size(), 256u);
    EXPECT_EQ(lines[0], "0 -99999999 0.000000   0   0   0");
    EXPECT_EQ(lines[1], "1 254.000000 999999999 255 255 255");
    EXPECT_EQ(lines[2], "  2 0.000000 1.000000   2   4 253");
    EXPECT_EQ(lines[129], "129 127.000000 128.000000 129 252 126");
    EXPECT_EQ(lines[255], "255 253.000000 254.000000 255   0   0");
}

TEST(ColorTableWriter, DefaultRangeAccumulatesInFloat) {
    TempDir dir;
    const std::string path = dir.file("t.txt");
    ASSERT_TRUE(KOLV_WriteColorTableFile(path.c_str(), 0.0f, 1.0f));
    const std::vector<std::string> lines = Lines(kolv_test::ReadFile(path));
    ASSERT_EQ(lines.size(), 256u);
    const float step = 1.0f / 254.0f;
    float lo = 0.0f, hi = step;
    for (int i = 2; i < 256; ++i) {
        char expected[128];
        const int green = i < 128 ? 2 * i : 2 * (255 - i);
        std::snprintf(expected, sizeof expected, "%3d %f %f %3d %3d %3d", i, double(lo),
                      double(hi), i, green, 255 - i);
        EXPECT_EQ(lines[size_t(i)], expected);
        lo += step;
        hi += step;
    }

    // Read back: every slot defined, not in order (slot 2 starts below
    // slot 1's high end), and the minimum itself falls into slot 0.
    KOLV_ColorTable t(0.0f, 1.0f);
    bool ok = false;
    const Captured c = Capture([&] { ok = t.ReadTxtFile(path.c_str()); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(c.out, "KOLV_ColorTable: " + path + " has 256 slots defined.\nKOLV_ColorTable: " +
                         path + " is not in order.\n");
    ExpectLookups(t, {{0.0f, 0}, {-5.0f, 0}, {1.0f, 1}, {5.0f, 1}, {0.002f, 2}, {0.999f, 255},
                      {1e10f, 0}});
}

TEST(ColorTableWriter, EmptyOrReversedRangeStillWritesEveryLine) {
    TempDir dir;
    const std::string path = dir.file("t.txt");
    ASSERT_TRUE(KOLV_WriteColorTableFile(path.c_str(), 2.0f, 1.0f));
    const std::vector<std::string> lines = Lines(kolv_test::ReadFile(path));
    ASSERT_EQ(lines.size(), 256u);
    EXPECT_EQ(lines[0], "0 -99999999 2.000000   0   0   0");
    EXPECT_EQ(lines[1], "1 1.000000 999999999 255 255 255");
    EXPECT_EQ(lines[2], "  2 2.000000 1.996063   2   4 253");
}

TEST(ColorTableWriter, OpenAndWriteFailures) {
    bool ok = true;
    Captured c = Capture([&] { ok = KOLV_WriteColorTableFile("/nonexistent/t.txt", 0, 1); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(c.err, "Error: Could not open file /nonexistent/t.txt for write.\n");
    c = Capture([&] { ok = KOLV_WriteColorTableFile("/dev/full", 0, 1); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(c.err, "Error: Could not write to /dev/full\n");
}

}  // namespace

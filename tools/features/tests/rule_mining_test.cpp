// The rule miner: candidates, single-item sets, joins, isomorphism and the
// subset walk, whole runs against a brute-force enumeration of every itemset,
// and KOLV_FindAsssociations as built (golden files, point-file faults,
// command line).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "KOLV_RuleMining.h"
#include "KOLV_Tool.h"
#include "kolv_testing.h"

using kolv_test::ByteWriter;
using kolv_test::ReadFile;
using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;

namespace {

// Runs the built KOLV_FindAsssociations program with the temporary directory as its working
// directory, so relative names such as "image.bin" or "rules.txt" in the arguments resolve inside
// that directory.
RunResult Exec(const std::vector<std::string>& args, const TempDir& dir) {
    RunOptions o;
    o.workdir = dir.path();
    return kolv_test::Run("KOLV_FindAsssociations", args, o);
}

// Pixel (x, y) is stored at index x + y * w, row by row, in a single-slice image; the mining tests
// index pixels the same way, so pixel (0, 3) of a 10-wide image is entry 30.
KOLV_Image MakeImage(int w, int h, const std::function<float(int, int)>& f) {
    KOLV_Image image(KOLV_Point(w, h, 1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.mData[x + y * w] = f(x, y);
    return image;
}

// An image binary file assembled by hand: magic, sizes, pixels.
void SaveImage(const std::string& path, int w, int h, const std::function<float(int, int)>& f) {
    // Four 32-bit integers form the header (the same first word, then width, height and a depth of
    // 1), then the pixels follow as 32-bit floats in row order; the CommandLineAndFileFailures
    // test writes this header with zero sizes to get an image with no pixels.
    ByteWriter b;
    b.i32(0xABCD).i32(w).i32(h).i32(1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.f32(f(x, y));
    b.save(path);
}

// AssociationItem's aggregate order is value, dx, dy, so the helper reorders its arguments;
// Item(1, 0, 2) is offset (1, 0) with value 2.
AssociationItem Item(int dx, int dy, int value) {
    return AssociationItem{value, dx, dy};
}

// Items print as "[dx dy value]" with nothing between them, so {Item(1, 0, 0), Item(-2, 5, 1)}
// gives "[1 0 0][-2 5 1]"; the tests compare these strings whole, which checks both the items and
// their order.
std::string Items(const std::vector<AssociationItem>& items) {
    std::string s;
    for (const AssociationItem& i : items)
        s += "[" + std::to_string(i.dx) + " " + std::to_string(i.dy) + " " +
             std::to_string(i.value) + "]";
    return s;
}

// Reproducible noise in [0, 1).
float Noise(uint32_t seed) {
    // The result depends only on the seed, so every run draws the same images and offsets.
    seed = seed * 747796405u + 2891336453u;
    seed = ((seed >> ((seed >> 28u) + 4u)) ^ seed) * 277803737u;
    seed = (seed >> 22u) ^ seed;
    // Only the top 24 bits of the mixed value are kept, so the division by 2^24 is exact in float
    // and the result stays below 1.
    return float(seed >> 8) / float(1u << 24);
}

// The flush pushes output still held in C's stdout buffer into gtest's capture before it is
// collected; without it, text printed with printf could be missed.
std::string Quietly(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// --- candidates ---------------------------------------------------------------------

TEST(Candidates, RunOverTheValuesOfEachPointInTurn) {
    // The file announces 3 points, (1, 0), (-2, 5) and (0, 0); the trailing "7 7" lies beyond the
    // count and is ignored.
    TempDir dir;
    // Any white space separates the numbers; pairs beyond the count are not read.
    WriteFile(dir.file("points.txt"), "3 1 0\n-2\t5\n\n0 0 7 7\n");
    KOLV_CandidateList list(dir.file("points.txt").c_str(), 2);
    ASSERT_TRUE(list.Read());
    // Each of the 3 points gives one candidate per level, 3 × 2 = 6, and candidate i is point i /
    // 2 with value i % 2, as the expected string shows.
    ASSERT_EQ(list.NumCandidates(), 6);
    std::vector<AssociationItem> items(6);
    for (int i = 0; i < 6; ++i) list.GetCandidate(i, items[size_t(i)]);
    EXPECT_EQ(Items(items), "[1 0 0][1 0 1][-2 5 0][-2 5 1][0 0 0][0 0 1]");

    // With 0 levels the count is 0 even before Read is called.
    KOLV_CandidateList none(dir.file("points.txt").c_str(), 0);
    EXPECT_EQ(none.NumCandidates(), 0);
    WriteFile(dir.file("empty.txt"), "0\n");
    // A count of 0 is a valid file: Read succeeds and yields no candidates.
    KOLV_CandidateList empty(dir.file("empty.txt").c_str(), 3);
    EXPECT_TRUE(empty.Read());
    EXPECT_EQ(empty.NumCandidates(), 0);

    // Signs and leading zeros as "%d" takes them, the limits included.
    WriteFile(dir.file("signs.txt"), "3\n+1 -0000\n0 +1048576\n-1048576\n00012");
    // With one level every value is 0; "+1 -0000" gives (1, 0), "0 +1048576" gives (0, 1048576)
    // and "-1048576 00012" gives (-1048576, 12).
    KOLV_CandidateList signs(dir.file("signs.txt").c_str(), 1);
    ASSERT_TRUE(signs.Read());
    std::vector<AssociationItem> read(3);
    for (int i = 0; i < 3; ++i) signs.GetCandidate(i, read[size_t(i)]);
    EXPECT_EQ(Items(read), "[1 0 0][0 1048576 0][-1048576 12 0]");
}

// --- itemsets -----------------------------------------------------------------------

TEST(Itemsets, OneScanPerPointFindsWhatOneScanPerCandidateFinds) {
    // Values outside the levels, fractions (truncated) and NaN (read as 0).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Indices int(Noise * 9) fall in 0 .. 8, so every palette entry may appear, including those
    // that match no level.
    const float palette[] = {0.0f, 1.0f, 2.0f, -1.0f, 3.0f, 1.7f, 2.9f, nan, -0.5f};
    const KOLV_Image image = MakeImage(
        7, 5, [&](int x, int y) { return palette[int(Noise(uint32_t(x + 7 * y)) * 9.0f)]; });
    TempDir dir;
    WriteFile(dir.file("points.txt"), "5\n0 0\n-1 2\n1000 -1000\n-7 4\n3 0\n");
    KOLV_CandidateList candidates(dir.file("points.txt").c_str(), 3);
    ASSERT_TRUE(candidates.Read());
    std::unique_ptr<KOLV_ImageItemsetList> list;
    const std::string out =
        Quietly([&] { list.reset(new KOLV_ImageItemsetList(candidates, image, 0.05f, 0.5f)); });
    // Every candidate becomes a single-item set, 5 points × 3 levels = 15, whatever its support.
    EXPECT_EQ(out, "KOLV_ImageItemsetList: Created 15 sets of cardinality 1\n");
    ASSERT_EQ(list->Count(), 15);
    int64_t total = 0;
    // Set i of the list, built by scanning the image once per point, must equal a set made from
    // candidate i alone and matched by its own FindMatches scan.
    for (int i = 0; i < 15; ++i) {
        const KOLV_ImageItemset* fast = list->Get(i);
        AssociationItem c;
        candidates.GetCandidate(i, c);
        KOLV_ImageItemset slow(c.dx, c.dy, c.value);
        EXPECT_EQ(slow.mNumPixels, 1);
        slow.FindMatches(image);
        ASSERT_EQ(Items(fast->mItems), Items(slow.mItems));
        EXPECT_EQ(fast->mNumPixels, 35);
        ASSERT_EQ(fast->mSupport, slow.mSupport) << Items(fast->mItems);
        // mPixels is one static store shared by every itemset; each set owns the mSupport entries
        // starting at mFirstPixel, so the two sets' matched pixel lists are compared entry by
        // entry.
        const uint32_t* p = KOLV_ImageItemset::mPixels;
        EXPECT_TRUE(std::equal(p + fast->mFirstPixel, p + fast->mFirstPixel + fast->mSupport,
                               p + slow.mFirstPixel))
            << Items(fast->mItems);
        total += fast->mSupport;
    }
    // A positive total shows that some supports were non-zero, so the comparisons above did not
    // pass only on empty runs.
    EXPECT_GT(total, 0);
}

TEST(Itemsets, JoinsKeepSupportsThatReachTheMinimumAsFloats) {
    // 10 x 10: value 1 in columns 0 and 1 of rows 0 .. 4; (0,0) = 1 and
    // (1,0) = 1 hold together at column 0 of those rows: 5 of 100.
    const KOLV_Image image =
        MakeImage(10, 10, [](int x, int y) { return x < 2 && y < 5 ? 1.0f : 0.0f; });
    // a is (0, 0) = 1, b is (1, 0) = 1 and c is (1, 0) = 0, so b and c ask for different values at
    // the same offset.
    KOLV_ImageItemset a(0, 0, 1), b(1, 0, 1), c(1, 0, 0);
    a.FindMatches(image);
    b.FindMatches(image);
    c.FindMatches(image);
    // Value 1 fills columns 0 and 1 of rows 0 .. 4, ten pixels.
    EXPECT_EQ(a.mSupport, 10);
    // A successful join appends its matched pixels at the end of the shared store, so the end is
    // recorded to measure what each join adds.
    const int64_t before = KOLV_ImageItemset::mLastPixel;
    // 5 / 100 in float is 0.05f exactly (in double it would fall short of it).
    std::unique_ptr<KOLV_ImageItemset> ab(a.Join(&b, 0.05f));
    ASSERT_TRUE(ab);
    EXPECT_EQ(ab->mSupport, 5);
    EXPECT_EQ(Items(ab->mItems), "[0 0 1][1 0 1]");
    EXPECT_EQ(KOLV_ImageItemset::mLastPixel, before + 5);
    const uint32_t* p = KOLV_ImageItemset::mPixels + ab->mFirstPixel;
    // The five pixels are column 0 of rows 0 .. 4, at indices x + 10 * y.
    EXPECT_EQ(std::vector<uint32_t>(p, p + 5), (std::vector<uint32_t>{0, 10, 20, 30, 40}));
    // Just above the minimum: refused, and the store is left as it was.
    EXPECT_FALSE(a.Join(&b, 0.0501f));
    EXPECT_EQ(KOLV_ImageItemset::mLastPixel, before + 5);
    // Sets without a common pixel still join at a minimum of 0 (0 / 100 is
    // not below it).
    std::unique_ptr<KOLV_ImageItemset> bc(b.Join(&c, 0.0f));
    ASSERT_TRUE(bc);
    EXPECT_EQ(bc->mSupport, 0);
    EXPECT_FALSE(b.Join(&c, 0.001f));
    // Sets of two items join only when their first items agree.
    std::unique_ptr<KOLV_ImageItemset> ac(a.Join(&c, -1.0f));
    // ab and ac share their first item [0 0 1], while bc starts with [1 0 1]; Join returns null
    // when JoinsWith fails, as the next lines check.
    EXPECT_TRUE(ab->JoinsWith(ac.get()));
    EXPECT_FALSE(ab->JoinsWith(bc.get()));
    EXPECT_EQ(ab->Join(bc.get(), -1.0f), nullptr);

    std::string printed;
    char* buffer = nullptr;
    size_t size = 0;
    // open_memstream is POSIX: Print writes to a FILE that fills a heap buffer, which is valid
    // after fclose and is released with free.
    FILE* f = open_memstream(&buffer, &size);
    ab->Print(f);
    std::fclose(f);
    printed.assign(buffer, size);
    std::free(buffer);
    EXPECT_EQ(printed, "[ 0  0 1] [ 1  0 1] - support = 5 / 100\n");
}

// A set of the given items, joined without regard to support or order.
std::unique_ptr<KOLV_ImageItemset> Set(const std::vector<AssociationItem>& items) {
    // Each step joins the set built so far with a new single-item set, so the items keep the given
    // order even where that order, or a repeated offset, would not arise in mining.
    std::unique_ptr<KOLV_ImageItemset> set(
        new KOLV_ImageItemset(items[0].dx, items[0].dy, items[0].value));
    for (size_t k = 1; k < items.size(); ++k) {
        KOLV_ImageItemset next(items[k].dx, items[k].dy, items[k].value);
        set.reset(new KOLV_ImageItemset(set.get(), &next, 0));
    }
    return set;
}

TEST(Itemsets, IsomorphicSetsHaveTheSameValueGrid) {
    struct Case {
        std::vector<AssociationItem> a, b;
        bool isomorphic;
    };
    const Case cases[] = {
        // Translations of the same 2 x 1 grid.
        {{Item(0, 0, 1), Item(1, 0, 2)}, {Item(2, 0, 1), Item(3, 0, 2)}, true},
        {{Item(0, 3, 1), Item(1, 3, 2)}, {Item(5, 7, 1), Item(6, 7, 2)}, true},
        // The box always reaches x = 0: a 4 x 1 grid.
        {{Item(0, 0, 1), Item(1, 0, 2)}, {Item(-3, 0, 1), Item(-2, 0, 2)}, false},
        {{Item(0, 0, 1), Item(1, 0, 2)}, {Item(0, 0, 2), Item(1, 0, 1)}, false},
        {{Item(0, 0, 1), Item(1, 0, 2)}, {Item(0, 0, 1), Item(0, 1, 2)}, false},
        // Value 0 and an empty cell are alike, and so are values with the
        // same low byte.
        {{Item(-2, 0, 5), Item(-1, 0, 0)}, {Item(-2, 0, 5), Item(0, 0, 0)}, true},
        {{Item(0, 0, 1), Item(1, 0, 2)}, {Item(0, 0, 257), Item(1, 0, 2)}, true},
        // A later item at the same offset overwrites the earlier one.
        {{Item(0, 0, 1), Item(0, 0, 2)}, {Item(4, 4, 2)}, true},
    };
    // Each case is checked in both directions and against GridKey, so the key must agree with
    // IsIsomorphicTo.
    for (const Case& c : cases) {
        std::unique_ptr<KOLV_ImageItemset> a = Set(c.a), b = Set(c.b);
        EXPECT_EQ(a->IsIsomorphicTo(b.get()), c.isomorphic) << Items(c.a) << " " << Items(c.b);
        EXPECT_EQ(b->IsIsomorphicTo(a.get()), c.isomorphic);
        EXPECT_EQ(a->GridKey() == b->GridKey(), c.isomorphic);
    }
    // The box's maximum starts at 0 and its minimum does not, as the grid lambda of BruteForce
    // shows: offsets x -3 .. -2 and y -1 .. 0 stretch to x = 0, giving width 4 and height 2.
    std::unique_ptr<KOLV_ImageItemset> negative = Set({Item(-3, -1, 1), Item(-2, 0, 2)});
    EXPECT_EQ(negative->mGridWidth, 4);
    EXPECT_EQ(negative->mGridHeight, 2);
    // With positive offsets the minimum is a real offset: x 2 .. 4 gives width 3 and y 5 .. 6
    // gives height 2.
    std::unique_ptr<KOLV_ImageItemset> positive = Set({Item(2, 5, 1), Item(4, 6, 2)});
    EXPECT_EQ(positive->mGridWidth, 3);
    EXPECT_EQ(positive->mGridHeight, 2);
}

TEST(Itemsets, SubsetWalkGivesTheRemainingItems) {
    const AssociationItem a = Item(0, 0, 0), b = Item(1, 0, 0), c = Item(0, 1, 1),
                          x = Item(5, 5, 5);
    std::unique_ptr<KOLV_ImageItemset> abc = Set({a, b, c});
    struct Case {
        std::vector<AssociationItem> subset;
        bool isSubset;
        std::vector<int> rest;
    };
    // rest holds the positions within abc of the items the subset lacks; the subset must list its
    // items in abc's order, so {c, a} is refused although both are present.
    const Case cases[] = {
        {{a, b}, true, {2}}, {{a, c}, true, {1}},   {{b, c}, true, {0}},
        {{a}, true, {1, 2}}, {{a, x}, false, {}},   {{x, c}, false, {}},
        {{c, a}, false, {}}, {{a, b, c}, true, {}}, {{a, b, c, x}, false, {}},
    };
    for (const Case& k : cases) {
        std::unique_ptr<KOLV_ImageItemset> s = Set(k.subset);
        std::vector<int> rest;
        EXPECT_EQ(abc->IsSubset(s.get(), rest), k.isSubset) << Items(k.subset);
        if (k.isSubset) {
            EXPECT_EQ(rest, k.rest) << Items(k.subset);
        }
    }
    // Items differ when their value or either offset differs, as the last two checks show.
    EXPECT_FALSE(KOLV_ImageItemset::ItemsNotEqual(a, Item(0, 0, 0)));
    EXPECT_TRUE(KOLV_ImageItemset::ItemsNotEqual(a, Item(0, 0, 1)));
    EXPECT_TRUE(KOLV_ImageItemset::ItemsNotEqual(a, Item(0, 1, 0)));
}

// --- whole runs against brute force ---------------------------------------------------

struct Reference {
    // rules is the expected text of the output file, out the expected standard output of the run.
    std::string rules, out;
};

// Every itemset of distinct candidates enumerated in candidate order, its
// support counted pixel by pixel, isomorphism judged on a dense byte grid.
Reference BruteForce(const KOLV_Image& image, const std::vector<AssociationItem>& points,
                     int levels, float minSupport, float minConfidence) {
    // Candidates run over the points in order and, within a point, over the values 0 .. levels -
    // 1, the order KOLV_CandidateList gives.
    std::vector<AssociationItem> candidates;
    for (const AssociationItem& p : points)
        for (int v = 0; v < levels; ++v) candidates.push_back(Item(p.dx, p.dy, v));
    const int w = image.mSize.mX, h = image.mSize.mY, n = w * h;
    // hits[c][p] is true where candidate c holds at pixel p, with p = x + y * w.
    std::vector<std::vector<bool>> hits(candidates.size(), std::vector<bool>(size_t(n)));
    for (size_t c = 0; c < candidates.size(); ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float v =
                    image.GetPixelSafe2D(KOLV_Point(x + candidates[c].dx, y + candidates[c].dy, 0));
                // The pixel value is turned into an integer by KOLV_FloatToInt before it is
                // compared with the level.
                hits[c][size_t(x + y * w)] = KOLV_FloatToInt(v) == candidates[c].value;
            }
    // Support counts the pixels at which every candidate of the set holds.
    auto support = [&](const std::vector<int>& set) {
        int count = 0;
        for (int p = 0; p < n; ++p) {
            bool all = true;
            for (int c : set) all = all && hits[size_t(c)][size_t(p)];
            count += all;
        }
        return count;
    };
    auto grid = [&](const std::vector<int>& set) {
        // minX and minY start high but maxX and maxY start at 0, so the box always reaches offset
        // 0 on its upper side; for offsets -3 .. -2 the width is 4.
        int minX = 100000, minY = 100000, maxX = 0, maxY = 0;
        for (int c : set) {
            minX = std::min(minX, candidates[size_t(c)].dx);
            maxX = std::max(maxX, candidates[size_t(c)].dx);
            minY = std::min(minY, candidates[size_t(c)].dy);
            maxY = std::max(maxY, candidates[size_t(c)].dy);
        }
        const int gw = maxX - minX + 1, gh = maxY - minY + 1;
        // Empty cells stay 0 and only the low byte of each value is stored, so value 0 matches an
        // empty cell and 1 matches 257; the size prefix keeps grids of different shapes apart.
        std::string bytes(size_t(gw * gh), '\0');
        for (int c : set)
            bytes[size_t((candidates[size_t(c)].dy - minY) * gw + candidates[size_t(c)].dx -
                         minX)] = char(candidates[size_t(c)].value & 0xff);
        return std::to_string(gw) + "x" + std::to_string(gh) + ":" + bytes;
    };
    auto item = [&](int c) {
        char s[64];
        std::snprintf(s, sizeof s, "[%d %d %d] ", candidates[size_t(c)].dx,
                      candidates[size_t(c)].dy, candidates[size_t(c)].value);
        return std::string(s);
    };
    // All sets of k candidates in lexicographic order.
    std::function<void(int, int, std::vector<int>&, std::vector<std::vector<int>>&)> choose =
        [&](int from, int k, std::vector<int>& set, std::vector<std::vector<int>>& all) {
            if (int(set.size()) == k) {
                all.push_back(set);
                return;
            }
            for (int c = from; c < int(candidates.size()); ++c) {
                set.push_back(c);
                choose(c + 1, k, set, all);
                set.pop_back();
            }
        };
    Reference ref;
    char line[200];
    // The first line counts every candidate, since all single-item sets are created regardless of
    // support.
    std::snprintf(line, sizeof line, "KOLV_ImageItemsetList: Created %d sets of cardinality 1\n",
                  int(candidates.size()));
    ref.out += line;
    // Cardinalities 2 to 7 match the 7 passed to KOLV_FindAssociations in the Mining test.
    for (int k = 2; k <= 7; ++k) {
        std::vector<std::vector<int>> all, frequent;
        std::vector<int> scratch;
        choose(0, k, scratch, all);
        for (const auto& set : all)
            if (!(float(support(set)) / float(n) < minSupport)) frequent.push_back(set);
        std::snprintf(line, sizeof line,
                      "KOLV_ImageItemsetList: Created %d sets of cardinality %d\n",
                      int(frequent.size()), k);
        ref.out += line;
        std::vector<std::string> grids;
        int rules = 0, isomorphic = 0;
        for (const auto& set : frequent) {
            const std::string g = grid(set);
            // A frequent set with the same grid as an earlier one adds to the isomorphic count and
            // gives no rules, though it is still counted as created.
            if (std::find(grids.begin(), grids.end(), g) != grids.end()) {
                ++isomorphic;
                continue;
            }
            grids.push_back(g);
            const float s = float(support(set)) / float(n);
            // A negative minimum confidence allows one rule per set; otherwise up to one rule for
            // each of the k items taken as consequent.
            const int limit = minConfidence < 0 ? 1 : k;
            int written = 0;
            // Antecedents in the order of the previous list: dropping the
            // last item gives the first of them.
            for (int r = k - 1; r >= 0 && written < limit; --r) {
                std::vector<int> antecedent = set;
                antecedent.erase(antecedent.begin() + r);
                // When the set and its antecedent both have support 0 the quotient is NaN, which
                // fails the comparison below, so no rule is written.
                const float confidence = s / (float(support(antecedent)) / float(n));
                if (!(confidence >= minConfidence)) continue;
                std::string rule = "* ";
                for (int c : antecedent) rule += item(c);
                rule += ": " + item(set[size_t(r)]) + ". ";
                // Each rule ends with support, 0, confidence, 0 in "%7.5f"; with a single image
                // both standard deviations are written as 0.
                std::snprintf(line, sizeof line, "%7.5f %7.5f %7.5f %7.5f\n", s, 0.0, confidence,
                              0.0);
                ref.rules += rule + line;
                ++written;
            }
            rules += written;
        }
        std::snprintf(line, sizeof line,
                      "KOLV_ImageItemsetList: Generated %d rules, %d isomorphic itemsets\n", rules,
                      isomorphic);
        ref.out += line;
    }
    return ref;
}

TEST(Mining, RulesEqualABruteForceEnumeration) {
    struct Thresholds {
        float support, confidence;
    };
    // The last pair uses a support of -1, so every set of every size is frequent and the
    // isomorphism and confidence steps do all the filtering.
    const Thresholds thresholds[] = {{0.05f, 0.5f}, {0.2f, 0.8f}, {0.1f, -1.0f}, {-1.0f, 0.0f}};
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        // Two levels, some pixels of neither; three distinct offsets, some
        // beyond the 8 x 8 image.
        const KOLV_Image image = MakeImage(8, 8, [&](int x, int y) {
            const float r = Noise(seed * 1000u + uint32_t(x + 8 * y));
            // Seed 6 adds pixels of value 2, which match neither of the 2 levels; the share of 0s
            // shifts with seed % 3.
            return seed == 6 && r < 0.1f ? 2.0f
                                         : (r < 0.45f + 0.05f * float(seed % 3) ? 0.0f : 1.0f);
        });
        std::vector<AssociationItem> points;
        // Offsets are drawn in -9 .. 9 until three distinct ones are found, so many fall outside
        // the 8 × 8 image.
        for (uint32_t i = 0; points.size() < 3; ++i) {
            const int dx = int(Noise(seed * 7919u + 2 * i) * 19.0f) - 9;
            const int dy = int(Noise(seed * 7919u + 2 * i + 1) * 19.0f) - 9;
            bool repeated = false;
            for (const AssociationItem& p : points)
                repeated = repeated || (p.dx == dx && p.dy == dy);
            if (!repeated) points.push_back(Item(dx, dy, 0));
        }
        TempDir dir;
        std::string text = "3\n";
        for (const AssociationItem& p : points)
            text += std::to_string(p.dx) + " " + std::to_string(p.dy) + "\n";
        WriteFile(dir.file("points.txt"), text);
        for (const Thresholds& t : thresholds) {
            const std::string output = dir.file("rules.txt");
            bool ok = false;
            const std::string out = Quietly([&] {
                ok = KOLV_FindAssociations(image, output.c_str(), 2, 7, 2,
                                           dir.file("points.txt").c_str(), t.support, t.confidence);
            });
            ASSERT_TRUE(ok);
            // The brute force runs with the same 2 levels and thresholds, and its rules and
            // printed counts must match the program's exactly.
            const Reference ref = BruteForce(image, points, 2, t.support, t.confidence);
            EXPECT_EQ(ReadFile(output), ref.rules) << "seed " << seed << " points " << Items(points)
                                                   << " s " << t.support << " c " << t.confidence;
            EXPECT_EQ(out, ref.out)
                << "seed " << seed << " s " << t.support << " c " << t.confidence;
        }
    }
    // The last itemset gone, the store is free.
    EXPECT_EQ(KOLV_ImageItemset::mNumItemsets, 0);
    EXPECT_EQ(KOLV_ImageItemset::mPixels, nullptr);
    EXPECT_EQ(KOLV_ImageItemset::mLastPixel, 0);
}

// --- the program ----------------------------------------------------------------------

std::string Lines13(int sets1, const std::vector<std::pair<int, int>>& createdGenerated,
                    const std::vector<int>& isomorphic) {
    // A run prints 13 lines: the cardinality-1 line, then for each k from 2 to 7 a Created line
    // and a Generated line; createdGenerated[k - 2] holds the created and generated counts and
    // isomorphic[k - 2] the isomorphic count.
    std::string s =
        "KOLV_ImageItemsetList: Created " + std::to_string(sets1) + " sets of cardinality 1\n";
    for (int k = 2; k <= 7; ++k) {
        const auto& cg = createdGenerated[size_t(k - 2)];
        s += "KOLV_ImageItemsetList: Created " + std::to_string(cg.first) +
             " sets of cardinality " + std::to_string(k) + "\n";
        s += "KOLV_ImageItemsetList: Generated " + std::to_string(cg.second) + " rules, " +
             std::to_string(isomorphic[size_t(k - 2)]) + " isomorphic itemsets\n";
    }
    return s;
}

TEST(FindAsssociations, GoldenRuns) {
    struct Case {
        const char* name;
        const char* points;
        std::vector<std::string> args;
        std::string rules, out;
    };
    // On an image of zeros every value-0 item holds at every pixel, so every support and
    // confidence is 1.
    const std::string one = ". 1.00000 0.00000 1.00000 0.00000\n";
    // In the isomorphic case three pairs are frequent, one is skipped as isomorphic and the other
    // two give 4 rules; the triple gives 3 rules, one for each consequent.
    const Case cases[] = {
        {"two offsets, one level",
         "2\n0 0\n1 0\n",
         {"-l", "1"},
         "* [0 0 0] : [1 0 0] " + one + "* [1 0 0] : [0 0 0] " + one,
         Lines13(2, {{1, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, {0, 0, 0, 0, 0, 0})},
        // (1,0) = 0 and (1,0) = 1 never hold together.
        {"one offset, two levels",
         "1\n1 0\n",
         {"-l", "2"},
         "",
         Lines13(2, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, {0, 0, 0, 0, 0, 0})},
        // One rule per itemset, its antecedent the first subset.
        {"negative confidence",
         "3\n0 0\n1 0\n0 1\n",
         {"-l", "1", "-c", "-1"},
         "* [0 0 0] : [1 0 0] " + one + "* [0 0 0] : [0 1 0] " + one + "* [1 0 0] : [0 1 0] " +
             one + "* [0 0 0] [1 0 0] : [0 1 0] " + one,
         Lines13(3, {{3, 3}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, {0, 0, 0, 0, 0, 0})},
        // {(1,0), (2,0)} is a translation of {(0,0), (1,0)}.
        {"isomorphic pair",
         "3\n0 0\n1 0\n2 0\n",
         {"-l", "1"},
         "* [0 0 0] : [1 0 0] " + one + "* [1 0 0] : [0 0 0] " + one + "* [0 0 0] : [2 0 0] " +
             one + "* [2 0 0] : [0 0 0] " + one + "* [0 0 0] [1 0 0] : [2 0 0] " + one +
             "* [0 0 0] [2 0 0] : [1 0 0] " + one + "* [1 0 0] [2 0 0] : [0 0 0] " + one,
         Lines13(3, {{3, 4}, {1, 3}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, {1, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Every case mines the same all-zero 4 × 3 image, so only the points and options change
        // the result.
        SaveImage(dir.file("zero.bin"), 4, 3, [](int, int) { return 0.0f; });
        WriteFile(dir.file("points.txt"), c.points);
        std::vector<std::string> args = {"-i", "zero.bin", "-o", "rules.txt", "-p", "points.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = Exec(args, dir);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(ReadFile(dir.file("rules.txt")), c.rules) << c.name;
    }
}

TEST(FindAsssociations, SupportAndConfidenceEqualToTheirMinimaAreKept) {
    // (0,0) = 1 holds at 10 of 100 pixels, with (1,0) = 1 at 5: support 0.05,
    // confidence 0.5, both exactly the defaults.
    TempDir dir;
    SaveImage(dir.file("image.bin"), 10, 10,
              [](int x, int y) { return x < 2 && y < 5 ? 1.0f : 0.0f; });
    WriteFile(dir.file("points.txt"), "2\n0 0\n1 0\n");
    const std::string rule = "* [0 0 1] : [1 0 1] . 0.05000 0.00000 0.50000 0.00000\n";
    struct Case {
        std::vector<std::string> args;
        bool kept;
    };
    const Case cases[] = {
        {{}, true},
        {{"-s", "0.05", "-c", "0.5"}, true},
        {{"-s", "0.0501"}, false},
        {{"-c", "0.5001"}, false},
    };
    // Each run rewrites rules.txt, so the check sees only that run's rules; 0.0501 and 0.5001 lie
    // just above the support 0.05 and confidence 0.5.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-i", "image.bin",  "-o", "rules.txt",
                                         "-p", "points.txt", "-l", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = Exec(args, dir);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(kolv_test::Contains(ReadFile(dir.file("rules.txt")), rule), c.kept)
            << (c.args.empty() ? "defaults" : c.args[0] + " " + c.args[1]);
    }
}

TEST(FindAsssociations, PointFileFaultsEndTheRunBeforeTheOutputIsMade) {
    struct Case {
        const char* text;  // null: no file
        bool give;         // whether -p names the file
        std::string err;
    };
    const std::string p = "points.txt";
    const Case cases[] = {
        {nullptr, false, "Could not open point file (null)\n"},
        {nullptr, true, "Could not open point file points.txt\n"},
        {"", true, "Error: Invalid point file points.txt: no point count\n"},
        {"two\n0 0\n", true, "Error: Invalid point file points.txt: no point count\n"},
        {"-1\n0 0\n", true, "Error: Invalid point file points.txt: negative point count -1\n"},
        {"3\n0 0\n1 0\n", true,
         "Error: Invalid point file points.txt: 3 points announced, 2 present\n"},
        {"2\n0 0\n1\n", true,
         "Error: Invalid point file points.txt: 2 points announced, 1 present\n"},
        {"3\n0 0\n1 0\n0 0\n", true, "Error: Invalid point file points.txt: repeated offset 0 0\n"},
        {"1\n1048577 0\n", true,
         "Error: Invalid point file points.txt: offset 1048577 0 beyond 1048576\n"},
        {"1\n0 -1048577\n", true,
         "Error: Invalid point file points.txt: offset 0 -1048577 beyond 1048576\n"},
        // Numbers beyond an int are refused as written, not wrapped into
        // range first (4294967301 would be 5, 2147483648 would be negative).
        {"1\n4294967301 0\n", true,
         "Error: Invalid point file points.txt: offset 4294967301 0 beyond 1048576\n"},
        {"1\n1 2147483648\n", true,
         "Error: Invalid point file points.txt: offset 1 2147483648 beyond 1048576\n"},
        {"2\n0 0\n-18446744073709551616000 +0004\n", true,
         "Error: Invalid point file points.txt: offset -18446744073709551616000 +0004 beyond "
         "1048576\n"},
    };
    // Each case gets a new directory, so a file left by one case cannot affect the next.
    for (const Case& c : cases) {
        TempDir dir;
        SaveImage(dir.file("image.bin"), 3, 2, [](int x, int) { return float(x % 2); });
        if (c.text) WriteFile(dir.file(p), c.text);
        std::vector<std::string> args = {"-i", "image.bin", "-o", "rules.txt"};
        if (c.give) args.insert(args.end(), {"-p", p});
        const RunResult r = Exec(args, dir);
        // Status 1, nothing on standard output and no rules file show that the point file is
        // checked before the output file is opened.
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(dir.file("rules.txt"))) << c.err;
    }
}

TEST(FindAsssociations, OffsetsFarBeyondTheImageReadMirroredPixels) {
    TempDir dir;
    // The 3 × 2 image holds 0 and 1 in a checkerboard, so both levels occur.
    SaveImage(dir.file("image.bin"), 3, 2, [](int x, int y) { return float((x + y) % 2); });
    WriteFile(dir.file("points.txt"), "3\n1000 -1000\n-1000 1000\n0 0\n");
    const RunResult r =
        Exec({"-i", "image.bin", "-o", "rules.txt", "-p", "points.txt", "-l", "2"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Three points at two levels give 6 single-item sets, and the run succeeds although two
    // offsets lie a thousand pixels outside the image.
    EXPECT_TRUE(kolv_test::Contains(r.out, "Created 6 sets of cardinality 1\n"));
}

TEST(FindAsssociations, OffsetsUpToTwoToTheTwentiethSpanHugeSparseGrids) {
    // On an image of ones, every set of value-1 items holds everywhere.  The
    // pair of a = (2^20, -2^20) and c = (0, 0) has a grid of 2^20 + 1 cells a
    // side with ones at its upper right and lower left corners; so has the
    // pair of b = (-2^20, 2^20) and c, which is therefore isomorphic.
    TempDir dir;
    SaveImage(dir.file("image.bin"), 3, 2, [](int, int) { return 1.0f; });
    WriteFile(dir.file("points.txt"), "3\n1048576 -1048576\n-1048576 1048576\n0 0\n");
    const RunResult r =
        Exec({"-i", "image.bin", "-o", "rules.txt", "-p", "points.txt", "-l", "2"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Of the three pairs, {b, c} is isomorphic to {a, c}, so two pairs give 4 rules and the triple
    // gives 3.
    EXPECT_EQ(r.out,
              Lines13(6, {{3, 4}, {1, 3}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, {1, 0, 0, 0, 0, 0}));
    const std::string a = "[1048576 -1048576 1] ", b = "[-1048576 1048576 1] ", c = "[0 0 1] ";
    const std::string one = ". 1.00000 0.00000 1.00000 0.00000\n";
    // Rules follow the sets {a, b}, {a, c}, then the triple; the skipped pair {b, c} adds none.
    EXPECT_EQ(ReadFile(dir.file("rules.txt")),
              "* " + a + ": " + b + one + "* " + b + ": " + a + one +      //
                  "* " + a + ": " + c + one + "* " + c + ": " + a + one +  //
                  "* " + a + b + ": " + c + one + "* " + a + c + ": " + b + one + "* " + b + c +
                  ": " + a + one);
}

TEST(FindAsssociations, SingleItemSetsBelowTheMinimumSupportArePairedWithNothing) {
    // 200,000 single-item sets, of which two reach the minimum support (value
    // 0 of each offset, in the even rows): pairing them all would take hours.
    // The levels beyond the image's values add sets that hold nowhere, so the
    // rules are those of a run with just enough levels.
    TempDir dir;
    SaveImage(dir.file("image.bin"), 10, 10,
              [](int x, int y) { return y % 2 == 0 ? 0.0f : float(x + 10 * y); });
    WriteFile(dir.file("points.txt"), "2\n0 0\n1 0\n");
    // With 100 levels the two offsets give 200 single-item sets, and only value 0 of each reaches
    // the minimum support.
    const RunResult few =
        Exec({"-i", "image.bin", "-o", "few.txt", "-p", "points.txt", "-l", "100"}, dir);
    ASSERT_EQ(few.status, 0);
    EXPECT_EQ(ReadFile(dir.file("few.txt")),
              "* [0 0 0] : [1 0 0] . 0.50000 0.00000 1.00000 0.00000\n"
              "* [1 0 0] : [0 0 0] . 0.50000 0.00000 1.00000 0.00000\n");
    RunOptions options;
    options.workdir = dir.path();
    // The time limit ends the run with a failed status if it takes longer than a minute.
    options.timeLimitSeconds = 60;
    const RunResult many = kolv_test::Run(
        "KOLV_FindAsssociations",
        {"-i", "image.bin", "-o", "many.txt", "-p", "points.txt", "-l", "100000"}, options);
    EXPECT_EQ(many.status, 0);
    EXPECT_EQ(many.err, "");
    // 200,000 is 2 offsets × 100,000 levels, yet only one pair is created, giving the same two
    // rules.
    EXPECT_EQ(many.out, Lines13(200000, {{1, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
                                {0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadFile(dir.file("many.txt")), ReadFile(dir.file("few.txt")));
}

TEST(FindAsssociations, CommandLineAndFileFailures) {
    TempDir dir;
    SaveImage(dir.file("image.bin"), 4, 3, [](int, int) { return 0.0f; });
    // A header giving zero width, height and depth describes an image with no pixels.
    ByteWriter().i32(0xABCD).i32(0).i32(0).i32(0).save(dir.file("empty.bin"));
    WriteFile(dir.file("points.txt"), "2\n0 0\n1 0\n");
    struct Case {
        std::vector<std::string> args;
        std::string errStart;  // the start of stderr, or all of it when `whole`
        bool whole;
    };
    // The first three cases, -h, no -i and no -o, all print the usage text that starts with the
    // program name.
    const Case cases[] = {
        {{"-h"}, "Program: KOLV_FindAsssociations\n", false},
        {{"-o", "rules.txt", "-p", "points.txt"}, "Program: KOLV_FindAsssociations\n", false},
        {{"-i", "image.bin", "-p", "points.txt"}, "Program: KOLV_FindAsssociations\n", false},
        {{"-i", "empty.bin", "-o", "rules.txt", "-p", "points.txt"},
         "Error: Image empty.bin has no pixels\n",
         true},
        {{"-i", "image.bin", "-o", "no/such/rules.txt", "-p", "points.txt"},
         "Could not open rule file no/such/rules.txt for write.",
         true},
        {{"-i", "image.bin", "-o", "/dev/full", "-p", "points.txt", "-l", "1"},
         "Error: Could not write to /dev/full\n",
         true},
        {{"-i", "missing.bin", "-o", "rules.txt", "-p", "points.txt"}, "", false},
        // Two billion single-item sets would not fit in memory.
        {{"-i", "image.bin", "-o", "rules.txt", "-p", "points.txt", "-l", "2000000000"},
         "Error: Not enough memory for the itemsets of image.bin\n",
         true},
    };
    for (const Case& c : cases) {
        const RunResult r = Exec(c.args, dir);
        // 1 % size picks the second argument, or the first when "-h" stands alone.
        EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.args[1 % c.args.size()];
        if (c.whole)
            EXPECT_EQ(r.err, c.errStart);
        else
            EXPECT_EQ(r.err.compare(0, c.errStart.size(), c.errStart), 0) << r.err;
        // rules.txt is never made, by any failing case; the cases that name other outputs still
        // fail before writing it.
        EXPECT_FALSE(std::filesystem::exists(dir.file("rules.txt")));
    }
    const RunResult help = Exec({"-h"}, dir);
    // The help text goes to standard error only, which the option checks below search.
    EXPECT_EQ(help.out, "");
    // The help must name each option with its placeholder and the defaults of confidence, levels
    // and support, and mention 256.
    for (const char* option : {"-c <confidence>", "default 0.5", "-l <levels>", "default 3",
                               "-s <support>", "default 0.05", "-p <filename>", "256"})
        EXPECT_TRUE(kolv_test::Contains(help.err, option)) << option;
}

}  // namespace

// The clustering functions against straightforward versions of their
// methods: single link over a sorted list of all pairs with root search along
// parent links, DBSCAN over all pairs, maximin with a full reassignment per
// centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "KOLV_Clustering.h"
#include "KOLV_PatternSet.h"
#include "kolv_testing.h"

using kolv_test::Captured;
using kolv_test::ReadFile;
using kolv_test::TempDir;

namespace {

// NaN makes every distance it enters NaN. Two infinite values give infinity minus infinity, which
// is also NaN.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A generated set (features x0.., class last) holding the given rows.
KOLV_PatternSet MakeSet(const std::vector<std::vector<float>>& rows) {
    // All rows are taken to have the length of the first. An empty list still gets one feature, so
    // the set has a nonzero pattern size.
    int d = rows.empty() ? 1 : int(rows[0].size());
    KOLV_PatternSet set(d, int(rows.size()));
    // Only the feature columns are filled; the class column keeps the value it got at
    // construction.
    for (size_t i = 0; i < rows.size(); ++i)
        for (int f = 0; f < d; ++f) set.mPatterns[i][f] = rows[i][f];
    return set;
}

std::vector<int> Classes(const KOLV_PatternSet& set) {
    std::vector<int> c;
    for (int i = 0; i < set.NumPatterns(); ++i) c.push_back(set.GetClass(i));
    return c;
}

// Random rows on a coarse lattice, so that many pairs lie at equal distances
// (and at exactly a lattice step), with an occasional NaN.
std::vector<std::vector<float>> LatticeRows(std::mt19937& rng, int n, int d, int steps,
                                            float step, double nanShare) {
    // Cell numbers run from 0 to steps inclusive, so values are multiples of step. For example,
    // steps 3 and step 0.5 give 0, 0.5, 1 and 1.5.
    std::uniform_int_distribution<int> cell(0, steps);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::vector<float>> rows(n, std::vector<float>(d));
    for (auto& row : rows)
        for (float& v : row) v = u(rng) < nanShare ? kNaN : float(cell(rng)) * step;
    return rows;
}

// --- Single link -------------------------------------------------------------------

float RefDistance(const KOLV_PatternSet& set, int a, int b) {
    // Euclidean distance over the feature columns only; the class column is left out.
    float sum = 0.0f;
    for (int f = 0; f < set.mPatternSize; ++f) {
        float diff = set.mPatterns[a][f] - set.mPatterns[b][f];
        sum += diff * diff;
    }
    return sqrtf(sum);
}

// Leaves hold a pattern index; merged nodes get index -1 and two children.
struct RefNode {
    int index;
    RefNode* parent = nullptr;
    RefNode* left = nullptr;
    RefNode* right = nullptr;
};

// A leaf prints its class value after a space. Brackets surround only a node that has no parent at
// printing time. For example, the root {0,1} prints "( 0 1 )", and a lone leaf 2 prints " 2".
void RefPrint(std::string& out, const KOLV_PatternSet& set, const RefNode* node) {
    if (!node->left || !node->right) {
        out += " " + std::to_string(set.GetClass(node->index));
        return;
    }
    if (!node->parent) out += "(";
    RefPrint(out, set, node->left);
    RefPrint(out, set, node->right);
    if (!node->parent) out += " )";
}

// The method over all pairs: records taken smallest distance first (NaN
// last, then by i and j), roots found by following parent links.  Returns
// the tree text; labels the set.
std::string ReferenceSingleLink(KOLV_PatternSet& set, int k) {
    const int n = set.NumPatterns();
    struct Pair {
        int i, j;
        float d;
    };
    // Each unordered pair once, with i < j, generated in order of i and then j.
    std::vector<Pair> pairs;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) pairs.push_back({i, j, RefDistance(set, i, j)});
    // stable_sort keeps pairs at equal distance in i, j order. The comparator puts every NaN
    // distance after all numbers and keeps NaN pairs in their generated order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        if (std::isnan(a.d) || std::isnan(b.d)) return !std::isnan(a.d) && std::isnan(b.d);
        return a.d < b.d;
    });
    // n leaves plus at most n - 1 merged nodes.
    std::vector<RefNode> nodes(2 * n);
    for (int i = 0; i < n; ++i) nodes[i].index = i;
    // Follows parent links to the top; nothing is shortened along the way.
    auto root = [](RefNode* x) {
        while (x->parent) x = x->parent;
        return x;
    };
    std::string text;
    int made = 0;
    char buf[64];
    // Stops after n - k merges, which leaves exactly k roots. For example, n 3 and k 1 give two
    // merges.
    for (size_t p = 0; p < pairs.size() && made < n - k; ++p) {
        RefNode* a = root(&nodes[pairs[p].i]);
        RefNode* b = root(&nodes[pairs[p].j]);
        // Both ends already lie in one cluster, so no merge and no tree line.
        if (a == b) continue;
        // Printing comes before the links are set, so both sides are still roots and print in
        // brackets unless they are single leaves.
        RefPrint(text, set, a);
        text += " joins to ";
        RefPrint(text, set, b);
        std::snprintf(buf, sizeof buf, " distance %f\n", pairs[p].d);
        text += buf;
        // Merged nodes fill the slots from n upward, in merge order.
        RefNode* m = &nodes[n + made++];
        m->index = -1;
        m->left = a;
        m->right = b;
        a->parent = b->parent = m;
    }
    // Clusters are numbered by first appearance in pattern order: pattern 0's cluster is 0, and
    // the next new root met is 1.
    int next = 0;
    std::vector<RefNode*> roots(n);
    for (int i = 0; i < n; ++i) roots[i] = root(&nodes[i]);
    std::vector<int> number(2 * n, -1);
    for (int i = 0; i < n; ++i) {
        // A root's slot in nodes serves as the key of its cluster.
        int slot = int(roots[i] - nodes.data());
        if (number[slot] < 0) number[slot] = next++;
        set.SetClass(i, number[slot]);
    }
    return text;
}

// Lattice values 0 to 1.5 in steps of 0.5 give many equal distances, and every fourth trial has
// about 10% NaN values. Class values are set to indices, so the tree text names patterns.
TEST(SingleLink, MatchesTheAllPairsMethodOnSetsWithTies) {
    TempDir dir;
    std::mt19937 rng(7);
    for (int trial = 0; trial < 40; ++trial) {
        int n = 2 + int(rng() % 30);
        int d = 1 + int(rng() % 3);
        auto rows = LatticeRows(rng, n, d, 3, 0.5f, trial % 4 == 0 ? 0.1 : 0.0);
        int k = 1 + int(rng() % n);
        KOLV_PatternSet fast = MakeSet(rows);
        KOLV_PatternSet slow = MakeSet(rows);
        // The comma operator sets the same labels in both copies.
        for (int i = 0; i < n; ++i) fast.SetClass(i, i), slow.SetClass(i, i);
        std::string expected = ReferenceSingleLink(slow, k);
        std::string tree = dir.file("tree" + std::to_string(trial));
        ASSERT_EQ(KOLV_HierarchicalCluster(fast, k, tree.c_str()), KOLV_ClusterResult::Done);
        EXPECT_EQ(ReadFile(tree), expected) << "trial " << trial;
        EXPECT_EQ(Classes(fast), Classes(slow)) << "trial " << trial;
    }
}

TEST(SingleLink, PrintTreeWalksADeepChain) {
    // A chain of merges as deep as the set is large: ((((0 1) 2) 3) ...).
    const int n = 200000;
    KOLV_PatternSet set(1, n);
    for (int i = 0; i < n; ++i) set.SetClass(i, i);
    // n leaves and n - 1 merged nodes. Merged node n + m - 1 joins the current top with leaf m, so
    // the chain is as deep as the set is large.
    std::vector<HC_Node> nodes(2 * n - 1);
    for (int i = 0; i < n; ++i) nodes[i] = {i, nullptr, nullptr, nullptr};
    HC_Node* top = &nodes[0];
    for (int m = 1; m < n; ++m) {
        HC_Node* merged = &nodes[n + m - 1];
        *merged = {-1, nullptr, top, &nodes[m]};
        top->parent = nodes[m].parent = merged;
        top = merged;
    }
    TempDir dir;
    FILE* f = std::fopen(dir.file("t").c_str(), "w");
    ASSERT_NE(f, nullptr);
    // PrintTree reports success with true.
    EXPECT_TRUE(PrintTree(f, set, top));
    // A node with a parent prints its members without brackets.
    std::fputs("\n", f);
    // nodes[n] is the first merge, of 0 and 1. Its parent, the second merge, has a parent of its
    // own, so it prints without brackets as " 0 1 2".
    EXPECT_TRUE(PrintTree(f, set, nodes[n].parent));
    std::fclose(f);
    // Only the top has no parent, so the whole chain sits in one pair of brackets.
    std::string expected = "(";
    for (int i = 0; i < n; ++i) expected += " " + std::to_string(i);
    expected += " )\n 0 1 2";
    EXPECT_EQ(ReadFile(dir.file("t")), expected);
}

TEST(SingleLink, ClusterCountOutsideOneToNIsRefused) {
    // Two patterns, so only 1 and 2 are accepted. Class 5 on pattern 0 shows whether a refused
    // call relabelled anything.
    KOLV_PatternSet set = MakeSet({{0}, {1}});
    set.SetClass(0, 5);
    for (int k : {0, 3, -1}) {
        testing::internal::CaptureStderr();
        // A null tree file name; the call is refused before any tree would be written.
        EXPECT_EQ(KOLV_HierarchicalCluster(set, k, nullptr), KOLV_ClusterResult::BadClusterCount);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Error: Number of clusters " + std::to_string(k) + " is not between 1 and 2\n");
        EXPECT_EQ(set.GetClass(0), 5);
    }
}

// --- DBSCAN ------------------------------------------------------------------------

struct DbscanRun {
    std::string out;
    std::vector<int> labels;
};

// Builds a new set on every call, so runs in different search modes start from the same labels.
DbscanRun RunDbscan(const std::vector<std::vector<float>>& rows, int minPts, float eps,
                    KOLV_NeighbourSearch search = KOLV_NeighbourSearch::Auto) {
    KOLV_PatternSet set = MakeSet(rows);
    DbscanRun r;
    r.out = Captured([&] { KOLV_DBSCAN(set, minPts, eps, search); });
    r.labels = Classes(set);
    return r;
}

TEST(Dbscan, SmallSets) {
    struct Case {
        const char* name;
        std::vector<std::vector<float>> rows;
        int minPts;
        float eps;
        std::string out;
        std::vector<int> labels;
    };
    const std::vector<Case> cases = {
        // 0.5 apart with epsilon 0.5: neighbours.
        {"exactly epsilon apart", {{0.0f}, {0.5f}, {5.0f}}, 1, 0.5f,
         "Cluster 0 has 2 points\nCluster 1 has 1 outliers\n", {0, 0, 1}},
        // The border pattern 1.5 is within reach of the cores 0.5 and 2.5;
        // the cluster found first (lower number) keeps it.
        {"border of two clusters",
         {{0.0f}, {0.2f}, {0.5f}, {1.5f}, {2.5f}, {2.8f}, {3.0f}}, 3, 1.0f,
         "Cluster 0 has 4 points\nCluster 1 has 3 points\n", {0, 0, 0, 0, 1, 1, 1}},
        {"minPts 0: isolated patterns are clusters of one", {{0.0f}, {10.0f}, {20.0f}}, 0, 1.0f,
         "Cluster 0 has 1 points\nCluster 1 has 1 points\nCluster 2 has 1 points\n", {0, 1, 2}},
        {"minPts above every count", {{0.0f}, {0.5f}, {1.0f}}, 3, 1.0f,
         "Cluster 0 has 3 outliers\n", {0, 0, 0}},
        {"NaN and infinity have no neighbours", {{kNaN}, {kInf}, {kInf}, {0.0f}}, 0, 1.0f,
         "Cluster 0 has 1 points\nCluster 1 has 1 points\nCluster 2 has 1 points\n"
         "Cluster 3 has 1 points\n",
         {0, 1, 2, 3}},
        {"empty set", {}, 3, 1.0f, "", {}},
    };
    for (const Case& c : cases) {
        // Each case must give the same lines and labels with the automatic search and with all
        // pairs.
        for (auto search : {KOLV_NeighbourSearch::Auto, KOLV_NeighbourSearch::AllPairs}) {
            DbscanRun r = RunDbscan(c.rows, c.minPts, c.eps, search);
            EXPECT_EQ(r.out, c.out) << c.name;
            EXPECT_EQ(r.labels, c.labels) << c.name;
        }
    }
}

TEST(Dbscan, GridAndAllPairsAgree) {
    std::mt19937 rng(11);
    int gridRuns = 0;
    for (int trial = 0; trial < 30; ++trial) {
        // Lattice values 0 to 3 in steps of 0.25, epsilon 0.25 to 1, and minPts 0 to 4. Every
        // third trial has about 5% NaN values.
        int n = 20 + int(rng() % 200);
        int d = 1 + int(rng() % 5);  // also features beyond the indexed three
        // Lattice step 0.25 and epsilon a multiple of it: many pairs exactly
        // epsilon apart, plus some NaN features.
        auto rows = LatticeRows(rng, n, d, 12, 0.25f, trial % 3 == 0 ? 0.05 : 0.0);
        float eps = 0.25f * float(1 + rng() % 4);
        int minPts = int(rng() % 5);
        KOLV_PatternSet set = MakeSet(rows);
        // This set only answers whether the grid would be used; each run builds its own.
        if (KOLV_DBSCANUsesGrid(set, eps)) ++gridRuns;
        DbscanRun grid = RunDbscan(rows, minPts, eps, KOLV_NeighbourSearch::Auto);
        DbscanRun all = RunDbscan(rows, minPts, eps, KOLV_NeighbourSearch::AllPairs);
        EXPECT_EQ(grid.out, all.out) << "trial " << trial;
        EXPECT_EQ(grid.labels, all.labels) << "trial " << trial;
    }
    // Every trial must have used the grid, so each comparison really is grid against all pairs.
    EXPECT_EQ(gridRuns, 30);
}

TEST(Dbscan, GridStaysOutWhereItsArgumentFails) {
    struct Case {
        const char* name;
        std::vector<std::vector<float>> rows;
        float eps;
        std::vector<int> labels;  // minPts 1
    };
    const std::vector<Case> cases = {
        // epsilon^2 underflows to 0, and so does the squared difference of
        // these two: the float test makes them neighbours although they are
        // 10^5 cells of width epsilon apart.
        {"tiny epsilon", {{0.0f}, {1e-25f}}, 1e-30f, {0, 0}},
        // Cell indices beyond 2^31: the grid is not used.
        {"huge values", {{1e30f}, {1e30f}, {-1e30f}}, 1.0f, {0, 0, 1}},
        {"zero epsilon", {{1.0f}, {1.0f}, {2.0f}}, 0.0f, {0, 0, 1}},
        {"NaN epsilon", {{1.0f}, {1.0f}}, kNaN, {0, 0}},
    };
    for (const Case& c : cases) {
        KOLV_PatternSet set = MakeSet(c.rows);
        EXPECT_FALSE(KOLV_DBSCANUsesGrid(set, c.eps)) << c.name;
        // The labels are still checked through the automatic search, which must then not rely on
        // the grid.
        DbscanRun r = RunDbscan(c.rows, 1, c.eps);
        EXPECT_EQ(r.labels, c.labels) << c.name;
    }
    // The same two rows with epsilon 1e-15, whose square 1e-30 is still representable in float, so
    // the grid is used.
    KOLV_PatternSet normal = MakeSet({{0.0f}, {1e-25f}});
    EXPECT_TRUE(KOLV_DBSCANUsesGrid(normal, 1e-15f));
}

// --- Maximin -----------------------------------------------------------------------

// The method as stated: a full reassignment over all centres per centre.
std::string ReferenceMaximin(KOLV_PatternSet& set, KOLV_PatternSet& centres, float t) {
    // The printed centre lines are returned as text.
    return Captured([&] {
        const int n = set.NumPatterns();
        // An empty set shows no centre. The loop below then finds a maximum distance of 0, which
        // is not above 0, and stops at once.
        if (n > 0) {
            for (int f = 0; f < set.mPatternSize; ++f) centres.mPatterns[0][f] = set.mPatterns[0][f];
            ShowCluster(centres, 0);
        }
        float sum = 0.0f;
        for (int k = 1;; ++k) {
            float maxDist = 0.0f;
            // Reassigns every pattern to its nearest centre. It returns the pattern farthest from
            // its centre and sets maxDist to that distance.
            int farthest = AssignPatternsToClusters(set, centres, maxDist);
            sum += maxDist;
            // k centres are held here, so sum / k is the mean of the maximum distances so far. The
            // negated test also stops on a NaN distance.
            if (!(maxDist > (sum / float(k)) * t)) break;
            // The new row is zeroed with (); it includes the member count column.
            centres.mPatterns.emplace_back(new float[centres.mDataSize]());
            for (int f = 0; f < set.mPatternSize; ++f)
                centres.mPatterns[k][f] = set.mPatterns[farthest][f];
            ShowCluster(centres, k);
        }
    });
}

std::vector<std::vector<float>> Rows(const KOLV_PatternSet& set) {
    std::vector<std::vector<float>> rows;
    // Whole rows of mDataSize, so the centres' member counts are compared too.
    for (const auto& row : set.mPatterns) rows.emplace_back(row.get(), row.get() + set.mDataSize);
    return rows;
}

// Rows as text, so that NaN values compare equal.
std::string RowsText(const KOLV_PatternSet& set) {
    std::string text;
    char buf[32];
    for (const auto& row : Rows(set)) {
        for (float v : row) {
            // %a writes the float's exact value in hex, so even a difference in the last bit
            // shows.
            std::snprintf(buf, sizeof buf, " %a", double(v));
            text += buf;
        }
        text += "\n";
    }
    return text;
}

TEST(Maximin, IncrementalMatchesFullReassignment) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 30; ++trial) {
        int n = 1 + int(rng() % 150);
        int d = 1 + int(rng() % 4);
        // Lattice values 0 to 6, thresholds in [0, 0.9), and every fifth trial has about 5% NaN
        // values.
        auto rows = LatticeRows(rng, n, d, 6, 1.0f, trial % 5 == 0 ? 0.05 : 0.0);
        float t = std::uniform_real_distribution<float>(0.0f, 0.9f)(rng);
        KOLV_PatternSet a = MakeSet(rows), b = MakeSet(rows);
        // Centre sets built from each set with one row, as the single-centre cases check.
        KOLV_PatternSet ca(a, 1), cb(b, 1);
        std::string out = Captured([&] { KOLV_Maximin(a, ca, t); });
        std::string expected = ReferenceMaximin(b, cb, t);
        EXPECT_EQ(out, expected) << "trial " << trial;
        EXPECT_EQ(Classes(a), Classes(b)) << "trial " << trial;
        EXPECT_EQ(RowsText(ca), RowsText(cb)) << "trial " << trial;
    }
}

TEST(Maximin, SingleCentreCases) {
    struct Case {
        const char* name;
        std::vector<std::vector<float>> rows;
        float t;
        std::string out;
        std::vector<float> centre;  // features, then member count
    };
    // In the first round the mean equals the one distance, so any t of at least 1 stops at one
    // centre: 10 > 10 * 1 fails here. Equal patterns give distance 0, which is never above 0 even
    // with t 0.
    const std::vector<Case> cases = {
        {"threshold 1", {{0, 0}, {3, 4}, {6, 8}}, 1.0f,
         "  Cluster Center  0: 0.000000 0.000000\n", {0, 0, 3}},
        {"threshold above 1", {{1, 0}, {3, 4}}, 2.5f, "  Cluster Center  0: 1.000000 0.000000\n",
         {1, 0, 2}},
        {"equal patterns", {{2, 2}, {2, 2}, {2, 2}}, 0.0f,
         "  Cluster Center  0: 2.000000 2.000000\n", {2, 2, 3}},
        {"empty set", {}, 0.5f, "", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        KOLV_PatternSet set(2, int(c.rows.size()));
        for (size_t i = 0; i < c.rows.size(); ++i)
            for (int f = 0; f < 2; ++f) set.mPatterns[i][f] = c.rows[i][f];
        KOLV_PatternSet centres(set, 1);
        std::string out = Captured([&] { KOLV_Maximin(set, centres, c.t); });
        EXPECT_EQ(out, c.out) << c.name;
        // ASSERT because the row check below indexes row 0.
        ASSERT_EQ(centres.NumPatterns(), 1) << c.name;
        EXPECT_EQ(Rows(centres)[0], c.centre) << c.name;
        EXPECT_EQ(Classes(set), std::vector<int>(c.rows.size(), 0)) << c.name;
    }
}

TEST(Maximin, TheFarthestPatternBecomesACentreWhileAboveTheMeanTimesT) {
    // d(1) = 9 > 0.1 * 9: 3 is added; d(2) = 1 (pattern 1) > 0.1 * 10 / 2:
    // 1 is added; d(3) = 0 stops.
    KOLV_PatternSet set = MakeSet({{0}, {1}, {3}});
    KOLV_PatternSet centres(set, 1);
    std::string out = Captured([&] { KOLV_Maximin(set, centres, 0.1f); });
    EXPECT_EQ(out,
              "  Cluster Center  0: 0.000000\n"
              "  Cluster Center  1: 3.000000\n"
              "  Cluster Center  2: 1.000000\n");
    EXPECT_EQ(Classes(set), (std::vector<int>{0, 2, 1}));
    // Each centre is a pattern alone in its cluster, so every member count is 1.
    EXPECT_EQ(Rows(centres), (std::vector<std::vector<float>>{{0, 1}, {3, 1}, {1, 1}}));
    // With t = 0.2 the second test reads 1 > 1 and stops at two centres.
    KOLV_PatternSet again = MakeSet({{0}, {1}, {3}});
    KOLV_PatternSet two(again, 1);
    Captured([&] { KOLV_Maximin(again, two, 0.2f); });
    EXPECT_EQ(two.NumPatterns(), 2);
    EXPECT_EQ(Classes(again), (std::vector<int>{0, 0, 1}));
}

}  // namespace

#include "KOLV_Clustering.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "KOLV_Fast.h"
#include "KOLV_Tool.h"

namespace {

// The feature values of every pattern, row after row, without the class
// column: the distance loops then run over contiguous memory.
struct FeatureTable {
    int n = 0;
    int d = 0;
    std::vector<float> values;

    explicit FeatureTable(const KOLV_PatternSet& set) {
        n = set.NumPatterns();
        d = set.mPatternSize;
        values.resize(size_t(n) * size_t(d));
        for (int i = 0; i < n; ++i) {
            const float* row = set.mPatterns[i].get();
            float* out = &values[size_t(i) * size_t(d)];
            int f = 0;
            for (int j = 0; j < set.mDataSize && f < d; ++j)
                if (j != set.mClassId) out[f++] = row[j];
        }
    }
    const float* Row(int i) const { return values.data() + size_t(i) * size_t(d); }
};

float SquaredDistance(const float* a, const float* b, int d) {
    float sum = 0.0f;
    for (int f = 0; f < d; ++f) {
        float diff = a[f] - b[f];
        sum += diff * diff;
    }
    return sum;
}

float Distance(const float* a, const float* b, int d) { return sqrtf(SquaredDistance(a, b, d)); }

// The order in which the pairs of single link leave the heap: distance (a
// NaN after every number), then the lower index, then the higher.
bool LinkBefore(float d1, int i1, int j1, float d2, int i2, int j2) {
    bool nan1 = std::isnan(d1), nan2 = std::isnan(d2);
    if (nan1 != nan2) return nan2;
    if (!nan1 && d1 != d2) return d1 < d2;
    if (i1 != i2) return i1 < i2;
    return j1 < j2;
}

bool LinkBefore(const KOLV_LinkEdge& a, const KOLV_LinkEdge& b) {
    return LinkBefore(a.distance, a.i, a.j, b.distance, b.i, b.j);
}

// Union-find over the patterns; each representative knows the root node of
// its cluster in the merge tree.
class Clusters {
public:
    explicit Clusters(int n) : mParent(n), mSize(n, 1) {
        for (int i = 0; i < n; ++i) mParent[i] = i;
    }
    int Find(int i) {
        int root = i;
        while (mParent[root] != root) root = mParent[root];
        while (mParent[i] != root) {
            int next = mParent[i];
            mParent[i] = root;
            i = next;
        }
        return root;
    }
    // Joins the two sets of representatives a and b; returns the new one.
    int Join(int a, int b) {
        if (mSize[a] < mSize[b]) std::swap(a, b);
        mParent[b] = a;
        mSize[a] += mSize[b];
        return a;
    }

private:
    std::vector<int> mParent;
    std::vector<int> mSize;
};

}  // namespace

void KOLV_ClusterClassAttribute(KOLV_PatternSet& set, const char* className) {
    if (std::strcmp(className, "none") == 0 || set.mClassId < 0)
        set.AddClassAttribute();
    else
        set.MakeClassNumeric();
}

std::vector<KOLV_LinkEdge> KOLV_SingleLinkEdges(const KOLV_PatternSet& set) {
    // Prim's algorithm under the strict order: every edge is distinct in it,
    // so the spanning tree is unique and holds exactly the pairs that the
    // merge-by-merge method over all pairs would accept.
    FeatureTable table(set);
    const int n = table.n;
    const int d = table.d;
    std::vector<KOLV_LinkEdge> edges;
    if (n < 2) return edges;
    edges.reserve(size_t(n) - 1);
    // The patterns not yet in the tree, kept packed (features, pattern
    // index, best key) so that each pass runs over contiguous memory; a
    // pattern that joins is replaced by the last one.
    size_t m = size_t(n) - 1;
    std::vector<float> rows(table.values.begin() + d, table.values.end());
    std::vector<int> index(m);
    std::vector<KOLV_LinkEdge> best(m);
    for (size_t p = 0; p < m; ++p) {
        index[p] = int(p) + 1;
        best[p] = {0, int(p) + 1, Distance(table.Row(0), &rows[p * size_t(d)], d)};
    }
    size_t pick = 0;
    for (size_t p = 1; p < m; ++p)
        if (LinkBefore(best[p], best[pick])) pick = p;
    std::vector<float> rowV(d);
    // The next pattern to join is found while the keys are updated, in one
    // pass; keys compare by distance first, and only equal distances and NaN
    // need the full order.
    while (m > 0) {
        const int v = index[pick];
        edges.push_back(best[pick]);
        std::copy_n(&rows[pick * size_t(d)], d, rowV.begin());
        --m;
        if (pick != m) {
            std::copy_n(&rows[m * size_t(d)], d, &rows[pick * size_t(d)]);
            index[pick] = index[m];
            best[pick] = best[m];
        }
        pick = 0;
        for (size_t p = 0; p < m; ++p) {
            const int w = index[p];
            float dist = Distance(rowV.data(), &rows[p * size_t(d)], d);
            KOLV_LinkEdge& key = best[p];
            if (dist < key.distance) {
                key = {std::min(v, w), std::max(v, w), dist};
            } else if (!(dist > key.distance)) {
                KOLV_LinkEdge candidate = {std::min(v, w), std::max(v, w), dist};
                if (LinkBefore(candidate, key)) key = candidate;
            }
            const KOLV_LinkEdge& lead = best[pick];
            if (key.distance < lead.distance ||
                (!(key.distance > lead.distance) && LinkBefore(key, lead)))
                pick = p;
        }
    }
    std::sort(edges.begin(), edges.end(),
              [](const KOLV_LinkEdge& a, const KOLV_LinkEdge& b) { return LinkBefore(a, b); });
    return edges;
}

bool PrintTree(FILE* file, const KOLV_PatternSet& set, const HC_Node* node) {
    auto isLeaf = [](const HC_Node* x) { return !x->left || !x->right; };
    const bool bracketed = !isLeaf(node) && !node->parent;
    if (bracketed) std::fputs("(", file);
    // Members left to right with an explicit stack: a chain of merges is as
    // deep as the cluster is large.
    std::vector<const HC_Node*> stack = {node};
    while (!stack.empty()) {
        const HC_Node* x = stack.back();
        stack.pop_back();
        if (isLeaf(x)) {
            std::fprintf(file, " %d", set.GetClass(x->index));
        } else {
            stack.push_back(x->right);
            stack.push_back(x->left);
        }
    }
    if (bracketed) std::fputs(" )", file);
    return !std::ferror(file);
}

KOLV_ClusterResult KOLV_HierarchicalCluster(KOLV_PatternSet& set, int k, const char* treeFile) {
    const int n = set.NumPatterns();
    if (k < 1 || k > n) {
        std::fprintf(stderr, "Error: Number of clusters %d is not between 1 and %d\n", k, n);
        return KOLV_ClusterResult::BadClusterCount;
    }
    FILE* tree = nullptr;
    if (treeFile) {
        tree = std::fopen(treeFile, "w");
        if (!tree) {
            std::fprintf(stderr, "Error: Could not open file %s for write\n", treeFile);
            return KOLV_ClusterResult::TreeFileFailed;
        }
    }

    const int merges = n - k;
    std::vector<KOLV_LinkEdge> edges;
    if (merges > 0) edges = KOLV_SingleLinkEdges(set);

    // Slots 0..n-1 are the leaves, the merge nodes follow in creation order.
    std::vector<HC_Node> nodes(size_t(n) + size_t(merges));
    for (int i = 0; i < n; ++i) nodes[i] = {i, nullptr, nullptr, nullptr};
    std::vector<HC_Node*> rootOf(n);  // by union-find representative
    for (int i = 0; i < n; ++i) rootOf[i] = &nodes[i];
    Clusters clusters(n);

    for (int m = 0; m < merges; ++m) {
        const KOLV_LinkEdge& e = edges[m];
        int a = clusters.Find(e.i), b = clusters.Find(e.j);
        HC_Node* left = rootOf[a];
        HC_Node* right = rootOf[b];
        if (tree) {
            PrintTree(tree, set, left);
            std::fputs(" joins to ", tree);
            PrintTree(tree, set, right);
            std::fprintf(tree, " distance %f\n", e.distance);
        }
        HC_Node* merged = &nodes[size_t(n) + size_t(m)];
        *merged = {-1, nullptr, left, right};
        left->parent = merged;
        right->parent = merged;
        rootOf[clusters.Join(a, b)] = merged;
    }
    bool written = !tree || KOLV_FinishWriting(tree, treeFile);

    // Clusters numbered in the order of their lowest pattern index.
    std::vector<int> number(n, -1);
    int next = 0;
    for (int i = 0; i < n; ++i) {
        int r = clusters.Find(i);
        if (number[r] < 0) number[r] = next++;
        set.SetClass(i, number[r]);
    }
    return written ? KOLV_ClusterResult::Done : KOLV_ClusterResult::TreeFileFailed;
}

// --- DBSCAN ------------------------------------------------------------------------

namespace {

constexpr int kMaxGridDims = 3;
// Cell indices stay below this magnitude, so that the division that computes
// them is exact to far better than the cell margin (see Grid).
constexpr double kMaxCellIndex = 2147483648.0;  // 2^31

struct CellKey {
    int64_t c[kMaxGridDims] = {0, 0, 0};
    bool operator==(const CellKey& o) const {
        return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2];
    }
};

struct CellHash {
    size_t operator()(const CellKey& k) const {
        uint64_t h = 1469598103934665603ull;
        for (int64_t v : k.c) {
            h ^= uint64_t(v);
            h *= 1099511628211ull;
            h ^= h >> 29;
        }
        return size_t(h);
    }
};

// Cell width for epsilon.  Why a pair in cells that are not adjacent along
// some indexed feature f can never pass the float test dist <= epsilon:
// - with |x/w| < 2^31 the double quotients x/w carry an absolute error below
//   2^-21, so cells two or more apart mean |a_f - b_f| > w (1 - 2^-21)
//   >= epsilon (1 + 2^-21);
// - the float difference, its square, the running sum of non-negative terms
//   and sqrtf each lose at most a relative 2^-24 (sums only grow), provided
//   the square stays a normal float, which holds when epsilon^2 is one;
// - so the computed distance is at least epsilon (1 + 2^-21)(1 - 3 * 2^-24)
//   > epsilon, and the pair is no neighbour.
double CellWidth(float epsilon) { return double(epsilon) * (1.0 + std::ldexp(1.0, -20)); }

class Grid {
public:
    // Builds the grid; false when the argument above does not hold for this
    // set and epsilon, in which case all pairs must be compared.
    bool Build(const FeatureTable& table, float epsilon) {
        if (!(epsilon > 0.0f) || !std::isfinite(epsilon)) return false;
        if (!std::isnormal(epsilon * epsilon)) return false;
        if (table.d < 1) return false;
        mDims = std::min(table.d, kMaxGridDims);
        const double width = CellWidth(epsilon);
        const int n = table.n;
        mKeys.assign(n, CellKey());
        mIndexed.assign(n, 1);
        for (int i = 0; i < n; ++i) {
            const float* row = table.Row(i);
            for (int f = 0; f < mDims; ++f) {
                if (!std::isfinite(row[f])) {
                    // Its distance to every pattern is infinite or NaN.
                    mIndexed[i] = 0;
                    break;
                }
                double q = std::floor(double(row[f]) / width);
                if (!(std::fabs(q) < kMaxCellIndex)) return false;
                mKeys[i].c[f] = int64_t(q);
            }
        }
        mOrder.clear();
        for (int i = 0; i < n; ++i)
            if (mIndexed[i]) mOrder.push_back(i);
        std::stable_sort(mOrder.begin(), mOrder.end(), [this](int a, int b) {
            const CellKey& x = mKeys[a];
            const CellKey& y = mKeys[b];
            return std::lexicographical_compare(x.c, x.c + kMaxGridDims, y.c, y.c + kMaxGridDims);
        });
        mCells.clear();
        mCells.reserve(mOrder.size());
        for (size_t p = 0; p < mOrder.size();) {
            size_t q = p + 1;
            while (q < mOrder.size() && mKeys[mOrder[q]] == mKeys[mOrder[p]]) ++q;
            mCells.emplace(mKeys[mOrder[p]], std::make_pair(p, q));
            p = q;
        }
        return true;
    }

    // Calls visit(j) for every pattern j != i in the cells adjacent to i's.
    template <typename Visit>
    void ForEachCandidate(int i, Visit visit) const {
        if (!mIndexed[i]) return;
        int offsets = 1;
        for (int f = 0; f < mDims; ++f) offsets *= 3;
        for (int o = 0; o < offsets; ++o) {
            CellKey key = mKeys[i];
            int rest = o;
            for (int f = 0; f < mDims; ++f) {
                key.c[f] += rest % 3 - 1;
                rest /= 3;
            }
            auto found = mCells.find(key);
            if (found == mCells.end()) continue;
            for (size_t p = found->second.first; p < found->second.second; ++p)
                if (mOrder[p] != i) visit(mOrder[p]);
        }
    }

private:
    int mDims = 0;
    std::vector<CellKey> mKeys;
    std::vector<char> mIndexed;
    std::vector<int> mOrder;
    std::unordered_map<CellKey, std::pair<size_t, size_t>, CellHash> mCells;
};

class Neighbours {
public:
    Neighbours(const FeatureTable& table, float epsilon, KOLV_NeighbourSearch search)
        : mTable(table), mEpsilon(epsilon) {
        // The grid is a fast form resting on the cell-width argument above:
        // the plain tier compares all pairs.
        mUseGrid = search == KOLV_NeighbourSearch::Auto && KOLV_FastShortcuts() &&
                   mGrid.Build(table, epsilon);
    }
    bool UsesGrid() const { return mUseGrid; }

    bool Near(int i, int j) const {
        return Distance(mTable.Row(i), mTable.Row(j), mTable.d) <= mEpsilon;
    }

    template <typename Visit>
    void ForEach(int i, Visit visit) const {
        if (mUseGrid) {
            mGrid.ForEachCandidate(i, [&](int j) {
                if (Near(i, j)) visit(j);
            });
        } else {
            for (int j = 0; j < mTable.n; ++j)
                if (j != i && Near(i, j)) visit(j);
        }
    }

    std::vector<int> Counts() const {
        std::vector<int> count(mTable.n, 0);
        if (mUseGrid) {
            for (int i = 0; i < mTable.n; ++i) ForEach(i, [&](int) { ++count[i]; });
            if (KOLV_FastChecking) {
                // Every pattern the grid leaves out must be no neighbour: the
                // grid's candidates are a part of all patterns, so equal
                // counts mean the same neighbours.
                for (int i = 0; i < mTable.n; ++i) {
                    int all = 0;
                    for (int j = 0; j < mTable.n; ++j)
                        if (j != i && Near(i, j)) ++all;
                    if (all != count[i]) KOLV_FastCheckFailed("DBSCAN neighbour grid");
                }
            }
        } else {
            for (int i = 0; i < mTable.n; ++i)
                for (int j = i + 1; j < mTable.n; ++j)
                    if (Near(i, j)) {
                        ++count[i];
                        ++count[j];
                    }
        }
        return count;
    }

private:
    const FeatureTable& mTable;
    float mEpsilon;
    Grid mGrid;
    bool mUseGrid = false;
};

}  // namespace

bool KOLV_DBSCANUsesGrid(const KOLV_PatternSet& set, float epsilon) {
    FeatureTable table(set);
    Grid grid;
    return grid.Build(table, epsilon);
}

int KOLV_DBSCAN(KOLV_PatternSet& set, int minPts, float epsilon, KOLV_NeighbourSearch search) {
    FeatureTable table(set);
    const int n = table.n;
    Neighbours neighbours(table, epsilon, search);
    // Counted first; a core pattern's neighbours are found again when it is
    // expanded, so no neighbour lists are kept.
    const std::vector<int> count = neighbours.Counts();
    auto expands = [&](int p) { return count[p] > 0 && count[p] >= minPts; };

    std::vector<int> label(n, -1);
    std::vector<int> stack;
    int clusters = 0;
    for (int i = 0; i < n; ++i) {
        if (count[i] < minPts || label[i] >= 0) continue;
        const int c = clusters++;
        label[i] = c;
        int members = 1;
        // Everything density-reachable from i that is still unlabelled; a
        // border pattern keeps the cluster that reached it first.
        if (expands(i)) stack.push_back(i);
        while (!stack.empty()) {
            int p = stack.back();
            stack.pop_back();
            neighbours.ForEach(p, [&](int q) {
                if (label[q] >= 0) return;
                label[q] = c;
                ++members;
                if (expands(q)) stack.push_back(q);
            });
        }
        std::printf("Cluster %d has %d points\n", c, members);
    }
    int outliers = 0;
    for (int i = 0; i < n; ++i) {
        if (label[i] < 0) {
            ++outliers;
            set.SetClass(i, clusters);
        } else {
            set.SetClass(i, label[i]);
        }
    }
    if (outliers > 0) std::printf("Cluster %d has %d outliers\n", clusters, outliers);
    return clusters;
}

// --- Maximin -----------------------------------------------------------------------

namespace {

void CopyFeatures(const KOLV_PatternSet& from, int i, KOLV_PatternSet& to, int c) {
    for (int j = 0; j < from.mDataSize; ++j)
        if (j != from.mClassId) to.mPatterns[c][j] = from.mPatterns[i][j];
}

}  // namespace

void ShowCluster(const KOLV_PatternSet& centres, int c) {
    std::printf("  Cluster Center %2d:", c);
    for (int j = 0; j < centres.mDataSize; ++j)
        if (j != centres.mClassId) std::printf(" %f", centres.mPatterns[c][j]);
    std::printf("\n");
}

int AssignPatternsToClusters(KOLV_PatternSet& set, KOLV_PatternSet& centres, float& maxDist) {
    FeatureTable patterns(set);
    FeatureTable centreTable(centres);
    const int k = centres.NumPatterns();
    for (int c = 0; c < k; ++c) centres.SetClass(c, 0);
    std::vector<int> members(k, 0);
    maxDist = 0.0f;
    int farthest = 0;
    for (int i = 0; i < patterns.n; ++i) {
        float best = FLT_MAX;
        int nearest = 0;
        for (int c = 0; c < k; ++c) {
            float d = SquaredDistance(patterns.Row(i), centreTable.Row(c), patterns.d);
            if (d < best) {
                best = d;
                nearest = c;
            }
        }
        set.SetClass(i, nearest);
        ++members[nearest];
        if (best > maxDist) {
            maxDist = best;
            farthest = i;
        }
    }
    for (int c = 0; c < k; ++c) centres.SetClass(c, members[c]);
    return farthest;
}

void KOLV_Maximin(KOLV_PatternSet& set, KOLV_PatternSet& centres, float threshold) {
    FeatureTable patterns(set);
    const int n = patterns.n;
    if (n > 0) {
        CopyFeatures(set, 0, centres, 0);
        ShowCluster(centres, 0);
    }
    // Each pattern keeps its nearest centre so far; a new centre takes it
    // over only when strictly nearer, which is what a full scan over the
    // centres in order (first of equals wins) gives.
    std::vector<float> nearestDist(n, FLT_MAX);
    std::vector<int> nearest(n, 0);
    std::vector<float> centre(patterns.d);
    int k = 0;  // centres taken into account so far
    float sum = 0.0f;
    for (;;) {
        {
            const float* row = centres.mPatterns[k].get();
            int f = 0;
            for (int j = 0; j < centres.mDataSize; ++j)
                if (j != centres.mClassId) centre[f++] = row[j];
        }
        for (int i = 0; i < n; ++i) {
            float d = SquaredDistance(patterns.Row(i), centre.data(), patterns.d);
            if (d < nearestDist[i]) {
                nearestDist[i] = d;
                nearest[i] = k;
            }
        }
        ++k;
        std::vector<int> members(k, 0);
        float maxDist = 0.0f;
        int farthest = 0;
        for (int i = 0; i < n; ++i) {
            ++members[nearest[i]];
            if (nearestDist[i] > maxDist) {
                maxDist = nearestDist[i];
                farthest = i;
            }
        }
        for (int c = 0; c < k; ++c) centres.SetClass(c, members[c]);
        sum += maxDist;
        if (!(maxDist > (sum / float(k)) * threshold)) break;
        centres.mPatterns.emplace_back(new float[centres.mDataSize]());
        CopyFeatures(set, farthest, centres, k);
        ShowCluster(centres, k);
    }
    for (int i = 0; i < n; ++i) set.SetClass(i, nearest[i]);
}

#include "KOLV_RuleMining.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "KOLV_Tool.h"

namespace {

// "Error: Invalid point file <path>: <reason>\n" on stderr.
void InvalidPointFile(const char* path, const char* format, ...) {
    char reason[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    std::fprintf(stderr, "Error: Invalid point file %s: %s\n", path, reason);
}

struct FileCloser {
    void operator()(FILE* file) const {
        if (file) std::fclose(file);
    }
};

// One offset of the point file as "%d" would match it (blanks, an optional
// sign, digits; the first other character stays in the stream), but kept as
// written and valued in 64 bits, saturated far beyond any accepted offset:
// "%d" itself wraps a long number into range, so that 4294967301 would pass
// as 5.  False when no number follows.
bool ReadOffset(FILE* file, std::string& text, long long& value) {
    text.clear();
    int c;
    do c = std::getc(file);
    while (c != EOF && std::isspace(c));
    if (c == '+' || c == '-') {
        text.push_back(char(c));
        c = std::getc(file);
    }
    const size_t digitsFrom = text.size();
    const long long cap = 1LL << 40;
    long long magnitude = 0;
    while (c != EOF && std::isdigit(c)) {
        text.push_back(char(c));
        magnitude = std::min(cap, magnitude * 10 + (c - '0'));
        c = std::getc(file);
    }
    if (c != EOF) std::ungetc(c, file);
    if (text.size() == digitsFrom) return false;
    value = text[0] == '-' ? -magnitude : magnitude;
    return true;
}

}  // namespace

// --- candidates ------------------------------------------------------------------

KOLV_CandidateList::KOLV_CandidateList(const char* path, int levels)
    : mNumPoints(0), mNumLevels(levels), mRead(false) {
    ReadPoints(path);
}

bool KOLV_CandidateList::ReadPoints(const char* path) {
    mNumPoints = 0;
    mPoints.clear();
    mRead = false;
    std::unique_ptr<FILE, FileCloser> file(path ? std::fopen(path, "r") : nullptr);
    if (!file) {
        std::fprintf(stderr, "Could not open point file %s\n", path ? path : "(null)");
        return false;
    }
    int count;
    if (std::fscanf(file.get(), "%d", &count) != 1) {
        InvalidPointFile(path, "no point count");
        return false;
    }
    if (count < 0) {
        InvalidPointFile(path, "negative point count %d", count);
        return false;
    }
    // A repeated offset would give rules that imply themselves, and the joins
    // rely on every item standing for one candidate.
    std::set<std::pair<int, int>> seen;
    std::vector<AssociationItem> points;
    std::string dxText, dyText;
    for (int i = 0; i < count; ++i) {
        long long dxWide, dyWide;
        if (!ReadOffset(file.get(), dxText, dxWide) || !ReadOffset(file.get(), dyText, dyWide)) {
            InvalidPointFile(path, "%d points announced, %d present", count, i);
            return false;
        }
        if (dxWide < -kMaxOffset || dxWide > kMaxOffset || dyWide < -kMaxOffset ||
            dyWide > kMaxOffset) {
            // Named as written: a number of any length, whole.
            std::fprintf(stderr, "Error: Invalid point file %s: offset %s %s beyond %d\n", path,
                         dxText.c_str(), dyText.c_str(), kMaxOffset);
            return false;
        }
        const int dx = int(dxWide), dy = int(dyWide);
        if (!seen.insert(std::make_pair(dx, dy)).second) {
            InvalidPointFile(path, "repeated offset %d %d", dx, dy);
            return false;
        }
        points.push_back(AssociationItem{0, dx, dy});
    }
    mPoints.swap(points);
    mNumPoints = count;
    mRead = true;
    return true;
}

int64_t KOLV_CandidateList::NumCandidates() const {
    return mNumLevels > 0 ? int64_t(mNumPoints) * mNumLevels : 0;
}

void KOLV_CandidateList::GetCandidate(int64_t i, AssociationItem& item) const {
    const AssociationItem& point = mPoints[size_t(i / mNumLevels)];
    item.dx = point.dx;
    item.dy = point.dy;
    item.value = int(i % mNumLevels);
}

// --- itemsets --------------------------------------------------------------------

uint32_t* KOLV_ImageItemset::mPixels = nullptr;
int64_t KOLV_ImageItemset::mLastPixel = 0;
int64_t KOLV_ImageItemset::mAllocPixels = 0;
int64_t KOLV_ImageItemset::mNumItemsets = 0;

KOLV_ImageItemset::KOLV_ImageItemset(int dx, int dy, int value)
    : mNumItems(1),
      mSupport(0),
      mNumPixels(1),
      mFirstPixel(0),
      mItems(1, AssociationItem{value, dx, dy}),
      mGridWidth(1),
      mGridHeight(1) {
    const uint8_t byte = uint8_t(value);
    if (byte != 0) mGrid.push_back(byte);
    ++mNumItemsets;
}

KOLV_ImageItemset::KOLV_ImageItemset(const KOLV_ImageItemset* a, const KOLV_ImageItemset* b,
                                     int64_t count)
    : mNumItems(a->mNumItems + 1),
      mSupport(count),
      mNumPixels(a->mNumPixels),
      mFirstPixel(mLastPixel - count),
      mItems(a->mItems),
      mGridWidth(0),
      mGridHeight(0) {
    mItems.push_back(b->mItems.back());
    BuildGrid();
    ++mNumItemsets;
}

KOLV_ImageItemset::~KOLV_ImageItemset() {
    if (--mNumItemsets == 0) {
        std::free(mPixels);
        mPixels = nullptr;
        mLastPixel = 0;
        mAllocPixels = 0;
    }
}

void KOLV_ImageItemset::BuildGrid() {
    // The box always reaches x = 0 and y = 0 on its upper side, even when
    // every offset is negative, so sets that differ by such a shift differ.
    int64_t minX = 100000, minY = 100000, maxX = 0, maxY = 0;
    for (const AssociationItem& item : mItems) {
        minX = std::min<int64_t>(minX, item.dx);
        maxX = std::max<int64_t>(maxX, item.dx);
        minY = std::min<int64_t>(minY, item.dy);
        maxY = std::max<int64_t>(maxY, item.dy);
    }
    mGridWidth = maxX - minX + 1;
    mGridHeight = maxY - minY + 1;
    // Cells in item order; a later item at the same offset overwrites.
    std::vector<uint64_t> cells;
    for (const AssociationItem& item : mItems) {
        const uint64_t cell = uint64_t((item.dy - minY) * mGridWidth + (item.dx - minX));
        cells.push_back(cell << 8 | uint8_t(item.value));
    }
    std::stable_sort(cells.begin(), cells.end(),
                     [](uint64_t a, uint64_t b) { return (a >> 8) < (b >> 8); });
    mGrid.clear();
    for (size_t i = 0; i < cells.size(); ++i) {
        const bool last = i + 1 == cells.size() || (cells[i + 1] >> 8) != (cells[i] >> 8);
        if (last && (cells[i] & 0xff) != 0) mGrid.push_back(cells[i]);
    }
}

void KOLV_ImageItemset::ReservePixels(int64_t extra) {
    if (extra <= 0 || mLastPixel + extra <= mAllocPixels) return;
    int64_t capacity = std::max<int64_t>(mAllocPixels * 2, 100000);
    capacity = std::max(capacity, mLastPixel + extra);
    if (uint64_t(capacity) > SIZE_MAX / sizeof(uint32_t)) throw std::bad_alloc();
    void* grown = std::realloc(mPixels, size_t(capacity) * sizeof(uint32_t));
    if (!grown) throw std::bad_alloc();
    mPixels = static_cast<uint32_t*>(grown);
    mAllocPixels = capacity;
}

void KOLV_ImageItemset::AddToSet(uint32_t pixel) {
    ReservePixels(1);
    mPixels[mLastPixel++] = pixel;
}

bool KOLV_ImageItemset::Matches(const KOLV_Image& image, const KOLV_Point& point) const {
    for (const AssociationItem& item : mItems)
        if (!KOLV_ItemMatches(image, point.mX, point.mY, item)) return false;
    return true;
}

void KOLV_ImageItemset::FindMatches(const KOLV_Image& image) {
    const int w = std::max(image.mSize.mX, 0), h = std::max(image.mSize.mY, 0);
    mSupport = 0;
    mNumPixels = w * h;
    mFirstPixel = mLastPixel;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!Matches(image, KOLV_Point(x, y, 0))) continue;
            AddToSet(uint32_t(x + y * w));
            ++mSupport;
        }
    }
}

bool KOLV_ImageItemset::ItemsNotEqual(const AssociationItem& a, const AssociationItem& b) {
    return a.dx != b.dx || a.dy != b.dy || a.value != b.value;
}

bool KOLV_ImageItemset::JoinsWith(const KOLV_ImageItemset* other) const {
    if (other->mNumItems != mNumItems) return false;
    for (int i = 0; i + 1 < mNumItems; ++i)
        if (ItemsNotEqual(mItems[i], other->mItems[i])) return false;
    return true;
}

KOLV_ImageItemset* KOLV_ImageItemset::Join(const KOLV_ImageItemset* other, float minSupport) const {
    if (!JoinsWith(other)) return nullptr;
    // The common pixels are at most the smaller list: when even that misses
    // the minimum, the merge cannot reach it.
    const int64_t most = std::min(mSupport, other->mSupport);
    if (float(most) / float(mNumPixels) < minSupport) return nullptr;
    ReservePixels(most);
    const uint32_t* a = mPixels + mFirstPixel;
    const uint32_t* aEnd = a + mSupport;
    const uint32_t* b = mPixels + other->mFirstPixel;
    const uint32_t* bEnd = b + other->mSupport;
    uint32_t* out = mPixels + mLastPixel;
    uint32_t* const start = out;
    while (a < aEnd && b < bEnd) {
        const uint32_t va = *a, vb = *b;
        *out = va;
        out += va == vb;
        a += va <= vb;
        b += vb <= va;
    }
    return Accept(other, out - start, minSupport);
}

KOLV_ImageItemset* KOLV_ImageItemset::JoinMarked(const KOLV_ImageItemset* other, float minSupport,
                                                 const std::vector<uint64_t>& marks) const {
    if (!JoinsWith(other)) return nullptr;
    const int64_t most = std::min(mSupport, other->mSupport);
    if (float(most) / float(mNumPixels) < minSupport) return nullptr;
    ReservePixels(most);
    const uint32_t* b = mPixels + other->mFirstPixel;
    const uint32_t* const bEnd = b + other->mSupport;
    uint32_t* out = mPixels + mLastPixel;
    uint32_t* const start = out;
    // Other's pixels in their ascending order, kept where this set's mark
    // is set: the same list as the merge, without its unpredictable steps.
    for (; b < bEnd; ++b) {
        const uint32_t v = *b;
        *out = v;
        out += (marks[v >> 6] >> (v & 63)) & 1;
    }
    return Accept(other, out - start, minSupport);
}

KOLV_ImageItemset* KOLV_ImageItemset::Accept(const KOLV_ImageItemset* other, int64_t count,
                                             float minSupport) const {
    // A refused join leaves its entries beyond the end of the store, where
    // the next join overwrites them.
    if (float(count) / float(mNumPixels) < minSupport) return nullptr;
    mLastPixel += count;
    return new KOLV_ImageItemset(this, other, count);
}

bool KOLV_ImageItemset::IsIsomorphicTo(const KOLV_ImageItemset* other) const {
    return mGridWidth == other->mGridWidth && mGridHeight == other->mGridHeight &&
           mGrid == other->mGrid;
}

bool KOLV_ImageItemset::IsSubset(const KOLV_ImageItemset* subset, std::vector<int>& rest) const {
    rest.clear();
    const int allowed = mNumItems - subset->mNumItems;
    int i = 0;
    for (int s = 0; s < subset->mNumItems; ++s) {
        // The bound keeps the walk inside this set's items.
        while (i < mNumItems && ItemsNotEqual(mItems[i], subset->mItems[s])) {
            rest.push_back(i++);
            if (int(rest.size()) > allowed) return false;
        }
        if (i == mNumItems) return false;
        ++i;
    }
    for (; i < mNumItems; ++i) rest.push_back(i);
    return true;
}

void KOLV_ImageItemset::WriteRule(const KOLV_ImageItemset* subset, const std::vector<int>& rest,
                                  FILE* file) const {
    const float support = float(mSupport) / float(mNumPixels);
    const float confidence = support / (float(subset->mSupport) / float(subset->mNumPixels));
    std::fputs("* ", file);
    for (const AssociationItem& item : subset->mItems) KOLV_WriteAssociationItem(file, item);
    std::fputs(": ", file);
    for (int i : rest) KOLV_WriteAssociationItem(file, mItems[i]);
    std::fputs(". ", file);
    KOLV_WriteRuleStatistics(file, support, 0.0f, confidence, 0.0f);
}

int KOLV_ImageItemset::GenerateRules(const KOLV_ImageItemset* subset, FILE* file,
                                     float minConfidence) const {
    std::vector<int> rest;
    if (!IsSubset(subset, rest)) return 0;
    const float support = float(mSupport) / float(mNumPixels);
    const float confidence = support / (float(subset->mSupport) / float(subset->mNumPixels));
    if (!(confidence >= minConfidence)) return 0;
    WriteRule(subset, rest, file);
    return 1;
}

void KOLV_ImageItemset::Print(FILE* file) const {
    for (const AssociationItem& item : mItems)
        std::fprintf(file, "[%2d %2d %d] ", item.dx, item.dy, item.value);
    std::fprintf(file, "- support = %lld / %d\n", (long long)mSupport, mNumPixels);
}

std::string KOLV_ImageItemset::ItemKey(int skip) const {
    std::string key;
    key.reserve(sizeof(AssociationItem) * mItems.size());
    for (int i = 0; i < mNumItems; ++i)
        if (i != skip)
            key.append(reinterpret_cast<const char*>(&mItems[i]), sizeof(AssociationItem));
    return key;
}

std::string KOLV_ImageItemset::GridKey() const {
    std::string key;
    key.append(reinterpret_cast<const char*>(&mGridWidth), sizeof mGridWidth);
    key.append(reinterpret_cast<const char*>(&mGridHeight), sizeof mGridHeight);
    if (!mGrid.empty())
        key.append(reinterpret_cast<const char*>(mGrid.data()), sizeof(uint64_t) * mGrid.size());
    return key;
}

// --- lists -----------------------------------------------------------------------

KOLV_ImageItemsetList::KOLV_ImageItemsetList(const char* candidatePath, const KOLV_Image& image,
                                             int levels, float minSupport, float minConfidence)
    : mNumLevels(levels),
      mSkipIsomorphs(true),
      mMinSupport(minSupport),
      mMinConfidence(minConfidence),
      mCardinality(1) {
    Build(KOLV_CandidateList(candidatePath, levels), image);
}

KOLV_ImageItemsetList::KOLV_ImageItemsetList(const KOLV_CandidateList& candidates,
                                             const KOLV_Image& image, float minSupport,
                                             float minConfidence)
    : mNumLevels(candidates.mNumLevels),
      mSkipIsomorphs(true),
      mMinSupport(minSupport),
      mMinConfidence(minConfidence),
      mCardinality(1) {
    Build(candidates, image);
}

void KOLV_ImageItemsetList::AddItemset(KOLV_ImageItemset* itemset) {
    std::unique_ptr<KOLV_ImageItemset> owned(itemset);
    // The "Created" line counts sets in an int.
    if (mItemsets.size() >= size_t(INT_MAX)) throw std::bad_alloc();
    mItemsets.push_back(std::move(owned));
}

void KOLV_ImageItemsetList::CheckCandidates(const KOLV_CandidateList& candidates) {
    // Every candidate is a set of its own: a huge number of levels asks for
    // more sets than an int counts or the machine holds.  Refused before
    // they are made (the system would grant them and then kill the program).
    const int64_t numCandidates = candidates.NumCandidates();
    const double perSet = sizeof(KOLV_ImageItemset) + sizeof(AssociationItem) + 2 * sizeof(void*) +
                          sizeof(int64_t) + 32;
    if (numCandidates > INT_MAX || !KOLV_FitsInMemory(double(numCandidates) * perSet))
        throw std::bad_alloc();
}

void KOLV_ImageItemsetList::Build(const KOLV_CandidateList& candidates, const KOLV_Image& image) {
    const int64_t numCandidates = candidates.NumCandidates();
    CheckCandidates(candidates);
    for (int64_t i = 0; i < numCandidates; ++i) {
        AssociationItem item;
        candidates.GetCandidate(i, item);
        AddItemset(new KOLV_ImageItemset(item.dx, item.dy, item.value));
    }
    // One scan per candidate point instead of one per candidate: each pixel
    // goes to the list of the value it reads, and the lists of a point are
    // laid out in value order, just as one scan per candidate lays them out.
    const int w = std::max(image.mSize.mX, 0), h = std::max(image.mSize.mY, 0);
    const int levels = mNumLevels;
    std::vector<int> values(size_t(w) * size_t(h));
    std::vector<int64_t> counts(numCandidates > 0 ? size_t(levels) : 0);
    std::vector<int64_t> next(counts.size());
    for (int p = 0; p < candidates.mNumPoints && numCandidates > 0; ++p) {
        const AssociationItem& point = candidates.mPoints[size_t(p)];
        std::fill(counts.begin(), counts.end(), 0);
        int64_t total = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int v = KOLV_ItemValueAt(image, x, y, point.dx, point.dy);
                values[size_t(x) + size_t(y) * w] = v;
                if (v >= 0 && v < levels) {
                    ++counts[size_t(v)];
                    ++total;
                }
            }
        }
        KOLV_ImageItemset::ReservePixels(total);
        int64_t at = KOLV_ImageItemset::mLastPixel;
        for (int v = 0; v < levels; ++v) {
            KOLV_ImageItemset* set = mItemsets[size_t(int64_t(p) * levels + v)].get();
            set->mSupport = counts[size_t(v)];
            set->mNumPixels = w * h;
            set->mFirstPixel = at;
            next[size_t(v)] = at;
            at += counts[size_t(v)];
        }
        uint32_t* store = KOLV_ImageItemset::mPixels;
        for (size_t i = 0; i < values.size(); ++i) {
            const int v = values[i];
            if (v >= 0 && v < levels) store[next[size_t(v)]++] = uint32_t(i);
        }
        KOLV_ImageItemset::mLastPixel += total;
    }
    std::printf("KOLV_ImageItemsetList: Created %d sets of cardinality %d\n", Count(),
                mCardinality);
}

KOLV_ImageItemsetList::KOLV_ImageItemsetList(const KOLV_ImageItemsetList* previous)
    : mNumLevels(previous->mNumLevels),
      mSkipIsomorphs(previous->mSkipIsomorphs),
      mMinSupport(previous->mMinSupport),
      mMinConfidence(previous->mMinConfidence),
      mCardinality(previous->mCardinality + 1) {
    // A set below the minimum support joins with nothing: the common pixels
    // are at most its own (the test of Join, whose "most" is then below the
    // minimum too).  Sets of one item are kept whatever their support, one
    // per candidate, so many levels make nearly all of them such sets;
    // leaving them out bounds the pairs by the sets that can join instead of
    // by the square of the candidates.
    std::vector<const KOLV_ImageItemset*> sets;
    for (const auto& set : previous->mItemsets)
        if (!(float(set->mSupport) / float(set->mNumPixels) < mMinSupport))
            sets.push_back(set.get());
    const size_t m = sets.size();
#ifndef NDEBUG
    // The lists are in lexicographic candidate order, so the sets that share
    // their leading items stand together: a group of leading items met again
    // after another group would be missed by the early stop below.
    {
        std::unordered_set<std::string> closed;
        for (size_t i = 1; i < m; ++i) {
            if (sets[i]->JoinsWith(sets[i - 1])) continue;
            closed.insert(sets[i - 1]->ItemKey(sets[i - 1]->mNumItems - 1));
            assert(closed.count(sets[i]->ItemKey(sets[i]->mNumItems - 1)) == 0);
        }
    }
#endif
    // Every set joins the sets after it that share its leading items; its
    // pixels are marked once in a bitmap for all of those joins.
    std::vector<uint64_t> marks;
    for (size_t i = 0; i < m; ++i) {
        const KOLV_ImageItemset* a = sets[i];
        size_t end = i + 1;
        while (end < m && a->JoinsWith(sets[end])) ++end;
        if (end == i + 1) continue;
        const uint32_t* pixels = KOLV_ImageItemset::mPixels + a->mFirstPixel;
        const size_t words = (size_t(std::max(a->mNumPixels, 0)) + 63) / 64;
        if (marks.size() < words) marks.resize(words);
        for (int64_t p = 0; p < a->mSupport; ++p) marks[pixels[p] >> 6] |= 1ull << (pixels[p] & 63);
        for (size_t j = i + 1; j < end; ++j) {
            if (KOLV_ImageItemset* joined = a->JoinMarked(sets[j], mMinSupport, marks))
                AddItemset(joined);
        }
        // The store may have moved while joining.
        pixels = KOLV_ImageItemset::mPixels + a->mFirstPixel;
        for (int64_t p = 0; p < a->mSupport; ++p) marks[pixels[p] >> 6] = 0;
    }
    std::printf("KOLV_ImageItemsetList: Created %d sets of cardinality %d\n", Count(),
                mCardinality);
}

void KOLV_ImageItemsetList::GenerateRules(const KOLV_ImageItemsetList* previous, FILE* file) {
    // Position of every item sequence of the previous list: the antecedents
    // of a set are its subsets of one item fewer, found by key instead of a
    // walk over the whole previous list.
    std::unordered_map<std::string, size_t> positions;
    positions.reserve(previous->mItemsets.size());
    for (size_t i = 0; i < previous->mItemsets.size(); ++i)
        positions.emplace(previous->mItemsets[i]->ItemKey(), i);

    // The grids met so far, of skipped sets as well.
    std::unordered_set<std::string> grids;
    int rules = 0, isomorphic = 0;
    std::vector<size_t> subsets;
    for (const auto& set : mItemsets) {
        if (mSkipIsomorphs && !grids.insert(set->GridKey()).second) {
            ++isomorphic;
            continue;
        }
        const int limit = mMinConfidence < 0.0f ? 1 : mCardinality;
        subsets.clear();
        for (int r = 0; r < set->mNumItems; ++r) {
            auto it = positions.find(set->ItemKey(r));
            if (it != positions.end()) subsets.push_back(it->second);
        }
        std::sort(subsets.begin(), subsets.end());
        int written = 0;
        for (size_t k = 0; k < subsets.size() && written < limit; ++k)
            written +=
                set->GenerateRules(previous->mItemsets[subsets[k]].get(), file, mMinConfidence);
        rules += written;
    }
    std::printf("KOLV_ImageItemsetList: Generated %d rules, %d isomorphic itemsets\n", rules,
                isomorphic);
}

void KOLV_ImageItemsetList::Print(FILE* file) const {
    for (const auto& set : mItemsets) set->Print(file);
}

// --- mining ----------------------------------------------------------------------

bool KOLV_FindAssociations(const KOLV_Image& image, const char* outputPath, int minCardinality,
                           int maxCardinality, int levels, const char* candidatePath,
                           float minSupport, float minConfidence) {
    // The point file first: a run that fails on it leaves no empty rule file.
    KOLV_CandidateList candidates(candidatePath, levels);
    if (!candidates.Read()) return false;
    KOLV_ImageItemsetList::CheckCandidates(candidates);
    std::unique_ptr<FILE, FileCloser> file(std::fopen(outputPath, "w"));
    if (!file) {
        std::fprintf(stderr, "Could not open rule file %s for write.", outputPath);
        return false;
    }
    try {
        std::unique_ptr<KOLV_ImageItemsetList> list(
            new KOLV_ImageItemsetList(candidates, image, minSupport, minConfidence));
        for (int k = 2; k <= maxCardinality; ++k) {
            std::unique_ptr<KOLV_ImageItemsetList> next(new KOLV_ImageItemsetList(list.get()));
            if (k >= minCardinality) next->GenerateRules(list.get(), file.get());
            list = std::move(next);
        }
    } catch (...) {
        // A run cut short leaves no partial rule file that could pass for a
        // result (only a plain file is removed: never a device such as
        // /dev/null).
        file.reset();
        std::error_code error;
        if (std::filesystem::is_regular_file(outputPath, error))
            std::filesystem::remove(outputPath, error);
        throw;
    }
    return KOLV_FinishWriting(file.release(), outputPath);
}

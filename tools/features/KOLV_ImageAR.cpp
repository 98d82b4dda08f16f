/*
 * Holds one image association rule as two owned item arrays (antecedent and consequent) plus the
 * bounding box of their offsets and four tile statistics. A rule is built empty, read from a rule
 * line, or copied; AddLeftItem and AddRightItem keep the box current as items arrive, and Scale
 * and Rotate return new owned copies with transformed offsets. CountTile is shared by
 * ComputeTileStatistics and ComputeStatistics: it counts, per reference pixel, antecedent matches
 * and full-rule matches. ComputeCounts does the same over a whole image into per-pixel windows.
 * GetDifference compares the stored statistics of two rules.
 */
#include "KOLV_ImageAR.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "KOLV_ProgramStart.h"
#include "KOLV_Tool.h"

namespace {

// Clamps a 64-bit product back into int, so Scale never wraps: 2^30 times 3 becomes INT_MAX.
int Saturate(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

// Rounds half away from zero, then truncates toward zero with defined
// results for every value.
int RoundAway(double v) {
    // Shifting by 0.5 before truncation gives -1.5 to -2.0 to -2 and 1.4 to 1.9 to 1.
    return KOLV_FloatToInt(v >= 0.0 ? v + 0.5 : v - 0.5);
}

// Appends to an owned item array.  A full array doubles (from at least
// kGrowth): growing by a fixed step would copy the items read so far once
// per step, so that a long rule took time in the square of its length.
void Append(AssociationItem*& items, int& count, int& alloc, const AssociationItem& item) {
    // A copied rule has capacity equal to its count, possibly 0; max(2 * 0, kGrowth) then gives
    // 10, so the first append still works.
    if (count >= alloc) {
        if (alloc == INT_MAX) throw std::bad_alloc();
        const int least = KOLV_ImageAR::kGrowth;
        // Doubling stops at INT_MAX rather than overflowing: any capacity above INT_MAX / 2 jumps
        // straight to INT_MAX, and a full INT_MAX array throws above.
        const int grown = alloc > INT_MAX / 2 ? INT_MAX : std::max(2 * alloc, least);
        AssociationItem* bigger = new AssociationItem[grown];
        // Items are copied bytewise, which relies on AssociationItem being plain data; the old
        // array is freed only after the new one exists, so a failed new leaves the rule intact.
        if (count > 0) std::memcpy(bigger, items, sizeof(AssociationItem) * count);
        delete[] items;
        items = bigger;
        alloc = grown;
    }
    items[count++] = item;
}

// Stops at the first failing item; with n = 0 the loop never runs and the empty list matches
// everywhere.
bool ItemsMatch(const KOLV_Image& image, long long x, long long y, int n,
                const AssociationItem* items) {
    for (int i = 0; i < n; ++i)
        if (!KOLV_ItemMatches(image, x, y, items[i])) return false;
    return true;
}

// The larger of two spreads, or `floor` when that is not above it.
float Divisor(float a, float b, double floor) {
    const float larger = std::max(a, b);
    // Example: spreads 0.004 and 0.006 with floor 0.01 give 0.01; spreads 0.05 and 0.02 give 0.05.
    return double(larger) > floor ? larger : float(floor);
}

}  // namespace

KOLV_ImageAR::KOLV_ImageAR()
    : mNumLeft(0),
      mNumRight(0),
      mAllocLeft(kGrowth),
      mAllocRight(kGrowth),
      mLeft(new AssociationItem[kGrowth]),
      mRight(nullptr),
      mSupportMean(0.0f),
      mSupportStdDev(0.0f),
      mConfidenceMean(0.0f),
      mConfidenceStdDev(0.0f) {
    // The constructor has not finished when this new runs, so a throw would not reach the
    // destructor; mLeft is freed here instead.
    try {
        mRight = new AssociationItem[kGrowth];
    } catch (...) {
        delete[] mLeft;
        throw;
    }
    ResetBox();
}

// Delegating first gives the empty rule, capacities and reset box; items read below then widen
// that box.
KOLV_ImageAR::KOLV_ImageAR(FILE* file) : KOLV_ImageAR() {
    AssociationItem item;
    int result;
    while ((result = ReadItem(file, item)) == kItem) AddLeftItem(item);
    // An item list that ends at EOF or at '.' before any ':' lands here.
    if (result != kSeparator) {
        KOLV_FlushStandardOutput();
        std::fprintf(stderr, "Error: Expected separator inside association rule.\n");
        std::exit(1);
    }
    while ((result = ReadItem(file, item)) == kItem) AddRightItem(item);
    if (result != kTerminator) {
        KOLV_FlushStandardOutput();
        std::fprintf(stderr, "Error: Expected terminator after association rule.\n");
        std::exit(1);
    }
    // The format gives no values for statistics that cannot be read: they
    // stay 0, and their spreads are then raised like any other.
    float statistics[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const int read = std::fscanf(file, "%f %f %f %f", &statistics[0], &statistics[1],
                                 &statistics[2], &statistics[3]);
    (void)read;
    // The statistics are copied to the members only after the read, so a partial read leaves the
    // unread ones at 0 before RaiseStdDevs lifts the spreads.
    mSupportMean = statistics[0];
    mSupportStdDev = statistics[1];
    mConfidenceMean = statistics[2];
    mConfidenceStdDev = statistics[3];
    RaiseStdDevs();
}

KOLV_ImageAR::KOLV_ImageAR(const KOLV_ImageAR* other)
    : mNumLeft(other->mNumLeft),
      mNumRight(other->mNumRight),
      mAllocLeft(other->mNumLeft),
      mAllocRight(other->mNumRight),
      mLeft(new AssociationItem[other->mNumLeft]),
      mRight(nullptr),
      mMinX(other->mMinX),
      mMaxX(other->mMaxX),
      mMinY(other->mMinY),
      mMaxY(other->mMaxY),
      mSupportMean(other->mSupportMean),
      mSupportStdDev(other->mSupportStdDev),
      mConfidenceMean(other->mConfidenceMean),
      mConfidenceStdDev(other->mConfidenceStdDev) {
    try {
        mRight = new AssociationItem[other->mNumRight];
    } catch (...) {
        delete[] mLeft;
        throw;
    }
    // The box is copied, not recomputed, so it is whatever the source held; new[] of 0 items is
    // valid, hence the count guards before memcpy.
    if (mNumLeft > 0) std::memcpy(mLeft, other->mLeft, sizeof(AssociationItem) * mNumLeft);
    if (mNumRight > 0) std::memcpy(mRight, other->mRight, sizeof(AssociationItem) * mNumRight);
    // This is why rules stored in a rule matrix always carry spreads of at least kMinStdDev.
    RaiseStdDevs();
}

KOLV_ImageAR::~KOLV_ImageAR() {
    delete[] mLeft;
    delete[] mRight;
}

void KOLV_ImageAR::ResetBox() {
    mMinX = kBoxStart;
    mMaxX = -kBoxStart;
    mMinY = kBoxStart;
    mMaxY = -kBoxStart;
}

void KOLV_ImageAR::WidenBox(const AssociationItem& item) {
    mMinX = std::min(mMinX, item.dx);
    mMaxX = std::max(mMaxX, item.dx);
    mMinY = std::min(mMinY, item.dy);
    mMaxY = std::max(mMaxY, item.dy);
}

void KOLV_ImageAR::RecomputeBox() {
    ResetBox();
    for (int i = 0; i < mNumLeft; ++i) WidenBox(mLeft[i]);
    for (int i = 0; i < mNumRight; ++i) WidenBox(mRight[i]);
}

void KOLV_ImageAR::RaiseStdDevs() {
    if (mSupportStdDev < kMinStdDev) mSupportStdDev = kMinStdDev;
    if (mConfidenceStdDev < kMinStdDev) mConfidenceStdDev = kMinStdDev;
}

void KOLV_ImageAR::AddLeftItem(const AssociationItem& item) {
    Append(mLeft, mNumLeft, mAllocLeft, item);
    WidenBox(item);
}

void KOLV_ImageAR::AddRightItem(const AssociationItem& item) {
    Append(mRight, mNumRight, mAllocRight, item);
    WidenBox(item);
}

int KOLV_ImageAR::ReadItem(FILE* file, AssociationItem& item) {
    int c;
    // Every character before '[' other than ':' and '.' is skipped, including the "* " of
    // WriteRule and the spaces between items.
    while ((c = std::fgetc(file)) != EOF && c != '[') {
        if (c == ':') return kSeparator;
        if (c == '.') return kTerminator;
    }
    if (c == EOF) {
        std::fputs("Unexpected end of file in rule file.", stderr);
        return kNone;
    }
    int numbers[3] = {0, 0, 0};
    if (std::fscanf(file, "%d %d %d", &numbers[0], &numbers[1], &numbers[2]) < 3)
        std::fputs("Could not read association item in rule file.", stderr);
    item.dx = numbers[0];
    item.dy = numbers[1];
    item.value = numbers[2];
    // Characters after the third number are consumed up to ']'; a stray ':' or '.' there is only
    // reported, so it cannot end the list early.
    while ((c = std::fgetc(file)) != EOF) {
        if (c == ']') return kItem;
        if (c == ':') std::fputs("Unexpected separator in rule file.", stderr);
        if (c == '.') std::fputs("Unexpected terminator in rule file.", stderr);
    }
    std::fputs("Unexpected end of file in rule file.", stderr);
    return kNone;
}

bool KOLV_ImageAR::Matches(const KOLV_Image& image, const KOLV_Point& point, int n,
                           const AssociationItem* items) {
    return ItemsMatch(image, point.mX, point.mY, n, items);
}

KOLV_ImageAR* KOLV_ImageAR::Scale(int k) const {
    KOLV_ImageAR* scaled = new KOLV_ImageAR(this);
    // Products go through 64 bits before Saturate, so a large offset times k cannot wrap.
    auto times = [k](int v) { return Saturate((long long)v * k); };
    for (int i = 0; i < scaled->mNumLeft; ++i) {
        scaled->mLeft[i].dx = times(scaled->mLeft[i].dx);
        scaled->mLeft[i].dy = times(scaled->mLeft[i].dy);
    }
    for (int i = 0; i < scaled->mNumRight; ++i) {
        scaled->mRight[i].dx = times(scaled->mRight[i].dx);
        scaled->mRight[i].dy = times(scaled->mRight[i].dy);
    }
    scaled->mMinX = times(mMinX);
    scaled->mMaxX = times(mMaxX);
    scaled->mMinY = times(mMinY);
    scaled->mMaxY = times(mMaxY);
    // A negative k reverses the order: minX -2, maxX 3 with k = -1 give 2 and -3, swapped to minX
    // -3, maxX 2.
    if (k < 0) {
        std::swap(scaled->mMinX, scaled->mMaxX);
        std::swap(scaled->mMinY, scaled->mMaxY);
    }
    return scaled;
}

KOLV_ImageAR* KOLV_ImageAR::Rotate(int n) const {
    KOLV_ImageAR* rotated = new KOLV_ImageAR(this);
    // The factor is 45 degrees in radians, so n counts eighth turns.
    const double a = n * 0.78539816;
    const double c = std::cos(a), s = std::sin(a);
    auto turn = [c, s](AssociationItem& item) {
        const double dx = item.dx, dy = item.dy;
        // With n = 2, c is about 0 and s about 1, so (2, 0) becomes (0, -2) and (0, 3) becomes (3,
        // 0).
        item.dx = RoundAway(c * dx + s * dy);
        item.dy = RoundAway(c * dy - s * dx);
    };
    for (int i = 0; i < rotated->mNumLeft; ++i) turn(rotated->mLeft[i]);
    for (int i = 0; i < rotated->mNumRight; ++i) turn(rotated->mRight[i]);
    // Rotation moves offsets across quadrants, so the box is rebuilt from the items rather than
    // transformed.
    rotated->RecomputeBox();
    return rotated;
}

void KOLV_ImageAR::CountTile(const KOLV_Image& image, long long cx, long long cy,
                             const KOLV_Point& size, float& support, float& confidence) const {
    const int halfX = size.mX / 2, halfY = size.mY / 2;
    long long antecedent = 0, rule = 0;
    for (long long y = cy - halfY; y <= cy + halfY; ++y) {
        for (long long x = cx - halfX; x <= cx + halfX; ++x) {
            // The consequent is tested only where the antecedent holds, so rule never exceeds
            // antecedent.
            if (!ItemsMatch(image, x, y, mNumLeft, mLeft)) continue;
            ++antecedent;
            if (ItemsMatch(image, x, y, mNumRight, mRight)) ++rule;
        }
    }
    // Example: 5 x 5 tile, antecedent matching at 4 positions and the full rule at 3: support 3 /
    // 25 = 0.12, confidence 3 / 4 = 0.75. Testing rule > 0 also keeps confidence from dividing by
    // a zero antecedent count.
    if (rule > 0) {
        support = float(rule) / float((long long)size.mX * size.mY);
        confidence = float(rule) / float(antecedent);
    } else {
        support = 0.0f;
        confidence = 0.0f;
    }
}

void KOLV_ImageAR::ComputeTileStatistics(const KOLV_Image& image, const KOLV_Point& centre,
                                         const KOLV_Point& size, float& support,
                                         float& confidence) const {
    CountTile(image, centre.mX, centre.mY, size, support, confidence);
}

void KOLV_ImageAR::ComputeStatistics(const KOLV_Image& image, const KOLV_Point& start,
                                     const KOLV_Point& tileSize, const KOLV_Point& numTiles) {
    // Only the maxima take part: a rule with negative offsets may still read
    // mirrored pixels left of or above the image.
    if ((long long)tileSize.mX * numTiles.mX > (long long)image.mSize.mX - start.mX - mMaxX) {
        std::fprintf(stderr, "ComputeStatistics - X size specified is too large for image.\n");
        return;
    }
    if ((long long)tileSize.mY * numTiles.mY > (long long)image.mSize.mY - start.mY - mMaxY) {
        std::fprintf(stderr, "ComputeStatistics - Y size specified is too large for image.\n");
        return;
    }
    // Negative tile counts become 0, giving an empty grid whose four statistics are all set to 0
    // by Mean and StdDev.
    const int nx = std::max(numTiles.mX, 0), ny = std::max(numTiles.mY, 0);
    // The size test above lets a rule whose offsets lie far left and above
    // take a grid of any number of tiles.
    if (!KOLV_FitsInMemory(2.0 * sizeof(float) * double(nx) * double(ny)))
        throw std::bad_alloc();
    std::vector<float> supports, confidences;
    supports.reserve(size_t(nx) * ny);
    confidences.reserve(size_t(nx) * ny);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            float support, confidence;
            // Tile centres advance by whole tile sizes from start, computed in 64 bits so a large
            // grid cannot overflow the position.
            CountTile(image, start.mX + (long long)i * tileSize.mX,
                      start.mY + (long long)j * tileSize.mY, tileSize, support, confidence);
            supports.push_back(support);
            confidences.push_back(confidence);
        }
    }
    const int n = int(supports.size());
    // Each spread uses the mean just stored, so the order mean then spread matters.
    mSupportMean = Mean(supports.data(), n);
    mSupportStdDev = StdDev(supports.data(), n, mSupportMean);
    mConfidenceMean = Mean(confidences.data(), n);
    mConfidenceStdDev = StdDev(confidences.data(), n, mConfidenceMean);
}

bool KOLV_ImageAR::Equals(const KOLV_ImageAR* other) const {
    if (mNumLeft != other->mNumLeft || mNumRight != other->mNumRight) return false;
    for (int i = 0; i < mNumLeft; ++i)
        if (mLeft[i] != other->mLeft[i]) return false;
    for (int i = 0; i < mNumRight; ++i)
        if (mRight[i] != other->mRight[i]) return false;
    return true;
}

float KOLV_ImageAR::GetDifference(const KOLV_ImageAR* other) const {
    const float ds = std::fabs(mSupportMean - other->mSupportMean) /
                     Divisor(mSupportStdDev, other->mSupportStdDev, 0.01);
    // The confidence term joins only when both rules have a positive confidence mean; otherwise
    // the support difference alone decides.
    if (mConfidenceMean > 0.0f && other->mConfidenceMean > 0.0f) {
        const float dc = std::fabs(mConfidenceMean - other->mConfidenceMean) /
                         Divisor(mConfidenceStdDev, other->mConfidenceStdDev, 0.01);
        return std::max(ds, dc);
    }
    return ds;
}

void KOLV_ImageAR::WriteRule(FILE* file) const {
    std::fputs("* ", file);
    for (int i = 0; i < mNumLeft; ++i) KOLV_WriteAssociationItem(file, mLeft[i]);
    std::fputs(": ", file);
    for (int i = 0; i < mNumRight; ++i) KOLV_WriteAssociationItem(file, mRight[i]);
    std::fputs(". ", file);
    KOLV_WriteRuleStatistics(file, mSupportMean, mSupportStdDev, mConfidenceMean,
                             mConfidenceStdDev);
}

void KOLV_ImageAR::IncrementCounts(int* counts, const KOLV_Point& centre, int half,
                                   const KOLV_Point& size) {
    // The box is clipped in 64 bits, so a centre near INT_MAX plus half cannot overflow before
    // clipping.
    const long long x0 = std::max<long long>((long long)centre.mX - half, 0);
    const long long x1 = std::min<long long>((long long)centre.mX + half, size.mX - 1LL);
    const long long y0 = std::max<long long>((long long)centre.mY - half, 0);
    const long long y1 = std::min<long long>((long long)centre.mY + half, size.mY - 1LL);
    for (long long y = y0; y <= y1; ++y) {
        // Rows are size.mX cells apart, x fastest, matching the layout ComputeCounts clears.
        int* row = counts + y * size.mX;
        for (long long x = x0; x <= x1; ++x) row[x] += 1;
    }
}

void KOLV_ImageAR::ComputeCounts(const KOLV_Image& image, int half, int* antecedentCounts,
                                 int* ruleCounts) const {
    const int w = image.mSize.mX, h = image.mSize.mY;
    // A zero or negative dimension gives 0 cells, so nothing is written and the scan is skipped.
    const size_t cells = w > 0 && h > 0 ? size_t(w) * size_t(h) : 0;
    std::fill_n(antecedentCounts, cells, 0);
    std::fill_n(ruleCounts, cells, 0);
    if (cells == 0) return;
    // The start values of an empty box would run the reference pixel about
    // 10^12 steps, far outside the image.
    const bool empty = mNumLeft + mNumRight == 0;
    const long long minX = empty ? 0 : mMinX, maxX = empty ? 0 : mMaxX;
    const long long minY = empty ? 0 : mMinY, maxY = empty ? 0 : mMaxY;
    const KOLV_Point size(w, h, 1);
    // The range keeps every offset inside the image: with w = 10, minX -2 and maxX 3, x runs from
    // 2 to 6, so x - 2 and x + 3 stay within 0 .. 9.
    for (long long y = std::max(-minY, 0LL); y <= h - maxY - 1; ++y) {
        for (long long x = std::max(-minX, 0LL); x <= w - maxX - 1; ++x) {
            if (!ItemsMatch(image, x, y, mNumLeft, mLeft)) continue;
            const KOLV_Point p(int(x), int(y), 0);
            IncrementCounts(antecedentCounts, p, half, size);
            if (ItemsMatch(image, x, y, mNumRight, mRight))
                IncrementCounts(ruleCounts, p, half, size);
        }
    }
}

// Decided: the sums over the tiles (there may be one per pixel of a whole
// image) are kept in double and rounded once to float; a float sum of a
// million tile values loses whole units.
float Mean(const float* values, int n) {
    // An empty set gives 0 rather than dividing by zero.
    if (n < 1) return 0.0f;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += values[i];
    return float(sum / n);
}

float StdDev(const float* values, int n, float mean) {
    if (n < 1) return 0.0f;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        // The deviation is formed and squared in float, only the sum is kept in double. Example:
        // values 1 and 3, mean 2: sum 2, divided by 2 gives 1, square root 1.
        const float d = values[i] - mean;
        sum += d * d;
    }
    return std::sqrt(float(sum / n));
}

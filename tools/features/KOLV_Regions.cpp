#include "KOLV_Regions.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>

namespace {

// The eight neighbours in the order a region takes them in.
const int kGrowDx[8] = {0, -1, -1, -1, 0, 1, 1, 1};
const int kGrowDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

// Boundary directions 0 .. 7: left, down-left, down, down-right, right,
// up-right, up, up-left (y grows downwards).
const int kTraceDx[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
const int kTraceDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// The hole fill's four neighbours, in order.
const int kHoleDx[4] = {0, -1, 0, 1};
const int kHoleDy[4] = {-1, 0, 1, 0};

// Marks of the hole search, one per pixel, kept for the whole image: a pixel
// of a region, a free pixel on the edge of the box being searched (it opens
// the hole that reaches it), and the holes' own marks below those.  A mark
// below mFreeBelow is a free pixel: the marks of the holes of earlier
// regions need not be cleared, as each region's holes take new marks.
const unsigned short kBoxTaken = 0xFFFF, kBoxEdge = 0xFFFE, kLastHoleMark = 0xFFFD;

bool LocationLess(const KOLV_Point& a, const KOLV_Point& b) {
    return a.mX != b.mX ? a.mX < b.mX : a.mY < b.mY;
}

}  // namespace

// --- KOLV_PolyClass ----------------------------------------------------------

KOLV_PolyClass::KOLV_PolyClass(float minValue, float maxValue, float tolerance, bool useHoles,
                               int maxPoints, int marker, int outputType)
    : mMaxPoints(maxPoints),
      mUseHoles(useHoles),
      mMarker(marker),
      mMinValue(minValue),
      mMaxValue(maxValue),
      mTolerance(tolerance),
      mOutputType(outputType),
      mRegionSize(0),
      mNumVertices(0),
      mIsHole(false) {
    if (outputType == 1)
        mWriter.reset(new KOLV_PolygonText);
    else if (outputType == 2)
        mWriter.reset(new KOLV_PolygonDxf);
    else
        std::fprintf(stderr, "KOLV_PolyClass - invalid output type %d\n", outputType);
}

KOLV_PolyClass::~KOLV_PolyClass() = default;

int KOLV_PolyClass::GetMove(const KOLV_Image& image, int index, int dx, int dy) {
    const int w = image.mSize.mX, h = image.mSize.mY;
    const int x = index % w, rest = index / w;
    const int y = rest % h, plane = rest / h;
    const int nx = x + dx, ny = y + dy;
    if (nx < 0 || nx >= w || ny < 0 || ny >= h) return -1;
    return plane * image.mPlaneStride + ny * w + nx;
}

void KOLV_PolyClass::AddIfValid(const KOLV_Image& image, float seedValue, int index, int label) {
    if (index == -1 || mLabels[index] == label) return;
    const float value = image.mData[index];
    // Written so that a value that is not a number (pixel, seed or
    // tolerance) is never within the tolerance; as a bound it would let in
    // every neighbour.
    if (!(value >= seedValue - mTolerance && value <= seedValue + mTolerance)) return;
    mStack.push_back(index);
}

int KOLV_PolyClass::CompareLocations(const void* a, const void* b) {
    const KOLV_Point& p = *static_cast<const KOLV_Point*>(a);
    const KOLV_Point& q = *static_cast<const KOLV_Point*>(b);
    if (LocationLess(p, q)) return -1;
    if (LocationLess(q, p)) return 1;
    return 0;
}

template <class Visit>
float KOLV_PolyClass::Grow(const KOLV_Image& image, int seed, int label, Visit visit) {
    mRegionSize = 0;
    if (seed == -1 || mLabels[seed] == label) return 0.0f;
    const float v = image.mData[seed];
    // A value that is not a number lies in no range: such a pixel would
    // otherwise seed a region whose tolerance test every neighbour passes.
    if (!(v >= mMinValue && v <= mMaxValue)) return v;
    const int w = image.mSize.mX, h = image.mSize.mY;
    mStack.clear();
    mStack.push_back(seed);
    while (!mStack.empty()) {
        const int index = mStack.back();
        mStack.pop_back();
        if (mLabels[index] != 0) continue;
        mLabels[index] = label;
        ++mRegionSize;
        visit(index);
        // The neighbours as GetMove finds them, with the position worked
        // out once per pixel.
        const int x = index % w, y = (index / w) % h;
        for (int k = 0; k < 8; ++k) {
            const int nx = x + kGrowDx[k], ny = y + kGrowDy[k];
            const int n = (nx < 0 || nx >= w || ny < 0 || ny >= h)
                              ? -1
                              : index + kGrowDx[k] + kGrowDy[k] * w;
            AddIfValid(image, v, n, label);
        }
    }
    return v;
}

bool KOLV_PolyClass::Begin(const KOLV_Image& image, const char* path) {
    (void)image;
    mStack.clear();
    mVertices.clear();
    return !mWriter || mWriter->OpenFile(path);
}

bool KOLV_PolyClass::End() {
    mLabels.clear();
    mLabels.shrink_to_fit();
    mVertices.clear();
    mVertices.shrink_to_fit();
    return !mWriter || mWriter->CloseFile();
}

// --- KOLV_Polygon ------------------------------------------------------------

KOLV_Polygon::KOLV_Polygon(float minValue, float maxValue, float tolerance, bool useHoles,
                           int maxPoints, int marker, int outputType)
    : KOLV_PolyClass(minValue, maxValue, tolerance, useHoles, maxPoints, marker, outputType),
      mBoxMinX(10000000),
      mBoxMinY(10000000),
      mBoxMaxX(0),
      mBoxMaxY(0),
      mOpenHole(false) {}

bool KOLV_Polygon::ProcessCollection(const KOLV_Image& image, const char* path) {
    if (!Begin(image, path)) return false;
    auto finish = [this] {
        mMarks.clear();
        mMarks.shrink_to_fit();
        return End();
    };
    // Boundaries and holes are plane-0 positions, so only plane 0 is outlined.
    const int pixels = image.mSize.mX * image.mSize.mY;
    if (image.mSize.mZ < 1 || !image.mData) return finish();
    mLabels.assign(size_t(pixels), 0);
    mMarks.clear();
    mBoxWork = 0;
    for (int j = 0; j < pixels; ++j) {
        if (mLabels[j] != 0) continue;
        mIsHole = false;
        const int label = -(j + 1);
        MarkRegion(image, j, label);
        if (mRegionSize > 1) {
            if (!FindBoundary(image, label, j)) {
                finish();
                return false;
            }
            if (mWriter) mWriter->WritePolygon(mNumVertices, mVertices.data(), mMarker, false);
            if (!ProcessHoles(image)) {
                finish();
                return false;
            }
        } else if (mRegionSize == 1) {
            WriteOnePoint(image, j, false);
        }
    }
    return finish();
}

void KOLV_Polygon::MarkRegion(const KOLV_Image& image, int seed, int label) {
    mBoxMinX = mBoxMinY = 10000000;
    mBoxMaxX = mBoxMaxY = 0;
    const int w = image.mSize.mX, h = image.mSize.mY;
    const float value = Grow(image, seed, label, [&](int index) {
        const int x = index % w, y = (index / w) % h;
        mBoxMinX = std::min(mBoxMinX, x);
        mBoxMaxX = std::max(mBoxMaxX, x);
        mBoxMinY = std::min(mBoxMinY, y);
        mBoxMaxY = std::max(mBoxMaxY, y);
        if (!mMarks.empty()) mMarks[size_t(x) * size_t(mMarkStride) + size_t(y)] = kBoxTaken;
    });
    if (mRegionSize > 0)
        std::printf("KOLV_Polygon: Num Points = %d, Value = %f\n", mRegionSize, double(value));
}

bool KOLV_Polygon::HasLabel(const KOLV_Image& image, int x, int y, int label) const {
    const int w = image.mSize.mX, h = image.mSize.mY;
    return x >= 0 && x < w && y >= 0 && y < h && mLabels[size_t(x) + size_t(y) * w] == label;
}

template <class Has>
void KOLV_Polygon::NextBoundaryPixel(Has has, int& x, int& y, int& direction) {
    for (int t = 0; t < 8; ++t) {
        const int d = (direction + 6 + t) % 8;
        const int nx = x + kTraceDx[d], ny = y + kTraceDy[d];
        if (!has(nx, ny)) continue;
        // Steps in the same direction merge into one edge.
        if (d == direction && mNumVertices > 0)
            mVertices[size_t(mNumVertices - 1)] = KOLV_Point(nx, ny, 0);
        else {
            if (size_t(mNumVertices) < mVertices.size())
                mVertices[size_t(mNumVertices)] = KOLV_Point(nx, ny, 0);
            else
                mVertices.emplace_back(nx, ny, 0);
            ++mNumVertices;
        }
        direction = d;
        x = nx;
        y = ny;
        return;
    }
}

void KOLV_Polygon::FindNextBoundaryPixel(const KOLV_Image& image, int label, int& x, int& y,
                                         int& direction) {
    NextBoundaryPixel([&](int px, int py) { return HasLabel(image, px, py, label); }, x, y,
                      direction);
}

template <class Has>
bool KOLV_Polygon::TraceBoundary(const KOLV_Image& image, int x0, int y0, Has has) {
    const int w = image.mSize.mX, h = image.mSize.mY;
    const bool right = has(x0 + 1, y0);
    const bool belowRight = has(x0 + 1, y0 + 1);
    int x = x0, y = y0, d = 2;
    mNumVertices = 0;
    // Every boundary step leaves a pixel in one of eight directions; a trace
    // that is not back after visiting each pixel from every side never will be.
    const long long limit = 8LL * w * h + 16;
    for (long long steps = 1;; ++steps) {
        NextBoundaryPixel(has, x, y, d);
        if (x == x0 && y == y0 && !(d == 5 && (right || belowRight)) && !(d == 6 && right))
            return true;
        if (steps >= limit) {
            std::fprintf(stderr, "KOLV_Polygon: boundary trace did not close at %d %d\n", x0, y0);
            return false;
        }
    }
}

bool KOLV_Polygon::FindBoundary(const KOLV_Image& image, int label, int start) {
    const int w = image.mSize.mX, h = image.mSize.mY;
    return TraceBoundary(image, start % w, (start / w) % h,
                         [&](int x, int y) { return HasLabel(image, x, y, label); });
}

int KOLV_Polygon::MarkHole(const KOLV_Image& image, int index, int label, int depth) {
    const int w = image.mSize.mX, h = image.mSize.mY;
    int count = 0;
    // Marks a pixel the way one call of the recursive fill does; true when
    // that call would go on to its neighbours.
    auto enter = [&](int x, int y, int level) {
        if (x < 0 || x >= w || y < 0 || y >= h) return false;
        int& pixel = mLabels[size_t(x) + size_t(y) * w];
        if (pixel != 0) return false;
        if (x <= mBoxMinX || x >= mBoxMaxX || y <= mBoxMinY || y >= mBoxMaxY) {
            mOpenHole = true;
            return false;
        }
        pixel = label;
        ++count;
        return level + 1 <= 4000;
    };
    // The recursion, unrolled: each frame remembers which neighbour is next.
    std::vector<HoleFrame>& frames = mHoleFrames;
    frames.clear();
    const int x0 = index % w, y0 = (index / w) % h;
    if (enter(x0, y0, depth)) frames.push_back({x0, y0, depth, 0});
    while (!frames.empty()) {
        HoleFrame& top = frames.back();
        if (top.next == 4) {
            frames.pop_back();
            continue;
        }
        const int k = top.next++;
        const int x = top.x + kHoleDx[k], y = top.y + kHoleDy[k], level = top.depth + 1;
        if (enter(x, y, level)) frames.push_back({x, y, level, 0});
    }
    return count;
}

// MarkHole on the marks: the same visiting order, depth cap and marks,
// with the box edge and the taken pixels read from the marks.
//
// Straight walks up or down a column are taken a run at a time.  A pixel
// entered from above has its caller above it, so its own look upwards finds
// a mark and it goes on to the left and then downwards; a pixel entered from
// below has its caller below it, so only its left and right neighbours are
// still to be tried once it comes back from its walk upwards.  A run keeps
// one frame for all its pixels (pixel i of the run at the run's depth + i)
// with what each still has to try; the pixels are tried in the order the
// walk would come back to them, deepest first.  A frame with nothing left to
// try is not kept at all.
int KOLV_Polygon::MarkBoxHole(int index, unsigned short label) {
    const int column = mSearchStride;  // the row step is 1
    const int offsets[4] = {-1, -column, 1, column};
    const int maxDepth = 4000;
    const unsigned short freeBelow = mFreeBelow;
    unsigned short* box = mSearch->data();
    int count = 1;
    box[index] = label;
    std::vector<BoxFrame>& frames = mBoxFrames;
    frames.resize(size_t(maxDepth) + 1);
    BoxFrame* stack = frames.data();
    int top = 0;
    // The frame being worked on stays out of the stack; the stack holds its
    // callers.
    int at = index, depth = 0, next = 0;
    bool open = false;
    // Marks the neighbour n of a pixel at depth d; true when the fill goes
    // on into it.
    auto take = [&](int n, int d) {
        const unsigned short mark = box[n];
        if (mark < freeBelow) {
            box[n] = label;
            ++count;
            return d + 2 <= maxDepth;
        }
        if (mark == kBoxEdge) open = true;
        return false;
    };
    for (;;) {
        while (next < 4) {
            const int k = next++;
            const int n = at + offsets[k];
            if (!take(n, depth)) continue;
            if (next < 4) stack[top++] = {at, depth, next, 0};
            at = n;
            ++depth;
            next = 0;
            if (k == 2) {
                // Downwards: each pixel tries its left neighbour, then the
                // one below; the right one waits for the way back.
                const int start = at, startDepth = depth;
                next = 1;
                for (;;) {
                    const unsigned short left = box[at - column];
                    if (left < freeBelow) break;
                    if (left == kBoxEdge) open = true;
                    if (box[at + 1] >= freeBelow || depth + 2 > maxDepth) {
                        next = 2;
                        break;
                    }
                    box[at + 1] = label;
                    ++count;
                    ++at;
                    ++depth;
                }
                if (at > start) stack[top++] = {start, startDepth, 3, at - start};
            } else if (k == 0) {
                // Upwards: each pixel goes on up first.
                const int start = at, startDepth = depth;
                while (box[at - 1] < freeBelow && depth + 2 <= maxDepth) {
                    box[at - 1] = label;
                    ++count;
                    --at;
                    ++depth;
                }
                if (at < start) stack[top++] = {start, startDepth, 1, at - start};
            }
        }
        if (top == 0) break;
        BoxFrame& caller = stack[top - 1];
        if (caller.run == 0) {
            at = caller.index;
            depth = caller.depth;
            next = caller.next;
            --top;
            continue;
        }
        // A run: its deepest pixel that has a neighbour left to go into
        // becomes the pixel worked on; the run keeps the pixels before it.
        bool entered = false;
        if (caller.run > 0) {
            for (int i = caller.run; i-- > 0;) {
                const int pixel = caller.index + i, d = caller.depth + i;
                if (take(pixel + column, d)) {
                    caller.run = i;
                    if (i == 0) --top;
                    at = pixel + column;
                    depth = d + 1;
                    entered = true;
                    break;
                }
            }
        } else {
            for (int i = -caller.run; i-- > 0;) {
                const int pixel = caller.index - i, d = caller.depth + i;
                if (take(pixel - column, d)) {
                    caller.run = -i;
                    if (i == 0) --top;
                    // Its right neighbour is still to come (below it is its
                    // caller).
                    stack[top++] = {pixel, d, 3, 0};
                    at = pixel - column;
                    depth = d + 1;
                    entered = true;
                    break;
                }
                if (take(pixel + column, d)) {
                    caller.run = -i;
                    if (i == 0) --top;
                    at = pixel + column;
                    depth = d + 1;
                    entered = true;
                    break;
                }
            }
        }
        if (entered) {
            next = 0;
        } else {
            --top;
            next = 4;
        }
    }
    if (open) mOpenHole = true;
    return count;
}

unsigned short KOLV_Polygon::NextHoleMark() {
    if (mNextMark > kLastHoleMark) {
        // Out of marks: the free pixels start again from 0, this region's
        // holes so far become 1, which stays taken until the region is done.
        const unsigned short freeBelow = mFreeBelow;
        for (unsigned short& m : *mSearch)
            if (m < freeBelow)
                m = 0;
            else if (m <= kLastHoleMark)
                m = 1;
        mFreeBelow = 1;
        mNextMark = 2;
    }
    return mNextMark++;
}

namespace {

// Columns of a mark array take an odd number of cache lines, so that a walk
// along a row does not land all its columns in one cache set.
int ColumnStride(int rows) {
    int stride = (rows + 31) / 32 * 32;
    if (stride / 32 % 2 == 0) stride += 32;
    return stride;
}

// The first row from row on, up to end, of a column of marks whose mark is
// below freeBelow (a free pixel), or end.
int FirstFree(const unsigned short* column, int row, int end, unsigned short freeBelow) {
    while (row < end && column[row] >= freeBelow) ++row;
    return row;
}

}  // namespace

bool KOLV_Polygon::ProcessHoles(const KOLV_Image& image) {
    if (mDirectHoles) return ProcessHolesDirect(image);
    const int w = image.mSize.mX, h = image.mSize.mY;
    mIsHole = true;
    const int bw = mBoxMaxX - mBoxMinX + 1, bh = mBoxMaxY - mBoxMinY + 1;
    if (bw < 3 || bh < 3) return true;
    // Holes are searched in marks stored column by column, as the fills
    // mostly walk up and down; positions in them are ints, as they are in
    // the labels.  Small boxes take a copy of their own; once the copies
    // would add up to more than the image, the marks of the whole image are
    // made once and kept up as regions grow.
    const double area = double(bw) * double(bh);
    if (mMarks.empty() && mBoxWork + area >= mMarksAfter * double(w) * double(h)) {
        const int stride = ColumnStride(h);
        if (double(stride) * double(w) <= double(INT_MAX)) {
            mMarkStride = stride;
            mMarks.assign(size_t(stride) * size_t(w), 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (mLabels[size_t(x) + size_t(y) * w] != 0)
                        mMarks[size_t(x) * stride + size_t(y)] = kBoxTaken;
            mFreeBelow = mNextMark = 1;
        }
    }
    mBoxWork += area;
    int origin;
    if (!mMarks.empty()) {
        mSearch = &mMarks;
        mSearchStride = mMarkStride;
        origin = mBoxMinX * mMarkStride + mBoxMinY;
        mFreeBelow = mNextMark;
    } else {
        const int stride = ColumnStride(bh);
        if (double(stride) * double(bw) > double(INT_MAX)) return ProcessHolesDirect(image);
        mBox.resize(size_t(stride) * size_t(bw));
        // Bands of rows at a time, so that each column takes a run of marks.
        const int band = 16;
        for (int ly0 = 0; ly0 < bh; ly0 += band) {
            const int ly1 = std::min(bh, ly0 + band);
            for (int lx = 0; lx < bw; ++lx) {
                unsigned short* column = &mBox[size_t(lx) * stride];
                const int* labels = &mLabels[size_t(mBoxMinX + lx) + size_t(mBoxMinY) * w];
                for (int ly = ly0; ly < ly1; ++ly)
                    column[ly] = labels[size_t(ly) * w] != 0 ? kBoxTaken : 0;
            }
        }
        mSearch = &mBox;
        mSearchStride = stride;
        origin = 0;
        mFreeBelow = mNextMark = 1;
    }
    const int stride = mSearchStride;
    unsigned short* marks = mSearch->data();
    auto at = [=](int lx, int ly) { return origin + lx * stride + ly; };
    // The free pixels of the box edge stop the fills; they are free again
    // afterwards.
    std::vector<int>& edge = mBoxEdge;
    edge.clear();
    auto closeEdge = [&](int index) {
        if (marks[index] < mFreeBelow) {
            marks[index] = kBoxEdge;
            edge.push_back(index);
        }
    };
    for (int lx = 0; lx < bw; ++lx) {
        closeEdge(at(lx, 0));
        closeEdge(at(lx, bh - 1));
    }
    for (int ly = 1; ly < bh - 1; ++ly) {
        closeEdge(at(0, ly));
        closeEdge(at(bw - 1, ly));
    }
    // Fills start at the free pixels in row order.  Each column waits in a
    // heap under the first row from which it may still hold a free pixel
    // (fills only ever take pixels, and only ones after the pixel they start
    // from, so that row stays good); the least (row, column) is read down
    // its column to its first free pixel, and either starts the next fill
    // there or waits again under that row.
    std::vector<int>& heap = mBoxHeap;
    heap.clear();
    for (int lx = 1; lx < bw - 1; ++lx) heap.push_back(bw + lx);  // row 1
    const auto later = std::greater<int>();
    bool ok = true;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const int key = heap.back();
        heap.pop_back();
        const int ly = key / bw, lx = key % bw;
        const int free = FirstFree(marks + at(lx, 0), ly, bh - 1, mFreeBelow);
        if (free >= bh - 1) continue;
        if (free != ly) {
            heap.push_back(free * bw + lx);
            std::push_heap(heap.begin(), heap.end(), later);
            continue;
        }
        if (ly + 1 < bh - 1) {
            heap.push_back(key + bw);
            std::push_heap(heap.begin(), heap.end(), later);
        }
        const unsigned short label = NextHoleMark();
        mOpenHole = false;
        mRegionSize = MarkBoxHole(at(lx, ly), label);
        if (mOpenHole) continue;
        const int x = mBoxMinX + lx, y = mBoxMinY + ly;
        if (mRegionSize > 1) {
            auto has = [=](int px, int py) {
                const int bx = px - mBoxMinX, by = py - mBoxMinY;
                return bx >= 0 && bx < bw && by >= 0 && by < bh && marks[at(bx, by)] == label;
            };
            if (!TraceBoundary(image, x, y, has)) {
                ok = false;
                break;
            }
            if (mWriter) mWriter->WritePolygon(mNumVertices, mVertices.data(), mMarker, true);
        } else if (mRegionSize == 1) {
            WriteOnePoint(image, x + y * w, true);
        }
    }
    for (int index : edge) marks[index] = 0;
    // The next region's fills see all of these holes as free pixels.
    mFreeBelow = mNextMark;
    return ok;
}

bool KOLV_Polygon::ProcessHolesDirect(const KOLV_Image& image) {
    const int w = image.mSize.mX;
    mIsHole = true;
    int holeLabel = 2;
    for (int y = mBoxMinY + 1; y <= mBoxMaxY - 1; ++y) {
        for (int x = mBoxMinX + 1; x <= mBoxMaxX - 1; ++x) {
            const int index = x + y * w;
            if (mLabels[size_t(index)] != 0) continue;
            mOpenHole = false;
            const int label = holeLabel++;
            mRegionSize = MarkHole(image, index, label, 0);
            if (mOpenHole) continue;
            if (mRegionSize > 1) {
                if (!FindBoundary(image, label, index)) return false;
                if (mWriter) mWriter->WritePolygon(mNumVertices, mVertices.data(), mMarker, true);
            } else if (mRegionSize == 1) {
                WriteOnePoint(image, index, true);
            }
        }
    }
    // Hole pixels may still form regions of their own.
    for (int y = mBoxMinY + 1; y <= mBoxMaxY - 1; ++y)
        for (int x = mBoxMinX + 1; x <= mBoxMaxX - 1; ++x)
            if (mLabels[size_t(x + y * w)] > 1) mLabels[size_t(x + y * w)] = 0;
    return true;
}

void KOLV_Polygon::WriteOnePoint(const KOLV_Image& image, int index, bool hole) {
    const int w = image.mSize.mX, h = image.mSize.mY;
    const KOLV_Point point(index % w, (index / w) % h, 0);
    if (mWriter) mWriter->WritePolygon(1, &point, mMarker, hole);
}

// --- KOLV_ConvexHull ---------------------------------------------------------

KOLV_ConvexHull::KOLV_ConvexHull(float minValue, float maxValue, float tolerance, bool useHoles,
                                 int maxPoints, int marker, int outputType)
    : KOLV_PolyClass(minValue, maxValue, tolerance, useHoles, maxPoints, marker, outputType) {}

bool KOLV_ConvexHull::ProcessCollection(const KOLV_Image& image, const char* path) {
    if (!Begin(image, path)) return false;
    if (!image.mData) return End();
    const int pixels = image.mSize.mX * image.mSize.mY * image.mSize.mZ;
    mLabels.assign(size_t(pixels), 0);
    // Within one column only the topmost and the bottommost pixel can be a
    // chain step; float slopes of pixels of one column start to tie only in
    // regions millions of pixels high, where every pixel is kept.
    const bool filterColumns = image.mSize.mY < 8000000;
    for (int i = 0; i < pixels; ++i) {
        if (mLabels[size_t(i)] != 0) continue;
        MarkRegion(image, i, 1);
        if (mRegionSize == 0) continue;
        std::sort(mVertices.begin(), mVertices.end(), LocationLess);
        int n = mRegionSize;
        if (filterColumns && n > 2) {
            int kept = 0;
            for (int k = 0; k < n; ++k) {
                const bool first = k == 0 || mVertices[k - 1].mX != mVertices[k].mX;
                const bool last = k == n - 1 || mVertices[k + 1].mX != mVertices[k].mX;
                if (first || last) mVertices[size_t(kept++)] = mVertices[size_t(k)];
            }
            n = kept;
        }
        int hullSize = MakeHull(n, mVertices.data());
        // Twice a limit near INT_MAX does not fit an int.
        if (int64_t(hullSize) > 2 * int64_t(mMaxPoints))
            hullSize = ReduceHull(n, mVertices.data());
        mNumVertices = hullSize;
        if (mWriter) mWriter->WriteHull(n, hullSize, mVertices.data(), mMarker, false);
    }
    return End();
}

void KOLV_ConvexHull::MarkRegion(const KOLV_Image& image, int seed, int label) {
    mVertices.clear();
    const int w = image.mSize.mX, h = image.mSize.mY;
    const float value = Grow(image, seed, label, [&](int index) {
        mVertices.emplace_back(index % w, (index / w) % h, 0);
    });
    if (mRegionSize > 0)
        std::printf("Polygon: Num Points = %d, Value = %f\n", mRegionSize, double(value));
}

float KOLV_ConvexHull::FindSlope(const KOLV_Point& a, const KOLV_Point& b) {
    if (b.mX == a.mX) {
        if (b.mY > a.mY) return 100000.0f;
        if (b.mY < a.mY) return -100000.0f;
        return 0.0f;
    }
    return float(b.mY - a.mY) / float(b.mX - a.mX);
}

int KOLV_ConvexHull::FindNextUpper(int i, int n, KOLV_Point* points) {
    int candidate = i + 1;
    float slope = FindSlope(points[i], points[candidate]);
    for (int j = i + 2; j < n; ++j) {
        const float s = FindSlope(points[i], points[j]);
        if (s <= slope) {
            slope = s;
            candidate = j;
        }
    }
    points[candidate].mZ |= 1;
    return candidate;
}

int KOLV_ConvexHull::FindNextLower(int i, int n, KOLV_Point* points) {
    int candidate = i + 1;
    float slope = FindSlope(points[i], points[candidate]);
    for (int j = i + 2; j < n; ++j) {
        const float s = FindSlope(points[i], points[j]);
        if (s >= slope) {
            slope = s;
            candidate = j;
        }
    }
    points[candidate].mZ |= 2;
    return candidate;
}

int KOLV_ConvexHull::MakeHull(int n, KOLV_Point* points) {
    if (n < 1) return 0;
    points[0].mZ |= 3;
    points[n - 1].mZ |= 3;
    // A single point is its own hull; the chain steps need a second one.
    for (int i = 0; i < n - 1;) i = FindNextUpper(i, n, points);
    for (int i = 0; i < n - 1;) i = FindNextLower(i, n, points);
    int size = 0;
    for (int i = 0; i < n; ++i)
        if (points[i].mZ & 1) ++size;
    for (int i = 0; i < n - 1; ++i)
        if (points[i].mZ & 2) ++size;
    return size;
}

namespace {

// Drops the middle of a chain of more than maxPoints points: the run after
// its first k + 1 points loses its flags and the two points around the run
// take the extreme x of the run (largest for the upper chain, smallest for
// the lower one).  Returns the points left in the chain.
int CutChain(KOLV_Point* points, int n, int bit, int maxPoints, bool largest) {
    std::vector<int> chain;
    for (int i = 0; i < n; ++i)
        if (points[i].mZ & bit) chain.push_back(i);
    const int count = int(chain.size());
    if (count <= maxPoints) return count;
    const int k = (maxPoints - 1) / 2;
    const int first = k + 1, last = k + count - maxPoints;
    int x = points[chain[size_t(k)]].mX;
    auto widen = [&](int v) { x = largest ? std::max(x, v) : std::min(x, v); };
    widen(points[chain[size_t(last + 1)]].mX);
    for (int j = first; j <= last; ++j) {
        widen(points[chain[size_t(j)]].mX);
        points[chain[size_t(j)]].mZ &= ~3;
    }
    points[chain[size_t(k)]].mX = x;
    points[chain[size_t(last + 1)]].mX = x;
    return maxPoints;
}

}  // namespace

int KOLV_ConvexHull::ReduceHull(int n, KOLV_Point* points) {
    const int upper = CutChain(points, n, 1, mMaxPoints, true);
    const int lower = CutChain(points, n, 2, mMaxPoints, false);
    return upper + lower - 1;
}

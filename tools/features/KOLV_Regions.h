// Regions of an image grown from seed pixels, and their outlines: traced
// boundaries with holes (KOLV_Polygon) or reduced convex hulls
// (KOLV_ConvexHull), written through a KOLV_PolygonOutput.
//
// A region grows from a seed whose value lies in [min, max] and takes in the
// 8-connected neighbours whose values lie within the tolerance of the seed
// value; pixels of earlier regions are never taken over.
#ifndef KOLV_REGIONS_H
#define KOLV_REGIONS_H

#include <memory>
#include <vector>

#include "KOLV_Image.h"
#include "KOLV_Point.h"
#include "KOLV_PolygonOutput.h"

class KOLV_PolyClass {
public:
    // outputType 1: polygon text file, 2: DXF; any other type prints a
    // message and leaves the writer empty (nothing is then written).
    KOLV_PolyClass(float minValue, float maxValue, float tolerance, bool useHoles, int maxPoints,
                   int marker, int outputType);
    virtual ~KOLV_PolyClass();
    KOLV_PolyClass(const KOLV_PolyClass&) = delete;
    KOLV_PolyClass& operator=(const KOLV_PolyClass&) = delete;

    // The pixel at (x + dx, y + dy) in the plane of index, or -1 outside the
    // image's width or height.
    static int GetMove(const KOLV_Image& image, int index, int dx, int dy);
    // Pushes index unless it is -1, already carries label, or its value lies
    // outside seedValue +- tolerance.
    void AddIfValid(const KOLV_Image& image, float seedValue, int index, int label);
    // qsort order of points: by x, then y.
    static int CompareLocations(const void* a, const void* b);

    // Writes every region of image to path.  False when the writer cannot
    // open or finish its file, or the run cannot go on (message printed).
    virtual bool ProcessCollection(const KOLV_Image& image, const char* path) = 0;

    int mMaxPoints;
    bool mUseHoles;  // stored, read by nothing
    int mMarker;
    float mMinValue, mMaxValue, mTolerance;
    int mOutputType;
    std::vector<int> mLabels;
    std::vector<int> mStack;
    std::unique_ptr<KOLV_PolygonOutput> mWriter;
    std::vector<KOLV_Point> mVertices;
    int mRegionSize;
    int mNumVertices;
    bool mIsHole;

protected:
    // The shared growth: marks the region of seed with label, calling
    // visit(index) for every pixel in marking order.  Leaves mRegionSize at
    // the number of pixels marked; returns the seed value.
    template <class Visit>
    float Grow(const KOLV_Image& image, int seed, int label, Visit visit);
    // Allocates the labels, empties the stack and opens the writer.
    bool Begin(const KOLV_Image& image, const char* path);
    bool End();
};

class KOLV_Polygon : public virtual KOLV_PolyClass {
public:
    KOLV_Polygon(float minValue, float maxValue, float tolerance, bool useHoles, int maxPoints,
                 int marker, int outputType);

    // Outlines of the regions of plane 0 (labels and boundaries are plane-0
    // positions), each followed by its holes.
    bool ProcessCollection(const KOLV_Image& image, const char* path) override;
    void MarkRegion(const KOLV_Image& image, int seed, int label);
    // Traces the boundary of the pixels carrying label, clockwise on the
    // screen from start; false when the trace does not come back.
    bool FindBoundary(const KOLV_Image& image, int label, int start);
    void FindNextBoundaryPixel(const KOLV_Image& image, int label, int& x, int& y, int& direction);
    bool ProcessHoles(const KOLV_Image& image);
    // 4-connected fill of unvisited pixels strictly inside the box, to a
    // depth of 4000 steps; returns the pixels marked.  Sets mOpenHole when
    // the fill reaches the box edge.
    int MarkHole(const KOLV_Image& image, int index, int label, int depth);

    int mBoxMinX, mBoxMinY, mBoxMaxX, mBoxMaxY;
    bool mOpenHole;
    // Holes are searched in marks of two bytes per pixel kept beside the
    // labels (the labels stay as they are); true searches the labels
    // themselves with MarkHole, the plain form kept for comparison.
    bool mDirectHoles = false;
    // The marks of the whole image are made once the boxes searched add up
    // to this many images (0: from the first box on); before that each box
    // takes a copy of its own.
    double mMarksAfter = 1.0;

private:
    struct HoleFrame {
        int x, y, depth, next;
    };
    // A pixel with the neighbour it tries next (run 0), or a run of pixels
    // down (run > 0) or up (run < 0) a column from index.
    struct BoxFrame {
        int index, depth, next, run;
    };
    bool HasLabel(const KOLV_Image& image, int x, int y, int label) const;
    template <class Has>
    void NextBoundaryPixel(Has has, int& x, int& y, int& direction);
    template <class Has>
    bool TraceBoundary(const KOLV_Image& image, int x0, int y0, Has has);
    bool ProcessHolesDirect(const KOLV_Image& image);
    int MarkBoxHole(int index, unsigned short label);
    void WriteOnePoint(const KOLV_Image& image, int index, bool hole);
    std::vector<HoleFrame> mHoleFrames;  // the hole fill's own stack, kept between fills
    std::vector<BoxFrame> mBoxFrames;    // the same for the fill in the marks
    unsigned short NextHoleMark();
    // The hole search's marks of plane 0, column by column, once made;
    // regions mark their pixels in them as they grow.
    std::vector<unsigned short> mMarks;
    int mMarkStride = 0;                   // index step from one column to the next
    std::vector<unsigned short> mBox;      // the marks of one box, before that
    double mBoxWork = 0;                   // pixels of the boxes searched so far
    std::vector<unsigned short>* mSearch = nullptr;  // the marks searched now
    int mSearchStride = 0;
    unsigned short mFreeBelow = 1, mNextMark = 1;
    std::vector<int> mBoxEdge;             // the box edge's free pixels
    std::vector<int> mBoxHeap;             // the columns still to be searched
};

class KOLV_ConvexHull : public virtual KOLV_PolyClass {
public:
    KOLV_ConvexHull(float minValue, float maxValue, float tolerance, bool useHoles,
                    int maxPoints, int marker, int outputType);

    // Hulls of the regions of every plane, all regions labelled 1.
    bool ProcessCollection(const KOLV_Image& image, const char* path) override;
    // Grows the region and stores its pixels as (x, y, 0) in marking order.
    void MarkRegion(const KOLV_Image& image, int seed, int label);
    // Flags the upper (1) and lower (2) chains of n points sorted by x then y
    // and returns the number of lines of the closed hull.
    int MakeHull(int n, KOLV_Point* points);
    // Cuts each chain to mMaxPoints points; returns the new hull size.
    int ReduceHull(int n, KOLV_Point* points);
    static float FindSlope(const KOLV_Point& a, const KOLV_Point& b);
    int FindNextUpper(int i, int n, KOLV_Point* points);
    int FindNextLower(int i, int n, KOLV_Point* points);
};

#endif

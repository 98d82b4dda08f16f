// Grey-level run-length texture features: runs of equal grey levels along
// the lines of a window in four directions, summarised by seven measures per
// direction.
#ifndef KOLV_GLRL_FEATURES_H
#define KOLV_GLRL_FEATURES_H

#include <cstddef>
#include <cstdio>
#include <vector>

#include "KOLV_Image.h"
#include "KOLV_Matrix.h"
#include "KOLV_MirroredPlane.h"

// The run-length accumulator of one scan direction.
class KOLV_Glrl {
public:
    int mNumLengths;  // tile size + 1: run lengths 0 .. tile size
    int mNumLevels;
    int mTotalLength;  // sum of the run lengths
    int mMaxRun;
    int mNumRuns;
    std::vector<int> mRunHistogram;    // runs per length
    std::vector<int> mLevelHistogram;  // runs per grey level
    std::vector<int> mRunMatrix;       // runs per level and length, level-major
    // SRE, LRE, GLN, RLN, RP, LGRE, HGRE.
    float mFeatures[7];

    // A tile size below 1 is taken as 1, a level count below 1 as 1.  Throws
    // std::bad_alloc, allocating nothing, when tileSize + 1 does not fit an
    // int or the tables do not fit in the machine's memory.
    KOLV_Glrl(int tileSize, int numLevels);

    // Clears every count.  Only the entries that runs have touched since the
    // last clear are visited, so clearing costs no more than the runs did.
    void Initialize();
    // Records one run.  A level or length outside the arrays is not recorded.
    void AddRunLength(int level, int length);
    void ComputeFeatures();
    void Print(FILE* stream) const;

private:
    std::vector<int> mUsedLevels;  // levels with runs, in order of first use
    std::vector<size_t> mUsedCells;  // run-matrix cells with runs
};

class KOLV_GlrlFeatures {
public:
    int mNumLevels;
    int mNumAngles;    // 4: 0, 45, 90 and 135 degrees
    int mNumFeatures;  // 7 per angle
    int mTileSize;
    KOLV_Glrl mGlrl;

    // numAngles is taken into 1 .. 4; the first numAngles directions are used.
    KOLV_GlrlFeatures(int levels, int tileSize, int numAngles = 4);

    // How far the scans reach from the centre pixel.
    int Margin() const { return mTileSize - 1; }

    // Measure m of angle index a into row 7 a + m of column's first column.
    // False, computing nothing, when column has too few rows or the plane
    // does not hold the scans.
    bool ComputeFeatures(const KOLV_Image& image, const KOLV_Point& point, KOLV_Matrix& column);
    bool ComputeFeatures(const KOLV_MirroredPlane& plane, const KOLV_Point& point,
                         KOLV_Matrix& column);

    // Scans the window around point in one direction (0, 45, 90 or 135) into
    // the freshly cleared accumulator and computes its measures.
    void ComputeFeaturesAtAngle(const KOLV_MirroredPlane& plane, const KOLV_Point& point,
                                int degrees);
    // Records the runs of mTileSize pixels from start, advancing by step.
    // Values are truncated to integers and clamped into 0 .. levels - 1.
    void EdgeScan(const KOLV_MirroredPlane& plane, const KOLV_Point& start, const KOLV_Point& step);
};

// The number of plane-0 pixels whose truncated value lies below 0 or above
// `levels`, the values a run-length scan clamps into range.
long long KOLV_CountOutsideLevels(const KOLV_Image& image, int levels);

#endif

// Raw, central and normalised central moments of the 6-connected regions of
// a label image, weighted by a value image, written as an ARFF pattern set
// with one pattern per region.
#ifndef KOLV_REGION_MOMENTS_H
#define KOLV_REGION_MOMENTS_H

#include <vector>

#include "KOLV_Image.h"
#include "KOLV_Point.h"

// A voxel of a region: its position and its value.
struct KOLV_RegionVoxel {
    int x, y, z;
    float value;
};

// Work record of the region search.
struct KOLV_MomentsPrm {
    KOLV_MomentsPrm();

    float mSeedValue;  // label value of the current region's first voxel
    float mTolerance;  // labels within seed +- tolerance join (0.001)
    // Regions found so far; an int, so regions past 2^24 stay apart.
    int mNumRegions;
    // Voxels to visit, last in first out; the search keeps its own top and
    // uses the entries above it as scratch.
    std::vector<KOLV_RegionVoxel> mStack;
    // The current region's voxels in visiting order; the fast search keeps
    // them at the front and leaves older entries behind them.
    std::vector<KOLV_RegionVoxel> mRegion;
};

// Writes the moments of every region of labels up to the orders
// (orders.mX, orders.mY, orders.mZ) to path.  False, with a message on
// stderr, when the orders cannot be used, the two images differ in size, or
// the file cannot be created or written.
bool KOLV_Moments(const KOLV_Image& values, const KOLV_Image& labels, const KOLV_Point& orders,
                  const char* path);

// The moments of one region (voxel indices of an image of the given size
// and its values): tables of orders.mX x orders.mY x orders.mZ floats, p
// fastest.  `literalPowers` takes every power from pow() instead of the
// per-axis tables (the same values; kept for comparison).
struct KOLV_RegionMomentTables {
    std::vector<float> raw, central, normalized;
};
void KOLV_ComputeRegionMoments(const KOLV_Image& values, const std::vector<int>& region,
                               const KOLV_Point& orders, KOLV_RegionMomentTables& tables,
                               bool literalPowers = false);
// The same for voxels given with their positions and values.
void KOLV_ComputeRegionMoments(const std::vector<KOLV_RegionVoxel>& region,
                               const KOLV_Point& orders, KOLV_RegionMomentTables& tables,
                               bool literalPowers = false);

#endif

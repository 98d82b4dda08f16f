// Association-rule texture features of every pixel of an image: the support
// (and, when the rule-matrix file's minimum confidence is above 0, the
// confidence) of each selected rule in the tile around the pixel.
#ifndef KOLV_RULE_TILE_FEATURES_H
#define KOLV_RULE_TILE_FEATURES_H

#include <cstdint>
#include <functional>
#include <memory>

#include "KOLV_Image.h"
#include "KOLV_ImageARMatrix.h"
#include "KOLV_Matrix.h"
#include "KOLV_Point.h"

class KOLV_RuleFeatures {
public:
    // Reads the rule-matrix file.  A tile size whose remainder mod 2 is not 1
    // (even or negative) is reported ("RuleFeatures tile size must be odd\n")
    // and replaced by tileSize + 1.
    KOLV_RuleFeatures(const char* path, int tileSize);
    KOLV_RuleFeatures(const KOLV_RuleFeatures&) = delete;
    KOLV_RuleFeatures& operator=(const KOLV_RuleFeatures&) = delete;

    // The features of the tile centred on point into the first mNumFeatures
    // rows of column, tile by tile through the rule library.
    void ComputeFeatures(const KOLV_Image& image, const KOLV_Point& point, KOLV_Matrix& column);

    // The features of every pixel of plane 0, rows outer and x inner, handed
    // to emit one pixel at a time (mNumFeatures values); the same values as
    // ComputeFeatures gives, found through match-count tables of bands of
    // rows.  A band holds about bandValues features and counts (at least one
    // row, and at least 4 x half a tile of rows).  Throws std::bad_alloc
    // when a band's tables cannot be held.
    void ComputeAll(const KOLV_Image& image, const std::function<void(const float*)>& emit,
                    long long bandValues = 1LL << 22) const;

    int mTileSize;
    int mNumFeatures;
    std::unique_ptr<KOLV_ImageARMatrix> mMatrix;
};

#endif

// The item of an image association rule and what the rule library and the
// rule miner share about it: when it matches at a reference pixel, and how a
// rule line spells items and statistics.  Header only, so that the miner
// writes rule lines without linking the rule library.
#ifndef KOLV_ASSOCIATION_ITEM_H
#define KOLV_ASSOCIATION_ITEM_H

#include <cstdint>
#include <cstdio>

#include "KOLV_Image.h"
#include "KOLV_Pages.h"
#include "KOLV_Tool.h"

// A pixel value expected at an offset from the reference pixel.
struct AssociationItem {
    int32_t value;  // the expected plane-0 value
    int32_t dx;     // x offset from the reference pixel
    int32_t dy;     // y offset from the reference pixel
};

inline bool operator==(const AssociationItem& a, const AssociationItem& b) {
    return a.value == b.value && a.dx == b.dx && a.dy == b.dy;
}
inline bool operator!=(const AssociationItem& a, const AssociationItem& b) {
    return !(a == b);
}

// The position base + offset on an axis of `size` pixels as an int at which
// the mirrored read gives the same pixel.  That read depends only on the
// distance from 0 modulo 2 * size - 1, so a sum beyond int is reduced by
// that period instead of overflowing.
inline int KOLV_MirrorPosition(int64_t base, int offset, int size) {
    const int64_t p = base + offset;
    if (p >= INT32_MIN && p <= INT32_MAX) return int(p);
    const int64_t period = size > 0 ? 2 * int64_t(size) - 1 : 1;
    return int((p < 0 ? -p : p) % period);
}

// The plane-0 value at (x + dx, y + dy), read with mirrored borders and
// truncated toward zero (NaN reads as 0).
inline int KOLV_ItemValueAt(const KOLV_Image& image, int64_t x, int64_t y, int dx, int dy) {
    const KOLV_Point p(KOLV_MirrorPosition(x, dx, image.mSize.mX),
                       KOLV_MirrorPosition(y, dy, image.mSize.mY), 0);
    return KOLV_FloatToInt(image.GetPixelSafe2D(p));
}

// Whether the item matches at reference pixel (x, y).
inline bool KOLV_ItemMatches(const KOLV_Image& image, int64_t x, int64_t y,
                             const AssociationItem& item) {
    return KOLV_ItemValueAt(image, x, y, item.dx, item.dy) == item.value;
}

// One item of a rule line: offset first, value last.
inline void KOLV_WriteAssociationItem(FILE* file, const AssociationItem& item) {
    std::fprintf(file, "[%d %d %d] ", item.dx, item.dy, item.value);
}

// The four statistics that end a rule line, with its line end.
inline void KOLV_WriteRuleStatistics(FILE* file, float supportMean, float supportStdDev,
                                     float confidenceMean, float confidenceStdDev) {
    std::fprintf(file, "%7.5f %7.5f ", supportMean, supportStdDev);
    std::fprintf(file, "%7.5f %7.5f\n", confidenceMean, confidenceStdDev);
}

#endif

// A rectangle of plane 0 of an image, copied with mirrored borders, so that
// window computations read plain memory instead of reflecting every position.
#ifndef KOLV_MIRRORED_PLANE_H
#define KOLV_MIRRORED_PLANE_H

#include <vector>

#include "KOLV_Image.h"

class KOLV_MirroredPlane {
public:
    // The positions x0 .. x0 + width - 1, y0 .. y0 + height - 1 of plane 0,
    // each holding what KOLV_Image::GetPixelSafe2D reads there.  Throws
    // std::bad_alloc when the rectangle cannot be held.
    KOLV_MirroredPlane(const KOLV_Image& image, int x0, int y0, int width, int height);

    // The whole plane with `margin` mirrored pixels on every side.
    static KOLV_MirroredPlane WithMargin(const KOLV_Image& image, int margin);

    // True when every position from (xmin, ymin) to (xmax, ymax) is held.
    bool Covers(int xmin, int ymin, int xmax, int ymax) const {
        return xmin >= mX0 && ymin >= mY0 && xmax < mX0 + mWidth && ymax < mY0 + mHeight;
    }
    // No bounds checks: the caller keeps positions inside the rectangle.
    const float* Address(int x, int y) const {
        return mData.data() + (long long)(y - mY0) * mWidth + (x - mX0);
    }
    float At(int x, int y) const { return *Address(x, y); }
    int Stride() const { return mWidth; }

private:
    int mX0, mY0, mWidth, mHeight;
    std::vector<float> mData;
};

#endif

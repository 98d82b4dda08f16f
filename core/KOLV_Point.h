// An integer position or size in three dimensions: (column, row, plane), or
// (width, height, depth) when it describes an image.
#ifndef KOLV_POINT_H
#define KOLV_POINT_H

class KOLV_Point {
public:
    KOLV_Point() : mX(0), mY(0), mZ(0) {}
    KOLV_Point(int x, int y, int z) : mX(x), mY(y), mZ(z) {}
    KOLV_Point(KOLV_Point const&) = default;
    KOLV_Point& operator=(KOLV_Point const&) = default;
    ~KOLV_Point() = default;

    // The tools read and write these directly.
    int mX;  // x (column), or the width
    int mY;  // y (row), or the height
    int mZ;  // z (plane), or the depth
};

#endif

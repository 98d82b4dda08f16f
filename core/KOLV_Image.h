// A dense block of 32-bit float pixels of width x height x depth, and its two
// file forms: the binary image file (magic 0xABCD, three sizes, the pixels, in
// the writer's byte order) and the text image file.
#ifndef KOLV_IMAGE_H
#define KOLV_IMAGE_H

#include "KOLV_Point.h"

class KOLV_Image {
public:
    // The empty image: size 0 x 0 x 0, no pixel array.
    KOLV_Image();
    // An image of the given size with every pixel 0.  A size with a negative
    // component has no pixels.  Throws std::bad_alloc when the pixel count or
    // the plane stride does not fit an int.
    explicit KOLV_Image(KOLV_Point const& size);
    // Deep copies: same size, strides recomputed from it, own pixel array.
    KOLV_Image(KOLV_Image const& other);
    KOLV_Image& operator=(KOLV_Image const& other);
    // Moves leave the source empty.
    KOLV_Image(KOLV_Image&& other) noexcept;
    KOLV_Image& operator=(KOLV_Image&& other) noexcept;
    ~KOLV_Image();

    void GetSize(KOLV_Point& size) const { size = mSize; }

    // No bounds checks: the caller keeps positions inside the image.
    int GetIndex(KOLV_Point const& p) const {
        return p.mX + p.mY * mRowStride + p.mZ * mPlaneStride;
    }
    float GetPixel(KOLV_Point const& p) const { return mData[GetIndex(p)]; }
    void SetPixel(KOLV_Point const& p, float value) { mData[GetIndex(p)] = value; }

    // A pixel of plane 0 (p.mZ is ignored) with mirrored borders: -1 reads
    // column 1, w reads column w - 1, and positions further out keep
    // reflecting until they land inside.  An image without pixels gives 0.
    float GetPixelSafe2D(KOLV_Point const& p) const;

    // Sets every pixel; nothing when the image has no pixels.
    void SetPixels(float value);

    // Reverses the bytes of each of `count` consecutive 32-bit words in place.
    static void SwapBytes32(void* buffer, int count);

    // Each returns true on success, or prints one line on stderr and returns
    // false.  A failed read leaves the image empty.
    bool ReadBinFile(char const* path);
    bool WriteBinFile(char const* path, bool writeHeader);
    bool ReadTxtFile(char const* path);
    bool WriteTxtFile(char const* path);

    // The tools use these fields directly.  Invariant: mRowStride = width,
    // mPlaneStride = width * height, and mData holds width * height * depth
    // floats (allocated with new[]); x varies fastest, then y, then z.
    KOLV_Point mSize;
    float* mData;
    int mRowStride;
    int mPlaneStride;

private:
    // Frees the pixels and makes the image empty.
    void Clear();
    // Takes over a pixel array of the given (already checked) size.
    void Adopt(KOLV_Point const& size, float* data);
};

#endif

// The pattern set of a texture program: one pattern per pixel of plane 0,
// rows outer and x inner, every pattern with the same class value.
#ifndef KOLV_TEXTURE_SET_H
#define KOLV_TEXTURE_SET_H

#include <optional>
#include <utility>

#include "KOLV_Image.h"
#include "KOLV_Matrix.h"
#include "KOLV_MirroredPlane.h"
#include "KOLV_PatternSet.h"
#include "KOLV_PatternStream.h"
#include "KOLV_Tool.h"

// The number of patterns of an image's texture set: width x height, 0 when
// either is not positive.  Throws std::bad_alloc when it does not fit an int.
int KOLV_TexturePatternCount(const KOLV_Image& image);

// The header of an image's texture set, without rows: numFeatures numeric
// features named "<prefix>_%03d" from 0, then the class attribute; the
// relation is the image relation name.
KOLV_PatternSet KOLV_MakeTextureHeader(const KOLV_Image& image, int numFeatures,
                                       const char* prefix);

// The header of KOLV_MakeTextureHeader with KOLV_TexturePatternCount rows.
KOLV_PatternSet KOLV_MakeTextureSet(const KOLV_Image& image, int numFeatures, const char* prefix);

// Computes the features of every pixel (features: KOLV_MarkovFeatures or
// KOLV_GlrlFeatures) in pattern order, reading the windows from `plane`, a
// mirrored copy of plane 0 with a margin of features.Margin(), and passes
// each pixel's feature column to emit.  Messages the features print come in
// pixel order.
template <class Features, class Emit>
void KOLV_ComputeTexturePatterns(Features& features, const KOLV_Image& image,
                                 const KOLV_MirroredPlane& plane, Emit&& emit) {
    const int width = image.mSize.mX;
    const int height = image.mSize.mY;
    KOLV_Matrix column(features.mNumFeatures, 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            features.ComputeFeatures(plane, KOLV_Point(x, y, 0), column);
            emit(std::as_const(column));
        }
    }
}

// Computes the features of every pixel into a set made by
// KOLV_MakeTextureSet, every class value classValue.  Throws std::bad_alloc
// when the mirrored copy of the plane cannot be held.
template <class Features>
void KOLV_ComputeTextureSet(Features& features, const KOLV_Image& image, int classValue,
                            KOLV_PatternSet& set) {
    if (image.mSize.mX <= 0 || image.mSize.mY <= 0) return;
    const KOLV_MirroredPlane plane = KOLV_MirroredPlane::WithMargin(image, features.Margin());
    int p = 0;
    KOLV_ComputeTexturePatterns(features, image, plane, [&](const KOLV_Matrix& column) {
        set.SetPattern(p, column);
        set.SetClass(p, classValue);
        ++p;
    });
}

// The options of a texture program.
struct KOLV_TextureOptions {
    const char* input = nullptr;   // -i, image binary file
    const char* output = nullptr;  // -o, pattern set
    int classValue = 0;            // -c
    int levels = 0;                // -l, only when the program takes it
    int windowSize = 11;           // -t
    bool binary = false;           // -B
};

// Parses the options of a texture program: -c, -i, -o, -t, -B and, when
// `withLevels`, -l.  -h, any other option, a missing -i or -o, a window size
// below 1 or (with `withLevels`) levels below 1 show `help` and end the
// program with status 1.
KOLV_TextureOptions KOLV_ParseTextureOptions(int argc, char** argv, const KOLV_HelpText& help,
                                             bool withLevels);

// Computes the features of every pixel and writes them, as the set
// KOLV_MakeTextureSet would hold with `prefix`, to the output of `options`.
// Each pattern is written as it is computed, so only one is held at a time.
// Returns the exit status; throws std::bad_alloc when the pattern count does
// not fit an int or the mirrored copy of the plane cannot be held, both
// before the output is created.
template <class Features>
int KOLV_WriteTextureFile(Features& features, const KOLV_Image& image, const char* prefix,
                          const KOLV_TextureOptions& options) {
    const int count = KOLV_TexturePatternCount(image);
    // A one-row set of the output's columns puts each feature column and the
    // class value in place exactly as a whole set would.
    KOLV_PatternSet row(KOLV_MakeTextureHeader(image, features.mNumFeatures, prefix), 1);
    std::optional<KOLV_MirroredPlane> plane;
    if (count > 0) plane.emplace(KOLV_MirroredPlane::WithMargin(image, features.Margin()));
    KOLV_PatternStream stream;
    if (!stream.Open(options.output, options.binary, row, count)) return 1;
    if (plane) {
        KOLV_ComputeTexturePatterns(features, image, *plane, [&](const KOLV_Matrix& column) {
            row.SetPattern(0, column);
            row.SetClass(0, options.classValue);
            stream.Write(row.mPatterns[0].get());
        });
    }
    return stream.Close() ? 0 : 1;
}

#endif

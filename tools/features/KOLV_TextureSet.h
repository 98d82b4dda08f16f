// The pattern set of a texture program: one pattern per pixel of plane 0,
// rows outer and x inner, every pattern with the same class value.
#ifndef KOLV_TEXTURE_SET_H
#define KOLV_TEXTURE_SET_H

#include "KOLV_Image.h"
#include "KOLV_Matrix.h"
#include "KOLV_MirroredPlane.h"
#include "KOLV_PatternSet.h"
#include "KOLV_Tool.h"

// width x height patterns of numFeatures features named "<prefix>_%03d" from
// 0, then the class attribute; the relation is the image relation name.
KOLV_PatternSet KOLV_MakeTextureSet(const KOLV_Image& image, int numFeatures, const char* prefix);

// Computes the features of every pixel (features: KOLV_MarkovFeatures or
// KOLV_GlrlFeatures) into a set made by KOLV_MakeTextureSet.  The windows
// are read from one mirrored copy of the plane, so messages the features
// print come in pixel order.  Throws std::bad_alloc when that copy cannot be
// held.
template <class Features>
void KOLV_ComputeTextureSet(Features& features, const KOLV_Image& image, int classValue,
                            KOLV_PatternSet& set) {
    const int width = image.mSize.mX;
    const int height = image.mSize.mY;
    if (width <= 0 || height <= 0) return;
    const KOLV_MirroredPlane plane = KOLV_MirroredPlane::WithMargin(image, features.Margin());
    KOLV_Matrix column(features.mNumFeatures, 1);
    int p = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, ++p) {
            features.ComputeFeatures(plane, KOLV_Point(x, y, 0), column);
            set.SetPattern(p, column);
            set.SetClass(p, classValue);
        }
    }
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

// Computes the features of every pixel into a set made by
// KOLV_MakeTextureSet with `prefix` and writes it to the output of `options`.
// Returns the exit status; throws std::bad_alloc like KOLV_ComputeTextureSet.
template <class Features>
int KOLV_WriteTextureFile(Features& features, const KOLV_Image& image, const char* prefix,
                          const KOLV_TextureOptions& options) {
    KOLV_PatternSet set = KOLV_MakeTextureSet(image, features.mNumFeatures, prefix);
    KOLV_ComputeTextureSet(features, image, options.classValue, set);
    return set.WriteFile(options.output, options.binary) ? 0 : 1;
}

#endif

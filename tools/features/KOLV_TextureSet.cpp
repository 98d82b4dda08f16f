/*
 * Builds the pattern-set shell of a texture program and reads its options. The pattern count is
 * width times height, computed in long long so that an overflow of int throws instead of wrapping.
 * The header holds one named numeric attribute per feature, and its relation comes from the image
 * size. The full set pairs that header with the count as its number of rows. Option parsing fills
 * KOLV_TextureOptions over its defaults and sends any unusable value to the help.
 */
#include "KOLV_TextureSet.h"

#include <climits>
#include <cstdio>
#include <new>

#include "KOLV_Convert.h"

int KOLV_TexturePatternCount(const KOLV_Image& image) {
    // An image without planes still has a size; its pattern count must fit.
    const long long area =
        image.mSize.mX > 0 && image.mSize.mY > 0 ? (long long)image.mSize.mX * image.mSize.mY : 0;
    if (area > INT_MAX) throw std::bad_alloc();
    return int(area);
}

KOLV_PatternSet KOLV_MakeTextureHeader(const KOLV_Image& image, int numFeatures,
                                       const char* prefix) {
    // The set starts with numFeatures attributes and no rows; rows are added by
    // KOLV_MakeTextureSet or by the caller.
    KOLV_PatternSet set(numFeatures, 0);
    set.mRelation = KOLV_ImageRelationName(image.mSize);
    char name[64];
    for (int k = 0; k < numFeatures; ++k) {
        // The width 3 is only a minimum: prefix "m" gives "m_007" for k = 7 and "m_1000" for k =
        // 1000. snprintf cuts any name longer than 63 characters.
        std::snprintf(name, sizeof name, "%s_%03d", prefix, k);
        set.mAttributes[k]->mName = name;
    }
    return set;
}

KOLV_PatternSet KOLV_MakeTextureSet(const KOLV_Image& image, int numFeatures, const char* prefix) {
    // The count is taken first, so an oversized image throws before the header is built.
    const int pixels = KOLV_TexturePatternCount(image);
    return KOLV_PatternSet(KOLV_MakeTextureHeader(image, numFeatures, prefix), pixels);
}

KOLV_TextureOptions KOLV_ParseTextureOptions(int argc, char** argv, const KOLV_HelpText& help,
                                             bool withLevels) {
    KOLV_TextureOptions options;
    // -l appears in the option string only when withLevels is set, so without it -l counts as an
    // unknown option.
    KOLV_ReadOptions(argc, argv, withLevels ? "c:hi:l:o:t:B" : "c:hi:o:t:B",
                     {{'c', &options.classValue},
                      {'i', &options.input},
                      {'l', &options.levels},
                      {'o', &options.output},
                      {'t', &options.windowSize},
                      {'B', &options.binary}},
                     help);
    // Levels are checked only with withLevels, because otherwise they keep the default of 0.
    if (!options.input || !options.output || (withLevels && options.levels < 1) ||
        options.windowSize < 1)
        KOLV_ShowHelp(help);
    return options;
}

// KOLV_RuleFeatures: association-rule texture features of every pixel of an
// image into a pattern set.
#include <cstdio>
#include <new>

#include "KOLV_Image.h"
#include "KOLV_Matrix.h"
#include "KOLV_PatternSet.h"
#include "KOLV_PatternStream.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_RuleTileFeatures.h"
#include "KOLV_TextureSet.h"
#include "KOLV_Tool.h"

namespace {

// Builds the help text once, on first use, and hands the same object to option reading and to
// every help display.
const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_RuleFeatures",
        {},
        {{"-c <class>", "Class value of every pattern (default 0)"},
         {"-h", "Print this message"},
         {"-i <filename>", "Input image file"},
         {"-o <filename>", "Output pattern set"},
         {"-r <filename>", "Rule-matrix file"},
         {"-t <size>", "Tile size, made odd (default 11)"},
         {"-B", "Write a binary pattern file instead of ARFF text"}},
        {"For every pixel of plane 0, the support of each rule of the rule-matrix",
         "file in the tile around the pixel (borders mirrored), followed by its",
         "confidence when the file's minimum confidence is above 0.  One pattern",
         "per pixel, rows outer, named RuleFeatures_000 onward.  An even tile",
         "size t is reported and t + 1 is used."},
    };
    return help;
}

}  // namespace

// Reads the image and the rule matrix, then streams one pattern per pixel into the output, keeping
// only a single pattern row in memory at a time.
int main(int argc, char** argv) {
    int classValue = 0;
    const char* input = nullptr;
    const char* output = nullptr;
    const char* rules = nullptr;
    int tileSize = 11;
    bool binary = false;
    KOLV_ReadOptions(argc, argv, "c:hi:o:r:t:B",
                     {{'c', &classValue},
                      {'i', &input},
                      {'o', &output},
                      {'r', &rules},
                      {'t', &tileSize},
                      {'B', &binary}},
                     Help());
    // The input image, the output path and the rule file are all required.
    if (!input || !output || !rules) KOLV_ShowHelp(Help());
    // A negative size is made odd by adding 1 like any other, which leaves
    // no tile at all.
    if (tileSize < 0) {
        std::fprintf(stderr, "RuleFeatures tile size must be odd\n");
        KOLV_ShowHelp(Help());
    }

    KOLV_Image image;
    if (!image.ReadBinFile(input)) return 1;
    KOLV_RuleFeatures features(rules, tileSize);
    // Any matrix status other than kRead ends the run with exit code 1.
    if (features.mMatrix->Status() != KOLV_ImageARMatrix::kRead) return 1;
    KOLV_FlushStandardOutput();
    try {
        // The pattern count goes to the stream when it opens, so the output is told how many rows
        // follow.
        const int count = KOLV_TexturePatternCount(image);
        // A one-row set of the output's columns puts each feature column and
        // the class value in place exactly as a whole set would.
        KOLV_PatternSet row(KOLV_MakeTextureHeader(image, features.mNumFeatures, "RuleFeatures"),
                            1);
        // A feature column of mNumFeatures by 1, reused for every pixel.
        KOLV_Matrix column(features.mNumFeatures, 1);
        KOLV_PatternStream stream;
        if (!stream.Open(output, binary, row, count)) return 1;
        // ComputeAll calls this once per pixel with mNumFeatures values, which are copied into the
        // column. Each call overwrites pattern 0 of the one-row set and its class, then writes it.
        features.ComputeAll(image, [&](const float* values) {
            for (int k = 0; k < features.mNumFeatures; ++k) column.mData[k] = values[k];
            row.SetPattern(0, column);
            row.SetClass(0, classValue);
            stream.Write(row.mPatterns[0].get());
        });
        // The exit code follows whether the stream closes.
        return stream.Close() ? 0 : 1;
    } catch (const std::bad_alloc&) {
        KOLV_FlushStandardOutput();
        // The tile size reported is the one in use, features.mTileSize, which is one more than an
        // even -t value.
        std::fprintf(stderr, "Error: Not enough memory for tile size %d on %s\n",
                     features.mTileSize, input);
        return 1;
    }
}

// The pattern set: a relation name, an ordered list of attributes (columns)
// and a list of patterns (rows of one float per attribute).  One attribute
// may be the class attribute.  Read from and written to ARFF text or the
// binary pattern file; the build with GSF support also reads GSF image and
// GSF feature files.
//
// The tools read the fields directly: the number of patterns is
// mPatterns.size(), a value is mPatterns[i][j], an attribute's kind is
// mAttributes[j]->mNumeric.
#ifndef KOLV_PATTERNSET_H
#define KOLV_PATTERNSET_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KOLV_Attribute.h"
#include "KOLV_Matrix.h"

class KOLV_PatternSet {
public:
    using Row = std::unique_ptr<float[]>;

    std::string mClassName;  // "none" when the set has no class attribute
    std::string mRelation;
    std::vector<std::unique_ptr<KOLV_Attribute>> mAttributes;
    std::vector<Row> mPatterns;  // each row holds mDataSize values
    int mDataSize;               // number of attributes, class included
    int mPatternSize;            // number of feature attributes
    int mClassId;                // index of the class attribute, -1 if none

    // The empty set: relation and class name "none", no class attribute.
    KOLV_PatternSet();
    // A generated set: numeric attributes "x0" .. "x<n-1>" and "class",
    // numPatterns rows of zeros, relation "generated".
    KOLV_PatternSet(int numFeatures, int numPatterns);
    // other's header (names, sizes, class index, attribute copies) with
    // numPatterns rows of zeros.
    // Both throw std::bad_alloc before any row is made when the rows do not
    // fit in the memory the process may hold (KOLV_FitsInMemory).
    KOLV_PatternSet(const KOLV_PatternSet& other, int numPatterns);
    KOLV_PatternSet(const KOLV_PatternSet& other);
    KOLV_PatternSet(KOLV_PatternSet&& other) noexcept = default;
    KOLV_PatternSet& operator=(const KOLV_PatternSet& other);
    KOLV_PatternSet& operator=(KOLV_PatternSet&& other) noexcept = default;
    ~KOLV_PatternSet();

    int NumPatterns() const { return int(mPatterns.size()); }

    // Feature values of pattern i (every value but the class value, in
    // column order) into rows 0, 1, ... of v's first column, and back.
    bool GetPattern(int i, KOLV_Matrix& v) const;
    bool SetPattern(int i, const KOLV_Matrix& v);
    // Class value of pattern i truncated toward zero; 0 without a class.
    int GetClass(int i) const;
    void SetClass(int i, int c);
    // Appends a row with v's first column as features and class value 0.
    bool AddPattern(const KOLV_Matrix& v);
    bool RemPattern(int i);
    bool RemAttribute(int index);
    bool RemAttribute(const char* name);
    // Appends a numeric "class" attribute that becomes the class attribute;
    // an earlier class attribute stays as an ordinary column.
    void AddClassAttribute();
    void MakeClassLast();
    // Makes a nominal class attribute numeric (its category names go), so
    // class values past its categories keep their numbers.
    void MakeClassNumeric();
    int FindNumClasses() const;
    // A numeric class made nominal: categories 0 to the largest class value
    // that is a number within the int range.
    void DiscretizeClass();
    void DiscretizeAttribute(int feature, int numBins, int* bins);

    // Reads ARFF text or the binary pattern file, chosen by the first bytes,
    // and moves the class attribute last; from a pipe as from a file.  GSF
    // image and feature files are read only by the build with GSF support,
    // and only from regular files; arffHeader names an ARFF header file with
    // the attribute definitions for a GSF image file.
    bool ReadFile(const char* path, const char* className, char* arffHeader);
    bool ReadTxtFile(const char* path, const char* className);
    bool ReadHeader(FILE* stream);
    bool ReadBinFile(const char* path, const char* className);
    bool WriteFile(const char* path, bool binary);
    bool WriteTxtFile(const char* path);
    bool WriteBinFile(const char* path);
    bool WriteHeader(FILE* stream);
    bool WritePattern(FILE* stream, int i);
    // The pieces the whole-set writers and KOLV_PatternStream share: opening
    // the output (a failure is reported on stderr and gives nullptr), the
    // binary file up to its first row with numPatterns as the pattern count,
    // and the ARFF data line of one row of mDataSize values.
    static FILE* OpenForWrite(const char* path, bool binary);
    bool WriteBinHeader(FILE* stream, int numPatterns) const;
    void AppendPatternLine(const float* row, std::string& out) const;
    // Appends the relation and attribute lines to an existing file (the
    // header of the training set at the end of a model file).
    bool AppendARFFHeaderInfo(char* path);
    // Reads the relation and attribute lines of an ARFF header file; an
    // attribute named "class" becomes the class attribute.
    bool ExtractARFFHeaderInfo(char* path);

    // Readers of the build with GSF support.
    bool ReadGSFImageFile(char* path, int component);
    bool ReadGSFFeatureFile(char* path, bool scale);

    static void ToLower(char* text);
    static char* SkipWhitespaceAndCommas(char* text);
    static void SwapBytes32(void* buffer, int count);

private:
    // The readers of ARFF text and the binary pattern file on an open
    // stream, which they close; path names it in messages.
    bool ReadTxtStream(FILE* stream, const char* path, const char* className);
    bool ReadBinStream(FILE* stream, const char* path, const char* className);
    // Reads a GSF image or feature file, or refuses it in the build without
    // GSF support.  regularFile tells whether path is a regular file: the
    // feature reader needs one.
    bool ReadGSFFile(const char* path, bool featureFile, bool regularFile, char* arffHeader);
    int ColumnOfFeature(int feature) const;
};

// For a program's main, before it reads: from then on the heap grows in
// steps of 64 MB rather than just ahead of each allocation, so that the
// pages of a GSF image's patterns (millions of small blocks) mostly exist
// when the reader maps a line's worth of them in one call, about 1.2x on the
// read of a large image.  It changes an allocator setting of the whole
// process, which is the program's to choose, so the reader leaves it alone.
// Does nothing in the build without GSF support.
void KOLV_GrowHeapForGSFImages();

#endif

// One column of a pattern set: numeric, or nominal with named categories.
#ifndef KOLV_ATTRIBUTE_H
#define KOLV_ATTRIBUTE_H

#include <cstdio>
#include <string>
#include <vector>

class KOLV_Attribute {
public:
    std::string mName;
    // Category names of a nominal attribute, in order (a value stores the
    // category's index).  An attribute read from ARFF text as numeric keeps
    // the single type word that followed its name here.
    std::vector<std::string> mCategories;
    bool mNumeric;
    // Set while reading a binary pattern file of the other byte order: every
    // length and count read is byte-reversed.
    bool mSwapBytes;

    explicit KOLV_Attribute(const char* name);
    KOLV_Attribute(const char* name, bool swapBytes);
    // Copies name, categories and the numeric flag (not the swap flag).
    KOLV_Attribute(const KOLV_Attribute& other);
    KOLV_Attribute& operator=(const KOLV_Attribute& other) = default;

    // Index of the first category exactly equal to name (case-sensitive), -1
    // if none.
    int GetCategory(const char* name) const;
    // The category at index, or "?" for an index outside the categories.
    const std::string& GetCategoryName(int index) const;
    // Replaces the categories by the tokens of text and makes the attribute
    // nominal, however many tokens there are.
    void SetCategories(const char* text);
    // Categories "0" .. "n-1" (none for n <= 0); makes the attribute nominal.
    void Discretize(int n);

    // Appends every maximal run of characters that are neither white space
    // nor ',', '{' or '}'.  Tokens of any length are kept whole.
    static void Partition(const char* text, std::vector<std::string>& list);

    // ARFF attribute line.  The reader starts just after the word
    // "@attribute": the name is the next white-space-delimited word, the type
    // is the rest of that line; one token makes the attribute numeric (a type
    // word or a braced set of one value), two or more make it nominal with
    // those categories, none makes it nominal without categories.  Lines and
    // names of any length are read whole.
    bool ReadTxtFile(FILE* stream);
    bool WriteTxtFile(FILE* stream) const;

    // Attribute record of the binary pattern file.  The reader returns false
    // on a short record, a negative count or length, or one larger than the
    // bytes left (bytesLeft < 0: unknown, e.g. a pipe; then strings are read
    // in pieces so nothing is allocated beyond what arrives).  bytesLeft is
    // decreased by what was read.
    bool ReadBinFile(FILE* stream, long long* bytesLeft = nullptr);
    bool WriteBinFile(FILE* stream) const;
    bool ReadBinString(FILE* stream, std::string& text, long long* bytesLeft = nullptr);
    static bool WriteBinString(FILE* stream, const std::string& text);

    // Reverses the byte order of each of count 32-bit words in place.
    static void SwapBytes32(void* buffer, int count);
};

#endif

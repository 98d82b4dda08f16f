/*
 * Keeps one attribute, either numeric or nominal with a list of category names, and converts it to
 * and from a text ARFF header line and a binary record. The binary record is an int32 category
 * count (0 for numeric), then the name and each category as int32-length-prefixed strings, with
 * integers byte-swapped on read when mSwapBytes is set. The binary readers share an optional
 * bytesLeft budget: when it is non-null and non-negative, every read checks it and then decrements
 * it, so a stored count or length can never claim more than the bytes that remain; when it is null
 * or negative, the size is unknown. The shared KOLV_ReadWord is defined here as well.
 */
#include "KOLV_Attribute.h"

#include "KOLV_ArffText.h"

#include <cstdint>
#include <cstring>

namespace {

// Returned by reference for an out-of-range index, so it must outlive every caller.
const std::string kUnknownCategory = "?";

// With these separators, "{a, b,c}" splits into a, b and c.
bool IsSeparator(int c) {
    return KOLV_IsSpace(c) || c == ',' || c == '{' || c == '}';
}

// The rest of the current line, newline included, of any length.
std::string ReadRestOfLine(FILE* stream) {
    std::string line;
    int c;
    while ((c = std::getc(stream)) != EOF) {
        line.push_back(char(c));
        if (c == '\n') break;
    }
    return line;
}

// When the budget is known and holds fewer than 4 bytes, the read fails before touching the
// stream; a failed fread leaves the budget unchanged.
bool ReadInt32(FILE* stream, bool swap, long long* bytesLeft, int32_t* value) {
    if (bytesLeft && *bytesLeft >= 0 && *bytesLeft < 4) return false;
    if (std::fread(value, 4, 1, stream) != 1) return false;
    if (bytesLeft && *bytesLeft >= 0) *bytesLeft -= 4;
    if (swap) KOLV_Attribute::SwapBytes32(value, 1);
    return true;
}

bool WriteInt32(FILE* stream, int32_t value) {
    return std::fwrite(&value, 4, 1, stream) == 1;
}

}  // namespace

// The character that ends the word is pushed back, so a following ReadRestOfLine still sees it,
// for example the newline.
bool KOLV_ReadWord(FILE* stream, std::string& word) {
    word.clear();
    int c;
    while ((c = std::getc(stream)) != EOF && KOLV_IsSpace(c)) {
    }
    if (c == EOF) return false;
    while (c != EOF && !KOLV_IsSpace(c)) {
        word.push_back(char(c));
        c = std::getc(stream);
    }
    if (c != EOF) std::ungetc(c, stream);
    return true;
}

KOLV_Attribute::KOLV_Attribute(const char* name) : KOLV_Attribute(name, false) {}

KOLV_Attribute::KOLV_Attribute(const char* name, bool swapBytes)
    : mName(name ? name : ""), mNumeric(true), mSwapBytes(swapBytes) {}

// The copy takes name, categories and kind, but not the byte-swap setting, which starts as false.
KOLV_Attribute::KOLV_Attribute(const KOLV_Attribute& other)
    : mName(other.mName),
      mCategories(other.mCategories),
      mNumeric(other.mNumeric),
      mSwapBytes(false) {}

// Linear search that returns the first match; with duplicate names, later entries are never found.
// Returns -1 when the name is absent.
int KOLV_Attribute::GetCategory(const char* name) const {
    for (size_t i = 0; i < mCategories.size(); ++i) {
        if (mCategories[i] == name) return int(i);
    }
    return -1;
}

const std::string& KOLV_Attribute::GetCategoryName(int index) const {
    if (index < 0 || size_t(index) >= mCategories.size()) return kUnknownCategory;
    return mCategories[index];
}

// Makes the attribute nominal even when the text yields no categories.
void KOLV_Attribute::SetCategories(const char* text) {
    mCategories.clear();
    Partition(text, mCategories);
    mNumeric = false;
}

// Discretize(3) gives the categories "0", "1" and "2".
void KOLV_Attribute::Discretize(int n) {
    mCategories.clear();
    for (int i = 0; i < n; ++i) mCategories.push_back(std::to_string(i));
    mNumeric = false;
}

// Appends to list without clearing it; empty runs between separators add nothing, and a null text
// adds nothing.
void KOLV_Attribute::Partition(const char* text, std::vector<std::string>& list) {
    if (!text) return;
    const char* p = text;
    while (*p) {
        while (*p && IsSeparator((unsigned char)*p)) ++p;
        const char* start = p;
        while (*p && !IsSeparator((unsigned char)*p)) ++p;
        if (p > start) list.emplace_back(start, p - start);
    }
}

// Example: a rest of " {a,b}\n" gives two categories and a nominal attribute, while " real\n"
// gives the single entry "real" and a numeric attribute. Always returns true.
bool KOLV_Attribute::ReadTxtFile(FILE* stream) {
    KOLV_ReadWord(stream, mName);
    std::string rest = ReadRestOfLine(stream);
    mCategories.clear();
    Partition(rest.c_str(), mCategories);
    // A single token is a type word ("real", "numeric", ...) or a braced set
    // of one value; either way the attribute is numeric.
    mNumeric = mCategories.size() == 1;
    return true;
}

bool KOLV_Attribute::WriteTxtFile(FILE* stream) const {
    if (mNumeric) {
        std::fprintf(stream, "@attribute %s real\n", mName.c_str());
        return true;
    }
    std::fprintf(stream, "@attribute %s {", mName.c_str());
    for (size_t i = 0; i < mCategories.size(); ++i) {
        std::fprintf(stream, i ? ", %s" : "%s", mCategories[i].c_str());
    }
    std::fputs("}\n", stream);
    return true;
}

// A negative length, or one larger than a known budget, fails before anything is allocated; a
// short read fails partway, leaving text partly filled.
bool KOLV_Attribute::ReadBinString(FILE* stream, std::string& text, long long* bytesLeft) {
    int32_t length;
    if (!ReadInt32(stream, mSwapBytes, bytesLeft, &length)) return false;
    if (length < 0) return false;
    const bool known = bytesLeft && *bytesLeft >= 0;
    if (known && length > *bytesLeft) return false;
    text.clear();
    // With an unknown size the string grows with what arrives, so a hostile
    // length cannot make us allocate more than the stream holds.
    const size_t piece = known ? size_t(length) : size_t(1) << 16;
    size_t left = size_t(length);
    while (left > 0) {
        size_t n = left < piece ? left : piece;
        size_t at = text.size();
        text.resize(at + n);
        if (std::fread(&text[at], 1, n, stream) != n) return false;
        left -= n;
    }
    if (known) *bytesLeft -= length;
    // The stored text ends at its first NUL byte, if any.
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return true;
}

// The int32 cast makes a string of 2 GiB or more store a length that does not match the bytes
// written.
bool KOLV_Attribute::WriteBinString(FILE* stream, const std::string& text) {
    if (!WriteInt32(stream, int32_t(text.size()))) return false;
    return text.empty() || std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

// Example: with 10 bytes left after the count, at most 2 categories are accepted, since 10 / 4 is
// 2.
bool KOLV_Attribute::ReadBinFile(FILE* stream, long long* bytesLeft) {
    int32_t count;
    if (!ReadInt32(stream, mSwapBytes, bytesLeft, &count)) return false;
    if (count < 0) return false;
    // Each category needs at least its 4-byte length.
    if (bytesLeft && *bytesLeft >= 0 && count > *bytesLeft / 4) return false;
    if (!ReadBinString(stream, mName, bytesLeft)) return false;
    mCategories.clear();
    mNumeric = count == 0;
    for (int32_t i = 0; i < count; ++i) {
        std::string category;
        if (!ReadBinString(stream, category, bytesLeft)) return false;
        mCategories.push_back(std::move(category));
    }
    return true;
}

bool KOLV_Attribute::WriteBinFile(FILE* stream) const {
    // A nominal attribute without categories is stored with count 0 and so
    // reads back as numeric.
    int32_t count = mNumeric ? 0 : int32_t(mCategories.size());
    // Writes in the order that ReadBinFile reads: count, name, then categories.
    if (!WriteInt32(stream, count) || !WriteBinString(stream, mName)) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (!WriteBinString(stream, mCategories[i])) return false;
    }
    return true;
}

// Reverses each 4-byte word in place; memcpy avoids any alignment requirement on buffer.
void KOLV_Attribute::SwapBytes32(void* buffer, int count) {
    unsigned char* p = static_cast<unsigned char*>(buffer);
    for (int i = 0; i < count; ++i, p += 4) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        w = __builtin_bswap32(w);
        std::memcpy(p, &w, 4);
    }
}

// The pattern-set model: construction and editing.  Reading and writing
// whole files is in KOLV_PatternSetFiles.cpp.
#include "KOLV_PatternSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "KOLV_Pages.h"
#include "KOLV_Tool.h"

namespace {

KOLV_PatternSet::Row ZeroRow(int size) {
    return KOLV_PatternSet::Row(new float[size > 0 ? size : 0]());
}

// Appends numPatterns rows of dataSize zeros, or throws std::bad_alloc
// before any is made when the machine cannot hold them: rows are made one by
// one, so a count from a command line would otherwise fill the memory until
// the system ends the program.  A row costs its values in a block of its own
// (a block carries a word of the allocator's bookkeeping, comes in steps of
// two words and is four words at least) and its pointer in the list.
void AppendZeroRows(std::vector<KOLV_PatternSet::Row>& patterns, int dataSize, int numPatterns) {
    if (numPatterns <= 0) return;
    const double word = sizeof(void*);
    const double values = sizeof(float) * double(std::max(dataSize, 0));
    const double block =
        std::max(4.0 * word, std::ceil((values + word) / (2.0 * word)) * 2.0 * word);
    if (!KOLV_FitsInMemory(double(numPatterns) * (block + sizeof(KOLV_PatternSet::Row))))
        throw std::bad_alloc();
    patterns.reserve(patterns.size() + size_t(numPatterns));
    for (int i = 0; i < numPatterns; ++i) patterns.push_back(ZeroRow(dataSize));
}

KOLV_PatternSet::Row CopyRow(const float* row, int size) {
    KOLV_PatternSet::Row copy(new float[size > 0 ? size : 0]);
    if (size > 0) std::memcpy(copy.get(), row, size * sizeof(float));
    return copy;
}

}  // namespace

KOLV_PatternSet::KOLV_PatternSet()
    : mClassName("none"), mRelation("none"), mDataSize(0), mPatternSize(0), mClassId(-1) {}

KOLV_PatternSet::KOLV_PatternSet(int numFeatures, int numPatterns)
    : mClassName("class"), mRelation("generated") {
    if (numFeatures < 0) numFeatures = 0;
    char name[32];
    for (int i = 0; i < numFeatures; ++i) {
        std::snprintf(name, sizeof name, "x%d", i);
        mAttributes.emplace_back(new KOLV_Attribute(name));
    }
    mAttributes.emplace_back(new KOLV_Attribute("class"));
    mDataSize = numFeatures + 1;
    mPatternSize = numFeatures;
    mClassId = numFeatures;
    AppendZeroRows(mPatterns, mDataSize, numPatterns);
}

KOLV_PatternSet::KOLV_PatternSet(const KOLV_PatternSet& other, int numPatterns)
    : mClassName(other.mClassName),
      mRelation(other.mRelation),
      mDataSize(other.mDataSize),
      mPatternSize(other.mPatternSize),
      mClassId(other.mClassId) {
    for (int j = 0; j < mDataSize && size_t(j) < other.mAttributes.size(); ++j) {
        mAttributes.emplace_back(new KOLV_Attribute(*other.mAttributes[j]));
    }
    AppendZeroRows(mPatterns, mDataSize, numPatterns);
}

KOLV_PatternSet::KOLV_PatternSet(const KOLV_PatternSet& other) : KOLV_PatternSet(other, 0) {
    mPatterns.reserve(other.mPatterns.size());
    for (const Row& row : other.mPatterns) mPatterns.push_back(CopyRow(row.get(), mDataSize));
}

KOLV_PatternSet& KOLV_PatternSet::operator=(const KOLV_PatternSet& other) {
    if (this != &other) *this = KOLV_PatternSet(other);
    return *this;
}

KOLV_PatternSet::~KOLV_PatternSet() = default;

bool KOLV_PatternSet::GetPattern(int i, KOLV_Matrix& v) const {
    const float* row = mPatterns[i].get();
    int r = 0;
    for (int j = 0; j < mDataSize; ++j) {
        if (j == mClassId) continue;
        v.mData[r++ * v.mCols] = row[j];
    }
    return true;
}

bool KOLV_PatternSet::SetPattern(int i, const KOLV_Matrix& v) {
    float* row = mPatterns[i].get();
    int r = 0;
    for (int j = 0; j < mDataSize; ++j) {
        if (j == mClassId) continue;
        row[j] = v.mData[r++ * v.mCols];
    }
    return true;
}

int KOLV_PatternSet::GetClass(int i) const {
    if (mClassId < 0) return 0;
    return KOLV_FloatToInt(mPatterns[i][mClassId]);
}

void KOLV_PatternSet::SetClass(int i, int c) {
    if (mClassId < 0) return;
    mPatterns[i][mClassId] = float(c);
}

bool KOLV_PatternSet::AddPattern(const KOLV_Matrix& v) {
    Row row = ZeroRow(mDataSize);
    int r = 0;
    for (int j = 0; j < mDataSize; ++j) {
        if (j == mClassId) continue;
        row[j] = v.mData[r++ * v.mCols];
    }
    mPatterns.push_back(std::move(row));
    return true;
}

bool KOLV_PatternSet::RemPattern(int i) {
    if (i < 0 || size_t(i) >= mPatterns.size()) return false;
    mPatterns.erase(mPatterns.begin() + i);
    return true;
}

bool KOLV_PatternSet::RemAttribute(int index) {
    if (index < 0 || index >= mDataSize || size_t(index) >= mAttributes.size()) return false;
    mAttributes.erase(mAttributes.begin() + index);
    for (Row& row : mPatterns) {
        std::memmove(&row[index], &row[index + 1], (mDataSize - index - 1) * sizeof(float));
    }
    if (index == mClassId) {
        mClassId = -1;
    } else {
        --mPatternSize;
        if (index < mClassId) --mClassId;
    }
    --mDataSize;
    return true;
}

bool KOLV_PatternSet::RemAttribute(const char* name) {
    for (int j = 0; j < mDataSize && size_t(j) < mAttributes.size(); ++j) {
        if (mAttributes[j]->mName == name) return RemAttribute(j);
    }
    std::fprintf(stderr, "Error: Could not find attribute %s\n", name);
    return false;
}

void KOLV_PatternSet::AddClassAttribute() {
    mAttributes.emplace_back(new KOLV_Attribute("class"));
    mClassName = "class";
    mClassId = int(mAttributes.size()) - 1;
    int oldSize = mDataSize;
    ++mDataSize;
    // An earlier class attribute becomes an ordinary column, so every
    // attribute but the new one is a feature.
    mPatternSize = mDataSize - 1;
    for (Row& row : mPatterns) {
        Row longer = ZeroRow(mDataSize);
        if (oldSize > 0) std::memcpy(longer.get(), row.get(), oldSize * sizeof(float));
        row = std::move(longer);
    }
}

void KOLV_PatternSet::MakeClassNumeric() {
    if (mClassId < 0 || mAttributes[mClassId]->mNumeric) return;
    mAttributes[mClassId]->mCategories.clear();
    mAttributes[mClassId]->mNumeric = true;
}

void KOLV_PatternSet::MakeClassLast() {
    if (mClassId < 0 || mClassId >= mDataSize - 1) return;
    const int last = mDataSize - 1;
    for (Row& row : mPatterns) {
        float c = row[mClassId];
        std::memmove(&row[mClassId], &row[mClassId + 1], (last - mClassId) * sizeof(float));
        row[last] = c;
    }
    std::rotate(mAttributes.begin() + mClassId, mAttributes.begin() + mClassId + 1,
                mAttributes.begin() + mDataSize);
    mClassId = last;
}

int KOLV_PatternSet::FindNumClasses() const {
    if (mPatterns.empty() || mClassId < 0) return 1;
    int largest = 0;
    for (const Row& row : mPatterns) largest = std::max(largest, KOLV_FloatToInt(row[mClassId]));
    return largest == 2147483647 ? largest : largest + 1;
}

void KOLV_PatternSet::DiscretizeClass() {
    if (mClassId < 0 || !mAttributes[mClassId]->mNumeric) return;
    // Decided: only a class value that is a number within the int range
    // counts.  An infinite value or one beyond the int range is no class
    // (written as "?", as a NaN or negative one is), and must not make a list
    // of billions of categories.
    int largest = 0;
    for (const Row& row : mPatterns) {
        const float v = row[mClassId];
        if (v >= 0.0f && v < 2147483648.0f) largest = std::max(largest, int(v));
    }
    mAttributes[mClassId]->Discretize(largest + 1);
}

int KOLV_PatternSet::ColumnOfFeature(int feature) const {
    return (mClassId < 0 || feature < mClassId) ? feature : feature + 1;
}

void KOLV_PatternSet::DiscretizeAttribute(int feature, int numBins, int* bins) {
    int column = ColumnOfFeature(feature);
    if (column < 0 || column >= mDataSize) return;
    KOLV_Attribute& attribute = *mAttributes[column];
    if (!attribute.mNumeric) return;
    attribute.Discretize(numBins);
    for (size_t i = 0; i < mPatterns.size(); ++i) mPatterns[i][column] = float(bins[i]);
}

void KOLV_PatternSet::ToLower(char* text) {
    for (; *text; ++text) {
        if (*text >= 'A' && *text <= 'Z') *text = char(*text - 'A' + 'a');
    }
}

char* KOLV_PatternSet::SkipWhitespaceAndCommas(char* text) {
    while (*text == ',' || *text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    return text;
}

void KOLV_PatternSet::SwapBytes32(void* buffer, int count) {
    KOLV_Attribute::SwapBytes32(buffer, count);
}

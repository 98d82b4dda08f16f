/*
 * Builds a decision tree over categorical features one sample at a time, and saves and loads it as
 * text. Each leaf keeps one KOLV_AttributeInfo record per feature, holding value, class and
 * value-by-class counts. AddSample routes a sample by feature values down to a leaf and updates
 * that leaf's records. CheckSplit then splits the leaf on the feature of highest information gain
 * once its lead over the runner-up exceeds the Epsilon bound, which gives one child per category.
 * Loading validates every record and replaces the tree only when the whole file parses, and
 * CheckPatternSet confirms that a data set's category counts match before the tree is trained
 * further or applied.
 */
#include "KOLV_HTree.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

#include "KOLV_ClassValues.h"
#include "KOLV_Tool.h"

namespace {

// Longest word of a tree file (node words, names, "(NULL)").
constexpr size_t kMaxToken = 99;

// --- Tree file input: a word and number reader over the stream -------------

void SkipSpace(FILE* stream) {
    // Reads up to the first non-space character and pushes it back, so the next reader starts on
    // it.
    int ch;
    while ((ch = std::getc(stream)) != EOF && std::isspace(ch)) {
    }
    if (ch != EOF) std::ungetc(ch, stream);
}

bool Fail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return false;
}

// The next white-space-delimited word, of at most kMaxToken characters.
bool ReadToken(FILE* stream, std::string& token, std::string* error) {
    SkipSpace(stream);
    token.clear();
    int ch;
    while ((ch = std::getc(stream)) != EOF && !std::isspace(ch)) {
        // Checked before appending, so a token holds at most 99 characters and the 100th non-space
        // character fails.
        if (token.size() == kMaxToken) return Fail(error, "word longer than 99 characters");
        token.push_back(char(ch));
    }
    if (ch != EOF) std::ungetc(ch, stream);
    // Empty only when the stream ended after white space.
    if (token.empty()) return Fail(error, "unexpected end of file");
    return true;
}

// A whole decimal integer (optional sign, digits) within the int range; it
// ends at the first character that is not a digit.
bool ReadInt(FILE* stream, int& value, std::string* error) {
    SkipSpace(stream);
    int ch = std::getc(stream);
    bool negative = false;
    if (ch == '-' || ch == '+') {
        negative = ch == '-';
        ch = std::getc(stream);
    }
    if (ch == EOF) return Fail(error, "unexpected end of file");
    // A sign without a digit, as in "-x", fails here; a sign right before the end of file fails
    // above.
    if (!std::isdigit(ch)) return Fail(error, "number expected");
    long long v = 0;
    while (ch != EOF && std::isdigit(ch)) {
        v = v * 10 + (ch - '0');
        // Checked after each digit, so v stays small enough for long long. The limit applies to
        // the magnitude, so "-2147483648" fails because 2147483648 exceeds INT_MAX.
        if (v > INT_MAX) return Fail(error, "number out of range");
        ch = std::getc(stream);
    }
    // The terminating character is pushed back: in "12)" the ")" is left for Expect.
    if (ch != EOF) std::ungetc(ch, stream);
    value = int(negative ? -v : v);
    return true;
}

bool ReadCount(FILE* stream, int& value, std::string* error) {
    if (!ReadInt(stream, value, error)) return false;
    if (value < 0) return Fail(error, "negative count");
    return true;
}

// The exact text `word`, after optional white space.
bool Expect(FILE* stream, const char* word, std::string* error) {
    // White space is skipped only before the word. A mismatching character has already been
    // consumed when this fails.
    SkipSpace(stream);
    for (const char* p = word; *p; ++p) {
        int ch = std::getc(stream);
        if (ch == EOF) return Fail(error, "unexpected end of file");
        if (ch != *p) return Fail(error, "unexpected text");
    }
    return true;
}

// Reads "(<word>" n counts ")" into values.  Counts are appended one by one,
// so nothing is allocated beyond what the file holds.
bool ReadCountLine(FILE* stream, const char* word, long long n, std::vector<int>& values,
                   std::string* error) {
    values.clear();
    if (!Expect(stream, word, error)) return false;
    // n is long long because the "(Counts" line passes numValues * classes, which can exceed the
    // int range.
    for (long long i = 0; i < n; ++i) {
        int v;
        if (!ReadCount(stream, v, error)) return false;
        values.push_back(v);
    }
    return Expect(stream, ")", error);
}

// --- Pattern values ----------------------------------------------------------

int ColumnOfFeature(const KOLV_PatternSet& set, int feature) {
    // Features skip the class column. With mClassId 2, feature 1 is column 1 and feature 2 is
    // column 3.
    return (set.mClassId < 0 || feature < set.mClassId) ? feature : feature + 1;
}

// A stored value as a category index: truncated toward zero; -1 for NaN, so
// that it routes nowhere (infinities saturate and are out of range too).
int ValueIndex(float value) {
    if (std::isnan(value)) return -1;
    // A finite value is truncated, so 2.7 gives category 2; negative results are below 0 and
    // rejected by every caller's range check.
    return KOLV_FloatToInt(value);
}

// Feature `feature` of a row as a category index, -1 when the set has no
// such feature.
int FeatureValue(const KOLV_PatternSet& set, const float* row, int feature) {
    // -1 makes AttributeInfo::AddSample ignore the value and makes routing treat the sample as
    // unroutable.
    if (feature < 0 || feature >= set.mPatternSize) return -1;
    int column = ColumnOfFeature(set, feature);
    if (column >= set.mDataSize) return -1;
    return ValueIndex(row[column]);
}

// The class of a row as an index, by the rule every trainer of the family
// shares (KOLV_ClassIndex): -1, never counted, for a value that is no valid
// class.
int ClassIndex(const KOLV_PatternSet& set, int row) { return KOLV_ClassIndex(set, row); }

// Category count of a feature: 0 for a numeric attribute.
int CategoryCount(const KOLV_PatternSet& set, int feature) {
    int column = ColumnOfFeature(set, feature);
    if (feature < 0 || column >= set.mDataSize) return 0;
    const KOLV_Attribute& attribute = *set.mAttributes[column];
    // A numeric feature gets a record with 0 values, whose AddSample rejects every value. Its gain
    // therefore stays 0, and only gains above 0 can become the best in CheckSplit.
    return attribute.mNumeric ? 0 : int(attribute.mCategories.size());
}

const std::string& FeatureName(const KOLV_PatternSet& set, int feature) {
    // Static, so the reference returned for an unknown feature outlives the call.
    static const std::string unknown = "?";
    int column = ColumnOfFeature(set, feature);
    if (feature < 0 || column >= set.mDataSize) return unknown;
    return set.mAttributes[column]->mName;
}

void WriteCountLine(FILE* stream, int depth, const char* word, const std::vector<int>& values) {
    WriteSpaces(stream, depth);
    std::fprintf(stream, "%s", word);
    // Counts are width-5 fields separated by spaces, which ReadCount reads back after skipping
    // white space.
    for (int v : values) std::fprintf(stream, " %5d", v);
    std::fprintf(stream, ")\n");
}

}  // namespace

void WriteSpaces(FILE* stream, int n) {
    // Two spaces per depth level.
    for (int i = 0; i < n; ++i) std::fputs("  ", stream);
}

// --- KOLV_AttributeInfo --------------------------------------------------------

KOLV_AttributeInfo::KOLV_AttributeInfo() : mNumValues(0), mNumClasses(0), mNumSamples(0) {}

// Negative sizes clamp to 0, leaving every table empty.
KOLV_AttributeInfo::KOLV_AttributeInfo(int numValues, int numClasses)
    : mNumValues(numValues > 0 ? numValues : 0),
      mNumClasses(numClasses > 0 ? numClasses : 0),
      mNumSamples(0),
      mValueCounts(size_t(mNumValues), 0),
      mClassCounts(size_t(mNumClasses), 0),
      mCounts(size_t(mNumValues) * size_t(mNumClasses), 0) {}

void KOLV_AttributeInfo::AddSample(int value, int cls) {
    // Values and classes outside the table are dropped without counting anything. This covers -1
    // from an invalid class or an unreadable feature, so all counts stay consistent.
    if (value < 0 || value >= mNumValues || cls < 0 || cls >= mNumClasses) return;
    // Every count is at most mNumSamples, so this keeps all of them in range.
    if (mNumSamples == INT_MAX) return;
    // Cells are stored value by value: with 3 classes, value 2 and class 1 sit at index 2 * 3 + 1
    // = 7.
    ++mCounts[size_t(value) * size_t(mNumClasses) + size_t(cls)];
    ++mValueCounts[size_t(value)];
    ++mClassCounts[size_t(cls)];
    ++mNumSamples;
}

// Entropy in bits of the distribution the counts give; {2, 2} gives 1.0 and {4, 0} gives 0. The
// total is summed in long long, so int counts cannot overflow it.
float KOLV_AttributeInfo::Information(const int* counts, int n) {
    long long total = 0;
    for (int i = 0; i < n; ++i) total += counts[i];
    if (total <= 0) return 0.0f;
    // Single precision throughout, log2 p as ln p / ln 2.
    const float sum = float(total);
    const float ln2 = std::log(2.0f);
    float h = 0.0f;
    for (int i = 0; i < n; ++i) {
        if (counts[i] <= 0) continue;
        float p = float(counts[i]) / sum;
        h -= p * (std::log(p) / ln2);
    }
    return h;
}

float KOLV_AttributeInfo::Entropy() const {
    float e = 0.0f;
    for (int v = 0; v < mNumValues; ++v) {
        // A value without samples adds nothing (and would make 0/0 for an
        // empty record).
        if (mValueCounts[size_t(v)] <= 0) continue;
        // Each value's class entropy is weighted by its share of samples: 4 of 10 samples give
        // weight 0.4.
        float weight = float(mValueCounts[size_t(v)]) / float(mNumSamples);
        e += weight * Information(&mCounts[size_t(v) * size_t(mNumClasses)], mNumClasses);
    }
    return e;
}

float KOLV_AttributeInfo::InformationGain() const {
    // Class entropy minus the entropy left after splitting on this feature. With class counts {5,
    // 5} and a feature that separates them perfectly, this is 1 - 0 = 1.
    return Information(mClassCounts.data(), mNumClasses) - Entropy();
}

void KOLV_AttributeInfo::MajorityClass(int& /*cls*/, bool& pure) const {
    int largest = 0;
    for (int c = 0; c < mNumClasses; ++c) largest = std::max(largest, mClassCounts[size_t(c)]);
    // Pure when one class holds every sample. A record without samples also counts as pure, since
    // 0 == 0.
    pure = largest == mNumSamples;
}

int KOLV_AttributeInfo::BestClass(int value) const {
    // A value outside the table gives class 0.
    if (value < 0 || value >= mNumValues) return 0;
    const int* row = &mCounts[size_t(value) * size_t(mNumClasses)];
    int best = 0;
    for (int c = 1; c < mNumClasses; ++c) {
        // Strict comparison, so ties keep the lower class: {3, 3} gives 0.
        if (row[c] > row[best]) best = c;
    }
    return best;
}

void KOLV_AttributeInfo::WriteFile(FILE* stream, int depth) const {
    WriteSpaces(stream, depth);
    // The "(AttrInfo" word and these three numbers are read back in two steps: ReadNode takes the
    // word, and ReadFile below reads the numbers and the ")".
    std::fprintf(stream, "(AttrInfo %d %d %d)\n", mNumValues, mNumClasses, mNumSamples);
    WriteCountLine(stream, depth + 1, "(ValueCounts", mValueCounts);
    WriteCountLine(stream, depth + 1, "(ClassCounts", mClassCounts);
    WriteCountLine(stream, depth + 1, "(Counts", mCounts);
}

bool KOLV_AttributeInfo::ReadFile(FILE* stream, int numClasses, std::string* error) {
    int numValues, classes, samples;
    if (!ReadCount(stream, numValues, error) || !ReadCount(stream, classes, error) ||
        !ReadCount(stream, samples, error) || !Expect(stream, ")", error)) {
        return false;
    }
    // The class count must match the tree header, so every record indexes its cells with the same
    // row width.
    if (classes != numClasses) return Fail(error, "class count differs from the header");
    std::vector<int> valueCounts, classCounts, counts;
    if (!ReadCountLine(stream, "(ValueCounts", numValues, valueCounts, error) ||
        !ReadCountLine(stream, "(ClassCounts", classes, classCounts, error) ||
        !ReadCountLine(stream, "(Counts", (long long)numValues * classes, counts, error)) {
        return false;
    }
    // The counts must be those that counting samples gives: every sample adds
    // one to a value, a class and their cell.
    long long valueSum = 0, classSum = 0;
    for (int v : valueCounts) valueSum += v;
    for (int c : classCounts) classSum += c;
    // For 3 samples, value counts {1, 2} add up to 3 and pass.
    if (valueSum != samples || classSum != samples) {
        return Fail(error, "counts do not add up to the sample count");
    }
    for (int v = 0; v < numValues; ++v) {
        long long sum = 0;
        for (int c = 0; c < classes; ++c) sum += counts[size_t(v) * size_t(classes) + size_t(c)];
        if (sum != valueCounts[size_t(v)]) return Fail(error, "counts do not add up");
    }
    for (int c = 0; c < classes; ++c) {
        long long sum = 0;
        for (int v = 0; v < numValues; ++v) sum += counts[size_t(v) * size_t(classes) + size_t(c)];
        if (sum != classCounts[size_t(c)]) return Fail(error, "counts do not add up");
    }
    // Members are assigned only after every check, so a failed read leaves the record unchanged.
    mNumValues = numValues;
    mNumClasses = classes;
    mNumSamples = samples;
    mValueCounts = std::move(valueCounts);
    mClassCounts = std::move(classCounts);
    mCounts = std::move(counts);
    return true;
}

// --- KOLV_HTree ------------------------------------------------------------------

KOLV_HTree::KOLV_HTree()
    : mName("none"),
      mAttribute(-1),
      mNumChildren(-1),
      mClass(0),
      mNumClasses(0),
      mNumAttributes(0) {}

// A new child leaf starts predicting cls and gets an empty record, sized by the parent's value
// count, for each feature the parent had a record for. The split feature `excluded` stays null, so
// it is not split on again below this node.
KOLV_HTree::KOLV_HTree(int cls, int excluded, const KOLV_HTree* parent) : KOLV_HTree() {
    mClass = cls;
    mNumClasses = parent->mNumClasses;
    mNumAttributes = parent->mNumAttributes;
    mAttributeInfo.resize(parent->mAttributeInfo.size());
    for (size_t i = 0; i < parent->mAttributeInfo.size(); ++i) {
        const KOLV_AttributeInfo* info = parent->mAttributeInfo[i].get();
        if (!info || int(i) == excluded) continue;
        mAttributeInfo[i].reset(new KOLV_AttributeInfo(info->mNumValues, mNumClasses));
    }
}

int KOLV_HTree::NumClasses(const KOLV_PatternSet& set) { return KOLV_CountClasses(set); }

// Per feature, (categories + 1) * classes counts. Two 3-category features and 2 classes give (4 *
// 2) * 2 = 16 counts, which is 64 bytes with 4-byte ints.
double KOLV_HTree::LeafTableBytes(const KOLV_PatternSet& set) {
    const double classes = KOLV_CountClasses(set);
    double counts = 0.0;
    for (int i = 0; i < set.mPatternSize; ++i) counts += (CategoryCount(set, i) + 1.0) * classes;
    return counts * sizeof(int);
}

// Resets to a single leaf with a fresh record per feature, sized by that feature's category count
// and the set's class count.
void KOLV_HTree::InitTree(const KOLV_PatternSet& set) {
    mChildren.clear();
    mName = "none";
    mAttribute = -1;
    mNumChildren = -1;
    mClass = 0;
    mNumAttributes = set.mPatternSize;
    mNumClasses = KOLV_CountClasses(set);
    mAttributeInfo.clear();
    for (int i = 0; i < mNumAttributes; ++i) {
        mAttributeInfo.emplace_back(new KOLV_AttributeInfo(CategoryCount(set, i), mNumClasses));
    }
}

void KOLV_HTree::Train(const KOLV_PatternSet& set, float delta) {
    bool hasStatistics = false;
    for (const auto& info : mAttributeInfo) hasStatistics = hasStatistics || info != nullptr;
    // Only a leaf without any record is initialised. A trained tree, or one read from a file,
    // keeps its counts, so repeated Train calls continue learning.
    if (IsLeaf() && !hasStatistics) InitTree(set);
    for (int row = 0; row < set.NumPatterns(); ++row) AddSample(set, row, delta);
}

void KOLV_HTree::AddSample(const KOLV_PatternSet& set, int row, float delta) {
    const float* values = set.mPatterns[size_t(row)].get();
    KOLV_HTree* node = this;
    while (!node->IsLeaf()) {
        int v = FeatureValue(set, values, node->mAttribute);
        // An unroutable sample is skipped entirely and counted nowhere.
        if (v < 0 || v >= int(node->mChildren.size())) return;  // cannot route: skipped
        node = node->mChildren[size_t(v)].get();
    }
    // An invalid class gives -1, which every record drops, but the split check below still runs.
    int cls = ClassIndex(set, row);
    for (size_t i = 0; i < node->mAttributeInfo.size(); ++i) {
        KOLV_AttributeInfo* info = node->mAttributeInfo[i].get();
        if (info) info->AddSample(FeatureValue(set, values, int(i)), cls);
    }
    // The split is checked after every sample, so a leaf can split as soon as the bound allows.
    node->CheckSplit(set, delta);
}

int KOLV_HTree::CheckSplit(const KOLV_PatternSet& set, float delta) {
    const KOLV_AttributeInfo* first = nullptr;
    for (const auto& info : mAttributeInfo) {
        if (info) {
            first = info.get();
            break;
        }
    }
    // A leaf with no records never splits.
    if (!first) return 0;
    int cls = mClass;
    bool pure = false;
    first->MajorityClass(cls, pure);
    // Pure and empty leaves never split. The empty case means Epsilon is never reached with n = 0
    // from this record.
    if (pure) return 0;

    float best = 0.0f, second = 0.0f;
    int bestIndex = 0;
    for (size_t i = 0; i < mAttributeInfo.size(); ++i) {
        if (!mAttributeInfo[i]) continue;
        float gain = mAttributeInfo[i]->InformationGain();
        // Tracks the best and second-best gain; bestIndex changes only on a gain strictly above
        // the best so far, which starts at 0.
        if (gain > best) {
            second = best;
            best = gain;
            bestIndex = int(i);
        } else if (gain > second) {
            second = gain;
        }
    }
    float lead = best - second;
    // The sample count comes from the first record. With 2 classes, delta 1e-7 and 1000 samples,
    // epsilon = sqrt(ln(1e7) / 2000) ≈ 0.090, so the lead must exceed about 0.09.
    float epsilon = Epsilon(mNumClasses, first->mNumSamples, delta);
    if (lead > epsilon) {
        SplitNode(set, bestIndex);
        return 1;
    }
    return 0;
}

KOLV_HTree* KOLV_HTree::SplitNode(const KOLV_PatternSet& set, int k) {
    // The feature name is kept so the saved file shows it.
    mName = FeatureName(set, k);
    std::printf("Split on %s\n", mName.c_str());
    mAttribute = k;
    mNumChildren = CategoryCount(set, k);
    const KOLV_AttributeInfo* info =
        (k >= 0 && size_t(k) < mAttributeInfo.size()) ? mAttributeInfo[size_t(k)].get() : nullptr;
    mChildren.clear();
    for (int v = 0; v < mNumChildren; ++v) {
        // Each child starts with the class most frequent for its value at split time.
        int cls = info ? info->BestClass(v) : 0;
        std::printf("  Value %d, Class %d\n", v, cls);
        mChildren.emplace_back(new KOLV_HTree(cls, k, this));
    }
    // Dropping the statistics turns this node into an inner node.
    mAttributeInfo.clear();
    return this;
}

float KOLV_HTree::Epsilon(int numClasses, int n, float delta) {
    // r = log2 of the class count, the range of the information gain, used in the Hoeffding bound
    // sqrt(r² ln(1/delta) / (2n)).
    double r = std::log(double(numClasses)) / std::log(2.0);
    double e = std::sqrt(r * r * std::log(1.0 / double(delta)) / (2.0 * double(n)));
    return float(e);
}

int KOLV_HTree::ClassifyPattern(const KOLV_Matrix& x) const {
    const KOLV_HTree* node = this;
    while (!node->IsLeaf()) {
        // The pattern is a column vector with one feature per row. A split feature it lacks gives
        // class 0, as does an unroutable value.
        if (node->mAttribute < 0 || node->mAttribute >= x.mRows) return 0;
        int v = ValueIndex(x.mData[size_t(node->mAttribute) * size_t(x.mCols)]);
        if (v < 0 || v >= int(node->mChildren.size())) return 0;  // cannot route
        node = node->mChildren[size_t(v)].get();
    }
    return node->mClass;
}

bool KOLV_HTree::Classify(KOLV_PatternSet& set) const {
    // One column vector is reused for every pattern; SetClass overwrites each pattern's class in
    // place.
    KOLV_Matrix x(set.mPatternSize, 1);
    for (int i = 0; i < set.NumPatterns(); ++i) {
        set.GetPattern(i, x);
        set.SetClass(i, ClassifyPattern(x));
    }
    return true;
}

bool KOLV_HTree::CheckPatternSet(const KOLV_PatternSet& set, const char* treePath,
                                 const char* setPath) const {
    if (set.mPatternSize != mNumAttributes) {
        std::fprintf(stderr, "Error: Tree file %s has %d features, data set %s has %d\n", treePath,
                     mNumAttributes, setPath, set.mPatternSize);
        return false;
    }
    // Walk every node: splits and statistics records must have the set's
    // category counts, or a value could be counted or routed under another
    // meaning.
    std::vector<const KOLV_HTree*> stack{this};
    while (!stack.empty()) {
        const KOLV_HTree* node = stack.back();
        stack.pop_back();
        int feature = -1, treeCount = 0;
        if (!node->IsLeaf()) {
            // An inner node must have one child per category of its feature.
            if (node->mNumChildren != CategoryCount(set, node->mAttribute)) {
                feature = node->mAttribute;
                treeCount = node->mNumChildren;
            }
            for (const auto& child : node->mChildren) stack.push_back(child.get());
        } else {
            // Stops at the first record whose value count differs from the set's.
            for (size_t i = 0; i < node->mAttributeInfo.size() && feature < 0; ++i) {
                const KOLV_AttributeInfo* info = node->mAttributeInfo[i].get();
                if (info && info->mNumValues != CategoryCount(set, int(i))) {
                    feature = int(i);
                    treeCount = info->mNumValues;
                }
            }
        }
        if (feature >= 0) {
            std::fprintf(stderr,
                         "Error: Tree file %s has %d categories for feature %s, data set %s "
                         "has %d\n",
                         treePath, treeCount, FeatureName(set, feature).c_str(), setPath,
                         CategoryCount(set, feature));
            return false;
        }
    }
    return true;
}

bool KOLV_HTree::WriteFile(const char* path) const {
    FILE* stream = std::fopen(path, "w");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for write.\n", path);
        return false;
    }
    // The header "Tree <features> <classes>" precedes the nodes.
    std::fprintf(stream, "Tree %d %d\n", mNumAttributes, mNumClasses);
    WriteFile(stream, 0);
    return KOLV_FinishWriting(stream, path);
}

// Written in preorder. A leaf is followed by one record or "(NULL)" per feature in feature order,
// which ReadNode reads back by position.
bool KOLV_HTree::WriteFile(FILE* stream, int depth) const {
    WriteSpaces(stream, depth);
    if (!IsLeaf()) {
        std::fprintf(stream, "(Node %s %d %d)\n", mName.c_str(), mAttribute, mNumChildren);
        for (const auto& child : mChildren) child->WriteFile(stream, depth + 1);
        return true;
    }
    std::fprintf(stream, "(Leaf %d)\n", mClass);
    for (const auto& info : mAttributeInfo) {
        if (info) {
            info->WriteFile(stream, depth + 1);
        } else {
            WriteSpaces(stream, depth + 1);
            std::fprintf(stream, "(NULL)\n");
        }
    }
    return true;
}

bool KOLV_HTree::ReadFile(const char* path) {
    FILE* stream = std::fopen(path, "r");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for read.\n", path);
        return false;
    }
    std::string error, word;
    int numAttributes = 0, numClasses = 0;
    bool ok = ReadToken(stream, word, &error);
    if (ok && word != "Tree") ok = Fail(&error, "no \"Tree\" header");
    ok = ok && ReadCount(stream, numAttributes, &error) && ReadCount(stream, numClasses, &error);
    // At least one class is needed, because a leaf class must lie below the class count.
    if (ok && numClasses < 1) ok = Fail(&error, "class count below 1");
    ok = ok && ReadFile(stream, numAttributes, numClasses, &error);
    // The stream is closed before anything is reported, on success and on failure alike.
    std::fclose(stream);
    if (!ok) {
        std::fprintf(stderr, "Error: Invalid tree file %s: %s\n", path, error.c_str());
        return false;
    }
    return true;
}

bool KOLV_HTree::ReadFile(FILE* stream, int numAttributes, int numClasses, std::string* error) {
    std::string reason;
    KOLV_HTree node;
    // Parsed into a temporary node, so a failure leaves this tree as it was.
    if (!node.ReadNode(stream, numAttributes, numClasses, 0, reason)) {
        if (error) *error = reason;
        return false;
    }
    // Only a whole valid subtree replaces this node.
    mName = std::move(node.mName);
    mAttribute = node.mAttribute;
    mNumChildren = node.mNumChildren;
    mChildren = std::move(node.mChildren);
    mClass = node.mClass;
    mNumClasses = node.mNumClasses;
    mNumAttributes = node.mNumAttributes;
    mAttributeInfo = std::move(node.mAttributeInfo);
    return true;
}

bool KOLV_HTree::ReadNode(FILE* stream, int numAttributes, int numClasses, int depth,
                          std::string& error) {
    // Bounds the recursion, so a deeply nested file fails with a message instead of recursing
    // without limit.
    if (depth > kMaxDepth) return Fail(&error, "tree deeper than 1000 levels");
    mNumAttributes = numAttributes;
    mNumClasses = numClasses;
    std::string word;
    if (!ReadToken(stream, word, &error)) return false;
    if (word == "(Node") {
        int attribute, numChildren;
        if (!ReadToken(stream, mName, &error) || !ReadInt(stream, attribute, &error) ||
            !ReadInt(stream, numChildren, &error) || !Expect(stream, ")", &error)) {
            return false;
        }
        // The split feature must be one of the header's features, and a node needs at least one
        // child.
        if (attribute < 0 || attribute >= numAttributes) {
            return Fail(&error, "split attribute out of range");
        }
        if (numChildren < 1) return Fail(&error, "node without children");
        mAttribute = attribute;
        mNumChildren = numChildren;
        // Children are added as they are read, so a child count larger than
        // the file ends at its end instead of allocating ahead.
        for (int v = 0; v < numChildren; ++v) {
            std::unique_ptr<KOLV_HTree> child(new KOLV_HTree());
            // A failing child ends the read. The partly filled node belongs to the temporary and
            // is discarded with it.
            if (!child->ReadNode(stream, numAttributes, numClasses, depth + 1, error)) return false;
            mChildren.push_back(std::move(child));
        }
        return true;
    }
    // Any other word makes a leaf.
    int cls;
    if (!ReadInt(stream, cls, &error) || !Expect(stream, ")", &error)) return false;
    // Leaf classes must lie within the header's class count.
    if (cls < 0 || cls >= numClasses) return Fail(&error, "leaf class out of range");
    mClass = cls;
    for (int i = 0; i < numAttributes; ++i) {
        // Exactly one entry per feature. Any word other than "(AttrInfo", such as "(NULL)", leaves
        // a null record.
        if (!ReadToken(stream, word, &error)) return false;
        std::unique_ptr<KOLV_AttributeInfo> info;
        if (word == "(AttrInfo") {
            info.reset(new KOLV_AttributeInfo());
            if (!info->ReadFile(stream, numClasses, &error)) return false;
        }
        mAttributeInfo.push_back(std::move(info));
    }
    return true;
}

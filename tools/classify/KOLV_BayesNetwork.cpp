/*
 * Implements a discrete Bayesian network with one table per attribute. The table covers the
 * attribute's own categories and those of its parents. Train takes the category counts from the
 * pattern set and reads parent/child arcs from a structure file. Init then sizes every table, each
 * pattern is counted into every node, and Normalize turns the counts into conditional
 * probabilities. A table entry is found by a mixed-radix key built from the participating
 * attributes' values. Likelihood multiplies one entry per node, and Classify and Test both rely on
 * it. Networks are saved and loaded as whitespace-separated text records, read word by word.
 */
#include "KOLV_BayesNetwork.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "KOLV_Getopt.h"
#include "KOLV_NumberText.h"
#include "KOLV_Tool.h"

namespace {

// Largest table a node may have: beyond it the counts alone would take
// gigabytes, and no pattern set could fill it.
constexpr long long kMaxTableEntries = 1LL << 28;

// Product of the non-zero dimensions, stopping once it passes the limit.
long long TableEntries(const std::vector<int>& dims) {
    // For dims {3,0,4} the result is 12, and all-zero dims give 1. Each factor is at most INT_MAX
    // and the running product is at most 2^28 before it, so the product cannot overflow a long
    // long before the early return.
    long long size = 1;
    for (int d : dims) {
        // A dimension of 0 marks an attribute that takes no part in this table, either a numeric
        // attribute or one that is neither the owner nor a parent.
        if (d == 0) continue;
        size *= d;
        if (size > kMaxTableEntries) return size;
    }
    return size;
}

// --- network file input -------------------------------------------------------

bool Fail(std::string& error, const char* reason) {
    // Returns false so that callers can record the reason and fail in one statement.
    error = reason;
    return false;
}

// Skips leading whitespace and collects one word, pushing the delimiter back for the next read.
// False at end of file with nothing read, and also for a word of more than 401 characters, which
// callers then report as an unexpected end of file.
bool ReadWord(FILE* stream, std::string& word) {
    int ch;
    while ((ch = std::getc(stream)) != EOF && std::isspace(ch)) {
    }
    word.clear();
    while (ch != EOF && !std::isspace(ch)) {
        if (word.size() > 400) return false;
        word.push_back(char(ch));
        ch = std::getc(stream);
    }
    if (ch != EOF) std::ungetc(ch, stream);
    return !word.empty();
}

bool ReadInt(FILE* stream, int& value, std::string& error) {
    std::string word;
    if (!ReadWord(stream, word)) return Fail(error, "unexpected end of file");
    char* end = nullptr;
    // errno is cleared so that a stale ERANGE from an earlier call is not taken as an overflow of
    // this word.
    errno = 0;
    const long v = std::strtol(word.c_str(), &end, 10);
    // The whole word must be digits: "12x" stops strtol early, leaves *end non-zero and is
    // refused. The range test matters where long is wider than int.
    if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return Fail(error, "integer expected");
    value = int(v);
    return true;
}

bool ReadFloat(FILE* stream, float& value, std::string& error) {
    std::string word;
    if (!ReadWord(stream, word)) return Fail(error, "unexpected end of file");
    char* end = nullptr;
    value = std::strtof(word.c_str(), &end);
    // As with integers, a trailing character such as in "1.5x" makes the word fail.
    if (*end != '\0') return Fail(error, "number expected");
    return true;
}

bool Expect(FILE* stream, const char* keyword, std::string& error) {
    std::string word;
    if (!ReadWord(stream, word) || word != keyword) {
        error = std::string("\"") + keyword + "\" expected";
        return false;
    }
    return true;
}

// Each table entry goes out with a leading space, like the " %d" dimension line, so ReadWord can
// split the entries again.
void PutValue(FILE* stream, float value) {
    char text[400];
    text[0] = ' ';
    const int n = KOLV_FormatFixed6(text + 1, sizeof text - 1, double(value), 0);
    std::fwrite(text, 1, size_t(n) + 1, stream);
}

// The attribute index is not range-checked here; callers must pass a column of set.
const char* NameOf(const KOLV_PatternSet& set, int attribute) {
    return set.mAttributes[size_t(attribute)]->mName.c_str();
}

const char* CategoryOf(const KOLV_PatternSet& set, int attribute, int value) {
    return set.mAttributes[size_t(attribute)]->GetCategoryName(value).c_str();
}

}  // namespace

// --- KOLV_BayesNode ----------------------------------------------------------------

KOLV_BayesNode::KOLV_BayesNode(int attribute) : mSize(0), mAttribute(attribute) {}

// The caller keeps the dims within kMaxTableEntries, so the int size cannot overflow. Both the
// probability table and the counts start at zero.
void KOLV_BayesNode::Init(const std::vector<int>& dims) {
    mDims = dims;
    FindDigits();
    mSize = int(TableEntries(dims));
    mTable.assign(size_t(mSize), 0.0f);
    mCounts.assign(size_t(mSize), 0);
}

// Mixed-radix key. For dims {3,0,4}, attribute 0 has weight 1 and attribute 2 has weight 3. So v =
// {2, any, 1} gives 2*1 + 1*3 = 5. Entries of v for non-participating attributes are ignored, but
// v must have an element for every participating index.
int KOLV_BayesNode::GetKey(const std::vector<int>& v) const {
    int key = 0;
    for (const Digit& digit : mDigits) {
        const int value = v[size_t(digit.attribute)];
        if (value < 0 || value >= digit.count) {
            std::fprintf(stderr, "Error: Value %d is not legal for attribute %d\n", value,
                         digit.attribute);
            return -1;
        }
        key += value * digit.weight;
    }
    return key;
}

void KOLV_BayesNode::FindDigits() {
    mDigits.clear();
    int weight = 1;
    // Each weight is the product of the earlier non-zero dimensions, which makes the lowest
    // attribute index the fastest-varying digit.
    for (size_t i = 0; i < mDims.size(); ++i) {
        if (mDims[i] == 0) continue;
        mDigits.push_back({int(i), mDims[i], weight});
        weight *= mDims[i];
    }
}

void KOLV_BayesNode::AddSample(const std::vector<int>& v) {
    // An update reads the entry, then stores it, working out the key (and
    // reporting an illegal value) for each access.
    const int key = GetKey(v);
    // An illegal value is not counted. The second lookup only repeats the error message.
    if (key < 0) {
        GetKey(v);
        return;
    }
    ++mCounts[size_t(key)];
}

// An illegal value yields 0 through GetValue, which zeroes the whole network product.
float KOLV_BayesNode::Likelihood(const std::vector<int>& v) const { return GetValue(v); }

float KOLV_BayesNode::GetValue(const std::vector<int>& v) const {
    const int key = GetKey(v);
    return key < 0 ? 0.0f : mTable[size_t(key)];
}

void KOLV_BayesNode::SetValue(const std::vector<int>& v, float value) {
    const int key = GetKey(v);
    if (key >= 0) mTable[size_t(key)] = value;
}

// Works like an odometer over the parent values. For dims {2,3,0} with own attribute 0, only
// attribute 1 moves: 0, 1, 2, then false with the value wrapped back to 0. A false return
// therefore leaves the configuration all zero again.
bool KOLV_BayesNode::Increment(std::vector<int>& v, int position) const {
    for (size_t p = size_t(position); p < mDims.size(); ++p) {
        if (int(p) == mAttribute || mDims[p] == 0) continue;
        // A value that reaches (or has passed) its count carries.
        if (++v[p] < mDims[p]) return true;
        v[p] = 0;
    }
    return false;
}

void KOLV_BayesNode::Normalize() {
    // The integer counts are copied into the table once and then freed, so later lookups read
    // mTable and a second Normalize only re-normalizes.
    if (!mCounts.empty()) {
        for (size_t k = 0; k < mCounts.size(); ++k) mTable[k] = float(mCounts[k]);
        mCounts.clear();
        mCounts.shrink_to_fit();
    }
    // An attribute without categories keeps its counts.
    if (mDims[size_t(mAttribute)] == 0) return;
    // The do-while handles the all-zero parent configuration first, so a node without parents
    // still gets exactly one pass.
    std::vector<int> configuration(mDims.size(), 0);
    do {
        Normalize(configuration);
    } while (Increment(configuration, 0));
}

// Divides each own-value entry by their sum for one parent configuration, so counts 3 and 1 become
// 0.75 and 0.25. A configuration never seen in training sums to 0 and keeps zero entries.
void KOLV_BayesNode::Normalize(std::vector<int>& configuration) {
    const int own = mAttribute, values = mDims[size_t(own)];
    float sum = 0.0f;
    for (int c = 0; c < values; ++c) {
        configuration[size_t(own)] = c;
        sum += GetValue(configuration);
    }
    if (sum > 0.0f) {
        for (int c = 0; c < values; ++c) {
            configuration[size_t(own)] = c;
            SetValue(configuration, GetValue(configuration) / sum);
        }
    }
    // The own slot is reset to 0 so the caller's configuration leaves in the state Increment
    // expects.
    configuration[size_t(own)] = 0;
}

// The record is "Node <attribute>", then a line of one dimension per attribute, then the table
// entries in key order. ReadFile reads them back in that order.
bool KOLV_BayesNode::WriteFile(FILE* stream) const {
    std::fprintf(stream, "Node %d\n", mAttribute);
    for (int d : mDims) std::fprintf(stream, " %d", d);
    std::fputc('\n', stream);
    for (float value : mTable) PutValue(stream, value);
    std::fputc('\n', stream);
    return !std::ferror(stream);
}

// Every value is read into locals first, so the node's members change only when the whole record
// has been read.
bool KOLV_BayesNode::ReadFile(FILE* stream, int n, std::string& error) {
    std::vector<int> dims;
    for (int i = 0; i < n; ++i) {
        int d;
        if (!ReadInt(stream, d, error)) return false;
        if (d < 0) return Fail(error, "negative dimension");
        dims.push_back(d);
    }
    // The size limit is checked before any entry is read, so a record with huge dimensions fails
    // at once.
    if (TableEntries(dims) > kMaxTableEntries) return Fail(error, "table too large");
    // Entries are appended as they are read, so a table larger than the
    // file ends at its end instead of being allocated ahead.
    std::vector<float> table;
    const long long size = TableEntries(dims);
    for (long long k = 0; k < size; ++k) {
        float value;
        if (!ReadFloat(stream, value, error)) return false;
        table.push_back(value);
    }
    mDims = std::move(dims);
    FindDigits();
    mSize = int(size);
    mTable = std::move(table);
    // A node read from a file holds probabilities only, with no training counts.
    mCounts.clear();
    return true;
}

// Prints one line per own category for each parent configuration. A numeric own attribute has
// dimension 0, so only the heading is printed.
void KOLV_BayesNode::Print(const KOLV_PatternSet& set) const {
    std::printf("Attribute %s:\n", NameOf(set, mAttribute));
    std::vector<int> configuration(mDims.size(), 0);
    const int own = mAttribute;
    do {
        for (int c = 0; c < mDims[size_t(own)]; ++c) {
            configuration[size_t(own)] = c;
            PrintCptEntry(set, configuration);
        }
        configuration[size_t(own)] = 0;
    } while (Increment(configuration, 0));
}

void KOLV_BayesNode::PrintCptEntry(const KOLV_PatternSet& set,
                                   const std::vector<int>& configuration) const {
    const int own = mAttribute;
    std::printf("P(%s = %s | ", NameOf(set, own), CategoryOf(set, own, configuration[size_t(own)]));
    for (size_t j = 0; j < mDims.size(); ++j) {
        if (int(j) == own || mDims[j] == 0) continue;
        std::printf(" %s = %s", NameOf(set, int(j)), CategoryOf(set, int(j), configuration[j]));
    }
    // The key in parentheses is the table index of the printed entry.
    std::printf(") = %f (%d)\n", double(GetValue(configuration)), GetKey(configuration));
}

void KOLV_BayesNode::CleanUp() {
    mTable.clear();
    mCounts.clear();
    mDims.clear();
    mDigits.clear();
    mSize = 0;
}

// --- KOLV_BayesNetwork --------------------------------------------------------

bool KOLV_BayesNetwork::Train(const KOLV_PatternSet& set, const char* structurePath,
                              bool* structureRead) {
    // Numeric attributes get cardinality 0 and so never take part in any table.
    const int n = int(set.mAttributes.size());
    mCardinalities.assign(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        const KOLV_Attribute& a = *set.mAttributes[size_t(i)];
        mCardinalities[size_t(i)] = a.mNumeric ? 0 : int(a.mCategories.size());
    }
    std::vector<BayesArc> arcs;
    // A failed structure read is reported through *structureRead but does not stop training; it
    // proceeds with whatever arcs were collected.
    const bool read = ReadStructureFile(structurePath, set, arcs);
    if (structureRead) *structureRead = read;
    if (!Init(arcs, &set)) return false;
    std::vector<int> v(size_t(n), 0);
    for (const auto& row : set.mPatterns) {
        // Each row is converted to integer category values and counted into every node. The row
        // must have one value per attribute.
        for (int i = 0; i < n; ++i) v[size_t(i)] = KOLV_FloatToInt(row[size_t(i)]);
        AddSample(v);
    }
    // Normalize runs only after every pattern is counted, because it frees the counts.
    Normalize();
    return true;
}

// Each line holding exactly two tokens names a parent and then a child. Other lines, unknown names
// and arcs from an attribute to itself are skipped. A repeated arc is harmless, because DependsOn
// only tests for presence.
bool KOLV_BayesNetwork::ReadStructureFile(const char* path, const KOLV_PatternSet& set,
                                          std::vector<BayesArc>& arcs) {
    FILE* stream = std::fopen(path, "r");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for read.\n", path);
        return false;
    }
    // Lines of any length, the last one with or without its line end.
    std::string line;
    std::vector<std::string> tokens;
    int ch;
    bool more = true;
    while (more) {
        line.clear();
        while ((ch = std::getc(stream)) != EOF && ch != '\n') line.push_back(char(ch));
        more = ch != EOF;
        // A final line without a line end is still used, while an empty fragment after the last
        // line end is not.
        if (!more && line.empty()) break;
        tokens.clear();
        KOLV_Partition(line.c_str(), tokens);
        if (tokens.size() != 2) continue;
        const int parent = GetAttributeIndex(tokens[0].c_str(), set);
        const int child = GetAttributeIndex(tokens[1].c_str(), set);
        if (parent >= 0 && child >= 0 && parent != child) arcs.push_back({parent, child});
    }
    const bool ok = !std::ferror(stream);
    std::fclose(stream);
    if (!ok) std::fprintf(stderr, "Error: Could not read file %s\n", path);
    return ok;
}

// Feature position i is mapped past the class column. With mClassId 2, positions 0 and 1 map to
// columns 0 and 1, but position 2 maps to column 3. So the class attribute itself is never matched
// by name.
int KOLV_BayesNetwork::GetAttributeIndex(const char* name, const KOLV_PatternSet& set) const {
    for (int i = 0; i < set.mPatternSize && size_t(i) < set.mAttributes.size(); ++i) {
        const int column = (set.mClassId >= 0 && i >= set.mClassId) ? i + 1 : i;
        if (set.mAttributes[size_t(column)]->mName == name) return column;
    }
    return -1;
}

// The first pass checks every table size before any node is built, so an oversized table fails
// with the network left empty. DependsOn(j, i) means there is an arc from j to i, making j a
// parent of i.
bool KOLV_BayesNetwork::Init(const std::vector<BayesArc>& arcs, const KOLV_PatternSet* set) {
    CleanUp();
    const int n = int(mCardinalities.size());
    for (int i = 0; i < n; ++i) {
        std::vector<int> dims(size_t(n), 0);
        for (int j = 0; j < n; ++j)
            if (j == i || DependsOn(j, i, arcs)) dims[size_t(j)] = mCardinalities[size_t(j)];
        const long long entries = TableEntries(dims);
        if (entries > kMaxTableEntries) {
            std::fprintf(stderr, "Error: The table of attribute %s would have %lld entries\n",
                         set ? NameOf(*set, i) : std::to_string(i).c_str(), entries);
            CleanUp();
            return false;
        }
    }
    for (int i = 0; i < n; ++i) {
        std::vector<int> dims(size_t(n), 0);
        for (int j = 0; j < n; ++j)
            if (j == i || DependsOn(j, i, arcs)) dims[size_t(j)] = mCardinalities[size_t(j)];
        std::unique_ptr<KOLV_BayesNode> node(new KOLV_BayesNode(i));
        node->Init(dims);
        mNodes.push_back(std::move(node));
    }
    return true;
}

// Writes "NumNodes", one cardinality per attribute and then the node records. ReadFile reads as
// many cardinalities as nodes, which Init keeps equal by making one node per attribute.
bool KOLV_BayesNetwork::WriteFile(const char* path) const {
    FILE* stream = std::fopen(path, "w");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for write.\n", path);
        return false;
    }
    std::fprintf(stream, "NumNodes %d\n", int(mNodes.size()));
    for (int c : mCardinalities) std::fprintf(stream, " %d", c);
    std::fputc('\n', stream);
    for (const auto& node : mNodes) node->WriteFile(stream);
    return KOLV_FinishWriting(stream, path);
}

// Everything is parsed into locals, so on any error the network keeps its previous state. Node
// attribute indices are only range-checked, not checked for order or duplicates.
bool KOLV_BayesNetwork::ReadFile(const char* path) {
    FILE* stream = std::fopen(path, "r");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for read.\n", path);
        return false;
    }
    std::string error;
    std::vector<int> cardinalities;
    std::vector<std::unique_ptr<KOLV_BayesNode>> nodes;
    int n = 0;
    bool ok = Expect(stream, "NumNodes", error) && ReadInt(stream, n, error);
    if (ok && n < 0) ok = Fail(error, "negative node count");
    for (int i = 0; ok && i < n; ++i) {
        int c;
        ok = ReadInt(stream, c, error);
        if (ok && c < 0) ok = Fail(error, "negative category count");
        if (ok) cardinalities.push_back(c);
    }
    for (int i = 0; ok && i < n; ++i) {
        int attribute;
        ok = Expect(stream, "Node", error) && ReadInt(stream, attribute, error);
        if (ok && (attribute < 0 || attribute >= n)) ok = Fail(error, "node index out of range");
        if (!ok) break;
        std::unique_ptr<KOLV_BayesNode> node(new KOLV_BayesNode(attribute));
        ok = node->ReadFile(stream, n, error);
        if (ok) nodes.push_back(std::move(node));
    }
    std::fclose(stream);
    if (!ok) {
        std::fprintf(stderr, "Error: Invalid Bayes network file %s: %s\n", path, error.c_str());
        return false;
    }
    // The file's network replaces whatever this one held.
    mCardinalities = std::move(cardinalities);
    mNodes = std::move(nodes);
    return true;
}

void KOLV_BayesNetwork::Print(const KOLV_PatternSet& set) const {
    for (const auto& node : mNodes) node->Print(set);
}

// Enumerates every joint configuration, lowest attribute fastest, printing each product and their
// total. Cardinalities {2,3} give 6 lines. A numeric attribute stays at value 0.
void KOLV_BayesNetwork::Test(const KOLV_PatternSet& set) const {
    const size_t n = mCardinalities.size();
    std::vector<int> v(n, 0);
    float sum = 0.0f;
    std::string line;
    do {
        float p = 1.0f;
        for (const auto& node : mNodes) p *= node->Likelihood(v);
        sum += p;
        line = "P(";
        for (size_t i = 0; i < n; ++i) {
            line += ' ';
            line += NameOf(set, int(i));
            line += " = ";
            line += CategoryOf(set, int(i), v[i]);
        }
        std::fputs(line.c_str(), stdout);
        std::printf(") = %f\n", double(p));
    } while (Increment(v, 0));
    std::printf("\nSUM = %f\n", double(sum));
}

void KOLV_BayesNetwork::Classify(KOLV_PatternSet& set, const char* attributeName) const {
    const int a = GetAttributeIndex(attributeName, set);
    if (a < 0) {
        std::fprintf(stderr, "Error: Could not find attribute %s\n", attributeName);
        return;
    }
    const size_t n = set.mAttributes.size();
    // An attribute beyond the cardinalities has no categories, so every row gets category 0.
    const int categories = a < int(mCardinalities.size()) ? mCardinalities[size_t(a)] : 0;
    // v is sized for both the row and the network, so every node can index its attributes.
    std::vector<int> v(std::max(n, mCardinalities.size()), 0);
    for (auto& row : set.mPatterns) {
        for (size_t i = 0; i < n; ++i) v[i] = KOLV_FloatToInt(row[i]);
        int best = 0;
        float bestLikelihood = 0.0f;
        for (int d = 0; d < categories; ++d) {
            v[size_t(a)] = d;
            const float p = Likelihood(v);
            // Only a strictly larger value replaces the best, so ties keep the lower category, and
            // all-zero likelihoods leave category 0.
            if (p > bestLikelihood) {
                bestLikelihood = p;
                best = d;
            }
        }
        row[size_t(a)] = float(best);
    }
}

// Unlike the node version, every attribute takes part here. An attribute with cardinality 0
// carries at once, so it stays at 0.
bool KOLV_BayesNetwork::Increment(std::vector<int>& v, int position) const {
    for (size_t p = size_t(position); p < mCardinalities.size(); ++p) {
        // A value that reaches (or has passed) its count carries, so an
        // attribute without categories stays at 0.
        if (++v[p] < mCardinalities[p]) return true;
        v[p] = 0;
    }
    return false;
}

// True when there is an arc from a to b, that is, when a is a parent of b.
bool KOLV_BayesNetwork::DependsOn(int a, int b, const std::vector<BayesArc>& arcs) {
    for (const BayesArc& arc : arcs)
        if (arc.parent == a && arc.child == b) return true;
    return false;
}

void KOLV_BayesNetwork::AddSample(const std::vector<int>& v) {
    for (auto& node : mNodes) node->AddSample(v);
}

void KOLV_BayesNetwork::Normalize() {
    for (auto& node : mNodes) node->Normalize();
}

// Product of one entry per node. A node whose own attribute is numeric keeps raw counts, so its
// factor is a count rather than a probability.
float KOLV_BayesNetwork::Likelihood(const std::vector<int>& v) const {
    float p = 1.0f;
    for (const auto& node : mNodes) p *= node->Likelihood(v);
    return p;
}

void KOLV_BayesNetwork::CleanUp() { mNodes.clear(); }

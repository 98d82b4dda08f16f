// A discrete Bayesian belief network over the attributes of a pattern set:
// one conditional probability table per attribute, over the attribute's own
// value and its parents' values, learnt by counting patterns.
#ifndef KOLV_BAYES_NETWORK_H
#define KOLV_BAYES_NETWORK_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KOLV_PatternSet.h"

// One arc of the structure: parent and child attribute indices.
struct BayesArc {
    int parent;
    int child;
};

// One table.  An entry is addressed by a vector with one value per
// attribute; only the attributes with a non-zero dimension take part, the
// lowest attribute index being the fastest-varying digit.
class KOLV_BayesNode {
public:
    explicit KOLV_BayesNode(int attribute);

    // Sets the dimensions (one per attribute, 0 for those not taking part)
    // and a zero table.
    void Init(const std::vector<int>& dims);
    // Entry of v, or -1 (after a message on stderr) when a participating
    // value lies outside its attribute's categories.
    int GetKey(const std::vector<int>& v) const;
    // Counts v (training); the entry is looked up twice, to read and to
    // store, as the table does for any update.
    void AddSample(const std::vector<int>& v);
    float Likelihood(const std::vector<int>& v) const;
    float GetValue(const std::vector<int>& v) const;
    void SetValue(const std::vector<int>& v, float value);
    // Next configuration of the parents (own attribute and attributes that
    // take no part skipped), lowest index fastest; false past the last.
    bool Increment(std::vector<int>& v, int position) const;
    // Turns the counts into probabilities of the own value for every
    // configuration of the parents.
    void Normalize();
    void Normalize(std::vector<int>& configuration);
    bool WriteFile(FILE* stream) const;
    // Reads the dimensions and entries of a node record for n attributes;
    // false with the reason in error.
    bool ReadFile(FILE* stream, int n, std::string& error);
    void Print(const KOLV_PatternSet& set) const;
    void PrintCptEntry(const KOLV_PatternSet& set, const std::vector<int>& configuration) const;
    void CleanUp();

    int mSize;
    int mAttribute;
    std::vector<int> mDims;
    std::vector<float> mTable;
    // Training counts, exact beyond float's 2^24; into mTable on Normalize.
    std::vector<uint64_t> mCounts;

private:
    // The participating attributes with their counts and key weights.
    struct Digit {
        int attribute, count, weight;
    };
    void FindDigits();
    std::vector<Digit> mDigits;
};

class KOLV_BayesNetwork {
public:
    KOLV_BayesNetwork() = default;
    ~KOLV_BayesNetwork() { CleanUp(); }
    KOLV_BayesNetwork(const KOLV_BayesNetwork&) = delete;
    KOLV_BayesNetwork& operator=(const KOLV_BayesNetwork&) = delete;

    // Learns the tables of set for the arcs of the structure file.  An
    // unreadable structure file trains a network without arcs and sets
    // *structureRead to false.  False (with a message) when a table would
    // be too large to hold.
    bool Train(const KOLV_PatternSet& set, const char* structurePath, bool* structureRead = nullptr);
    bool ReadStructureFile(const char* path, const KOLV_PatternSet& set,
                           std::vector<BayesArc>& arcs);
    int GetAttributeIndex(const char* name, const KOLV_PatternSet& set) const;
    // One node per attribute; false (with a message naming the attribute of
    // set, when given) for a table above 2^28 entries.
    bool Init(const std::vector<BayesArc>& arcs, const KOLV_PatternSet* set = nullptr);
    bool WriteFile(const char* path) const;
    // Replaces the network with the one in the file.
    bool ReadFile(const char* path);
    void Print(const KOLV_PatternSet& set) const;
    void Test(const KOLV_PatternSet& set) const;
    void Classify(KOLV_PatternSet& set, const char* attributeName) const;
    bool Increment(std::vector<int>& v, int position) const;
    static bool DependsOn(int a, int b, const std::vector<BayesArc>& arcs);
    void AddSample(const std::vector<int>& v);
    void Normalize();
    float Likelihood(const std::vector<int>& v) const;
    void CleanUp();

    std::vector<std::unique_ptr<KOLV_BayesNode>> mNodes;
    std::vector<int> mCardinalities;
};

#endif

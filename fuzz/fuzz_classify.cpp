// The model files of the classifiers.  A model read whole is used the way
// the programs use a model: it labels a set of its own feature and class
// counts (values that run past every category, and values that are not
// numbers, included) and is written back.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "KOLV_BayesClassifier.h"
#include "KOLV_BayesNetwork.h"
#include "KOLV_CBEA.h"
#include "KOLV_MinMaxNormalizer.h"
#include "KOLV_MpmdClassifier.h"
#include "KOLV_Network.h"
#include "KOLV_PatternSet.h"
#include "kolv_fuzz.h"

namespace {

// Sets too large to build cheaply are not made: the reader has then been
// exercised already.
const int kMaxFeatures = 2000;
const int kMaxCategories = 1000;
const int kPatterns = 10;

// A set of the given feature count whose class attribute has the given
// number of categories (and each feature categories[k], numeric where not
// given).  The values run over every category and one beyond at either end;
// one pattern holds a value that is not a number, one a huge value.
bool MakeSet(int features, int classes, KOLV_PatternSet& set,
             const std::vector<int>& categories = {}) {
    if (features < 0 || features > kMaxFeatures || classes < 1 || classes > kMaxCategories)
        return false;
    set = KOLV_PatternSet(features, 0);
    set.mAttributes[size_t(features)]->Discretize(classes);
    for (size_t k = 0; k < categories.size() && k < size_t(features); ++k) {
        if (categories[k] < 1 || categories[k] > kMaxCategories) return false;
        set.mAttributes[k]->Discretize(categories[k]);
    }
    for (int i = 0; i < kPatterns; ++i) {
        KOLV_PatternSet::Row row(new float[size_t(features) + 1]);
        for (int k = 0; k < features; ++k) {
            const int range = size_t(k) < categories.size() ? categories[size_t(k)] : 3;
            row[size_t(k)] = float((i * (k + 1)) % (range + 2) - 1);
        }
        if (features > 0 && i == 3) row[0] = std::numeric_limits<float>::quiet_NaN();
        if (features > 0 && i == 4) row[size_t(features) - 1] = 3e38f;
        row[size_t(features)] = float(i % (classes + 1));
        set.mPatterns.push_back(std::move(row));
    }
    return true;
}

}  // namespace

int KOLV_FuzzBayesNetworkFile(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    KOLV_BayesNetwork network;
    bool read = false;
    if (!KOLV_FuzzCall([&] { read = network.ReadFile(path); }) || !read) return 0;
    const int n = int(network.mCardinalities.size());
    if (n < 1) return 0;
    // Every attribute of the network is one of the set; the last is labelled.
    std::vector<int> categories;
    double combinations = 1.0;
    for (int c : network.mCardinalities) {
        categories.push_back(c > 0 ? c : 1);
        combinations *= c > 0 ? c : 1;
    }
    KOLV_PatternSet set;
    if (!MakeSet(n - 1, categories.back(), set, categories)) return 0;
    KOLV_FuzzCall([&] {
        network.Classify(set, "class");
        network.Print(set);
        // The consistency test visits every combination of all categories.
        if (combinations <= 4096.0) network.Test(set);
        network.Normalize();
        network.WriteFile("/dev/null");
    });
    return 0;
}

int KOLV_FuzzNetworkFile(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    KOLV_Network network;
    bool read = false;
    if (!KOLV_FuzzCall([&] { read = network.ReadFile(path); }) || !read) return 0;
    KOLV_PatternSet set;
    if (!MakeSet(network.mInputSize, network.mOutputSize, set)) return 0;
    KOLV_FuzzCall([&] {
        KOLV_PatternSet labelled(set);
        network.Classify(labelled);
        network.EstimatePerformance(set);
        network.Train(set, 1, 0.1f);
        network.WriteFile("/dev/null");
    });
    return 0;
}

int KOLV_FuzzMpmdFile(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    KOLV_MpmdClassifier classifier;
    bool read = false;
    if (!KOLV_FuzzCall([&] { read = classifier.ReadFile(path); }) || !read) return 0;
    KOLV_PatternSet set;
    if (!MakeSet(classifier.mNumFeatures, classifier.mNumClasses, set)) return 0;
    KOLV_FuzzCall([&] {
        if (classifier.Classify(set) != set.NumPatterns()) std::abort();
        classifier.WriteFile("/dev/null");
    });
    return 0;
}

int KOLV_FuzzBayesClassifierFile(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    KOLV_BayesClassifier classifier;
    bool read = false;
    if (!KOLV_FuzzCall([&] { read = classifier.ReadFile(path); }) || !read) return 0;
    KOLV_PatternSet set;
    if (!MakeSet(classifier.mNumFeatures, classifier.mNumClasses, set)) return 0;
    KOLV_FuzzCall([&] {
        classifier.Classify(set);
        classifier.WriteFile("/dev/null");
    });
    return 0;
}

int KOLV_FuzzNormalizerFile(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    KOLV_MinMaxNormalizer normalizer;
    bool read = false;
    if (!KOLV_FuzzCall([&] { read = normalizer.ReadFile(path); }) || !read) return 0;
    if (normalizer.mMin.size() != size_t(normalizer.mNumFeatures) ||
        normalizer.mMax.size() != size_t(normalizer.mNumFeatures))
        std::abort();
    KOLV_PatternSet set;
    if (!MakeSet(normalizer.mNumFeatures, 2, set)) return 0;
    KOLV_FuzzCall([&] {
        normalizer.Normalize(set);
        normalizer.Reverse(set);
        normalizer.WriteFile("/dev/null");
    });
    return 0;
}

// The ensemble's description file, CBEA.txt in its directory.  An ensemble
// read whole has its commands built, its closest members found and dropped
// and its file written back, as a learning step does (without running the
// members' commands).
int KOLV_FuzzCbeaFile(const uint8_t* data, size_t size) {
    const std::string& directory = KOLV_FuzzDirectory();
    {
        FILE* out = std::fopen(KOLV_CBEA::DescriptionPath(directory.c_str()).c_str(), "wb");
        if (!out || (size > 0 && std::fwrite(data, 1, size, out) != size) ||
            std::fclose(out) != 0) {
            std::fprintf(stderr, "fuzz: cannot write the ensemble file\n");
            std::abort();
        }
    }
    KOLV_CBEA ensemble;
    bool read = false;
    if (!KOLV_FuzzCall([&] { read = ensemble.ReadFile(directory.c_str()); }) || !read) return 0;
    if (ensemble.mClassifiers.size() != size_t(ensemble.mNumClassifiers)) std::abort();
    for (const auto& member : ensemble.mClassifiers)
        if (member->mCenter.size() != size_t(ensemble.mPatternSize)) std::abort();
    KOLV_FuzzCall([&] {
        std::string command;
        const char* dir = directory.c_str();
        const char* name = ensemble.mClassName.c_str();
        KOLV_BuildCommand(ensemble.mTrainCommand, "sssd", {"chunk.arff", name, dir},
                          {ensemble.mNextId}, KOLV_CBEA::kMaxTrainCommand, command, nullptr);
        for (const auto& member : ensemble.mClassifiers)
            KOLV_BuildCommand(ensemble.mApplyCommand, "ssdssd", {"input.arff", dir, name, dir},
                              {member->mId, member->mId}, KOLV_CBEA::kMaxApplyCommand, command,
                              nullptr);
        if (ensemble.mNumClassifiers >= 2) ensemble.RemoveRedundantClassifier(dir);
        ensemble.WriteFile(dir);
    });
    return 0;
}

// The structure file of the Bayesian network trainer: its arcs, read against
// a set of nominal attributes, shape the network that is trained, used and
// written back.
int KOLV_FuzzBayesStructureFile(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    static KOLV_PatternSet* set = nullptr;
    if (!set) {
        set = new KOLV_PatternSet;
        const std::vector<int> categories = {3, 2, 3, 4, 3};
        MakeSet(4, 3, *set, categories);
        // Names a structure file can use: f0 .. f3 and the class; values of
        // the training set within their categories.
        for (int k = 0; k < 4; ++k) set->mAttributes[size_t(k)]->mName = "f" + std::to_string(k);
        int i = 0;
        for (KOLV_PatternSet::Row& row : set->mPatterns) {
            for (size_t k = 0; k < categories.size(); ++k)
                row[k] = float((i + int(k)) % categories[k]);
            ++i;
        }
    }
    KOLV_BayesNetwork network;
    bool structureRead = false;
    bool trained = false;
    if (!KOLV_FuzzCall([&] { trained = network.Train(*set, path, &structureRead); }) || !trained)
        return 0;
    if (network.mCardinalities.size() != set->mAttributes.size()) std::abort();
    KOLV_FuzzCall([&] {
        KOLV_PatternSet labelled(*set);
        network.Classify(labelled, "class");
        network.WriteFile("/dev/null");
    });
    return 0;
}

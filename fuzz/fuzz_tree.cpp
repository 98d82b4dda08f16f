// The tree file of the Hoeffding tree.  A tree read whole is used the way
// both programs use it: KOLV_VFDTApply labels a set of the tree's feature
// count with it (without any further check), and KOLV_VFDTTrain, when the set
// fits the tree, goes on training it and writes it back.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KOLV_HTree.h"
#include "KOLV_PatternSet.h"
#include "kolv_fuzz.h"

namespace {

// Sets too large to build cheaply are not made: the reader has then been
// exercised already.
const int kMaxFeatures = 10000;
const int kMaxCategories = 1000;
const int kPatterns = 12;

// Each feature's category count as the tree knows it (a split's children or
// a statistics record), 2 where the tree says nothing.
void CollectCategories(const KOLV_HTree& node, std::vector<int>& categories) {
    if (!node.IsLeaf()) {
        if (node.mAttribute >= 0 && static_cast<size_t>(node.mAttribute) < categories.size() &&
            categories[static_cast<size_t>(node.mAttribute)] < 0)
            categories[static_cast<size_t>(node.mAttribute)] = node.mNumChildren;
        for (const std::unique_ptr<KOLV_HTree>& child : node.mChildren)
            if (child) CollectCategories(*child, categories);
        return;
    }
    for (size_t k = 0; k < node.mAttributeInfo.size() && k < categories.size(); ++k)
        if (node.mAttributeInfo[k] && categories[k] < 0)
            categories[k] = node.mAttributeInfo[k]->mNumValues;
}

// A set of the tree's features and classes whose values run over every
// category and one beyond at either end (values a tree cannot route).
bool MakeSet(const KOLV_HTree& tree, KOLV_PatternSet& set) {
    const int features = tree.mNumAttributes, classes = tree.mNumClasses;
    if (features < 0 || features > kMaxFeatures || classes < 1 || classes > kMaxCategories)
        return false;
    std::vector<int> categories(static_cast<size_t>(features), -1);
    CollectCategories(tree, categories);
    for (int k = 0; k < features; ++k) {
        int& v = categories[static_cast<size_t>(k)];
        if (v < 0) v = 2;
        if (v > kMaxCategories) return false;
        auto attribute = std::make_unique<KOLV_Attribute>(("f" + std::to_string(k)).c_str());
        attribute->Discretize(v);
        set.mAttributes.push_back(std::move(attribute));
    }
    auto cls = std::make_unique<KOLV_Attribute>("class");
    cls->Discretize(classes);
    set.mAttributes.push_back(std::move(cls));
    set.mDataSize = features + 1;
    set.mPatternSize = features;
    set.mClassId = features;
    set.mClassName = "class";
    for (int i = 0; i < kPatterns; ++i) {
        KOLV_PatternSet::Row row(new float[static_cast<size_t>(features) + 1]);
        for (int k = 0; k < features; ++k)
            row[static_cast<size_t>(k)] =
                static_cast<float>((i * (k + 1)) % (categories[static_cast<size_t>(k)] + 2) - 1);
        row[static_cast<size_t>(features)] = static_cast<float>(i % classes);
        set.mPatterns.push_back(std::move(row));
    }
    return true;
}

}  // namespace

int KOLV_FuzzTreeFile(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    KOLV_HTree tree;
    bool read = false;
    if (!KOLV_FuzzCall([&] { read = tree.ReadFile(path); }) || !read) return 0;
    KOLV_PatternSet set;
    if (!MakeSet(tree, set)) return 0;
    KOLV_FuzzCall([&] {
        KOLV_PatternSet labelled(set);
        tree.Classify(labelled);
        if (tree.CheckPatternSet(set, path, "generated")) {
            tree.Train(set, 0.01f);
            tree.WriteFile("/dev/null");
        }
    });
    return 0;
}

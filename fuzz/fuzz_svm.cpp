// The support-vector file.  A machine read whole must be consistent (one
// multiplier per vector, every vector as long as the file says) and is used
// the way KOLV_SvmApply uses it: it labels a small set whose patterns are as
// wide as its vectors (classes 0 and 1 mapped to -1 and +1, and one that is
// neither), its accuracy is measured, it is retrained on the set and its good
// vectors when it is small enough to train quickly, and it is written back.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "KOLV_PatternSet.h"
#include "KOLV_SvmClassifier.h"
#include "kolv_fuzz.h"

namespace {

// Machines too wide to label cheaply are not used: the reader has been
// exercised already.
const int kMaxFeatures = 256;
const int kPatterns = 8;
// Retraining runs SMO over the set and the good vectors.
const int kMaxRetrainVectors = 8;
const int kMaxRetrainFeatures = 8;

// The writer puts side files beside the file, and the retraining writes its
// reports into the working directory: both go to the process's own directory.
const std::string& FuzzDirectory() { return KOLV_FuzzDirectory(); }

// Classes -1 and +1 as the program leaves them, and 2, which is neither;
// one value that is not a number and one huge value.
KOLV_PatternSet MakeSet(int features) {
    KOLV_PatternSet set(features, kPatterns);
    for (int i = 0; i < kPatterns; ++i) {
        float* row = set.mPatterns[size_t(i)].get();
        for (int k = 0; k < features; ++k) row[k] = float((i * (k + 2)) % 5) * 0.5f - 1.0f;
        if (features > 0 && i == 3) row[0] = std::numeric_limits<float>::quiet_NaN();
        if (features > 0 && i == 4) row[features - 1] = 3e38f;
        set.SetClass(i, i == 5 ? 2 : (i % 2 == 0 ? -1 : 1));
    }
    return set;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

int KOLV_FuzzSvmFile(const uint8_t* data, size_t size) {
    const std::string& directory = FuzzDirectory();
    const char* path = KOLV_FuzzFile(data, size);
    KOLV_SvmClassifier svm;
    bool read = false;
    if (!KOLV_FuzzCall([&] { read = svm.ReadFile(path); }) || !read) return 0;
    Check(svm.mNumSv >= 0 && svm.mSvLength >= 0, "negative counts");
    Check(svm.mAlpha.size() >= size_t(svm.mNumSv), "fewer multipliers than vectors");
    Check(svm.mSupportVectors.size() == size_t(svm.mNumSv) * size_t(svm.mSvLength),
          "vectors of another length than the file says");
    Check(svm.mKernelType == 0 || svm.mKernelType == 1, "a kernel the machine cannot compute");
    KOLV_FuzzTouch(svm.mAlpha.data(), size_t(svm.mNumSv));
    KOLV_FuzzTouch(svm.mSupportVectors.data(), svm.mSupportVectors.size());

    // The program refuses a set whose patterns are not as wide as the
    // vectors; a machine without vectors labels a set of any width.
    const int features = svm.mNumSv > 0 ? svm.mSvLength - 1 : 2;
    if (features < 0 || features > kMaxFeatures) return 0;
    KOLV_PatternSet set = MakeSet(features);
    KOLV_FuzzCall([&] {
        svm.Classify(set);
        for (int i = 0; i < set.NumPatterns(); ++i) {
            const int c = set.GetClass(i);
            Check(c == 1 || c == -1, "a label other than -1 and +1");
        }
        svm.Accuracy(set);
    });
    if (svm.mNumSv <= kMaxRetrainVectors && features <= kMaxRetrainFeatures) {
        char previous[4096];
        Check(getcwd(previous, sizeof previous) != nullptr, "getcwd");
        Check(chdir(directory.c_str()) == 0, "chdir");
        KOLV_FuzzCall([&] {
            svm.ReTrain(set);
            Check(set.NumPatterns() == kPatterns, "retraining left patterns behind");
            svm.Classify(set);
            svm.Accuracy(set);
        });
        Check(chdir(previous) == 0, "chdir back");
    }
    const std::string output = directory + "/svm";
    KOLV_FuzzCall([&] { svm.WriteFile(output.c_str()); });
    return 0;
}

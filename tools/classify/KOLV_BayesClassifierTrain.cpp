// KOLV_BayesClassifierTrain: fits a Gaussian Bayes classifier to a pattern
// set and writes its classifier file.
#include <cstdio>
#include <new>
#include <stdexcept>

#include "KOLV_BayesClassifier.h"
#include "KOLV_ClassValues.h"
#include "KOLV_PatternSet.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_BayesClassifierTrain",
        {},
        {{"-b <filename>", "Name of the Bayes classifier file"},
         {"-c <class>", "Name of the class attribute"},
         {"-h", "Print this message"},
         {"-i <filename>", "Name of the input pattern file"},
         {"-t <varThresh>", "Minimum variance cutoff"}},
        {"Feeds a pattern set to a Bayes classifier for training: a normal",
         "distribution per class (mean vector and full covariance matrix), with",
         "the determinants and inverses of the covariances and the Mahalanobis",
         "distances between the class means.  The trained parameters are written",
         "to a file for later use."},
    };
    return help;
}

}  // namespace

// Requires -i, -b and -c, while -t sets the covariance cutoff. The table size is checked before
// training. An allocation that still fails inside Train gives the same out-of-memory message and
// exit status 1 as a size refused up front.
int main(int argc, char** argv) {
    char* output = nullptr;  // the pattern set's header is appended to it
    const char* className = nullptr;
    const char* input = nullptr;
    // The default cutoff is positive, so small covariance elements are lifted to plus or minus
    // 1e-10 unless -t gives another value.
    float cutoff = 1e-10f;
    KOLV_ReadOptions(argc, argv, "b:c:hi:t:",
                     {{'b', &output}, {'c', &className}, {'i', &input}, {'t', &cutoff}}, Help());
    if (!input || !output || !className) KOLV_ShowHelp(Help());

    KOLV_PatternSet set;
    if (!set.ReadFile(input, className, nullptr)) return 1;
    const int classes = KOLV_TrainingClasses(set, input);
    KOLV_BayesClassifier bayes;
    bool fits = KOLV_FitsInMemory(KOLV_BayesClassifier::TableBytes(classes, set.mPatternSize));
    if (fits) {
        try {
            // False asks for full covariance matrices rather than variances only.
            bayes.Train(set, false, cutoff);
        } catch (const std::bad_alloc&) {
            fits = false;
        } catch (const std::length_error&) {
            fits = false;
        }
    }
    if (!fits) {
        std::fprintf(stderr, "Error: Not enough memory for %d classes on %s\n", classes, input);
        return 1;
    }
    // The classifier records are written first, and the pattern set's ARFF header is then appended
    // to the same file. The order of these two calls fixes the file layout.
    if (!bayes.WriteFile(output)) return 1;
    if (!set.AppendARFFHeaderInfo(output)) return 1;
    return 0;
}

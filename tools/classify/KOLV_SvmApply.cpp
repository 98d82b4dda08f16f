// KOLV_SvmApply: labels a pattern set with a stored two-class support vector
// machine and, given an accuracy threshold, retrains the machine once when
// the set's labels show that it no longer fits.
#include <cstdio>

#include "KOLV_PatternSet.h"
#include "KOLV_SvmClassifier.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_SvmApply",
        {},
        {{"-c <class>", "Name of the class attribute"},
         {"-h", "Print this message"},
         {"-i <filename>", "Name of the input pattern file"},
         {"-s <filename>", "Name of the Support Vector file"},
         {"-o <filename>", "Name of the output file"},
         {"-t <threshold>",
          "For classifying streaming data, a threshold used to see if adjust classifier is "
          "needed"}},
        {"KOLV_SvmClassifierApply classifies the input patterns with the support vectors",
         "generated in KOLV_SvmClassifierTrain."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    KOLV_GrowHeapForGSFImages();
    const char* className = nullptr;
    const char* input = nullptr;
    const char* svFile = nullptr;
    const char* output = nullptr;
    const char* thresholdText = nullptr;
    KOLV_ReadOptions(argc, argv, "c:hi:s:o:t",
                     {{'c', &className},
                      {'i', &input},
                      {'s', &svFile},
                      {'o', &output},
                      {'t', &thresholdText}},
                     Help());
    // The input file, the support vector file, the class name and the output file are required; -t
    // is optional.
    if (!input || !svFile || !className || !output) KOLV_ShowHelp(Help());

    KOLV_SvmClassifier svm;
    if (!svm.ReadFile(svFile)) return 1;

    KOLV_PatternSet set;
    if (!set.ReadFile(input, className, nullptr)) return 1;
    // The labels need a column even when the set came without one.
    if (set.mClassId < 0) set.AddClassAttribute();
    // Each stored support vector holds the features plus one more value, the label, so 10 features
    // need 11 values. With no support vectors the check is skipped, and the error goes to stdout.
    if (svm.mNumSv > 0 && svm.mSvLength != set.mPatternSize + 1) {
        std::printf("Error: support vectors of %s hold %d values, the pattern set needs %d\n",
                    svFile, svm.mSvLength, set.mPatternSize + 1);
        return 1;
    }

    // Class 0 is handed to the machine as -1 while it classifies and retrains; the loop at the end
    // turns every -1 back into 0.
    const int n = set.NumPatterns();
    for (int i = 0; i < n; ++i)
        if (set.GetClass(i) == 0) set.SetClass(i, -1);

    int status = 0;
    svm.Classify(set);
    float accuracy = svm.Accuracy(set);
    std::printf("accuracy is %5.2f %%\n", double(accuracy * 100.0f));
    // Accuracy is a fraction, so the threshold is one too: -t 0.9 against an accuracy of 0.85
    // retrains, and the 85.00 % printed above is the same value times 100.
    if (thresholdText && KOLV_StringToDouble(thresholdText) > double(accuracy)) {
        // A failed retraining still goes on to classify, report and write the output, but the exit
        // status becomes 1.
        if (!svm.ReTrain(set)) status = 1;
        svm.Classify(set);
        float retrained = svm.Accuracy(set);
        std::printf("new accur = %f\n", double(retrained));
    }

    // This also turns every pattern the machine labelled -1 into class 0 in the written set.
    for (int i = 0; i < n; ++i)
        if (set.GetClass(i) == -1) set.SetClass(i, 0);
    if (!set.WriteFile(output, false)) return 1;
    return status;
}

// KOLV_MpmdClassifierTrain: trains a multiple-prototype minimum-distance
// classifier on a pattern set.
#include <cstdio>
#include <new>

#include "KOLV_ClassValues.h"
#include "KOLV_MpmdClassifier.h"
#include "KOLV_PatternSet.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_MpmdClassifierTrain",
        {},
        {{"-c <class>", "Name of the class attribute"},
         {"-h", "Print this message"},
         {"-i <filename>", "Name of the input pattern file"},
         {"-m <filename>", "Name of the MPMD classifier file"},
         {"-p <maxPrototypes>", "Maximum number of prototypes to use"}},
        {"Feeds a pattern set to a multiple prototype minimum distance classifier",
         "for training and writes the trained parameters to a file for later use.",
         "Training starts with one prototype per class (default budget 10; a",
         "budget below the number of classes is raised to it) and adds prototypes",
         "to the class classified worst.  Patterns whose class is negative or not",
         "a number are left out; a class value that is not whole is truncated (1.5",
         "is class 1).  Refinement after an added prototype stops after 1000",
         "passes."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* className = nullptr;
    const char* input = nullptr;
    char* output = nullptr;  // the pattern set's header is appended to it
    int maxPrototypes = 10;
    // -p is read straight into maxPrototypes, so the budget stays 10 when the option is not given.
    KOLV_ReadOptions(argc, argv, "c:hi:m:p:",
                     {{'c', &className}, {'i', &input}, {'m', &output}, {'p', &maxPrototypes}},
                     usage());
    // The input file, the output file and the class name are all required.
    if (!input || !output || !className) KOLV_ShowHelp(usage());

    KOLV_PatternSet set;
    if (!set.ReadFile(input, className, nullptr)) return 1;
    // Counts the classes that take part, with class values truncated to whole numbers.
    const int classes = KOLV_TrainingClasses(set, input, KOLV_ClassRule::Truncated);
    // A budget below the class count cannot give each class its first prototype, so it is raised:
    // -p 3 with 5 classes runs with 5.
    if (maxPrototypes < classes) {
        std::fprintf(stderr, "Warning: -p %d is below the %d classes of %s, using %d\n",
                     maxPrototypes, classes, input, classes);
        maxPrototypes = classes;
    }
    // The tables start with one prototype per class and grow by one at each
    // addition.
    const double perPrototype = double(set.mPatternSize) * 4.0 + 64.0;
    // Estimates the starting tables only: 100 features and 3 classes give 3 * (400 + 64) + 24 =
    // 1416 bytes. Growth during Train is not estimated, and its allocation failures reach the same
    // handler.
    const double bytes = double(classes) * perPrototype + double(classes) * 8.0;
    KOLV_MpmdClassifier classifier;
    try {
        // Throwing here sends a start that does not fit down the same path as a failed allocation
        // inside Train.
        if (!KOLV_FitsInMemory(bytes)) throw std::bad_alloc();
        classifier.Train(set, maxPrototypes);
    } catch (const std::bad_alloc&) {
        // Flushing first keeps Train's progress on stdout ahead of the error on stderr.
        KOLV_FlushStandardOutput();
        // Name the cause: the class tables, or the prototypes (the count the
        // run needed, the first ones or one more than it held, and the
        // feature count).
        const double prototypes = classifier.mNumPrototypes < classes
                                      ? double(classes)
                                      : double(classifier.mNumPrototypes) + 1.0;
        // The class tables are blamed when even 8 bytes per class do not fit. Otherwise, with 5
        // classes and a failure while holding 7 prototypes, 8 are reported; a failure before the
        // first 5 prototypes exist reports 5.
        if (!KOLV_FitsInMemory(double(classes) * 8.0))
            std::fprintf(stderr, "Error: Not enough memory for %d classes on %s\n", classes, input);
        else
            std::fprintf(stderr, "Error: Not enough memory for %.0f prototypes of %d features on %s\n",
                         prototypes, set.mPatternSize, input);
        return 1;
    }
    KOLV_FlushStandardOutput();
    // The parameters are written first, and then the pattern set's header goes onto the same file;
    // a failure of either ends the run with 1.
    if (!classifier.WriteFile(output)) return 1;
    if (!set.AppendARFFHeaderInfo(output)) return 1;
    return 0;
}

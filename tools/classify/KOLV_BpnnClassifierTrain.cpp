// KOLV_BpnnClassifierTrain: trains a back-propagation neural network
// classifier (one hidden layer of twice the feature count, one output per
// class) on a pattern set.
#include <cstdio>
#include <new>

#include "KOLV_ClassValues.h"
#include "KOLV_Network.h"
#include "KOLV_PatternSet.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_BpnnClassifierTrain",
        {},
        {{"-c <class>", "Name of the class attribute"},
         {"-h", "Print this message"},
         {"-i <filename>", "Name of the input pattern file"},
         {"-l <rate>", "Learning rate - 0.01 to 1.0"},
         {"-n <filename>", "Name of the neural net file"},
         {"-t <iterations>", "Number of training iterations"}},
        {"Feeds a pattern set to a back-propagation neural network classifier for",
         "training and writes the trained parameters to a file for later use.  The",
         "network has one hidden layer of twice as many neurons as features and one",
         "output per class (targets +1 for the pattern's class, -1 otherwise); it is",
         "trained in batches, by default 200 times at rate 0.5.  Patterns whose class",
         "is negative or not a number are left out; a class value that is not whole",
         "is truncated (1.5 is class 1)."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* className = nullptr;
    const char* input = nullptr;
    char* output = nullptr;  // the pattern set's header is appended to it
    float rate = 0.5f;
    int epochs = 200;
    KOLV_ReadOptions(argc, argv, "c:hi:l:n:t:",
                     {{'c', &className}, {'i', &input}, {'l', &rate}, {'n', &output}, {'t', &epochs}},
                     usage());
    if (!input || !output || !className) KOLV_ShowHelp(usage());

    KOLV_PatternSet set;
    if (!set.ReadFile(input, className, nullptr)) return 1;
    const int features = set.mPatternSize;
    const int classes = KOLV_TrainingClasses(set, input, KOLV_ClassRule::Truncated);
    // Weights, adjustments and inputs of the hidden and output neurons (the
    // adjustments are summed in double: 16 bytes a weight).
    const double bytes = 16.0 * (2.0 * features * features + 2.0 * features * double(classes)) +
                         64.0 * (2.0 * features + double(classes));
    try {
        if (!KOLV_FitsInMemory(bytes) || 2.0 * features > 2147483647.0) throw std::bad_alloc();
        const int sizes[3] = {features, 2 * features, classes};
        KOLV_Network network(2, sizes);
        network.Train(set, epochs, rate);
        if (!network.WriteFile(output)) return 1;
    } catch (const std::bad_alloc&) {
        // Name the cause: the hidden layer, whose size grows with the square
        // of the feature count (twice as many neurons as features, a weight
        // per feature each), or else the classes' output layer.
        const double hidden = 16.0 * 2.0 * features * features + 64.0 * 2.0 * features;
        if (!KOLV_FitsInMemory(hidden) || 2.0 * features > 2147483647.0)
            std::fprintf(stderr,
                         "Error: Not enough memory for a hidden layer of %.0f neurons of %d features "
                         "on %s\n",
                         2.0 * features, features, input);
        else
            std::fprintf(stderr, "Error: Not enough memory for %d classes on %s\n", classes, input);
        return 1;
    }
    if (!set.AppendARFFHeaderInfo(output)) return 1;
    return 0;
}

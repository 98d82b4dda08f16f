// KOLV_BayesNetworkTrain: learns the conditional probability tables of a
// Bayesian belief network of given structure from a pattern set.
#include <cstdio>
#include <new>

#include "KOLV_BayesNetwork.h"
#include "KOLV_PatternSet.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& usage() {
    static const KOLV_HelpText help = {
        "KOLV_BayesNetworkTrain",
        {},
        {{"-b <filename>", "Name of the Bayes Network file"},
         {"-h", "Print this message"},
         {"-i <filename>", "Name of the input pattern file"},
         {"-p", "Print the network in readable form"},
         {"-s <filename>", "Name of the structure file"},
         {"-t", "Perform consistency test"}},
        {"Feeds a pattern set to a Bayesian belief network for training and writes",
         "the trained parameters, a set of conditional probability tables, to a",
         "file for later use.  Every attribute is a node; each line of the",
         "structure file holding exactly two attribute names is an arc from the",
         "first (parent) to the second (child).  Attribute values are category",
         "indices.  The consistency test prints every combination of all",
         "categories, however many there are.  An unreadable structure file",
         "trains a network without arcs, writes it and ends with status 1."},
    };
    return help;
}

}  // namespace

// Reads the pattern set with the class attribute "none", trains the network of the structure file
// on it, prints and tests it on request, then writes the network file and appends the pattern
// set's ARFF header to that same file; any failing step ends the program with status 1.
int main(int argc, char** argv) {
    char* output = nullptr;  // the pattern set's header is appended to it
    const char* input = nullptr;
    const char* structure = nullptr;
    bool print = false, test = false;
    KOLV_ReadOptions(argc, argv, "b:hi:ps:t",
                     {{'b', &output}, {'i', &input}, {'p', &print}, {'s', &structure}, {'t', &test}},
                     usage());
    // All three file names are required; help is shown when any of them is missing.
    if (!input || !output || !structure) KOLV_ShowHelp(usage());

    KOLV_PatternSet set;
    if (!set.ReadFile(input, "none", nullptr)) return 1;
    KOLV_BayesNetwork network;
    // Starts true and is handed to Train by address; by the usage text an unreadable structure
    // file still trains a network without arcs, so the run goes on to write its output and this
    // flag alone turns the final status into 1.
    bool structureRead = true;
    try {
        if (!network.Train(set, structure, &structureRead)) return 1;
    } catch (const std::bad_alloc&) {
        // A failed allocation while training is reported against the input file and ends with
        // status 1 instead of leaving main as an exception.
        std::fprintf(stderr, "Error: Not enough memory for the network of %s\n", input);
        return 1;
    }
    if (print) network.Print(set);
    if (test) network.Test(set);
    KOLV_FlushStandardOutput();
    if (!network.WriteFile(output)) return 1;
    // The header goes after the network in the same file, so it can only be appended once
    // WriteFile has created that file.
    if (!set.AppendARFFHeaderInfo(output)) return 1;
    return structureRead ? 0 : 1;
}

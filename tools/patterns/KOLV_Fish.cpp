// KOLV_Fish: the fish sample data set of five nominal attributes.
#include <cstdlib>

#include "KOLV_SampleData.h"
#include "KOLV_Tool.h"

namespace {

const KOLV_HelpText& Help() {
    static const KOLV_HelpText help = {
        "KOLV_Fish",
        {},
        {{"-h", "Print this message"},
         {"-o <filename>", "Name of the output ARFF file"},
         {"-p <records>", "Number of records (default 1000)"},
         {"-s <seed>", "Seed of the random numbers (default 1)"}},
        {"Draws records of season, locale, lightness, thickness and fish from",
         "fixed conditional probabilities (the fish depends on season and",
         "locale, lightness and thickness on the fish) and writes them as ARFF",
         "text."},
    };
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    const char* output = nullptr;
    int records = 1000;
    int seed = 1;
    KOLV_ReadOptions(argc, argv, "ho:p:s:", {{'o', &output}, {'p', &records}, {'s', &seed}},
                     Help());
    // Only the output name is required. Records default to 1000 and the seed to 1.
    if (!output) KOLV_ShowHelp(Help());
    // Seeding std::rand just before KOLV_Fish means that any draws it takes from std::rand repeat
    // for a given seed and record count.
    std::srand(unsigned(seed));
    // A true result from KOLV_Fish becomes exit status 0, and false becomes 1.
    return KOLV_Fish(output, records) ? 0 : 1;
}

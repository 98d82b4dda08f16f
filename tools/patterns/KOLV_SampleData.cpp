/*
 * Generates two sample data sets from the C library's rand(). The first is a pattern set of
 * uniform points in a rectangle, classed by the line y = x. The second is an ARFF text file of
 * fish records drawn from fixed probability tables. Uniform turns each rand() result into a
 * double, and Choose turns a table of category probabilities into one drawn index. Each fish
 * record draws season and locale first, then the fish from those two, then lightness and thickness
 * from the fish, so the order of rand() calls in a record is fixed.
 */
#include "KOLV_SampleData.h"

#include <cstdio>
#include <cstdlib>

#include "KOLV_Tool.h"

namespace {

double Uniform() { return std::rand() / 2147483647.0; }

const char* const kSeasons[] = {"Winter", "Spring", "Summer", "Autumn"};
const char* const kLocales[] = {"NorthAtlantic", "SouthAtlantic"};
const char* const kLightness[] = {"Light_", "Medium", "Dark__"};
const char* const kThickness[] = {"Wide", "Thin"};
const char* const kFish[] = {"Salmon_", "SeaBass"};

// Each table row sums to 1, so Choose normally returns from inside its loop.
const double kSeasonProb[] = {0.25, 0.25, 0.25, 0.25};
const double kLocaleProb[] = {0.6, 0.4};
// Salmon_ / SeaBass by season, then locale.
const double kFishProb[4][2][2] = {
    {{0.5, 0.5}, {0.7, 0.3}},
    {{0.6, 0.4}, {0.8, 0.2}},
    {{0.4, 0.6}, {0.1, 0.9}},
    {{0.2, 0.8}, {0.3, 0.7}},
};
// Indexed by fish: row 0 for Salmon_, row 1 for SeaBass.
const double kLightnessProb[2][3] = {{0.6, 0.2, 0.2}, {0.2, 0.3, 0.5}};
const double kThicknessProb[2][2] = {{0.3, 0.7}, {0.6, 0.4}};

}  // namespace

KOLV_PatternSet KOLV_Polynomial(int n, double xlo, double xhi, double ylo, double yhi) {
    // A negative count gives an empty set.
    KOLV_PatternSet set(2, n < 0 ? 0 : n);
    for (int i = 0; i < set.NumPatterns(); ++i) {
        double x = Uniform() * (xhi - xlo) + xlo;
        double y = Uniform() * (yhi - ylo) + ylo;
        // Each row holds the two features, then the class at index 2.
        float* row = set.mPatterns[i].get();
        row[0] = float(x);
        row[1] = float(y);
        // The comparison is made in doubles before rounding to float, so a point whose two floats
        // are equal can still be class 1.
        row[2] = y > x ? 1.0f : 0.0f;
    }
    return set;
}

int Choose(const double* probabilities, int count) {
    double u = Uniform();
    double sum = 0.0;
    for (int c = 0; c < count; ++c) {
        sum += probabilities[c];
        // Example: for 0.6, 0.4 and u = 0.7, the sum 0.6 falls short and 1.0 reaches u, so index 1
        // is returned.
        if (sum >= u) return c;
    }
    // Reached only when the running sum stays below u.
    return count - 1;
}

bool KOLV_Fish(const char* path, int records) {
    FILE* out = std::fopen(path, "w");
    if (!out) {
        std::fprintf(stderr, "Error: Could not open file %s for write\n", path);
        return false;
    }
    std::fputs("@relation fish\n\n", out);
    std::fputs("@attribute season {Winter, Spring, Summer, Autumn}\n", out);
    std::fputs("@attribute locale {NorthAtlantic, SouthAtlantic}\n", out);
    std::fputs("@attribute lightness {Light_, Medium, Dark__}\n", out);
    std::fputs("@attribute thickness {Wide, Thin}\n", out);
    std::fputs("@attribute fish {Salmon_, SeaBass}\n", out);
    std::fputs("\n@data\n", out);
    for (int r = 0; r < records; ++r) {
        // Drawn from the cause to its effects, written with the fish last.
        int season = Choose(kSeasonProb, 4);
        int locale = Choose(kLocaleProb, 2);
        // The row for this season and locale gives the chances of Salmon_ and SeaBass.
        int fish = Choose(kFishProb[season][locale], 2);
        int lightness = Choose(kLightnessProb[fish], 3);
        int thickness = Choose(kThicknessProb[fish], 2);
        std::fprintf(out, "%s, %s, %s, %s, %s\n", kSeasons[season], kLocales[locale],
                     kLightness[lightness], kThickness[thickness], kFish[fish]);
        // Stops at the first write error; KOLV_FinishWriting then reports the failure and returns
        // false.
        if (std::ferror(out)) break;
    }
    return KOLV_FinishWriting(out, path);
}

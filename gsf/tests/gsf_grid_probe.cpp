// Loads the ancillary grids as the environment of this process finds them
// and prints grid values, so the tests can watch the once-per-process search
// (and the fatal ends) from outside.
//
//   gsf_grid_probe new LAT LON [LAT LON ...]   four GSFAncillary values per position
//   gsf_grid_probe new_grid GRID LAT LON       one GSFAncillary value
//   gsf_grid_probe old LAT LON                 four FetchAncillary values
//   gsf_grid_probe old_olson PATH LAT LON      GSFInitializeOlsonEcosystem, FetchOlsonEcosystem
//   gsf_grid_probe old_terrain PATH LAT LON    GSFInitializeTerrain, FetchTerrain
//   gsf_grid_probe old_terrain_unset LAT LON   FetchTerrain without initialising
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "GSF.h"

namespace {

float Arg(char** argv, int i) {
    return static_cast<float>(atof(argv[i]));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* mode = argv[1];
    if (!strcmp(mode, "new")) {
        GSFAncillaryReadFiles();
        printf("loaded\n");
        for (int i = 2; i + 1 < argc; i += 2) {
            float lat = Arg(argv, i), lon = Arg(argv, i + 1);
            // Fetched in grid order, so a missing grid ends the run at its turn.
            int olson = GSFAncillaryFetchPixelOlsonEcosystem(lat, lon);
            int water = GSFAncillaryFetchPixelWaterPercentage(lat, lon);
            int igbp = GSFAncillaryFetchPixelIGBPEcosystem(lat, lon);
            int terrain = GSFAncillaryFetchPixelTerrainType(lat, lon);
            printf("%d %d %d %d\n", olson, water, igbp, terrain);
        }
    } else if (!strcmp(mode, "new_grid") && argc == 5) {
        GSFAncillaryReadFiles();
        printf("loaded\n");
        int grid = atoi(argv[2]);
        float lat = Arg(argv, 3), lon = Arg(argv, 4);
        unsigned char (*fetch[4])(float, float) = {
            GSFAncillaryFetchPixelOlsonEcosystem, GSFAncillaryFetchPixelWaterPercentage,
            GSFAncillaryFetchPixelIGBPEcosystem, GSFAncillaryFetchPixelTerrainType};
        if (grid < 0 || grid > 3) return 2;
        printf("%d\n", fetch[grid](lat, lon));
    } else if (!strcmp(mode, "old") && argc == 4) {
        float lat = Arg(argv, 2), lon = Arg(argv, 3);
        for (int grid = 0; grid < 4; ++grid) {
            unsigned char v = FetchAncillary(grid, lat, lon);
            printf(grid < 3 ? "%d " : "%d\n", v);
        }
    } else if ((!strcmp(mode, "old_olson") || !strcmp(mode, "old_terrain")) && argc == 5) {
        bool olson = !strcmp(mode, "old_olson");
        if (olson)
            GSFInitializeOlsonEcosystem(argv[2]);
        else
            GSFInitializeTerrain(argv[2]);
        float lat = Arg(argv, 3), lon = Arg(argv, 4);
        printf("%d\n", olson ? FetchOlsonEcosystem(lat, lon) : FetchTerrain(lat, lon));
    } else if (!strcmp(mode, "old_terrain_unset") && argc == 4) {
        printf("%d\n", FetchTerrain(Arg(argv, 2), Arg(argv, 3)));
    } else {
        return 2;
    }
    return 0;
}

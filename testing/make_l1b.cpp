// make_l1b: writes a synthetic MODIS Level 1B granule for tests and demos.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "l1b_generator.h"

namespace {

// Prints the option summary to standard error and ends the process with status 1; every malformed
// command line ends here, so main never goes on with a half-read option.
void usage(const char* program) {
    fprintf(stderr,
            "Program: %s\n"
            "Options:\n"
            "  -o <file>            output file\n"
            "  -d <directory>       output directory; the file is named like a product\n"
            "                       (MOD021KM.A2009061.1030.hdf)\n"
            "  -res <metres>        1000 (default), 500, 250 or 5000\n"
            "  -subset              1 km subset product (EV_1KM_SUBSET)\n"
            "  -scans <n>           scans (default 2)\n"
            "  -frames <n>          earth view frames (default 20)\n"
            "  -db                  direct-broadcast file: no core metadata\n"
            "  -special             special values at line 0, pixels 0-3 of every band\n"
            "  -badnav <row,col>    bad navigation point (flag set, latitude 999); repeatable\n"
            "  -omit <name>         leave out a data set, global attribute or Vdata; repeatable\n"
            "  -no_solar_zenith     leave out SolarZenith\n"
            "  -no_gflags           leave out gflags\n"
            "  -no_swath_metadata   leave out the Level 1B Swath Metadata Vdata\n"
            "  -date <YYYY-MM-DD>   granule date (default 2009-03-02)\n"
            "  -time <hh:mm:ss>     start time (default 10:30:00)\n"
            "  -end <hh:mm:ss>      end time (default 10:35:00)\n"
            "  -platform <name>     Terra (default), AM-1, Aqua, other; none leaves it out\n"
            "  -esd <distance>      Earth-Sun distance (default 0.99)\n"
            "  -lat <deg> -lon <deg> position of the granule's middle (default 35, -100)\n"
            "Description:\n"
            "  Writes a small MODIS Level 1B granule (HDF4) with the products' data set\n"
            "  names, types and attributes, and prints the name of the file written.\n",
            program);
    exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    kolv_test::L1BOptions o;
    std::string output, directory;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the current option and advances i past it, so the loop does not
        // read the value as an option; when no argument follows, usage ends the run instead.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage(argv[0]);
            return argv[++i];
        };
        if (a == "-o")
            output = value();
        else if (a == "-d")
            directory = value();
        else if (a == "-res")
            o.resolution = atoi(value());
        else if (a == "-subset")
            o.subset = true;
        else if (a == "-scans")
            o.scans = atoi(value());
        else if (a == "-frames")
            o.frames = atoi(value());
        else if (a == "-db")
            o.directBroadcast = true;
        else if (a == "-special")
            o.specialValues = true;
        else if (a == "-badnav") {
            int r = 0, c = 0;
            // "-badnav 3,4" gives row 3, column 4; anything without two comma-separated integers
            // ends in usage rather than adding a point.
            if (sscanf(value(), "%d,%d", &r, &c) != 2) usage(argv[0]);
            o.badNavigation.push_back({r, c});
        } else if (a == "-omit")
            o.omit.push_back(value());
        else if (a == "-no_solar_zenith")
            o.omit.push_back("SolarZenith");
        else if (a == "-no_gflags")
            o.omit.push_back("gflags");
        else if (a == "-no_swath_metadata")
            o.omit.push_back("Level 1B Swath Metadata");
        else if (a == "-date")
            o.date = value();
        else if (a == "-time")
            o.time = value();
        else if (a == "-end")
            o.endTime = value();
        else if (a == "-platform") {
            o.platform = value();
            // "none" becomes the empty platform, which the options take as leaving the platform
            // out.
            if (o.platform == "none") o.platform.clear();
        } else if (a == "-esd")
            o.earthSunDistance = static_cast<float>(atof(value()));
        else if (a == "-lat")
            o.centreLat = static_cast<float>(atof(value()));
        else if (a == "-lon")
            o.centreLon = static_cast<float>(atof(value()));
        else
            usage(argv[0]);
    }
    // Exactly one of -o and -d must be given: both or neither ends in usage.
    if (output.empty() == directory.empty()) usage(argv[0]);
    // With -d the file name follows the product pattern; for example, the default options give
    // "<directory>/MOD021KM.A2009061.1030.hdf", day 61 being 2 March 2009.
    if (output.empty()) output = directory + "/" + kolv_test::L1BFileName(o);
    std::string error;
    // A failed write prints the path and the generator's reason, and returns 1, the same status
    // usage gives.
    if (!kolv_test::WriteL1B(output, o, &error)) {
        fprintf(stderr, "Error: %s: %s\n", output.c_str(), error.c_str());
        return 1;
    }
    // The path written is the only line on standard output, so a calling script can capture it.
    printf("%s\n", output.c_str());
    return 0;
}

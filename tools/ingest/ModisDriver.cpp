/*
 * Handles the tool's command line, derives the output and temporary file names, reads one MODIS
 * Level 1B granule into a ModisIngest, and plans the output channels. ProcessCommandLine fills a
 * CommandLineInfo and the radiance flag. ModisReadInput opens the file through ModisHdfInput, then
 * reads the Earth-Sun distance, the granule metadata (the CoreMetadata.0 text, or for direct
 * broadcast the file name and global attributes), the scan counts, the navigation grids
 * interpolated to data rows, the solar zenith, the scan times and the band records, in that order.
 * ModisPlanChannels runs on the filled ingest: band channels first, then the 3.75 micrometre
 * reflectance, then the special channels, which ModisComputeSpecial evaluates line by line. The
 * one shared state is gOpenInput, which an exit handler closes.
 */
#include "ModisDriver.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <mfhdf.h>

#include "GSF.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_SameFile.h"
#include "ModisCalibration.h"
#include "ModisHdf.h"
#include "ModisNavigation.h"

// ---------------------------------------------------------------------------
// Command line

namespace {

// What the next plain word is taken as: nothing (a usage error), one input path, a run of inputs
// whose last is the base, the output name, or one more application of the last flag.
enum ParseState { kNone, kInput, kBaseInput, kOutput, kFlag };

// Options that take no value, and what each sets.  A flag that stays open
// takes the plain words after it too (setting the same again); after the
// others a plain word is a usage error.
struct FlagOption {
    const char* name;
    // Gets the radiance flag as its own argument because that flag lives outside CommandLineInfo.
    void (*set)(CommandLineInfo& info, int& radianceOnly);
    // When true, every following plain word applies set again, until -i, -ib, -o or another flag;
    // when false, the next plain word is a usage error.
    bool staysOpen;
};

// Searched in full for every word with strcmp, so names match only whole: "-sc" never matches
// "-sc_one_byte".
const FlagOption kFlagOptions[] = {
    {"-one_byte", [](CommandLineInfo& i, int&) { i.VisBytes = i.TirBytes = 1; }, false},
    {"-two_bytes", [](CommandLineInfo& i, int&) { i.VisBytes = i.TirBytes = 2; }, false},
    {"-vis_one_byte", [](CommandLineInfo& i, int&) { i.VisBytes = 1; }, false},
    {"-vis_two_bytes", [](CommandLineInfo& i, int&) { i.VisBytes = 2; }, false},
    {"-tir_one_byte", [](CommandLineInfo& i, int&) { i.TirBytes = 1; }, false},
    {"-tir_two_bytes", [](CommandLineInfo& i, int&) { i.TirBytes = 2; }, false},
    {"-sc", [](CommandLineInfo& i, int&) { i.SpecialChannels = 1; }, false},
    {"-sc_one_byte",
     [](CommandLineInfo& i, int&) {
         // The byte-size options for special channels also turn special channels on, so
         // "-sc_two_bytes" alone is enough.
         i.SpecialChannels = 1;
         i.SpecialBytes = 1;
     },
     false},
    {"-sc_two_bytes",
     [](CommandLineInfo& i, int&) {
         // Same as -sc_one_byte, with two-byte storage.
         i.SpecialChannels = 1;
         i.SpecialBytes = 2;
     },
     false},
    {"-check_latlon", [](CommandLineInfo& i, int&) { i.CheckLatLon = 1; }, false},
    {"-full_res_only", [](CommandLineInfo& i, int&) { i.FullResOnly = 1; }, false},
    {"-keep_all_res", [](CommandLineInfo& i, int&) { i.FullResOnly = 0; }, false},
    {"-multi_res", [](CommandLineInfo& i, int&) { i.MultiRes = 1; }, true},
    {"-same_res", [](CommandLineInfo& i, int&) { i.MultiRes = 0; }, true},
    {"-save_temp", [](CommandLineInfo& i, int&) { i.SaveTemp = 1; }, true},
    {"-radiance", [](CommandLineInfo&, int& radianceOnly) { radianceOnly = 1; }, true},
    {"-ch20_ref", [](CommandLineInfo& i, int&) { i.Ch20RefFlag = 1; }, true},
    {"-overwrite", [](CommandLineInfo& i, int&) { i.PromptOverwrite = 0; }, true},
};

// Grows InputFiles and NumInputs together, and refuses any path past MODIS_MAX_INPUTS by flagging
// a usage error and returning false.
bool AddInput(CommandLineInfo& info, const char* word) {
    if (info.NumInputs >= MODIS_MAX_INPUTS) {
        printf("error: more than %d input files\n", MODIS_MAX_INPUTS);
        info.UsageError = 1;
        return false;
    }
    info.InputFiles.push_back(word);
    ++info.NumInputs;
    return true;
}

}  // namespace

// Words are read left to right. -i, -ib and -o only open a state and are never taken as values. A
// flag name is recognised and applied in the same pass, because it sets the kFlag state just
// before the switch runs. For example, "-i a.hdf -multi_res b -o out" adds a.hdf, sets MultiRes by
// the flag, sets it again for "b" since -multi_res stays open, and takes "out" as the output. A
// usage error does not stop parsing, so later words still take effect.
void ProcessCommandLine(int argc, char** argv, CommandLineInfo& info, int& radianceOnlyFlag) {
    info.ArgCount = argc;
    info.ArgVector = argv;
    ParseState state = kNone;
    // Kept across words so that a flag that stays open can apply its setter again to each plain
    // word after it.
    const FlagOption* flag = nullptr;  // the last flag named
    // Set once the input limit is hit, so later surplus inputs neither print again nor change
    // BaseInput.
    bool tooMany = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (strcmp(word, "-i") == 0) {
            state = kInput;
            continue;
        }
        if (strcmp(word, "-ib") == 0) {
            state = kBaseInput;
            continue;
        }
        if (strcmp(word, "-o") == 0) {
            state = kOutput;
            continue;
        }
        const FlagOption* named = nullptr;
        for (const FlagOption& option : kFlagOptions)
            if (strcmp(word, option.name) == 0) named = &option;
        // A flag name always wins over the open state: in "-i -radiance" the word applies
        // -radiance, and -i gets no path.
        if (named) {
            flag = named;
            state = kFlag;
        }
        switch (state) {
            // A plain word with no state open, such as one after a flag that does not stay open,
            // is a usage error.
            case kNone:
                info.UsageError = 1;
                break;
            case kInput:
                // Only the first surplus input is reported.
                if (!tooMany && !AddInput(info, word)) tooMany = true;
                state = kNone;
                break;
            // This state stays open: "-ib a b" adds a and b as inputs 0 and 1, and the base ends
            // as 1, the last one added.
            case kBaseInput:
                // Every further plain word is one more input, the base in turn.
                if (!tooMany && !AddInput(info, word)) tooMany = true;
                if (!tooMany) info.BaseInput = info.NumInputs - 1;
                break;
            case kOutput:
                info.OutputFile = word;
                state = kNone;
                break;
            case kFlag:
                flag->set(info, radianceOnlyFlag);
                if (!flag->staysOpen) state = kNone;
                break;
        }
    }
    // -1 here means neither -full_res_only nor -keep_all_res was given; the default then follows
    // the input count, e.g. two inputs give 1.
    if (info.FullResOnly == -1) info.FullResOnly = info.NumInputs >= 2 ? 1 : 0;
    if (info.NumInputs == 0 || info.OutputFile.empty()) info.UsageError = 1;
    // Applied after the whole loop, so -radiance drops the 3.75 micrometre channel whichever order
    // the two options come in.
    if (radianceOnlyFlag) info.Ch20RefFlag = 0;
}

// Prints the usage text; the -check_latlon line shows the current LatLonErrorMax.
void PrintCommandLineOptions(const char* program) {
    printf("\n");
    printf("Usage: %s [-i | -ib <HDF level 1B input file>] [-o <GSF output file name>]\n", program);
    printf("          [-one_byte] [-two_bytes] [-sc]\n");
    printf("          [-vis_one_byte] [-vis_two_bytes]\n");
    printf("          [-tir_one_byte] [-tir_two_bytes]\n");
    printf("          [-sc_one_byte] [-sc_two_bytes]\n");
    printf("          [-check_latlon]\n");
    printf("          [-full_res_only]\n");
    printf("          [-keep_all_res]\n");
    printf("          [-multi_res]\n");
    printf("          [-same_res]\n");
    printf("          [-save_temp]\n");
    printf("          [-radiance]\n");
    printf("          [-ch20_ref]\n");
    printf("          [-overwrite]\n");
    printf("\n");
    printf("Required parameters:\n");
    printf("    -i <HDF level 1B input file> (must specify at least one)\n");
    printf("    -o <GSF output file name>\n");
    printf("\nOptional Parameters:\n");
    printf(
        "    -ib <HDF level 1B input file> file to use for base resolution (default first -i "
        "file)\n");
    printf("    -one_byte      scale all output channels to one byte precision\n");
    printf("    -two_bytes     scale all output channels to two byte precision (default)\n");
    printf("    -vis_one_byte  scale reflective (vis) band channels to one byte precision\n");
    printf(
        "    -vis_two_bytes scale reflective (vis) band channels to two byte precision "
        "(default)\n");
    printf("    -tir_one_byte  scale emissive (tir) band channels to one byte precision\n");
    printf(
        "    -tir_two_bytes scale emissive (tir) band channels to two byte precision "
        "(default)\n");
    printf("    -sc            add special channels (differences and ratios of bands)\n");
    printf("    -sc_one_byte   add special channels scaled to one byte precision\n");
    printf("    -sc_two_bytes  add special channels scaled to two byte precision (default)\n");
    printf("    -check_latlon  exit if too many lat/lons are invalid (currently %d)\n",
           LatLonErrorMax);
    printf(
        "    -full_res_only  only write full resolution bands to output file - i. e. do not "
        "write\n");
    printf(
        "    \t    \t    \t  500 m or 250 m degraded bands in 1km file (default for multiple "
        "input files)\n");
    printf("    -keep_all_res  write degraded bands too (default for one input file)\n");
    printf("    -multi_res     merge several input files into a composite GSF file (default)\n");
    printf(
        "    -same_res      merge several input files into one GSF file at the base "
        "resolution\n");
    printf("    -save_temp     keep the temporary GSF files of several input files\n");
    printf(
        "    -radiance output channels as radiance values (not reflectance and brightness "
        "temp)\n");
    printf("    -ch20_ref      add the 3.75 micron reflectance channel (1 km data)\n");
    printf("    -overwrite do not prompt for overwrite of existing output file\n");
    printf("\n");
}

// Appends ".gsf" only when the text ".gsf" appears nowhere in the name: "out" becomes "out.gsf",
// while "out.gsf.bak" is kept as is.
std::string ModisOutputName(const std::string& name) {
    if (name.find(".gsf") == std::string::npos) return name + ".gsf";
    return name;
}

// ---------------------------------------------------------------------------
// Names

namespace {

// Removes every trailing slash but keeps a lone "/", printing each removal: "a//" prints twice and
// ends as "a".
void RemoveTrailingSlashes(std::string& path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
        printf("trailing slash removed: %s\n", path.c_str());
    }
}

}  // namespace

// Mode 2 gives the last path component; any other mode gives the directory part. "/data/x.hdf/"
// gives "x.hdf" in mode 2 and "/data" in mode 1. A name with no slash gives "." in mode 1 and the
// name itself otherwise.
std::string tb_name(const std::string& original, int mode) {
    std::string path = original;
    RemoveTrailingSlashes(path);
    // The root has no separate name and no parent, so both modes return it.
    if (path == "/") return path;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return mode == 1 ? std::string(".") : path;
    if (mode == 2) return path.substr(slash + 1);
    // A path like "/x" has its only slash at 0, and its directory is the root rather than an empty
    // string.
    std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
    // Cleans a directory part that ended in doubled slashes, e.g. "a//b" gives "a/" and then "a".
    RemoveTrailingSlashes(dir);
    return dir;
}

// The temporary file sits in the output's directory and is named after the input's base name, cut
// at the first ".hdf" and given ".gsf". Input "/in/MOD021KM.A.hdf" with output "/out/x.gsf" gives
// "/out/MOD021KM.A.gsf". A base name without ".hdf" simply gets ".gsf" appended.
std::string ModisTemporaryName(const std::string& input, const std::string& output) {
    std::string base = tb_name(input, 2);
    size_t hdf = base.find(".hdf");
    if (hdf == std::string::npos)
        base += ".gsf";
    else
        base = base.substr(0, hdf) + ".gsf";
    std::string dir = tb_name(output, 1);
    // Keeps a root output directory from giving "//name".
    if (dir == "/") return "/" + base;
    return dir + "/" + base;
}

// Compares each temporary with the output and with every earlier temporary, and stops at the first
// clash with a message and -1. inputs is indexed in parallel with temporaries, so it needs at
// least as many entries.
int ModisCheckTemporaryNames(const std::vector<std::string>& inputs,
                             const std::vector<std::string>& temporaries,
                             const std::string& output) {
    namespace fs = std::filesystem;
    // Makes paths comparable by making them absolute and removing "." and ".." lexically; if the
    // current directory cannot be read, the path is normalised as given.
    auto normal = [](const std::string& path) {
        std::error_code ec;
        fs::path absolute = fs::absolute(fs::path(path), ec);
        if (ec) absolute = fs::path(path);
        return absolute.lexically_normal();
    };
    // A merge writes its output and then removes the temporaries: an output
    // that is a temporary through a link would be removed with them.
    auto same = [&normal](const std::string& a, const std::string& b) {
        return normal(a) == normal(b) || KOLV_SameOutput(a.c_str(), b.c_str());
    };
    for (size_t i = 0; i < temporaries.size(); ++i) {
        if (same(temporaries[i], output)) {
            printf("error: temporary file %s of input %s is the output file\n",
                   temporaries[i].c_str(), inputs[i].c_str());
            return -1;
        }
        for (size_t j = 0; j < i; ++j) {
            if (same(temporaries[j], temporaries[i])) {
                printf("error: inputs %s and %s have the same temporary file %s\n",
                       inputs[j].c_str(), inputs[i].c_str(), temporaries[i].c_str());
                return -1;
            }
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Metadata

bool getOneTextObjectValue(const char* object, const char* text, std::string& value) {
    // Finds the first occurrence of the object text anywhere, then the first "VALUE" after it and
    // the first '=' after that. The value is the next whitespace-free word, with an opening quote
    // skipped. For example, 'VALUE = "MOD021KM"' gives MOD021KM.
    const char* at = strstr(text, object);
    if (!at) {
        printf("getOneTextObjectValue: cannot find attribute %s\n", object);
        return false;
    }
    at = strstr(at, "VALUE");
    if (!at) {
        printf("getOneTextObjectValue: cannot find value for attribute %s\n", object);
        return false;
    }
    at = strchr(at, '=');
    if (!at) {
        printf("getOneTextObjectValue: cannot find = value for attribute %s\n", object);
        return false;
    }
    ++at;
    while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r' || *at == '\f' || *at == '\v')
        ++at;
    if (*at == '"') ++at;
    value.clear();
    while (*at && !strchr(" \t\n\r\f\v", *at) && value.size() < 255) value += *at++;
    size_t quote = value.find('"');
    // Cuts off the closing quote and anything after it inside the word.
    if (quote != std::string::npos) value.resize(quote);
    return true;
}

namespace {

// Month lengths of a common year; callers add February 29 themselves.
const int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Reads exactly count decimal digits starting at from. It fails when the text is too short or a
// character is not a digit, and leaves *value unchanged on failure.
bool Digits(const std::string& text, size_t from, size_t count, int* value) {
    if (text.size() < from + count) return false;
    int v = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

}  // namespace

// Day of the year: the lengths of the months before, plus the day, plus one from March on in years
// divisible by 4. For example, 1 March 2024 gives 31 + 28 + 1 + 1 = 61. A month above 12 adds all
// twelve months.
int mmddyy_to_jday(int month, int day, int year) {
    int jday = day;
    for (int m = 1; m < month && m <= 12; ++m) jday += kDaysInMonth[m - 1];
    if (year % 4 == 0 && month >= 3) ++jday;
    return jday;
}

// Expects digits at positions 0-3, 5-6 and 8-9, as in "2020-02-29"; the separators are not
// checked. The day is checked against the month length, so "2021-02-29" is refused while
// "2020-02-29" gives day of year 60. Outputs are written only on success.
bool ModisParseDate(const std::string& text, int* year, int* month, int* day, int* jday) {
    int y = 0, m = 0, d = 0;
    bool ok = Digits(text, 0, 4, &y) && Digits(text, 5, 2, &m) && Digits(text, 8, 2, &d) &&
              y >= 1 && m >= 1 && m <= 12 && d >= 1;
    if (ok) {
        int days = kDaysInMonth[m - 1] + (m == 2 && y % 4 == 0 ? 1 : 0);
        ok = d <= days;
    }
    if (!ok) {
        printf("error: invalid date %s\n", text.c_str());
        return false;
    }
    *year = y;
    *month = m;
    *day = d;
    *jday = mmddyy_to_jday(m, d, y);
    return true;
}

// Turns "hh:mm:ss" into hours: "13:30:36" gives 13 + 0.5 + 0.01 = 13.51. Missing minutes or
// seconds count as zero, and text without a leading number gives 0.
float ModisTimeHours(const std::string& text) {
    float h = 0.0f, m = 0.0f, s = 0.0f;
    const char* p = text.c_str();
    char* end = nullptr;
    h = strtof(p, &end);
    if (*end == ':') {
        m = strtof(end + 1, &end);
        if (*end == ':') s = strtof(end + 1, &end);
    }
    return h + m / 60.0f + s / 3600.0f;
}

// Accepts only eight-character MOD or MYD names and reads the resolution from the suffix. For
// example, "MYD02HKM" gives 500 and not subsetted, and "MOD02SS1" gives 1000 and subsetted.
bool ModisShortNameResolution(const std::string& name, float* resolution, int* subsetted) {
    struct Row {
        const char* suffix;
        float resolution;
        int subsetted;
    };
    static const Row kRows[] = {
        {"021KM", 1000.0f, 0}, {"02HKM", 500.0f, 0},  {"02QKM", 250.0f, 0},
        {"02SS1", 1000.0f, 1}, {"02SSH", 5000.0f, 0},
    };
    if (name.size() != 8 || (name.compare(0, 3, "MOD") != 0 && name.compare(0, 3, "MYD") != 0))
        return false;
    for (const Row& row : kRows) {
        if (name.compare(3, 5, row.suffix) == 0) {
            *resolution = row.resolution;
            *subsetted = row.subsetted;
            return true;
        }
    }
    return false;
}

// Reads from the ECS core metadata text: the short name (which sets the resolution and the subset
// flag), the start date (as year and day of year), the start and end time strings, and the
// platform. The first missing item returns -1, and fields filled before it stay set.
int ModisReadEcsMetadata(ModisIngest& in, const std::string& text, ModisGranuleTimes& times) {
    ModisMetadataRecord& md = in.ModisMetadata;
    std::string value;
    if (!getOneTextObjectValue("SHORTNAME", text.c_str(), value)) {
        printf("shortname not found\n");
        return -1;
    }
    md.ShortName = value;
    float resolution = 0.0f;
    int subsetted = 0;
    if (!ModisShortNameResolution(value, &resolution, &subsetted)) {
        printf("unknown shortname %s\n", value.c_str());
        printf("unsupported spatial resolution\n");
        return -1;
    }
    md.SpatialResolution = resolution;
    in.SubsettedData = subsetted;
    printf("spatial resolution %f\n", md.SpatialResolution);

    if (!getOneTextObjectValue("RANGEBEGINNINGDATE", text.c_str(), value)) {
        printf("RANGEBEGINNINGDATE not found\n");
        return -1;
    }
    int month = 0, day = 0;
    // Month and day are only printed; the ingest keeps the year and the day of year.
    if (!ModisParseDate(value, &md.Year, &month, &day, &md.JulianDay)) return -1;
    printf("rangebeginningdate %s:  year %d month %d day %d,  jday %d\n", value.c_str(), md.Year,
           month, day, md.JulianDay);

    if (!getOneTextObjectValue("RANGEBEGINNINGTIME", text.c_str(), times.Start)) {
        printf("RANGEBEGINNINGTIME not found\n");
        return -1;
    }
    if (!getOneTextObjectValue("RANGEENDINGTIME", text.c_str(), times.End)) {
        printf("RANGEENDINGTIME not found\n");
        return -1;
    }
    printf("start time: %s\n", times.Start.c_str());
    printf("end time: %s\n", times.End.c_str());

    if (!getOneTextObjectValue("ASSOCIATEDPLATFORMSHORTNAME", text.c_str(), value)) {
        printf("ASSOCIATEDPLATFORMSHORTNAME not found... assuming terra\n");
        md.SatelliteNumber = 0;
    } else {
        // Platform codes: 0 for Terra or AM-1, 1 for Aqua, 2 for any other name. An absent
        // platform counts as Terra.
        if (value == "AM-1" || value == "Terra")
            md.SatelliteNumber = 0;
        else if (value == "Aqua")
            md.SatelliteNumber = 1;
        else
            md.SatelliteNumber = 2;
        printf("Platform: %s\n", value.c_str());
    }
    md.SatelliteAltitude = 705.0f;
    return 0;
}

// Uses the file name up to its first '.' as the short name. For example, "MOD02QKM.A2020.hdf"
// gives "MOD02QKM", 250 m and satellite 0, while an MYD name gives satellite 1. Any other name
// makes the tool ask for the resolution, read as one number from answers, and uses satellite 2.
// The given number is not checked here; ModisReadInput later refuses unsupported values through
// ModisFindResolution.
int ModisDirectBroadcastResolution(ModisIngest& in, const std::string& baseName, FILE* answers) {
    ModisMetadataRecord& md = in.ModisMetadata;
    std::string name = baseName.substr(0, baseName.find('.'));
    float resolution = 0.0f;
    int subsetted = 0;
    // Only the three full-swath products are told apart by name here.
    bool known = ModisShortNameResolution(name, &resolution, &subsetted) && !subsetted &&
                 resolution != 5000.0f;
    if (known) {
        md.SatelliteNumber = name.compare(0, 3, "MOD") == 0 ? 0 : 1;
    } else {
        printf("Spatial resolution cannot be parsed from filename, i.e. MOD021KM\n");
        printf("please enter spatial resolution (1000, 500, 250) ");
        KOLV_FlushStandardOutput();
        if (fscanf(answers, "%f", &resolution) != 1) {
            printf("\nerror: no spatial resolution given\n");
            return -1;
        }
        md.SatelliteNumber = 2;
    }
    md.ShortName = name;
    md.SpatialResolution = resolution;
    in.SubsettedData = 0;
    printf("spatial resolution %f\n", md.SpatialResolution);
    md.SatelliteAltitude = 705.0f;
    printf("spatial resolution %f\n", md.SpatialResolution);
    return 0;
}

// Hours within the day of a seconds count: 90000 s gives (90000 - 86400) / 3600 = 1.0. std::trunc
// rounds toward zero, so a negative count gives negative hours.
double ModisVdataHours(double seconds) {
    return (seconds - 86400.0 * std::trunc(seconds / 86400.0)) / 3600.0;
}

// Spreads nscans start times evenly from begin; the last one is one step before end. For example,
// begin 10, end 10.5 and 4 scans give 10, 10.125, 10.25 and 10.375. A count of zero or less gives
// an empty vector.
std::vector<double> ModisSpreadScanTimes(float begin, float end, int nscans) {
    std::vector<double> times(static_cast<size_t>(nscans > 0 ? nscans : 0));
    float step = nscans > 0 ? (end - begin) / static_cast<float>(nscans) : 0.0f;
    for (int s = 0; s < nscans; ++s)
        times[static_cast<size_t>(s)] = begin + static_cast<float>(s) * step;
    return times;
}

// ---------------------------------------------------------------------------
// One input

int ModisCheckInput(const char* path) {
    // Opening the file first separates an unreadable path from a readable file that Hishdf does
    // not take as HDF, and each case gets its own message.
    FILE* f = fopen(path, "rb");
    if (!f) {
        printf("cannot open file %s\n", path);
        return -1;
    }
    fclose(f);
    if (!Hishdf(path)) {
        printf("Error: %s is not a valid HDF file \n", path);
        return -1;
    }
    return 0;
}

namespace {

// The input open at the moment.  The HDF4 library ends itself in an exit
// handler of its own; an input still open then (a run ended inside the GSF
// library, or by a failure) is closed first by a handler registered after
// that library's, so that its interfaces end in order.
ModisHdfInput* gOpenInput = nullptr;

// Closes whichever input was still open when the program ended; close() clears gOpenInput itself.
void CloseOpenInputAtExit() {
    if (gOpenInput) gOpenInput->close();
}

// Whether HDF4's last failure came from an allocation of its own that failed:
// "out of space" at some level of its error stack (the outer levels only say
// that an inner call failed).
bool HdfRanOutOfMemory() {
    // Looks through the HDF error stack from its first level and stops at the first empty level.
    for (int32 level = 1; level <= ERR_STACK_SZ; ++level) {
        const int16 code = HEvalue(level);
        if (code == DFE_NOSPACE) return true;
        if (code == DFE_NONE) break;
    }
    return false;
}

// After an open that failed: when HDF4 ran out of memory, its state is no
// longer sound (its exit handler then frees a block twice), so the run ends
// here, as on any memory failure, without the exit handlers.
int OpenFailed() {
    if (HdfRanOutOfMemory()) KOLV_EndRunForWantOfMemory();
    return -1;
}

}  // namespace

// Closes any earlier file on this object first, so reopening releases the earlier ids. The exit
// handler is registered once per process, after the first successful Hopen; if atexit fails, the
// next open tries again. gOpenInput is set before SDstart, so an input that fails partway is still
// closed at exit. The ids already obtained stay set until close().
int ModisHdfInput::open(const char* path) {
    close();
    static bool registered = false;
    mFileId = Hopen(path, DFACC_READ, 0);
    if (mFileId == -1) {
        printf("Error opening input file : %s\n", path);
        return OpenFailed();
    }
    if (!registered) registered = atexit(CloseOpenInputAtExit) == 0;
    gOpenInput = this;
    // The SD interface opens the path on its own, separately from the Hopen id that the V
    // interface and vdata reads use.
    mSdId = SDstart(path, DFACC_READ);
    if (mSdId == -1) {
        printf("SDstart failed.\n");
        HEprint(stdout, 0);
        return OpenFailed();
    }
    if (Vinitialize(mFileId) == -1) {
        printf("Vstart failed.\n");
        HEprint(stdout, 0);
        return OpenFailed();
    }
    // Set only after Vinitialize succeeded, so close() calls Vfinish only for a started interface.
    mVStarted = true;
    return 0;
}

// Ends the interfaces in the order SD, V, then the file. The ids are reset afterwards, so a second
// close does nothing.
void ModisHdfInput::close() {
    if (gOpenInput == this) gOpenInput = nullptr;
    if (mSdId != -1) SDend(mSdId);
    if (mVStarted) Vfinish(mFileId);
    if (mFileId != -1) Hclose(mFileId);
    mSdId = mFileId = -1;
    mVStarted = false;
}

namespace {

// Reads one global integer attribute (the first value).
int ReadGlobalInt(int32_t sdId, const char* name, const char* findFailure, const char* readFailure,
                  int* value) {
    // An absent attribute prints findFailure; any other failure from ModisHdfReadInts prints
    // readFailure.
    std::vector<int32_t> values;
    int status = ModisHdfReadInts(sdId, name, values);
    if (status == MODIS_HDF_ABSENT) {
        printf("%s\n", findFailure);
        return -1;
    }
    if (status != 0) {
        printf("%s\n", readFailure);
        return -1;
    }
    *value = values[0];
    return 0;
}

// Prints each data set's number (from 1), its name and its dimensions. The first data set that
// cannot be selected or described ends the listing with the HDF error stack and -1.
int ListDataSets(int32_t sdId, int numDataSets) {
    printf("\n Number of SDS arrays in file: %d\n\n", numDataSets);
    for (int k = 0; k < numDataSets; ++k) {
        int32 sds = SDselect(sdId, k);
        char name[H4_MAX_NC_NAME + 1] = {0};
        int32 rank = 0, type = 0, attributes = 0;
        int32 dims[H4_MAX_VAR_DIMS] = {0};
        if (sds == -1 || SDgetinfo(sds, name, &rank, dims, &type, &attributes) == -1) {
            printf("SDgetingo failed.\n");
            HEprint(stdout, 0);
            if (sds != -1) SDendaccess(sds);
            return -1;
        }
        printf("   %2d) %-25s   dimensions = ", k + 1, name);
        for (int d = 0; d < rank && d < H4_MAX_VAR_DIMS; ++d)
            printf("%7d", static_cast<int>(dims[d]));
        printf(" \n");
        SDendaccess(sds);
    }
    return 0;
}

// Reads a navigation-shaped grid row by row into `rows`.
template <typename T>
int ReadGridRows(const ModisSds& sds, int navRows, int points, T** rows, const char* failure) {
    // Reads row r as a 1 by points block and copies it into rows[r], so rows needs navRows rows of
    // at least points elements. failure is a printf format that takes the row number.
    std::vector<T> values;
    for (int r = 0; r < navRows; ++r) {
        if (sds.read({r, 0}, {1, points}, values) != 0) {
            printf(failure, r);
            return -1;
        }
        std::memcpy(rows[r], values.data(), sizeof(T) * static_cast<size_t>(points));
    }
    return 0;
}

// Opens a latitude or longitude data set by name and reads it over the navigation grid. An absent
// set gets its own message; any other open failure returns -1 without one.
int ReadNavigationGrid(ModisIngest& in, int32_t sdId, const char* name, float** rows,
                       const char* failure) {
    ModisSds sds;
    int status = sds.open(sdId, name);
    if (status == MODIS_HDF_ABSENT) {
        printf("cannot find %s in file\n", name);
        return -1;
    }
    if (status != 0) return -1;
    return ReadGridRows(sds, in.NavRows, in.ModisMetadata.NumNavPts, rows, failure);
}

// Direct-broadcast files keep the start date and time as global attributes. End is cleared so that
// ReadScanTimes derives the end from the scan count.
int DirectBroadcastDate(ModisIngest& in, int32_t sdId, ModisGranuleTimes& times) {
    ModisMetadataRecord& md = in.ModisMetadata;
    std::string date;
    int status = ModisHdfReadText(sdId, "RANGEBEGINNINGDATE", date);
    if (status == MODIS_HDF_ABSENT) {
        printf("SDfindattr failed. RANGEBEGINNINGDATE\n");
        return -1;
    }
    if (status != 0) {
        printf("SDreadattr failed. RANGEBEGINNINGDATE\n");
        return -1;
    }
    int month = 0, day = 0;
    if (!ModisParseDate(date, &md.Year, &month, &day, &md.JulianDay)) return -1;
    status = ModisHdfReadText(sdId, "RANGEBEGINNINGTIME", times.Start);
    if (status == MODIS_HDF_ABSENT) {
        printf("SDfindattr failed. RANGEBEGINNINGTIME\n");
        return -1;
    }
    if (status != 0) {
        printf("SDreadattr failed. RANGEBEGINNINGTIME\n");
        return -1;
    }
    printf("RANGEBEGINNINGTIME %s\n", times.Start.c_str());
    times.End.clear();
    return 0;
}

// Works one navigation column at a time: it copies the column, counts bad lat/lon pairs in run,
// interpolates the column from NavRows to DataRows, and stores the result in Lat and Lon. run is
// shared across inputs, so the warning prints once per run and the count adds up over all inputs.
// Bad points are still passed to the interpolation.
int RepairAndInterpolate(ModisIngest& in, const CommandLineInfo& options, ModisRunState& run) {
    const ModisMetadataRecord& md = in.ModisMetadata;
    if (checkLatLons(in, in.NavRows, md.NumNavPts) < 0) return -1;
    std::vector<float> navLat(static_cast<size_t>(in.NavRows));
    std::vector<float> navLon(static_cast<size_t>(in.NavRows));
    std::vector<float> lat(static_cast<size_t>(in.DataRows));
    std::vector<float> lon(static_cast<size_t>(in.DataRows));
    for (int c = 0; c < md.NumNavPts; ++c) {
        for (int r = 0; r < in.NavRows; ++r) {
            navLat[static_cast<size_t>(r)] = in.LatBuffer[r][c];
            navLon[static_cast<size_t>(r)] = in.LonBuffer[r][c];
            if (GSFBadLatLon(in.LatBuffer[r][c], in.LonBuffer[r][c])) {
                if (!run.BadLatLonWarned) {
                    printf("WARNING: Bad Lat/lon value detected in hdf file\n");
                    run.BadLatLonWarned = 1;
                }
                ++run.BadLatLonCount;
                // Only with -check_latlon: the read stops when the running count reaches
                // LatLonErrorMax, so a limit of 10 stops at the tenth bad pair.
                if (options.CheckLatLon && run.BadLatLonCount >= LatLonErrorMax) {
                    printf("ERROR: Too Many bad lat/lons:  exiting...\n");
                    return -1;
                }
            }
        }
        InterpolateLatLong(navLat.data(), navLon.data(), lat.data(), lon.data(), in.NavRows,
                           in.DataRows, md.StartNavPoint, md.NavPointInterval);
        for (int r = 0; r < in.DataRows; ++r) {
            in.Lat[r][c] = lat[static_cast<size_t>(r)];
            in.Lon[r][c] = lon[static_cast<size_t>(r)];
        }
    }
    printf("\n");
    // The navigation grids are not used after interpolation; nulling the pointers keeps them from
    // being freed or read again.
    dealloc2dFloat32Array(in.LatBuffer, in.NavRows);
    dealloc2dFloat32Array(in.LonBuffer, in.NavRows);
    in.LatBuffer = in.LonBuffer = nullptr;
    return 0;
}

// An absent SolarZenith data set is not an error: MissingSolarZenith is set and 0 returned.
// Otherwise it reads the int16 navigation grid and the first value of its scale_factor attribute.
int ReadSolarZenith(ModisIngest& in, int32_t sdId) {
    ModisSds sds;
    int status = sds.open(sdId, "SolarZenith");
    if (status == MODIS_HDF_ABSENT) {
        printf("cannot find SolarZenith in file... calculating angles\n");
        in.MissingSolarZenith = 1;
        return 0;
    }
    if (status != 0) return -1;
    in.SolarZenith = calloc2dInt16Array(in.NavRows, in.ModisMetadata.NumNavPts);
    if (ReadGridRows(sds, in.NavRows, in.ModisMetadata.NumNavPts, in.SolarZenith,
                     "SDreaddata: SolarZenith read error on line %d\n") != 0)
        return -1;
    std::vector<double> scale;
    if (ModisHdfReadDoubles(sds.id(), "scale_factor", scale) != 0) {
        printf("SDreadattr failed. \n");
        return -1;
    }
    in.SolarZenithScaleFactor = scale[0];
    printf("SolarZenithScaleFactor %f\n", in.SolarZenithScaleFactor);
    return 0;
}

// Takes the per-scan start times from the swath metadata vdata when present, as hours of the day.
// When that vdata is absent, it spreads the scans evenly between the metadata start and end times.
// Any other vdata failure returns -1.
int ReadScanTimes(ModisIngest& in, int32_t fileId, const ModisGranuleTimes& times) {
    std::vector<double> seconds;
    int status = ModisHdfReadVdataDoubles(fileId, "Level 1B Swath Metadata", "EV Sector Start Time",
                                          in.nscans, seconds);
    if (status == 0) {
        in.startTime.resize(seconds.size());
        for (size_t s = 0; s < seconds.size(); ++s) in.startTime[s] = ModisVdataHours(seconds[s]);
        return 0;
    }
    if (status != MODIS_HDF_ABSENT) {
        printf("VSsetfields failed\n");
        return -1;
    }
    printf("cannot find vdata Level 1B Swath Metadata\n");
    in.MissingLevel1BMetadata = 1;
    float begin = ModisTimeHours(times.Start);
    printf("begin time %f\n", begin);
    float end;
    if (times.End.empty()) {
        // A direct-broadcast file names no end time: the scans follow each
        // other at the instrument's scan period.
        end = begin + static_cast<float>(in.nscans) * timePerScan / 3600.0f;
    } else {
        end = ModisTimeHours(times.End);
        // An end time before the start means the granule crosses midnight: begin 23.9 and end 0.1
        // give end 24.1.
        if (end < begin) end += 24.0f;
    }
    printf("end time %f\n", end);
    in.startTime = ModisSpreadScanTimes(begin, end, in.nscans);
    return 0;
}

// Picks the data sets by resolution; their order becomes the order of the band records and so of
// the band channels. At 1 km, and at 5 km, the 250 m and 500 m bands aggregated to 1 km come first
// unless FullResOnly is set, and EV_Band26 is read only at 1 km. Any resolution other than the
// subset, 1 km, 5 km and 500 m cases reads EV_250_RefSB. The first failing set stops the read.
int ReadBandRecords(ModisIngest& in, int32_t sdId, const CommandLineInfo& options) {
    std::vector<const char*> sets;
    const float res = in.ModisMetadata.SpatialResolution;
    if (in.SubsettedData) {
        sets = {"EV_1KM_SUBSET"};
    } else if (res == 1000.0f || res == 5000.0f) {
        if (options.FullResOnly == 0) {
            sets.push_back("EV_250_Aggr1km_RefSB");
            sets.push_back("EV_500_Aggr1km_RefSB");
        }
        sets.push_back("EV_1KM_RefSB");
        sets.push_back("EV_1KM_Emissive");
        if (res != 5000.0f) sets.push_back("EV_Band26");
    } else if (res == 500.0f) {
        if (options.FullResOnly == 0) sets.push_back("EV_250_Aggr500_RefSB");
        sets.push_back("EV_500_RefSB");
    } else {
        sets = {"EV_250_RefSB"};
    }
    for (const char* name : sets)
        if (ExtractBandAttributes(in, sdId, name) != 0) return -1;
    return 0;
}

// Every band must have the scans of the navigation grid and one line width,
// and the navigation points must lie along that line: the scan loop indexes
// the grids with the band's line numbers.
int CheckBandRecords(const ModisIngest& in, int32_t sdId) {
    // Checks each band record against the first record and the granule: same lines per scan and
    // line width, and nscans times LinesPerScan lines equal to DataRows. For example, 10 lines per
    // scan over 203 scans need 2030 lines.
    if (in.CurrentBandCount < 1) {
        printf("error: no band to calibrate\n");
        return -1;
    }
    const ModisBand& first = in.ModisBands[0];
    const ModisMetadataRecord& md = in.ModisMetadata;
    for (int b = 0; b < in.CurrentBandCount; ++b) {
        const ModisBand& band = in.ModisBands[static_cast<size_t>(b)];
        ModisSds sds;
        if (sds.open(sdId, band.SdsName.c_str()) != 0) {
            printf("cannot find %s in file\n", band.SdsName.c_str());
            return -1;
        }
        // A band kept as one layer of a multi-band data set (SdsBandIndex 0 or more) has its lines
        // in dimension 1; a single-band data set has them in dimension 0.
        int lineDim = band.SdsBandIndex >= 0 ? 1 : 0;
        int64_t lines = sds.dim(lineDim);
        if (band.LinesPerScan != first.LinesPerScan || band.PixelsPerLine != first.PixelsPerLine ||
            lines != static_cast<int64_t>(band.LinesPerScan) * in.nscans || lines != in.DataRows) {
            printf("error: band %s has %d lines of %d pixels, the swath %d lines of %d pixels\n",
                   band.Label.c_str(), static_cast<int>(lines), band.PixelsPerLine, in.DataRows,
                   first.PixelsPerLine);
            return -1;
        }
    }
    // The last navigation point lies within two intervals of the line's end.
    int64_t last = md.StartNavPoint + static_cast<int64_t>(md.NumNavPts - 1) * md.NavPointInterval;
    int64_t end = first.PixelsPerLine - 1;
    if (md.NumNavPts < 1 || md.StartNavPoint >= first.PixelsPerLine ||
        std::llabs(last - end) > 2 * static_cast<int64_t>(md.NavPointInterval)) {
        printf("error: %d navigation points per row do not fit lines of %d pixels\n", md.NumNavPts,
               first.PixelsPerLine);
        return -1;
    }
    return 0;
}

}  // namespace

// Fills in from one file, in order: open, Earth-Sun distance, data-set listing, granule metadata,
// scan and frame counts, resolution, navigation, geolocation flags, solar zenith, scan times and
// bands. Any failure returns -1 with the file still open in hdf, for the caller or the exit
// handler to close.
int ModisReadInput(ModisIngest& in, ModisHdfInput& hdf, const char* path,
                   const CommandLineInfo& options, ModisRunState& run, FILE* answers) {
    ModisMetadataRecord& md = in.ModisMetadata;
    if (hdf.open(path) != 0) return -1;
    const int32_t sdId = hdf.sdId();
    int32 numDataSets = 0, numAttributes = 0;
    if (SDfileinfo(sdId, &numDataSets, &numAttributes) != 0) {
        printf("SDfileinfo failed. \n");
        return -1;
    }
    printf("file has %d global attributes\n", static_cast<int>(numAttributes));

    std::vector<float> distance;
    int status = ModisHdfReadFloats(sdId, "Earth-Sun Distance", distance);
    if (status == MODIS_HDF_ABSENT) {
        printf("Error: can't find Earth-Sun Distance\n");
        return -1;
    }
    if (status != 0) {
        printf("Error: can't read Earth-Sun Distance\n");
        return -1;
    }
    in.EarthSunDistance = distance[0];
    printf("Earth-Sun Distance %f\n", in.EarthSunDistance);

    if (ListDataSets(sdId, numDataSets) != 0) return -1;

    ModisGranuleTimes times;
    std::string core;
    // CoreMetadata.0 decides the metadata path: without it the file is read as direct broadcast,
    // from its name and global attributes.
    if (ModisHdfFindAttribute(sdId, "CoreMetadata.0") < 0 ||
        ModisHdfReadText(sdId, "CoreMetadata.0", core) != 0) {
        printf("Missing CoreMetadata.0... assumed to be Direct Broadcast data\n");
        in.DBdata = 1;
        printf("Direct broadcast file....\n");
        if (ModisDirectBroadcastResolution(in, tb_name(path, 2), answers) != 0) return -1;
        if (DirectBroadcastDate(in, sdId, times) != 0) return -1;
    } else if (ModisReadEcsMetadata(in, core, times) != 0) {
        return -1;
    }

    if (ReadGlobalInt(sdId, "Number of Scans", "SDfindattr failed. Number of Scans",
                      "SDreadattr failed. ", &in.nscans) != 0)
        return -1;
    printf("nscans %d\n", in.nscans);
    if (ReadGlobalInt(sdId, "Max Earth View Frames", "SDfindattr failed. Max Earth View Frames",
                      "SDreadattr failed. ", &in.Max_EV_frames) != 0)
        return -1;
    printf("nscans %d\n", in.nscans);
    // The number of navigation points per row follows from the resolution, the frame count and the
    // subset flag.
    md.NumNavPts = ModisNumNavPts(md.SpatialResolution, in.Max_EV_frames, in.SubsettedData);
    printf("Max_EV_frames %d ModisMetadata.NumNavPts %d\n", in.Max_EV_frames, md.NumNavPts);
    if (!ModisFindResolution(md.SpatialResolution)) {
        printf("error:  unsupported spatial resolution\n");
        return -1;
    }
    if (ModisApplyResolution(in) != 0) return -1;
    printf("spatial resolution %f\n", md.SpatialResolution);

    ModisAllocateNavigation(in);
    if (ReadNavigationGrid(in, sdId, "Latitude", in.LatBuffer,
                           "SDreaddata: LatBuffer read error on line %d\n") != 0 ||
        ReadNavigationGrid(in, sdId, "Longitude", in.LonBuffer,
                           "SDreaddata: LonBuffer read error on line %d\n") != 0)
        return -1;
    {
        // Geolocation flags are optional: an absent set only sets MissingGflags, while a set that
        // exists but fails to read ends the read.
        ModisSds flags;
        status = flags.open(sdId, "gflags");
        if (status == MODIS_HDF_ABSENT) {
            printf("Missing gflags in file\n");
            in.MissingGflags = 1;
        } else if (status != 0 || ReadGridRows(flags, in.NavRows, md.NumNavPts, in.gflags,
                                               "SDreaddata: gflags read error on line %d\n") != 0) {
            return -1;
        }
    }
    // Needs the latitude and longitude grids read above, and frees them.
    if (RepairAndInterpolate(in, options, run) != 0) return -1;
    if (ReadSolarZenith(in, sdId) != 0) return -1;
    // Needs nscans and the granule times read above.
    if (ReadScanTimes(in, hdf.fileId(), times) != 0) return -1;

    if (ReadBandRecords(in, sdId, options) != 0) return -1;
    if (CheckBandRecords(in, sdId) != 0) return -1;
    // CheckBandRecords has made every band the same width, so the first band's width is the
    // swath's, and each pixel gets an equal share of the scan time.
    md.PixelsPerLine = in.ModisBands[0].PixelsPerLine;
    in.timePerPixel = timePerScan / static_cast<float>(md.PixelsPerLine);
    return 0;
}

// ---------------------------------------------------------------------------
// The channel set

namespace {

// One special channel: its label, its display range and comment, the two bands it uses, and
// whether it is a normalised difference.
struct SpecialRow {
    const char* label;
    float max, min;
    const char* comment;
    int bandA, bandB;  // band-table indices
    bool ratio;        // (a - b) / (a + b) in place of a - b
};

// Band-table indices: band 1 is 0, 2 is 1, 6 is 5, 20 is 22, 22 is 24, 29
// is 30, 31 is 32, 32 is 33.
const SpecialRow kSpecialRows[6] = {
    {"ch29 - ch31", 20.0f, -20.0f, "special difference channel", 30, 32, false},
    {"ch20 - ch31", 50.0f, -10.0f, "special difference channel", 22, 32, false},
    {"ch20 - ch22", 50.0f, -10.0f, "special difference channel", 22, 24, false},
    {"NDSI (ch1 - ch6) / (ch1 + ch6)", 1.0f, -1.0f, "special ratio channel", 0, 5, true},
    {"NDVI (ch2 - ch1) / (ch2 + ch1)", 1.0f, -1.0f, "special ratio channel", 1, 0, true},
    {"ch31 - ch32", 15.0f, -5.0f, "special ratio channel", 32, 33, false},
};

// Band-table indices of bands 20 and 31; the 3.75 micrometre reflectance channel needs both
// records.
const int kBand20Index = 22;
const int kBand31Index = 32;

}  // namespace

std::vector<ModisChannelSpec> ModisPlanChannels(const ModisIngest& in,
                                                const CommandLineInfo& options) {
    std::vector<ModisChannelSpec> plan;
    for (int b = 0; b < in.CurrentBandCount; ++b) {
        const ModisBand& band = in.ModisBands[static_cast<size_t>(b)];
        ModisChannelSpec c;
        c.Slot = b;
        c.Source = ModisChannelSource::Band;
        c.Band = b;
        c.Label = band.Label;
        c.Wavelength = band.Wavelength;
        // In radiance mode the range covers raw values 0 to 32767: scale 0.01 and offset 100 give
        // Max 0.01 * 32667 = 326.67 and Min -1. Emissive bands then use VisBytes too.
        if (in.radianceOnlyFlag) {
            c.Max = static_cast<float>(static_cast<double>(band.Scale) *
                                       (32767.0 - static_cast<double>(band.Offset)));
            c.Min = static_cast<float>((0.0 - static_cast<double>(band.Offset)) *
                                       static_cast<double>(band.Scale));
            c.StorageType = options.VisBytes;
            c.Comment = "Radiance values (W/sqmeter/micron/ster)";
            c.Units = GSF_UNITS_RADIANCE;
        } else if (band.Kind == MODIS_EMISSIVE) {
            c.Max = 330.0f;
            c.Min = 180.0f;
            c.StorageType = options.TirBytes;
            c.Comment = "Brightness Temperature scaled 180 to 330K";
            c.Units = GSF_UNITS_KELVIN;
        } else {
            c.Max = 1.0f;
            c.Min = 0.0f;
            c.StorageType = options.VisBytes;
            c.Comment = "Reflectance scaled 0 to 1";
            c.Units = GSF_UNITS_REFLECTANCE;
        }
        plan.push_back(c);
    }
    int slot = in.CurrentBandCount;
    // Only for 1 km data. ProcessCommandLine has already cleared Ch20RefFlag in radiance mode.
    if (options.Ch20RefFlag && in.Is1KmData) {
        if (FindBandRecord(in, kBand20Index) < 0 || FindBandRecord(in, kBand31Index) < 0) {
            printf("warning: band 20 or 31 missing, no 3.75 micron reflectance channel\n");
        } else {
            ModisChannelSpec c;
            c.Slot = slot++;
            c.Source = ModisChannelSource::Ch20Reflectance;
            // Follows the ModisBandLabel pattern, with the micro sign as the single byte 0xB5,
            // plus " refl".
            c.Label = "20 [3.7500\xB5] refl";
            c.Max = 1.0f;
            c.Min = 0.0f;
            c.StorageType = options.VisBytes;
            c.Comment = "Reflectance scaled 0 to 1";
            c.Wavelength = 3.75f;
            c.Units = GSF_UNITS_REFLECTANCE;
            plan.push_back(c);
        }
    }
    // Only for 1 km data that is not a subset. Each row looks up its two band records by table
    // index, and a row with a missing band is skipped with a warning that names the first missing
    // band.
    if (options.SpecialChannels && in.Is1KmData && !in.SubsettedData) {
        for (int k = 0; k < 6; ++k) {
            const SpecialRow& row = kSpecialRows[k];
            int a = FindBandRecord(in, row.bandA);
            int b = FindBandRecord(in, row.bandB);
            if (a < 0 || b < 0) {
                printf("warning: special channel %s not defined: band %s missing\n", row.label,
                       band_names[a < 0 ? row.bandA : row.bandB]);
                continue;
            }
            ModisChannelSpec c;
            c.Slot = slot++;
            c.Source = ModisChannelSource::Special;
            c.Special = k;
            // BandA and BandB hold band record numbers, not band-table indices, so they index
            // ModisBands directly.
            c.BandA = a;
            c.BandB = b;
            c.Label = row.label;
            c.Max = row.max;
            c.Min = row.min;
            c.StorageType = options.SpecialBytes;
            c.Comment = row.comment;
            plan.push_back(c);
        }
    }
    return plan;
}

// Ratio rows give (a - b) / (a + b): a = 0.4 and b = 0.1 give 0.3 / 0.5 = 0.6. The other rows, and
// a Special outside 0 to 5, give a - b. A zero sum gives an infinite value, or NaN when both
// values are zero. a, b and out each need pixels values.
void ModisComputeSpecial(const ModisChannelSpec& spec, const float* a, const float* b, float* out,
                         int pixels) {
    bool ratio = spec.Special >= 0 && spec.Special < 6 && kSpecialRows[spec.Special].ratio;
    for (int p = 0; p < pixels; ++p) out[p] = ratio ? (a[p] - b[p]) / (a[p] + b[p]) : a[p] - b[p];
}

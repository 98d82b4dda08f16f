// Ancillary surface grids looked up by position, and the sunglint estimate
// from the viewing geometry.
//
// Two sets of the four grids are loaded separately, each once per process:
// the one behind the GSFAncillary functions (loaded by every GSF open) and the
// older one behind FetchAncillary and FetchEPA (used by the pixel record of
// the feature language, which reports through printError).  The grids stay
// until the process ends.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GSFFeature.h"
#include "GSFInternal.h"

const char* const ancillary_epa_filenames[GSF_NUM_ANCILLARY_GRIDS] = {
    "owe14d.img", "fnocwat.img", "global_18.map", "fnocpt.img"};

namespace {

const size_t kGridBytes = static_cast<size_t>(GSF_ANCILLARY_ROWS) * GSF_ANCILLARY_COLUMNS;
const unsigned char kInvalid = 255;

struct GridSet {
    unsigned char* data[GSF_NUM_ANCILLARY_GRIDS];
    int SuccessfullyRead[GSF_NUM_ANCILLARY_GRIDS];
    bool searched;
};

GridSet ancillary_epa_data;  // the GSFAncillary set
GridSet older_epa_data;      // the set of FetchAncillary and FetchEPA

// How a set reports: the GSFAncillary set on the standard output, the older
// set through printError.
enum class Report { Stdout, PrintError };

void Say(Report how, const std::string& text) {
    if (how == Report::Stdout)
        fputs(text.c_str(), stdout);
    else
        printError(text.c_str());
}

std::string Format(const char* format, const char* a, const char* b = "") {
    char buffer[64];
    int n = snprintf(buffer, sizeof buffer, format, a, b);
    if (n < static_cast<int>(sizeof buffer)) return buffer;
    std::string text(static_cast<size_t>(n) + 1, '\0');
    snprintf(&text[0], text.size(), format, a, b);
    text.resize(static_cast<size_t>(n));
    return text;
}

enum class Load { Read, Missing, Short };

// Reads one whole grid from the file; a file shorter than a grid is not
// used (its rows would be made up).
Load LoadGrid(const std::string& path, unsigned char** grid) {
    FILE* in = fopen(path.c_str(), "rb");
    if (!in) return Load::Missing;
    unsigned char* bytes = static_cast<unsigned char*>(malloc(kGridBytes));
    if (!bytes) FatalExit(-1, "GSFReadAncillaryFiles: cannot allocate memory for grid");
    // A short file is no system error: only a failing read sets this again.
    errno = 0;
    size_t got = fread(bytes, 1, kGridBytes, in);
    fclose(in);
    if (got != kGridBytes) {
        free(bytes);
        return Load::Short;
    }
    free(*grid);
    *grid = bytes;
    return Load::Read;
}

// The search path of a grid file; variables that are not set are passed over.
std::vector<std::string> Candidates(const char* name) {
    std::vector<std::string> paths;
    if (const char* dir = getenv("GSF_DATA_DIR"))
        paths.push_back(std::string(dir) + "/epa/" + name);
    if (const char* dir = getenv("EPA_DATA_DIR")) paths.push_back(std::string(dir) + "/" + name);
    if (const char* dir = getenv("CC_DATA_DIR")) paths.push_back(std::string(dir) + "/epa/" + name);
    paths.push_back(std::string(GSF_ANCILLARY_DIR) + name);
    return paths;
}

void ReadSet(GridSet* set, Report how) {
    if (set->searched) return;
    set->searched = true;
    for (int grid = 0; grid < GSF_NUM_ANCILLARY_GRIDS; ++grid) {
        // A grid the caller loaded from a file of its own is kept.
        if (set->SuccessfullyRead[grid]) continue;
        const char* name = ancillary_epa_filenames[grid];
        std::string tried;
        Load result = Load::Missing;
        for (const std::string& path : Candidates(name)) {
            tried = path;
            result = LoadGrid(path, &set->data[grid]);
            if (result != Load::Missing) break;
        }
        if (result == Load::Read) {
            set->SuccessfullyRead[grid] = 1;
        } else if (result == Load::Short) {
            Say(how, Format("GSFReadAncillaryFiles: Ancillary data file %s is shorter than a "
                            "grid\n",
                            tried.c_str()));
        } else {
            Say(how, Format("cannot open file %s\n", tried.c_str()));
            Say(how, Format("GSFReadAncillaryFiles: Ancillary data file %s not available.  "
                            "Check path.\n",
                            name));
            Say(how, "make sure environment variable GSF_DATA_DIR is set properly\n");
            Say(how, Format("or file %s is in directory: %s\n", name, GSF_ANCILLARY_DIR));
        }
    }
}

// Row and column of a position: grids 0, 1 and 3 start at 180 degrees west,
// grid 2 at 0 degrees going east.  Single precision, as the grids were made.
void Cell(int grid, float latitude, float longitude, int* row, int* column) {
    const float k1 = 1079.0f / 180.0f;
    const float k2 = 2159.0f / 360.0f;
    if (grid == GSF_IGBP_ECOSYSTEM) {
        float east = longitude < 0.0f ? longitude + 360.0f : longitude;
        *row = TruncToInt((90.0f - latitude) * k1);
        *column = TruncToInt(east * k2);
    } else {
        *row = TruncToInt((latitude + 90.0f) * -k1 + 1079.0f);
        *column = TruncToInt((longitude + 180.0f) * k2);
    }
}

bool InGrid(int row, int column) {
    return row >= 0 && row < GSF_ANCILLARY_ROWS && column >= 0 && column < GSF_ANCILLARY_COLUMNS;
}

bool IsNaN(float v) {
    return v != v;
}

unsigned char FetchPixel(int grid, float latitude, float longitude) {
    // GSFBadLatLon counts the positions it refuses; a NaN position passes its
    // comparisons and is refused here, with the cells outside the grid.
    if (GSFBadLatLon(latitude, longitude)) return kInvalid;
    if (IsNaN(latitude) || IsNaN(longitude)) return kInvalid;
    int row, column;
    Cell(grid, latitude, longitude, &row, &column);
    if (!InGrid(row, column)) return kInvalid;
    GSFAncillaryReadFiles();
    if (!ancillary_epa_data.SuccessfullyRead[grid]) {
        const char* name = ancillary_epa_filenames[grid];
        printf(
            "GSFReadAncillaryFiles: Error: Ancillary data file %s not available.  Check "
            "path.\n",
            name);
        printf("make sure environment variable GSF_DATA_DIR is set properly\n");
        FatalExit(-1, "or file %s is in directory: %s\n", name, GSF_ANCILLARY_DIR);
    }
    return ancillary_epa_data.data[grid][static_cast<size_t>(row) * GSF_ANCILLARY_COLUMNS + column];
}

unsigned char* FetchLine(_GSFType* gsf, int grid, unsigned char* buffer) {
    if (!buffer) return buffer;
    if (!gsf->LatLonReady) GSFInterpolateLatLong(gsf);
    if (!gsf->Latitude || !gsf->Longitude) return buffer;
    for (int p = 0; p < gsf->PixelsPerLine; ++p)
        buffer[p] = FetchPixel(grid, gsf->Latitude[p], gsf->Longitude[p]);
    return buffer;
}

float Sunglint(float solarZenith, float viewingZenith, float relativeAzimuth) {
    // No geometry at all: no glint.
    if (solarZenith == 0.0f && viewingZenith == 0.0f && relativeAzimuth == 0.0f) return 0.0f;
    const float radians = 3.141592654f / 180.0f;
    float a = solarZenith * radians;
    float b = viewingZenith * radians;
    float c = (180.0f - relativeAzimuth) * radians;
    float sinA = std::sin(a), cosA = std::cos(a);
    float sinB = std::sin(b), cosB = std::cos(b);
    float sinC = std::sin(c), cosC = std::cos(c);
    // Cosine of half the angle between the sun and the view directions.
    float halfCos = ((sinA * sinB * cosC + cosA * cosB) + 1.0f) * 0.5f;
    float w = std::sqrt(halfCos > 0.0f ? halfCos : 0.0f);
    float P = sinB * cosC;
    float Q = sinB * sinC;
    float U = cosA * P;
    float V = sinA * cosB;
    float S = U - V;
    float N = P * S + cosA * Q * Q - sinA * S;
    float D = U * U + Q * Q + V * V - 2.0f * sinA * cosA * P * cosB;
    float ratio;
    if (D != 0.0f) {
        ratio = w * N / D;
    } else if (w != 0.0f) {
        // Sun and view on one line (equal zeniths, the view from the sun's
        // side): the quotient is 0/0 there, but equals (cos a + cos b) / 2w
        // everywhere else, so that value is its limit.
        ratio = (cosA + cosB) / (2.0f * w);
    } else {
        ratio = 0.0f;
    }
    // Rounding can carry the cosine just past its range.
    if (ratio > 1.0f) ratio = 1.0f;
    if (ratio < -1.0f) ratio = -1.0f;
    float theta = std::acos(ratio);
    double q = static_cast<double>(theta) / 0.14823430404973778;
    return static_cast<float>(100.0 * std::exp(-0.5 * q * q));
}

[[noreturn]] void MissingOlder(int grid) {
    const char* name = ancillary_epa_filenames[grid];
    printError(Format(" FetchAncillary: Error: Ancillary data file %s not available.  Check "
                      "path.\n",
                      name)
                   .c_str());
    printError("make sure environment variable GSF_DATA_DIR is set properly\n");
    printError(Format("or file %s is in directory: %s\n", name, GSF_ANCILLARY_DIR).c_str());
    EndProgram(-1);
}

void InitializeOlder(int grid, const char* path, const char* message) {
    if (!path || LoadGrid(path, &older_epa_data.data[grid]) != Load::Read) {
        printError(Format(message, path ? path : "(null)").c_str());
        EndProgram(-1);
    }
    older_epa_data.SuccessfullyRead[grid] = 1;
}

}  // namespace

void GSFAncillaryReadFiles(void) {
    ReadSet(&ancillary_epa_data, Report::Stdout);
}

unsigned char GSFAncillaryFetchPixelOlsonEcosystem(float latitude, float longitude) {
    return FetchPixel(GSF_OLSON_ECOSYSTEM, latitude, longitude);
}

unsigned char GSFAncillaryFetchPixelWaterPercentage(float latitude, float longitude) {
    return FetchPixel(GSF_WATER_PERCENTAGE, latitude, longitude);
}

unsigned char GSFAncillaryFetchPixelIGBPEcosystem(float latitude, float longitude) {
    return FetchPixel(GSF_IGBP_ECOSYSTEM, latitude, longitude);
}

unsigned char GSFAncillaryFetchPixelTerrainType(float latitude, float longitude) {
    return FetchPixel(GSF_TERRAIN_TYPE, latitude, longitude);
}

float GSFAncillaryFetchPixelSunglint(float solarZenith, float viewingZenith,
                                     float relativeAzimuth) {
    return Sunglint(solarZenith, viewingZenith, relativeAzimuth);
}

unsigned char* GSFAncillaryFetchOlsonEcosystem(_GSFType* gsf) {
    return FetchLine(gsf, GSF_OLSON_ECOSYSTEM, gsf->OlsonEcosystem);
}

unsigned char* GSFAncillaryFetchWaterPercentage(_GSFType* gsf) {
    return FetchLine(gsf, GSF_WATER_PERCENTAGE, gsf->WaterPercentage);
}

unsigned char* GSFAncillaryFetchIGBPEcosystem(_GSFType* gsf) {
    return FetchLine(gsf, GSF_IGBP_ECOSYSTEM, gsf->IGBPEcosystem);
}

unsigned char* GSFAncillaryFetchTerrainType(_GSFType* gsf) {
    return FetchLine(gsf, GSF_TERRAIN_TYPE, gsf->TerrainType);
}

float* GSFAncillaryFetchSunglint(_GSFType* gsf) {
    if (!gsf->Sunglint) return gsf->Sunglint;
    float *solarZenith, *viewingZenith, *relativeAzimuth;
    GSFFetchSolar(gsf, &solarZenith, &viewingZenith, &relativeAzimuth);
    if (!solarZenith || !viewingZenith || !relativeAzimuth) return gsf->Sunglint;
    for (int p = 0; p < gsf->PixelsPerLine; ++p)
        gsf->Sunglint[p] = Sunglint(solarZenith[p], viewingZenith[p], relativeAzimuth[p]);
    return gsf->Sunglint;
}

void AncillaryReadFiles(void) {
    ReadSet(&older_epa_data, Report::PrintError);
}

int FetchAncillaryIfLoaded(int grid, float latitude, float longitude) {
    if (grid < 0 || grid >= GSF_NUM_ANCILLARY_GRIDS) return kInvalid;
    if (!(latitude >= -90.0f && latitude <= 90.0f && longitude >= -180.0f && longitude <= 180.0f))
        return kInvalid;
    int row, column;
    Cell(grid, latitude, longitude, &row, &column);
    if (!InGrid(row, column)) return kInvalid;
    AncillaryReadFiles();
    if (!older_epa_data.SuccessfullyRead[grid]) return -1;
    return older_epa_data.data[grid][static_cast<size_t>(row) * GSF_ANCILLARY_COLUMNS + column];
}

int GSFFeatureSearchesGrids(const float* latitude, const float* longitude, int n) {
    if (older_epa_data.searched) return 0;
    // The test of FetchAncillaryIfLoaded before it reads the files.
    for (int p = 0; p < n; ++p) {
        float lat = latitude[p], lon = longitude[p];
        if (!(lat >= -90.0f && lat <= 90.0f && lon >= -180.0f && lon <= 180.0f)) continue;
        for (int grid = 0; grid < GSF_NUM_ANCILLARY_GRIDS; ++grid) {
            int row, column;
            Cell(grid, lat, lon, &row, &column);
            if (InGrid(row, column)) return 1;
        }
    }
    return 0;
}

void AncillaryGridMissing(int grid) {
    MissingOlder(grid);
}

unsigned char FetchAncillary(int grid, float latitude, float longitude) {
    int value = FetchAncillaryIfLoaded(grid, latitude, longitude);
    if (value < 0) MissingOlder(grid);
    return static_cast<unsigned char>(value);
}

void GSFInitializeOlsonEcosystem(const char* path) {
    InitializeOlder(GSF_OLSON_ECOSYSTEM, path,
                    "GSFInitializeOlsonEcosystem: error: cannot read Olson Ecosystem file %s\n");
}

void GSFInitializeTerrain(const char* path) {
    InitializeOlder(GSF_TERRAIN_TYPE, path,
                    "GSFInitializeTerrain: error: cannot read Terrain file %s\n");
}

unsigned char FetchEPA(float latitude, float longitude, int grid) {
    if (grid < 0 || grid >= GSF_NUM_ANCILLARY_GRIDS || !older_epa_data.SuccessfullyRead[grid]) {
        char text[64];
        snprintf(text, sizeof text, "FetchEPA: grid %d not loaded\n", grid);
        printError(text);
        EndProgram(-1);
    }
    // Every grid is addressed from 180 degrees west here; cells beyond the
    // edges are moved onto them.
    int row, column;
    Cell(GSF_OLSON_ECOSYSTEM, latitude, longitude, &row, &column);
    char text[80];
    if (row >= GSF_ANCILLARY_ROWS || row < 0) {
        row = row < 0 ? 0 : GSF_ANCILLARY_ROWS - 1;
        snprintf(text, sizeof text, "FetchEPA: invalid latitude %f\n", latitude);
        printError(text);
    }
    if (column >= GSF_ANCILLARY_COLUMNS || column < 0) {
        column = column < 0 ? 0 : GSF_ANCILLARY_COLUMNS - 1;
        snprintf(text, sizeof text, "FetchEPA: invalid longitude %f\n", longitude);
        printError(text);
    }
    return older_epa_data.data[grid][static_cast<size_t>(row) * GSF_ANCILLARY_COLUMNS + column];
}

unsigned char FetchOlsonEcosystem(float latitude, float longitude) {
    if (!older_epa_data.SuccessfullyRead[GSF_OLSON_ECOSYSTEM]) {
        printError(
            "GSFFetchOlsonEcosystem: ecosystem data not initialized: call "
            "GSFInitializeOlsonEcosystem first\n");
        EndProgram(-1);
    }
    return FetchEPA(latitude, longitude, GSF_OLSON_ECOSYSTEM);
}

bool TerrainInitialized() {
    return older_epa_data.SuccessfullyRead[GSF_TERRAIN_TYPE] != 0;
}

void TerrainNotInitialized() {
    printError(
        "GSFFetchTerrain: terrain data not initialized: call GSFInitiailizeTerrain "
        "first\n");
    EndProgram(-1);
}

unsigned char FetchTerrain(float latitude, float longitude) {
    if (!TerrainInitialized()) TerrainNotInitialized();
    return FetchEPA(latitude, longitude, GSF_TERRAIN_TYPE);
}

float ComputeSunglint(float solarZenith, float viewingZenith, float relativeAzimuth) {
    return Sunglint(solarZenith, viewingZenith, relativeAzimuth);
}

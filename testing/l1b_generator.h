// Writes small synthetic MODIS Level 1B granules (HDF4) for the ingest tests
// and demonstrations: the data set names, ranks, number types and attributes
// of the real products, the ECS core metadata text, the swath-metadata Vdata
// with its scan start times, and navigation grids whose neighbouring points
// lie one navigation step apart.
//
// Layout by resolution (n scans, F earth view frames):
//   1000 m  MOD021KM  EV_250_Aggr1km_RefSB (1,2), EV_500_Aggr1km_RefSB (3-7),
//                     EV_1KM_RefSB (8-19, 26), EV_1KM_Emissive (20-36 but
//                     26), EV_Band26 (two-dimensional); 10n lines of F
//                     pixels; navigation 2n x (F/5 + 1)
//   500 m   MOD02HKM  EV_250_Aggr500_RefSB (1,2), EV_500_RefSB (3-7); 20n
//                     lines of 2F pixels; navigation 10n x F
//   250 m   MOD02QKM  EV_250_RefSB (1,2); 40n lines of 4F pixels;
//                     navigation 10n x F
//   5000 m  MOD02SSH  the four 1000 m data sets but EV_Band26; 2n lines of
//                     F/5 + 1 pixels; navigation 2n x (F/5 + 1)
//   subset  MOD02SS1  EV_1KM_SUBSET (1, 2, 19, 20, 31); 10n lines of F
//                     pixels; navigation 2n x F/5
// (MYD in place of MOD for the Aqua platform.)  Earth view data are unsigned
// 16-bit; Latitude and Longitude 32-bit floats; gflags bytes; SolarZenith
// 16-bit with a 64-bit float "scale_factor" of 0.01.
#ifndef KOLV_L1B_GENERATOR_H
#define KOLV_L1B_GENERATOR_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kolv_test {

struct L1BOptions {
    int resolution = 1000;  // 1000, 500, 250 or 5000 metres
    bool subset = false;    // 1 km subset product (resolution 1000)
    int scans = 2;
    int frames = 20;  // "Max Earth View Frames"
    // No "CoreMetadata.0": the date and start time are global attributes,
    // and the resolution and platform are known from the file name only.
    bool directBroadcast = false;
    // Special values at scan 0, line 0, pixels 0-3 of every band: 65533 (-3),
    // 65528 (-8), 65535 (-1) and 65500 (-36).
    bool specialValues = false;
    // Navigation points (row, column) made bad: flag byte 1, latitude 999.
    std::vector<std::pair<int, int>> badNavigation;
    // Data sets, global attributes or the Vdata left out by name.
    std::vector<std::string> omit;
    std::string date = "2009-03-02";  // YYYY-MM-DD
    std::string time = "10:30:00";    // hh:mm:ss, granule start
    std::string endTime = "10:35:00";
    std::string platform = "Terra";  // "Terra", "AM-1", "Aqua", other; "" leaves it out
    float earthSunDistance = 0.99f;
    float centreLat = 35.0f;  // position of the granule's middle
    float centreLon = -100.0f;
};

// One earth view data set of a granule.
struct L1BDataSet {
    std::string name;
    std::vector<std::string> bands;  // band names; one for a two-dimensional set
    bool twoDimensional = false;
    bool reflective = true;  // has reflectance scales and offsets
    int lines = 0;
    int pixels = 0;
    int firstBand = 0;  // running number of its first band within the granule
};

std::string L1BShortName(const L1BOptions& options);
// "<short name>.A<year><day of year>.<hhmm>.hdf"
std::string L1BFileName(const L1BOptions& options);
std::vector<L1BDataSet> L1BDataSets(const L1BOptions& options);
int L1BNavigationRows(const L1BOptions& options);
int L1BNavigationPoints(const L1BOptions& options);

// Values the generator writes, for tests that predict what a reader makes of
// them.  `band` is the band's running number within the granule.
uint16_t L1BCount(const L1BOptions& options, const L1BDataSet& set, int band, int line, int pixel);
float L1BReflectanceScale(int band);
float L1BReflectanceOffset(int band);
float L1BRadianceScale(const std::string& name, int band);
float L1BRadianceOffset(int band);
void L1BNavigation(const L1BOptions& options, int row, int point, float* lat, float* lon);
int16_t L1BSolarZenith(int row, int point);  // scaled by 0.01
// "EV Sector Start Time" of a scan: seconds since 1993-01-01 00:00:00.
double L1BScanStartSeconds(const L1BOptions& options, int scan);

// Writes the granule; false with a reason in *error when it cannot.
bool WriteL1B(const std::string& path, const L1BOptions& options, std::string* error);

}  // namespace kolv_test

#endif

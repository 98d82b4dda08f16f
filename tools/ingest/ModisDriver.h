// The driver of modis_l1b_to_gsf up to the GSF file: the command line, the
// granule metadata (ECS core metadata or a direct-broadcast file), the names
// of the temporary files of a multi-input run, and the reading of one input
// into a ModisIngest (navigation, solar zenith, scan times, band records),
// ready for its lines to be written.  The channel set of the GSF file is
// planned here too, so that it can be checked without writing a file.
//
// Everything is printed on the standard output.  Failures print their
// message and give -1; the program then ends with status -1.
#ifndef KOLV_MODIS_DRIVER_H
#define KOLV_MODIS_DRIVER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ModisIngest.h"

#define MODIS_MAX_INPUTS 20

// ---------------------------------------------------------------------------
// Command line

struct CommandLineInfo {
    int ArgCount = 0;
    char** ArgVector = nullptr;
    std::vector<std::string> InputFiles;  // at most MODIS_MAX_INPUTS, in the order given
    std::string OutputFile;               // any length
    int VisBytes = 2;                     // reflective bands (every band in radiance mode)
    int TirBytes = 2;                     // emissive bands
    int SpecialChannels = 0;
    int SpecialBytes = 2;
    int FullResOnly = -1;  // 1 skip the aggregated data sets, 0 read them, -1 not given
    int UsageError = 0;
    int CheckLatLon = 0;
    int BaseInput = 0;
    int NumInputs = 0;
    int MultiRes = 1;
    int SaveTemp = 0;
    int Ch20RefFlag = 0;
    int PromptOverwrite = 1;
};

// Parses the words after the program name into `info`; -radiance sets
// radianceOnlyFlag.  A 21st input is a usage error with a message.
void ProcessCommandLine(int argc, char** argv, CommandLineInfo& info, int& radianceOnlyFlag);

// The usage text, for the program name given.
void PrintCommandLineOptions(const char* program);

// ".gsf" appended unless the name contains ".gsf".
std::string ModisOutputName(const std::string& name);

// ---------------------------------------------------------------------------
// Names

// Directory (mode 1) or base name (mode 2) of a path; trailing slashes are
// removed first, each removal printed.
std::string tb_name(const std::string& path, int mode);

// Temporary GSF file of an input: the output's directory, "/", and the
// input's base name with its first ".hdf" and all after it replaced by ".gsf"
// (".gsf" appended when it holds no ".hdf").
std::string ModisTemporaryName(const std::string& input, const std::string& output);

// 0 when the temporary names differ from each other and from the output (as
// paths, after making them absolute and normal, and as files: a link leading
// to another of them, or to where another is to be made, is that one); else
// -1 after a message.
int ModisCheckTemporaryNames(const std::vector<std::string>& inputs,
                             const std::vector<std::string>& temporaries,
                             const std::string& output);

// ---------------------------------------------------------------------------
// Metadata

// The value of an ECS object: after the object name, "VALUE", then '=' and
// blanks and an optional double quote, one word (at most 255 characters) cut
// at its first double quote.  False after a message when it is not there.
bool getOneTextObjectValue(const char* object, const char* text, std::string& value);

// Day of the year; every year divisible by 4 is taken as a leap year.
int mmddyy_to_jday(int month, int day, int year);

// A date "YYYY-MM-DD": year, month, day and day of year.  False after
// "error: invalid date %s" when the text is not such a date (month 1-12, day
// within the month).
bool ModisParseDate(const std::string& text, int* year, int* month, int* day, int* jday);

// Hours of a time "hh:mm:ss" (each part a number, the sum in 32-bit floats).
float ModisTimeHours(const std::string& text);

// Resolution (metres) and subset flag of a product short name; false for an
// unknown name.
bool ModisShortNameResolution(const std::string& name, float* resolution, int* subsetted);

// Start and end times kept from the metadata.
struct ModisGranuleTimes {
    std::string Start;
    std::string End;  // empty for direct-broadcast data
};

// Fills the granule record from the ECS core metadata text.  0, or -1 after
// a message.
int ModisReadEcsMetadata(ModisIngest& in, const std::string& text, ModisGranuleTimes& times);

// The resolution of a direct-broadcast file from its base name, or asked for
// on `answers` when the name does not tell it; the satellite from the name.
// 0, or -1 after a message when no resolution can be read.
int ModisDirectBroadcastResolution(ModisIngest& in, const std::string& baseName, FILE* answers);

// Scan start times in hours: from the "EV Sector Start Time" seconds, and
// spread over the granule's time span.
double ModisVdataHours(double seconds);
std::vector<double> ModisSpreadScanTimes(float begin, float end, int nscans);

// ---------------------------------------------------------------------------
// One input

// What lasts from one input to the next.
struct ModisRunState {
    int BadLatLonCount = 0;
    int BadLatLonWarned = 0;
};

// An open HDF4 input (file, SD and V interfaces), ended when it goes away.
class ModisHdfInput {
public:
    ModisHdfInput() = default;
    ~ModisHdfInput() { close(); }
    ModisHdfInput(const ModisHdfInput&) = delete;
    ModisHdfInput& operator=(const ModisHdfInput&) = delete;
    // 0, or -1 after a message (with the HDF4 error stack where HDF4 has one).
    // When HDF4 failed for want of memory, the run ends there through the
    // program's memory handler (KOLV_EndRunForWantOfMemory).
    int open(const char* path);
    void close();
    int32_t fileId() const { return mFileId; }
    int32_t sdId() const { return mSdId; }

private:
    int32_t mFileId = -1;
    int32_t mSdId = -1;
    bool mVStarted = false;
};

// 0 when the file can be read and is an HDF file; else -1 after "cannot open
// file %s" or "Error: %s is not a valid HDF file ".
int ModisCheckInput(const char* path);

// Opens `path` with HDF4 in a child process first, as the program will (the
// file, its metadata, the description of every data set and the Vdata, not
// the data), because the library itself can crash on a damaged file.  0 when
// the child came back with its own answer, whether it could read the file or
// not; -1 after "error: cannot read %s: the HDF library failed on it" when it
// died or ended any other way.  The child prints nothing.
int ModisProbeInput(const char* path);

// Reads input `path` (already open as `hdf`) up to its band records: the
// metadata, scans and frames, navigation with repair and the bad-point count,
// solar zenith, scan times, band records and their checks.  `answers` is
// where the direct-broadcast resolution is asked for.  0, or -1 after a
// message.
int ModisReadInput(ModisIngest& in, ModisHdfInput& hdf, const char* path,
                   const CommandLineInfo& options, ModisRunState& run, FILE* answers);

// ---------------------------------------------------------------------------
// The channel set of the GSF file

enum class ModisChannelSource { Band, Ch20Reflectance, Special };

struct ModisChannelSpec {
    int Slot = 0;
    ModisChannelSource Source = ModisChannelSource::Band;
    int Band = -1;     // band record of a Band channel
    int Special = -1;  // row of the special-channel table
    float Max = 0.0f, Min = 0.0f;
    int StorageType = 2;
    std::string Label;
    std::string Comment;
    float Wavelength = 0.0f;
    int Units = 0;
    // Band records a special channel is computed from.
    int BandA = -1, BandB = -1;
};

// The channels in slot order: one per band record, then the 3.75 micrometre
// reflectance and the special channels when asked for and possible.  A
// special channel whose bands are absent is left out with a warning.
std::vector<ModisChannelSpec> ModisPlanChannels(const ModisIngest& in,
                                                const CommandLineInfo& options);

// Computes a special channel's line from the lines of its two bands.
void ModisComputeSpecial(const ModisChannelSpec& spec, const float* a, const float* b, float* out,
                         int pixels);

#endif

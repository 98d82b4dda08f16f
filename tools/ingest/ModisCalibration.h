// Calibration of MODIS Level 1B earth view data: the band table, the band
// records of an input, scan reading with calibration to reflectance,
// brightness temperature or radiance, the 3.75 micrometre reflectance, and
// the Planck functions with the per-band constants of the emissive bands.
//
// Radiances are in W m-2 um-1 sr-1, temperatures in Kelvin.  Calibrated
// values may be NaN or infinite where the float arithmetic makes them so (the
// logarithm of a negative radiance); they stay floats here and are never
// converted to integers.
#ifndef KOLV_MODIS_CALIBRATION_H
#define KOLV_MODIS_CALIBRATION_H

#include <cstdint>
#include <string>

#include "ModisIngest.h"

#define MODIS_BAND_TABLE_SIZE 39
#define MODIS_FIRST_EMISSIVE_INDEX 22
#define MODIS_EMISSIVE_COUNT 16

// Band table: names (matched without regard to case) and centre wavelengths.
extern const char* const band_names[MODIS_BAND_TABLE_SIZE];
extern const float wavelength[MODIS_BAND_TABLE_SIZE];

// Emissive-band constants, indexed by band-table index - 22.
struct ModisEmissiveConstants {
    float Wavenumber;  // central wavenumber, cm-1
    float tcs;         // temperature-correction slope
    float tci;         // temperature-correction intercept
};
extern const ModisEmissiveConstants emissiveConstants[MODIS_EMISSIVE_COUNT];

// Planck constants and the other fixed values of the calibration.
extern const double c1;
extern const float c2;
extern const float deg2rad;

// Centre wavelength of a band name and its table index; a name the table
// lacks gives 0.0 and leaves *index unchanged.
float find_wavelength(const char* name, int* index);

// "<name> [<wavelength %3.4f><0xB5>]", the micro sign as the single byte 0xB5.
std::string ModisBandLabel(const char* name, float wavelength);

// Brightness temperature of a band radiance, and black-body band radiance of
// a temperature, for band-table index 22 to 37.  Another index prints
// "error: band - 22 < 0" (or "error: band - 22 > 15") and ends the program
// with status -1.
float modisRadToTemp(float radiance, int band);
float modisTempToRad(float temperature, int band);

// Planck brightness temperature at a wavelength in micrometres.
float bright_m(float wavelengthMicrons, float radiance);
double rad2temp(double radiance, double wavelengthMicrons);

// Appends the bands of data set `name` to ingest.ModisBands.  With
// radianceOnlyFlag set every band takes its radiance scale and offset.
// Otherwise bands that cannot be calibrated are skipped with a message: an
// emissive band without emissive constants, a reflective band of a subset
// product without reflectance scales.  0, or -1 after a message (absent data
// set, band names or scales that do not match the data set, more than
// MODIS_MAX_BANDS bands).
int ExtractBandAttributes(ModisIngest& ingest, int32_t sdId, const char* name);

// Fills ScanData of band record `band` with the calibrated values of scan
// `scan`.  0, or -1 after a message.
int ReadModisScan(ModisIngest& ingest, int32_t sdId, int scan, int band);

// The 3.75 micrometre reflectances of scan `scan` (band 20's LinesPerScan
// rows of its PixelsPerLine values, valid until the next call), or null after
// a message, among others when band 20 or band 31 is missing.
const float* ReadCh20ReflScan(ModisIngest& ingest, int32_t sdId, int scan);

// The calibrated value of one raw value d (taken as a signed 16-bit number)
// of a band: the special values, then reflectance (the scaled value over
// `cosine`, the solar zenith cosine of the pixel), brightness temperature or,
// with radianceOnly set, radiance.  `cosine` is not used for emissive bands
// nor in radiance mode.
float ModisCalibrateDn(const ModisBand& band, int radianceOnly, int d, double cosine);

// The same for a line of `pixels` raw values, through the band's table of
// the non-negative DNs (made on first use, and again when the band's kind,
// scale, offset or mode changed); every value is the one ModisCalibrateDn
// gives.  `cosines` holds one cosine per pixel for a reflective band outside
// radiance mode and is not read otherwise.
void ModisCalibrateLine(ModisBand& band, int radianceOnly, const int16_t* raw,
                        const double* cosines, int pixels, float* out);

// Number of the band record whose band-table index is `tableIndex`, or -1.
int FindBandRecord(const ModisIngest& ingest, int tableIndex);

#endif

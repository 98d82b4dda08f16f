// Calibration through the per-band DN tables and the shared solar zenith
// cosines must give exactly the floats of the per-pixel expressions: over
// every raw value of every band kind, and over whole generated granules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ModisCalibration.h"
#include "ModisDriver.h"
#include "kolv_testing.h"
#include "l1b_generator.h"

namespace {

using kolv_test::Captured;
using kolv_test::L1BOptions;
using kolv_test::TempDir;

// Compares bit patterns, not values. A NaN then matches a NaN with the same bits, while 0.0 and
// -0.0 count as different, so the table path must give the exact float, including the sign of zero
// and the NaN payload.
bool SameBits(float a, float b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// Index of the first value whose bits differ, or -1.
long FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    // Vectors of different length are reported as differing at index 0, so a caller's check
    // against -1 still fails.
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameBits(a[i], b[i])) return static_cast<long>(i);
    return -1;
}

// Every raw value a line can hold: the 32768 non-negative DNs, the special
// values -3 and -8 and every other negative value.
std::vector<int16_t> AllRawValues() {
    // Each 16-bit pattern appears once. u from 0 to 32767 keeps its value, and 32768 to 65535 wrap
    // to -32768 to -1, so index 65533 holds -3 and index 65535 holds -1.
    std::vector<int16_t> raw(65536);
    for (int u = 0; u < 65536; ++u) raw[static_cast<size_t>(u)] = static_cast<int16_t>(u);
    return raw;
}

// Cosines over a range of angles, a zero and negative ones included (a sun
// at or below the horizon divides by them as the float arithmetic gives).
std::vector<double> Cosines(size_t n) {
    std::vector<double> c(n);
    // The angle repeats every 977 values and reaches 976 * 0.0019 = 1.8544 rad, past pi/2, so the
    // last cosines of each cycle are negative.
    for (size_t i = 0; i < n; ++i) c[i] = std::cos(static_cast<double>(i % 977) * 0.0019);
    // The two signed zeros sit at the pixels whose raw values are 5 and 6, so two ordinary DNs
    // meet them.
    c[5] = 0.0;
    c[6] = -0.0;
    return c;
}

ModisBand Band(int kind, float scale, float offset, int bandIndex) {
    ModisBand b;
    b.Kind = kind;
    b.Scale = scale;
    b.Offset = offset;
    b.BandIndex = bandIndex;
    return b;
}

TEST(DnTables, EveryRawValueOfEveryBandKind) {
    const std::vector<int16_t> raw = AllRawValues();
    // There is one cosine per raw value, so neighbouring DNs are calibrated against different
    // cosines.
    const std::vector<double> cosines = Cosines(raw.size());
    const int n = static_cast<int>(raw.size());
    struct Case {
        std::string name;
        ModisBand band;
        int radiance;
    };
    std::vector<Case> cases = {
        {"reflective", Band(MODIS_REFLECTIVE, 5.2e-5f, 0.0f, 0), 0},
        {"reflective below its offset", Band(MODIS_REFLECTIVE, 0.02f, 100.0f, 3), 0},
        {"reflective, radiance mode", Band(MODIS_REFLECTIVE, 0.031f, 316.97f, 7), 1},
        {"emissive, radiance mode", Band(MODIS_EMISSIVE, 6.3e-4f, 2730.6f, 32), 1},
        {"unknown band, radiance mode", Band(MODIS_EMISSIVE, 1.0f, 4.0f, -1), 1},
    };
    // Every emissive band, with an offset that makes the low DNs a negative
    // radiance (a temperature that is not a number).
    for (int i = MODIS_FIRST_EMISSIVE_INDEX; i < MODIS_FIRST_EMISSIVE_INDEX + MODIS_EMISSIVE_COUNT;
         ++i)
        cases.push_back({"emissive band-table index " + std::to_string(i),
                         Band(MODIS_EMISSIVE, 3.1e-4f + 1e-5f * i, 1577.0f, i), 0});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> direct(raw.size()), tabled(raw.size());
        for (int p = 0; p < n; ++p)
            direct[static_cast<size_t>(p)] =
                ModisCalibrateDn(c.band, c.radiance, raw[static_cast<size_t>(p)],
                                 cosines[static_cast<size_t>(p)]);
        // The table path runs over the whole line at once. Its output is compared float by float
        // with the per-pixel ModisCalibrateDn results above.
        ModisCalibrateLine(c.band, c.radiance, raw.data(), cosines.data(), n, tabled.data());
        long at = FirstDifference(direct, tabled);
        // A mismatch is reported by its raw value rather than its index.
        EXPECT_EQ(at, -1) << "raw value " << (at < 0 ? 0 : raw[static_cast<size_t>(at)]);
        // Indices 65533 and 65535 hold the flag values -3 and -1. The test expects fixed floats
        // for them that depend only on the band kind, whatever the scale, offset, cosine or mode.
        EXPECT_EQ(tabled[65533], c.band.Kind == MODIS_REFLECTIVE ? 1.0f : 330.0f);
        EXPECT_EQ(tabled[65535], c.band.Kind == MODIS_REFLECTIVE ? 0.0f : 180.0f);
    }
}

TEST(DnTables, ChangedScaleOffsetKindOrModeMakeANewTable) {
    // A few DNs across the range plus the two flag values, all with the same cosine.
    const std::vector<int16_t> raw = {0, 1, 600, 32767, -3, -1};
    const std::vector<double> cosines(raw.size(), 0.5);
    const int n = static_cast<int>(raw.size());
    ModisBand band = Band(MODIS_EMISSIVE, 0.02f, 100.0f, 32);
    std::vector<float> out(raw.size());
    // Every call reuses the same band object and output vector. A table kept from the previous
    // call would therefore give the previous settings' floats and fail the comparison.
    auto matchesDirect = [&](int radiance) {
        ModisCalibrateLine(band, radiance, raw.data(), cosines.data(), n, out.data());
        for (int p = 0; p < n; ++p) {
            float want = ModisCalibrateDn(band, radiance, raw[static_cast<size_t>(p)], 0.5);
            if (!SameBits(out[static_cast<size_t>(p)], want)) return false;
        }
        return true;
    };
    EXPECT_TRUE(matchesDirect(0));
    band.Scale = 0.03f;
    EXPECT_TRUE(matchesDirect(0));
    band.Offset = 50.0f;
    EXPECT_TRUE(matchesDirect(0));
    band.BandIndex = 33;
    EXPECT_TRUE(matchesDirect(0));
    // Only the mode differs from the call before.
    EXPECT_TRUE(matchesDirect(1));
    band.Kind = MODIS_REFLECTIVE;
    // Only the kind differs from the call before.
    EXPECT_TRUE(matchesDirect(1));
    // The mode goes back to 0 with the kind left reflective.
    EXPECT_TRUE(matchesDirect(0));
}

TEST(DnTablesDeathTest, EmissiveBandWithoutConstantsStillEndsAtItsFirstValidPixel) {
    ModisBand band = Band(MODIS_EMISSIVE, 1.0f, 0.0f, 5);
    const std::vector<double> cosines(2, 1.0);
    // Only flagged values: nothing needs the constants.
    const std::vector<int16_t> flagged = {-3, -1};
    std::vector<float> out(2);
    // With only flag values, the call completes and gives the same fixed floats as in the table
    // test above.
    ModisCalibrateLine(band, 0, flagged.data(), cosines.data(), 2, out.data());
    EXPECT_EQ(out, (std::vector<float>{330.0f, 180.0f}));
    const std::vector<int16_t> valid = {-3, 7};
    // A single valid DN makes the whole call end the process with status 255. The message text is
    // not checked.
    EXPECT_EXIT(ModisCalibrateLine(band, 0, valid.data(), cosines.data(), 2, out.data()),
                ::testing::ExitedWithCode(255), "");
}

// ---------------------------------------------------------------------------
// Whole granules: ReadModisScan and ReadCh20ReflScan through the tables and
// the shared cosines against the same with DirectCalibration set.

struct Calibrated {
    std::vector<std::vector<float>> bands;  // per band, all scans one after another
    std::vector<float> ch20;
};

// Reads every scan of every band and appends each scan's ScanData to that band's vector. The
// direct argument sets DirectCalibration, so the table path and the per-pixel path can be run on
// the same file.
Calibrated CalibrateGranule(const std::string& path, int radiance, int direct) {
    Calibrated result;
    ModisIngest in;
    in.radianceOnlyFlag = radiance;
    in.DirectCalibration = direct;
    CommandLineInfo options;
    options.FullResOnly = 0;
    ModisRunState run;
    ModisHdfInput hdf;
    Captured([&] {
        ASSERT_EQ(ModisReadInput(in, hdf, path.c_str(), options, run, stdin), 0);
        result.bands.resize(static_cast<size_t>(in.CurrentBandCount));
        for (int s = 0; s < in.nscans; ++s) {
            for (int b = 0; b < in.CurrentBandCount; ++b) {
                ASSERT_EQ(ReadModisScan(in, hdf.sdId(), s, b), 0);
                const std::vector<float>& scan = in.ModisBands[static_cast<size_t>(b)].ScanData;
                std::vector<float>& all = result.bands[static_cast<size_t>(b)];
                all.insert(all.end(), scan.begin(), scan.end());
            }
            // Channel 20 reflectance is read only outside radiance mode, and only when the first
            // emissive band and the one ten after it are both present. Otherwise ch20 stays empty.
            if (radiance || FindBandRecord(in, MODIS_FIRST_EMISSIVE_INDEX) < 0 ||
                FindBandRecord(in, MODIS_FIRST_EMISSIVE_INDEX + 10) < 0)
                continue;
            const float* refl = ReadCh20ReflScan(in, hdf.sdId(), s);
            ASSERT_NE(refl, nullptr);
            const ModisBand& b20 =
                in.ModisBands[static_cast<size_t>(FindBandRecord(in, MODIS_FIRST_EMISSIVE_INDEX))];
            // One scan of channel 20 is LinesPerScan * PixelsPerLine floats of that band.
            result.ch20.insert(result.ch20.end(), refl,
                               refl + static_cast<size_t>(b20.LinesPerScan) * b20.PixelsPerLine);
        }
    });
    return result;
}

TEST(DnTables, GeneratedGranulesCalibrateAsThePerPixelExpressions) {
    TempDir dir;
    struct Case {
        std::string name;
        L1BOptions options;
        int radiance;
    };
    std::vector<Case> cases;
    L1BOptions km;
    // Small granules of 3 scans with 40 frames each, written with special values so that flagged
    // DNs pass through both paths.
    km.scans = 3;
    km.frames = 40;
    km.specialValues = true;
    cases.push_back({"1 km", km, 0});
    cases.push_back({"1 km, radiance", km, 1});
    L1BOptions noGrid = km;
    // Leaves the SolarZenith dataset out of the written file, so both paths calibrate without that
    // grid.
    noGrid.omit.push_back("SolarZenith");
    cases.push_back({"1 km without the solar zenith grid", noGrid, 0});
    L1BOptions night = km;
    night.centreLat = 75.0f;
    night.time = "23:10:00";
    night.endTime = "23:15:00";
    cases.push_back({"1 km, sun near the horizon", night, 0});
    L1BOptions half = km;
    half.resolution = 500;
    half.scans = 2;
    cases.push_back({"500 m", half, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's position in the vector names its file (g0.hdf to g4.hdf), so each case writes
        // its own granule.
        std::string path = dir.file("g" + std::to_string(&c - cases.data()) + ".hdf");
        std::string error;
        ASSERT_TRUE(kolv_test::WriteL1B(path, c.options, &error)) << error;
        Calibrated tabled = CalibrateGranule(path, c.radiance, 0);
        // The same file is read a second time, differing only in DirectCalibration.
        Calibrated direct = CalibrateGranule(path, c.radiance, 1);
        ASSERT_EQ(tabled.bands.size(), direct.bands.size());
        // These non-empty checks stop a granule with no bands or no data from passing by vacuous
        // equality.
        ASSERT_FALSE(tabled.bands.empty());
        for (size_t b = 0; b < tabled.bands.size(); ++b) {
            ASSERT_FALSE(tabled.bands[b].empty());
            EXPECT_EQ(FirstDifference(tabled.bands[b], direct.bands[b]), -1) << "band " << b;
        }
        // In radiance mode, or without the two emissive bands, both ch20 vectors are empty, and
        // two empty vectors compare as equal.
        EXPECT_EQ(FirstDifference(tabled.ch20, direct.ch20), -1);
    }
}

}  // namespace

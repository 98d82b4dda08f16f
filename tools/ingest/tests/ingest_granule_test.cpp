// The resolution table and the row arrays in which the grids live.
#include <gtest/gtest.h>

#include <cstdio>

#include "ModisIngest.h"

namespace {

// Each row fixes what ModisApplyResolution derives from resolution and subsetting for three scans
// of twelve frames. At 1000 m that is 6 nav rows and 30 data rows with 3 nav points, or 2 when
// subsetted. At 500 m and 250 m the nav rows grow to 30, the data rows double to 60 and then to
// 120, and the nav points equal the 12 frames. The 5000 m row also sets Is1KmData.
TEST(ResolutionTable, LayoutFollowsTheResolution) {
    struct Case {
        float resolution;
        int subsetted;
        int start, interval, navRows, dataRows, is1Km, navPoints;
    };
    // Three scans of twelve earth view frames.
    const Case cases[] = {
        {1000.0f, 0, 2, 5, 6, 30, 1, 3},  {1000.0f, 1, 2, 5, 6, 30, 1, 2},
        {500.0f, 0, 0, 2, 30, 60, 0, 12}, {250.0f, 0, 0, 4, 30, 120, 0, 12},
        {5000.0f, 0, 0, 1, 6, 6, 1, 3},
    };
    for (const Case& c : cases) {
        // A fresh ModisIngest for each case, so nothing from the previous layout carries over.
        ModisIngest in;
        in.ModisMetadata.SpatialResolution = c.resolution;
        in.SubsettedData = c.subsetted;
        in.nscans = 3;
        in.Max_EV_frames = 12;
        ASSERT_EQ(ModisApplyResolution(in), 0) << c.resolution;
        EXPECT_EQ(in.ModisMetadata.StartNavPoint, c.start) << c.resolution;
        EXPECT_EQ(in.ModisMetadata.NavPointInterval, c.interval) << c.resolution;
        EXPECT_EQ(in.NavRows, c.navRows) << c.resolution;
        EXPECT_EQ(in.DataRows, c.dataRows) << c.resolution;
        EXPECT_EQ(in.Is1KmData, c.is1Km) << c.resolution;
        EXPECT_EQ(in.ModisMetadata.NumNavPts, c.navPoints) << c.resolution;
    }
}

// 300 m is in no table entry, so the apply, find and nav-point lookups all refuse it.
TEST(ResolutionTable, UnknownResolutionAndImpossibleCountsAreRefused) {
    ModisIngest in;
    in.nscans = 3;
    in.Max_EV_frames = 12;
    in.ModisMetadata.SpatialResolution = 300.0f;
    EXPECT_EQ(ModisApplyResolution(in), -1);
    EXPECT_EQ(ModisFindResolution(300.0f), nullptr);
    EXPECT_EQ(ModisNumNavPts(300.0f, 12, 0), -1);

    in.ModisMetadata.SpatialResolution = 1000.0f;
    // Capture begins after the unknown-resolution calls, so the expected text holds only the two
    // count messages, one line per refused count.
    testing::internal::CaptureStdout();
    in.nscans = 0;
    EXPECT_EQ(ModisApplyResolution(in), -1);
    in.nscans = 3;
    in.Max_EV_frames = -5;
    EXPECT_EQ(ModisApplyResolution(in), -1);
    // Flushed so that text still buffered in stdout reaches the capture before it is read.
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: scan count 0 out of range\nerror: earth view frame count -5 out of range\n");
}

// At 1 km with two scans, every navigation grid is allocated zero-filled at NavRows by NumNavPts.
TEST(RowArrays, ZeroFilledRowsAndPerInputRelease) {
    ModisIngest in;
    in.ModisMetadata.SpatialResolution = 1000.0f;
    in.nscans = 2;
    in.Max_EV_frames = 12;
    in.radianceOnlyFlag = 1;
    ASSERT_EQ(ModisApplyResolution(in), 0);
    ModisAllocateNavigation(in);
    for (int r = 0; r < in.NavRows; ++r)
        for (int c = 0; c < in.ModisMetadata.NumNavPts; ++c) {
            EXPECT_EQ(in.LatBuffer[r][c], 0.0f);
            EXPECT_EQ(in.gflags[r][c], 0);
        }
    in.Lat[in.DataRows - 1][in.ModisMetadata.NumNavPts - 1] = 1.0f;
    // SolarZenith is allocated by the test, yet ModisFreeInput still releases it and sets it to
    // null.
    in.SolarZenith = calloc2dInt16Array(in.NavRows, in.ModisMetadata.NumNavPts);
    EXPECT_EQ(in.SolarZenith[in.NavRows - 1][0], 0);
    in.MissingGflags = 1;
    // Per-input arrays, flags and counts are cleared, while radianceOnlyFlag survives for the next
    // input.
    ModisFreeInput(in);
    EXPECT_EQ(in.Lat, nullptr);
    EXPECT_EQ(in.SolarZenith, nullptr);
    EXPECT_EQ(in.MissingGflags, 0);
    EXPECT_EQ(in.NavRows, 0);
    EXPECT_EQ(in.radianceOnlyFlag, 1);  // a run-wide setting

    // Zero rows still gives a non-null pointer, which is released with a row count of 0; releasing
    // a null array is accepted.
    float** empty = calloc2dFloat32Array(0, 5);
    ASSERT_NE(empty, nullptr);
    dealloc2dFloat32Array(empty, 0);
    dealloc2duint8Array(nullptr, 3);
}

TEST(RowArraysDeathTest, ImpossibleSizeEndsTheProgram) {
    // A negative row count ends the process with exit code 255 instead of returning.
    EXPECT_EXIT({ calloc2duint8Array(-1, 4); }, ::testing::ExitedWithCode(255), "");
}

}  // namespace

// Navigation repair of a Level 1B granule: bad navigation points (flagged, or
// out of range) are replaced by linear extrapolation from good neighbours,
// sweeping outward from a clean 3 x 3 block, and each navigation column is
// then interpolated along track to every data line.
//
// The grids are those of ModisIngest (LatBuffer, LonBuffer, gflags); the step
// length uses the granule record's NavPointInterval and SpatialResolution.
// Messages go to the standard output.
#ifndef KOLV_MODIS_NAVIGATION_H
#define KOLV_MODIS_NAVIGATION_H

#include "ModisIngest.h"

// One navigation interval in degrees at latitude `latitude`; not a number
// beyond 84 degrees, where every comparison against it is false.
float ModisNavigationStep(const ModisMetadataRecord& metadata, float latitude);

// 1 when the point's flag byte is neither 0 nor a blank, or when GSFBadLatLon
// rejects its position (which also raises the library's bad-position count).
int isBadNavigationPoint(const ModisIngest& ingest, int row, int column);

// 1 when every point of the 3 x 3 block around (row, column) lies within five
// steps of the centre in absolute latitude and absolute longitude; else
// prints "checkNeighborhood failed" and gives 0.
int checkNeighborhood(const ModisIngest& ingest, int row, int column);

// Searches outward from the grid's centre for a clean, coherent 3 x 3 block;
// 1 and its centre, or 0.  A grid with fewer than three rows or columns has
// no such block.
int findGoodNeighborhood(const ModisIngest& ingest, int rows, int columns, int* row, int* column);

// Repairs LatBuffer and LonBuffer in place and prints the repair count.  A
// repaired point counts once: its flag byte is cleared, so the sweep takes it
// as good from then on.  Returns the number of repairs; 0 after a message when
// the grid is too small for the 3 x 3 search; -1 after "cannot find good
// lat/lon neighborhood" (the driver then ends with status -1).
int checkLatLons(ModisIngest& ingest, int rows, int columns);

// Longitude extrapolated from a near and a far point (2 x near - far), taking
// the shorter way across the date line below the polar cap.
float calculateLongitude(const ModisMetadataRecord& metadata, float latitude, float nearLon,
                         float farLon);

// Interpolates one navigation column of n values to m output values along
// track; navigation value k lies at output position start + k x interval.
// A single navigation value gives a constant column.
void InterpolateLatLong(const float* navLat, const float* navLon, float* lat, float* lon, int n,
                        int m, int start, int interval);

// A latitude beyond a pole reflected back (above 90: 180 - latitude).
float fixLatCrossing(float latitude);

// A longitude wrapped into -180 to 180 (once, either way).
float fixLonCrossing(float longitude);

#endif

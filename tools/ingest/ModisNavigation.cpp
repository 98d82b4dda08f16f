/*
 * Repairs bad latitude and longitude points of the navigation grid held in LatBuffer and
 * LonBuffer, and spreads one navigation row onto the pixels of a data line. checkLatLons first
 * asks findGoodNeighborhood for a 3x3 block whose points are unflagged, pass GSFBadLatLon and
 * agree within five navigation steps. It then sweeps outward from that block, up row by row and
 * then down, replacing each bad point by linear extrapolation from two points already visited.
 * Repairs are written in place, so later ones build on earlier ones. The navigation step in
 * degrees from ModisNavigationStep scales both the block tolerance and the date-line test in
 * calculateLongitude.
 */
#include "ModisNavigation.h"

#include <cmath>
#include <cstdio>

#include "GSF.h"

namespace {

const float kBlockSteps = 5.0f;      // block tolerance, in steps
const float kDateLineSteps = 20.0f;  // date-line jump, in steps
const float kPolarCap = 87.0f;

}  // namespace

// Degrees covered by one navigation step: at latitude 0, with 1000 m resolution and interval 1,
// metresPerDegree is about 111352 and the step about 0.00898 degrees.
float ModisNavigationStep(const ModisMetadataRecord& md, float latitude) {
    float ratio = latitude / 84.0f;
    float root = static_cast<float>(std::sqrt(static_cast<double>(1.0f - ratio * ratio)));
    float metresPerDegree = root * 40086724.0f / 360.0f;
    return static_cast<float>(md.NavPointInterval) * md.SpatialResolution / metresPerDegree;
}

// A flag of 0 or a space counts as good; without a flag grid, only GSFBadLatLon decides. row and
// column must lie inside the grid.
int isBadNavigationPoint(const ModisIngest& in, int row, int column) {
    uint8_t flag = in.gflags ? in.gflags[row][column] : 0;
    if (flag != 0 && flag != ' ') return 1;
    return GSFBadLatLon(in.LatBuffer[row][column], in.LonBuffer[row][column]) ? 1 : 0;
}

// row and column must be interior points, because the block reaches one row and one column on each
// side without bounds checks.
int checkNeighborhood(const ModisIngest& in, int row, int column) {
    float lat0 = in.LatBuffer[row][column];
    float lon0 = in.LonBuffer[row][column];
    float tolerance = kBlockSteps * ModisNavigationStep(in.ModisMetadata, lat0);
    for (int r = row - 1; r <= row + 1; ++r) {
        for (int c = column - 1; c <= column + 1; ++c) {
            // Magnitudes are compared, so points at +10 and -10 degrees count as equal.
            float dLat = std::fabs(std::fabs(in.LatBuffer[r][c]) - std::fabs(lat0));
            float dLon = std::fabs(std::fabs(in.LonBuffer[r][c]) - std::fabs(lon0));
            if (dLat > tolerance || dLon > tolerance) {
                printf("checkNeighborhood failed\n");
                return 0;
            }
        }
    }
    return 1;
}

namespace {

// Flags of all nine points are checked first, then their coordinates, and only then their
// agreement.
bool GoodCentre(const ModisIngest& in, int row, int column) {
    for (int r = row - 1; r <= row + 1; ++r) {
        for (int c = column - 1; c <= column + 1; ++c) {
            uint8_t flag = in.gflags ? in.gflags[r][c] : 0;
            if (flag != 0 && flag != ' ') return false;
        }
    }
    for (int r = row - 1; r <= row + 1; ++r)
        for (int c = column - 1; c <= column + 1; ++c)
            if (GSFBadLatLon(in.LatBuffer[r][c], in.LonBuffer[r][c])) return false;
    return checkNeighborhood(in, row, column) == 1;
}

bool TryRow(const ModisIngest& in, int r, int columns, int* row, int* column) {
    // Columns are searched from the middle outward, right first: with 7 columns the order is 3, 4,
    // 5, then 3, 2, 1.
    int cm = columns / 2;
    for (int c = cm; c <= columns - 2; ++c) {
        if (GoodCentre(in, r, c)) {
            *row = r;
            *column = c;
            return true;
        }
    }
    for (int c = cm; c >= 1; --c) {
        if (GoodCentre(in, r, c)) {
            *row = r;
            *column = c;
            return true;
        }
    }
    return false;
}

}  // namespace

int findGoodNeighborhood(const ModisIngest& in, int rows, int columns, int* row, int* column) {
    // A grid under three rows or columns has no interior point to centre a block on.
    if (rows < 3 || columns < 3) return 0;
    // Rows are tried from the middle upward, then downward: with 5 rows the order is 2, 1, then 2,
    // 3.
    int rm = rows / 2;
    for (int r = rm; r >= 1; --r)
        if (TryRow(in, r, columns, row, column)) return 1;
    for (int r = rm; r <= rows - 2; ++r)
        if (TryRow(in, r, columns, row, column)) return 1;
    return 0;
}

// Reflects across the pole: 92 becomes 88, and -95 becomes -85.
float fixLatCrossing(float latitude) {
    if (latitude > 90.0f) return 180.0f - latitude;
    if (latitude < -90.0f) return -180.0f - latitude;
    return latitude;
}

// Wraps once: 190 becomes -170, and -200 becomes 160.
float fixLonCrossing(float longitude) {
    if (longitude > 180.0f) return longitude - 360.0f;
    if (longitude < -180.0f) return longitude + 360.0f;
    return longitude;
}

float calculateLongitude(const ModisMetadataRecord& md, float latitude, float nearLon,
                         float farLon) {
    // Poleward of 87 degrees no date-line shift is made, and the plain extrapolation is wrapped.
    if (std::fabs(latitude) <= kPolarCap) {
        float jump = kDateLineSteps * ModisNavigationStep(md, latitude);
        float gap = std::fabs(nearLon - farLon);
        // With near 179.9, far -179.9, the gap exceeds the jump, near becomes -180.1, and 2 *
        // -180.1 + 179.9 = -180.3 wraps to 179.7.
        if (nearLon < 0.0f && farLon > 0.0f && gap > jump)
            nearLon += 360.0f;
        else if (nearLon > 0.0f && farLon < 0.0f && gap > jump)
            nearLon -= 360.0f;
    }
    return fixLonCrossing(2.0f * nearLon - farLon);
}

namespace {

// The outward sweep with its repair count.
class Sweep {
public:
    explicit Sweep(ModisIngest& in) : mIn(in) {}

    // Repairs point (pr, pc) from near (nr, nc) and far (fr, fc) when it is bad.
    void fix(int pr, int pc, int nr, int nc, int fr, int fc) {
        // Good points are left alone and not counted.
        if (!isBadNavigationPoint(mIn, pr, pc)) return;
        // The near point's latitude also sets the step used by the longitude's date-line test.
        float nearLat = mIn.LatBuffer[nr][nc];
        mIn.LatBuffer[pr][pc] = fixLatCrossing(2.0f * nearLat - mIn.LatBuffer[fr][fc]);
        mIn.LonBuffer[pr][pc] = calculateLongitude(mIn.ModisMetadata, nearLat,
                                                   mIn.LonBuffer[nr][nc], mIn.LonBuffer[fr][fc]);
        // Its flag byte stays: a flagged point is tested again, and repaired
        // and counted again, each time the sweep reaches it.
        ++mCount;
    }

    int count() const { return mCount; }

private:
    ModisIngest& mIn;
    int mCount = 0;
};

void PrintBlock(float** grid, int r0, int c0) {
    for (int r = r0 - 1; r <= r0 + 1; ++r) {
        for (int c = c0 - 1; c <= c0 + 1; ++c) printf("%6.5f ", grid[r][c]);
        printf("\n");
    }
}

}  // namespace

int checkLatLons(ModisIngest& in, int rows, int columns) {
    if (rows < 3 || columns < 3) {
        printf("navigation grid of %d x %d points too small to check, lat/lons not repaired\n",
               rows, columns);
        return 0;
    }
    int r0 = 0, c0 = 0;
    // Without a trusted starting block nothing is repaired, and -1 distinguishes this from a
    // repair count.
    if (!findGoodNeighborhood(in, rows, columns, &r0, &c0)) {
        printf("cannot find good lat/lon neighborhood\n");
        return -1;
    }
    printf("found good neighborhood at line %d pixel %d\n", r0, c0);
    printf("Latitude neighborhood:\n");
    PrintBlock(in.LatBuffer, r0, c0);
    printf("Longitude neighborhood:\n");
    PrintBlock(in.LonBuffer, r0, c0);
    printf("\n");
    printf("numLines %d numPts %d\n", rows, columns);

    Sweep s(in);
    // Upward sweep: each row R0 repairs its neighbours in row A above from R0 and row B below, to
    // the right of c0 and then to the left.
    for (int R0 = r0; R0 >= 1; --R0) {
        int A = R0 - 1, B = R0 + 1;
        for (int c = c0; c <= columns - 2; ++c) {
            // The five repairs extrapolate vertically, along the row and along the diagonal, each
            // from two points nearer the starting block.
            s.fix(A, c - 1, R0, c - 1, B, c - 1);
            s.fix(A, c, R0, c, B, c);
            s.fix(R0, c + 1, R0, c, R0, c - 1);
            s.fix(B, c + 1, B, c, B, c - 1);
            s.fix(A, c + 1, R0, c, B, c - 1);
        }
        for (int c = c0; c >= 1; --c) {
            s.fix(A, c + 1, R0, c + 1, B, c + 1);
            s.fix(A, c, R0, c, B, c);
            s.fix(R0, c - 1, R0, c, R0, c + 1);
            s.fix(B, c - 1, B, c, B, c + 1);
            s.fix(A, c - 1, R0, c, B, c + 1);
        }
    }
    // Downward sweep: row r0 is visited again, now repairing row D below from R0 and row P0 above.
    for (int R0 = r0; R0 <= rows - 2; ++R0) {
        int D = R0 + 1, P0 = R0 - 1;
        for (int c = c0; c <= columns - 2; ++c) {
            s.fix(D, c - 1, R0, c - 1, P0, c - 1);
            s.fix(D, c, R0, c, P0, c);
            s.fix(P0, c + 1, P0, c, P0, c - 1);
            s.fix(R0, c + 1, R0, c, R0, c - 1);
            s.fix(D, c + 1, R0, c, P0, c - 1);
        }
        for (int c = c0; c >= 1; --c) {
            s.fix(D, c + 1, R0, c + 1, P0, c + 1);
            s.fix(D, c, R0, c, P0, c);
            s.fix(R0, c - 1, R0, c, R0, c + 1);
            s.fix(P0, c - 1, P0, c, P0, c + 1);
            s.fix(D, c - 1, R0, c, P0, c + 1);
        }
    }
    printf("interpolated %d bad lat/lons out of %d total\n", s.count(), rows * columns);
    // The count includes repeats of the same point, since flagged points are repaired each time a
    // sweep reaches them.
    return s.count();
}

namespace {

// Slope of longitude segment j, taking the short way across the date line.
double LonSlope(const float* b, int j, int interval, bool* dateLine) {
    // A jump over 180 degrees marks a date-line crossing.
    float d = b[j + 1] - b[j];
    *dateLine = std::fabs(d) > 180.0f;
    if (!*dateLine) return static_cast<double>(d / static_cast<float>(interval));
    // From 179 to -179 over an interval of 5, d is -358, and adding 360 gives a slope of 0.4 per
    // pixel.
    return b[j] > 0.0f ? (d + 360.0) / interval : (d - 360.0) / interval;
}

// out + slope: in single precision within an ordinary segment, in double
// precision across the date line.
float Step(float value, double slope, bool dateLine) {
    // Across the date line the sum is formed in double before rounding to float.
    if (dateLine) return static_cast<float>(value + slope);
    return value + static_cast<float>(slope);
}

}  // namespace

void InterpolateLatLong(const float* a, const float* b, float* lat, float* lon, int n, int m,
                        int start, int interval) {
    // n is the number of navigation points, m the number of pixels, start the pixel of the first
    // navigation point and interval the pixels between points.
    if (n < 1 || m < 1) return;
    // Latitude.
    float firstSlope = n > 1 ? (a[1] - a[0]) / static_cast<float>(interval) : 0.0f;
    // Pixels before start are extrapolated backward with the first segment's slope; with one
    // navigation point that slope is 0.
    float v = a[0];
    if (start < m) lat[start] = v;
    for (int k = start - 1; k >= 0; --k) {
        v = v - firstSlope;
        if (k < m) lat[k] = v;
    }
    v = a[0];
    float slope = 0.0f;
    int k = start + 1;
    // Each pixel adds the slope to the previous value, so a navigation point's own pixel matches
    // it only up to float rounding. With start 2, interval 5 and n 3, pixels 3 to 7 use segment 0
    // and 8 to 12 segment 1.
    for (int j = 0; j + 1 < n; ++j) {
        slope = (a[j + 1] - a[j]) / static_cast<float>(interval);
        for (; k <= start + (j + 1) * interval && k < m; ++k) {
            v = v + slope;
            lat[k] = v;
        }
    }
    // Pixels past the last navigation point continue with the last segment's slope.
    for (; k < m; ++k) {
        v = v + slope;
        lat[k] = v;
    }

    // Longitude.
    bool dateLine = false;
    // The backward longitudes use the first segment's slope and crossing flag, wrapped at each
    // step.
    double lonSlope = n > 1 ? LonSlope(b, 0, interval, &dateLine) : 0.0;
    float w = b[0];
    if (start < m) lon[start] = w;
    for (int q = start - 1; q >= 0; --q) {
        w = fixLonCrossing(Step(w, -lonSlope, dateLine));
        if (q < m) lon[q] = w;
    }
    w = b[0];
    lonSlope = 0.0;
    dateLine = false;
    k = start + 1;
    for (int j = 0; j + 1 < n; ++j) {
        lonSlope = LonSlope(b, j, interval, &dateLine);
        // The segment's starting side decides which way a pixel that has run past 180 is wrapped:
        // 179.8 plus 0.4 gives 180.2, which becomes -179.8.
        bool east = b[j] > 0.0f;
        for (; k <= start + (j + 1) * interval && k < m; ++k) {
            w = Step(w, lonSlope, dateLine);
            if (dateLine) {
                if (east && w > 180.0f) w -= 360.0f;
                if (!east && w < -180.0f) w += 360.0f;
            }
            lon[k] = w;
        }
    }
    for (; k < m; ++k) {
        // Past the last point, the last slope is kept and each value is wrapped back into -180 to
        // 180.
        w = fixLonCrossing(Step(w, lonSlope, dateLine));
        lon[k] = w;
    }
}

/*
 * Tracks cyclones across six-hourly frames and draws their matches into one image.
 * KOLV_RunDaoTrack reads the first day's ocean flag and builds a track image three times its width
 * and height. It then walks days first..last at hours 0, 6, 12 and 18, reading each cyclone image
 * and, when the frame before was kept, this frame's u and v winds. KOLV_DaoTrack finds the areas
 * of both frames with FindCyclones, moves each earlier centre with its wind and links it to the
 * nearest later centre; KOLV_DrawLink draws each link. A frame that fails to read or fit resets
 * the chain, and the track image is written once, after the last frame.
 */
#include "KOLV_CycloneTrack.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>

#include "KOLV_ProgramStart.h"
#include "KOLV_Tool.h"
#include "KOLV_WindField.h"

namespace {

// The rows on which a cyclone may start; a cyclone image marks none outside.
const int kFirstRow = 20;
// Seeds come from rows 20..340 inclusive. CycloneImageFits demands 341 rows, so row 340 exists in
// every accepted cyclone image.
const int kLastRow = 340;
// The wind images hold the model levels as planes; this one is the level
// that steers the cyclones.
const int kSteeringPlane = 30;

// Saturates a 64-bit value into int range. For example, INT_MAX + 5 gives INT_MAX, and INT_MIN - 1
// gives INT_MIN.
int ClampToInt(int64_t v) {
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : int(v));
}

// A pixel counts as a cyclone pixel when KOLV_FloatToInt of its value equals 3.
bool IsCyclone(float value) {
    return KOLV_FloatToInt(value) == 3;
}

// Uses two snprintf passes: a null-buffer call measures the length, the string is sized to it, and
// the second call writes into it. A negative length gives an empty name.
std::string Format(const char* format, const char* dir, int day, int hour) {
    const int n = std::snprintf(nullptr, 0, format, dir, day, hour);
    std::string name(size_t(n > 0 ? n : 0), '\0');
    std::snprintf(&name[0], name.size() + 1, format, dir, day, hour);
    return name;
}

// Whether a frame's image can stand beside the flag image; a warning names it
// when not.
bool CycloneImageFits(const KOLV_Image& image, const KOLV_Image& flag, const std::string& name) {
    // Width and height must match the flag image, and plane 0 must exist for FindCyclones to read.
    if (image.mSize.mX != flag.mSize.mX || image.mSize.mY != flag.mSize.mY ||
        image.mSize.mZ < 1) {
        std::fprintf(stderr, "Warning: Image %s is not the size of the flag image.\n", name.c_str());
        return false;
    }
    // 341 rows are needed so that kLastRow, row 340, lies inside the image.
    if (image.mSize.mY < 341) {
        std::fprintf(stderr, "Warning: Image %s has fewer than 341 rows.\n", name.c_str());
        return false;
    }
    return true;
}

bool WindImageFits(const KOLV_Image& image, const KOLV_Image& flag, const std::string& name) {
    if (image.mSize.mX != flag.mSize.mX || image.mSize.mY != flag.mSize.mY) {
        std::fprintf(stderr, "Warning: Image %s is not the size of the flag image.\n", name.c_str());
        return false;
    }
    // The steering plane is index 30, so 31 planes are needed.
    if (image.mSize.mZ < kSteeringPlane + 1) {
        std::fprintf(stderr, "Warning: Image %s has fewer than 31 planes.\n", name.c_str());
        return false;
    }
    return true;
}

// Reads a frame image; false (the reader or the check has said why) when the
// frame must be dropped.
bool ReadFrameImage(const std::string& name, const KOLV_Image& flag, bool wind, KOLV_Image& image) {
    // Progress printed so far is flushed before the read begins.
    KOLV_FlushStandardOutput();
    if (!image.ReadBinFile(name.c_str())) return false;
    // Wind images are checked for the steering plane, cyclone images for the row range.
    return wind ? WindImageFits(image, flag, name) : CycloneImageFits(image, flag, name);
}

}  // namespace

// Flood fill over plane 0. Each unmarked cyclone pixel on a seed row starts a breadth-first walk
// over its eight neighbours. Because mark records every claimed pixel, a pixel joins at most one
// area. Areas may extend beyond rows 20..340 but are seeded only inside them.
void FindCyclones(const KOLV_Image& cyclones, std::vector<CycloneDescriptor>& found) {
    const int W = cyclones.mSize.mX, H = cyclones.mSize.mY;
    // An empty image adds nothing. found is only appended to, never cleared.
    if (W < 1 || H < 1 || cyclones.mSize.mZ < 1) return;
    static const int kOffsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                       {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    // One byte per pixel of plane 0, indexed x + y * W like the reads of mData below.
    std::vector<unsigned char> mark(size_t(W) * size_t(H), 0);
    std::vector<KOLV_Point> area;
    for (int y = kFirstRow; y <= kLastRow && y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const size_t seed = size_t(x) + size_t(y) * W;
            if (mark[seed] || !IsCyclone(cyclones.mData[seed])) continue;
            mark[seed] = 1;
            area.assign(1, KOLV_Point(x, y, 0));
            // The list grows while it is walked.
            for (size_t i = 0; i < area.size(); ++i) {
                const KOLV_Point p = area[i];
                for (const auto& o : kOffsets) {
                    int nx = p.mX + o[0];
                    const int ny = p.mY + o[1];
                    // Column -1 becomes W - 1 and column W becomes 0; a one-step offset never goes
                    // further.
                    if (nx < 0) nx = W - 1;  // around the planet
                    if (nx >= W) nx = 0;
                    // Rows do not wrap: neighbours above row 0 or below the last row are skipped.
                    if (ny < 0 || ny >= H) continue;
                    const size_t n = size_t(nx) + size_t(ny) * W;
                    if (mark[n] || !IsCyclone(cyclones.mData[n])) continue;
                    mark[n] = 1;
                    area.emplace_back(nx, ny, 0);
                }
            }
            // A plain mean: an area across the column wrap centres between
            // its two halves.
            int64_t sumX = 0, sumY = 0;
            for (const KOLV_Point& p : area) {
                sumX += p.mX;
                sumY += p.mY;
            }
            const int64_t count = int64_t(area.size());
            CycloneDescriptor c;
            c.mMatch = 0;
            // Integer division truncates. For example, columns 10, 11 and 11 sum to 32, and 32 / 3
            // = 10.
            c.mCenterX = int(sumX / count);
            c.mCenterY = int(sumY / count);
            c.mPredictedX = 0;
            c.mPredictedY = 0;
            // The count is a vector size, so it is clamped before being stored as an int.
            c.mNumPixels = ClampToInt(count);
            std::printf("    Cyclone at %3d %3d - %2d pixels\n", c.mCenterX, c.mCenterY,
                        c.mNumPixels);
            found.push_back(c);
        }
    }
}

// Works in two passes over the earlier cyclones: first each gets a position predicted from the
// wind, then each is matched against every later cyclone.
void KOLV_DaoTrack(const KOLV_Image& earlier, const KOLV_Image& later, const KOLV_Image& u,
                   const KOLV_Image& v, std::vector<DaoLink>& links) {
    links.clear();
    std::vector<CycloneDescriptor> a, b;
    FindCyclones(earlier, a);
    FindCyclones(later, b);

    const int W = u.mSize.mX, H = u.mSize.mY;
    for (size_t i = 0; i < a.size(); ++i) {
        CycloneDescriptor& c = a[i];
        // mMatch holds the cyclone's own index only until the matching loop overwrites it.
        c.mMatch = int(i);
        float uc = 0.0f, vc = 0.0f;
        // The winds are read where the caller has checked they exist; a
        // centre outside them stays where it is.
        if (c.mCenterX < W && c.mCenterY < H && u.mSize.mZ > kSteeringPlane &&
            v.mSize.mX == W && v.mSize.mY == H && v.mSize.mZ > kSteeringPlane) {
            const KOLV_Point at(c.mCenterX, c.mCenterY, kSteeringPlane);
            uc = u.GetPixel(at);
            vc = v.GetPixel(at);
        }
        // km/h over six hours.
        const float du = uc * 1000.0f / 3600.0f * 6.0f;
        // For example, uc = 36 gives 36 * 1000 / 3600 * 6 = 60, which is then compared against
        // KOLV_EARTH_CIRCUMFERENCE_KM.
        const float dv = vc * 1000.0f / 3600.0f * 6.0f;
        const float lat = KOLV_GridLatitude(c.mCenterY, H);
        // Columns use the circumference at the centre's latitude (cos(lat) times
        // KOLV_EARTH_CIRCUMFERENCE_KM) scaled to W. Rows use the full circumference scaled to H.
        const int dx = KOLV_GridRound(
            du / (std::cos(KOLV_Radians(lat)) * KOLV_EARTH_CIRCUMFERENCE_KM) * float(W));
        const int dy = KOLV_GridRound(dv / KOLV_EARTH_CIRCUMFERENCE_KM * float(H));
        // Adding in 64 bits and clamping keeps a large shift from overflowing. The predicted
        // column is not wrapped.
        c.mPredictedX = ClampToInt(int64_t(c.mCenterX) + dx);
        c.mPredictedY = ClampToInt(int64_t(c.mCenterY) + dy);
    }

    for (CycloneDescriptor& c : a) {
        // With no later cyclone, or none allowed by the size rule, index stays -1.
        int best = 100000;
        int index = -1;
        for (size_t j = 0; j < b.size(); ++j) {
            // A small cyclone does not grow into a large one in six hours.
            if (c.mNumPixels <= 4 && b[j].mNumPixels > 10) continue;
            const int64_t ex = int64_t(b[j].mCenterX) - c.mPredictedX;
            const int64_t ey = int64_t(b[j].mCenterY) - c.mPredictedY;
            // The Euclidean distance is converted by KOLV_FloatToInt. For example, offsets 3 and 4
            // give 5.
            const int d = KOLV_FloatToInt(std::sqrt(double(ex * ex + ey * ey)));
            // The strict < keeps the first of equally near cyclones.
            if (d < best) {
                best = d;
                index = int(j);
            }
        }
        // mMatch keeps the nearest index even when it is too far to link.
        c.mMatch = index;
        // Only distances 0..6 make a link, and one later cyclone may end several links.
        if (index != -1 && best < 7) {
            const DaoLink link = {c.mCenterX, c.mCenterY, b[index].mCenterX, b[index].mCenterY};
            links.push_back(link);
            std::printf("    Match: Start %d %d to End %d %d (%d)\n", link.mStartX, link.mStartY,
                        link.mEndX, link.mEndY, best);
        }
    }
}

// Indexes through mRowStride and skips cells outside the image. Coordinates are widened to 64 bits
// so that point ± 1 cannot overflow.
void DrawBlock(KOLV_Image& image, const KOLV_Point& point, float value) {
    if (image.mSize.mZ < 1) return;
    for (int64_t y = int64_t(point.mY) - 1; y <= int64_t(point.mY) + 1; ++y) {
        if (y < 0 || y >= image.mSize.mY) continue;
        for (int64_t x = int64_t(point.mX) - 1; x <= int64_t(point.mX) + 1; ++x) {
            if (x < 0 || x >= image.mSize.mX) continue;
            image.mData[x + y * image.mRowStride] = value;
        }
    }
}

// Track pixel (x, y) reads flag pixel (x / 3, y / 3). For example, (7, 4) reads (2, 1), so each
// flag pixel fills a 3 x 3 block.
KOLV_Image KOLV_MakeTrackImage(const KOLV_Image& flag) {
    const int W = flag.mSize.mX, H = flag.mSize.mY;
    const int64_t tw = 3 * int64_t(W), th = 3 * int64_t(H);
    if (tw > INT_MAX || th > INT_MAX) throw std::bad_array_new_length();
    KOLV_Image track(KOLV_Point(int(tw), int(th), 1));
    // Without plane 0 in the flag, the track image is returned unfilled.
    if (flag.mSize.mZ < 1) return track;
    for (int64_t y = 0; y < th; ++y)
        for (int64_t x = 0; x < tw; ++x)
            track.mData[x + y * tw] = flag.mData[x / 3 + (y / 3) * W] >= 1.0f ? 1.0f : 2.0f;
    return track;
}

// The order sets the final values: the line (5) first, then blocks of 4 over both ends, then the
// two centres (3).
void KOLV_DrawLink(KOLV_Image& track, const DaoLink& link) {
    // A link across the column wrap is drawn straight across the image.
    const KOLV_Point start(3 * link.mStartX, 3 * link.mStartY, 0);
    const KOLV_Point end(3 * link.mEndX, 3 * link.mEndY, 0);
    KOLV_DrawArrowLine(track, start, end, 5.0f);
    DrawBlock(track, start, 4.0f);
    DrawBlock(track, end, 4.0f);
    // SetPixel is reached only for points inside the image, because DrawBlock clips on its own.
    if (start.mX >= 0 && start.mY >= 0 && start.mX < track.mSize.mX && start.mY < track.mSize.mY)
        track.SetPixel(start, 3.0f);
    if (end.mX >= 0 && end.mY >= 0 && end.mX < track.mSize.mX && end.mY < track.mSize.mY)
        track.SetPixel(end, 3.0f);
}

// For example, directory "c", day 5 and hour 6 give "c/cyc_0506.bin".
std::string KOLV_CycloneFrameName(const char* cycloneDir, int day, int hour) {
    return Format("%s/cyc_%02d%02d.bin", cycloneDir, day, hour);
}

std::string KOLV_WindFrameName(const char* modelDir, int day, int hour, char component) {
    return Format(component == 'u' ? "%s/g9909%02d%02d_new_u.bin" : "%s/g9909%02d%02d_new_v.bin",
                  modelDir, day, hour);
}

// The hour field is fixed at 0.
std::string KOLV_OceanFlagName(const char* modelDir, int day) {
    return Format("%s/g9909%02d%02d_new_oflg.bin", modelDir, day, 0);
}

int KOLV_RunDaoTrack(const char* modelDir, const char* cycloneDir, int first, int last,
                     const char* output) {
    const std::string flagName = KOLV_OceanFlagName(modelDir, first);
    KOLV_Image flag;
    if (!flag.ReadBinFile(flagName.c_str())) return 1;
    // The flag must have plane 0, because KOLV_MakeTrackImage reads it.
    if (flag.mSize.mZ < 1) {
        std::fprintf(stderr, "Error: Input images have no plane %d.\n", 0);
        return 1;
    }
    KOLV_Image track;
    try {
        track = KOLV_MakeTrackImage(flag);
    } catch (const std::bad_array_new_length&) {
        std::fprintf(stderr, "Error: Image %s is too large for a track image.\n", flagName.c_str());
        return 1;
    }

    static const int kHours[4] = {0, 6, 12, 18};
    KOLV_Image earlier;
    bool haveEarlier = false;
    std::vector<DaoLink> links;
    // day is 64-bit, so a last of INT_MAX ends the loop instead of overflowing on ++.
    for (int64_t day = first; day <= last; ++day) {
        for (int hour : kHours) {
            std::printf("Day %02d  Hour %02d\n", int(day), hour);
            KOLV_Image current;
            if (!ReadFrameImage(KOLV_CycloneFrameName(cycloneDir, int(day), hour), flag, false,
                                current)) {
                haveEarlier = false;  // the chain breaks here
                continue;
            }
            // The winds are read only when there is an earlier frame to pair with, and they come
            // from the later frame's day and hour.
            if (haveEarlier) {
                KOLV_Image u, v;
                if (!ReadFrameImage(KOLV_WindFrameName(modelDir, int(day), hour, 'u'), flag, true,
                                    u) ||
                    !ReadFrameImage(KOLV_WindFrameName(modelDir, int(day), hour, 'v'), flag, true,
                                    v)) {
                    // When a wind image fails, current is dropped too and is not kept as the
                    // earlier frame.
                    haveEarlier = false;
                    continue;
                }
                KOLV_DaoTrack(earlier, current, u, v, links);
                for (const DaoLink& link : links) KOLV_DrawLink(track, link);
            }
            earlier = std::move(current);
            haveEarlier = true;
        }
    }
    KOLV_FlushStandardOutput();
    // Dropped frames never change the status. Only the flag read, its plane check, the track size
    // and this write can return 1.
    return track.WriteBinFile(output, true) ? 0 : 1;
}

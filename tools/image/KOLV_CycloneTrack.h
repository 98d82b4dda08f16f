// Cyclone tracking through six-hourly cyclone images: the cyclones of a frame
// as connected areas of value 3, their motion predicted from the model winds,
// matches between consecutive frames, and the track image the matches are
// drawn into.
#ifndef KOLV_CYCLONE_TRACK_H
#define KOLV_CYCLONE_TRACK_H

#include <string>
#include <vector>

#include "KOLV_Image.h"
#include "KOLV_Point.h"

// One cyclone of a frame.
struct CycloneDescriptor {
    int mMatch;       // own index in its frame, then the matched cyclone's index (-1: none)
    int mCenterX;     // mean position of its pixels (integer division)
    int mCenterY;
    int mPredictedX;  // where the winds move it in six hours
    int mPredictedY;
    int mNumPixels;
};

// One match: the centre in the earlier frame and the matched centre in the
// later one.
struct DaoLink {
    int mStartX;
    int mStartY;
    int mEndX;
    int mEndY;
};

// Finds the cyclones of plane 0 of a cyclone image: areas of pixels whose
// value truncates to 3, seeded on rows 20..340 and grown through the eight
// neighbours, columns wrapping around the image, rows not.  Prints
// "    Cyclone at %3d %3d - %2d pixels\n" for each and appends it with mMatch 0
// and the predicted position 0.
void FindCyclones(const KOLV_Image& cyclones, std::vector<CycloneDescriptor>& found);

// Matches the cyclones of the earlier frame to those of the later one: each
// earlier cyclone moves six hours with the wind (u, v) at its centre in plane
// 30 and takes the nearest later cyclone (the first of equals), never one of
// more than 10 pixels for one of 4 or fewer; a match within 6 pixels becomes a
// link, printed as "    Match: Start %d %d to End %d %d (%d)\n".  The wind
// images must be the cyclone images' width and height and have 31 planes.
void KOLV_DaoTrack(const KOLV_Image& earlier, const KOLV_Image& later, const KOLV_Image& u,
                   const KOLV_Image& v, std::vector<DaoLink>& links);

// Sets the 3 x 3 block around the point in plane 0, clipped to the image.
void DrawBlock(KOLV_Image& image, const KOLV_Point& point, float value);

// The track image of a flag image: three times its width and height, depth 1;
// 1 where the flag under the pixel is at least 1, else 2.  Throws
// std::bad_array_new_length when that size does not fit an image.
KOLV_Image KOLV_MakeTrackImage(const KOLV_Image& flag);

// Draws a link scaled by 3 into the track image: the line 5, 3 x 3 blocks of 4
// at both ends, the two end pixels 3.
void KOLV_DrawLink(KOLV_Image& track, const DaoLink& link);

// The file names of a frame (day, hour) in the model and cyclone directories.
std::string KOLV_CycloneFrameName(const char* cycloneDir, int day, int hour);
std::string KOLV_WindFrameName(const char* modelDir, int day, int hour, char component);
std::string KOLV_OceanFlagName(const char* modelDir, int day);

// The whole tracking run over the days first..last, four frames a day,
// written to the track image `output`.  Returns the exit status.
int KOLV_RunDaoTrack(const char* modelDir, const char* cycloneDir, int first, int last,
                     const char* output);

#endif

// Global model fields on an equal-angle grid: one row per half degree of
// latitude, one column per step of longitude, the whole planet covered.  The
// grid geometry and the line drawing here are shared by the wind-field
// programs (vorticity, cyclone marks, arrow plots) and the cyclone tracker.
#ifndef KOLV_WIND_FIELD_H
#define KOLV_WIND_FIELD_H

#include "KOLV_Image.h"
#include "KOLV_Point.h"

// Earth constants, single precision as the fields are.
const float KOLV_EARTH_CIRCUMFERENCE_KM = 40074.152f;
// The vorticity takes its differences over about 300 km, which is this many
// degrees of latitude.
const float KOLV_VORTICITY_STEP_KM = 300.0f;
const float KOLV_VORTICITY_STEP_DEGREES = 2.695004f;
const float KOLV_TWO_PI = 6.283185f;

// Degrees from the equator of row y in an image of `height` rows: the middle
// row (height / 2 in integer division) is the equator, rows are 0.5 degrees.
float KOLV_GridLatitude(int y, int height);

// Degrees to radians with the grid's own constant.
inline float KOLV_Radians(float degrees) {
    return degrees * KOLV_TWO_PI / 360.0f;
}

// Rounds half away from zero (0.5 added to a value >= 0, subtracted from a
// negative one, then truncated toward zero); NaN gives 0 and values beyond
// int saturate.
int KOLV_GridRound(float value);

// Bresenham lines in plane 0 of `image`, from `start` to `end`, the driving
// axis moving one pixel per step: x for ByIncrementX, y for ByIncrementY.
// The steps must point from start to end along each axis (+1 or -1); the
// caller picks the longer axis as the driving one.  The start pixel is always
// set; nothing more when start and end share the driving coordinate.
// Pixels outside the image are skipped, so a line may leave it.
void DrawLineByIncrementX(KOLV_Image& image, const KOLV_Point& start, const KOLV_Point& end,
                          float value, int xStep, int yStep);
void DrawLineByIncrementY(KOLV_Image& image, const KOLV_Point& start, const KOLV_Point& end,
                          float value, int xStep, int yStep);

// Draws the line from start to end with the driving axis and steps chosen
// from their differences: x drives when |dy| < |dx|; a step is -1 when its
// difference is below 1, else +1.
void KOLV_DrawArrowLine(KOLV_Image& image, const KOLV_Point& start, const KOLV_Point& end,
                        float value);

// The vorticity of the wind (u, v) read in plane z into plane 0 of `output`:
// differences of v across columns and of u across rows over about 300 km,
// columns and rows wrapping around the image; 0 beyond 80 degrees and where a
// difference step rounds to 0.  False with a message on the standard error
// stream when u and v differ in size, the output is not their width and
// height, or they have no plane z.
bool KOLV_DaoVorticity(const KOLV_Image& u, const KOLV_Image& v, KOLV_Image& output, int z);

// Marks tropical-cyclone pixels in plane 0 of `output` from plane 0 of the
// ocean flag, surface pressure, vorticity and the field image: 0 outside rows
// 20..340, 1 over land (flag above 0), 2 over the rest, 3 for a cyclone pixel
// (rows up to 300, pressure below 1000, field above 0.8 and vorticity at least
// 60, or 40 on rows 101..259), except in the excluded area of columns
// 411..469, rows 100..130.  The images must share the flag's width and height
// and have at least 341 rows (KOLV_CheckCycloneInputs).
void KOLV_DaoCyclone(const KOLV_Image& flag, const KOLV_Image& pressure,
                     const KOLV_Image& vorticity, const KOLV_Image& field, KOLV_Image& output);

// The inputs of KOLV_DaoCyclone in the order flag, pressure, vorticity, field,
// with their file names.  False with a message on the standard error stream
// when they do not share width and height or have fewer than 341 rows.
bool KOLV_CheckCycloneInputs(const KOLV_Image* const images[4], const char* const names[4]);

// Draws the wind (u, v) read in plane z as one arrow per input cell into plane
// 0 of `output`, whose size sets the box of each cell (output size / input
// size in integer division): an arrow of value 1.0 from the box centre, at
// most half a box long along each axis, and the centre pixel 0.6.  Arrows are
// clipped to the output.  False with a message on the standard error stream
// when u and v differ in size or have no plane z.
bool KOLV_VectorPlot(const KOLV_Image& u, const KOLV_Image& v, KOLV_Image& output, float scale,
                     int z);

// The programs' runs from their files; each returns the exit status.
// Vorticity and plot read the u and v images named in `inputList`.  The plot's
// box size is made odd, then refused below 1; with a background image the
// arrows are drawn on it (its size sets the boxes), and when it cannot be read
// on the zero-filled canvas, the output still written and the status 1.
int KOLV_RunDaoVorticity(const char* inputList, const char* output, int z);
int KOLV_RunDaoCyclone(const char* flag, const char* pressure, const char* vorticity,
                       const char* field, const char* output);
int KOLV_RunVectorPlot(const char* inputList, const char* output, int box, float scale, int z,
                       const char* background);

#endif

// Readers of outside gridded fields: the global atmospheric model file
// (GADS), the GSFC monthly precipitation file and the NOAA sea-surface
// temperature file, each turned into image binary files.
#ifndef KOLV_OUTSIDE_GRIDS_H
#define KOLV_OUTSIDE_GRIDS_H

#include <array>
#include <memory>

// The model file: 361 latitude lines of 576 records of 289 native floats.
const int kGadsColumns = 576;
const int kGadsRows = 361;
const int kGadsRecordValues = 289;

// One parameter of a model record: `levels` values from value `first`.
struct KOLV_GadsParameter {
    const char* name;
    int first;
    int levels;
};

// The eleven parameters in the order they are written.
extern const std::array<KOLV_GadsParameter, 11> kGadsParameters;

// For tests: when set, called after each whole line of the model file has
// been read, with the number of lines read so far (a test shortens the file
// there, as another program might while it is read).
extern void (*KOLV_GadsLineRead)(int linesRead);

// Writes one parameter as "<base>_<name>.bin", a 576 x 361 x levels image
// with its header: file line k becomes row 360 - k, v is negated, and with
// `shift` column x goes to column (x + 288) mod 576.  False after a message.
bool ExtractParameter(const char* input, const char* base, const char* name, int first,
                      int levels, bool shift);

// KOLV_CvtGadsToImage: every parameter from one read of the file, printed
// and written in table order as ExtractParameter would; 1 when any failed.
int KOLV_RunGadsToImage(const char* input, const char* base);

// The precipitation file: a 576-byte header, then twelve monthly grids of
// 144 x 72 big-endian floats.  Each row comes back turned by half its length.
const int kPcpColumns = 144;
const int kPcpRows = 72;
const int kPcpMonths = 12;
using KOLV_PcpGrid = std::array<float, kPcpColumns * kPcpRows>;
using KOLV_PcpGrids = std::array<KOLV_PcpGrid, kPcpMonths>;

// The twelve grids, or null after a message on stderr.
std::unique_ptr<KOLV_PcpGrids> KOLV_ReadGsfcPcp(const char* path);

// KOLV_CvtGsfcPcpToImage: "<base>_01.bin" .. "<base>_12.bin"; 0 or 1.
int KOLV_RunGsfcPcpToImage(const char* input, const char* base);

// The sea-surface temperature file: 360 x 180 big-endian floats.
const int kSstColumns = 360;
const int kSstRows = 180;
using KOLV_SstGrid = std::array<float, kSstColumns * kSstRows>;

// The grid, or null after a message on stderr.
std::unique_ptr<KOLV_SstGrid> KOLV_ReadNoaaSst(const char* path);

// KOLV_CvtNoaaSstToImage: one 360 x 180 image; 0 or 1.
int KOLV_RunNoaaSstToImage(const char* input, const char* output);

#endif

// Synthetic ancillary surface grids (1080 rows by 2160 columns of bytes) for
// the tests of the grid look-ups and of the pixel records that use them.
// Each cell's byte is a known function of the grid, the row, the column and
// a tag, so copies placed in different directories (and the four grids of
// one directory) can be told apart by value.
#ifndef KOLV_ANCILLARY_GRIDS_H
#define KOLV_ANCILLARY_GRIDS_H

#include <cstddef>
#include <string>
#include <vector>

namespace kolv_test {

inline constexpr int kGridRows = 1080;
inline constexpr int kGridColumns = 2160;

// The file names of grids 0-3 (Olson, water, IGBP, terrain).
extern const char* const kGridNames[4];

// The byte of a cell; never 255, so no cell is taken for the invalid mark.
int GridCellValue(int grid, int row, int column, int tag);

// Writes grid `grid` into dir (created when missing) under its file name;
// `bytes` below a whole grid makes a short file.
void WriteGrid(const std::string& dir, int grid, int tag,
               size_t bytes = size_t(kGridRows) * kGridColumns);
void WriteGrids(const std::string& dir, int tag, std::vector<int> grids = {0, 1, 2, 3});

}  // namespace kolv_test

#endif

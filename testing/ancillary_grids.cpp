/*
 * Fills synthetic ancillary grids from a fixed per-cell formula and writes each grid to a file,
 * where a byte's position in the file gives its row and column.
 */
#include "ancillary_grids.h"

#include <filesystem>

#include "kolv_testing.h"

namespace kolv_test {

const char* const kGridNames[4] = {"owe14d.img", "fnocwat.img", "global_18.map", "fnocpt.img"};

int GridCellValue(int grid, int row, int column, int tag) {
    return (row * 3 + column * 7 + grid * 50 + tag * 100) % 251;
}

void WriteGrid(const std::string& dir, int grid, int tag, size_t bytes) {
    std::filesystem::create_directories(dir);
    std::string data(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<char>(
            GridCellValue(grid, int(i / kGridColumns), int(i % kGridColumns), tag));
    WriteFile(dir + "/" + kGridNames[grid], data);
}

void WriteGrids(const std::string& dir, int tag, std::vector<int> grids) {
    for (int grid : grids) WriteGrid(dir, grid, tag);
}

}  // namespace kolv_test

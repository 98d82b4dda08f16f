// The readers of outside formats: the DICOM image, the atmospheric model
// file, the monthly precipitation file and the sea-surface temperature file.
//
// The three gridded formats have a fixed size and no structure inside: only
// their length decides anything, and a file of the full length is far larger
// than a fuzzer's inputs.  Their targets therefore also read each input
// padded with zeros to the full length (a sparse file, cheap to make), which
// reaches the whole read and the turning of the rows; the padded read must
// find the input's first value where the format puts it.  The model file
// (240 MB) is read only as given: any input is a short file there.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "KOLV_Convert.h"
#include "KOLV_Dicom.h"
#include "KOLV_OutsideGrids.h"
#include "kolv_fuzz.h"

namespace {

// Outputs named by a base, in a directory of this process's own.
const std::string& OutputBase() {
    static const std::string base = KOLV_FuzzDirectory() + "/out";
    return base;
}

// The input as a file of at least `length` bytes, zeros after the input.
const char* PaddedFile(const uint8_t* data, size_t size, size_t length) {
    const char* path = KOLV_FuzzFile(data, size);
    if (size < length && truncate(path, static_cast<off_t>(length)) != 0) {
        std::perror("fuzz: truncate");
        std::abort();
    }
    return path;
}

// The big-endian float at data[0..3], as its bits.
uint32_t BigEndianBits(const uint8_t* data) {
    return uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 |
           uint32_t(data[3]);
}

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

}  // namespace

namespace {

// The same bytes read from a pipe, as from a program's standard input: the
// reader reads through what it cannot seek over.  The input is written into
// the pipe whole before it is read (no second thread beside the guarded
// call); false when the pipe cannot hold it.
bool ReadDicomThroughPipe(const uint8_t* data, size_t size, std::unique_ptr<float[]>* values,
                          int* columns, int* rows) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::perror("fuzz: pipe");
        std::abort();
    }
    if (size > 65536) fcntl(fds[1], F_SETPIPE_SZ, int(std::min<size_t>(size, 1 << 20)));
    const int capacity = fcntl(fds[1], F_GETPIPE_SZ);
    const bool fits = capacity > 0 && size <= size_t(capacity);
    for (size_t done = 0; fits && done < size;) {
        const ssize_t n = write(fds[1], data + done, size - done);
        if (n <= 0) {
            std::perror("fuzz: write to pipe");
            std::abort();
        }
        done += size_t(n);
    }
    close(fds[1]);
    if (fits) {
        const std::string path = "/dev/fd/" + std::to_string(fds[0]);
        KOLV_FuzzCall([&] { *values = ReadDicom(path.c_str(), columns, rows, false); });
    }
    close(fds[0]);
    return fits;
}

}  // namespace

// KOLV_CvtDicomToImage: the file read element by element; an image read
// whole is written as the program writes it.  Read from a pipe, the same
// bytes give the same image or none.
int KOLV_FuzzDicomFile(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    int columns = -1, rows = -1;
    std::unique_ptr<float[]> values;
    if (!KOLV_FuzzCall([&] { values = ReadDicom(path, &columns, &rows, false); })) return 0;
    int pipeColumns = -1, pipeRows = -1;
    std::unique_ptr<float[]> piped;
    const bool pipeRead = ReadDicomThroughPipe(data, size, &piped, &pipeColumns, &pipeRows);
    if (pipeRead && !values != !piped) std::abort();
    if (!values) return 0;
    if (columns < 1 || rows < 1 || columns > 65535 || rows > 65535) std::abort();
    // Every pixel took two bytes of the file.
    if (2 * size_t(columns) * size_t(rows) > size) std::abort();
    const size_t bytes = size_t(columns) * size_t(rows) * sizeof(float);
    if (pipeRead && (pipeColumns != columns || pipeRows != rows ||
                     std::memcmp(piped.get(), values.get(), bytes) != 0))
        std::abort();
    KOLV_FuzzTouch(values.get(), size_t(columns) * size_t(rows));
    KOLV_FuzzCall([&] { WriteChannel(values.get(), columns, rows, "/dev/null", true); });
    return 0;
}

// KOLV_CvtGadsToImage: every parameter in turn.
int KOLV_FuzzGadsFile(const uint8_t* data, size_t size) {
    const char* path = KOLV_FuzzFile(data, size);
    const std::string& base = OutputBase();
    int status = -1;
    KOLV_FuzzCall([&] { status = KOLV_RunGadsToImage(path, base.c_str()); });
    // No input of a fuzzer's size holds the 361 lines.
    if (status != 1) std::abort();
    return 0;
}

int KOLV_FuzzGsfcPcpFile(const uint8_t* data, size_t size) {
    const size_t kHeader = 576;
    const size_t kLength = kHeader + size_t(kPcpMonths) * kPcpColumns * kPcpRows * 4;
    for (bool padded : {false, true}) {
        const char* path = padded ? PaddedFile(data, size, kLength) : KOLV_FuzzFile(data, size);
        std::unique_ptr<KOLV_PcpGrids> grids;
        if (!KOLV_FuzzCall([&] { grids = KOLV_ReadGsfcPcp(path); }) || !grids) {
            if (padded) std::abort();
            continue;
        }
        if (!padded && size < kLength) std::abort();
        for (const KOLV_PcpGrid& grid : *grids) KOLV_FuzzTouch(grid.data(), grid.size());
        // The file's first value of a row lands half a row along.
        if (size >= kHeader + 4 && Bits((*grids)[0][kPcpColumns / 2]) != BigEndianBits(data + kHeader))
            std::abort();
    }
    return 0;
}

int KOLV_FuzzNoaaSstFile(const uint8_t* data, size_t size) {
    const size_t kLength = size_t(kSstColumns) * kSstRows * 4;
    for (bool padded : {false, true}) {
        const char* path = padded ? PaddedFile(data, size, kLength) : KOLV_FuzzFile(data, size);
        std::unique_ptr<KOLV_SstGrid> grid;
        if (!KOLV_FuzzCall([&] { grid = KOLV_ReadNoaaSst(path); }) || !grid) {
            if (padded) std::abort();
            continue;
        }
        if (!padded && size < kLength) std::abort();
        KOLV_FuzzTouch(grid->data(), grid->size());
        if (size >= 4 && Bits((*grid)[0]) != BigEndianBits(data)) std::abort();
    }
    return 0;
}

#include "KOLV_SameFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

bool KOLV_SameFile(const char* first, const char* second) {
    if (!first || !second) return false;
    struct stat a, b;
    if (stat(first, &a) != 0 || stat(second, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

const char* KOLV_InputNamedBy(const char* output, const std::vector<const char*>& inputs) {
    if (!output) return nullptr;
    for (const char* input : inputs)
        if (input && KOLV_SameFile(output, input)) return input;
    return nullptr;
}

bool KOLV_CheckOutputIsNoInput(FILE* stream, const char* output,
                               const std::vector<const char*>& inputs) {
    const char* input = KOLV_InputNamedBy(output, inputs);
    if (!input) return true;
    std::fflush(stdout);
    std::fprintf(stream, "Error: Output file %s is the input file %s\n", output, input);
    return false;
}

void KOLV_RemoveRegularFile(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error)))
        std::filesystem::remove(path, error);
}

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

namespace {

// Where a path leads: what exists resolved, and a symbolic link to a file
// still to be made followed to that file's name.
std::filesystem::path Destination(const char* path, std::error_code& error) {
    namespace fs = std::filesystem;
    fs::path p = fs::absolute(path, error);
    for (int hops = 0; !error && hops < 40; ++hops) {
        std::error_code none;
        if (!fs::is_symlink(fs::symlink_status(p, none)) || fs::exists(p, none)) break;
        const fs::path target = fs::read_symlink(p, error);
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    if (error) return {};
    return fs::weakly_canonical(p, error);
}

}  // namespace

bool KOLV_SameOutput(const char* first, const char* second) {
    if (!first || !second) return false;
    if (KOLV_SameFile(first, second)) return true;
    // Not both there yet: compare where the paths lead, resolving what exists
    // (a link to a file still to be made leads to that file's name).
    std::error_code error1, error2;
    const std::filesystem::path a = Destination(first, error1);
    const std::filesystem::path b = Destination(second, error2);
    if (error1 || error2) return std::string(first) == second;
    return a == b;
}

bool KOLV_CheckOutputsDiffer(FILE* stream, const std::vector<const char*>& outputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (size_t j = i + 1; j < outputs.size(); ++j) {
            if (!KOLV_SameOutput(outputs[i], outputs[j])) continue;
            std::fflush(stdout);
            std::fprintf(stream, "Error: Output files %s and %s are the same file\n", outputs[i],
                         outputs[j]);
            return false;
        }
    }
    return true;
}

void KOLV_RemoveRegularFile(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error)))
        std::filesystem::remove(path, error);
}

#include "KOLV_SameFile.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "KOLV_ProgramStart.h"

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
    KOLV_FlushStandardOutput();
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

// What the comparison of two outputs needs of each: looked at once.
struct Place {
    explicit Place(const char* path) : text(path) {
        struct stat info;
        exists = stat(path, &info) == 0;
        if (exists) {
            device = info.st_dev;
            inode = info.st_ino;
            // A regular file is emptied by a second open; nothing can be
            // written into a directory under its own name.  Either, named
            // twice, is one place.
            onePlace = S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
        }
        std::error_code error;
        destination = Destination(path, error);
        resolved = !error;
    }
    std::string text;
    bool exists = false;
    bool onePlace = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool resolved = false;
    std::filesystem::path destination;
};

// Both there: one regular file or one directory.  A device, a pipe or a
// socket opened twice loses nothing (/dev/null twice discards both,
// /dev/stdout twice into a pipe carries both), so two outputs sent there are
// accepted.  Else, not both there yet, where the paths lead, resolving what
// exists (a link to a file still to be made leads to that file's name), or
// their text when that cannot be told.
bool SamePlace(const Place& a, const Place& b) {
    if (a.exists && b.exists)
        return a.onePlace && a.device == b.device && a.inode == b.inode;
    if (!a.resolved || !b.resolved) return a.text == b.text;
    return a.destination == b.destination;
}

}  // namespace

bool KOLV_SameOutput(const char* first, const char* second) {
    if (!first || !second) return false;
    return SamePlace(Place(first), Place(second));
}

bool KOLV_CheckOutputsDiffer(FILE* stream, const std::vector<const char*>& outputs) {
    std::vector<Place> places;
    for (const char* output : outputs)
        if (output) places.emplace_back(output);
    for (size_t i = 0; i < places.size(); ++i) {
        for (size_t j = i + 1; j < places.size(); ++j) {
            if (!SamePlace(places[i], places[j])) continue;
            KOLV_FlushStandardOutput();
            std::fprintf(stream, "Error: Output files %s and %s are the same file\n",
                         places[i].text.c_str(), places[j].text.c_str());
            return false;
        }
    }
    return true;
}

KOLV_FileMark KOLV_MarkFile(const char* path) {
    KOLV_FileMark mark;
    mark.exists = lstat(path, &mark.info) == 0;
    return mark;
}

bool KOLV_MadeOrChangedSince(const KOLV_FileMark& before, const char* path) {
    const KOLV_FileMark now = KOLV_MarkFile(path);
    if (!now.exists) return false;
    // Emptying a file to write it anew changes its status time.
    return !before.exists || now.info.st_ino != before.info.st_ino ||
           now.info.st_dev != before.info.st_dev ||
           now.info.st_ctim.tv_sec != before.info.st_ctim.tv_sec ||
           now.info.st_ctim.tv_nsec != before.info.st_ctim.tv_nsec;
}

void KOLV_RemoveRegularFile(const std::string& path) {
    // Plain system calls: the memory handler removes outputs with this.
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(path.c_str());
}

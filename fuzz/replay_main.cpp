// Replays files through one target (KOLV_FuzzReplayEntry, which each replay
// executable defines to call its target's function) without libFuzzer: every file of each directory given
// (in name order) and every file given by name.  A sanitizer report ends the
// process; the last "replay" line on the standard error names the file.
// Ends with status 1 when no file was found, so a corpus that went missing
// fails the test instead of passing it empty.
//
// A fuzzer runs millions of inputs in one process, so every input must give
// back the descriptors it took, also one whose reader ended the program:
// after each file the descriptors open in the process are compared with
// those open before the first, and one left over ends the replay with
// status 1, naming the file and what the descriptor leads to.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "kolv_fuzz.h"

int KOLV_FuzzReplayEntry(const uint8_t* data, size_t size);

namespace {

// What a descriptor leads to, where the system says.
std::string DescriptorTarget(int fd) {
    char link[4096];
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
    return length > 0 ? std::string(link, static_cast<size_t>(length)) : std::string("?");
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        const fs::path given(argv[i]);
        if (fs::is_directory(given, error)) {
            std::vector<fs::path> inDir;
            for (const fs::directory_entry& entry : fs::directory_iterator(given, error))
                if (entry.is_regular_file()) inDir.push_back(entry.path());
            std::sort(inDir.begin(), inDir.end());
            files.insert(files.end(), inDir.begin(), inDir.end());
        } else if (fs::is_regular_file(given, error)) {
            files.push_back(given);
        } else {
            std::fprintf(stderr, "replay: %s is neither a file nor a directory\n", argv[i]);
            return 1;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "replay: no input files\n");
        return 1;
    }
    const std::set<int> openBefore = KOLV_FuzzOpenDescriptors();
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
            return 1;
        }
        in.close();
        std::fprintf(stderr, "replay %s (%zu bytes)\n", file.c_str(), bytes.size());
        std::fflush(stderr);
        // A copy of exactly the file's size, so reading past the end of the
        // input is reported as it is under libFuzzer.
        std::vector<uint8_t> data(bytes.begin(), bytes.end());
        KOLV_FuzzReplayEntry(data.empty() ? nullptr : data.data(), data.size());
        std::vector<int> left;
        for (int fd : KOLV_FuzzOpenDescriptors())
            if (!openBefore.count(fd)) left.push_back(fd);
        if (!left.empty()) {
            for (int fd : left)
                std::fprintf(stderr, "replay: %s left descriptor %d open (%s)\n", file.c_str(), fd,
                             DescriptorTarget(fd).c_str());
            return 1;
        }
    }
    std::fprintf(stderr, "replay: %zu files\n", files.size());
    return 0;
}

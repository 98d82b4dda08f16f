// Replays files through one target (KOLV_FuzzReplayEntry, which each replay
// executable defines to call its target's function) without libFuzzer: every file of each directory given
// (in name order) and every file given by name.  A sanitizer report ends the
// process; the last "replay" line on the standard error names the file.
// Ends with status 1 when no file was found, so a corpus that went missing
// fails the test instead of passing it empty.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kolv_fuzz.h"

int KOLV_FuzzReplayEntry(const uint8_t* data, size_t size);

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
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
            return 1;
        }
        std::fprintf(stderr, "replay %s (%zu bytes)\n", file.c_str(), bytes.size());
        std::fflush(stderr);
        // A copy of exactly the file's size, so reading past the end of the
        // input is reported as it is under libFuzzer.
        std::vector<uint8_t> data(bytes.begin(), bytes.end());
        KOLV_FuzzReplayEntry(data.empty() ? nullptr : data.data(), data.size());
    }
    std::fprintf(stderr, "replay: %zu files\n", files.size());
    return 0;
}

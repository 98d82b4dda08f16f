// Fixtures shared by the tests of gsf_export_channels and gsf_combine: plain
// and composite GSF files assembled byte by byte, the values their pixels
// decode to, image binary files, and runs under address-space limits.
#ifndef KOLV_GSF_PROGRAMS_TEST_UTIL_H
#define KOLV_GSF_PROGRAMS_TEST_UTIL_H

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gsf_fixture.h"
#include "kolv_testing.h"

namespace gsf_programs_test {

using kolv_test::GsfFixture;
using kolv_test::GsfFixtureChannel;

inline GsfFixtureChannel Channel(int slot, int storageType, float min, float max,
                                 const std::string& label, int units = 0) {
    const int bytes[6] = {0, 1, 2, 1, 4, 2};
    GsfFixtureChannel c = kolv_test::GsfChannel(slot, storageType, bytes[storageType], max, min, label);
    c.units = units;
    return c;
}

inline GsfFixture Plain(int pixels, int lines, float resolution,
                        std::vector<GsfFixtureChannel> channels) {
    GsfFixture f;
    f.prefix = true;
    f.pixelsPerLine = static_cast<int16_t>(pixels);
    f.lines = lines;
    f.resolution = resolution;
    f.numNavPoints = 2;
    f.startNavPoint = 0;
    f.navPointInterval = pixels - 1;
    f.channels = std::move(channels);
    return f;
}

// The float a pixel of a fixture channel decodes to, computed as the format
// defines it.
inline float Decoded(const GsfFixtureChannel& c, int line, int pixel) {
    if (c.storageType == 4) return kolv_test::GsfFloatValue(c, line, pixel);
    const float n = static_cast<float>(kolv_test::GsfStoredValue(c, line, pixel));
    if (c.storageType == 1) return n * ((c.max - c.min) / 255.0f) + c.min;
    if (c.storageType == 2) return n * ((c.max - c.min) / 65535.0f) + c.min;
    return n;
}

// Runs a built program whose files may grow to `bytes` only: a write beyond
// fails as on a full disk (SIGXFSZ is ignored, and both are inherited).
inline kolv_test::RunResult RunWithFileSizeLimit(const std::string& program,
                                                 const std::vector<std::string>& args,
                                                 rlim_t bytes) {
    kolv_test::RunOptions options;
    options.fileSizeLimitBytes = static_cast<long long>(bytes);
    return kolv_test::Run(program, args, options);
}

// The names in a directory, sorted.
inline std::vector<std::string> DirectoryNames(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The files of a directory by name, with their bytes.
inline std::map<std::string, std::string> DirectoryFiles(const std::string& path) {
    std::map<std::string, std::string> files;
    for (const std::string& name : DirectoryNames(path))
        files[name] = kolv_test::ReadFile(path + "/" + name);
    return files;
}

// Runs `program` with `args` in `dir` under address-space limits: from the
// least limit that lets the run through (found to 16 kB) down 16 kB at a
// time over half a megabyte, each run from the files the directory held
// first.  A run
// either gives the files of an unlimited run with status 0, or fails with a
// status of its own (never a signal) and leaves the directory as it was: a
// failure for want of memory removes what the run made, as the programs'
// other failures do.  At least one run must end with `message`, the
// program's own line for memory that runs out.  The sanitizer build maps its
// shadow memory beyond any such limit: plain build only.
inline void CheckMemoryFailuresLeaveNoOutput(const std::string& program,
                                             const std::vector<std::string>& args,
                                             const std::string& dir, const std::string& message) {
    const std::map<std::string, std::string> inputs = DirectoryFiles(dir);
    auto runUnder = [&](long kilobytes) {
        for (const std::string& name : DirectoryNames(dir))
            if (!inputs.count(name)) std::filesystem::remove(dir + "/" + name);
        kolv_test::RunOptions options;
        options.workdir = dir;
        options.addressSpaceKb = kilobytes;
        return kolv_test::Run(program, args, options);
    };
    const long step = 16;
    long low = step, high = 64 * 1024;
    ASSERT_EQ(runUnder(high).status, 0);
    const std::map<std::string, std::string> whole = DirectoryFiles(dir);
    while (high - low > step) {
        const long middle = low + (high - low) / 2;
        (runUnder(middle).status == 0 ? high : low) = middle;
    }
    int ended = 0;
    for (long limit = high - step; limit > high - 512 && limit > 0; limit -= step) {
        SCOPED_TRACE("address space limited to " + std::to_string(limit) + " kB");
        const kolv_test::RunResult r = runUnder(limit);
        const std::map<std::string, std::string> after = DirectoryFiles(dir);
        if (r.status == 0) {
            EXPECT_TRUE(after == whole) << r.out;
            continue;
        }
        // Under the least limits the program cannot be loaded.
        if (r.status == 127) continue;
        EXPECT_FALSE(r.status > 128 && r.status < 128 + 64)
            << "ended by signal " << r.status - 128 << "; stdout:\n" << r.out << r.err;
        std::string left;
        for (const auto& file : after) {
            const auto input = inputs.find(file.first);
            if (input == inputs.end())
                left += " " + file.first;
            else if (input->second != file.second)
                left += " changed " + file.first;
        }
        EXPECT_EQ(left, "") << "stdout:\n" << r.out;
        if (r.out.size() >= message.size() &&
            r.out.compare(r.out.size() - message.size(), message.size(), message) == 0)
            ++ended;
    }
    EXPECT_GT(ended, 0) << "no limit below " << high << " kB ended the run with " << message;
}

// Replaces the stored float of one pixel of a float channel.
inline void SetFloatPixel(std::string& bytes, const GsfFixture& f, int slot, int line, int pixel,
                          float value) {
    long offset = kolv_test::GsfHeaderSize(f) + static_cast<long>(line) * kolv_test::GsfLineSize(f) +
                  kolv_test::GsfLineHeaderSize(f);
    for (const GsfFixtureChannel& c : f.channels)
        if (c.defined && c.slot < slot) offset += static_cast<long>(f.pixelsPerLine) * c.byteSize;
    memcpy(&bytes[static_cast<size_t>(offset) + 4u * static_cast<size_t>(pixel)], &value, 4);
}

// Two plain files as a composite of both.
inline std::string Composite(const GsfFixture& a, const GsfFixture& b, int base) {
    return kolv_test::GsfCompositeBytes(a, b, base);
}

// An image binary file of width x height x planes, assembled by hand.
inline std::string ImageBytes(int width, int height, const std::vector<std::vector<float>>& planes,
                              bool reversed = false) {
    kolv_test::ByteWriter w(reversed);
    w.i32(0xABCD).i32(width).i32(height).i32(static_cast<int32_t>(planes.size()));
    for (const std::vector<float>& plane : planes)
        for (float v : plane) w.f32(v);
    return w.bytes();
}

// The floats of a file from byte `offset` on, in the machine's order.
inline std::vector<float> Floats(const std::string& bytes, size_t offset = 0) {
    std::vector<float> out((bytes.size() - offset) / 4);
    if (!out.empty()) memcpy(out.data(), bytes.data() + offset, out.size() * 4);
    return out;
}

inline std::vector<int32_t> Words(const std::string& bytes, size_t count) {
    std::vector<int32_t> out(count);
    memcpy(out.data(), bytes.data(), count * 4);
    return out;
}

// What a program printed after the GSF library's notes on ancillary grid
// files it did not find (the first open of a GSF file looks for them).
inline std::string AfterGridNotes(const std::string& out) {
    const size_t at = out.rfind("is in directory: ");
    if (at == std::string::npos) return out;
    return out.substr(out.find('\n', at) + 1);
}

}  // namespace gsf_programs_test

#endif

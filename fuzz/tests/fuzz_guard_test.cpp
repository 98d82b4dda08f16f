// The guard of the fuzz targets on the GSF library: after a call that ended
// the program has been released, the library must be as usable as in a new
// process, and whatever was made before that call must still work.  The
// library keeps some state from call to call (decoding tables shared between
// handles, a buffer for line headers, the counts of shared define lists);
// none of it may be left pointing at what the guard released.  Under the
// sanitizers a fault here is a use after free.  Nor may such a call leave a
// descriptor open: a fuzzer would run out of them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "GSF.h"
#include "GSFMask.h"
#include "gsf_fixture.h"
#include "kolv_fuzz.h"
#include "kolv_testing.h"

namespace {

using kolv_test::GsfChannel;
using kolv_test::GsfFixture;
using kolv_test::GsfFixtureChannel;
using kolv_test::GsfStoredValue;

// A file of one scaled byte channel over [min, max].
GsfFixture ScaledFile(float max, float min) {
    GsfFixture f;
    f.channels = {GsfChannel(0, GSF_SCALED_BYTE, 1, max, min, "scaled")};
    return f;
}

// What a reader must give for a pixel: the stored level through the
// decoding table, entry k = k * step + min in single precision.
float Decoded(const GsfFixtureChannel& c, int line, int pixel) {
    const float step = (c.max - c.min) / 255.0f;
    return static_cast<float>(GsfStoredValue(c, line, pixel)) * step + c.min;
}

// Reads every line of an open handle and checks every pixel of slot 0.
void ExpectLines(_GSFType* gsf, const GsfFixture& f) {
    int line = 0;
    while (GSFReadLine(gsf) > 0) {
        const float* values = GSFFetchChannel(gsf, 0);
        ASSERT_NE(values, nullptr);
        for (int p = 0; p < f.pixelsPerLine; ++p)
            ASSERT_EQ(values[p], Decoded(f.channels[0], line, p)) << "line " << line << " pixel " << p;
        ++line;
    }
    EXPECT_EQ(line, f.lines);
}

// Ends the program the way the library does: a read on a handle made for
// writing.
[[noreturn]] void EndTheProgram() {
    static _GSFType writing;
    writing.Mode = GSF_WRITE_ONLY;
    GSFReadLine(&writing);
    std::abort();  // not reached: the read ends the program
}

class GuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The grids an open loads once per process, loaded outside any
        // guarded call as the targets load them.
        GSFAncillaryReadFiles();
    }
    std::string Write(const std::string& name, const GsfFixture& f) {
        const std::string path = dir_.file(name);
        kolv_test::WriteGsfFixture(path, f);
        return path;
    }
    kolv_test::TempDir dir_;
};

// A file opened and read in a call that then ends: the next call opens a
// file of the same range, whose decoding table the library would have
// shared with the released one, and reads it through.
TEST_F(GuardTest, TablesAndBuffersMadeInAnEndedCallAreNotReused) {
    const GsfFixture f = ScaledFile(100.0f, 0.0f);
    const std::string path = Write("a.gsf", f);
    static _GSFType handle;
    EXPECT_FALSE(KOLV_FuzzCall([&] {
        ASSERT_EQ(GSFOpenReadOnlyFile(&handle, path.c_str()), 0);
        ExpectLines(&handle, f);
        EndTheProgram();
    }));
    EXPECT_TRUE(KOLV_FuzzCall([&] {
        ASSERT_EQ(GSFOpenReadOnlyFile(&handle, path.c_str()), 0);
        ExpectLines(&handle, f);
        GSFFinishReadingFile(&handle);
    }));
}

// A handle opened before the ended call keeps its table, though the
// library's list of tables grew in that call; a table made only in the call
// is made anew afterwards.
TEST_F(GuardTest, WhatWasMadeBeforeAnEndedCallKeepsWorking) {
    const GsfFixture kept = ScaledFile(100.0f, 0.0f);
    const GsfFixture other = ScaledFile(330.0f, 180.0f);
    const std::string keptPath = Write("kept.gsf", kept);
    const std::string otherPath = Write("other.gsf", other);
    static _GSFType before, inCall;
    ASSERT_EQ(GSFOpenReadOnlyFile(&before, keptPath.c_str()), 0);
    EXPECT_FALSE(KOLV_FuzzCall([&] {
        ASSERT_EQ(GSFOpenReadOnlyFile(&inCall, otherPath.c_str()), 0);
        EndTheProgram();
    }));
    ExpectLines(&before, kept);
    EXPECT_TRUE(KOLV_FuzzCall([&] {
        ASSERT_EQ(GSFOpenReadOnlyFile(&inCall, otherPath.c_str()), 0);
        ExpectLines(&inCall, other);
        GSFFinishReadingFile(&inCall);
    }));
    GSFFinishReadingFile(&before);
}

// Masks of a mask parameter file share their list's defines, counted by the
// library per list.  A list read in a call that ends is released with the
// call; reading another list afterwards, and freeing its masks, must work.
TEST_F(GuardTest, DefineListsCountedInAnEndedCallAreForgotten) {
    const std::string training = dir_.file("train.gsft");
    const std::string ended = dir_.file("ended.txt");
    const std::string whole = dir_.file("whole.txt");
    const std::string classifier = "classifiername " + training + "\n";
    // The second mask of the first file has no classifier: the end of the
    // file ends the program.
    for (const auto& [path, text] : std::vector<std::pair<std::string, std::string>>{
             {training, kolv_test::GsfTrainingFileBytes(kolv_test::GsfSimpleClassifier())},
             {ended, "beginmask a\n" + classifier + "endmask\nbeginmask b\nendmask\n"},
             {whole, "beginmask c\n" + classifier + "endmask\n"}}) {
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), out), text.size());
        ASSERT_EQ(std::fclose(out), 0);
    }
    EXPECT_FALSE(KOLV_FuzzCall([&] {
        GSFMaskList* list = new GSFMaskList;
        GSFFeatureInitializeMaskList(list);
        int count = 0;
        GSFParseMaskParameterFile(ended.c_str(), list, 0, &count);
    }));
    GSFMaskList* list = new GSFMaskList;
    EXPECT_TRUE(KOLV_FuzzCall([&] {
        GSFFeatureInitializeMaskList(list);
        int count = 0;
        GSFFeatureMask* first = GSFParseMaskParameterFile(whole.c_str(), list, 0, &count);
        ASSERT_EQ(count, 1);
        ASSERT_EQ(first, list->FirstMask);
        GSFFeatureFreeMask(first);
    }));
    delete list;
}

// Every way the readers get a descriptor, each in a call that then ends the
// program: afterwards the process holds the descriptors it held before, and
// a stream it opened before the calls is still open and readable.  (No
// assertion inside a guarded call: the guard would release its message.)
TEST_F(GuardTest, DescriptorsOpenedInAnEndedCallAreClosed) {
    const GsfFixture f = ScaledFile(100.0f, 0.0f);
    const std::string path = Write("a.gsf", f);
    const std::string made = dir_.file("made");
    const char* name = path.c_str();
    static _GSFType handle;
    const std::vector<std::pair<std::string, std::function<bool()>>> ways = {
        {"fopen", [&] { return std::fopen(name, "rb") != nullptr; }},
        {"open and fdopen",
         [&] {
             const int fd = open(name, O_RDONLY);
             return fd >= 0 && fdopen(fd, "rb") != nullptr;
         }},
        {"open", [&] { return open(name, O_RDONLY) >= 0; }},
        {"open of a file made",
         [&] { return open(made.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666) >= 0; }},
        {"freopen",
         [&] {
             FILE* stream = std::fopen(name, "rb");
             return stream && std::freopen(name, "rb", stream) == stream;
         }},
        {"opendir", [&] { return opendir(dir_.path().c_str()) != nullptr; }},
        {"a GSF file opened", [&] { return GSFOpenReadOnlyFile(&handle, name) == 0; }},
        {"a GSF composite of two files opened",
         [&] {
             const char* names[2] = {name, name};
             return GSFOpenCompositeReadOnlyFile(&handle, names, 2, 0) == 0;
         }},
    };
    FILE* before = std::fopen(name, "rb");
    ASSERT_NE(before, nullptr);
    const std::set<int> open = KOLV_FuzzOpenDescriptors();
    ASSERT_FALSE(open.empty());
    for (const auto& [way, opens] : ways) {
        bool opened = false;
        EXPECT_FALSE(KOLV_FuzzCall([&] {
            opened = opens();
            if (opened) EndTheProgram();
        })) << way;
        EXPECT_TRUE(opened) << way;
        EXPECT_EQ(KOLV_FuzzOpenDescriptors(), open) << way;
    }
    char magic[3];
    EXPECT_EQ(std::fread(magic, 1, 3, before), 3u);
    EXPECT_EQ(std::fclose(before), 0);
}

}  // namespace

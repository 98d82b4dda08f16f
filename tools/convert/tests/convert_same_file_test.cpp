// Every conversion program that reads a file and writes one, run with each of
// its outputs named as each of its inputs (by the same name, and once through
// a symbolic link to the input): the run must give exactly what a run with a
// separate output gives, since each of them reads all of its input before it
// opens an output.  KOLV_MakeColorTable reads no file: its row has only the
// runs every row gets besides (its standard streams, memory limits).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "dicom_fixture.h"
#include "gif_test_util.h"
#include "kolv_testing.h"
#include "outside_grids_test_util.h"
#include "same_file_table.h"
#include "tool_test_util.h"

using kolv_test::WriteFile;

namespace {

struct Input {
    std::string extension;                          // of its name in the separate run
    std::function<void(const std::string&)> write;  // makes the file at a path
};

struct Program {
    const char* name;
    // "{in0}", "{in1}" and "{out}" stand for the input names and the value
    // given for the output.
    std::vector<std::string> args;
    std::vector<Input> inputs;
    // What each written file's name adds to the output value ("" for the
    // value itself).
    std::vector<std::string> outputs;
    // The outputs that are given an input's name; empty: every one.
    std::vector<size_t> tried = {};
};

class OutputNamesInput : public ::testing::TestWithParam<Program> {};

void PrintTo(const Program& p, std::ostream* os) {
    *os << p.name;
}

Input Bytes(const std::string& extension, const std::string& bytes) {
    return {extension, [bytes](const std::string& path) { WriteFile(path, bytes); }};
}

// Values in every byte, so that a lost or shifted block shows.
std::string Pattern(size_t count, unsigned seed) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = char((i * 131 + seed) % 251);
    return bytes;
}

const char kArff[] =
    "@relation image_2_2_1\n"
    "@attribute f0 real\n"
    "@attribute class real\n"
    "@data\n"
    "1.5,0\n2.25,1\n-3,0\n4,1\n";

std::vector<Program> Programs() {
    const std::string a = tool_test::ImageBytes(2, 2, 1, {0.25f, 1.5f, -2.0f, 3.0f});
    const std::string b = tool_test::ImageBytes(2, 2, 1, {7.0f, 0.0f, 0.5f, -1.0f});
    const std::string labels = tool_test::ImageBytes(3, 2, 1, {0, 1, 2, -1, 9, 4});
    const std::string table = "0 -1 0.5 0 0 0\n1 0.5 9 255 255 255\n";
    const std::string dicom = dicom_fixture::Image(
        dicom_fixture::Syntax::ExplicitLittle, "MONOCHROME2", 3, 2, {0, 1, 2, 4096, 8192, 65535});
    const Input gads = {".gads", [](const std::string& path) {
                            grids_test::WriteSparseGads(
                                path,
                                {{0, 0, 2, 1.5f}, {360, 575, 79, -2.0f}, {200, 17, 183, 3.0f}});
                        }};
    std::vector<std::string> gadsOutputs, pcpOutputs;
    for (const char* p : {"ct", "cl", "cm", "ch", "sfcp", "oflg", "t", "u", "v", "q", "w"})
        gadsOutputs.push_back(std::string("_") + p + ".bin");
    for (int month = 1; month <= 12; ++month) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%02d.bin", month);
        pcpOutputs.push_back(suffix);
    }
    return {
        {"KOLV_CvtImageToArff",
         {"-c", "-i", "{in0} {in1}", "-o", "{out}"},
         {Bytes(".bin", a), Bytes(".bin", b)},
         {""}},
        {"KOLV_CvtArffToImage",
         {"-a", "f0", "-i", "{in0}", "-o", "{out}"},
         {Bytes(".arff", kArff)},
         {""}},
        {"KOLV_CvtArffToSvm",
         {"-c", "class", "-i", "{in0}", "-o", "{out}", "-L"},
         {Bytes(".arff", kArff)},
         {""}},
        {"KOLV_CvtSvmToArff",
         {"-c", "class", "-i", "{in0}", "-l", "{in1}", "-o", "{out}", "-L"},
         {Bytes(".arff", kArff), Bytes(".txt", "0.5\n-1\nx\n")},
         {""}},
        {"KOLV_CvtOrangeToArff",
         {"-c", "class", "-i", "{in0}", "-l", "{in1}", "-o", "{out}", "-B"},
         {Bytes(".arff", kArff), Bytes(".txt", "3 1 2 0\n")},
         {""}},
        {"KOLV_AddHeader",
         {"-i", "{in0}", "-o", "{out}", "-x", "4", "-y", "3", "-z", "1", "-b", "1"},
         {Bytes(".raw", Pattern(12, 5))},
         {""}},
        // Floats, and an input shorter than the image.
        {"KOLV_AddHeader",
         {"-i", "{in0}", "-o", "{out}", "-x", "3", "-y", "2", "-z", "2"},
         {Bytes(".raw", Pattern(40, 9))},
         {""}},
        {"KOLV_CvtImageToGif",
         {"-i", "{in0}", "-c", "{in1}", "-o", "{out}"},
         {Bytes(".bin", a), Bytes(".txt", table)},
         {""}},
        {"KOLV_CvtGifToImage",
         {"-i", "{in0}", "-k", "-o", "{out}"},
         {Bytes(".gif", gif_test::AssembledGif())},
         {""}},
        {"KOLV_CvtGifToImage",
         {"-c", "-i", "{in0}", "-o", "{out}"},
         {Bytes(".gif", gif_test::AssembledGif())},
         {"_r.bin", "_g.bin", "_b.bin"}},
        {"KOLV_CvtLabelsToGif", {"{in0}", "{out}"}, {Bytes(".bin", labels)}, {""}},
        {"KOLV_CvtDicomToImage", {"-i", "{in0}", "-o", "{out}"}, {Bytes(".dcm", dicom)}, {""}},
        // Each run reads 240 MB and writes 150 MB, so two parameters stand for
        // the eleven: the first written (a reader that went back to the
        // input for each parameter would find it replaced) and the last.
        {"KOLV_CvtGadsToImage", {"-i", "{in0}", "-o", "{out}"}, {gads}, gadsOutputs, {0, 10}},
        {"KOLV_CvtGsfcPcpToImage",
         {"-i", "{in0}", "-o", "{out}"},
         {Bytes(".pcp", Pattern(576 + 12 * 144 * 72 * 4, 1))},
         pcpOutputs},
        {"KOLV_CvtNoaaSstToImage",
         {"-i", "{in0}", "-o", "{out}"},
         {Bytes(".sst", Pattern(360 * 180 * 4, 3))},
         {""}},
        {"KOLV_MakeColorTable", {"-o", "{out}", "-r", "-2 3"}, {}, {""}},
    };
}

TEST_P(OutputNamesInput, GivesWhatASeparateOutputGives) {
    const Program& p = GetParam();
    kolv_test::SameFileCase c;
    c.program = p.name;
    for (size_t i = 0; i < p.inputs.size(); ++i)
        c.inputs.push_back("zz_in" + std::to_string(i) + p.inputs[i].extension);
    for (const std::string& arg : p.args) {
        std::string filled = arg;
        for (size_t i = 0; i <= c.inputs.size(); ++i) {
            const std::string token = i < c.inputs.size() ? "{in" + std::to_string(i) + "}" : "{out}";
            const size_t at = filled.find(token);
            if (at != std::string::npos)
                filled.replace(at, token.size(), i < c.inputs.size() ? c.inputs[i] : "zz_sep");
        }
        c.args.push_back(filled);
    }
    c.make = [&](const std::string& dir) {
        for (size_t i = 0; i < p.inputs.size(); ++i) p.inputs[i].write(dir + "/" + c.inputs[i]);
    };
    c.outputs = {{"zz_sep", p.outputs, p.tried}};
    c.expect = kolv_test::SameFileExpect::Same;
    c.separateSucceeds = true;
    // A run of the grids takes many seconds, and the program writes its
    // standard output only at its end (no flush during the run), which the
    // full device's run covers.
    c.checkStdoutReasons = std::string(p.name) != "KOLV_CvtGadsToImage";
    kolv_test::CheckSameFile(c);
}

// The programs that write one file per suffix after the output's value: two
// of those names that are one file, through a link made before the run (to a
// file still to be made or to one that exists), would keep only the later
// file, so the run is refused and leaves every file as it was.
TEST(SuffixedOutputs, TwoNamesThatAreOneFileAreRefused) {
    for (const Program& p : Programs()) {
        if (p.outputs.size() < 2) continue;
        const std::string first = "zz_sep" + p.outputs.front();
        const std::string last = "zz_sep" + p.outputs.back();
        for (const bool exists : {false, true}) {
            SCOPED_TRACE(std::string(p.name) + ": " + last + " a link to " + first +
                         (exists ? ", existing" : ", still to be made"));
            kolv_test::TempDir dir;
            std::vector<std::string> args;
            for (const std::string& arg : p.args) {
                std::string filled = arg;
                for (size_t i = 0; i <= p.inputs.size(); ++i) {
                    const std::string token =
                        i < p.inputs.size() ? "{in" + std::to_string(i) + "}" : "{out}";
                    const std::string name =
                        i < p.inputs.size() ? "zz_in" + std::to_string(i) + p.inputs[i].extension
                                            : "zz_sep";
                    const size_t at = filled.find(token);
                    if (at != std::string::npos) filled.replace(at, token.size(), name);
                }
                args.push_back(filled);
            }
            for (size_t i = 0; i < p.inputs.size(); ++i)
                p.inputs[i].write(dir.file("zz_in" + std::to_string(i) + p.inputs[i].extension));
            kolv_test::Files extra = {{last, "-> " + first}};
            if (exists) extra[first] = "an earlier file\n";
            kolv_test::Populate(dir.path(), extra);
            const kolv_test::Files before = kolv_test::Snapshot(dir.path());
            kolv_test::RunOptions options;
            options.workdir = dir.path();
            const kolv_test::RunResult r = kolv_test::Run(p.name, args, options);
            EXPECT_EQ(r.err, "Error: Output files " + first + " and " + last + " are the same file\n");
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(kolv_test::Differences(kolv_test::Snapshot(dir.path()), before), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, OutputNamesInput, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             return std::string(info.param.name) + "_" + std::to_string(info.index);
                         });

}  // namespace

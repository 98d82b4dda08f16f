// Every conversion program that reads a file and writes one, run with each of
// its outputs named as each of its inputs (by the same name, and once through
// a symbolic link to the input): the run must give exactly what a run with a
// separate output gives, since each of them reads all of its input before it
// opens an output.  KOLV_MakeColorTable reads no file and is not here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "dicom_fixture.h"
#include "gif_test_util.h"
#include "kolv_testing.h"
#include "outside_grids_test_util.h"
#include "tool_test_util.h"

using kolv_test::ByteWriter;
using kolv_test::ReadFile;
using kolv_test::RunResult;
using kolv_test::TempDir;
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
    };
}

// Every occurrence of each name replaced by its token, longer names first,
// so that texts and files that name the run's files compare across runs.  Of
// two equal names the earlier entry's token is taken.
std::string Normalized(std::string text, std::vector<std::pair<std::string, std::string>> names) {
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& x, const auto& y) { return x.first.size() > y.first.size(); });
    for (const auto& [name, token] : names) {
        for (size_t at = text.find(name); at != std::string::npos;
             at = text.find(name, at + token.size())) {
            text.replace(at, name.size(), token);
        }
    }
    return text;
}

// A file's bytes in one read: the model outputs run to 150 MB a run.
std::string Contents(const std::string& path) {
    if (!tool_test::Exists(path)) return "<none>";
    std::string bytes(size_t(std::filesystem::file_size(path)), '\0');
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    if (!file) return "<none>";
    bytes.resize(std::fread(&bytes[0], 1, bytes.size(), file));
    std::fclose(file);
    return bytes;
}

// One run of a program in dir, with its inputs under the names given and its
// output value `out`; the texts and the written files with the names turned
// into tokens.
struct Outcome {
    RunResult run;
    std::vector<std::string> files;  // one per output
};

Outcome RunIn(const TempDir& dir, const Program& p, const std::vector<std::string>& inputNames,
              const std::string& out) {
    // An input that the output names is reported by its input token.
    std::vector<std::pair<std::string, std::string>> names;
    for (size_t i = 0; i < inputNames.size(); ++i)
        names.push_back({inputNames[i], "<in" + std::to_string(i) + ">"});
    names.push_back({out, "<out>"});
    std::vector<std::pair<std::string, std::string>> fill = {{"{out}", out}};
    for (size_t i = 0; i < inputNames.size(); ++i)
        fill.push_back({"{in" + std::to_string(i) + "}", inputNames[i]});
    std::vector<std::string> args;
    for (const std::string& arg : p.args) {
        std::string filled = arg;
        for (const auto& [token, value] : fill) {
            for (size_t at = filled.find(token); at != std::string::npos;
                 at = filled.find(token, at + value.size()))
                filled.replace(at, token.size(), value);
        }
        args.push_back(filled);
    }
    Outcome o;
    o.run = kolv_test::Run(p.name, args, tool_test::In(dir));
    o.run.out = Normalized(o.run.out, names);
    o.run.err = Normalized(o.run.err, names);
    for (const std::string& suffix : p.outputs) {
        const std::string path = dir.file(out + suffix);
        o.files.push_back(Normalized(Contents(path), names));
    }
    return o;
}

class OutputNamesInput : public ::testing::TestWithParam<Program> {};

TEST_P(OutputNamesInput, GivesWhatASeparateOutputGives) {
    const Program& p = GetParam();
    std::vector<std::string> inputNames;
    for (size_t i = 0; i < p.inputs.size(); ++i)
        inputNames.push_back("zz_in" + std::to_string(i) + p.inputs[i].extension);

    TempDir separateDir;
    for (size_t i = 0; i < p.inputs.size(); ++i) p.inputs[i].write(separateDir.file(inputNames[i]));
    const Outcome separate = RunIn(separateDir, p, inputNames, "zz_sep");
    ASSERT_EQ(separate.run.status, 0) << separate.run.err;
    for (const std::string& file : separate.files) ASSERT_NE(file, "<none>");

    std::vector<size_t> tried = p.tried;
    for (size_t j = 0; tried.empty() && j < p.outputs.size(); ++j) tried.push_back(j);
    for (const size_t j : tried) {
        for (size_t i = 0; i < p.inputs.size(); ++i) {
            for (const bool throughLink : {false, true}) {
                SCOPED_TRACE("output " + std::to_string(j) + " on input " + std::to_string(i) +
                             (throughLink ? " through a link" : ""));
                TempDir dir;
                std::vector<std::string> names = inputNames;
                std::string out;
                if (throughLink) {
                    out = "zz_link";
                    std::filesystem::create_symlink(names[i], dir.file(out + p.outputs[j]));
                } else {
                    // The input takes the name the output will have.
                    out = "zz_same";
                    names[i] = out + p.outputs[j];
                }
                for (size_t k = 0; k < p.inputs.size(); ++k) p.inputs[k].write(dir.file(names[k]));
                const Outcome same = RunIn(dir, p, names, out);
                EXPECT_EQ(same.run.status, separate.run.status);
                EXPECT_EQ(same.run.out, separate.run.out);
                EXPECT_EQ(same.run.err, separate.run.err);
                for (size_t k = 0; k < p.outputs.size(); ++k)
                    EXPECT_TRUE(same.files[k] == separate.files[k]) << "output " << k << " differs";
                // The other inputs are left as they were.
                for (size_t k = 0; k < p.inputs.size(); ++k) {
                    if (k == i) continue;
                    EXPECT_TRUE(ReadFile(dir.file(names[k])) ==
                                ReadFile(separateDir.file(inputNames[k])))
                        << "input " << k << " changed";
                }
                if (throughLink) {
                    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(out + p.outputs[j])));
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, OutputNamesInput, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             return std::string(info.param.name) + "_" + std::to_string(info.index);
                         });

}  // namespace

// Every output of the GSF programs set to each of their inputs, by its own
// name and through a symbolic link: the run either gives the same bytes as
// with a separate output (outputs, standard output and error with the names
// accounted for, status), or refuses before anything is written and leaves
// every file as it was.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "feature_fixture.h"
#include "gsf_programs_test_util.h"
#include "same_file_table.h"

namespace {

using gsf_programs_test::Channel;
using gsf_programs_test::ImageBytes;
using gsf_programs_test::Plain;
using kolv_test::RunResult;
using kolv_test::TempDir;

const int P = 5, L = 3;

// The files every run starts from, by name.
std::map<std::string, std::string> Inputs() {
    std::map<std::string, std::string> files;
    TempDir scratch;
    kolv_test::WriteGsfFixture(scratch.file("a"),
                               Plain(P, L, 1000.0f, {Channel(0, 1, 0, 1, "a0"), Channel(1, 4, 0, 0, "a1")}));
    kolv_test::WriteGsfFixture(scratch.file("b"), Plain(P, L, 1000.0f, {Channel(0, 2, 0, 1, "b0")}));
    files["a.gsf"] = kolv_test::ReadFile(scratch.file("a"));
    files["b.gsf"] = kolv_test::ReadFile(scratch.file("b"));
    // The exporter's input under the names of its outputs.
    files["x.1"] = files["a.gsf"];
    files["x.hdr"] = files["a.gsf"];
    std::vector<float> values(P * L);
    for (int k = 0; k < P * L; ++k) values[static_cast<size_t>(k)] = static_cast<float>(k % 3);
    files["band.bin"] = ImageBytes(P, L, {values});
    files["labels.hdr"] =
        "File: x.1\nChannel band one\nLines 3 Pixels 5\nWavelength 0.000000\nUnits: None\n"
        "Scale range Max 0.000000 Min 0.000000\nPixels written as Float values\n";
    files["surface.lut"] = "Surface\n0 1\n3\n0 0 1 0 : water\n1 1 0 1 : land\n1 0 0 2 : fire\n";
    kolv_test::FeatureFixture feature = kolv_test::SmallFeatureFixture("1.2");
    feature.comments = {{"ARFF_TO_GSF 3 10 20 30", {}, {}}};
    files["train.gsff"] = kolv_test::FeatureFileBytes(feature);
    return files;
}

struct Case {
    const char* program;
    std::vector<std::string> args;  // with OUT where the output goes
    std::string separate;           // OUT of the separate run
    std::string input;              // the input OUT is set to
    std::string written;            // the file OUT makes the run write
    bool refused;
};

TEST(GsfProgramsSameFile, AnOutputThatIsAnInputIsRefusedOrHarmless) {
    const std::vector<Case> cases = {
        // Inputs read while the output is written: refused.
        {"gsf_combine", {"-i", "a.gsf", "-o", "OUT", "-same_res", "-overwrite"}, "o.gsf", "a.gsf", "a.gsf", true},
        {"gsf_combine", {"-i", "a.gsf", "-i", "b.gsf", "-o", "OUT", "-same_res", "-overwrite"}, "o.gsf", "b.gsf", "b.gsf", true},
        {"gsf_combine", {"-i", "a.gsf", "-i", "b.gsf", "-o", "OUT", "-overwrite"}, "o.gsf", "a.gsf", "a.gsf", true},
        {"gsf_combine", {"-i", "a.gsf", "-i", "b.gsf", "-o", "OUT", "-overwrite"}, "o.gsf", "b.gsf", "b.gsf", true},
        {"gsf_combine", {"-i", "a.gsf", "-o", "OUT", "-mero", "band.bin", "-overwrite"}, "o.gsf", "band.bin", "band.bin", true},
        {"gsf_combine", {"-i", "a.gsf", "-o", "OUT", "-mero", "band.bin", "-overwrite"}, "o.gsf", "a.gsf", "a.gsf", true},
        {"gsf_to_arff", {"-i", "a.gsf", "-o", "OUT"}, "o.arff", "a.gsf", "a.gsf", true},
        {"gsf_to_arff", {"-i", "a.gsf", "-o", "OUT", "-t"}, "o.arff", "a.gsf", "a.gsf", true},
        {"gsf_export_channels", {"-i", "x.1", "-o", "OUT", "-c", "1"}, "o", "x.1", "x.1", true},
        {"gsf_export_channels", {"-i", "x.hdr", "-o", "OUT", "-c", "1", "-mero_single"}, "o", "x.hdr", "x.hdr", true},
        // Files read whole before the output is opened: the same bytes.
        {"gsf_combine", {"-i", "a.gsf", "-o", "OUT", "-mero", "band.bin", "-mero_hdr", "labels.hdr", "-overwrite"}, "o.gsf", "labels.hdr", "labels.hdr", false},
        {"gsf_combine", {"-i", "a.gsf", "-o", "OUT", "-mero", "band.bin", "-mero_lut", "surface.lut", "-overwrite"}, "o.gsf", "surface.lut", "surface.lut", false},
        {"gsf_combine", {"-i", "a.gsf", "-o", "OUT", "-mero", "band.bin", "-mero_lut_cc", "-feat_hdr", "train.gsff", "-overwrite"}, "o.gsf", "train.gsff", "train.gsff", false},
    };
    const std::map<std::string, std::string> inputs = Inputs();
    for (const Case& c : cases) {
        // The exporter's outputs take the base's name and their own endings.
        const bool exporter = std::string(c.program) == "gsf_export_channels";
        const std::string out = exporter ? "x" : c.input;
        kolv_test::SameFileCase t;
        t.program = c.program;
        for (const std::string& a : c.args) t.args.push_back(a == "OUT" ? c.separate : a);
        t.files = inputs;
        t.outputs = {{c.separate, {c.written.substr(out.size())}}};
        t.inputs = {c.input};
        t.expect = c.refused ? kolv_test::SameFileExpect::Refusal : kolv_test::SameFileExpect::Same;
        t.refusalOnStdout = true;
        t.refusalStatus = 255;
        t.onRefusal = [](const RunResult& r) {
            // The exporter has opened its input and told its size first.
            const std::string out = gsf_programs_test::AfterGridNotes(r.out);
            EXPECT_EQ(out.find("extracting"), std::string::npos) << out;
        };
        kolv_test::CheckSameFile(t);
    }
}

}  // namespace

// The ingest in the table every program is run through: its output set to
// each granule (directly and through a link) is refused before anything is
// written, and each run also goes through with its standard output on a full
// device, with its standard streams closed and (outside the sanitizer build)
// under address-space limits, ending as the ingest's other failures do.
#include <gtest/gtest.h>

#include <string>

#include "kolv_testing.h"
#include "l1b_generator.h"
#include "same_file_table.h"

namespace {

using kolv_test::L1BOptions;

// The bytes of a generated granule: made once, so that every run of a row
// starts from the same files (the HDF library stamps each file it writes).
std::string Granule(int resolution) {
    kolv_test::TempDir dir;
    L1BOptions o;
    o.resolution = resolution;
    std::string error;
    EXPECT_TRUE(kolv_test::WriteL1B(dir.file("g.hdf"), o, &error)) << error;
    return kolv_test::ReadFile(dir.file("g.hdf"));
}

TEST(IngestSameFile, EveryRunOfTheTable) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> inputs;
    } rows[] = {
        {{"-i", "g.hdf", "-o", "o", "-overwrite"}, {"g.hdf"}},
        {{"-i", "g.hdf", "-i", "h.hdf", "-o", "o", "-same_res", "-overwrite"},
         {"g.hdf", "h.hdf"}},
        {{"-i", "g.hdf", "-i", "h.hdf", "-o", "o", "-overwrite"}, {"g.hdf", "h.hdf"}},
    };
    const kolv_test::Files granules = {{"g.hdf", Granule(1000)}, {"h.hdf", Granule(500)}};
    for (const auto& row : rows) {
        kolv_test::SameFileCase c;
        c.program = "modis_l1b_to_gsf";
        c.args = row.args;
        c.files = granules;
        // A name without ".gsf" gets it, so a granule is named as an output
        // by the name the ingest makes of the value.
        c.outputs = {{"o", {".gsf"}}};
        c.inputs = row.inputs;
        // The granules are read scan by scan while the output is written.
        c.expect = kolv_test::SameFileExpect::Refusal;
        c.separateSucceeds = true;
        c.refusalOnStdout = true;
        c.refusalStatus = 255;
        kolv_test::CheckSameFile(c);
    }
}

}  // namespace

// Synthetic GSF feature files, assembled item by item in big-endian order
// with kolv_test::ByteWriter and no code of the GSF library, so the feature
// file reader is not tested only against its own writer.  Counts and string
// lengths can be written wrong on purpose to describe damaged files.
#ifndef KOLV_FEATURE_FIXTURE_H
#define KOLV_FEATURE_FIXTURE_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kolv_test {

// One command of a command list item; an absent part is written as flag 0.
struct FeatureCommand {
    std::optional<std::string> label, condition, action;
};

struct FeatureClass {
    std::string name;
    int32_t red = 0, green = 0, blue = 0;
};

struct FeatureSample {
    int32_t classNumber = 0, elementaryClass = 0;
    float latitude = 0, longitude = 0, solarZenith = 0, viewingZenith = 0, azimuth = 0;
    int32_t boxIndex = 0, priority = 0;
    float julianDay = 0, year = 0;
    std::vector<float> features;
};

struct FeatureFixture {
    std::string version = "1.2";  // options are written from 1.11 on
    std::string date = "12:00:00  Monday Jan 01 2001";
    std::string output = "train.gsff";
    std::vector<std::string> inputs;
    std::map<int, int32_t> classCounts;      // others 0
    std::map<int, FeatureClass> classes;     // others: empty name, colour 0
    std::vector<FeatureCommand> conditions, features, requirements, filters, comments, title,
        options;
    std::vector<float> max, min;  // one per feature (0 when missing)
    int32_t seed = 82497, subsampling = 0, classType = 0, dataType = 0;
    std::vector<FeatureSample> samples;
    int trailingBytes = 0;  // bytes of a further, partial record

    // Damage: the values written instead of the true ones.
    std::optional<int32_t> dateLength, inputCount, featureCount, conditionCount;
    bool dateUnterminated = false;  // the date's last byte is not 0
    std::string identifier = std::string("GSF_FEATURE_HEADER") + std::string(1, '\0');
};

// Whole-hundredths of a version text, as the format compares versions.
int FeatureVersionCode(const std::string& version);

std::string FeatureHeaderBytes(const FeatureFixture& f);
std::string FeatureSampleBytes(const FeatureSample& s);
std::string FeatureFileBytes(const FeatureFixture& f);

// A small file of two features, two defines (the second using the first),
// every list filled and four samples of classes 1, 2, 2, 7.
FeatureFixture SmallFeatureFixture(const std::string& version);

}  // namespace kolv_test

#endif

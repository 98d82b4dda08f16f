// Pattern sets read straight from GSF image and feature files (the GSF-aware
// form of the core library).  Every input comes from the independent file
// assemblers of testing/, never from the GSF library's own writers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KOLV_PatternSet.h"
#include "feature_fixture.h"
#include "gsf_fixture.h"
#include "kolv_testing.h"
#include "patternset_test_util.h"

namespace {

using kolv_test::Capture;
using kolv_test::Names;
using kolv_test::Outcome;
using kolv_test::GsfFixture;
using kolv_test::GsfFixtureChannel;
using kolv_test::TempDir;


// Raw (unscaled byte) channels at the given slots.
GsfFixture Image(const std::vector<int>& slots, int16_t pixels, int lines) {
    GsfFixture f;
    f.pixelsPerLine = pixels;
    f.lines = lines;
    f.numChannels = 12;
    f.prefix = true;  // what ReadFile recognises a GSF image by
    for (int slot : slots)
        f.channels.push_back(kolv_test::GsfChannel(slot, 3, 1, 255.0f, 0.0f, "raw"));
    return f;
}

float Raw(const GsfFixture& f, int k, int line, int pixel) {
    return float(kolv_test::GsfStoredValue(f.channels[k], line, pixel));
}

std::string Save(const TempDir& dir, const std::string& name, const GsfFixture& f) {
    std::string path = dir.file(name);
    kolv_test::WriteGsfFixture(path, f);
    return path;
}

// The grids of the pixel records are looked for where the environment says;
// none of these tests has any.
class GsfReaders : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"GSF_DATA_DIR", "EPA_DATA_DIR", "CC_DATA_DIR"}) unsetenv(name);
    }
    TempDir dir;
};

TEST_F(GsfReaders, PresentChannelsBecomeRawFeaturesInPixelOrder) {
    GsfFixture f = Image({0, 2, 5}, 4, 3);
    std::string path = Save(dir, "scene.gsf", f);
    KOLV_PatternSet set;
    Outcome r = Capture([&] { return set.ReadFile(path.c_str(), "ignored", nullptr); });
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(Names(set), (std::vector<std::string>{"ch1:0.0:0.0", "ch2:0.0:0.0", "ch3:0.0:0.0",
                                                    "class"}));
    EXPECT_EQ(set.mRelation, "GSFImage_4_3_1");
    EXPECT_EQ(set.mClassName, "class");
    EXPECT_EQ(set.mClassId, 3);
    EXPECT_EQ(set.mPatternSize, 3);
    EXPECT_EQ(set.mDataSize, 4);
    ASSERT_EQ(set.NumPatterns(), 12);
    for (int line = 0; line < 3; ++line) {
        for (int p = 0; p < 4; ++p) {
            const float* row = set.mPatterns[line * 4 + p].get();
            for (int k = 0; k < 3; ++k) EXPECT_EQ(row[k], Raw(f, k, line, p)) << line << p << k;
            EXPECT_EQ(row[3], 0.0f);
        }
    }
    EXPECT_TRUE(kolv_test::Contains(r.out, "feature ch1 min 0.0 max 0.0\n"
                                           "feature ch2 min 0.0 max 0.0\n"
                                           "feature ch3 min 0.0 max 0.0\n"));
    // The summary closes the output, after the diagnostic build's lines of
    // freeing the file.
    EXPECT_TRUE(kolv_test::Contains(r.out, "ch3 min 0.0 max 0.0\nline 0\n")) << r.out;
    const std::string summary = "mNumPatterns 12\nmPatternSize 3\nmDataSize 4\nmClassId 3\n";
    ASSERT_GE(r.out.size(), summary.size());
    EXPECT_EQ(r.out.substr(r.out.size() - summary.size()), summary);
}

TEST_F(GsfReaders, ProgressEveryHundredLines) {
    std::string path = Save(dir, "long.gsf", Image({1}, 2, 201));
    KOLV_PatternSet set;
    Outcome r = Capture([&] { return set.ReadFile(path.c_str(), "class", nullptr); });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(set.NumPatterns(), 402);
    EXPECT_TRUE(kolv_test::Contains(r.out, "line 0\nline 100\nline 200\n")) << r.out;
    EXPECT_TRUE(kolv_test::Contains(r.out, "mNumPatterns 402\n"));
    EXPECT_FALSE(kolv_test::Contains(r.out, "line 1\n"));
}

// Pixel 3 of line 0 in slot 0 holds 51.
TEST_F(GsfReaders, HeaderExpressionsAreScaledByTheirExtremes) {
    GsfFixture f = Image({0, 1}, 4, 2);
    ASSERT_EQ(Raw(f, 0, 0, 3), 51.0f);
    std::string path = Save(dir, "scene.gsf", f);
    std::string header = dir.file("header.arff");
    kolv_test::WriteFile(header,
                         "@relation h\n@attribute ch1:0:255 real\n"
                         "@attribute (ch1+ch2):7:7 real\n@attribute class {0, 1}\n@data\n");
    KOLV_PatternSet set;
    Outcome r = Capture([&] { return set.ReadFile(path.c_str(), "class", &header[0]); });
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_TRUE(kolv_test::Contains(r.out, "feature ch1 min 0 max 255\n"
                                           "feature (ch1+ch2) min 7 max 7\n"));
    ASSERT_EQ(set.NumPatterns(), 8);
    EXPECT_EQ(set.mClassId, 2);
    EXPECT_EQ(set.mAttributes[2]->mCategories, (std::vector<std::string>{"0", "1"}));
    EXPECT_FLOAT_EQ(set.mPatterns[3][0], 0.2f);
    for (int i = 0; i < 8; ++i) {
        int line = i / 4, p = i % 4;
        EXPECT_EQ(set.mPatterns[i][0], Raw(f, 0, line, p) / 255.0f);
        // Equal extremes leave the value as it is.
        EXPECT_EQ(set.mPatterns[i][1], Raw(f, 0, line, p) + Raw(f, 1, line, p));
        EXPECT_EQ(set.mPatterns[i][2], 0.0f);
    }
}

TEST_F(GsfReaders, HeadersThatHoldNoRecipe) {
    std::string path = Save(dir, "scene.gsf", Image({0, 1}, 2, 1));
    struct Case {
        const char* attributes;
        const char* message;
    } cases[] = {
        {"@attribute class real\n@attribute ch1:0:1 real\n",
         "ReadGSFImageFile: error: ARFF attribute string error\n"},
        {"@attribute ch1:0 real\n@attribute class real\n",
         "ReadGSFImageFile: error: ARFF attribute string error\n"},
        {"@attribute ch1 real\n@attribute class real\n",
         "ReadGSFImageFile: error: ARFF attribute string error\n"},
        {"@attribute (ch1+:0:1 real\n@attribute class real\n",
         "ReadGSFImageFile: Parse error in expression\n"},
    };
    for (const Case& c : cases) {
        std::string header = dir.file("header.arff");
        kolv_test::WriteFile(header, std::string("@relation h\n") + c.attributes + "@data\n");
        KOLV_PatternSet set;
        Outcome r = Capture([&] { return set.ReadFile(path.c_str(), "class", &header[0]); });
        EXPECT_FALSE(r.ok) << c.attributes;
        EXPECT_TRUE(kolv_test::Contains(r.err, c.message)) << c.attributes << r.err;
    }
    // A header that cannot be read is a failed read, not the raw channels.
    KOLV_PatternSet set;
    char missing[] = "/nonexistent/header.arff";
    Outcome r = Capture([&] { return set.ReadFile(path.c_str(), "class", missing); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, "Error: Could not open file /nonexistent/header.arff for read.\n");
}

// Errors inside the GSF library end the program with its own status: a
// channel beyond those present (expression channel n is the n-th present
// slot), and a grid value when the grid files are missing.
TEST_F(GsfReaders, LibraryErrorsEndTheProgram) {
    // Sixteen pixels: the navigation points give the middle ones positions.
    std::string path = Save(dir, "scene.gsf", Image({0, 2, 5}, 16, 1));
    struct Case {
        const char* feature;
        const char* message;
    } cases[] = {
        {"ch4:0:1", "GSFEvaluateStack: error channel index 4 > numChannels 3"},
        {"olson_eco:0:1", "FetchAncillary: Error: Ancillary data file owe14d.img not available"},
    };
    for (const Case& c : cases) {
        std::string header = dir.file("header.arff");
        kolv_test::WriteFile(header, std::string("@relation h\n@attribute ") + c.feature +
                                         " real\n@attribute class real\n@data\n");
        KOLV_PatternSet set;
        EXPECT_EXIT(set.ReadFile(path.c_str(), "class", &header[0]), testing::ExitedWithCode(255),
                    c.message)
            << c.feature;
    }
    // The same channels that the present ones can give are read.
    std::string header = dir.file("header.arff");
    kolv_test::WriteFile(header, "@relation h\n@attribute ch3:0:0 real\n@attribute class real\n");
    KOLV_PatternSet set;
    ASSERT_TRUE(Capture([&] { return set.ReadFile(path.c_str(), "class", &header[0]); }).ok);
    EXPECT_EQ(set.mPatterns[1][0], float(kolv_test::GsfStoredValue(
                                       kolv_test::GsfChannel(5, 3, 1, 255, 0, ""), 0, 1)));
}

// A composite assembled here: the components one after another, the
// directory written into the first one's prefix.
std::string Composite(const std::vector<GsfFixture>& parts, int base) {
    std::string bytes;
    std::vector<int32_t> offsets, sizes;
    std::vector<float> resolutions;
    for (const GsfFixture& f : parts) {
        std::string b = kolv_test::GsfFixtureBytes(f);
        offsets.push_back(int32_t(bytes.size()));
        sizes.push_back(int32_t(b.size()));
        resolutions.push_back(f.resolution);
        bytes += b;
    }
    kolv_test::ByteWriter w;
    w.i32(base).i32(int32_t(parts.size()));
    for (size_t k = 0; k < 100; ++k) w.i32(k < offsets.size() ? offsets[k] : 0);
    for (size_t k = 0; k < 100; ++k) w.f32(k < resolutions.size() ? resolutions[k] : 0.0f);
    for (size_t k = 0; k < 100; ++k) w.i32(k < sizes.size() ? sizes[k] : 0);
    bytes.replace(13, w.bytes().size(), w.bytes());
    return bytes;
}

TEST_F(GsfReaders, CompositeIsReadAtItsBaseComponent) {
    GsfFixture fine = Image({0}, 8, 4), coarse = Image({1}, 4, 2);
    for (GsfFixture* f : {&fine, &coarse}) f->prefix = true;
    fine.resolution = 500.0f;
    coarse.resolution = 1000.0f;
    std::string path = dir.file("composite.gsf");
    kolv_test::WriteFile(path, Composite({fine, coarse}, 1));
    KOLV_PatternSet set;
    Outcome r = Capture([&] { return set.ReadFile(path.c_str(), "class", nullptr); });
    ASSERT_TRUE(r.ok) << r.err << r.out;
    EXPECT_EQ(set.mRelation, "GSFImage_4_2_1");
    EXPECT_EQ(set.NumPatterns(), 8);
    // Both components' channels, resampled to the base.
    EXPECT_EQ(set.mPatternSize, 2);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(set.mPatterns[i][1], Raw(coarse, 0, i / 4, i % 4));
}

TEST_F(GsfReaders, ImageThatDoesNotOpen) {
    KOLV_PatternSet set;
    char path[] = "/nonexistent/scene.gsf";
    Outcome r = Capture([&] { return set.ReadGSFImageFile(path, -1); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, "Cannot open input GSF file /nonexistent/scene.gsf\n");
}

kolv_test::FeatureSample Sample(int classNumber, std::vector<float> features) {
    kolv_test::FeatureSample s;
    s.classNumber = classNumber;
    s.features = std::move(features);
    return s;
}

kolv_test::FeatureFixture Features(std::vector<kolv_test::FeatureSample> samples) {
    kolv_test::FeatureFixture f;
    f.classCounts = {{3, 2}, {7, 1}};
    f.features = {{{}, "( ch2 - ch1 )", {}}, {"Level", "ch1 * 2", {}}, {{}, "ch3", {}}};
    f.min = {0.0f, 10.0f, 4.0f};
    f.max = {1.0f, 20.0f, 4.0f};
    f.samples = std::move(samples);
    return f;
}

TEST_F(GsfReaders, FeatureFileSamplesWithTheirClassIndex) {
    std::string path = dir.file("train.gsff");
    kolv_test::WriteFile(path, kolv_test::FeatureFileBytes(Features(
                                   {Sample(7, {0.25f, 15.0f, 9.0f}), Sample(3, {1.0f, 10.0f, 4.0f}),
                                    Sample(3, {0.5f, 30.0f, -1.0f})})));
    KOLV_PatternSet set;
    Outcome r = Capture([&] { return set.ReadFile(path.c_str(), "ignored", nullptr); });
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(set.mRelation, "GSF_Features");
    EXPECT_EQ(set.mClassName, "class");
    EXPECT_EQ(Names(set), (std::vector<std::string>{"(ch2-ch1):0.000000:1.000000",
                                                    "ch1*2:10.000000:20.000000",
                                                    "ch3:4.000000:4.000000", "class"}));
    EXPECT_FALSE(set.mAttributes[3]->mNumeric);
    EXPECT_EQ(set.mAttributes[3]->mCategories, (std::vector<std::string>{"3", "7"}));
    EXPECT_EQ(set.mClassId, 3);
    EXPECT_EQ(set.mPatternSize, 3);
    ASSERT_EQ(set.NumPatterns(), 3);
    // Scaled by each feature's extremes; equal extremes leave a value alone.
    const std::vector<std::vector<float>> expected = {
        {0.25f, 0.5f, 9.0f, 1.0f}, {1.0f, 0.0f, 4.0f, 0.0f}, {0.5f, 2.0f, -1.0f, 0.0f}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(set.mPatterns[i][j], expected[i][j]) << i << j;
}

TEST_F(GsfReaders, FeatureFileClassesOutsideTheHeaderCounts) {
    struct Case {
        int classNumber;
        const char* err;
        bool ok;
        float classValue;
    } cases[] = {
        {5, "Error: GSF class < 0 \n", false, -1.0f},
        {1000, "Error: GSF class < 0 \n", false, -1.0f},
        {-4, "Error,  class -4 index < 1. check sample \nError: GSF class < 0 \n", false, -1.0f},
    };
    for (const Case& c : cases) {
        std::string path = dir.file("train.gsff");
        kolv_test::WriteFile(
            path, kolv_test::FeatureFileBytes(Features({Sample(3, {0, 10, 4}),
                                                        Sample(c.classNumber, {0, 10, 4}),
                                                        Sample(7, {0, 10, 4})})));
        KOLV_PatternSet set;
        Outcome r = Capture([&] { return set.ReadFile(path.c_str(), "class", nullptr); });
        EXPECT_EQ(r.ok, c.ok) << c.classNumber;
        EXPECT_EQ(r.err, c.err) << c.classNumber;
        // Reading stops at the sample, which stays in the set.
        ASSERT_EQ(set.NumPatterns(), 2) << c.classNumber;
        EXPECT_EQ(set.mPatterns[1][3], c.classValue);
    }
    // Class 0 counted in the header: reported, and read on.
    kolv_test::FeatureFixture f = Features({Sample(0, {0, 10, 4}), Sample(7, {0, 10, 4})});
    f.classCounts[0] = 1;
    std::string path = dir.file("zero.gsff");
    kolv_test::WriteFile(path, kolv_test::FeatureFileBytes(f));
    KOLV_PatternSet set;
    Outcome r = Capture([&] { return set.ReadFile(path.c_str(), "class", nullptr); });
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.err, "Error,  class 0 index < 1. check sample \n");
    EXPECT_EQ(set.mAttributes[3]->mCategories, (std::vector<std::string>{"0", "3", "7"}));
    ASSERT_EQ(set.NumPatterns(), 2);
    EXPECT_EQ(set.mPatterns[0][3], 0.0f);
    EXPECT_EQ(set.mPatterns[1][3], 2.0f);
}

// The names a feature file gives are recipes: written as an ARFF header,
// they compute the same feature from an image.
TEST_F(GsfReaders, FeatureNamesServeAsImageHeader) {
    kolv_test::FeatureFixture features;
    features.classCounts = {{1, 1}};
    features.features = {{{}, "( ch2 - ch1 )", {}}};
    features.min = {0.0f};
    features.max = {1.0f};
    features.samples = {Sample(1, {0.5f})};
    std::string featurePath = dir.file("train.gsff");
    kolv_test::WriteFile(featurePath, kolv_test::FeatureFileBytes(features));
    KOLV_PatternSet trained;
    ASSERT_TRUE(Capture([&] { return trained.ReadFile(featurePath.c_str(), "class", nullptr); }).ok);
    std::string header = dir.file("header.arff");
    ASSERT_TRUE(trained.WriteFile(header.c_str(), false));

    GsfFixture f = Image({0, 4}, 4, 2);
    std::string path = Save(dir, "scene.gsf", f);
    KOLV_PatternSet set;
    Outcome r = Capture([&] { return set.ReadFile(path.c_str(), "class", &header[0]); });
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_TRUE(kolv_test::Contains(r.out, "feature (ch2-ch1) min 0.000000 max 1.000000\n"));
    EXPECT_EQ(Names(set), (std::vector<std::string>{"(ch2-ch1):0.000000:1.000000", "class"}));
    ASSERT_EQ(set.NumPatterns(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(set.mPatterns[i][0], Raw(f, 1, i / 4, i % 4) - Raw(f, 0, i / 4, i % 4)) << i;
}

// Fault found by fuzzing: a file naming angle channels it does not hold
// opens, but the library has no angles for its lines; the reader took every
// pixel's angles from them all the same.
TEST_F(GsfReaders, ImageWithoutItsAngleChannelsIsRefused) {
    GsfFixture f = Image({0, 1}, 4, 2);
    f.solarZenithChannel = 5;
    f.viewingZenithChannel = 6;
    f.azimuthChannel = 7;
    std::string path = Save(dir, "angles.gsf", f);
    KOLV_PatternSet set;
    Outcome r = Capture([&] { return set.ReadFile(path.c_str(), "class", nullptr); });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(kolv_test::Contains(
        r.err, "Error: GSF file " + path + " holds no positions or angles for line 0\n"))
        << r.err;
    EXPECT_EQ(set.NumPatterns(), 0);
    EXPECT_FALSE(kolv_test::Contains(r.out, "mNumPatterns")) << r.out;

    // Angle channels that are there are read as the angles.
    f.channels.push_back(kolv_test::GsfChannel(5, 4, 4, 0.0f, 0.0f, "sz"));
    f.channels.push_back(kolv_test::GsfChannel(6, 4, 4, 0.0f, 0.0f, "vz"));
    f.channels.push_back(kolv_test::GsfChannel(7, 4, 4, 0.0f, 0.0f, "az"));
    path = Save(dir, "with-angles.gsf", f);
    KOLV_PatternSet whole;
    r = Capture([&] { return whole.ReadFile(path.c_str(), "class", nullptr); });
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(whole.NumPatterns(), 8);
}

// Features that read nothing but channels skip the rest of the pixel
// record (angles, sunglint, grids); features that are one channel each skip
// the evaluation too.  Each such header is read beside a twin that needs
// the whole record (adding 0 * sunglint changes no value): the values must
// agree bit for bit and the printed lines must be the same.
TEST_F(GsfReaders, ChannelFeaturesAgreeWithTheWholePixelRecord) {
    std::string path = Save(dir, "scene.gsf", Image({0, 2, 5}, 16, 3));
    const std::vector<std::vector<std::string>> headers = {
        {"ch1:0:255", "ch3:0:0", "ch2:10:20"},
        {"(ch2-ch1):0:1", "ch3*2:0:0", "sqrt(ch1):1:3", "ch1:0:0"},
    };
    auto read = [&](const std::vector<std::string>& features, bool twin, KOLV_PatternSet* set) {
        std::string text = "@relation h\n";
        for (const std::string& f : features) {
            size_t colon = f.find(':');
            text += "@attribute " +
                    (twin ? "(" + f.substr(0, colon) + ")+0*sunglint" + f.substr(colon) : f) +
                    " real\n";
        }
        text += "@attribute class real\n@data\n";
        std::string header = dir.file("header.arff");
        kolv_test::WriteFile(header, text);
        Outcome r = Capture([&] { return set->ReadFile(path.c_str(), "class", &header[0]); });
        // The feature lines name the expressions, which differ.
        std::string out;
        for (size_t at = 0; at < r.out.size();) {
            size_t end = r.out.find('\n', at);
            end = end == std::string::npos ? r.out.size() : end + 1;
            if (r.out.compare(at, 8, "feature ") != 0) out += r.out.substr(at, end - at);
            at = end;
        }
        return Outcome{r.ok, out, r.err};
    };
    // The first read of the process looks for the grids (shown below).
    {
        KOLV_PatternSet first;
        ASSERT_TRUE(read(headers[0], true, &first).ok);
    }
    for (const auto& features : headers) {
        SCOPED_TRACE(features[0]);
        KOLV_PatternSet fast, full;
        Outcome a = read(features, false, &fast), b = read(features, true, &full);
        ASSERT_TRUE(a.ok && b.ok) << a.err << b.err;
        EXPECT_EQ(a.out, b.out);
        EXPECT_EQ(a.err, b.err);
        ASSERT_EQ(fast.NumPatterns(), 48);
        ASSERT_EQ(full.NumPatterns(), 48);
        ASSERT_EQ(fast.mDataSize, full.mDataSize);
        for (int i = 0; i < 48; ++i)
            EXPECT_EQ(std::memcmp(fast.mPatterns[i].get(), full.mPatterns[i].get(),
                                  sizeof(float) * size_t(fast.mDataSize)),
                      0)
                << "pattern " << i;
    }
}

// The grids are looked for once per process, at the first pixel that lies on
// them; a read that needs nothing of them still does it there, with its
// messages.  Each read runs in a fresh process.
TEST_F(GsfReaders, ChannelFeaturesStillReportMissingGrids) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string path = Save(dir, "scene.gsf", Image({0, 2, 5}, 16, 3));
    for (bool twin : {false, true}) {
        EXPECT_EXIT(
            {
                KOLV_PatternSet set;
                std::string header = dir.file("first.arff");
                kolv_test::WriteFile(header, "@relation h\n@attribute " +
                                                 std::string(twin ? "ch1+0*sunglint:0:0" : "ch1:0:0") +
                                                 " real\n@attribute class real\n@data\n");
                set.ReadFile(path.c_str(), "class", &header[0]);
                std::exit(0);
            },
            testing::ExitedWithCode(0),
            "cannot open file .*owe14d.img\n"
            "system error code: No such file or directory\n"
            "GSFReadAncillaryFiles: Ancillary data file owe14d.img not available.  Check path.\n"
            "make sure environment variable GSF_DATA_DIR is set properly\n")
            << twin;
    }
}

}  // namespace

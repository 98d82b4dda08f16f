/*
 * Builds GSF feature files in memory, big-endian and item by item, from a FeatureFixture.
 * FeatureHeaderBytes writes the header, FeatureSampleBytes writes one sample record, and
 * FeatureFileBytes joins the header, every sample and an optional partial record. The fixture's
 * override fields are written in place of the true counts and lengths while the real entries still
 * follow, so the same code can produce sound or damaged files. SmallFeatureFixture supplies a
 * filled-in example.
 */
#include "feature_fixture.h"

#include <cmath>
#include <cstdlib>

#include "kolv_testing.h"

namespace kolv_test {

namespace {

// Stores 1 in two bytes and reads the byte at the lowest address, which is 1 only on a
// little-endian host.
bool HostLittleEndian() {
    const uint16_t one = 1;
    return *reinterpret_cast<const unsigned char*>(&one) == 1;
}

// The writer's flag is true exactly on a little-endian host, so every item comes out big-endian
// whatever the host is; each method returns *this so items can be chained.
struct Big {
    ByteWriter w{HostLittleEndian()};
    Big& i32(int32_t v) {
        w.i32(v);
        return *this;
    }
    Big& f32(float v) {
        w.f32(v);
        return *this;
    }
    // The length counts the terminating NUL, so "ab" is written as 3 followed by 'a', 'b', 0.
    Big& text(const std::string& s) {
        w.i32(static_cast<int32_t>(s.size() + 1)).raw(s + std::string(1, '\0'));
        return *this;
    }
    Big& part(const std::optional<std::string>& s) {
        // An absent part is only a flag 0; a present one is flag 1 followed by its text.
        if (!s) return i32(0);
        return i32(1).text(*s);
    }
    Big& list(const std::vector<FeatureCommand>& commands, std::optional<int32_t> count = {}) {
        // A given count is written as is, but every command is still written, so a count of 5 over
        // two commands describes a lying list.
        i32(count.value_or(static_cast<int32_t>(commands.size())));
        for (const FeatureCommand& c : commands) part(c.label).part(c.condition).part(c.action);
        return *this;
    }
};

}  // namespace

int FeatureVersionCode(const std::string& version) {
    // Example: "1.2" gives 120 and "1.1" gives 110; text atof cannot read gives 0.
    return static_cast<int>(std::trunc(100.0 * atof(version.c_str())));
}

std::string FeatureHeaderBytes(const FeatureFixture& f) {
    Big b;
    b.w.raw(f.identifier);
    b.text(f.version);
    // Either damage switches to this path: the length comes from dateLength, or from the date plus
    // its NUL, and an 'X' takes the place of the terminating 0 when the date is unterminated.
    if (f.dateLength || f.dateUnterminated) {
        b.i32(f.dateLength.value_or(static_cast<int32_t>(f.date.size() + 1)));
        b.w.raw(f.date + (f.dateUnterminated ? "X" : std::string(1, '\0')));
    } else {
        b.text(f.date);
    }
    b.text(f.output);
    b.i32(f.inputCount.value_or(static_cast<int32_t>(f.inputs.size())));
    for (const std::string& in : f.inputs) b.text(in);
    // All 1000 class slots are written, with 0 where the map has no entry; keys outside 0..999 are
    // never written.
    for (int c = 0; c < 1000; ++c) {
        auto it = f.classCounts.find(c);
        b.i32(it == f.classCounts.end() ? 0 : it->second);
    }
    for (int c = 0; c < 1000; ++c) {
        auto it = f.classes.find(c);
        FeatureClass k = it == f.classes.end() ? FeatureClass() : it->second;
        b.text(k.name).i32(k.red).i32(k.green).i32(k.blue);
    }
    b.list(f.conditions, f.conditionCount);
    b.list(f.features, f.featureCount);
    // The number of max and min values follows the feature list, not the max and min vectors:
    // missing values become 0 and extra ones are dropped.
    for (size_t k = 0; k < f.features.size(); ++k) b.f32(k < f.max.size() ? f.max[k] : 0.0f);
    for (size_t k = 0; k < f.features.size(); ++k) b.f32(k < f.min.size() ? f.min[k] : 0.0f);
    b.list(f.requirements).list(f.filters).list(f.comments).list(f.title);
    // With the default "1.2" the code is 120, so options are written; "1.1" gives 110 and leaves
    // them out.
    if (FeatureVersionCode(f.version) >= 111) b.list(f.options);
    b.i32(f.seed).i32(f.subsampling).i32(f.classType).i32(f.dataType);
    return b.w.bytes();
}

std::string FeatureSampleBytes(const FeatureSample& s) {
    Big b;
    b.i32(s.classNumber).i32(s.elementaryClass);
    b.f32(s.latitude).f32(s.longitude).f32(s.solarZenith).f32(s.viewingZenith).f32(s.azimuth);
    b.i32(s.boxIndex).i32(s.priority).f32(s.julianDay).f32(s.year);
    // The record holds no count of its features, so a reader must take that number from the
    // header's feature list.
    for (float v : s.features) b.f32(v);
    return b.w.bytes();
}

std::string FeatureFileBytes(const FeatureFixture& f) {
    std::string bytes = FeatureHeaderBytes(f);
    for (const FeatureSample& s : f.samples) bytes += FeatureSampleBytes(s);
    // Appends the first trailingBytes bytes of a copy of the last sample, so the file ends inside
    // a record; substr stops at the record's end, so an oversized count appends the whole record.
    if (f.trailingBytes > 0 && !f.samples.empty())
        bytes += FeatureSampleBytes(f.samples.back()).substr(0, static_cast<size_t>(f.trailingBytes));
    return bytes;
}

FeatureFixture SmallFeatureFixture(const std::string& version) {
    FeatureFixture f;
    f.version = version;
    f.inputs = {"/data/a.gsf", "/data/b.gsf"};
    // These counts match the four samples below: one of class 1, two of class 2 and one of class
    // 7.
    f.classCounts = {{1, 1}, {2, 2}, {7, 1}};
    f.classes = {{1, {"Water", 0, 0, 255}}, {7, {"Cloud", 255, 255, 255}}};
    f.conditions = {{"ndvi", "(ch2-ch1)/(ch2+ch1)", {}}, {"green", "ndvi > 0.3", {}}};
    f.features = {{"NDVI", "ndvi", {}}, {{}, "ch1 * 2", {}}};
    f.max = {0.75f, 8.0f};
    f.min = {-0.5f, 1.0f};
    f.requirements = {{" north", "lat > 60", {}}};
    f.filters = {{{}, "sz > 85", "skip_pixel"}};
    f.comments = {{"made by hand", {}, {}}};
    f.title = {{"Small set", {}, {}}};
    f.options = {{{}, "green", {}}};
    f.seed = 11;
    f.subsampling = -10;
    f.classType = 1;
    f.dataType = 7;
    const int classes[4] = {1, 2, 2, 7};
    for (int k = 0; k < 4; ++k) {
        FeatureSample s;
        s.classNumber = classes[k];
        s.elementaryClass = 10 + k;
        s.latitude = 60.5f + static_cast<float>(k);
        s.longitude = -20.25f;
        s.solarZenith = 30.0f;
        s.viewingZenith = 12.5f;
        s.azimuth = 101.0f;
        s.boxIndex = k;
        s.priority = 3;
        s.julianDay = 31.5f;
        s.year = 2019.0f;
        // For k = 0..3 the first feature runs -0.5, -0.25, 0, 0.25 and the second runs 2, 4, 6, 8.
        s.features = {0.25f * static_cast<float>(k) - 0.5f, 2.0f * static_cast<float>(k + 1)};
        f.samples.push_back(s);
    }
    return f;
}

}  // namespace kolv_test

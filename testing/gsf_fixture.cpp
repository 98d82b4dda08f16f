/*
 * Builds GSF image files byte by byte from a GsfFixture so the reader's output can be compared
 * with values computed here. GsfHeaderBytes writes an optional prefix, then the version-dependent
 * header fields, then one channel record per slot. GsfLineBytes writes each scan line: its time,
 * navigation and the pixels of the defined channels, all taken from deterministic functions of
 * line, pixel and slot that tests can call again. GsfVersionCode gates every optional field, and
 * the size helpers follow the same rules as the writers. Mask records, training files, two-image
 * composites, layouts for many versions and a catalogue of damaged headers are built on the same
 * pieces.
 */
#include "gsf_fixture.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <gtest/gtest.h>

#include "kolv_testing.h"

namespace kolv_test {

namespace {

// The prefix is "GSF", 10 bytes of version text, two ints, then 100 ints, 100 floats and 100 ints:
// 3 + 10 + 8 + 400 + 400 + 400 = 1221.
const int kPrefixSize = 1221;
const int kLabelSize = 120;
const int kCommentSize = 2000;
const int kMetadataSize = 20000;
const int kLutLabelSize = 200;

bool HostLittleEndian() {
    const uint16_t one = 1;
    return *reinterpret_cast<const unsigned char*>(&one) == 1;
}

// A text in a fixed field: cut to the field, the rest zero.
std::string Field(const std::string& text, size_t size) {
    // Example: Field("abc", 5) is "abc" followed by two zero bytes; a text as long as the field
    // keeps no NUL.
    std::string field = text.substr(0, size);
    field.resize(size, '\0');
    return field;
}

const GsfFixtureChannel* ChannelAt(const GsfFixture& f, int slot) {
    // Returns the first channel with that slot, or null when no channel has it.
    for (const GsfFixtureChannel& c : f.channels)
        if (c.slot == slot) return &c;
    return nullptr;
}

bool IsDefined(const GsfFixture& f, int slot) {
    const GsfFixtureChannel* c = ChannelAt(f, slot);
    return c && c->defined != 0;
}

void PutTables(ByteWriter& w, const std::vector<GsfFixtureTable>& tables) {
    for (const GsfFixtureTable& t : tables) {
        // Each table is written as its value count, its key, a 200-byte label and then its floats.
        w.i16(static_cast<int16_t>(t.values.size())).i16(t.key).raw(Field(t.label, kLutLabelSize));
        for (float value : t.values) w.f32(value);
    }
}

void PutHistogram(ByteWriter& w, const GsfFixtureHistogram& h) {
    w.i16(static_cast<int16_t>(h.bins.size())).f32(h.max).f32(h.min);
    for (int32_t bin : h.bins) w.i32(bin);
}

void PutChannelRecord(ByteWriter& w, const GsfFixture& f, int slot) {
    // An absent slot is written from this all-zero record, so the file still holds one record per
    // slot.
    const int v = GsfVersionCode(f.version);
    GsfFixtureChannel none;
    none.slot = slot;
    none.defined = 0;
    none.max = none.min = 0.0f;
    none.storageType = none.byteSize = none.bits = 0;
    const GsfFixtureChannel* found = ChannelAt(f, slot);
    const GsfFixtureChannel& c = found ? *found : none;
    w.i32(c.defined).f32(c.max).f32(c.min).i32(c.storageType).i32(c.byteSize).i32(c.bits);
    w.raw(Field(c.label, kLabelSize)).raw(Field(c.comment, kLabelSize));
    // Each later field appears only above its version threshold, in a fixed order; the histograms
    // come last even though their threshold (above 120) is lower than that of the tables.
    if (v > 110) w.f32(c.wavelength);
    if (v > 130) w.i32(c.units);
    if (v > 131) w.i32(c.baseChannel);
    if (v > 140) {
        // A channel with a mask carries a whole mask record, by default the simple one; without a
        // mask a single 0 stands in its place.
        if (c.mask)
            w.raw(c.maskBytes.value_or(GsfMaskRecord()));
        else
            w.i32(0);
    }
    if (v > 210) {
        // A tableCount override changes only the count written; the real tables still follow.
        w.i16(static_cast<int16_t>(c.tableCount.value_or(static_cast<int>(c.tables.size()))));
        PutTables(w, c.tables);
    }
    if (v > 120) {
        // An overridden flag is written as is, but whether a histogram block follows still depends
        // only on the histogram field.
        int flag = c.histogramFlag.value_or(c.histogram ? 1 : 0);
        w.i8(static_cast<int8_t>(flag));
        if (c.histogram) PutHistogram(w, c.histogramBlock);
        w.i8(c.standardHistogram ? 1 : 0);
        if (c.standardHistogram) PutHistogram(w, c.standardHistogramBlock);
    }
}

// Items of the big-endian mask and feature records.
struct BigEndian {
    // Uses the same big-endian writer set-up as the feature fixture, so mask records come out
    // big-endian whatever f.reversed says.
    ByteWriter w{HostLittleEndian()};
    BigEndian& i32(int32_t v) {
        w.i32(v);
        return *this;
    }
    BigEndian& text(const std::string& s) {
        w.i32(static_cast<int32_t>(s.size() + 1)).raw(s + std::string(1, '\0'));
        return *this;
    }
    BigEndian& emptyList() { return i32(0); }
};

GsfFixtureChannel Channel(int slot, int storageType, int byteSize, float max, float min,
                          const std::string& label) {
    GsfFixtureChannel c;
    c.slot = slot;
    c.storageType = storageType;
    c.byteSize = byteSize;
    // The bit count is always derived from the byte size, so a 2-byte channel is given 16 bits.
    c.bits = 8 * byteSize;
    c.max = max;
    c.min = min;
    c.label = label;
    c.comment = "comment of " + label;
    return c;
}

GsfFixtureHistogram Histogram(float max, float min, std::vector<int32_t> bins) {
    GsfFixtureHistogram h;
    h.max = max;
    h.min = min;
    h.bins = std::move(bins);
    return h;
}

std::string VersionTextOf(float version) {
    char text[16];
    // Two decimals, so 1.18f becomes "1.18" and 2.3f becomes "2.30".
    snprintf(text, sizeof text, "%.2f", version);
    return text;
}

// Lays out one fixture per version with different storage types, labels that fill their fields,
// absent slots 4 and 6, and optional fields set as the version allows.
GsfFixture Layout(float version) {
    GsfFixture f;
    f.version = version;
    const int v = GsfVersionCode(version);
    // Only versions from 1.51 on get the 1221-byte prefix.
    f.prefix = v >= 151;
    f.prefixText = VersionTextOf(version);
    if (v == 100) {
        f.pixelsPerLine = 409;
        f.satelliteNumber = 14;
    } else if (v <= 110) {
        f.pixelsPerLine = 2048;
        f.satelliteNumber = 11;
    }
    f.numChannels = 12;
    f.comment =
        v >= 230 ? std::string(kCommentSize, 'c') : "comment of version " + VersionTextOf(version);

    GsfFixtureChannel c0 = Channel(0, 1, 1, 330.0f, 180.0f, "ch0 scaled byte");
    c0.wavelength = 11.0f;
    c0.units = 1;
    c0.baseChannel = 1;
    c0.histogram = true;
    c0.histogramBlock = Histogram(330.0f, 180.0f, {1, 2, 3, 4});
    // Slot 1 is present but undefined, so its record carries its label while its lines carry no
    // pixels.
    GsfFixtureChannel c1 = Channel(1, 0, 0, 0.0f, 0.0f, "leftover label");
    c1.defined = 0;
    GsfFixtureChannel c2 = Channel(2, 2, 2, 1.0f, -1.0f, "ch2 scaled short");
    c2.wavelength = 0.65f;
    c2.units = 3;
    c2.standardHistogram = true;
    c2.standardHistogramBlock = Histogram(1.0f, -1.0f, {5, 0, 7});
    c2.tables = {{4, "gains", {1.5f, 2.5f}}, {9, "offsets", {-3.0f}}};
    GsfFixtureChannel c3 = Channel(3, 3, 1, 255.0f, 0.0f, std::string(kLabelSize, 'L'));
    c3.comment = std::string(kLabelSize, 'C');
    c3.wavelength = 0.0f;
    GsfFixtureChannel c5 = Channel(5, 4, 4, 0.0f, 0.0f, "ch5 float");
    c5.wavelength = -99.0f;
    GsfFixtureChannel c7 = Channel(7, 5, 2, 65535.0f, 0.0f, "ch7 unscaled short");
    c7.wavelength = 3.7f;
    c7.units = 6;
    c7.baseChannel = 1;
    // Storage type 9 falls to the default branch of the line writer, which writes 3 generated
    // bytes per pixel.
    GsfFixtureChannel c8 = Channel(8, 9, 3, 0.0f, 0.0f, "ch8 carried only");
    f.channels = {c0, c1, c2, c3, c5, c7, c8};

    if (v == 131 || v == 143) {
        // MAS files: slots 100 to 149 are base channels.
        f.dataType = 3;
        f.numChannels = 110;
        GsfFixtureChannel mas = Channel(104, 3, 1, 255.0f, 0.0f, "MAS 5");
        mas.baseChannel = 0;
        f.channels.push_back(mas);
    } else if (v < 130) {
        f.dataType = 2;
    }
    if (v >= 111) {
        f.luts = {{3, "Classes", 4}};
        if (v >= 200) f.luts.push_back({5, "More classes", 2});
        f.tables = {{7, "calibration", {0.25f, 0.5f, 0.75f}}};
    }
    // These angle channels only reach the file for versions above 1.41.
    if (v == 211) {
        f.solarZenithChannel = 5;
        f.viewingZenithChannel = 3;
        f.azimuthChannel = 7;
    }
    if (v > 200) {
        f.metadataType = 1;
        f.metadata = "NLAPS metadata of version " + VersionTextOf(version);
    }
    return f;
}

}  // namespace

GsfFixtureChannel GsfChannel(int slot, int storageType, int byteSize, float max, float min,
                             const std::string& label) {
    return Channel(slot, storageType, byteSize, max, min, label);
}

int GsfVersionCode(float version) {
    // The 0.005 absorbs float error: 1.18f is about 1.17999995 and gives 118 rather than 117. NaN
    // and huge values fail the range test because comparisons with NaN are false, and they return
    // INT_MIN.
    double v = (static_cast<double>(version) + 0.005) * 100.0;
    if (!(v > -1e9 && v < 1e9)) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

int GsfNavPoints(const GsfFixture& f) {
    // Versions below 1.11 always have 51 navigation points whatever numNavPoints says.
    return GsfVersionCode(f.version) < 111 ? 51 : f.numNavPoints;
}

int GsfChannelRecords(const GsfFixture& f) {
    // Version 1.00 always holds 20 channel records and writes no channel count; a negative count
    // writes no records.
    return GsfVersionCode(f.version) <= 100 ? 20 : f.numChannels;
}

std::string GsfHeaderBytes(const GsfFixture& f) {
    const int v = GsfVersionCode(f.version);
    // The reversed flag decides the byte order of the header and of every line written from this
    // fixture.
    ByteWriter w(f.reversed);
    if (f.prefix) {
        // Writes the prefix: base 0, one image, 100 offsets, the resolution as the first of 100
        // floats, then 100 ints.
        w.raw("GSF").raw(Field(f.prefixText, 10)).i32(0).i32(1);
        for (int i = 0; i < 100; ++i) w.i32(0);
        w.f32(f.resolution);
        for (int i = 1; i < 100; ++i) w.f32(0.0f);
        for (int i = 0; i < 100; ++i) w.i32(0);
    }
    w.f32(f.version);
    if (v > 100) w.i16(f.numChannels);
    w.i16(f.year).i16(f.julianDay).i16(f.satelliteNumber).i16(f.pixelsPerLine);
    if (v >= 111) {
        w.i32(f.numNavPoints).i32(f.startNavPoint).i32(f.navPointInterval).i16(f.dataType);
        w.f32(f.altitude).f32(f.resolution).raw(Field(f.comment, kCommentSize));
        // The lutCount and tableCount overrides change only these counts; the LUTs and tables
        // listed in the fixture are written either way.
        w.i16(static_cast<int16_t>(f.lutCount.value_or(static_cast<int>(f.luts.size()))));
        w.i16(static_cast<int16_t>(f.tableCount.value_or(static_cast<int>(f.tables.size()))));
        for (const GsfFixtureLut& lut : f.luts) {
            w.i16(lut.entries).i16(lut.key).raw(Field(lut.label, kLutLabelSize));
            for (int i = 0; i < lut.entries; ++i) {
                // Each entry holds the bytes i, 2i and 3i, cast to int8, followed by the 200-byte
                // label "entry i".
                w.i8(static_cast<int8_t>(i)).i8(static_cast<int8_t>(2 * i));
                w.i8(static_cast<int8_t>(3 * i));
                w.raw(Field("entry " + std::to_string(i), kLutLabelSize));
            }
        }
        PutTables(w, f.tables);
    }
    if (v > 141) w.i16(f.solarZenithChannel).i16(f.viewingZenithChannel).i16(f.azimuthChannel);
    if (v > 200) {
        w.i32(f.metadataType);
        // A metadataSize override such as 20001 is written as the size, while the field itself
        // stays 20000 bytes.
        w.i32(f.metadataSize.value_or(static_cast<int>(f.metadata.size())));
        w.raw(Field(f.metadata, kMetadataSize));
    }
    for (int slot = 0; slot < GsfChannelRecords(f); ++slot) PutChannelRecord(w, f, slot);
    return w.bytes();
}

double GsfScanTime(int line) {
    return 13.25 + line / 3600.0;
}
float GsfScanAltitude(int line) {
    return 700.5f + static_cast<float>(line);
}
int32_t GsfPaddingLeft(const GsfFixture&, int line) {
    return line % 3;
}
int32_t GsfPaddingRight(const GsfFixture& f, int line) {
    // Even lines get pixelsPerLine - 1 and odd lines pixelsPerLine - 2.
    return f.pixelsPerLine - 1 - line % 2;
}
int32_t GsfNadirPixel(const GsfFixture& f, int line) {
    // Odd lines mark no nadir with -1; even lines give half the width plus one.
    return line % 2 ? -1 : f.pixelsPerLine / 2 + 1;
}
float GsfNadirLat(int line) {
    return 30.5f + static_cast<float>(line);
}
float GsfNadirLon(int line) {
    return -100.25f - static_cast<float>(line);
}
float GsfNavLat(int line, int point) {
    return 40.0f - 0.25f * static_cast<float>(point) - 0.5f * static_cast<float>(line);
}
float GsfNavLon(int line, int point) {
    return -120.0f + 0.5f * static_cast<float>(point) + 0.125f * static_cast<float>(line);
}

uint32_t GsfStoredValue(const GsfFixtureChannel& c, int line, int pixel) {
    uint32_t l = static_cast<uint32_t>(line), p = static_cast<uint32_t>(pixel),
             s = static_cast<uint32_t>(c.slot);
    if (c.storageType == 2 || c.storageType == 5) {
        uint32_t step = c.pixelStep ? c.pixelStep : 4369u;
        return (p * step + l * 4099u + s * 13u) % 65536u;
    }
    return (p * 17u + l * 37u + s * 5u) % 256u;
}

float GsfFloatValue(const GsfFixtureChannel& c, int line, int pixel) {
    return static_cast<float>(line) * 1.5f + static_cast<float>(pixel) * 0.25f -
           static_cast<float>(c.slot) * 2.0f;
}

uint8_t GsfOtherByte(const GsfFixtureChannel& c, int line, int pixel, int k) {
    return static_cast<uint8_t>((line * 7 + pixel * 3 + k + c.slot) & 0xFF);
}

std::string GsfLineBytes(const GsfFixture& f, int line) {
    const int v = GsfVersionCode(f.version);
    ByteWriter w(f.reversed);
    w.f64(GsfScanTime(line));
    // The optional items follow the same thresholds that GsfLineHeaderSize counts.
    if (v > 130) w.f32(GsfScanAltitude(line));
    if (v > 200)
        w.i32(GsfPaddingLeft(f, line)).i32(GsfPaddingRight(f, line)).i32(GsfNadirPixel(f, line));
    if (v > 220) w.f32(GsfNadirLat(line)).f32(GsfNadirLon(line));
    const int points = GsfNavPoints(f);
    for (int k = 0; k < points; ++k) w.f32(GsfNavLat(line, k));
    for (int k = 0; k < points; ++k) w.f32(GsfNavLon(line, k));
    for (int slot = 0; slot < GsfChannelRecords(f); ++slot) {
        // Only defined channels contribute pixel data, in slot order; undefined and absent slots
        // take no space in a line.
        if (!IsDefined(f, slot)) continue;
        const GsfFixtureChannel& c = *ChannelAt(f, slot);
        for (int p = 0; p < f.pixelsPerLine; ++p) {
            switch (c.storageType) {
                case 1:
                case 3:
                    w.i8(static_cast<int8_t>(GsfStoredValue(c, line, p)));
                    break;
                case 2:
                case 5:
                    w.i16(static_cast<int16_t>(GsfStoredValue(c, line, p)));
                    break;
                case 4:
                    w.f32(GsfFloatValue(c, line, p));
                    break;
                default: {
                    // An item of ByteSize bytes, in the writer's order.
                    std::string item;
                    for (int k = 0; k < c.byteSize; ++k)
                        item += static_cast<char>(GsfOtherByte(c, line, p, k));
                    // The bytes are generated from k = 0 upwards and reversed for a reversed file,
                    // matching the order the writer gives multi-byte items.
                    if (f.reversed) item.assign(item.rbegin(), item.rend());
                    w.raw(item);
                }
            }
        }
    }
    return w.bytes();
}

int GsfLineHeaderSize(const GsfFixture& f) {
    const int v = GsfVersionCode(f.version);
    // The sum is 8 bytes per navigation point (one latitude and one longitude float), 8 for the
    // scan time, then 4, 12 and 8 by version. Example: version 1.10 with 51 points gives 408 + 8 =
    // 416.
    return 8 * GsfNavPoints(f) + 8 + (v > 130 ? 4 : 0) + (v > 200 ? 12 : 0) + (v > 220 ? 8 : 0);
}

int GsfLineSize(const GsfFixture& f) {
    int size = GsfLineHeaderSize(f);
    for (int slot = 0; slot < GsfChannelRecords(f); ++slot)
        if (IsDefined(f, slot)) size += f.pixelsPerLine * ChannelAt(f, slot)->byteSize;
    return size;
}

long GsfHeaderSize(const GsfFixture& f) {
    // The size is found by building the whole header, so it always agrees with GsfHeaderBytes.
    return static_cast<long>(GsfHeaderBytes(f).size());
}

std::string GsfFixtureBytes(const GsfFixture& f) {
    std::string bytes = GsfHeaderBytes(f);
    for (int line = 0; line < f.lines; ++line) bytes += GsfLineBytes(f, line);
    // The partial record is the start of the record for line index f.lines, the line after the
    // last full one.
    if (f.trailingBytes > 0) bytes += GsfLineBytes(f, f.lines).substr(0, f.trailingBytes);
    return bytes;
}

std::string GsfCompositeBytes(const GsfFixture& a, const GsfFixture& b, int base) {
    std::string first = GsfFixtureBytes(a);
    const std::string second = GsfFixtureBytes(b);
    ByteWriter dir;
    // This directory has the prefix's layout: the base, 2 images, offsets 0 and first.size(), the
    // two resolutions and the two sizes. At 13 + 1208 bytes it covers exactly the 1221-byte prefix
    // after "GSF" and the version text, so the file a must be built with a prefix.
    dir.i32(base).i32(2).i32(0).i32(static_cast<int32_t>(first.size()));
    for (int i = 2; i < 100; ++i) dir.i32(0);
    dir.f32(a.resolution).f32(b.resolution);
    for (int i = 2; i < 100; ++i) dir.f32(0.0f);
    dir.i32(static_cast<int32_t>(first.size())).i32(static_cast<int32_t>(second.size()));
    for (int i = 2; i < 100; ++i) dir.i32(0);
    first.replace(13, dir.bytes().size(), dir.bytes());
    return first + second;
}

void WriteGsfFixture(const std::string& path, const GsfFixture& f) {
    FILE* out = fopen(path.c_str(), "wb");
    // On failure ASSERT_NE leaves this void function at once; each write is then checked to have
    // stored every byte.
    ASSERT_NE(out, nullptr) << path;
    auto put = [&](const std::string& bytes) {
        EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    };
    // Writes the same sequence as GsfFixtureBytes, one record at a time.
    put(GsfHeaderBytes(f));
    for (int line = 0; line < f.lines; ++line) put(GsfLineBytes(f, line));
    if (f.trailingBytes > 0) put(GsfLineBytes(f, f.lines).substr(0, f.trailingBytes));
    EXPECT_EQ(fclose(out), 0);
}

GsfMaskClassifier GsfSimpleClassifier() {
    GsfMaskClassifier c;
    c.header.seed = 0;
    return c;
}

GsfMask GsfSimpleMask() {
    GsfMask m;
    m.classifiers.push_back(GsfSimpleClassifier());
    return m;
}

namespace {

void PutCommands(BigEndian& b, const std::vector<FeatureCommand>& list) {
    b.i32(static_cast<int32_t>(list.size()));
    for (const FeatureCommand& c : list)
        for (const std::optional<std::string>* part : {&c.label, &c.condition, &c.action}) {
            if (*part)
                b.i32(1).text(**part);
            else
                b.i32(0);
        }
}

void PutProgram(BigEndian& b, const std::vector<std::string>& lines,
                std::optional<int32_t> count = {}) {
    // A line-count override changes only the count; every line is still written.
    b.i32(count.value_or(static_cast<int32_t>(lines.size())));
    for (const std::string& line : lines) b.text(line);
}

int32_t ByteCount(const GsfMaskClassifier& c) {
    return c.byteCount.value_or(static_cast<int32_t>(c.data.size()));
}

}  // namespace

std::string GsfMaskRecordBytes(const GsfMask& m) {
    BigEndian b;
    // The classifier count can lie, but every classifier in the list is still written below.
    b.i32(m.classifierCount.value_or(static_cast<int32_t>(m.classifiers.size())));
    b.text(m.identifier).i32(m.index).text(m.version).text(m.date).text(m.name).text(m.label);
    PutCommands(b, m.conditions);
    PutCommands(b, m.preFilters);
    PutCommands(b, m.postFilters);
    // The gates come from the mask's version text: programs appear above code 100 and the mask
    // type above 110.
    const int v = FeatureVersionCode(m.version);
    if (v > 100) {
        PutProgram(b, m.preProgram, m.preLineCount);
        PutProgram(b, m.postProgram);
    }
    if (v > 110) b.i32(m.maskType);
    PutCommands(b, m.title);
    PutCommands(b, m.comments);
    for (const GsfMaskClassifier& c : m.classifiers) {
        // Each classifier is its big-endian feature header, its byte count and type, its level
        // from feature version 1.11 on, then its raw data.
        b.w.raw(FeatureHeaderBytes(c.header));
        b.i32(ByteCount(c)).i32(c.type);
        if (FeatureVersionCode(c.header.version) > 110) b.i32(c.level);
        b.w.raw(c.data);
    }
    return b.w.bytes();
}

std::string GsfMaskRecord() {
    return GsfMaskRecordBytes(GsfSimpleMask());
}

std::string GsfTrainingFileBytes(const GsfMaskClassifier& c) {
    // This writer's flag is true only on a big-endian host, so these three ints come out
    // little-endian while the feature header stays big-endian.
    ByteWriter little(!HostLittleEndian());
    little.i32(ByteCount(c)).i32(c.type);
    if (FeatureVersionCode(c.header.version) > 110) little.i32(c.level);
    return FeatureHeaderBytes(c.header) + little.bytes() + c.data;
}

std::vector<GsfFixture> GsfLayoutFixtures() {
    std::vector<GsfFixture> fixtures;
    for (float version : {1.00f, 1.10f, 1.18f, 1.21f, 1.31f, 1.32f, 1.41f, 1.43f, 1.51f, 2.00f,
                          2.01f, 2.11f, 2.21f, 2.30f})
        fixtures.push_back(Layout(version));
    return fixtures;
}

GsfFixture GsfCurrentFixture() {
    GsfFixture f = Layout(2.3f);
    // Layout would write "2.30"; this overrides the prefix text with the shorter form.
    f.prefixText = "2.3";
    return f;
}

GsfFixture GsfOldBehindPrefixFixture() {
    GsfFixture f = Layout(1.18f);
    // The prefix claims 2.3 while the header itself is laid out as version 1.18.
    f.prefix = true;
    f.prefixText = "2.3";
    return f;
}

GsfFixture GsfMaskFixture() {
    GsfFixture f = GsfCurrentFixture();
    // channels[0] is slot 0, so that channel's record carries the default mask record.
    f.channels[0].mask = true;
    return f;
}

GsfFixture GsfSwathFixture(int lines) {
    GsfFixture f;
    f.prefix = true;
    f.numChannels = 1000;
    f.pixelsPerLine = 5416;
    f.numNavPoints = 136;
    f.startNavPoint = 4;
    f.navPointInterval = 40;
    f.resolution = 250.0f;
    f.comment = "Modis data";
    // Only slots 0 to 37 hold channels; the other slots up to the 1000 declared are written as
    // zero records.
    for (int slot = 0; slot < 38; ++slot) {
        GsfFixtureChannel c = Channel(slot, 2, 2, 1.0f, 0.0f, "band " + std::to_string(slot + 1));
        c.wavelength = 0.5f + 0.3f * static_cast<float>(slot);
        // Neighbouring pixels of a swath differ little.
        c.pixelStep = 3;
        f.channels.push_back(c);
    }
    f.lines = lines;
    return f;
}

std::vector<GsfDamage> GsfAllDamages() {
    std::vector<GsfDamage> all;
    // Relies on the enum values running from 0 without gaps up to VersionNaN.
    for (int d = 0; d <= static_cast<int>(GsfDamage::VersionNaN); ++d)
        all.push_back(static_cast<GsfDamage>(d));
    return all;
}

const char* GsfDamageName(GsfDamage damage) {
    static const char* const names[] = {"TruncatedPrefix",
                                        "TruncatedHeader",
                                        "TruncatedChannels",
                                        "TruncatedLine",
                                        "ChannelsAbove1000",
                                        "NegativeChannels",
                                        "ZeroPixels",
                                        "NegativeNavPoints",
                                        "TooManyNavPoints",
                                        "NegativeLutCount",
                                        "LutsBeyondFile",
                                        "NegativeTableCount",
                                        "NegativeChannelTables",
                                        "MetadataTooLarge",
                                        "ByteSizeMismatch",
                                        "BadHistogramFlag",
                                        "AngleChannelOutside",
                                        "PrefixVersion24",
                                        "Version231",
                                        "VersionBelowOne",
                                        "VersionNaN"};
    // The names are listed in enum order, and the lookup by index depends on that order.
    return names[static_cast<int>(damage)];
}

std::string GsfDamagedBytes(GsfDamage damage, bool reversed) {
    GsfFixture f = GsfCurrentFixture();
    f.reversed = reversed;
    // Damaged headers need no lines behind them.
    f.lines = 0;
    // Gives the channel with the slot, or the first channel when no channel has that slot.
    auto channel = [&](int slot) -> GsfFixtureChannel& {
        for (GsfFixtureChannel& c : f.channels)
            if (c.slot == slot) return c;
        return f.channels.front();
    };
    switch (damage) {
        case GsfDamage::TruncatedPrefix:
            // 600 bytes ends inside the 1221-byte prefix.
            return GsfFixtureBytes(f).substr(0, 600);
        case GsfDamage::TruncatedHeader:
            // The header's comment starts 36 bytes after the prefix, so this cut falls 964 bytes
            // into it.
            return GsfFixtureBytes(f).substr(0, kPrefixSize + 1000);
        case GsfDamage::TruncatedChannels:
            return GsfFixtureBytes(f).substr(0, GsfHeaderSize(f) - 500);
        case GsfDamage::TruncatedLine:
            f.lines = 3;
            // Three full lines are followed by half of a fourth.
            f.trailingBytes = GsfLineSize(f) / 2;
            break;
        case GsfDamage::ChannelsAbove1000:
            f.numChannels = 1001;
            break;
        case GsfDamage::NegativeChannels:
            f.numChannels = -1;
            break;
        case GsfDamage::ZeroPixels:
            f.pixelsPerLine = 0;
            break;
        case GsfDamage::NegativeNavPoints:
            f.numNavPoints = -3;
            break;
        case GsfDamage::TooManyNavPoints:
            f.numNavPoints = 40000;
            break;
        case GsfDamage::NegativeLutCount:
            f.lutCount = -1;
            break;
        case GsfDamage::LutsBeyondFile:
            f.lutCount = 30000;
            break;
        case GsfDamage::NegativeTableCount:
            f.tableCount = -2;
            break;
        case GsfDamage::NegativeChannelTables:
            channel(2).tableCount = -1;
            break;
        case GsfDamage::MetadataTooLarge:
            f.metadataSize = 20001;
            break;
        case GsfDamage::ByteSizeMismatch:
            // Slot 5 stores floats, so its record now says 2 bytes while its lines still carry 4
            // per pixel.
            channel(5).byteSize = 2;
            break;
        case GsfDamage::BadHistogramFlag:
            channel(0).histogramFlag = 2;
            break;
        case GsfDamage::AngleChannelOutside:
            f.solarZenithChannel = 1000;
            break;
        case GsfDamage::PrefixVersion24:
            f.prefixText = "2.4";
            break;
        case GsfDamage::Version231:
            f.version = 2.31f;
            break;
        case GsfDamage::VersionBelowOne:
            f.version = 0.5f;
            break;
        case GsfDamage::VersionNaN:
            f.version = std::numeric_limits<float>::quiet_NaN();
            break;
    }
    // Every case that does not return early writes a full file from the altered fixture.
    return GsfFixtureBytes(f);
}

}  // namespace kolv_test

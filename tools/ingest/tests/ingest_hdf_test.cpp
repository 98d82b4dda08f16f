// The checked reading layer: accepted number types are converted, anything
// else is refused with status -1 before a byte is written anywhere, and reads
// outside a data set's dimensions never reach HDF4.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ModisHdf.h"
#include "hdf_fixture.h"
#include "kolv_testing.h"

namespace {

using kolv_test::Captured;

using hdf_fixture::SdFile;
using hdf_fixture::SdReader;

// Before each test a new HDF4 file is written in a temporary directory. It holds global attributes
// of several number types, a text attribute and four data sets of differing type and rank. u32big
// holds 3000000000, above the largest int32, so the integer reader's range check has something to
// refuse.
class HdfLayer : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("layer.hdf");
        SdFile f(path);
        f.attr<float64>(f.id(), "f64", DFNT_FLOAT64, {0.25, -1.5});
        f.attr<float32>(f.id(), "f32", DFNT_FLOAT32, {0.99f});
        f.attr<int16>(f.id(), "i16", DFNT_INT16, {-7, 300});
        f.attr<uint8>(f.id(), "u8", DFNT_UINT8, {250});
        f.attr<uint32>(f.id(), "u32big", DFNT_UINT32, {3000000000u});
        f.attr<uint32>(f.id(), "u32", DFNT_UINT32, {123456u});
        f.attr<int32>(f.id(), "i32", DFNT_INT32, {203});
        // Text stored without a terminator, as HDF4 keeps it.
        f.text(f.id(), "text", "SHORTNAME = MOD021KM");
        // Values near the top of the uint16 range become negative when their bits are kept as
        // int16: 65533 becomes -3, 65528 becomes -8, 40000 becomes -25536 and 65535 becomes -1.
        std::vector<uint16> counts = {0, 1, 65533, 65528, 40000, 65535};
        int32 ev = f.sds("EV", DFNT_UINT16, {1, 2, 3}, counts);
        f.text(ev, "band_names", "20");
        f.sds("Lat64", DFNT_FLOAT64, {2, 2}, std::vector<float64>{1.5, 2.5, -3.5, 4.5});
        f.sds("Wide", DFNT_INT32, {2, 3}, std::vector<int32>{1, 2, 3, 4, 5, 6});
        f.sds("flags", DFNT_UINT8, {1, 3}, std::vector<uint8>{0, ' ', 7});
    }

    kolv_test::TempDir dir;
    std::string path;
};

// Each reader fills its vector and returns 0. float64 values are narrowed to float, and f32 read
// as doubles must equal a plain cast of 0.99f, with no extra rounding.
TEST_F(HdfLayer, AttributesOfAcceptedTypesAreConverted) {
    SdReader r(path);
    std::vector<float> f;
    ASSERT_EQ(ModisHdfReadFloats(r.id(), "f64", f), 0);
    EXPECT_EQ(f, (std::vector<float>{0.25f, -1.5f}));
    ASSERT_EQ(ModisHdfReadFloats(r.id(), "f32", f), 0);
    EXPECT_EQ(f, std::vector<float>{0.99f});
    std::vector<double> d;
    ASSERT_EQ(ModisHdfReadDoubles(r.id(), "f32", d), 0);
    EXPECT_EQ(d, std::vector<double>{static_cast<double>(0.99f)});

    struct IntCase {
        const char* name;
        std::vector<int32_t> expected;
    };
    // int16, uint8 and in-range uint32 attributes all widen into int32_t unchanged.
    for (const IntCase& c : std::vector<IntCase>{
             {"i16", {-7, 300}}, {"u8", {250}}, {"u32", {123456}}, {"i32", {203}}}) {
        std::vector<int32_t> v;
        ASSERT_EQ(ModisHdfReadInts(r.id(), c.name, v), 0) << c.name;
        EXPECT_EQ(v, c.expected) << c.name;
    }
    std::string text;
    ASSERT_EQ(ModisHdfReadText(r.id(), "text", text), 0);
    EXPECT_EQ(text, "SHORTNAME = MOD021KM");
}

// f and text are preset so the test can show that a refused read leaves its output exactly as it
// was.
TEST_F(HdfLayer, AttributesOfOtherTypesAreRefusedAndAbsentOnesReported) {
    SdReader r(path);
    std::vector<float> f = {42.0f};
    std::vector<int32_t> i;
    std::string text = "untouched";
    std::string out = Captured([&] {
        EXPECT_EQ(ModisHdfReadFloats(r.id(), "text", f), -1);
        EXPECT_EQ(ModisHdfReadFloats(r.id(), "i32", f), -1);
        EXPECT_EQ(ModisHdfReadInts(r.id(), "f64", i), -1);
        EXPECT_EQ(ModisHdfReadInts(r.id(), "u32big", i), -1);
        EXPECT_EQ(ModisHdfReadText(r.id(), "f32", text), -1);
    });
    EXPECT_EQ(f, std::vector<float>{42.0f});
    EXPECT_EQ(text, "untouched");
    EXPECT_NE(out.find("ModisHdfReadFloats: attribute text has number type 4"), std::string::npos)
        << out;
    EXPECT_NE(out.find("ModisHdfReadInts: attribute u32big holds 3000000000, out of range"),
              std::string::npos)
        << out;
    // A missing attribute gives MODIS_HDF_ABSENT, not -1, and prints nothing.
    EXPECT_EQ(
        Captured([&] { EXPECT_EQ(ModisHdfReadFloats(r.id(), "nothing", f), MODIS_HDF_ABSENT); }),
        "");
    EXPECT_EQ(ModisHdfFindAttribute(r.id(), "nothing"), -1);
    EXPECT_GE(ModisHdfFindAttribute(r.id(), "f32"), 0);
}

// open looks a data set up by name and records its rank and dims. read takes one start and one
// edge per dimension and converts into the vector's element type.
TEST_F(HdfLayer, DataSetsReadWithTheirTypesConverted) {
    SdReader r(path);
    ModisSds ev;
    ASSERT_EQ(ev.open(r.id(), "EV"), 0);
    EXPECT_EQ(ev.rank(), 3);
    EXPECT_EQ(ev.dims(), (std::vector<int32_t>{1, 2, 3}));
    std::vector<int16_t> counts;
    ASSERT_EQ(ev.read({0, 0, 0}, {1, 2, 3}, counts), 0);
    // Unsigned counts keep their bit pattern: 65533 is the special value -3.
    EXPECT_EQ(counts, (std::vector<int16_t>{0, 1, -3, -8, -25536, -1}));
    // Start {0,1,1} with edges {1,1,2} picks flat indexes 4 and 5 of the 2 by 3 plane, that is
    // 40000 and 65535.
    ASSERT_EQ(ev.read({0, 1, 1}, {1, 1, 2}, counts), 0);
    EXPECT_EQ(counts, (std::vector<int16_t>{-25536, -1}));

    ModisSds lat;
    ASSERT_EQ(lat.open(r.id(), "Lat64"), 0);
    std::vector<float> values;
    // Row 1 of Lat64 is -3.5 and 4.5, narrowed from float64.
    ASSERT_EQ(lat.read({1, 0}, {1, 2}, values), 0);
    EXPECT_EQ(values, (std::vector<float>{-3.5f, 4.5f}));

    ModisSds flags;
    ASSERT_EQ(flags.open(r.id(), "flags"), 0);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(flags.read({0, 0}, {1, 3}, bytes), 0);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, ' ', 7}));

    ModisSds missing;
    EXPECT_EQ(missing.open(r.id(), "Nothing"), MODIS_HDF_ABSENT);
}

// Each case must return -1, print a line starting with "ModisSds: " and leave counts holding its
// single 99.
TEST_F(HdfLayer, DataSetReadsOfOtherTypesOrOutsideTheDimensionsAreRefused) {
    SdReader r(path);
    ModisSds wide, ev;
    ASSERT_EQ(wide.open(r.id(), "Wide"), 0);
    ASSERT_EQ(ev.open(r.id(), "EV"), 0);
    std::vector<int16_t> counts = {99};
    std::vector<float> floats;
    struct Case {
        const char* what;
        const ModisSds* sds;
        std::vector<int32_t> start, edges;
    };
    const std::vector<Case> cases = {
        // 32-bit integers where 16-bit counts are expected: the read would
        // write twice the bytes of the buffer sized for the counts.
        {"int32 data set", &wide, {0, 0}, {1, 3}},
        {"line past the end", &ev, {0, 2, 0}, {1, 1, 3}},
        {"pixels past the end", &ev, {0, 0, 1}, {1, 1, 3}},
        {"band past the end", &ev, {1, 0, 0}, {1, 1, 3}},
        {"negative start", &ev, {0, -1, 0}, {1, 1, 3}},
        {"start and edge that wrap", &ev, {0, 1, 0x7fffffff}, {1, 1, 0x7fffffff}},
        {"rank 2 read of a rank 3 set", &ev, {0, 0}, {1, 3}},
    };
    for (const Case& c : cases) {
        std::string out =
            Captured([&] { EXPECT_EQ(c.sds->read(c.start, c.edges, counts), -1) << c.what; });
        EXPECT_NE(out.find("ModisSds: "), std::string::npos) << c.what;
        EXPECT_EQ(counts, std::vector<int16_t>{99}) << c.what;
    }
    // EV was written as DFNT_UINT16, which is reported as type 23, and a float destination is not
    // accepted for it.
    std::string out = Captured([&] { EXPECT_EQ(ev.read({0, 0, 0}, {1, 1, 3}, floats), -1); });
    EXPECT_EQ(out, "ModisSds: EV has number type 23, not one this reader accepts\n");
}

// Records are packed fully interlaced, 28 bytes each: 8 for the float64 Start, 4 for the int32
// Number and 16 for the two float64 values of Pair.
TEST(HdfVdata, FieldReadAsDoublesAndMismatchesRefused) {
    kolv_test::TempDir dir;
    std::string path = dir.file("vdata.hdf");
    { SdFile f(path); }
    int32 file = Hopen(path.c_str(), DFACC_RDWR, 0);
    ASSERT_GE(file, 0);
    ASSERT_GE(Vstart(file), 0);
    int32 vs = VSattach(file, -1, "w");
    ASSERT_GE(vs, 0);
    VSsetname(vs, "Swath");
    VSfdefine(vs, "Start", DFNT_FLOAT64, 1);
    VSfdefine(vs, "Number", DFNT_INT32, 1);
    VSfdefine(vs, "Pair", DFNT_FLOAT64, 2);
    VSsetfields(vs, "Start,Number,Pair");
    std::vector<unsigned char> buf(3 * 28);
    for (int r = 0; r < 3; ++r) {
        float64 t = 1.0e9 + r;
        int32 n = r;
        float64 pair[2] = {0, 0};
        memcpy(&buf[static_cast<size_t>(r) * 28], &t, 8);
        memcpy(&buf[static_cast<size_t>(r) * 28 + 8], &n, 4);
        memcpy(&buf[static_cast<size_t>(r) * 28 + 12], pair, 16);
    }
    ASSERT_EQ(VSwrite(vs, buf.data(), 3, FULL_INTERLACE), 3);
    VSdetach(vs);

    std::vector<double> v;
    ASSERT_EQ(ModisHdfReadVdataDoubles(file, "Swath", "Start", 3, v), 0);
    EXPECT_EQ(v, (std::vector<double>{1.0e9, 1.0e9 + 1, 1.0e9 + 2}));
    // The count asks for that many records from the start, so 2 of the 3 records are returned.
    ASSERT_EQ(ModisHdfReadVdataDoubles(file, "Swath", "Start", 2, v), 0);
    EXPECT_EQ(v.size(), 2u);
    // A missing Vdata gives MODIS_HDF_ABSENT, while a missing field inside one that exists gives
    // -1 and a message.
    EXPECT_EQ(ModisHdfReadVdataDoubles(file, "Other", "Start", 3, v), MODIS_HDF_ABSENT);
    std::string out = Captured([&] {
        EXPECT_EQ(ModisHdfReadVdataDoubles(file, "Swath", "Start", 4, v), -1);
        // Number is int32, reported as type 24, and Pair holds two values per record; each is
        // refused because the reader wants exactly one float value per record.
        EXPECT_EQ(ModisHdfReadVdataDoubles(file, "Swath", "Number", 3, v), -1);
        EXPECT_EQ(ModisHdfReadVdataDoubles(file, "Swath", "Pair", 3, v), -1);
        EXPECT_EQ(ModisHdfReadVdataDoubles(file, "Swath", "None", 3, v), -1);
    });
    EXPECT_EQ(out,
              "ModisHdfReadVdataDoubles: Swath holds 3 records, 4 needed\n"
              "ModisHdfReadVdataDoubles: field Number has number type 24, not a float type\n"
              "ModisHdfReadVdataDoubles: field Pair holds 2 values per record\n"
              "ModisHdfReadVdataDoubles: Swath has no field None\n");
    // The V interface is ended before the file is closed.
    Vend(file);
    EXPECT_GE(Hclose(file), 0);
}

}  // namespace

// modis_l1b_to_gsf on damaged granules: generated granules whose HDF block
// structure is broken the way damaged files break it (data descriptors that
// point elsewhere or claim other lengths, overwritten Vdata and Vgroup
// headers, dimension records with impossible sizes).  The HDF library itself
// crashes on some of them; every run must still end with a message and a
// failing status and leave no output file behind, or succeed where the
// damage does not matter.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kolv_testing.h"
#include "l1b_generator.h"

namespace {

using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;

const char kProgram[] = "modis_l1b_to_gsf";

// HDF tags of the blocks damaged here.
const uint16_t kVersionTag = 30;
const uint16_t kNumberTypeTag = 106;
const uint16_t kVdataHeaderTag = 1962;
const uint16_t kVdataTag = 1963;
const uint16_t kVgroupTag = 1965;

uint32_t BigEndian(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

void PutBigEndian(std::string& b, size_t at, uint32_t v) {
    for (int i = 3; i >= 0; --i, v >>= 8) b[at + static_cast<size_t>(i)] = static_cast<char>(v);
}

// One data descriptor: where it stands in the file and what it says.
struct Descriptor {
    size_t at;
    uint16_t tag, ref;
    uint32_t offset, length;
};

// The data descriptors of an HDF file: after the 4-byte magic number, blocks
// of (count: 16 bits, next block: 32 bits) followed by 12-byte descriptors
// (tag, reference, offset, length), all big-endian.
std::vector<Descriptor> Descriptors(const std::string& b) {
    std::vector<Descriptor> out;
    size_t block = 4;
    while (block != 0 && block + 6 <= b.size()) {
        const uint32_t count = BigEndian(b, block, 2);
        const uint32_t next = BigEndian(b, block + 2, 4);
        for (uint32_t i = 0; i < count && block + 6 + 12 * (i + 1) <= b.size(); ++i) {
            const size_t at = block + 6 + 12 * i;
            out.push_back({at, static_cast<uint16_t>(BigEndian(b, at, 2)),
                           static_cast<uint16_t>(BigEndian(b, at + 2, 2)), BigEndian(b, at + 4, 4),
                           BigEndian(b, at + 8, 4)});
        }
        block = next;
    }
    return out;
}

enum class Damage { OffsetToMiddle, OffsetPastEnd, HugeLength, ZeroLength, HeadFF, AllFF };

std::string Damaged(std::string b, const Descriptor& d, Damage damage) {
    switch (damage) {
        case Damage::OffsetToMiddle:
            PutBigEndian(b, d.at + 4, static_cast<uint32_t>(b.size() / 2));
            break;
        case Damage::OffsetPastEnd:
            PutBigEndian(b, d.at + 4, static_cast<uint32_t>(b.size() + 64));
            break;
        case Damage::HugeLength:
            PutBigEndian(b, d.at + 8, 0x7fffff00u);
            break;
        case Damage::ZeroLength:
            PutBigEndian(b, d.at + 8, 0);
            break;
        case Damage::HeadFF:
        case Damage::AllFF: {
            size_t n = damage == Damage::HeadFF ? 16 : d.length;
            if (n > d.length) n = d.length;
            if (d.offset + n <= b.size()) std::memset(&b[d.offset], 0xff, n);
            break;
        }
    }
    return b;
}

class DamagedGranule : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sDir = new TempDir;
        kolv_test::L1BOptions o;
        o.scans = 1;
        o.frames = 10;
        const std::string path = sDir->file("intact.hdf");
        std::string error;
        ASSERT_TRUE(kolv_test::WriteL1B(path, o, &error)) << error;
        sIntact = new std::string(kolv_test::ReadFile(path));
    }
    static void TearDownTestSuite() {
        delete sIntact;
        delete sDir;
        sIntact = nullptr;
        sDir = nullptr;
    }

    // Runs the program on `bytes`.  The HDF library leaks what it had built
    // when it gives up on a file; those leaks are its own and suppressed.
    static RunResult Ingest(const TempDir& dir, const std::string& bytes) {
        kolv_test::WriteFile(dir.file("in.hdf"), bytes);
        RunOptions o;
        o.workdir = dir.path();
        o.env["LSAN_OPTIONS"] = "suppressions=" HDF4_LEAK_SUPPRESSIONS;
        return kolv_test::Run(kProgram, {"-i", "in.hdf", "-o", "out.gsf", "-overwrite"}, o);
    }

    // Either the damage did not matter, or the run failed with a message and
    // wrote nothing.
    static void ExpectCleanEnd(const TempDir& dir, const RunResult& r) {
        if (r.status == 0) {
            EXPECT_TRUE(std::filesystem::exists(dir.file("out.gsf")));
            return;
        }
        EXPECT_EQ(r.status, 255) << r.out << r.err;
        ASSERT_GE(r.out.size(), 2u);
        EXPECT_EQ(r.out.back(), '\n');
        EXPECT_NE(r.out[r.out.size() - 2], '\n') << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.gsf")));
    }

    static std::vector<Descriptor> OfTag(uint16_t tag, size_t most) {
        std::vector<Descriptor> out;
        for (const Descriptor& d : Descriptors(*sIntact))
            if (d.tag == tag && out.size() < most) out.push_back(d);
        return out;
    }

    static TempDir* sDir;
    static std::string* sIntact;
};

TempDir* DamagedGranule::sDir = nullptr;
std::string* DamagedGranule::sIntact = nullptr;

TEST_F(DamagedGranule, FixtureHasTheBlocksThatAreDamaged) {
    ASSERT_EQ(sIntact->compare(0, 4, "\x0e\x03\x13\x01"), 0);
    EXPECT_EQ(OfTag(kVersionTag, 9).size(), 1u);
    EXPECT_GE(OfTag(kNumberTypeTag, 9).size(), 4u);
    EXPECT_GE(OfTag(kVdataHeaderTag, 9).size(), 4u);
    EXPECT_GE(OfTag(kVgroupTag, 9).size(), 4u);
    TempDir dir;
    RunResult r = Ingest(dir, *sIntact);
    EXPECT_EQ(r.status, 0) << r.out;
}

// Blocks on which the library crashes while the file is being opened: the
// input is refused before anything is written, with one line and -1.
TEST_F(DamagedGranule, CrashesOfTheLibraryAtOpenAreRefused) {
    struct Case {
        uint16_t tag;
        size_t index;
        Damage damage;
    } cases[] = {
        {kVersionTag, 0, Damage::HugeLength},    {kNumberTypeTag, 0, Damage::HugeLength},
        {kNumberTypeTag, 3, Damage::HugeLength}, {kVdataHeaderTag, 0, Damage::HeadFF},
        {kVdataHeaderTag, 2, Damage::AllFF},     {kVgroupTag, 0, Damage::HeadFF},
        {kVgroupTag, 3, Damage::AllFF},
    };
    for (const Case& c : cases) {
        const std::vector<Descriptor> blocks = OfTag(c.tag, c.index + 1);
        ASSERT_GT(blocks.size(), c.index);
        SCOPED_TRACE("tag " + std::to_string(c.tag) + " #" + std::to_string(c.index) + " damage " +
                     std::to_string(static_cast<int>(c.damage)));
        TempDir dir;
        RunResult r = Ingest(dir, Damaged(*sIntact, blocks[c.index], c.damage));
        EXPECT_EQ(r.status, 255);
        // Some of these blocks make the library ask for an allocation beyond
        // any memory: the address sanitizer's allocator ends the run there
        // (the crash path), the plain allocator refuses it and the library
        // fails its open with its own error stack.  Either way the input is
        // refused before anything is written.
        const std::string opened = "output filename out.gsf\ncalibrating file 1...\nSDstart failed.\n";
        if (r.out.compare(0, opened.size(), opened) == 0)
            EXPECT_TRUE(kolv_test::Contains(r.out, "Out of space")) << r.out;
        else
            EXPECT_EQ(r.out, "error: cannot read in.hdf: the HDF library failed on it\n");
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.gsf")));
    }
}

// Every kind of damage to the first blocks of each kind: no crash, no
// sanitizer report, and either a success or a message, -1 and no output.
class DamagedBlocks : public DamagedGranule, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(DamagedBlocks, EndCleanly) {
    const Damage damages[] = {Damage::OffsetToMiddle, Damage::OffsetPastEnd, Damage::HugeLength,
                              Damage::ZeroLength,     Damage::HeadFF,        Damage::AllFF};
    int refused = 0;
    for (const Descriptor& d : OfTag(GetParam(), 2)) {
        for (Damage damage : damages) {
            // A block claiming 2 GB is read whole by the library (seconds
            // under the sanitizers) before it fails or crashes; the crashes
            // are the case above.
            if (damage == Damage::HugeLength && GetParam() != kVersionTag) continue;
            SCOPED_TRACE("ref " + std::to_string(d.ref) + " damage " +
                         std::to_string(static_cast<int>(damage)));
            TempDir dir;
            RunResult r = Ingest(dir, Damaged(*sIntact, d, damage));
            ExpectCleanEnd(dir, r);
            if (r.out.find("the HDF library failed on it") != std::string::npos) ++refused;
        }
    }
    RecordProperty("refused", refused);
}

INSTANTIATE_TEST_SUITE_P(Tags, DamagedBlocks,
                         ::testing::Values(kVersionTag, kNumberTypeTag, kVdataHeaderTag,
                                           kVgroupTag));

// Dimension records (the one-value Vdata of class "DimVal0.1" that holds a
// dimension's size) saying -1, one at a time: every other record, which
// reaches the navigation grids and the lines and pixels of the earth view
// data sets.
TEST_F(DamagedGranule, ImpossibleDimensionSizesEndWithAMessage) {
    std::vector<uint16_t> dimensionRefs;
    const std::vector<Descriptor> all = Descriptors(*sIntact);
    for (const Descriptor& d : all) {
        if (d.tag != kVdataHeaderTag || d.offset + d.length > sIntact->size()) continue;
        if (sIntact->substr(d.offset, d.length).find("DimVal0.1") != std::string::npos)
            dimensionRefs.push_back(d.ref);
    }
    ASSERT_GE(dimensionRefs.size(), 10u);
    for (size_t k = 0; k < dimensionRefs.size(); k += 2) {
        const uint16_t ref = dimensionRefs[k];
        for (const Descriptor& d : all) {
            if (d.tag != kVdataTag || d.ref != ref || d.length != 4) continue;
            SCOPED_TRACE("dimension record " + std::to_string(ref));
            std::string bytes = *sIntact;
            PutBigEndian(bytes, d.offset, 0xffffffffu);
            TempDir dir;
            RunResult r = Ingest(dir, bytes);
            EXPECT_NE(r.status, 0);
            ExpectCleanEnd(dir, r);
        }
    }
}

}  // namespace

// Scientific data blocks (the earth view data sets among them) whose data
// lies past the end of the file: the library opens the file, and the run
// fails only when it reads the scans, after its output was created.  The
// partial output is removed.
TEST_F(DamagedGranule, DataThatCannotBeReadLeavesNoPartialOutput) {
    const uint16_t kScientificDataTag = 702;
    int failed = 0;
    for (const Descriptor& d : OfTag(kScientificDataTag, 64)) {
        if (d.length < 1000) continue;
        SCOPED_TRACE("ref " + std::to_string(d.ref));
        TempDir dir;
        const RunResult r = Ingest(dir, Damaged(*sIntact, d, Damage::OffsetPastEnd));
        ExpectCleanEnd(dir, r);
        if (r.status != 0 && r.out.find("output filename") != std::string::npos) ++failed;
    }
    // At least one case failed after the output had been named and created.
    EXPECT_GT(failed, 0);
}

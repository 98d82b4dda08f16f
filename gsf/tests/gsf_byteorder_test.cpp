// Items read and written in either byte order, per handle or by the
// process-wide flag, each reversed by its own width.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GSF.h"
#include "gsf_test_handle.h"
#include "kolv_testing.h"

namespace {

using kolv_test::ByteWriter;
using kolv_test::ReadFile;
using kolv_test::TempDir;
using kolv_test::WriteFile;

// Builds a byte string from small integers, each cut to one char, so expected file contents can be
// written as byte lists such as {2, 1, 4, 3}; values above 127, like 0xEE, keep their low eight
// bits.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Calls CheckByteOrder before and after every test; the last test shows that afterwards
// SwapByteOrdering is 0, so a test that raises the process-wide flag does not carry it into the
// next test.
class ByteOrderTest : public ::testing::Test {
protected:
    void SetUp() override { CheckByteOrder(); }
    void TearDown() override { CheckByteOrder(); }

    // Reads `count` items of `size` bytes from a file holding `content`,
    // through the function selected by `how`, into a buffer prefilled with
    // 0xEE, and gives the buffer and the count read.
    enum How { Process, Handle, Explicit };
    // Process sets the process-wide flag and calls the stream form of GSFRead, Handle sets the
    // flag on a fresh read handle, and Explicit passes the flag straight to checkRead. The 0xEE
    // fill shows which bytes a short read left untouched.
    std::string Read(const std::string& content, size_t size, size_t count, int swap, How how,
                     size_t* got = nullptr) {
        std::string path = dir.file("in.bin");
        WriteFile(path, content);
        FILE* f = fopen(path.c_str(), "rb");
        EXPECT_NE(f, nullptr);
        std::vector<unsigned char> buf(size * count, 0xEE);
        size_t n = 0;
        if (how == Process) {
            // The flag stays set after this returns; TearDown's CheckByteOrder is what clears it.
            SwapByteOrdering = swap;
            n = GSFRead(buf.data(), size, count, f);
        } else if (how == Handle) {
            gsf_test::Handle gsf = gsf_test::NewReadHandle(1, 0, 0, 1);
            // The handle reads from the stream opened above; the stream is closed below, after the
            // handle has gone out of scope.
            gsf->Stream = f;
            gsf->SwapByteOrdering = swap;
            n = GSFRead(gsf.get(), buf.data(), size, count);
        } else {
            checkRead(swap, buf.data(), size, count, f);
            // checkRead reports no count here, so the requested count is given back as the count
            // read.
            n = count;
        }
        fclose(f);
        if (got) *got = n;
        return std::string(buf.begin(), buf.end());
    }

    TempDir dir;
};

// Each width reverses its own items: with size 3 the bytes 1 2 3 4 5 6 become 3 2 1 and 6 5 4. A
// one-byte item has nothing to reverse.
TEST_F(ByteOrderTest, ReadReversesEachItemByItsWidth) {
    const std::string in = Bytes({1, 2, 3, 4, 5, 6});
    struct Case {
        size_t size, count;
        std::string swapped;
    } cases[] = {
        {1, 6, Bytes({1, 2, 3, 4, 5, 6})},  // one-byte items never change
        {2, 3, Bytes({2, 1, 4, 3, 6, 5})},
        {3, 2, Bytes({3, 2, 1, 6, 5, 4})},  // the middle byte stays
        {6, 1, Bytes({6, 5, 4, 3, 2, 1})},
    };
    // Every case goes through all three read paths, once swapped and once unswapped; the unswapped
    // read must give back the file unchanged.
    for (const Case& c : cases) {
        for (How how : {Process, Handle, Explicit}) {
            SCOPED_TRACE("size " + std::to_string(c.size) + " how " + std::to_string(how));
            EXPECT_EQ(Read(in, c.size, c.count, 1, how), c.swapped);
            EXPECT_EQ(Read(in, c.size, c.count, 0, how), in);
        }
    }
}

TEST_F(ByteOrderTest, SwappedReadOfTwoShortsEqualsUnswappedReadOfReversedBytes) {
    // Swapping while reading 01 02 03 04 must give the same buffer as plainly reading 02 01 04 03.
    std::string a = Read(Bytes({1, 2, 3, 4}), 2, 2, 1, Process);
    std::string b = Read(Bytes({2, 1, 4, 3}), 2, 2, 0, Process);
    EXPECT_EQ(a, b);
    int16_t v[2];
    memcpy(v, a.data(), sizeof v);
    EXPECT_EQ(v[0], 0x0102);  // on a little-endian machine
    EXPECT_EQ(v[1], 0x0304);
}

TEST_F(ByteOrderTest, ReadsAFileAssembledInTheOtherOrder) {
    // Items of every width the file format uses, written reversed.
    ByteWriter w(true);
    // One item of each width, 4, 2, 4 and 8 bytes, is written in the reversed order, and each is
    // read back with its own width.
    w.f32(2.3f).i16(-1000).i32(123456789).f64(13.75);
    std::string path = dir.file("other.bin");
    w.save(path);
    gsf_test::Handle gsf = gsf_test::NewReadHandle(1, 0, 0, 1);
    gsf->Stream = fopen(path.c_str(), "rb");
    ASSERT_NE(gsf->Stream, nullptr);
    gsf->SwapByteOrdering = 1;
    float version;
    int16_t s;
    int32_t i;
    double t;
    EXPECT_EQ(GSFRead(gsf.get(), &version, 4, 1), 1u);
    EXPECT_EQ(GSFRead(gsf.get(), &s, 2, 1), 1u);
    EXPECT_EQ(GSFRead(gsf.get(), &i, 4, 1), 1u);
    EXPECT_EQ(GSFRead(gsf.get(), &t, 8, 1), 1u);
    // The stream is closed here and the handle's field is cleared, so the handle no longer points
    // at a closed stream when it is released.
    fclose(gsf->Stream);
    gsf->Stream = nullptr;
    // Exact equality holds because reversing the bytes twice gives the original bits back.
    EXPECT_EQ(version, 2.3f);
    EXPECT_EQ(s, -1000);
    EXPECT_EQ(i, 123456789);
    EXPECT_EQ(t, 13.75);
}

TEST_F(ByteOrderTest, ShortReadStillReversesTheRequestedCount) {
    size_t got = 0;
    // Two whole items in the file, three requested: the third keeps the
    // buffer's bytes, reversed like the others.
    std::string buf = Read(Bytes({1, 2, 3, 4}), 2, 3, 1, Process, &got);
    // Only two whole 2-byte items are in the file, so the count is 2; the third item's 0xEE 0xEE
    // bytes read the same in either order.
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(buf, Bytes({2, 1, 4, 3, 0xEE, 0xEE}));
    // Six bytes hold one whole 4-byte item. Only its bytes are checked, reversed to 4 3 2 1; the
    // rest of the buffer is not looked at.
    buf = Read(Bytes({1, 2, 3, 4, 5, 6}), 4, 2, 1, Process, &got);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(buf.substr(0, 4), Bytes({4, 3, 2, 1}));
}

// Uses the base fixture's temporary directory and its byte-order check around each test.
class WriteTest : public ByteOrderTest {
protected:
    // Writes through the selected function and gives the file's bytes.
    std::string Write(const void* data, size_t size, size_t count, int swap, bool handle,
                      size_t* written = nullptr) {
        std::string path = dir.file("out.bin");
        // "wb" truncates the file, so each call writes into an empty out.bin.
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        size_t n;
        if (handle) {
            gsf_test::Handle gsf = gsf_test::NewWriteHandle();
            gsf->Stream = f;
            gsf->SwapByteOrdering = swap;
            n = GSFWrite(gsf.get(), data, size, count);
        } else {
            SwapByteOrdering = swap;
            n = GSFWrite(data, size, count, f);
        }
        // fclose must succeed so that everything buffered has reached the file before ReadFile
        // reads it back.
        EXPECT_EQ(fclose(f), 0);
        if (written) *written = n;
        return ReadFile(path);
    }
};

// A swapped write must reverse each item in the file but leave the caller's data as it was (value
// stays 2.3f and triple stays 1..6), whether the flag is on the handle or is process-wide.
TEST_F(WriteTest, SwappedWriteReversesTheFileAndLeavesTheCallerBuffer) {
    for (bool handle : {false, true}) {
        SCOPED_TRACE(handle ? "handle" : "process flag");
        float value = 2.3f;
        size_t written = 0;
        std::string out = Write(&value, sizeof value, 1, 1, handle, &written);
        EXPECT_EQ(written, 1u);
        EXPECT_EQ(value, 2.3f);
        EXPECT_EQ(out, kolv_test::ReverseItems(ByteWriter().f32(2.3f).bytes(), 4));

        const unsigned char triple[6] = {1, 2, 3, 4, 5, 6};
        out = Write(triple, 3, 2, 1, handle);
        EXPECT_EQ(out, Bytes({3, 2, 1, 6, 5, 4}));
        EXPECT_EQ(std::string(triple, triple + 6), Bytes({1, 2, 3, 4, 5, 6}));

        const char text[4] = {'a', 'b', 'c', 'd'};
        // One-byte items come out in the same order even when swapping is on.
        EXPECT_EQ(Write(text, 1, 4, 1, handle), "abcd");
        EXPECT_EQ(Write(triple, 3, 2, 0, handle), Bytes({1, 2, 3, 4, 5, 6}));
    }
}

// Writes of 2 items and 5000 items alternate, and each file must hold exactly its own items
// reversed, whatever size the write before it had. i * 65537 puts i in both 16-bit halves (i = 1
// gives 0x00010001), so the high and low bytes of each item differ.
TEST_F(WriteTest, ScratchBufferServesWritesOfChangingSizes) {
    std::vector<int32_t> big(5000), small = {7, 8};
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<int32_t>(i * 65537);
    ByteWriter expectBig(true), expectSmall(true);
    for (int32_t v : big) expectBig.i32(v);
    for (int32_t v : small) expectSmall.i32(v);
    EXPECT_EQ(Write(small.data(), 4, small.size(), 1, false), expectSmall.bytes());
    EXPECT_EQ(Write(big.data(), 4, big.size(), 1, false), expectBig.bytes());
    EXPECT_EQ(Write(small.data(), 4, small.size(), 1, false), expectSmall.bytes());
    EXPECT_EQ(Write(big.data(), 4, big.size(), 1, false), expectBig.bytes());
}

// The native handle's flag is never set here, so its output must follow its own flag and not the
// process-wide flag, which is set to 1.
TEST_F(WriteTest, HandlesKeepTheirOwnOrderWhateverTheProcessFlag) {
    // One file of each order open at once.
    std::string path = dir.file("native.bin");
    gsf_test::Handle native = gsf_test::NewWriteHandle();
    gsf_test::Handle other = gsf_test::NewWriteHandle();
    native->Stream = fopen(path.c_str(), "wb");
    other->Stream = fopen(dir.file("other.bin").c_str(), "wb");
    ASSERT_TRUE(native->Stream && other->Stream);
    other->SwapByteOrdering = 1;
    SwapByteOrdering = 1;
    // 0x01020304 has four different bytes, so a reversed file is always told apart from a native
    // one.
    int32_t v = 0x01020304;
    GSFWrite(native.get(), &v, 4, 1);
    GSFWrite(other.get(), &v, 4, 1);
    fclose(native->Stream);
    fclose(other->Stream);
    native->Stream = other->Stream = nullptr;
    EXPECT_EQ(ReadFile(path), ByteWriter().i32(v).bytes());
    EXPECT_EQ(ReadFile(dir.file("other.bin")), ByteWriter(true).i32(v).bytes());
    CheckByteOrder();
    EXPECT_EQ(SwapByteOrdering, 0);
}

}  // namespace

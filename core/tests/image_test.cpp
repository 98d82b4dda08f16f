/*
 * Exercises KOLV_Image as a value type, its mirrored 2D lookup, and its binary and text file
 * readers and writers. Expected results are assembled here independently, not by the code under
 * test, and are compared bit for bit. Reference binary files are built through ByteWriter in
 * either byte order. Each reader starts from an occupied image, so a failed read is seen to empty
 * it. Stderr is captured so that every failure prints exactly one expected message. The pipe tests
 * feed data from a second thread through a named pipe, so the readers meet input of unknown length
 * arriving in odd-sized pieces.
 */
#include "KOLV_Image.h"

#include "kolv_testing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using kolv_test::ByteWriter;
using kolv_test::ReadFile;
using kolv_test::TempDir;
using kolv_test::WriteFile;

namespace {

// Reinterprets a 32-bit pattern as a float through memcpy, so any pattern reaches the image
// unchanged, including ones that no arithmetic would produce.
float FromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Inverse of FromBits. Comparing these patterns instead of float values makes signed zeros and NaN
// payloads count. With ==, -0 would equal 0 and a NaN would never equal itself.
uint32_t Bits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Pixels whose bit patterns any careless conversion would disturb.
std::vector<float> AwkwardPixels(size_t n) {
    // Fixed patterns fill the first slots and later indexes get a linear ramp. An n below the
    // table's length uses only a prefix of the table.
    const uint32_t specials[] = {0x00000000u, 0x80000000u, 0x7f800000u, 0xff800000u,
                                 0x7fc01234u, 0x00000001u, 0x807fffffu, 0x3f800000u,
                                 0xabcd0000u, 0x0000abcdu, 0x12345678u};
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = i < sizeof specials / sizeof specials[0] ? FromBits(specials[i])
                                                        : float(i) * 0.37f - 5.0f;
    return v;
}

// Copies the pixels into the new buffer in storage order. The caller passes either no pixels or at
// most w*h*d of them, because the copy is sized by the vector, not the image.
KOLV_Image MakeImage(int w, int h, int d, const std::vector<float>& pixels) {
    KOLV_Image img(KOLV_Point(w, h, d));
    // An empty vector skips the memcpy entirely, which matters because an image without pixels may
    // have a null buffer.
    if (!pixels.empty()) std::memcpy(img.mData, pixels.data(), pixels.size() * sizeof(float));
    return img;
}

// Checks size, strides and every pixel bit for bit.
void ExpectImage(const KOLV_Image& img, int w, int h, int d, const std::vector<float>& pixels) {
    EXPECT_EQ(img.mSize.mX, w);
    EXPECT_EQ(img.mSize.mY, h);
    EXPECT_EQ(img.mSize.mZ, d);
    // Rows are packed: the row stride equals the width and the plane stride equals width times
    // height. So pixel (x, y, z) sits at x + w*y + w*h*z.
    EXPECT_EQ(img.mRowStride, w);
    EXPECT_EQ(img.mPlaneStride, w * h);
    // ASSERT ends the helper if the expected vector does not fit the stated size, before the loop
    // could index past either buffer.
    ASSERT_EQ(size_t(w) * h * d, pixels.size());
    // With no pixels expected, a null buffer is acceptable, so the pointer is checked only when
    // there is something to compare.
    if (pixels.empty()) return;
    ASSERT_NE(img.mData, nullptr);
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(Bits(img.mData[i]), Bits(pixels[i])) << "pixel " << i;
}

// The state that a default-constructed, moved-from or failed-read image must reach: every size and
// stride is zero and there is no buffer.
void ExpectEmpty(const KOLV_Image& img) {
    EXPECT_EQ(img.mSize.mX, 0);
    EXPECT_EQ(img.mSize.mY, 0);
    EXPECT_EQ(img.mSize.mZ, 0);
    EXPECT_EQ(img.mRowStride, 0);
    EXPECT_EQ(img.mPlaneStride, 0);
    EXPECT_EQ(img.mData, nullptr);
}

// An independently assembled binary image file.
std::string BinFile(bool reversed, int32_t magic, int32_t w, int32_t h, int32_t d,
                    const std::vector<float>& pixels) {
    // The header is four 32-bit words (magic, width, height, depth), followed by the pixels in
    // storage order. When reversed is set, the read tests treat the result as the byte order
    // opposite to this machine's.
    ByteWriter b(reversed);
    b.i32(magic).i32(w).i32(h).i32(d);
    for (float p : pixels) b.f32(p);
    return b.bytes();
}

// An image with something in it, so that a failed read visibly empties it.
KOLV_Image Occupied() {
    return MakeImage(2, 2, 1, {1, 2, 3, 4});
}

// Runs a file operation, returning its result and what it printed on stderr.
template <class Op>
std::pair<bool, std::string> Capture(Op op) {
    // Capture starts just before op runs and GetCapturedStderr ends it, so each call collects the
    // output of this one operation only.
    testing::internal::CaptureStderr();
    bool ok = op();
    return {ok, testing::internal::GetCapturedStderr()};
}

// One bad input for a reader: written to `path` (or not written at all, so
// that `missing` is read), the exact message expected ("%s" stands for the
// path), and the image left empty afterwards.
void ExpectReadFails(bool (KOLV_Image::*read)(char const*), const std::string& path,
                     const std::string& missing, const std::string& contents, bool file,
                     const std::string& message) {
    // A file left by an earlier case is removed first, so a case with file false really finds
    // nothing at path.
    std::remove(path.c_str());
    if (file) WriteFile(path, contents);
    const std::string& target = file ? path : missing;
    // Only the first "%s" is replaced. The missing-file message is built with the missing path
    // already in it, so nothing is substituted there.
    std::string want = message;
    size_t at = want.find("%s");
    if (at != std::string::npos) want.replace(at, 2, path);

    // Starting from a 2x2x1 image means ExpectEmpty can only pass if the reader itself cleared the
    // image.
    KOLV_Image img = Occupied();
    // The reader is called through a member pointer, so one helper serves both ReadBinFile and
    // ReadTxtFile.
    auto r = Capture([&] { return (img.*read)(target.c_str()); });
    EXPECT_FALSE(r.first);
    EXPECT_EQ(r.second, want);
    ExpectEmpty(img);
}

// Repeats the single reflection until the offset is inside [0, w).
int BruteMirror(int64_t x, int w) {
    // A negative offset reflects about 0 (-1 gives 1), and an offset at or past w reflects onto w
    // - 1 downwards (w gives w - 1). Example with w = 4 and x = 5: the absolute value is still 5,
    // then 8 - 1 - 5 = 2. Using int64_t keeps -INT_MIN and 2*w - 1 - x from overflowing. The loop
    // repeats until one pass lands inside the range.
    while (x < 0 || x >= w) {
        x = x < 0 ? -x : x;
        if (x >= w) x = 2 * int64_t(w) - 1 - x;
    }
    return int(x);
}

// ---------------------------------------------------------------- values

TEST(ImageValue, ConstructorsSetSizeStridesAndZeros) {
    KOLV_Point origin;
    EXPECT_EQ(origin.mX, 0);
    EXPECT_EQ(origin.mY, 0);
    EXPECT_EQ(origin.mZ, 0);

    ExpectEmpty(KOLV_Image());
    // A newly sized image is zero-filled: 3*2*4 = 24 pixels, all 0.
    ExpectImage(KOLV_Image(KOLV_Point(3, 2, 4)), 3, 2, 4, std::vector<float>(24, 0.0f));
    // A zero width gives zero pixels and, as the next line checks, no buffer at all, even though
    // the height and depth are nonzero.
    ExpectImage(KOLV_Image(KOLV_Point(0, 5, 1)), 0, 5, 1, {});
    EXPECT_EQ(KOLV_Image(KOLV_Point(0, 5, 1)).mData, nullptr);
    // The pixel count 65536 * 65536 = 2^32 does not fit an int, and the constructor must throw
    // std::bad_alloc for it.
    EXPECT_THROW(KOLV_Image(KOLV_Point(65536, 65536, 1)), std::bad_alloc);
}

TEST(ImageValue, IndexAndAccessorsFollowStrides) {
    KOLV_Image img(KOLV_Point(3, 2, 4));
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                KOLV_Point p(x, y, z);
                // With row stride 3 and plane stride 3*2 = 6, the index is x + 3*y + 6*z.
                EXPECT_EQ(img.GetIndex(p), x + 3 * y + 6 * z);
                img.SetPixel(p, float(100 * z + 10 * y + x));
            }
    // Pixel (1, 1, 2) was set to 100*2 + 10*1 + 1 = 211. It is found at index 1 + 3 + 12 = 16.
    EXPECT_EQ(img.mData[1 + 3 * 1 + 6 * 2], 211.0f);
    EXPECT_EQ(img.GetPixel(KOLV_Point(2, 1, 3)), 312.0f);
    KOLV_Point size;
    img.GetSize(size);
    EXPECT_EQ(size.mX, 3);
    EXPECT_EQ(size.mY, 2);
    EXPECT_EQ(size.mZ, 4);

    // SetPixels writes the value into every pixel, leaving the sizes and strides as they were.
    img.SetPixels(-2.5f);
    ExpectImage(img, 3, 2, 4, std::vector<float>(24, -2.5f));
    KOLV_Image none(KOLV_Point(4, 0, 2));
    none.SetPixels(1.0f);  // no pixels to touch
    EXPECT_EQ(none.mData, nullptr);
}

TEST(ImageValue, CopiesAreDeepAndMovesLeaveSourceEmpty) {
    // Awkward bit patterns make the bitwise comparison catch any copy that passed values through
    // float arithmetic.
    const std::vector<float> px = AwkwardPixels(24);
    KOLV_Image src = MakeImage(3, 2, 4, px);

    KOLV_Image copy(src);
    // Distinct buffers show the copy is deep rather than a shared pointer.
    EXPECT_NE(copy.mData, src.mData);
    ExpectImage(copy, 3, 2, 4, px);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                KOLV_Point p(x, y, z);
                EXPECT_EQ(Bits(copy.GetPixel(p)), Bits(src.GetPixel(p)));
            }
    // Overwriting the copy must leave every bit of the source as it was.
    copy.SetPixels(9.0f);
    ExpectImage(src, 3, 2, 4, px);

    KOLV_Image assigned = Occupied();
    // Assigning into an occupied image of another shape must replace its sizes, strides and
    // pixels.
    assigned = src;
    ExpectImage(assigned, 3, 2, 4, px);
    KOLV_Image& alias = assigned;
    assigned = alias;  // self-assignment keeps the pixels
    ExpectImage(assigned, 3, 2, 4, px);
    // Assigning an empty image must release the pixels and zero every size and stride.
    assigned = KOLV_Image();
    ExpectEmpty(assigned);

    // The move takes the buffer and must leave the source in the empty state, which the following
    // checks confirm.
    KOLV_Image moved(std::move(src));
    ExpectImage(moved, 3, 2, 4, px);
    ExpectEmpty(src);
    KOLV_Image target = Occupied();
    target = std::move(moved);
    ExpectImage(target, 3, 2, 4, px);
    ExpectEmpty(moved);

    // Copying an image that has no buffer must give another empty image.
    KOLV_Image emptyCopy{KOLV_Image()};
    ExpectEmpty(emptyCopy);
}

TEST(ImageValue, SwapBytes32ReversesEachWord) {
    unsigned char buf[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Starting one byte in makes the words misaligned. Bytes 0 and 13 onward act as guards that
    // must stay put.
    KOLV_Image::SwapBytes32(buf + 1, 3);  // need not be aligned
    // Each of the three 4-byte words is reversed in place: bytes 1 2 3 4 become 4 3 2 1.
    const unsigned char want[13] = {0, 4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9};
    EXPECT_EQ(0, std::memcmp(buf, want, 13));
    // A count of zero must leave the buffer untouched.
    KOLV_Image::SwapBytes32(buf, 0);
    EXPECT_EQ(0, std::memcmp(buf, want, 13));
}

// ------------------------------------------------------------ mirroring

TEST(ImageMirror, NamedPositionsOnFourByThree) {
    KOLV_Image img(KOLV_Point(4, 3, 2));
    // Each pixel holds its own index, so the value returned names the position read: x + 4*y in
    // plane 0.
    for (int i = 0; i < 24; ++i) img.mData[i] = float(i);
    struct Case {
        int x, y, wantX, wantY;
    } cases[] = {{-1, 0, 1, 0}, {4, 0, 3, 0},   {5, -2, 2, 2}, {0, 3, 0, 2},   {-2, 0, 2, 0},
                 {5, 0, 2, 0},  {-7, -5, 0, 0}, {7, 5, 0, 0},  {-6, -4, 1, 1}, {3, 2, 3, 2}};
    // Worked case: (5, -2) maps x 5 to 2*4 - 1 - 5 = 2 and y -2 to 2, giving 2 + 4*2 = 10. (-7,
    // -5) needs two reflections per axis and ends at (0, 0).
    for (const Case& c : cases) {
        // z is ignored: always plane 0
        EXPECT_EQ(img.GetPixelSafe2D(KOLV_Point(c.x, c.y, 1)), float(c.wantX + 4 * c.wantY))
            << "(" << c.x << ", " << c.y << ")";
    }
}

TEST(ImageMirror, EqualsRepeatedSingleReflection) {
    // Every small size is checked against BruteMirror over offsets far outside the image, so many
    // repeated reflections are covered, including widths and heights of 1.
    for (int w = 1; w <= 6; ++w)
        for (int h = 1; h <= 4; ++h) {
            KOLV_Image img(KOLV_Point(w, h, 1));
            for (int i = 0; i < w * h; ++i) img.mData[i] = float(i);
            for (int y = -40; y <= 40; y += 3)
                for (int x = -150; x <= 150; ++x) {
                    float want = float(BruteMirror(x, w) + w * BruteMirror(y, h));
                    ASSERT_EQ(img.GetPixelSafe2D(KOLV_Point(x, y, 0)), want)
                        << w << "x" << h << " at (" << x << ", " << y << ")";
                }
        }

    // Extreme offsets: wide enough rows keep the brute force short.
    const int extremes[] = {INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, -1000000007, 999999937};
    // BruteMirror's loop count grows with |x| / w, so widths near a thousand keep the int limits
    // affordable. The lookup must match it even at INT_MIN and INT_MAX.
    for (int w : {1000, 1024, 1999}) {
        KOLV_Image img(KOLV_Point(w, 1, 1));
        for (int i = 0; i < w; ++i) img.mData[i] = float(i);
        for (int x : extremes)
            EXPECT_EQ(img.GetPixelSafe2D(KOLV_Point(x, 0, 0)), float(BruteMirror(x, w)))
                << "w=" << w << " x=" << x;
    }
    // In a 1x1 image every offset reflects to 0, so the single pixel comes back for every extreme.
    KOLV_Image single(KOLV_Point(1, 1, 1));
    single.mData[0] = 7.0f;
    for (int v : extremes) EXPECT_EQ(single.GetPixelSafe2D(KOLV_Point(v, v, 0)), 7.0f);
}

TEST(ImageMirror, ImageWithoutPixelsGivesZero) {
    // A zero in any size means there are no pixels, and the lookup must then return 0 rather than
    // read a buffer.
    for (KOLV_Point size : {KOLV_Point(), KOLV_Point(0, 3, 1), KOLV_Point(3, 3, 0)}) {
        KOLV_Image img(size);
        EXPECT_EQ(img.GetPixelSafe2D(KOLV_Point(-1, 2, 0)), 0.0f);
    }
}

// ---------------------------------------------------------- binary files

TEST(ImageBinFile, WriterMatchesIndependentLayout) {
    TempDir dir;
    const std::vector<float> px = AwkwardPixels(3 * 2 * 2);
    KOLV_Image img = MakeImage(3, 2, 2, px);

    const std::string withHeader = dir.file("with.bin"), bare = dir.file("bare.bin");
    // With a header, the file is the four header words followed by the pixels, all in this
    // machine's byte order.
    ASSERT_TRUE(img.WriteBinFile(withHeader.c_str(), true));
    EXPECT_EQ(ReadFile(withHeader), BinFile(false, 0xABCD, 3, 2, 2, px));

    ASSERT_TRUE(img.WriteBinFile(bare.c_str(), false));
    const std::string bareBytes = ReadFile(bare);
    // Without a header, only 3*2*2 floats of 4 bytes are written: 48 bytes. This equals the
    // reference file after its 16-byte header.
    EXPECT_EQ(bareBytes.size(), size_t(3 * 2 * 2 * 4));
    EXPECT_EQ(bareBytes, BinFile(false, 0xABCD, 3, 2, 2, px).substr(16));

    // The bare block has no header, so it does not read back.
    KOLV_Image back;
    // The reader takes the first pixel word as the magic, so the message reports that word and the
    // read fails.
    auto r = Capture([&] { return back.ReadBinFile(bare.c_str()); });
    EXPECT_FALSE(r.first);
    EXPECT_EQ(r.second, "Bad header 0x0, expected 0xabcd\n");
}

TEST(ImageBinFile, ReadsBothByteOrdersBitIdentical) {
    TempDir dir;
    const std::vector<float> px = AwkwardPixels(4 * 3 * 2);
    struct Case {
        const char* name;
        bool reversed;
        std::string trailing;
    } cases[] = {
        {"native", false, ""},
        {"reversed", true, ""},
        {"native with trailing bytes", false, "xyz"},
        {"reversed with trailing bytes", true, std::string(9, '\xab')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("in.bin");
        // Bytes after the last pixel must be ignored rather than treated as an error.
        WriteFile(path, BinFile(c.reversed, 0xABCD, 4, 3, 2, px) + c.trailing);
        KOLV_Image img = Occupied();
        auto r = Capture([&] { return img.ReadBinFile(path.c_str()); });
        EXPECT_TRUE(r.first);
        EXPECT_EQ(r.second, "");
        // Reversed input must come back bit-identical once the reader swaps each word into this
        // machine's order.
        ExpectImage(img, 4, 3, 2, px);

        // and through the writer again, now in this machine's order
        const std::string again = dir.file("again.bin");
        // The writer uses this machine's order, so both inputs must reproduce the native reference
        // file.
        ASSERT_TRUE(img.WriteBinFile(again.c_str(), true));
        EXPECT_EQ(ReadFile(again), BinFile(false, 0xABCD, 4, 3, 2, px));
    }
}

TEST(ImageBinFile, SizesWithoutPixelsReadAsEmptyBlocks) {
    TempDir dir;
    const std::string path = dir.file("zero.bin");
    for (bool reversed : {false, true}) {
        // A zero width gives a count of 0*5*1 = 0, which is accepted. The image keeps its sizes
        // but gets no buffer.
        WriteFile(path, BinFile(reversed, 0xABCD, 0, 5, 1, {}));
        KOLV_Image img = Occupied();
        EXPECT_TRUE(img.ReadBinFile(path.c_str()));
        ExpectImage(img, 0, 5, 1, {});
        EXPECT_EQ(img.mData, nullptr);
    }
    // writing an image without pixels gives just the header
    KOLV_Image none(KOLV_Point(0, 5, 1));
    ASSERT_TRUE(none.WriteBinFile(path.c_str(), true));
    EXPECT_EQ(ReadFile(path), BinFile(false, 0xABCD, 0, 5, 1, {}));
    ASSERT_TRUE(none.WriteBinFile(path.c_str(), false));
    // Written bare and without pixels, the file ends up with no bytes at all.
    EXPECT_EQ(ReadFile(path), "");
}

TEST(ImageBinFile, BadInputsFailWithOneMessageAndLeaveImageEmpty) {
    TempDir dir;
    const std::string path = dir.file("bad.bin");
    const std::string missing = dir.file("no/such.bin");
    // Five floats fall one short of the 2*3*1 = 6 that a 2x3x1 header asks for.
    const std::vector<float> five = {1, 2, 3, 4, 5};
    struct Case {
        const char* name;
        std::string bytes;  // empty with `file` false: nothing is written
        bool file;
        std::string message;  // "%s" stands for the path
    } cases[] = {
        {"missing file", "", false, "Could not open file " + missing + "\n"},
        {"empty file", "", true, "Could not read header from %s\n"},
        {"two header words", BinFile(false, 0xABCD, 2, 3, 1, {}).substr(0, 8), true,
         "Could not read header from %s\n"},
        {"fifteen header bytes", BinFile(false, 0xABCD, 2, 3, 1, {}).substr(0, 15), true,
         "Could not read header from %s\n"},
        {"bad magic", BinFile(false, 0x12345678, 2, 3, 1, five), true,
         "Bad header 0x12345678, expected 0xabcd\n"},
        {"bad magic, other order", BinFile(true, 0x12345678, 2, 3, 1, five), true,
         "Bad header 0x78563412, expected 0xabcd\n"},
        {"five of six floats", BinFile(false, 0xABCD, 2, 3, 1, five), true,
         "Could not read 6 floats from %s\n"},
        {"five of six floats, other order", BinFile(true, 0xABCD, 2, 3, 1, five), true,
         "Could not read 6 floats from %s\n"},
        {"six floats but a partial last one", BinFile(false, 0xABCD, 2, 3, 1, five) + "abc", true,
         "Could not read 6 floats from %s\n"},
        {"huge count that fits an int", BinFile(false, 0xABCD, 40000, 50000, 1, five), true,
         "Could not read 2000000000 floats from %s\n"},
        {"huge count, other order", BinFile(true, 0xABCD, 1, 1, INT_MAX, five), true,
         "Could not read 2147483647 floats from %s\n"},
        {"count beyond an int", BinFile(false, 0xABCD, 100000, 100000, 1, five), true,
         "Error: Bad image size 100000 x 100000 x 1 in %s\n"},
        {"count wrapping to 0 in 32 bits", BinFile(true, 0xABCD, 65536, 65536, 2, five), true,
         "Error: Bad image size 65536 x 65536 x 2 in %s\n"},
        {"plane beyond an int, depth 0", BinFile(false, 0xABCD, 65536, 65536, 0, {}), true,
         "Error: Bad image size 65536 x 65536 x 0 in %s\n"},
        {"negative width", BinFile(false, 0xABCD, -2, 3, 1, five), true,
         "Error: Bad image size -2 x 3 x 1 in %s\n"},
        {"two negatives, other order", BinFile(true, 0xABCD, -2, -3, 1, five), true,
         "Error: Bad image size -2 x -3 x 1 in %s\n"},
        {"negative depth", BinFile(false, 0xABCD, 2, 3, INT_MIN, five), true,
         "Error: Bad image size 2 x 3 x -2147483648 in %s\n"},
        {"no columns but rows times planes beyond an int",
         BinFile(false, 0xABCD, 0, INT_MAX, INT_MAX, {}), true,
         "Error: Bad image size 0 x 2147483647 x 2147483647 in %s\n"},
    };
    // The size cases separate counts that fit an int from bad sizes. A count that fits, such as
    // 40000*50000 = 2000000000, fails only as a short read. Any negative size is a bad size, and
    // so is a product beyond an int, such as 100000*100000 = 10^10. So is 65536*65536*2 = 2^33,
    // which would be 0 in 32 bits. So is 65536*65536*0, whose plane alone exceeds an int.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Magic matching neither order is reported as the word reads in this machine's order, so
        // 0x12345678 written reversed appears as 0x78563412.
        ExpectReadFails(&KOLV_Image::ReadBinFile, path, missing, c.bytes, c.file, c.message);
    }
}

// Feeds bytes into a named pipe from another thread while the image reads it.
std::pair<bool, std::string> ReadThroughPipe(KOLV_Image& img, const std::string& fifo,
                                             const std::string& bytes, bool text) {
    // A reader that stops early must not kill the test through SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    // The FIFO path must not exist yet. It is unlinked after each use, so the helper can run again
    // with the same path.
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        // Opening a FIFO for writing blocks until a reader opens it, so this thread waits for the
        // image's read to start.
        int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        // Odd-sized pieces, so items arrive split across reads.
        for (size_t at = 0; at < bytes.size();) {
            // 4093 is not a multiple of 4, so float words and text numbers straddle write
            // boundaries.
            size_t n = std::min<size_t>(4093, bytes.size() - at);
            ssize_t w = write(fd, bytes.data() + at, n);
            // A failed write ends the feed. With SIGPIPE ignored, an early close by the reader
            // shows up here as an error instead of a signal.
            if (w <= 0) break;
            at += size_t(w);
        }
        // Closing the write end gives the reader end of file.
        close(fd);
    });
    auto r = Capture(
        [&] { return text ? img.ReadTxtFile(fifo.c_str()) : img.ReadBinFile(fifo.c_str()); });
    // The writer thread is joined before unlinking, so it has finished with the FIFO.
    writer.join();
    unlink(fifo.c_str());
    return r;
}

TEST(ImageBinFile, ReadsFromPipeOfUnknownLength) {
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    // Larger than one read chunk, so the array has to grow.
    const int w = 1500, h = 1000;
    const std::vector<float> px = AwkwardPixels(size_t(w) * h);
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "native");
        KOLV_Image img;
        auto r = ReadThroughPipe(img, fifo, BinFile(reversed, 0xABCD, w, h, 1, px), false);
        EXPECT_TRUE(r.first);
        EXPECT_EQ(r.second, "");
        ExpectImage(img, w, h, 1, px);
    }

    // A header announcing far more than arrives.
    KOLV_Image img = Occupied();
    // The header asks for 40000*50000 = 2000000000 floats, but only 1.5 million arrive. The read
    // must fail at end of file and leave the image empty.
    auto r = ReadThroughPipe(img, fifo, BinFile(false, 0xABCD, 40000, 50000, 1, px), false);
    EXPECT_FALSE(r.first);
    EXPECT_EQ(r.second, "Could not read 2000000000 floats from " + fifo + "\n");
    ExpectEmpty(img);
}

TEST(ImageBinFile, WriteFailuresAreReported) {
    TempDir dir;
    KOLV_Image img = MakeImage(2, 2, 1, {1, 2, 3, 4});
    const std::string missing = dir.file("no/such.bin");
    struct Case {
        const char* path;
        bool header;
        std::string message;
    } cases[] = {
        {missing.c_str(), true, "Error: Could not open file " + missing + "\n"},
        {"/dev/full", true, "Error: Could not write 4 floats to /dev/full\n"},
        {"/dev/full", false, "Error: Could not write 4 floats to /dev/full\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.header ? " with header" : " bare"));
        // /dev/full opens normally but fails every write. Its cases are skipped where it is not
        // writable.
        if (std::string(c.path) == "/dev/full" && access("/dev/full", W_OK) != 0) continue;
        auto r = Capture([&] { return img.WriteBinFile(c.path, c.header); });
        EXPECT_FALSE(r.first);
        EXPECT_EQ(r.second, c.message);
    }

    // The header-only and large cases need /dev/full, so they run only where it can be opened for
    // writing.
    if (access("/dev/full", W_OK) == 0) {
        // Only a header to write: the flush is what fails.
        KOLV_Image none;
        auto r = Capture([&] { return none.WriteBinFile("/dev/full", true); });
        EXPECT_FALSE(r.first);
        EXPECT_EQ(r.second, "Error: Could not write header to /dev/full\n");

        // Larger than any stdio buffer: the pixel write itself comes up short.
        KOLV_Image big(KOLV_Point(512, 512, 1));
        r = Capture([&] { return big.WriteBinFile("/dev/full", true); });
        EXPECT_FALSE(r.first);
        // 512*512 = 262144 floats, and the message reports the full count that was asked for.
        EXPECT_EQ(r.second, "Error: Could not write 262144 floats to /dev/full\n");
    }
}

// ------------------------------------------------------------ text files

TEST(ImageTxtFile, WritesExactLayout) {
    TempDir dir;
    const std::string path = dir.file("img.txt");
    struct Case {
        KOLV_Point size;
        std::vector<float> px;
        std::string text;
    } cases[] = {
        {KOLV_Point(2, 2, 2),
         {0, 1, 2, 3, 4, 5, 6, 7.25f},
         "2 2 2\n 0.000000 1.000000\n 2.000000 3.000000\n\n"
         " 4.000000 5.000000\n 6.000000 7.250000\n\n"},
        {KOLV_Point(3, 1, 1),
         {-0.5f, 1e-7f, 123456.5f},
         "3 1 1\n -0.500000 0.000000 123456.500000\n\n"},
        {KOLV_Point(0, 2, 2), {}, "0 2 2\n\n\n\n\n\n\n"},
        {KOLV_Point(2, 3, 0), {}, "2 3 0\n"},
    };
    for (const Case& c : cases) {
        // Layout: the sizes on one line, then for each plane one line per row, each value with a
        // leading space and six decimals, and a blank line after each plane. 1e-7 therefore prints
        // as 0.000000. With zero width each row is an empty line, so 0 2 2 gives 2 * (2 + 1) = 6
        // line ends after the header. With zero depth only the header is written.
        KOLV_Image img = MakeImage(c.size.mX, c.size.mY, c.size.mZ, c.px);
        ASSERT_TRUE(img.WriteTxtFile(path.c_str()));
        EXPECT_EQ(ReadFile(path), c.text);
    }
}

TEST(ImageTxtFile, ReadsValuesRegardlessOfLayout) {
    TempDir dir;
    const std::string path = dir.file("img.txt");
    struct Case {
        std::string text;
        int w, h, d;
        std::vector<float> px;
    } cases[] = {
        {"2 2 2\n 0.000000 1.000000\n 2.000000 3.000000\n\n 4.000000 5.000000\n 6.000000 "
         "7.250000\n\n",
         2,
         2,
         2,
         {0, 1, 2, 3, 4, 5, 6, 7.25f}},
        // sizes split over lines, values over odd lines, no final line end
        {"  3\t1\n2\n\n1   2\n-2.5e1\n\n\n 7\t8 9", 3, 1, 2, {1, 2, -25, 7, 8, 9}},
        {"1 1 1 4.5 and then anything", 1, 1, 1, {4.5f}},
        {"2 1 1\n1-2\n", 2, 1, 1, {1, -2}},
    };
    // Values may be split by any whitespace and anything after the last needed value is ignored.
    // In "1-2" the reader gets 1 then -2, because the minus sign starts a new number. "-2.5e1"
    // reads as -25.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(path, c.text);
        KOLV_Image img;
        auto r = Capture([&] { return img.ReadTxtFile(path.c_str()); });
        EXPECT_TRUE(r.first);
        EXPECT_EQ(r.second, "");
        ExpectImage(img, c.w, c.h, c.d, c.px);
    }

    // round trip through the writer
    KOLV_Image src = MakeImage(3, 2, 2, {0.5f, -1.25f, 3, 1e6f, -0.0f, 2, 7, 8, 9, 10, 11, 12});
    ASSERT_TRUE(src.WriteTxtFile(path.c_str()));
    KOLV_Image back;
    ASSERT_TRUE(back.ReadTxtFile(path.c_str()));
    ExpectImage(back, 3, 2, 2, {0.5f, -1.25f, 3, 1e6f, -0.0f, 2, 7, 8, 9, 10, 11, 12});
}

TEST(ImageTxtFile, BadInputsFailWithOneMessageAndLeaveImageEmpty) {
    TempDir dir;
    const std::string path = dir.file("bad.txt");
    const std::string missing = dir.file("no/such.txt");
    struct Case {
        const char* name;
        std::string text;
        bool file;
        std::string message;
    } cases[] = {
        {"missing file", "", false, "Could not open file " + missing + "\n"},
        {"empty file", "", true, "Could not read header from %s\n"},
        {"two sizes", "2 3\n", true, "Could not read header from %s\n"},
        {"size not a number", "2 x 3\n1 2 3", true, "Could not read header from %s\n"},
        {"zero width", "0 5 1\n", true, "All sizes must be positive integers\n"},
        {"negative depth", "1 1 -1\n1", true, "All sizes must be positive integers\n"},
        {"width beyond an int", "4294967298 1 1\n5 6\n", true,
         "All sizes must be positive integers\n"},
        {"depth below an int", "1 1 -4294967295\n5\n", true,
         "All sizes must be positive integers\n"},
        {"count beyond an int", "100000 100000 1\n1 2", true,
         "Error: Bad image size 100000 x 100000 x 1 in %s\n"},
        {"three of four values", "2 2 1\n1 2\n3\n", true,
         "Error: Unexpected end of file at 3 entries\n"},
        {"no values", "2 2 1\n", true, "Error: Unexpected end of file at 0 entries\n"},
        {"a word among values", "2 2 1\n1 2 x 4\n", true,
         "Error: Unexpected end of file at 2 entries\n"},
        {"huge count, one value", "50000 40000 1\n1.5\n", true,
         "Error: Unexpected end of file at 1 entries\n"},
    };
    // Unlike the binary reader, the text reader rejects zero sizes, and also values beyond an int:
    // 4294967298 and -4294967295 must not wrap into valid ints. A word among the values ends the
    // read and is counted as end of file at the values read so far, so "1 2 x 4" stops at 2
    // entries.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectReadFails(&KOLV_Image::ReadTxtFile, path, missing, c.text, c.file, c.message);
    }
}

TEST(ImageTxtFile, ReadsFromPipe) {
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    // More values than the first allocation step.
    const int w = 1200, h = 1000;
    // Each value is an integer below 1000 written with std::to_string, so it parses back exactly.
    std::string text = std::to_string(w) + " " + std::to_string(h) + " 1\n";
    std::vector<float> px(size_t(w) * h);
    for (size_t i = 0; i < px.size(); ++i) {
        px[i] = float(i % 1000);
        text += ' ';
        text += std::to_string(i % 1000);
    }
    KOLV_Image img;
    auto r = ReadThroughPipe(img, fifo, text, true);
    EXPECT_TRUE(r.first);
    EXPECT_EQ(r.second, "");
    ExpectImage(img, w, h, 1, px);

    img = Occupied();
    // The header asks for 2000000000 values but only three arrive, and the message counts the
    // three.
    r = ReadThroughPipe(img, fifo, "50000 40000 1\n1 2 3", true);
    EXPECT_FALSE(r.first);
    EXPECT_EQ(r.second, "Error: Unexpected end of file at 3 entries\n");
    ExpectEmpty(img);
}

TEST(ImageTxtFile, WriteFailuresAreReported) {
    TempDir dir;
    const std::string missing = dir.file("no/such.txt");
    KOLV_Image img = MakeImage(2, 1, 1, {1, 2});
    auto r = Capture([&] { return img.WriteTxtFile(missing.c_str()); });
    EXPECT_FALSE(r.first);
    EXPECT_EQ(r.second, "Error: Could not open file " + missing + "\n");

    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    KOLV_Image big(KOLV_Point(300, 300, 1));  // more text than a stdio buffer
    // Whether the failure comes during the writes or only at the final flush, both images must
    // report the same message.
    for (KOLV_Image* im : {&img, &big}) {
        r = Capture([&] { return im->WriteTxtFile("/dev/full"); });
        EXPECT_FALSE(r.first);
        EXPECT_EQ(r.second, "Error: Could not write to /dev/full\n");
    }
}

}  // namespace

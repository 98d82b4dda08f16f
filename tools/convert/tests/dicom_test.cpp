// The DICOM reader in-process, on files assembled byte by byte: the three
// photometric conversions, every refusal with its message, sequences that
// must not replace the image, and cut and byte-flipped copies.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "KOLV_Dicom.h"
#include "dicom_fixture.h"
#include "kolv_testing.h"
#include "tool_test_util.h"

// No allocation may follow a length read from a file: in the sanitizer build
// an allocation above 64 MB ends this test program with a report.
#if defined(__SANITIZE_ADDRESS__)
#define KOLV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOLV_TEST_ASAN 1
#endif
#endif
#ifdef KOLV_TEST_ASAN
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=64"; }
#endif

using dicom_fixture::Syntax;
using dicom_fixture::Writer;
using kolv_test::TempDir;

namespace {

struct Outcome {
    bool image = false;
    int columns = -1;
    int rows = -1;
    std::vector<float> values;
    std::string out;
    std::string err;
};

Outcome ReadAt(const std::string& path, bool keep = false) {
    Outcome o;
    const tool_test::Captured c = tool_test::Capture([&] {
        const std::unique_ptr<float[]> v = ReadDicom(path.c_str(), &o.columns, &o.rows, keep);
        if (v) {
            o.image = true;
            o.values.assign(v.get(), v.get() + size_t(o.columns) * size_t(o.rows));
        }
    });
    o.out = c.out;
    o.err = c.err;
    return o;
}

Outcome Read(const std::string& bytes) {
    TempDir dir;
    const std::string path = dir.file("in.dcm");
    kolv_test::WriteFile(path, bytes);
    Outcome o = ReadAt(path);
    // Messages name the file: make them comparable.
    for (std::string* s : {&o.out, &o.err}) {
        for (size_t at; (at = s->find(path)) != std::string::npos;) s->replace(at, path.size(), "IN");
    }
    return o;
}

// The bytes read from a pipe, as a program reads its standard input.
Outcome ReadThroughPipe(const std::string& bytes) {
    TempDir dir;
    const std::string fifo = dir.file("in.fifo");
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader stops at a refusal and closes its end before all is written.
    signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        FILE* f = fopen(fifo.c_str(), "wb");
        if (!f) return;
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    });
    Outcome o = ReadAt(fifo);
    writer.join();
    for (std::string* s : {&o.out, &o.err}) {
        for (size_t at; (at = s->find(fifo)) != std::string::npos;) s->replace(at, fifo.size(), "IN");
    }
    return o;
}

const char kNoImage[] = "TYPE %d MIN 9999999.000000 MAX 0.000000\n";

std::string NoImageLine(int type) {
    char line[64];
    snprintf(line, sizeof line, kNoImage, type);
    return line;
}

// --- conversions ------------------------------------------------------------

struct TypeCase {
    const char* name;
    Syntax syntax;
    std::string photometric;
    std::vector<float> expected;
    const char* typeLine;
};

TEST(DicomRead, ConvertsEachPhotometricType) {
    const std::vector<uint16_t> pixels = {0, 16384, 8192, 20000};
    const TypeCase cases[] = {
        {"monochrome1", Syntax::ExplicitLittle, "MONOCHROME1",
         {1.0f, 0.0f, 0.5f, float((16384.0 - 20000) / 16384.0)},
         "TYPE 1 MIN -0.220703 MAX 1.000000\n"},
        {"monochrome2", Syntax::ImplicitLittle, "MONOCHROME2",
         {0.0f, 1.0f, 0.5f, 20000.0f / 16384.0f},
         "TYPE 2 MIN 0.000000 MAX 1.220703\n"},
        {"other types keep the raw values", Syntax::ExplicitLittle, "PALETTE COLOR",
         {0.0f, 16384.0f, 8192.0f, 20000.0f},
         "TYPE 0 MIN 0.000000 MAX 20000.000000\n"},
        // Only the start of the value counts; the rest is passed over and the
        // elements after it still read.
        {"long value", Syntax::ImplicitLittle, "MONOCHROME1\\DERIVED\\SECONDARY\\X",
         {1.0f, 0.0f, 0.5f, float((16384.0 - 20000) / 16384.0)},
         "TYPE 1 MIN -0.220703 MAX 1.000000\n"},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Read(dicom_fixture::Image(c.syntax, c.photometric, 4, 1, pixels));
        ASSERT_TRUE(o.image) << o.err;
        EXPECT_EQ(o.columns, 4);
        EXPECT_EQ(o.rows, 1);
        EXPECT_EQ(o.values, c.expected);
        EXPECT_EQ(o.out, std::string("Read Header [DICM]\n") + c.typeLine);
        EXPECT_EQ(o.err, "");
    }
}

TEST(DicomRead, ColumnsRunFastestAndBothSyntaxesAgree) {
    const std::vector<uint16_t> pixels = {1, 2, 3, 4, 5, 6};
    const Outcome e = Read(dicom_fixture::Image(Syntax::ExplicitLittle, "OTHER", 3, 2, pixels));
    const Outcome i = Read(dicom_fixture::Image(Syntax::ImplicitLittle, "OTHER", 3, 2, pixels));
    for (const Outcome* o : {&e, &i}) {
        ASSERT_TRUE(o->image) << o->err;
        EXPECT_EQ(o->columns, 3);
        EXPECT_EQ(o->rows, 2);
        EXPECT_EQ(o->values, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    }
}

std::string WithIcon(Syntax syntax, bool main, bool definedItems);

// A stream that cannot seek is read through: values passed over are read and
// dropped, and nothing is allocated beyond what has arrived.
TEST(DicomRead, APipeReadsAsTheFileDoes) {
    Writer large(Syntax::ExplicitLittle);
    large.photometric("MONOCHROME2").sizes(3, 2);
    large.element(0x0009, 0x1010, "OB", std::string(300000, 'p'));
    large.pixels({0, 16384, 8192, 1, 2, 3});
    large.text(0x0010, 0x0010, "PN", "After^Pixels");
    Writer huge(Syntax::ImplicitLittle);
    huge.photometric("MONOCHROME2").sizes(16384, 16384);
    huge.elementWithLength(0x7FE0, 0x0010, "OW", 0x20000000u, std::string(100000, 'a'));
    // After a whole image, a transfer syntax or photometric value cut by the
    // end counts for nothing, in a stream too (found by the fuzzer).
    const std::string image =
        dicom_fixture::Image(Syntax::ExplicitLittle, "MONOCHROME1", 2, 1, {1, 2});
    const std::string cutSyntax =
        image + std::string("\x02\x00\x10\x00UI\x80\x00", 8) + std::string(70, '7');
    const std::string cutPhotometric =
        image + std::string("\x28\x00\x04\x00CS\x50\x00", 8) + "MONOCHROME2 " +
        std::string(20, ' ');
    Writer privateHuge(Syntax::ExplicitLittle);
    privateHuge.sizes(1, 1).elementWithLength(0x0009, 0x1010, "OB", 0xFFFFFFF0u, "xyz");
    const std::string cases[] = {
        dicom_fixture::Image(Syntax::ExplicitLittle, "MONOCHROME1", 4, 1, {0, 16384, 8192, 7}),
        dicom_fixture::Image(Syntax::ImplicitLittle, "OTHER", 2, 2, {1, 2, 3, 4}),
        WithIcon(Syntax::ImplicitLittle, true, false),
        large.bytes(),
        huge.bytes(),
        privateHuge.bytes(),
        dicom_fixture::ImageWithLayout(Syntax::ExplicitLittle, "RGB", 2, 2, 3, 8, std::string(12, 'c')),
        std::string(100, 'x'),
        cutSyntax,
        cutPhotometric,
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(testing::Message() << "file of " << bytes.size() << " bytes");
        const Outcome file = Read(bytes);
        const Outcome pipe = ReadThroughPipe(bytes);
        auto all = [](const Outcome& o) {
            return std::tie(o.image, o.columns, o.rows, o.values, o.out, o.err);
        };
        EXPECT_EQ(all(pipe), all(file));
    }
    EXPECT_TRUE(ReadThroughPipe(large.bytes()).image);
}

// --- refusals ---------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::string bytes;
    std::string err;
    std::string out;
};

std::vector<RefusalCase> RefusalCases() {
    const std::string header("Read Header [DICM]\n");
    const std::string pixelMessage("Error: Could not read pixel data from IN\n");
    std::vector<RefusalCase> cases;

    std::string wrongMagic = dicom_fixture::Image(Syntax::ExplicitLittle, "MONOCHROME2", 1, 1, {1});
    wrongMagic.replace(128, 4, "DICX");
    cases.push_back({"magic", wrongMagic, "Error: Unexpected DICM string [DICX]\n", ""});
    cases.push_back({"no room for the magic", std::string(131, '\0'),
                     "Error: Could not read header from file IN\n", ""});

    {
        Writer w(Syntax::ExplicitBig);
        w.photometric("MONOCHROME2").sizes(1, 1).pixels({1});
        cases.push_back({"explicit big endian", w.bytes(),
                         "Error: unexpected coding [1.2.840.10008.1.2.2]\n",
                         header + NoImageLine(0)});
    }
    {
        // Padded with a blank instead of the NUL: not the same value.
        Writer w(Syntax::ExplicitLittle, "1.2.840.10008.1.2.1 ", "DICM");
        w.sizes(1, 1).pixels({1});
        cases.push_back({"blank padding", w.bytes(),
                         "Error: unexpected coding [1.2.840.10008.1.2.1 ]\n",
                         header + NoImageLine(0)});
    }
    {
        Writer w(Syntax::ExplicitLittle, std::string(70, '7'), "DICM");
        w.sizes(1, 1).pixels({1});
        cases.push_back({"overlong syntax shows 64 bytes", w.bytes(),
                         "Error: unexpected coding [" + std::string(64, '7') + "]\n",
                         header + NoImageLine(0)});
    }
    {
        Writer w(Syntax::ExplicitLittle);
        w.photometric("MONOCHROME2").pixels({1, 2}).sizes(2, 1);
        cases.push_back({"pixels before the sizes", w.bytes(), pixelMessage,
                         header + NoImageLine(2)});
    }
    {
        Writer w(Syntax::ImplicitLittle);
        w.photometric("MONOCHROME2").sizes(2, 2).pixels({1, 2, 3});
        cases.push_back({"pixels short", w.bytes(), pixelMessage, header + NoImageLine(2)});
    }
    {
        Writer w(Syntax::ExplicitLittle);
        w.photometric("MONOCHROME1").sizes(2, 2);
        cases.push_back({"pixels absent", w.bytes(), pixelMessage, header + NoImageLine(1)});
    }
    {
        std::string cut = dicom_fixture::Image(Syntax::ExplicitLittle, "MONOCHROME2", 2, 2,
                                               {1, 2, 3, 4});
        cut.pop_back();
        cases.push_back({"pixels cut by the end", cut, pixelMessage, header + NoImageLine(2)});
    }
    {
        Writer w(Syntax::ExplicitLittle);
        w.photometric("MONOCHROME2").element(0x0028, 0x0010, "US", std::string(4, '\1'));
        w.us(0x0028, 0x0011, 1).pixels({1});
        cases.push_back({"size of four bytes", w.bytes(),
                         "Error: Bad DICOM element (0028,0010) in IN\n", header + NoImageLine(2)});
    }
    {
        Writer w(Syntax::ExplicitLittle);
        w.sizes(65535, 65535).elementWithLength(0x7FE0, 0x0010, "OW", 0xFFFFFFF0u, "abcd");
        cases.push_back({"size beyond an int", w.bytes(),
                         "Error: Bad image size 65535 x 65535 x 1 in IN\n", header + NoImageLine(0)});
    }
    {
        // 2 x 16384 x 16384 bytes declared in a file of about 300 bytes.
        Writer w(Syntax::ImplicitLittle);
        w.photometric("MONOCHROME2").sizes(16384, 16384);
        w.text(0x0010, 0x0010, "PN", std::string(300 - w.size() - 16, 'x'));
        w.elementWithLength(0x7FE0, 0x0010, "OW", 0x20000000u, "abcd");
        cases.push_back({"pixels of 512 MB declared", w.bytes(), pixelMessage,
                         header + NoImageLine(2)});
    }
    {
        Writer w(Syntax::ExplicitLittle);
        w.photometric("MONOCHROME2").sizes(1, 1);
        w.elementWithLength(0x0009, 0x1010, "OB", 0xFFFFFFF0u, std::string(200, 'x'));
        w.pixels({1});
        cases.push_back({"huge private element", w.bytes(), pixelMessage, header + NoImageLine(2)});
    }
    // Pixels of another layout than 16-bit monochrome, even where the pixel
    // data holds enough bytes to be taken for 16-bit values.
    cases.push_back({"8-bit colour",
                     dicom_fixture::ImageWithLayout(Syntax::ExplicitLittle, "RGB", 2, 2, 3, 8,
                                                    std::string(12, '\x40')),
                     "Error: Samples per Pixel 3 in IN: only monochrome images are read\n",
                     header + NoImageLine(0)});
    cases.push_back({"32-bit dose",
                     dicom_fixture::ImageWithLayout(Syntax::ImplicitLittle, "MONOCHROME2", 2, 1, 1,
                                                    32, std::string(8, '\x01')),
                     "Error: Bits Allocated 32 in IN: only 16-bit images are read\n",
                     header + NoImageLine(2)});
    cases.push_back({"8-bit monochrome",
                     dicom_fixture::ImageWithLayout(Syntax::ExplicitLittle, "MONOCHROME2", 2, 2, 1,
                                                    8, std::string(8, '\x01')),
                     "Error: Bits Allocated 8 in IN: only 16-bit images are read\n",
                     header + NoImageLine(2)});
    {
        // A layout element that is not one 16-bit value.
        Writer w(Syntax::ExplicitLittle);
        w.photometric("MONOCHROME2").sizes(1, 1);
        w.element(0x0028, 0x0100, "US", std::string(4, '\0')).pixels({1});
        cases.push_back({"bits allocated of four bytes", w.bytes(),
                         "Error: Bad DICOM element (0028,0100) in IN\n", header + NoImageLine(2)});
    }
    {
        Writer w(Syntax::ExplicitLittle);
        w.photometric("MONOCHROME2").sizes(1, 1).raw(std::string("\xE0\x7F\x10\x00O", 5));
        cases.push_back({"ending in a value representation", w.bytes(),
                         "Error: Could not read VR\n" + pixelMessage, header + NoImageLine(2)});
    }
    return cases;
}

TEST(DicomRead, RefusedFilesGiveTheirMessageAndNoImage) {
    for (const RefusalCase& c : RefusalCases()) {
        SCOPED_TRACE(c.name);
        const Outcome o = Read(c.bytes);
        EXPECT_FALSE(o.image);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, c.out);
    }
    const Outcome missing = ReadAt("/nonexistent/in.dcm");
    EXPECT_FALSE(missing.image);
    EXPECT_EQ(missing.err, "Error: Could not open file /nonexistent/in.dcm for read\n");
    EXPECT_EQ(missing.out, "");
}

// --- after the pixels -------------------------------------------------------

TEST(DicomRead, WhatFollowsCompletePixelsLeavesTheImage) {
    const std::string image =
        dicom_fixture::Image(Syntax::ExplicitLittle, "OTHER", 2, 1, {7, 9});
    struct Case {
        const char* name;
        std::string bytes;
        std::string err;
    };
    Writer again(Syntax::ExplicitLittle);
    again.raw(image.substr(again.size())).sizes(3, 3).pixels({1, 1, 1, 1, 1, 1, 1, 1, 1});
    again.element(0x0028, 0x0011, "US", "four");
    Writer longer(Syntax::ExplicitLittle);
    longer.photometric("OTHER").sizes(2, 1);
    longer.element(0x7FE0, 0x0010, "OW", dicom_fixture::PixelBytes({7, 9, 11, 13}));
    longer.text(0x0010, 0x0010, "PN", "After^Pixels");
    const Case cases[] = {
        {"cut in a value representation", image + std::string("\x10\x00\x10\x00P", 5),
         "Error: Could not read VR\n"},
        {"cut in a value", image + std::string("\x10\x00\x10\x00PN\x40\x00short", 13), ""},
        {"cut in a tag", image + std::string("\x10\x00", 2), ""},
        {"sizes and pixels again", again.bytes(), ""},
        {"pixel data longer than the image", longer.bytes(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Read(c.bytes);
        ASSERT_TRUE(o.image) << o.err;
        EXPECT_EQ(o.columns, 2);
        EXPECT_EQ(o.rows, 1);
        EXPECT_EQ(o.values, (std::vector<float>{7, 9}));
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, "Read Header [DICM]\nTYPE 0 MIN 7.000000 MAX 9.000000\n");
    }
}

// --- sequences --------------------------------------------------------------

// An icon image in a sequence of two items of undefined length, with its own
// type, sizes and pixels, before the main image's elements (when `main`).
std::string WithIcon(Syntax syntax, bool main, bool definedItems) {
    Writer w(syntax);
    w.photometric("MONOCHROME2");
    w.beginSequence(0x0088, 0x0200);
    for (uint16_t pixel : {5, 6}) {
        Writer icon(syntax);
        const size_t start = icon.size();
        icon.photometric("MONOCHROME1").sizes(1, 1).pixels({pixel});
        const std::string contents = icon.bytes().substr(start);
        if (definedItems) {
            w.itemWithLength(static_cast<uint32_t>(contents.size())).raw(contents);
        } else {
            w.beginItem().raw(contents).endItem();
        }
    }
    w.endSequence();
    if (main) w.sizes(2, 1).pixels({16384, 0});
    return w.bytes();
}

TEST(DicomRead, AnIconInASequenceNeverBecomesTheImage) {
    for (Syntax syntax : {Syntax::ExplicitLittle, Syntax::ImplicitLittle}) {
        for (bool definedItems : {false, true}) {
            SCOPED_TRACE(testing::Message() << "implicit " << (syntax == Syntax::ImplicitLittle)
                                            << " defined items " << definedItems);
            const Outcome o = Read(WithIcon(syntax, true, definedItems));
            ASSERT_TRUE(o.image) << o.err;
            EXPECT_EQ(o.columns, 2);
            EXPECT_EQ(o.rows, 1);
            EXPECT_EQ(o.values, (std::vector<float>{1.0f, 0.0f}));
            EXPECT_EQ(o.out, "Read Header [DICM]\nTYPE 2 MIN 0.000000 MAX 1.000000\n");

            const Outcome iconOnly = Read(WithIcon(syntax, false, definedItems));
            EXPECT_FALSE(iconOnly.image);
            EXPECT_EQ(iconOnly.err, "Error: Could not read pixel data from IN\n");
        }
    }
    // A sequence of defined length is passed over whole; stray delimiters
    // outside any sequence change nothing.
    Writer w(Syntax::ExplicitLittle);
    Writer icon(Syntax::ExplicitLittle);
    const size_t start = icon.size();
    icon.sizes(1, 1).pixels({5});
    const std::string contents = icon.bytes().substr(start);
    Writer item(Syntax::ExplicitLittle);
    const size_t itemStart = item.size();
    item.itemWithLength(static_cast<uint32_t>(contents.size())).raw(contents);
    w.element(0x0088, 0x0200, "SQ", item.bytes().substr(itemStart));
    w.endItem().endSequence().photometric("OTHER").sizes(2, 1).pixels({3, 4});
    const Outcome o = Read(w.bytes());
    ASSERT_TRUE(o.image) << o.err;
    EXPECT_EQ(o.values, (std::vector<float>{3, 4}));
}

// The layout of an icon in a sequence is the icon's own: an 8-bit colour
// icon before a 16-bit monochrome image leaves the image as it is.
TEST(DicomRead, AnIconsLayoutIsNotTheImages) {
    for (Syntax syntax : {Syntax::ExplicitLittle, Syntax::ImplicitLittle}) {
        Writer w(syntax);
        w.us(0x0028, 0x0002, 1).photometric("OTHER");
        w.beginSequence(0x0088, 0x0200).beginItem();
        w.us(0x0028, 0x0002, 3).us(0x0028, 0x0100, 8).endItem().endSequence();
        w.sizes(2, 1).us(0x0028, 0x0100, 16).pixels({3, 4});
        const Outcome o = Read(w.bytes());
        ASSERT_TRUE(o.image) << o.err;
        EXPECT_EQ(o.values, (std::vector<float>{3, 4}));
        EXPECT_EQ(o.err, "");
    }
}

// --- hostile copies ---------------------------------------------------------

// The icon fixture with elements after the pixel data; `pixelsEnd` is where
// the pixel data ends.
std::string HostileBase(size_t* pixelsEnd) {
    Writer w(Syntax::ExplicitLittle);
    w.raw(WithIcon(Syntax::ExplicitLittle, true, false).substr(w.size()));
    *pixelsEnd = w.size();
    w.text(0x0010, 0x0010, "PN", "After^Pixels").us(0x0028, 0x0010, 9);
    return w.bytes();
}

TEST(DicomRead, EveryCutBeforeThePixelsEndIsRefused) {
    size_t pixelsEnd = 0;
    const std::string base = HostileBase(&pixelsEnd);
    TempDir dir;
    const std::string path = dir.file("cut.dcm");
    tool_test::Capture([&] {
        for (size_t n = 0; n < base.size(); ++n) {
            kolv_test::WriteFile(path, base.substr(0, n));
            int columns = 0;
            int rows = 0;
            const bool image = ReadDicom(path.c_str(), &columns, &rows, false) != nullptr;
            EXPECT_EQ(image, n >= pixelsEnd) << "cut at " << n;
            if (image) {
                EXPECT_EQ(columns, 2);
                EXPECT_EQ(rows, 1);
            }
        }
    });
}

TEST(DicomRead, FlippedCopiesAreRefusedOrReadSafely) {
    size_t pixelsEnd = 0;
    const std::string base = HostileBase(&pixelsEnd);
    TempDir dir;
    const std::string path = dir.file("flipped.dcm");
    int accepted = 0;
    tool_test::Capture([&] {
        std::mt19937 random(20261214u);
        for (int copy = 0; copy < 2000; ++copy) {
            std::string bytes = base;
            const int flips = 1 + int(random() % 4);
            for (int f = 0; f < flips; ++f) {
                bytes[random() % bytes.size()] ^= char(1 + random() % 255);
            }
            kolv_test::WriteFile(path, bytes);
            int columns = 0;
            int rows = 0;
            const std::unique_ptr<float[]> v = ReadDicom(path.c_str(), &columns, &rows, false);
            if (v) {
                ++accepted;
                // Whatever was read came from bytes in the file.
                EXPECT_GE(columns, 1);
                EXPECT_GE(rows, 1);
                EXPECT_LE(2 * size_t(columns) * size_t(rows), bytes.size());
            }
        }
    });
    // Most flips land outside the structure and leave a readable image.
    EXPECT_GT(accepted, 100);
}

}  // namespace

// gsf_export_channels run as a program on GSF files assembled byte by byte:
// the files it writes and their sizes, the conversions per storage type and
// output size, the gathered image file (read back with the core library's
// image reader), composite bases, refusals and write failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "KOLV_Image.h"
#include "gsf_programs_test_util.h"

namespace {

using gsf_programs_test::AfterGridNotes;
using gsf_programs_test::Channel;
using gsf_programs_test::Decoded;
using gsf_programs_test::DirectoryNames;
using gsf_programs_test::Floats;
using gsf_programs_test::Plain;
using gsf_programs_test::Words;
using kolv_test::Contains;
using kolv_test::GsfFixture;
using kolv_test::GsfFixtureChannel;
using kolv_test::ReadFile;
using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;

// Program name shared by every run here, including the file-size-limited run and the
// memory-failure check, so all of them exercise the same binary.
const char kProgram[] = "gsf_export_channels";

// Six channels in slots 0 to 5, one of every storage type.
GsfFixture SixChannels(int pixels, int lines) {
    // Slots 0 to 5 sit in order, so f.channels[n] is the channel of slot n; the tests index the
    // fixture by slot number on that basis.
    return Plain(pixels, lines, 1000.0f,
                 {Channel(0, 5, 0, 0, "unscaled short"), Channel(1, 1, 0, 100, "scaled byte", 2),
                  Channel(2, 2, 180, 330, "scaled short", 1), Channel(3, 4, -10, 10, "float"),
                  Channel(4, 3, 0, 0, "unscaled byte"), Channel(5, 2, 0, 1, "reflectance", 3)});
}

// Thin wrapper over kolv_test::Run; only the interactive base pick in CompositeBaseComponent
// passes its own options, and every other run uses the default.
RunResult Export(const std::vector<std::string>& args, const RunOptions& options = RunOptions()) {
    return kolv_test::Run(kProgram, args, options);
}

// Every case writes under the same "out" name, so each case overwrites the files of the one
// before, and sizes are checked right after each run.
TEST(GsfExportChannelsProgram, AllChannelsWriteEveryFileAtItsSize) {
    TempDir dir;
    const int P = 6, L = 100;
    const GsfFixture f = SixChannels(P, L);
    const std::string in = dir.file("in.gsf");
    kolv_test::WriteGsfFixture(in, f);
    struct Case {
        std::vector<std::string> options;
        // item is bytes per pixel of the channel data files; header is the bytes written before
        // the pixels. The last case shows -mero overriding -ab: 600 pixels give 600 * 4 + 16 =
        // 2416 bytes, not 600.
        size_t item, header;
    } cases[] = {
        {{"-a"}, 4, 0}, {{"-af"}, 4, 0}, {{"-ab"}, 1, 0}, {{"-as"}, 2, 0}, {{"-ab", "-mero"}, 4, 16},
    };
    for (const Case& c : cases) {
        const std::string out = dir.file("out");
        std::vector<std::string> args = {"-i", in, "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = Export(args);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(AfterGridNotes(r.out),
                  "\nfile has 100 lines of 6 pixels\nextracting the following gsf channels:\n"
                  "0 1 2 3 4 5 \nline 50\nline 100\n100 lines processed\n");
        const size_t pixels = static_cast<size_t>(P) * L;
        for (int slot = 0; slot < 6; ++slot) {
            const std::string name = out + "." + std::to_string(slot);
            // Worked: -as gives 6 * 100 * 2 = 1200 bytes per channel file, -ab gives 600, and -a
            // or -af give 2400.
            EXPECT_EQ(std::filesystem::file_size(name), pixels * c.item + c.header) << name;
            EXPECT_TRUE(Contains(ReadFile(name + ".hdr"), "File: " + name + "\n"));
        }
        // The geometry files are float sized whatever the channel size option says (600 * 4 = 2400
        // bytes), and they get the 16-byte header only in the -mero case.
        for (const char* geometry : {"sz", "vz", "az", "lat", "lon"})
            EXPECT_EQ(std::filesystem::file_size(out + "." + geometry), pixels * 4 + c.header)
                << geometry;
        // Only the first case checks pixel values; the other cases check sizes alone.
        if (c.options[0] == "-a") {
            // Floats as decoded, for every storage type.
            for (const GsfFixtureChannel& ch : f.channels) {
                const std::vector<float> v = Floats(ReadFile(out + "." + std::to_string(ch.slot)));
                // First, a middle and last line, which is enough to catch a wrong line stride
                // without reading all 100 lines.
                for (int line : {0, 57, 99})
                    for (int p = 0; p < P; ++p)
                        ASSERT_EQ(v[static_cast<size_t>(line * P + p)], Decoded(ch, line, p))
                            << ch.slot << " " << line << " " << p;
            }
        }
    }
}

// Each run below converts one slot and compares both its data bytes and its full .hdr text, so
// every storage branch gets its exact header block.
TEST(GsfExportChannelsProgram, ConversionsAndTheirHeaderBlocks) {
    TempDir dir;
    const int P = 5, L = 2;
    const GsfFixture f = SixChannels(P, L);
    std::string bytes = kolv_test::GsfFixtureBytes(f);
    // Slot 3 becomes a channel of 180 to 330 K with chosen values.
    GsfFixture kelvin = f;
    // Slot 3 is given a 180 to 330 range, so the byte conversion has a known range to scale
    // against.
    kelvin.channels[3] = Channel(3, 4, 180, 330, "Band 31", 1);
    bytes = kolv_test::GsfFixtureBytes(kelvin);
    const float values[5] = {255.0f, 330.0f, 331.0f, 180.0f, 179.0f};
    for (int p = 0; p < P; ++p) gsf_programs_test::SetFloatPixel(bytes, kelvin, 3, 1, p, values[p]);
    const std::string in = dir.file("in.gsf");
    kolv_test::WriteFile(in, bytes);
    const std::string out = dir.file("out");
    // Builds the expected .hdr text: six lines common to every conversion, followed by the storage
    // lines that differ per branch.
    auto header = [&](int slot, const std::string& channel, const std::string& units,
                      const std::string& range, const std::string& storage) {
        return "File: " + out + "." + std::to_string(slot) + "\nChannel " + channel +
               "\nLines 2 Pixels 5\nWavelength 0.000000\nUnits: " + units +
               "\nScale range " + range + "\n" + storage;
    };

    // Bytes of the Kelvin channel: 255 K is 127, 330 K 255, 331 K wraps to 0;
    // eight lines of header with the unscaling expression.
    RunResult r = Export({"-i", in, "-o", out, "-cb", "3"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string data = ReadFile(out + ".3");
    ASSERT_EQ(data.size(), 10u);
    EXPECT_EQ(data.substr(5), std::string("\x7f\xff\x00\x00\xff", 5));
    EXPECT_EQ(ReadFile(out + ".3.hdr"),
              header(3, "Band 31", "Degree Kelvin", "Max 330.000000 Min 180.000000",
                     "Pixels written as unsigned byte values:  Unscaling expression: \n"
                     "Value = 180.000000 + Pixel * (330.000000 - 180.000000)/255.0\n"));

    // Unscaled 16-bit values written as shorts are the values themselves,
    // under a seven-line block.
    r = Export({"-i", in, "-o", out, "-cs", "0"});
    ASSERT_EQ(r.status, 0) << r.out;
    data = ReadFile(out + ".0");
    // 5 pixels by 2 lines at 2 bytes each makes 20 bytes.
    ASSERT_EQ(data.size(), 20u);
    for (int line = 0; line < L; ++line)
        for (int p = 0; p < P; ++p) {
            uint16_t v;
            // memcpy reads the short in host byte order without an unaligned access; pixel (line,
            // p) starts at byte 2 * (line * P + p).
            memcpy(&v, data.data() + 2 * (line * P + p), 2);
            EXPECT_EQ(v, kolv_test::GsfStoredValue(f.channels[0], line, p));
        }
    EXPECT_EQ(ReadFile(out + ".0.hdr"),
              header(0, "unscaled short", "None", "Max 0.000000 Min 0.000000",
                     "Pixels written as unsigned short values, no unscaling necessary\n"));

    // A scaled 16-bit channel as shorts: rescaled to 0 - 65535 by its range
    // (the difference in float, the rest in double), so its stored values
    // come back but for the rounding of the decoding.
    r = Export({"-i", in, "-o", out, "-cs", "5"});
    ASSERT_EQ(r.status, 0) << r.out;
    data = ReadFile(out + ".5");
    for (int p = 0; p < P; ++p) {
        uint16_t v;
        memcpy(&v, data.data() + 2 * (P + p), 2);
        const GsfFixtureChannel& ch = f.channels[5];
        // Recomputes the program's arithmetic step by step: a decoded value equal to min gives 0
        // and one equal to max gives 65535; trunc matches a conversion that drops the fraction.
        const double expected =
            std::trunc(static_cast<double>(Decoded(ch, 1, p) - ch.min) * 65535.0 /
                       static_cast<double>(ch.max - ch.min));
        EXPECT_EQ(v, static_cast<uint16_t>(expected)) << p;
        // The stored value before decoding may differ by at most one count after the round trip
        // through floats.
        EXPECT_NEAR(v, kolv_test::GsfStoredValue(ch, 1, p), 1.0) << p;
    }

    // -mero writes floats behind the image header whatever the option said.
    r = Export({"-i", in, "-o", out, "-mero", "-cb", "2"});
    ASSERT_EQ(r.status, 0) << r.out;
    data = ReadFile(out + ".2");
    // A 16-byte image header plus 5 * 2 floats of 4 bytes each.
    ASSERT_EQ(data.size(), 16u + 40u);
    // The first four 32-bit words: a fixed first word, then 5 pixels and 2 lines, then 1.
    EXPECT_EQ(Words(data, 4), (std::vector<int32_t>{0xABCD, 5, 2, 1}));
    const std::vector<float> floats = Floats(data, 16);
    for (int p = 0; p < P; ++p) EXPECT_EQ(floats[static_cast<size_t>(P + p)], Decoded(f.channels[2], 1, p));
    EXPECT_EQ(ReadFile(out + ".2.hdr"),
              header(2, "scaled short", "Degree Kelvin", "Max 330.000000 Min 180.000000",
                     "Pixels written as Float values, no unscaling necessary\n"));
}

// -mero_single gathers the listed channels into one .bin image, one plane per listed slot in
// listed order, which the core KOLV_Image reader must be able to load.
TEST(GsfExportChannelsProgram, SingleImageFileGathersThePlanes) {
    TempDir dir;
    const int P = 7, L = 3;
    const GsfFixture f = SixChannels(P, L);
    const std::string in = dir.file("in.gsf");
    kolv_test::WriteGsfFixture(in, f);
    const std::string out = dir.file("out");
    RunResult r = Export({"-i", in, "-o", out, "-mero_single", "-c", "1", "-c", "4"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(AfterGridNotes(r.out),
              "\nfile has 3 lines of 7 pixels\nextracting the following gsf channels:\n"
              "1 4 \n1 4 3 lines processed\n");
    KOLV_Image image;
    ASSERT_TRUE(image.ReadBinFile((out + ".bin").c_str()));
    EXPECT_EQ(image.mSize.mX, P);
    EXPECT_EQ(image.mSize.mY, L);
    ASSERT_EQ(image.mSize.mZ, 2);
    for (int plane = 0; plane < 2; ++plane) {
        // Plane 0 holds slot 1 and plane 1 holds slot 4, following the order of the -c options.
        const GsfFixtureChannel& ch = f.channels[plane == 0 ? 1 : 4];
        for (int line = 0; line < L; ++line)
            for (int p = 0; p < P; ++p)
                EXPECT_EQ(image.GetPixel(KOLV_Point(p, line, plane)), Decoded(ch, line, p));
    }
    for (const char* slot : {"1", "4"}) {
        KOLV_Image one;
        // The per-slot files stay readable as single-plane images of their own.
        ASSERT_TRUE(one.ReadBinFile((out + "." + slot).c_str()));
        EXPECT_EQ(one.mSize.mZ, 1);
    }
    const std::string blocks = ReadFile(out + ".1.hdr") + ReadFile(out + ".4.hdr");
    // The gathered .hdr is the per-slot blocks joined in listed order.
    EXPECT_EQ(ReadFile(out + ".hdr"), blocks);
    // Seven lines per float block times two blocks makes 14 newlines.
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), '\n'), 14);

    // A listed slot that is not there: nothing is written.
    TempDir empty;
    const std::string missing = empty.file("out");
    r = Export({"-i", in, "-o", missing, "-mero_single", "-c", "1", "-c", "7"});
    // Slot 7 is checked before anything is written, so even the valid slot 1 leaves no file
    // behind.
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Contains(r.out, "Error: channel 7 is not present in " + in + "\n"));
    EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
    // Without the gathered file it gets its empty files.
    r = Export({"-i", in, "-o", missing, "-mero", "-c", "7"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(std::filesystem::file_size(missing + ".7"), 16u);
    EXPECT_TRUE(Contains(ReadFile(missing + ".7.hdr"), "File: " + missing + ".7\n"));
}

// Two components: the first is 4 x 2 at 1000 m, the second 8 x 4 at 500 m. Channels of the second
// component are numbered after those of the first, so slot 1 here is the 500 m channel.
TEST(GsfExportChannelsProgram, CompositeBaseComponent) {
    TempDir dir;
    const GsfFixture km = Plain(4, 2, 1000.0f, {Channel(0, 4, 0, 10, "km")});
    const GsfFixture half = Plain(8, 4, 500.0f, {Channel(0, 4, 0, 10, "half")});
    const std::string in = dir.file("composite.gsf");
    kolv_test::WriteFile(in, gsf_programs_test::Composite(km, half, 0));
    const std::string out = dir.file("out");
    const std::string list =
        "The GSF file is a composite with 2 Components:\n"
        "component 1: spatial resolution 1000.000000 meters(default)\n"
        "component 2: spatial resolution 500.000000 meters\n"
        "Enter component number to use as basis for output resolution ";

    // -base wins over -pick_base: nothing is asked.
    RunResult r = Export({"-i", in, "-o", out, "-pick_base", "-base", "2", "-c", "1"});
    ASSERT_EQ(r.status, 0) << r.out;
    // rfind(text, 0) == 0 means the output begins with that text, so no component list was printed
    // before it.
    EXPECT_EQ(r.out.rfind("using component 2 with spatial resolution 500.000000\n", 0), 0u) << r.out;
    // Base 2 gives the 8 x 4 grid of the 500 m component, written as 4-byte floats: 128 bytes.
    EXPECT_EQ(std::filesystem::file_size(out + ".1"), 8u * 4u * 4u);

    RunOptions answer;
    // "5" is out of range and brings the error and a second prompt; "2" is then accepted.
    answer.input = "5\n2\n";
    r = Export({"-i", in, "-o", out, "-pick_base", "-c", "0"}, answer);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind(list + "Error: invalid component number\n" +
                              "Enter component number to use as basis for output resolution " +
                              "using component 2 with spatial resolution 500.000000\n",
                          0),
              0u)
        << r.out;

    // Without -base or -pick_base, component 1 is the base: 4 * 2 * 4 = 32 bytes.
    r = Export({"-i", in, "-o", out, "-c", "0"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(std::filesystem::file_size(out + ".0"), 4u * 2u * 4u);

    // Components are numbered from 1, so both 3 and 0 are outside 1 to 2 and are refused before
    // any work.
    r = Export({"-i", in, "-o", out, "-base", "3", "-c", "0"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Error: invalid Base component 3\n");
    r = Export({"-i", in, "-o", out, "-base", "0", "-c", "0"});
    EXPECT_EQ(r.out, "Error: invalid Base component 0\n");
    // No answer on input: the list and prompt are printed, then the refusal.
    r = Export({"-i", in, "-o", out, "-pick_base", "-c", "0"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, list + "\nError: no component number given\n");
}

// A finer component that ends before the base does: the image files
// announce the rows they hold, and the gathered planes lie where their
// height says.
TEST(GsfExportChannelsProgram, ShortComponentGivesHonestImageFiles) {
    // At 500 m, 5 lines cover only 2 full 1000 m lines, so the output keeps 2 of the base
    // component's 3 lines.
    TempDir dir;
    const GsfFixture km = Plain(4, 3, 1000.0f, {Channel(0, 4, 0, 10, "km 0"), Channel(1, 4, 0, 10, "km 1")});
    const GsfFixture half = Plain(8, 5, 500.0f, {Channel(0, 4, -20, 20, "half")});
    const std::string in = dir.file("composite.gsf");
    kolv_test::WriteFile(in, gsf_programs_test::Composite(km, half, 0));
    const std::string out = dir.file("out");
    // -ll adds the lat and lon files, so the geometry files are checked for the shortened height
    // too.
    RunResult r = Export({"-i", in, "-o", out, "-mero_single", "-c", "0", "-c", "2", "-ll"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "\n0 2 2 lines processed\n")) << r.out;
    for (const char* name : {".0", ".2", ".lat"}) {
        const std::string bytes = ReadFile(out + name);
        // The headers announce 2 lines, matching the 4 * 2 floats that follow, not the base
        // component's 3.
        EXPECT_EQ(Words(bytes, 4), (std::vector<int32_t>{0xABCD, 4, 2, 1})) << name;
        EXPECT_EQ(bytes.size(), 16u + 4u * 2u * 4u) << name;
    }
    KOLV_Image image;
    ASSERT_TRUE(image.ReadBinFile((out + ".bin").c_str()));
    EXPECT_EQ(image.mSize.mY, 2);
    ASSERT_EQ(image.mSize.mZ, 2);
    EXPECT_EQ(image.GetPixel(KOLV_Point(3, 1, 0)), Decoded(km.channels[0], 1, 3));
    // The 500 m channel as means of 2 x 2 blocks.
    const float mean = (Decoded(half.channels[0], 2, 6) + Decoded(half.channels[0], 2, 7) +
                        Decoded(half.channels[0], 3, 6) + Decoded(half.channels[0], 3, 7)) /
                       4.0f;
    // FLOAT_EQ tolerates the few-ulp difference that another order of summing could give.
    EXPECT_FLOAT_EQ(image.GetPixel(KOLV_Point(3, 1, 1)), mean);
}

// A slot listed twice at one size writes the same files twice over: two
// identical planes, each announced.  At two sizes its one data file would
// hold either, so that is refused.
TEST(GsfExportChannelsProgram, ASlotListedTwice) {
    TempDir dir;
    const int P = 5, L = 3;
    const GsfFixture f = SixChannels(P, L);
    const std::string in = dir.file("in.gsf");
    kolv_test::WriteGsfFixture(in, f);
    const std::string once = dir.file("once"), twice = dir.file("twice");
    RunResult r = Export({"-i", in, "-o", once, "-cb", "2"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = Export({"-i", in, "-o", twice, "-cb", "2", "-cb", "2"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "extracting the following gsf channels:\n2 2 \n")) << r.out;
    EXPECT_EQ(ReadFile(twice + ".2"), ReadFile(once + ".2"));
    // 15 bytes, not 30: the second write replaces the first, so the file holds one copy.
    EXPECT_EQ(std::filesystem::file_size(twice + ".2"), size_t(P * L));

    // Slot 3 is listed twice around slot 1, which gives three planes: 3, 1, 3.
    r = Export({"-i", in, "-o", twice, "-mero_single", "-c", "3", "-c", "1", "-c", "3"});
    ASSERT_EQ(r.status, 0) << r.out;
    KOLV_Image image;
    ASSERT_TRUE(image.ReadBinFile((twice + ".bin").c_str()));
    ASSERT_EQ(image.mSize.mZ, 3);
    for (int line = 0; line < L; ++line)
        for (int p = 0; p < P; ++p) {
            EXPECT_EQ(image.GetPixel(KOLV_Point(p, line, 0)), Decoded(f.channels[3], line, p));
            EXPECT_EQ(image.GetPixel(KOLV_Point(p, line, 1)), Decoded(f.channels[1], line, p));
            EXPECT_EQ(image.GetPixel(KOLV_Point(p, line, 2)), Decoded(f.channels[3], line, p));
        }
    EXPECT_EQ(ReadFile(twice + ".hdr"),
              ReadFile(twice + ".3.hdr") + ReadFile(twice + ".1.hdr") + ReadFile(twice + ".3.hdr"));

    // Both cases ask for slot 2 at more than one size, and both must be refused before any file is
    // made.
    for (const std::vector<std::string>& sizes :
         {std::vector<std::string>{"-cb", "2", "-cs", "2"}, {"-c", "2", "-cf", "2", "-cb", "2"}}) {
        TempDir refused;
        std::vector<std::string> args = {"-i", in, "-o", refused.file("out")};
        args.insert(args.end(), sizes.begin(), sizes.end());
        r = Export(args);
        EXPECT_EQ(r.status, 255) << sizes[1];
        EXPECT_EQ(r.out.rfind("\nUsage: ", 0), 0u);
        EXPECT_TRUE(std::filesystem::is_empty(refused.path()));
    }
    // With -mero every size is written as floats: a slot listed at two
    // sizes is a slot listed twice at one, wherever -mero stands.
    r = Export({"-i", in, "-o", once, "-mero", "-c", "2", "-c", "2"});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const std::vector<std::string>& sizes :
         {std::vector<std::string>{"-mero", "-cs", "2", "-c", "2"}, {"-cs", "2", "-cb", "2", "-mero"}}) {
        TempDir accepted;
        std::vector<std::string> args = {"-i", in, "-o", accepted.file("out")};
        args.insert(args.end(), sizes.begin(), sizes.end());
        r = Export(args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(ReadFile(accepted.file("out.2")), ReadFile(once + ".2"));
        std::string header = ReadFile(once + ".2.hdr");
        // The header names its own output path, so that name is swapped in before the blocks are
        // compared.
        header.replace(header.find(once), once.size(), accepted.file("out"));
        EXPECT_EQ(ReadFile(accepted.file("out.2.hdr")), header);
    }
}

// The refused argument lists: none at all, no channel, no output, slot 1 at two sizes, and slot
// 1000. Each must print the full usage text.
TEST(GsfExportChannelsProgram, RefusalsAndWriteFailures) {
    TempDir dir;
    const std::string in = dir.file("in.gsf");
    kolv_test::WriteGsfFixture(in, SixChannels(4, 2));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"-i", in, "-o", dir.file("o")}, {"-i", in, "-c", "1"},
          {"-i", in, "-o", dir.file("o"), "-cb", "1", "-cs", "1"},
          {"-i", in, "-o", dir.file("o"), "-c", "1000"}}) {
        RunResult r = Export(args);
        EXPECT_EQ(r.status, 255) << args.size();
        EXPECT_EQ(r.out.rfind("\nUsage: ", 0), 0u);
        EXPECT_TRUE(Contains(r.out,
                             "\n    -pick_base          print input composite file info and "
                             "interactively pick base component\n"
                             "\n Note:  files with .hdr extension will be created for each "
                             "output channel.\n"));
    }
    // An input that cannot be opened is reported with its name.
    RunResult r = Export({"-i", dir.file("none.gsf"), "-o", dir.file("o"), "-c", "1"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Contains(r.out, "Cannot open input GSF file " + dir.file("none.gsf") + "\n"));

    // The missing directory makes the first output file, .1, impossible to create.
    const std::string nowhere = dir.file("no/such/out");
    r = Export({"-i", in, "-o", nowhere, "-c", "1"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Contains(r.out, "Error: cannot create output file " + nowhere + ".1\n"));

    // A full disk: the data file, then an angle file.
    if (access("/dev/full", W_OK) == 0) {
        const std::string out = dir.file("full");
        std::filesystem::create_symlink("/dev/full", out + ".2");
        r = Export({"-i", in, "-o", out, "-c", "2"});
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(Contains(r.out, "Error: cannot write output file " + out + ".2\n")) << r.out;
        std::filesystem::create_symlink("/dev/full", out + ".lat");
        // The .2 link is still present but unused here; slot 1 as shorts is written, and the
        // failure comes at the .lat file.
        r = Export({"-i", in, "-o", out, "-cs", "1", "-ll"});
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(Contains(r.out, "Error: cannot write output file " + out + ".lat\n")) << r.out;
    }
}

// A run that fails part way removes every file it wrote, also one that an
// earlier run had left under the same name; other files stay.
TEST(GsfExportChannelsProgram, AFailedRunLeavesNoFiles) {
    TempDir source;
    const std::string in = source.file("in.gsf");
    // Worked limits: 200 * 40 floats are 32000 bytes, over the 20000 limit. Shorts (16000) and
    // bytes (8000) fit, so in the -cs and -ab cases the failure falls on a float file written
    // later in the run.
    kolv_test::WriteGsfFixture(in, SixChannels(200, 40));
    const std::vector<std::vector<std::string>> cases = {
        {"-c", "3", "-cs", "2", "-ll"},
        {"-mero_single", "-c", "3", "-c", "0"},
        {"-ab"},
    };
    for (const std::vector<std::string>& options : cases) {
        SCOPED_TRACE(options[0]);
        TempDir dir;
        const std::string out = dir.file("out");
        kolv_test::WriteFile(dir.file("keep.txt"), "other");
        kolv_test::WriteFile(out + ".3", "an earlier run's");
        std::vector<std::string> args = {"-i", in, "-o", out};
        args.insert(args.end(), options.begin(), options.end());
        // 200 x 40 floats are 32000 bytes.
        const RunResult r = gsf_programs_test::RunWithFileSizeLimit(kProgram, args, 20000);
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(Contains(r.out, "Error: cannot write output file " + out + ".")) << r.out;
        // Only the unrelated file survives; the pre-existing out.3 goes too.
        EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>{"keep.txt"});
    }
}

// Memory that runs out anywhere in a run leaves none of its files, as a
// failed write does, also where the run ends in the memory handler rather
// than through its return.
TEST(GsfExportChannelsProgram, MemoryThatRunsOutLeavesNoFiles) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build reserves more address space than the limit allows.
    GTEST_SKIP() << "needs an address-space limit (ulimit -v), under which the sanitizer "
                    "build cannot start";
#else
    TempDir dir;
    kolv_test::WriteGsfFixture(dir.file("in.gsf"), SixChannels(256, 64));
    // Relative names are resolved in dir.path(), and the helper expects the program's memory
    // message at each failure point.
    gsf_programs_test::CheckMemoryFailuresLeaveNoOutput(
        kProgram, {"-i", "in.gsf", "-o", "exp", "-cf", "3", "-c", "1", "-mero_single", "-ll"},
        dir.path(), "gsf_export_channels: cannot allocate memory\n");
#endif
}

}  // namespace

namespace {

// A damaged file can name angle channels it does not hold: it opens, but the
// library has no angles for its lines.  Asking for the angles must end with a
// message, not with a read through the missing lines.
TEST(GsfExportChannelsProgram, AnglesTheFileDoesNotHoldAreRefused) {
    TempDir dir;
    GsfFixture f = Plain(4, 3, 1000.0f, {Channel(0, 4, 0, 0, "a"), Channel(1, 4, 0, 0, "b")});
    // Angle channels 5 to 7 are named, but only slots 0 and 1 exist.
    f.solarZenithChannel = 5;
    f.viewingZenithChannel = 6;
    f.azimuthChannel = 7;
    const std::string in = dir.file("in.gsf");
    kolv_test::WriteGsfFixture(in, f);
    // -a asks for the angle files along with the channels, which reaches the missing angles.
    RunResult r = Export({"-i", in, "-o", dir.file("out"), "-a"});
    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_TRUE(Contains(r.out, "Error: GSF file " + in + " holds no angles for line 1\n")) << r.out;
    // Channels alone still export.
    r = Export({"-i", in, "-o", dir.file("only"), "-c", "0"});
    EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace

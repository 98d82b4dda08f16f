#include "GsfCombine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "GsfPrograms.h"
#include "KOLV_SameFile.h"

namespace gsf_combine {

namespace {

const int kProgressInterval = 50;

// ---------------------------------------------------------------------------
// Command line

enum class Expect {
    Nothing,
    Input,
    BaseInput,
    Output,
    Mero,
    MeroLabel,
    MeroPrepend,
    MeroHeader,
    FeatureHeader,
    Lut,
    BaseComponent,
    Flag,
};

struct ValueOption {
    const char* name;
    Expect expect;
};
const ValueOption kValueOptions[] = {
    {"-i", Expect::Input},
    {"-o", Expect::Output},
    {"-ib", Expect::BaseInput},
    {"-mero", Expect::Mero},
    {"-mero_label", Expect::MeroLabel},
    {"-mero_prepend", Expect::MeroPrepend},
    {"-mero_hdr", Expect::MeroHeader},
    {"-feat_hdr", Expect::FeatureHeader},
    {"-mero_lut", Expect::Lut},
    {"-bc", Expect::BaseComponent},
};

struct FlagOption {
    const char* name;
    void (*set)(CommandLineInfo&);
};
const FlagOption kFlagOptions[] = {
    {"-mero_lut_cc", [](CommandLineInfo& i) { i.ColorCube = 1; }},
    {"-multi_res", [](CommandLineInfo& i) { i.Composite = 1; }},
    {"-same_res", [](CommandLineInfo& i) { i.Composite = 0; }},
    {"-overwrite", [](CommandLineInfo& i) { i.OverwritePrompt = 0; }},
};

// Only -multi_res, -same_res and -overwrite take repeats of themselves.
bool Repeats(const FlagOption* flag) { return strcmp(flag->name, "-mero_lut_cc") != 0; }

bool AddInput(CommandLineInfo& info, const char* word, bool* tooMany) {
    if (*tooMany) return false;
    if (info.NumInputs >= GSF_COMBINE_MAX_INPUTS) {
        printf("error: more than %d input files\n", GSF_COMBINE_MAX_INPUTS);
        info.UsageError = 1;
        *tooMany = true;
        return false;
    }
    info.InputFiles.push_back(word);
    ++info.NumInputs;
    return true;
}

// ---------------------------------------------------------------------------
// LUT definition files

bool AllSpaces(const std::string& line) {
    for (char c : line)
        if (!isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

// A colour in the table's units to a byte: the truncated scaled value's low
// 8 bits (a value just above the range wraps to 0).
int ColourByte(float value, float min, float max) {
    return static_cast<unsigned char>(
        static_cast<unsigned>(GsfTruncate((value - min) / (max - min) * 255.0f)));
}

bool ParseRange(const std::string& line, float* min, float* max) {
    return sscanf(line.c_str(), "%f %f", min, max) == 2;
}

bool ParseCount(const std::string& line, int* count) {
    return sscanf(line.c_str(), "%d", count) == 1 && *count >= 0 && *count <= INT16_MAX;
}

// "R G B index : label": the numbers before the first colon, the label after
// it with leading blanks and colons skipped; no colon, no label.
bool ParseEntry(const std::string& line, float rgb[3], int* index, std::string* label) {
    const size_t colon = line.find(':');
    const std::string numbers = line.substr(0, colon);
    if (sscanf(numbers.c_str(), "%f %f %f %d", &rgb[0], &rgb[1], &rgb[2], index) != 4)
        return false;
    label->clear();
    if (colon == std::string::npos) return true;
    size_t start = colon + 1;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t' || line[start] == ':'))
        ++start;
    *label = line.substr(start);
    return true;
}

GSFLut* LutParseError(FILE* f, int line) {
    printf("error parsing LUT file line %d\n", line);
    fclose(f);
    return nullptr;
}

// ---------------------------------------------------------------------------
// The image bands

// The bands of the image binary file, one descriptor per band, each reading
// its band's rows in order, a block of rows at a time into a buffer of its
// own from which the rows are handed out as they are (no copy).  The file's
// byte order is its own: opening GSF files does not change it.
class MeroBands {
public:
    ~MeroBands() {
        for (const Band& b : mBands) close(b.fd);
    }
    int Count() const { return mHeader.depth; }
    const GsfImageHeader& header() const { return mHeader; }

    void SetHeader(const GsfImageHeader& header) {
        mHeader = header;
        // 64 KiB of rows per band, less for many bands; one row at least.
        // Larger blocks save few system calls but cost fresh pages, and a
        // fresh page costs more than a read.
        const size_t rowBytes = RowFloats() * sizeof(float);
        const size_t depth = static_cast<size_t>(header.depth > 0 ? header.depth : 1);
        const size_t budget = std::min<size_t>(1 << 16, (size_t{1} << 22) / depth);
        mBlockRows = std::max<size_t>(1, budget / rowBytes);
    }

    // Opens band b at its first row; false when the file does not open.
    bool Open(const char* path, int band) {
        const int fd = open(path, O_RDONLY);
        if (fd < 0) return false;
        mBands.push_back(Band{fd});
        if (lseek(fd, static_cast<off_t>(GsfImageRowOffset(mHeader, band, 0)), SEEK_SET) < 0)
            mFailed = true;
        return true;
    }

    // The band's next row, to be used (and changed) until the next call for
    // the band; none when the file ends early.
    float* ReadRow(int band) {
        if (mFailed) return nullptr;
        // Left unset: every row is read before it is handed out.
        if (!mRows) mRows.reset(new float[mBands.size() * mBlockRows * RowFloats()]);
        Band& b = mBands[static_cast<size_t>(band)];
        if (b.next == b.held) {
            const size_t left = static_cast<size_t>(mHeader.height) - b.done;
            b.held = FileRead(BlockOf(band), RowFloats(), std::min(mBlockRows, left), b.fd);
            b.next = 0;
            if (b.held == 0) return nullptr;
        }
        ++b.done;
        return BlockOf(band) + RowFloats() * b.next++;
    }

private:
    struct Band {
        int fd = -1;
        size_t held = 0;  // whole rows in the block
        size_t next = 0;  // the next of them to hand out
        size_t done = 0;  // rows of the band handed out
    };

    size_t RowFloats() const { return static_cast<size_t>(mHeader.width > 0 ? mHeader.width : 0); }
    float* BlockOf(int band) {
        return mRows.get() + static_cast<size_t>(band) * mBlockRows * RowFloats();
    }

    // Reads up to `rows` rows of `width` floats, each byte-reversed when the
    // file is of the other byte order; the number of whole rows read.
    size_t FileRead(float* buffer, size_t width, size_t rows, int fd) {
        const size_t wanted = width * rows * sizeof(float);
        char* to = reinterpret_cast<char*>(buffer);
        size_t got = 0;
        while (got < wanted) {
            const ssize_t n = read(fd, to + got, wanted - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        const size_t whole = got / (width * sizeof(float));
        if (mHeader.swapped) SwapItemBytes(buffer, sizeof(float), whole * width);
        return whole;
    }

    GsfImageHeader mHeader;
    std::vector<Band> mBands;
    size_t mBlockRows = 1;
    std::unique_ptr<float[]> mRows;  // the blocks of every band, in one piece
    bool mFailed = false;
};

// The class list of a feature file's header; 0, or the exit status after a
// message.
int ReadClassList(const char* path, std::vector<int>* classes) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        printf("cannot read gsf_feature header file %s\n", path);
        return -1;
    }
    static GSFFeatureParameters block;
    GSFFeatureReadHeader(f, &block);
    fclose(f);
    const bool found = FindClassList(block, classes);
    GSFFreeParameterStruct(&block);
    if (!found) {
        printf("Error: no ARFF_TO_GSF class list in %s\n", path);
        return -1;
    }
    return 0;
}

// Adds the bands as channels of the write handle above its highest present
// slot.  0, or the exit status after a message.
int AddImageBands(const CommandLineInfo& info, _GSFType* read, _GSFType* write, MeroBands& bands,
                  std::vector<int>* slots, std::vector<int>* classes, bool* remap) {
    const char* image = info.MeroFile;
    GsfImageHeader header;
    switch (GsfReadImageHeader(image, &header)) {
        case GsfImageCheck::CannotOpen:
            printf("Error: cannot open MeRo file %s\n", image);
            return -1;
        case GsfImageCheck::Bad:
            printf("Error: MeRo file %s is truncated or not an image binary file\n", image);
            return -1;
        case GsfImageCheck::Ok:
            break;
    }
    const int pixels = GSFFetchNumberOfPixels(read);
    const int lines = GSFFetchNumberOfLines(read);
    if (header.width != pixels || header.height != lines) {
        printf("Error:  size mismatch:  GSF lines %d pix %d, MeRo lines %d pix %d\n", lines,
               pixels, header.height, header.width);
        return -2;
    }
    bands.SetHeader(header);
    for (int b = 0; b < header.depth; ++b) {
        if (!bands.Open(image, b)) {
            printf("Error: cannot open MeRo file %s, channel %d\n", image, b);
            return -1;
        }
    }

    int highest = -1;
    for (int slot = GSF_MAX_CHANNELS - 1; slot >= 0 && highest < 0; --slot)
        if (GSFIsChannelPresent(read, slot)) highest = slot;
    if (highest < 0 || GSF_MAX_CHANNELS - 1 - highest < header.depth) {
        printf("Could not find enough unused GSF channels in file\n");
        return -1;
    }
    // A file with fewer channel records than the new slots need is written
    // with every record.
    if (highest + header.depth >= write->NumChannels) write->NumChannels = GSF_MAX_CHANNELS;

    FILE* labels = nullptr;
    if (info.MeroHeaderFile) {
        labels = fopen(info.MeroHeaderFile, "rb");
        if (!labels) {
            printf("Error: cannot open MeRo file %s\n", info.MeroHeaderFile);
            return -1;
        }
    }
    std::unique_ptr<FILE, int (*)(FILE*)> labelsCloser(labels, fclose);

    const bool lutChannels = info.LutFile || info.ColorCube;
    *remap = false;
    for (int b = 0; b < header.depth; ++b) {
        const int slot = highest + 1 + b;
        std::string label = info.MeroPrepend ? info.MeroPrepend : "";
        if (labels) {
            std::string text;
            switch (GsfReadChannelHeaderLabel(labels, &text)) {
                case GsfHeaderRead::EndsEarly:
                    printf("Error: channel header file %s ends early\n", info.MeroHeaderFile);
                    return -1;
                case GsfHeaderRead::NoBlank:
                    printf("error reading header file\n");
                    return -1;
                case GsfHeaderRead::Label:
                    label += text;
                    break;
            }
        } else {
            const char* name = info.MeroLabel ? info.MeroLabel : image;
            label += name;
            if (header.depth > 1) label += " channel " + std::to_string(b + 1);
        }
        if (lutChannels) {
            GSFLut* lut = info.ColorCube ? AppendColorCubeLUT(write) : ReadLUT(info.LutFile, write);
            if (!lut) return -1;
            GSFAddLUTChannel(write, slot, 0.0f, 0.0f, GSF_UNSCALED_SHORT, 16, label.c_str(),
                             lut->Label);
            if (info.FeatureHeaderFile && !*remap) {
                const int status = ReadClassList(info.FeatureHeaderFile, classes);
                if (status != 0) return status;
                *remap = true;
            }
            if (*remap) {
                printf("%d classes:", static_cast<int>(classes->size()));
                for (int c : *classes) printf(" %d", c);
                printf("\n");
            }
        } else {
            GSFAddSpecialChannel(write, slot, 0.0f, 0.0f, GSF_FLOAT, 32, label.c_str(),
                                 "MeRo processed imagery");
        }
        slots->push_back(slot);
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Command line

void ProcessCommandLine(int argc, char** argv, CommandLineInfo& info) {
    info.ArgCount = argc;
    info.ArgVector = argv;
    Expect expect = Expect::Nothing;
    const FlagOption* flag = nullptr;
    bool tooMany = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        const ValueOption* value = nullptr;
        for (const ValueOption& o : kValueOptions)
            if (strcmp(word, o.name) == 0) value = &o;
        if (value) {
            expect = value->expect;
            continue;
        }
        const FlagOption* named = nullptr;
        for (const FlagOption& o : kFlagOptions)
            if (strcmp(word, o.name) == 0) named = &o;
        if (named) {
            named->set(info);
            flag = named;
            expect = Repeats(named) ? Expect::Flag : Expect::Nothing;
            continue;
        }
        switch (expect) {
            case Expect::Nothing:
                info.UsageError = 1;
                break;
            case Expect::Input:
                AddInput(info, word, &tooMany);
                break;
            case Expect::BaseInput:
                if (AddInput(info, word, &tooMany)) info.BaseInput = info.NumInputs - 1;
                break;
            case Expect::Output:
                info.OutputFile = word;
                break;
            case Expect::Mero:
                info.MeroFile = word;
                info.MeroFlag = 1;
                info.Composite = 0;
                break;
            case Expect::MeroLabel:
                info.MeroLabel = word;
                break;
            case Expect::MeroPrepend:
                info.MeroPrepend = word;
                break;
            case Expect::MeroHeader:
                info.MeroHeaderFile = word;
                break;
            case Expect::FeatureHeader:
                info.FeatureHeaderFile = word;
                break;
            case Expect::Lut:
                info.LutFile = word;
                break;
            case Expect::BaseComponent:
                if (!GsfParseInt(word, &info.BaseComponent)) info.UsageError = 1;
                break;
            case Expect::Flag:
                flag->set(info);
                break;
        }
        // Flags and -ib stay open for more words.
        if (expect != Expect::Flag && expect != Expect::BaseInput) expect = Expect::Nothing;
    }
    if (info.Composite && info.MeroFlag) {
        printf("Error:  cannot generate composite output using MeRo input file\n");
        info.UsageError = 1;
    }
    if (info.FeatureHeaderFile && !info.LutFile && !info.ColorCube) {
        printf("Error:  -feat_hdr needs -mero_lut or -mero_lut_cc\n");
        info.UsageError = 1;
    }
    if (info.NumInputs == 0 || !info.OutputFile) info.UsageError = 1;
}

void PrintCommandLineOptions(const char* program) {
    printf("\n");
    printf("Usage: %s [-i | -ib <GSF input file> (may have several -i entries)] "
           "[-o <GSF output file name>] [-multi_res | -same_res ] [-bc <base component>]\n",
           program);
    printf("\n");
    printf("Required parameters:\n");
    printf("    -i <GSF input file>         input file (up to 20; may be given several times)\n");
    printf("    -o <GSF output file name>   output file\n");
    printf("Optional parameters:\n");
    printf("    -ib <GSF input file>        input file whose resolution is the base\n");
    printf("                                (default: the first input)\n");
    printf("    -bc <base component>        component (from 0) of a composite base input\n");
    printf("                                that is the base of the composite output\n");
    printf("    -multi_res                  write a composite multi-resolution file (default)\n");
    printf("    -same_res                   write one file at the resolution of the base input\n");
    printf("    -overwrite                  replace an existing output file without asking;\n");
    printf("                                a failed run removes its output, so the file\n");
    printf("                                replaced is gone either way\n");
    printf("    -mero <image binary file>   add the bands of a MeRo image binary file as\n");
    printf("                                channels (selects -same_res)\n");
    printf("    -mero_label <label>         label of the new channels (default: the image\n");
    printf("                                file name)\n");
    printf("    -mero_prepend <text>        text put before every new channel label\n");
    printf("    -mero_hdr <header file>     take the new channel labels from a channel\n");
    printf("                                header file of gsf_export_channels\n");
    printf("    -mero_lut <LUT file>        add the bands as look-up-table channels with the\n");
    printf("                                tables of a LUT definition file\n");
    printf("    -mero_lut_cc                add the bands as look-up-table channels with the\n");
    printf("                                colour cube LUT\n");
    printf("    -feat_hdr <feature file>    remap the image values through the class list of\n");
    printf("                                a GSF feature file header (with -mero_lut or\n");
    printf("                                -mero_lut_cc)\n");
    printf("\n");
}

// ---------------------------------------------------------------------------
// LUT definition files and the colour cube

int ReadLutLine(FILE* stream, std::string* line) {
    if (!GsfReadTextLine(stream, line)) return -1;
    if (line->empty() || (*line)[0] == '#' || AllSpaces(*line)) return 0;
    return static_cast<int>(line->size() < INT_MAX ? line->size() : INT_MAX);
}

GSFLut* ReadLUT(const char* path, _GSFType* gsf) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        printf("Cannot open LUT definition file %s\n", path);
        return nullptr;
    }
    int key = 0;
    for (GSFLut* lut = GSFFetchFirstLut(gsf); lut; lut = GSFFetchNextLut(lut))
        lut->Key = static_cast<int16_t>(key++);
    if (key == 0) key = 1;

    GSFLut* last = nullptr;
    int lineNumber = 0;  // the line read last, or the read that found the end
    std::string line;
    while (true) {
        ++lineNumber;
        const int kind = ReadLutLine(f, &line);
        if (kind < 0) break;
        if (kind == 0) continue;
        const std::string name = line;
        float min = 0.0f, max = 0.0f;
        ++lineNumber;
        if (ReadLutLine(f, &line) < 0 || !ParseRange(line, &min, &max) || max == min)
            return LutParseError(f, lineNumber);
        int count = 0;
        ++lineNumber;
        if (ReadLutLine(f, &line) < 0 || !ParseCount(line, &count))
            return LutParseError(f, lineNumber);
        // Keys and the number of LUTs are 16-bit fields of the file: a table
        // beyond them would be written as a negative key or count, and the
        // output could not be read back.
        if (key > INT16_MAX || GSFFetchNumLuts(gsf) >= INT16_MAX)
            return LutParseError(f, lineNumber);
        GSFLut* lut = GSFAddLUT(gsf, key++, count, name.c_str());
        if (!lut) return LutParseError(f, lineNumber);
        for (int entry = 0; entry < count;) {
            ++lineNumber;
            const int entryKind = ReadLutLine(f, &line);
            if (entryKind < 0) return LutParseError(f, lineNumber);
            if (entryKind == 0) continue;
            float rgb[3];
            int index = 0;
            std::string label;
            if (!ParseEntry(line, rgb, &index, &label)) return LutParseError(f, lineNumber);
            GSFLoadLUTEntry(lut, index, ColourByte(rgb[0], min, max),
                            ColourByte(rgb[1], min, max), ColourByte(rgb[2], min, max),
                            label.c_str());
            ++entry;
        }
        last = lut;
    }
    // A file without a single table gives the new channel no colours.
    if (!last) return LutParseError(f, lineNumber);
    fclose(f);
    return last;
}

GSFLut* AppendColorCubeLUT(_GSFType* gsf) {
    const int kEntries = 194;
    GSFLut* lastLut = nullptr;
    int largest = -1;
    for (GSFLut* lut = GSFFetchFirstLut(gsf); lut; lut = GSFFetchNextLut(lut)) {
        lastLut = lut;
        if (lut->Key > largest) largest = lut->Key;
    }
    auto taken = [gsf](int key) {
        for (GSFLut* lut = GSFFetchFirstLut(gsf); lut; lut = GSFFetchNextLut(lut))
            if (lut->Key == key) return true;
        return false;
    };
    int key = lastLut ? lastLut->Key + 1 : 0;
    if (lastLut && (key > INT16_MAX || taken(key))) key = largest + 1;
    if (key > INT16_MAX) {
        // The largest possible key is in use: the smallest free one instead.
        key = 0;
        while (taken(key)) ++key;
    }
    GSFLut* cube = GSFAddLUT(gsf, key, kEntries, "Color Cube LUT");
    if (!cube) return nullptr;

    int rgb[96][3];
    int n = 0;
    auto put = [&](int r, int g, int b) {
        rgb[n][0] = r;
        rgb[n][1] = g;
        rgb[n][2] = b;
        ++n;
    };
    for (int v = 127; v <= 239; v += 16) put(v, 0, 0);
    for (int v = 127; v <= 239; v += 16) put(0, v, 0);
    for (int v = 127; v <= 239; v += 16) put(0, 0, v);
    for (int v = 127; v <= 239; v += 16) put(v, v, 0);
    for (int v = 127; v <= 239; v += 16) put(v, 0, v);
    for (int v = 127; v <= 239; v += 16) put(0, v, v);
    for (int v = 127; v <= 239; v += 16) put(v, v, v);
    for (int k = 0; k < 8; ++k) put(255 - 8 * k, 255 - 16 * k, 255);
    for (int v = 64; v <= 176; v += 16) put(255, v, 289 - v);
    for (int v = 191; v >= 79; v -= 16) put(255, v, v - 64);
    for (int v = 84; v <= 196; v += 16) put(173, v, v - 52);
    for (int v = 64; v <= 176; v += 16) put(v, 168, v + 26);

    char label[32];
    snprintf(label, sizeof label, "LUT Entry %d", 0);
    GSFLoadLUTEntry(cube, 0, 0, 0, 0, label);
    for (int index = 1; index <= 192; ++index) {
        const int* c = rgb[(index - 1) % 96];
        snprintf(label, sizeof label, "LUT Entry %d", index);
        GSFLoadLUTEntry(cube, index, c[0], c[1], c[2], label);
    }
    return cube;
}

// ---------------------------------------------------------------------------
// Class lists

bool FindClassList(const GSFFeatureParameters& block, std::vector<int>* classes) {
    const CommandStruct* comment = block.Comments.Head;
    while (comment && !(comment->Label && strstr(comment->Label, "ARFF_TO_GSF")))
        comment = comment->Next;
    if (!comment) return false;
    const char* at = comment->Label;
    auto word = [&at](std::string* out) {
        while (*at && isspace(static_cast<unsigned char>(*at))) ++at;
        const char* start = at;
        while (*at && !isspace(static_cast<unsigned char>(*at))) ++at;
        out->assign(start, static_cast<size_t>(at - start));
        return !out->empty();
    };
    std::string text;
    int count = 0;
    if (!word(&text) || !word(&text) || !GsfParseInt(text.c_str(), &count) || count < 0)
        return false;
    classes->clear();
    for (int k = 0; k < count; ++k) {
        int value = 0;
        if (!word(&text) || !GsfParseInt(text.c_str(), &value)) return false;
        classes->push_back(value);
    }
    return true;
}

long ApplyClassList(const std::vector<int>& classes, float* values, int count) {
    long outside = 0;
    const long n = static_cast<long>(classes.size());
    for (int p = 0; p < count; ++p) {
        const float v = values[p];
        const int index = GsfTruncate(v);
        if (std::isnan(v) || index < 0 || index >= n) {
            ++outside;
            continue;
        }
        values[p] = static_cast<float>(classes[static_cast<size_t>(index)]);
    }
    return outside;
}

// ---------------------------------------------------------------------------
// The run

namespace {

struct Handles {
    _GSFType* read = nullptr;
    _GSFType* write = nullptr;
    bool readOpen = false;
    bool writeOpen = false;
    // The write handle holds copied headers (channel decoding tables, LUTs,
    // tables) but was never opened: a run that stops before its output
    // exists lets them go, so that a later run on the same handle does not
    // lose them.
    bool writeCopied = false;
    // Buffers of the write handle set aside while it uses others (the read
    // handle's, an image band's): they go back before either handle frees
    // its own.
    struct Lent {
        int slot;
        float* data;
        unsigned char* stored;
    };
    std::vector<Lent> lent;

    // The write handle takes the read handle's line buffers for a slot both
    // define alike: a line read there is the line to write, with no copy.
    void ShareLine(int slot) {
        GSFChannel& d = write->Channels[slot];
        lent.push_back(Lent{slot, d.Data, write->PixBuf[slot]});
        d.Data = read->Channels[slot].Data;
        write->PixBuf[slot] = read->PixBuf[slot];
    }
    // The write handle's values of a slot are taken from `row` for a line.
    void LendValues(int slot, float* row) {
        GSFChannel& d = write->Channels[slot];
        lent.push_back(Lent{slot, d.Data, write->PixBuf[slot]});
        d.Data = row;
    }
    void GiveBack() {
        for (auto l = lent.rbegin(); l != lent.rend(); ++l) {
            // An angle line of the write handle may be a view of the slot's
            // borrowed values; it follows the slot back to its own buffer,
            // so that it is freed once, with the slot, and never the lender's.
            float* borrowed = write->Channels[l->slot].Data;
            for (float** angle : {&write->SolarZenith, &write->ViewingZenith,
                                  &write->RelativeAzimuth})
                if (*angle && *angle == borrowed) *angle = l->data;
            write->Channels[l->slot].Data = l->data;
            write->PixBuf[l->slot] = l->stored;
        }
        lent.clear();
    }
    ~Handles() {
        GiveBack();
        if (writeCopied && !writeOpen) GSFFreeData(write);
        if (readOpen) GSFFinishReadingFile(read);
        if (writeOpen) GSFFinishWritingFile(write);
    }
};

}  // namespace

int CombineRun(const CommandLineInfo& info) {
    const int numInputs = info.NumInputs;
    // The inputs and the image bands are read while the output is written:
    // an output that is one of them would be emptied under the reader.  The
    // label, LUT and class-list files are read whole before the output is
    // opened, so naming one of them as the output loses nothing.
    std::vector<const char*> streamed(info.InputFiles.begin(), info.InputFiles.end());
    if (info.MeroFlag) streamed.push_back(info.MeroFile);
    if (!KOLV_CheckOutputIsNoInput(stdout, info.OutputFile, streamed)) return -1;
    // Declared before the handles, so that the output is closed before a
    // failed run removes it.
    GsfRunOutputs outputs;
    if (info.Composite) {
        printf("creating composite GSF file....\n");
        // The library removes a composite it could not finish copying; one
        // that memory ran out on is removed here.
        outputs.AddUnlessUnchanged(info.OutputFile, GsfRunOutputs::Look(info.OutputFile));
        if (GSFCreateCompositeFile(info.InputFiles.data(), numInputs, info.BaseInput,
                                   info.BaseComponent, info.OutputFile,
                                   info.OverwritePrompt) < 0) {
            printf("Error opening input files\n");
            return -1;
        }
        outputs.Keep();
        return 0;
    }

    static _GSFType readHandle, writeHandle;
    Handles handles;
    handles.read = &readHandle;
    handles.write = &writeHandle;
    _GSFType* read = &readHandle;
    _GSFType* write = &writeHandle;
    if (numInputs == 1) {
        if (GSFOpenReadOnlyFile(read, info.InputFiles[0]) < 0) {
            printf("Cannot open input GSF file %s\n", info.InputFiles[0]);
            return -1;
        }
    } else if (GSFOpenCompositeReadOnlyFile(read, info.InputFiles.data(), numInputs,
                                            info.BaseInput) != 0) {
        printf("Cannot open composite GSF file");
        for (const char* name : info.InputFiles) printf(" %s", name);
        printf("\n");
        return -1;
    }
    handles.readOpen = true;
    const int pixels = GSFFetchNumberOfPixels(read);
    GSFCopyFileHeaders(write, read);
    handles.writeCopied = true;

    MeroBands bands;
    std::vector<int> slots, classes;
    bool remap = false;
    if (info.MeroFlag) {
        const int status = AddImageBands(info, read, write, bands, &slots, &classes, &remap);
        if (status != 0) return status;
    }

    GSFSetHistogramFlag(write, 1);
    if (info.OverwritePrompt)
        GSFSetOverwritePromptOn(write);
    else
        GSFSetOverwritePromptOff(write);
    // Registered before the call: the library may end the program inside it
    // after the file is made (a channel's memory that cannot be had), and
    // the header may fail to be written.  A file the call never touched (a
    // declined overwrite question) stays.
    const GsfRunOutputs::Mark before = GsfRunOutputs::Look(info.OutputFile);
    outputs.AddUnlessUnchanged(info.OutputFile, before);
    if (GSFOpenWriteOnlyFile(write, info.OutputFile) != 0) {
        printf("Cannot create GSF output file %s\n", info.OutputFile);
        return -1;
    }
    handles.writeOpen = true;
    handles.writeCopied = false;
    GSFPrintHeader(write, stdout);

    // Slots read and written alike share their line buffers; image bands
    // are encoded from the rows they were read into.
    const int shared = std::min<int>(read->NumChannels, write->NumChannels);
    for (int slot = 0; slot < shared; ++slot) {
        const GSFChannel& s = read->Channels[slot];
        const GSFChannel& d = write->Channels[slot];
        if (s.Defined && d.Defined && s.ByteSize == d.ByteSize && s.Data && d.Data &&
            read->PixBuf[slot] && write->PixBuf[slot] &&
            std::find(slots.begin(), slots.end(), slot) == slots.end())
            handles.ShareLine(slot);
    }
    const size_t sharedCount = handles.lent.size();
    // A plain input's lines are copied as stored: nothing needs their values
    // but the histograms, which the writer takes from the stored pixels.
    const bool storedOnly = read->NumComponents < 2;
    if (storedOnly) write->ValuesFromStored = 1;

    long outside = 0;
    int done = 0;
    bool ok = true;
    while (ok && (storedOnly ? GSFReadLineNoScale(read) : GSFReadLine(read)) > 0) {
        GSFCopyLine(write, read);
        for (size_t b = 0; b < slots.size(); ++b) {
            float* row = bands.ReadRow(static_cast<int>(b));
            if (!row) {
                printf("Error: MeRo file %s is truncated or not an image binary file\n",
                       info.MeroFile);
                return -1;
            }
            if (remap) outside += ApplyClassList(classes, row, pixels);
            if (handles.lent.size() == sharedCount + b)
                handles.LendValues(slots[b], row);
            else
                write->Channels[slots[b]].Data = row;
            const GSFChannel& band = write->Channels[slots[b]];
            if (storedOnly && band.StorageType == GSF_FLOAT && !(band.Max > band.Min)) {
                // Floats without a range are stored as they are: the row is
                // the stored line too.
                write->PixBuf[slots[b]] = reinterpret_cast<unsigned char*>(row);
                write->Channels[slots[b]].Loaded = 0;
            } else {
                GSFLoadChannel(write, slots[b], row);
            }
        }
        ok = GSFWriteLine(write) == 0;
        ++done;
        if (done % kProgressInterval == 0) printf("line %d\n", done);
    }
    handles.GiveBack();
    handles.readOpen = false;
    GSFFinishReadingFile(read);
    handles.writeOpen = false;
    if (GSFFinishWritingFile(write) != 0) return -1;
    outputs.Keep();
    if (outside > 0) printf("Warning: %ld pixel values outside the class list kept\n", outside);
    printf("%d lines processed\n", done);
    return 0;
}

}  // namespace gsf_combine

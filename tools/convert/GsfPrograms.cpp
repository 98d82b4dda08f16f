/*
 * Shared helpers for the GSF conversion programs. Line reading and integer parsing feed the
 * interactive choice of a composite file's base component, which GsfOpenAtBase makes before it
 * opens the file through the GSF library. Image binary headers are written and checked as four
 * 32-bit words, and row offsets are computed in 64 bits from the checked sizes. Each live
 * GsfRunOutputs sits on a static list threaded through the objects, so one exit handler or
 * memory-failure handler can remove the unfinished outputs of every run. Channel header blocks are
 * written as text lines and read back by counting lines to reach the label.
 */
#include "GsfPrograms.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "KOLV_ProgramStart.h"
#include "KOLV_SameFile.h"

bool GsfParseInt(const char* text, int* value) {
    if (!text) return false;
    // errno is cleared first because strtol sets it only on failure. A stale ERANGE from an
    // earlier call would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    // The range test matters where long is wider than int: "3000000000" parses without error into
    // a 64-bit long but is refused here. On failure *value is left untouched.
    if (end == text || errno != 0 || v < INT_MIN || v > INT_MAX) return false;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
    // Trailing blanks and line ends are allowed, so "12\r\n" gives 12. Anything else after the
    // digits, such as "12x" or "1.5", returns false.
    if (*end != '\0') return false;
    *value = static_cast<int>(v);
    return true;
}

bool GsfReadTextLine(FILE* stream, std::string* line) {
    line->clear();
    int c;
    bool any = false;
    // Characters are read one at a time into a growing string, so there is no line length limit.
    while ((c = getc(stream)) != EOF) {
        any = true;
        if (c == '\n') break;
        line->push_back(static_cast<char>(c));
    }
    // The function returns false only when the very first getc hits EOF. An empty line "\n" still
    // returns true with an empty string.
    if (!any) return false;
    // The carriage return is stripped only when a newline ended the line. A last line "abc\r"
    // without a newline keeps its '\r'.
    if (c == '\n' && !line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

// ---------------------------------------------------------------------------
// Base component

int GsfPickBaseComponent(int count, int fileBase, const float* resolutions, FILE* answers) {
    printf("The GSF file is a composite with %d Components:\n", count);
    for (int i = 0; i < count; ++i) {
        printf("component %d: spatial resolution %f meters", i + 1,
               static_cast<double>(resolutions[i]));
        printf(i == fileBase ? "(default)\n" : "\n");
    }
    while (true) {
        printf("Enter component number to use as basis for output resolution ");
        // The prompt has no newline, so it is flushed to appear before the read blocks on
        // `answers`.
        KOLV_FlushStandardOutput();
        // A whole line of any length is one answer.
        std::string line;
        if (!GsfReadTextLine(answers, &line)) {
            printf("\nError: no component number given\n");
            return -1;
        }
        int number = 0;
        // Answers are counted from 1 and returned counted from 0. With count 3, "2" gives 1, while
        // "0", "4" or "two" print the error and ask again.
        if (GsfParseInt(line.c_str(), &number) && number >= 1 && number <= count)
            return number - 1;
        printf("Error: invalid component number\n");
    }
}

int GsfOpenAtBase(_GSFType* gsf, const char* input, const GsfBaseChoice& choice) {
    int fileBase = 0, count = 0;
    int offsets[GSF_MAX_COMPONENTS], sizes[GSF_MAX_COMPONENTS];
    float resolutions[GSF_MAX_COMPONENTS];
    int refused = 0;
    const int kind = GSFReadInputCompositeInfo(input, &refused, &fileBase, &count, offsets,
                                               resolutions, sizes);
    if (kind == 1 && count > 1) {
        int base;
        if (choice.given) {
            // The long is range-checked before it is narrowed to int, so the cast below cannot
            // overflow.
            if (choice.number < 1 || choice.number > count) {
                if (choice.reportInvalid) choice.reportInvalid(choice.number);
                return -1;
            }
            base = static_cast<int>(choice.number) - 1;
        } else if (choice.pick) {
            // A negative result means `answers` ran out, and the prompt has already printed its
            // message.
            base = GsfPickBaseComponent(count, fileBase, resolutions, choice.answers);
            if (base < 0) return -1;
        } else {
            // The library has checked the stored base against the directory.
            base = fileBase;
        }
        printf("using component %d with spatial resolution %f\n", base + 1,
               static_cast<double>(resolutions[base]));
        const char* names[1] = {input};
        // The composite is opened through a one-element name array at the chosen component index.
        if (GSFOpenCompositeReadOnlyFile(gsf, names, 1, base) != 0) {
            printf("Error opening GSF composite file %s\n", input);
            return -1;
        }
        return 0;
    }
    // A path refused as no regular file has been told so once already.
    if (refused || GSFOpenReadOnlyFile(gsf, input) < 0) {
        printf("Cannot open input GSF file %s\n", input);
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Image binary files

bool GsfWriteImageHeader(FILE* stream, int32_t width, int32_t height, int32_t depth) {
    const int32_t header[4] = {kGsfImageMagic, width, height, depth};
    // The four words go out as one item of 16 bytes, so a partial write counts as failure.
    return fwrite(header, sizeof header, 1, stream) == 1;
}

GsfImageCheck GsfReadImageHeader(const char* path, GsfImageHeader* header) {
    FILE* f = fopen(path, "rb");
    if (!f) return GsfImageCheck::CannotOpen;
    int32_t words[4];
    const bool read = fread(words, sizeof words, 1, f) == 1;
    struct stat info;
    // The size is taken from the open stream before fclose, so it describes the same file that was
    // read.
    const bool sized = fstat(fileno(f), &info) == 0;
    fclose(f);
    if (!read || !sized) return GsfImageCheck::Bad;
    header->swapped = false;
    if (words[0] != kGsfImageMagic) {
        // Swapping is tried only after the magic fails in machine order. The sizes are read from
        // the swapped words too.
        SwapItemBytes(words, sizeof words[0], 4);
        if (words[0] != kGsfImageMagic) return GsfImageCheck::Bad;
        header->swapped = true;
    }
    header->width = words[1];
    header->height = words[2];
    header->depth = words[3];
    if (header->width < 1 || header->height < 1 || header->depth < 1) return GsfImageCheck::Bad;
    // Divided down rather than multiplied up: the product of three sizes
    // need not fit 64 bits.
    const int64_t floats = (static_cast<int64_t>(info.st_size) - kGsfImageHeaderBytes) / 4;
    // The divisions truncate, so the test holds exactly when floats >= width*height*depth. For
    // example, take 1000x1000x3 with 12,000,016 bytes: floats is 3,000,000 and 3,000,000/1000/1000
    // = 3 passes. Four bytes fewer gives 2,999,999, which yields 2 and is Bad.
    if (floats < 0 || floats / header->width / header->height < header->depth)
        return GsfImageCheck::Bad;
    return GsfImageCheck::Ok;
}

int64_t GsfImageRowOffset(const GsfImageHeader& header, int64_t plane, int64_t row) {
    const int64_t rowBytes = static_cast<int64_t>(header.width) * 4;
    // Planes are stored whole, one after another. With width 100, height 50, plane 2 and row 3:
    // rowBytes is 400, and 16 + (2*50+3)*400 = 41216.
    return kGsfImageHeaderBytes + (plane * header.height + row) * rowBytes;
}

// ---------------------------------------------------------------------------
// Outputs of a run

GsfRunOutputs* GsfRunOutputs::sLive = nullptr;

void GsfRunOutputs::RemoveAllOfLiveRuns() {
    // Each live run removes its own files. Kept runs return at once inside RemoveAll.
    for (GsfRunOutputs* run = sLive; run; run = run->mNext) run->RemoveAll();
}

GsfRunOutputs::GsfRunOutputs() {
    // Once per program.  Memory that runs out where nothing catches it ends
    // the run without the exit handlers; the removal allocates nothing.
    static const bool registered = [] {
        KOLV_CleanUpOnMemoryFailure(RemoveAllOfLiveRuns);
        return std::atexit(RemoveAllOfLiveRuns) == 0;
    }();
    (void)registered;
    // New runs are pushed at the head of the list, so the exit handler visits the newest run
    // first.
    mNext = sLive;
    sLive = this;
}

GsfRunOutputs::~GsfRunOutputs() {
    // The files are removed before the run leaves the list. RemoveAll clears mPaths, so a later
    // exit-time call finds nothing left to remove for it.
    RemoveAll();
    // The walk goes through a pointer to each link, so unlinking the head and unlinking an inner
    // run take the same path.
    for (GsfRunOutputs** at = &sLive; *at; at = &(*at)->mNext) {
        if (*at == this) {
            *at = mNext;
            break;
        }
    }
}

// An unmarked entry is removed unconditionally when the run is not kept.
void GsfRunOutputs::Add(const std::string& path) { mPaths.push_back(Entry{path, false, Mark()}); }

void GsfRunOutputs::AddIfChanged(const char* path, const Mark& before) {
    // The change is tested now, at registration. An unchanged file is never listed.
    if (KOLV_MadeOrChangedSince(before, path)) Add(path);
}

void GsfRunOutputs::AddUnlessUnchanged(const char* path, const Mark& before) {
    // Unlike AddIfChanged, the comparison with `before` is deferred to RemoveAll, which may run
    // from an exit handler.
    mPaths.push_back(Entry{path, true, before});
}

void GsfRunOutputs::RemoveAll() {
    // A kept run leaves mPaths as it is, so its files stay even on later calls.
    if (mKept) return;
    for (const Entry& entry : mPaths) {
        if (entry.marked && !KOLV_MadeOrChangedSince(entry.before, entry.path.c_str())) continue;
        KOLV_RemoveRegularFile(entry.path);
    }
    mPaths.clear();
}

// ---------------------------------------------------------------------------
// Channel header text blocks

namespace {

const char* UnitsLine(int units) {
    switch (units) {
        case 0:
            return "Units: None\n";
        case 1:
            return "Units: Degree Kelvin\n";
        case 2:
            return "Units: Percent Albedo\n";
        case 3:
            return "Units: Reflectance\n";
        case 4:
            return "Units: Degree Celcius\n";
        case 5:
            return "Units: None (Look up Table)\n";
        case 6:
            return "Units: None (Daytime)\n";
        case 7:
            return "Units: Radiance(W/m^2/micron/steradian)\n";
        default:
            // Any code outside 0..7 prints this line rather than failing.
            return "Units: Unknown\n";
    }
}

}  // namespace

GsfHeaderWrite writeGSFChannelHeader(_GSFType* gsf, int slot, int outputSize,
                                     const char* dataFile, FILE* stream) {
    // The size is checked before anything reaches the stream, so an illegal size leaves `stream`
    // unwritten.
    if (outputSize != GSF_OUTPUT_BYTE && outputSize != GSF_OUTPUT_SHORT &&
        outputSize != GSF_OUTPUT_FLOAT) {
        printf("Illegal output size ");
        return GsfHeaderWrite::IllegalSize;
    }
    const GSFChannel& c = gsf->Channels[slot];
    const double max = static_cast<double>(c.Max), min = static_cast<double>(c.Min);
    // A label that fills its whole field has no terminator.
    const int labelLength = static_cast<int>(strnlen(c.Label, sizeof c.Label));
    int ok = 1;
    // fprintf and fputs both return a negative value on error. One failed call clears `ok` for
    // good, while writing still goes on.
    auto put = [&](int written) { ok &= written >= 0; };
    put(fprintf(stream, "File: %s\n", dataFile));
    put(fprintf(stream, "Channel %.*s\n", labelLength, c.Label));
    put(fprintf(stream, "Lines %d Pixels %d\n", GSFFetchNumberOfLines(gsf),
                GSFFetchNumberOfPixels(gsf)));
    put(fprintf(stream, "Wavelength %f\n", static_cast<double>(c.Wavelength)));
    put(fputs(UnitsLine(c.Units), stream));
    put(fprintf(stream, "Scale range Max %f Min %f\n", max, min));
    if (outputSize == GSF_OUTPUT_FLOAT) {
        put(fputs("Pixels written as Float values, no unscaling necessary\n", stream));
    } else if (outputSize == GSF_OUTPUT_BYTE) {
        // Byte storage needs no scaling at byte size.
        if (c.StorageType == GSF_UNSCALED_BYTE) {
            put(fputs("Pixels written as unsigned byte values, no unscaling necessary\n", stream));
        } else {
            put(fputs("Pixels written as unsigned byte values:  Unscaling expression: \n", stream));
            // Short storage is reduced by the fixed factor 65535/255. Other storage uses the
            // channel's scale range: with Min 0 and Max 100, pixel 255 unscales to 0 +
            // 255*(100-0)/255 = 100.
            if (c.StorageType == GSF_UNSCALED_SHORT)
                put(fputs("Value = 65535.0 * Pixel / 255.0\n", stream));
            else
                put(fprintf(stream, "Value = %f + Pixel * (%f - %f)/255.0\n", min, max, min));
        }
    } else if (c.StorageType == GSF_UNSCALED_BYTE || c.StorageType == GSF_UNSCALED_SHORT) {
        put(fputs("Pixels written as unsigned short values, no unscaling necessary\n", stream));
    } else {
        put(fputs("Pixels written as unsigned short values:  Unscaling expression: \n", stream));
        put(fprintf(stream, "Value = %f + Pixel * (%f - %f)/65535.0\n", min, max, min));
    }
    // ferror also catches failures of buffered writes that the individual calls did not report.
    return ok && !ferror(stream) ? GsfHeaderWrite::Written : GsfHeaderWrite::WriteFailed;
}

GsfHeaderRead GsfReadChannelHeaderLabel(FILE* stream, std::string* label) {
    std::string first, second, other;
    if (!GsfReadTextLine(stream, &first) || !GsfReadTextLine(stream, &second))
        return GsfHeaderRead::EndsEarly;
    // In a block such as "Channel Band 4", the label is everything after the first blank: "Band
    // 4".
    const size_t blank = second.find(' ');
    if (blank == std::string::npos) return GsfHeaderRead::NoBlank;
    // The five further lines are consumed so that the stream stands at the start of the next
    // seven-line block. `label` is set only once the whole block has been read.
    for (int k = 0; k < 5; ++k)
        if (!GsfReadTextLine(stream, &other)) return GsfHeaderRead::EndsEarly;
    *label = second.substr(blank + 1);
    return GsfHeaderRead::Label;
}

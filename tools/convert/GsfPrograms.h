// What the GSF programs (gsf_to_arff, gsf_export_channels, gsf_combine)
// share: the choice of a composite file's base component and the open at it,
// the 16-byte header of image binary files, the channel header text blocks
// that the exporter writes and the combiner reads back, and small text and
// number helpers.  Like the programs, it stands on the GSF library only,
// never on the core library.
#ifndef KOLV_GSF_PROGRAMS_H
#define KOLV_GSF_PROGRAMS_H

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "GSF.h"
#include "KOLV_SameFile.h"

// ---------------------------------------------------------------------------
// Numbers

// Truncation toward zero with a defined result for every value: NaN gives 0,
// values beyond the int range saturate.  Inline and without branches: the
// exporter converts every pixel with it.
inline int GsfTruncate(double value) {
    double v = value == value ? value : 0.0;
    v = v < -2147483648.0 ? -2147483648.0 : v;
    v = v > 2147483647.0 ? 2147483647.0 : v;
    return static_cast<int>(v);
}

// A whole decimal number (optional sign, surrounding blanks allowed) that
// fits an int; false for anything else.
bool GsfParseInt(const char* text, int* value);

// ---------------------------------------------------------------------------
// Text lines

// Reads one line of any length; the line end ("\n" or "\r\n") is removed, and
// a last line without one is read whole.  False at the end of the file when
// nothing was left to read.
bool GsfReadTextLine(FILE* stream, std::string* line);

// ---------------------------------------------------------------------------
// The base component of a composite file

// Lists the components ("component %d: spatial resolution %f meters", the
// base marked "(default)") and asks for one until the answer is a number
// from 1 to `count`.  Gives the component from 0, or -1 after a message when
// `answers` ends first.
int GsfPickBaseComponent(int count, int fileBase, const float* resolutions, FILE* answers);

struct GsfBaseChoice {
    bool given = false;    // a component number was given on the command line
    long number = 0;       // that number, counted from 1
    bool pick = false;     // ask when none was given
    FILE* answers = stdin;
    // Prints the program's own refusal of a given number outside the
    // composite's components.
    void (*reportInvalid)(long number) = nullptr;
};

// Opens `input` for reading: a composite file at the chosen base component
// ("using component %d with spatial resolution %f\n"), a plain file as it is
// (the choice is then not looked at).  0, or -1 after the program's message
// ("Error opening GSF composite file %s\n", "Cannot open input GSF file
// %s\n", the invalid number, or the prompt's end of input).
int GsfOpenAtBase(_GSFType* gsf, const char* input, const GsfBaseChoice& choice);

// ---------------------------------------------------------------------------
// Image binary files: 0xABCD, width, height, depth as 32-bit integers in the
// writer's order, then width x height x depth floats, plane after plane.

inline constexpr int32_t kGsfImageMagic = 0xABCD;
inline constexpr long kGsfImageHeaderBytes = 16;

// Writes the header in the machine's order; false when the write fails.
bool GsfWriteImageHeader(FILE* stream, int32_t width, int32_t height, int32_t depth);

struct GsfImageHeader {
    int32_t width = 0, height = 0, depth = 0;
    bool swapped = false;  // written by a machine of the other byte order
};

enum class GsfImageCheck {
    Ok,
    CannotOpen,
    Bad,  // not an image binary file, or shorter than its header announces
};

// Reads and checks the header of an image binary file: the magic in either
// byte order, every size above 0, and the file long enough for every pixel.
GsfImageCheck GsfReadImageHeader(const char* path, GsfImageHeader* header);

// Byte offset of row `row` of plane `plane` (64-bit: large images pass 2 GB).
int64_t GsfImageRowOffset(const GsfImageHeader& header, int64_t plane, int64_t row);

// ---------------------------------------------------------------------------
// Outputs of a run

// The files a run has created, or emptied to write anew: removed when the run
// ends before it has finished them, by a failing return, by an exit inside
// the GSF library or by memory that runs out, so that no partial output is
// left behind.  A file that was
// replaced is gone either way.  Only regular files are removed, never a
// device or what a link leads to.
class GsfRunOutputs {
public:
    GsfRunOutputs();
    ~GsfRunOutputs();  // removes the files unless the run kept them
    GsfRunOutputs(const GsfRunOutputs&) = delete;
    GsfRunOutputs& operator=(const GsfRunOutputs&) = delete;

    void Add(const std::string& path);
    // What is at `path` before a call that may create or rewrite it; when the
    // call fails, AddIfChanged adds the file only if the call made or changed
    // it (an existing file the call never opened stays).
    using Mark = KOLV_FileMark;
    static Mark Look(const char* path) { return KOLV_MarkFile(path); }
    void AddIfChanged(const char* path, const Mark& before);
    // Registers `path` before a call that may create or rewrite it and may
    // end the program inside (the GSF library's exits): it is removed only
    // if it was made or changed since `before` was taken.
    void AddUnlessUnchanged(const char* path, const Mark& before);
    // The run has finished its files: they stay.
    void Keep() { mKept = true; }
    // Removes the files not kept; called at the end of the run and at exit.
    void RemoveAll();

private:
    static void RemoveAllOfLiveRuns();

    struct Entry {
        std::string path;
        bool marked = false;  // removed only when changed since `before`
        Mark before;
    };
    std::vector<Entry> mPaths;
    bool mKept = false;
    // The runs alive, linked through themselves, for an exit inside the
    // library: nothing is allocated for the list, so a run that the library
    // ends leaves nothing of it behind.
    GsfRunOutputs* mNext = nullptr;
    static GsfRunOutputs* sLive;
};

// ---------------------------------------------------------------------------
// Channel header text blocks

// Output sizes of an exported channel.
#define GSF_OUTPUT_BYTE 1
#define GSF_OUTPUT_SHORT 2
#define GSF_OUTPUT_FLOAT 3

enum class GsfHeaderWrite { Written, IllegalSize, WriteFailed };

// Writes the block that describes channel `slot` of the handle as written to
// `dataFile` at `outputSize`: seven lines when the values need no unscaling
// note, eight otherwise.  An unknown size prints "Illegal output size " and
// writes nothing.
GsfHeaderWrite writeGSFChannelHeader(_GSFType* gsf, int slot, int outputSize,
                                     const char* dataFile, FILE* stream);

enum class GsfHeaderRead { Label, EndsEarly, NoBlank };

// Reads one seven-line block and gives the channel's label: the text after
// the first blank of the second line.
GsfHeaderRead GsfReadChannelHeaderLabel(FILE* stream, std::string* label);

#endif

// Helpers shared by the sources of the GSF library; not for its users.
#ifndef KOLV_GSF_INTERNAL_H
#define KOLV_GSF_INTERNAL_H

#include <sys/uio.h>

#include <new>
#include <vector>

#include "GSF.h"

// Prints the formatted message on the standard output, flushes the standard
// streams and ends the program with the library's status (negative, or 0 after
// a declined prompt).  Every fatal exit of the library goes through here.
[[noreturn]] void FatalExit(int status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Ends the program with the status after messages printed by the caller
// (flushing the standard streams first).  Inside a recoverable section it
// throws GSFRecoverableEnd instead.
[[noreturn]] void EndProgram(int status);

// A part of the library that must not end the program (a channel's mask
// record read while a GSF file is opened) runs the exiting functions of the
// feature and mask language inside a section: their messages are printed as
// always, and the end of the program becomes this exception, which the
// section's owner catches, cleans up after and turns into a failing result.
struct GSFRecoverableEnd {
    int status;
};
class GSFRecoverableSection {
public:
    GSFRecoverableSection();
    ~GSFRecoverableSection();
    GSFRecoverableSection(const GSFRecoverableSection&) = delete;
    GSFRecoverableSection& operator=(const GSFRecoverableSection&) = delete;
};

// ---------------------------------------------------------------------------
// State kept for the whole process

// Whether a block is one the caller of GSFForgetReleasedState releases.
using GSFReleasedTest = bool (*)(const void* block);

// Forgets every part of the state the library keeps from call to call (the
// decoding tables shared between handles, the buffers kept for reuse, the
// counts of shared define lists, the composite being written) that lies in
// a block `released` names, without freeing those blocks.  For a harness
// that turns the library's end of the program into a return and then
// releases what that call allocated: after it, the library works as in a
// new process, and what was made before that call (handles, masks and their
// tables) still works.  Programs never need it: their process ends.
void GSFForgetReleasedState(GSFReleasedTest released);

// Its parts, one per source file that keeps such state.
void ForgetReleasedTables(GSFReleasedTest released);
void ForgetReleasedWriteBuffer(GSFReleasedTest released);
void ForgetReleasedFeatureWriteBuffer(GSFReleasedTest released);
void ForgetReleasedConditionCounts(GSFReleasedTest released);
void ForgetReleasedLineHeader(GSFReleasedTest released);
void ForgetReleasedSolarLine(GSFReleasedTest released);
void ForgetPartialComposite();

// Keeps a process-wide vector past such a release: the entries `stale` names
// are dropped, and storage that is released is left to the releaser (its
// destructor never runs) while the other entries move to new storage.
// Whether the storage was released.
template <typename T, typename Stale>
bool ForgetReleasedEntries(std::vector<T>* values, GSFReleasedTest released, Stale stale) {
    std::vector<T> kept;
    for (const T& value : *values)
        if (!stale(value)) kept.push_back(value);
    if (released(values->data())) {
        new (values) std::vector<T>(std::move(kept));
        return true;
    }
    values->swap(kept);
    return false;
}

// The same for a buffer that only grows, kept with its size.
inline void ForgetReleasedBuffer(unsigned char** buffer, size_t* size, GSFReleasedTest released) {
    if (!released(*buffer)) return;
    *buffer = nullptr;
    *size = 0;
}

// Copies text into a field of `size` bytes, cut to size - 1 characters and
// NUL-terminated; a null text gives the empty text.
void CopyText(char* field, size_t size, const char* text);

// Slot numbers a handle can hold: 0 to GSF_MAX_CHANNELS - 1, and below the
// handle's NumChannels.
inline bool SlotInTable(int slot) {
    return slot >= 0 && slot < GSF_MAX_CHANNELS;
}
inline bool SlotInHandle(const _GSFType* gsf, int slot) {
    return SlotInTable(slot) && slot < gsf->NumChannels;
}
inline bool SlotDefined(const _GSFType* gsf, int slot) {
    return SlotInHandle(gsf, slot) && gsf->Channels[slot].Defined;
}

// A read handle that gathers the components of a composite file.
inline bool IsCompositeHandle(const _GSFType* gsf) {
    return gsf->Mode == GSF_READ_ONLY && gsf->NumComponents >= 2;
}

// Truncation toward zero with defined results for any value: NaN gives
// INT_MIN, values beyond the int range the nearest end.
int TruncToInt(double value);

// Bytes from the stream position to the end of the file, or -1 when the
// stream cannot tell (then only short reads reveal a truncated block).
long BytesLeft(FILE* stream);

// Builds the decoding table of a scaled channel (storage types 1 and 2) from
// its Max and Min; other storage types get none.  Ends the program with -1
// when the table cannot be allocated.
void BuildChannelLUT(GSFChannel* channel);
// Lets go of the channel's decoding table (tables are shared between
// channels of equal range); the field is left empty.
void ReleaseChannelLUT(GSFChannel* channel);
// The step between the entries of a scaled channel's decoding table.
float ChannelLUTStep(const GSFChannel* channel);

// Copies the description of a channel slot (definition, scale, storage,
// units, label, comment, base channel, its tables and a duplicate of its mask)
// into another slot; the destination's line data, histograms and line offset
// are left as they are.
void CopyChannelDescription(GSFChannel* destination, const GSFChannel* source);
// Copies the per-line fields of a line record (scan time and altitude,
// padding, nadir) from one handle to another.
void CopyLineHeader(_GSFType* destination, const _GSFType* source);

// ---------------------------------------------------------------------------
// The plain reader, under the public open and read functions.

// Opens a GSF file for reading.  GSF files are read with seeks, and a pipe
// read twice (the directory, then the header) would wait for a writer that
// has gone: a path that is no regular file (a pipe, a directory, a device) is
// refused at once, without waiting on it, with "<function>: GSF file <path> is
// not a regular file" on the standard output, and *refused set.  Null with
// *refused clear when the file cannot be opened (the caller says so).
FILE* OpenGsfInput(const char* function, const char* path, bool* refused);

// Opens a plain GSF file, or one component of a composite file that starts at
// `offset` and holds `size` bytes (0: up to the end of the file), into a
// handle.  The whole handle is cleared first.  0 opened; -1 the file cannot
// be opened; -2 an unsupported version or a damaged header (a damaged mask
// record of a channel included).  On failure the stream is
// closed and nothing stays allocated.  Without `lineBuffers` only the headers
// are read: no slot gets its line buffers or decoding table, and the handle
// can give its header fields and ReadFirstScanTime, not lines.
int OpenReadOnlyFile(_GSFType* gsf, const char* path, long offset, long size,
                     bool lineBuffers = true);

// Sets ScanTime from the first line of a handle opened with or without line
// buffers.  1 read; 0 the file has no line or it cannot be read.
int ReadFirstScanTime(_GSFType* gsf);

// Decodes `pixels` stored pixels of a channel into its Data, by its storage
// type (other codes leave Data as it is).
void DecodePixels(const GSFChannel* channel, const unsigned char* stored, int pixels);

// Reads line CurrentLine into every defined slot's PixBuf, and decodes it
// into Data when `decode` is non-zero; then advances CurrentLine.  Gives
// PixelsPerLine, or 0 at or past the last whole line or on a short read.
int ReadLine(_GSFType* gsf, int decode);

// Closes the stream of a read handle (plain file or component) and frees
// every buffer, list and record it holds; the handle can then be opened again.
void ReleaseReadHandle(_GSFType* gsf);

// ---------------------------------------------------------------------------
// Writing and composites

// Before a file at `path` is replaced: with the prompt on and a file there,
// asks on the standard input and ends the program with status 0 unless the
// answer begins with 'y' (end of input counts as no).
void AskOverwrite(const char* path, int prompt);

// Stored level of a scaled pixel: the fraction of the scale range times
// `levels` (255 or 65535), truncated or rounded to the nearest level, within
// 0 to levels; NaN gives 0.  Every scaled encoding goes through here.
int ScaledLevel(float fraction, double levels, bool nearest);

// Encodes `pixels` floats of a channel into stored pixels by its storage
// type.  With `clamp` the values are first brought into the scale range (NaN
// to Min) in `data` itself, as a writer does; `nearest` rounds instead of
// truncating.
void EncodePixels(const GSFChannel* channel, float* data, unsigned char* stored, int pixels,
                  bool clamp, bool nearest);

// The position test of the histograms over the pixels first..last of the
// line being written: not made yet (checked false), or whether every pixel
// there lies inside the globe, so that no channel needs the test per pixel.
struct LinePositions {
    bool checked = false;
    bool allInside = false;
    bool allOutside = false;
    int first = 0, last = -1;
    // The pixels inside the globe form one run, insideFirst..insideLast.
    bool insideRun = false;
    int insideFirst = 0, insideLast = -1;
};

// GSFIncrementHistogram for a slot of the line being written; `positions`
// carries the position test from slot to slot of that line, while the
// line's positions stay as they are.  With `levels`, a 16-bit scaled slot
// counts the values its stored levels decode to (as a reader decodes them)
// instead of reading Data; the counts are those of Data holding that decoding.
void IncrementLineHistogram(_GSFType* gsf, int slot, LinePositions* positions,
                            const unsigned char* levels = nullptr);

// Reads composite line CurrentLine from the components, resampled to the
// base component; PixelsPerLine, or 0 when a component has no more lines.
int ReadCompositeLine(_GSFType* gsf, int decode);

// The version of a file as whole hundredths (2.3 is 230), and whether this
// library knows that version's layout.
int GSFVersionCode(float version);
bool GSFKnownVersion(int v);

// ---------------------------------------------------------------------------
// Masks of channel slots

// Reads the rest of a channel's mask record whose leading classifier count
// has been read; never ends the program.  The mask, or null after the mask
// language's message when the record is damaged (nothing stays allocated).
GSFFeatureMask* ReadChannelMask(FILE* stream, int32_t classifierCount);
// Whether a mask can be written as a record that reads back; prints the
// refusal when it cannot.  A null mask (written as a lone 0) can.
bool MaskStorable(const GSFFeatureMask* mask);
// Writes a slot's mask record (a lone 0 without mask).
void WriteChannelMask(const GSFChannel* channel, FILE* stream);
// A new copy of a mask for another slot; null stays null.
GSFFeatureMask* DuplicateChannelMask(const GSFFeatureMask* mask);
// Frees a slot's mask and clears the pointer.
void FreeChannelMask(GSFChannel* channel);

// ---------------------------------------------------------------------------
// Viewing geometry

// The solar zenith of every pixel of the current line, for a caller that
// needs no other angle: the values GSFFetchSolar would give, bit for bit.
// Where the fetch would compute the three angles, only this one is computed,
// once per line, and the handle's angle buffers and AnglesReady are left as
// they were; anywhere else this is the fetch.  The pointer holds until the
// next call on the same thread; it may be null where the fetch gives null.
const float* GSFLineSolarZenith(_GSFType* gsf);

// ---------------------------------------------------------------------------
// The ancillary grids of the feature language

// FetchAncillary without its fatal end: the byte at the position (255 outside
// the grid), or -1 when the position lies in the grid but the grid's file
// was not loaded.
int FetchAncillaryIfLoaded(int grid, float latitude, float longitude);
// The lines FetchAncillary prints for a grid that was not loaded; ends the
// program with -1.
[[noreturn]] void AncillaryGridMissing(int grid);
// Whether FetchTerrain has its grid, and its end when it has not.
bool TerrainInitialized();
[[noreturn]] void TerrainNotInitialized();

// Progress lines of the diagnostic build of the library.
#ifdef GSF_DIAGNOSTICS
#define GSF_DIAGNOSTIC_BUILD 1
#else
#define GSF_DIAGNOSTIC_BUILD 0
#endif

// Steps over the first `done` bytes of the `left` blocks from `next` that a
// readv or writev call moved: whole blocks are passed, a block moved in
// part keeps only its rest.
inline void SkipDoneBlocks(iovec*& next, int& left, size_t done) {
    while (left > 0 && done >= next->iov_len) {
        done -= next->iov_len;
        ++next;
        --left;
    }
    if (left > 0) {
        next->iov_base = static_cast<char*>(next->iov_base) + done;
        next->iov_len -= done;
    }
}

#endif

#include "GsfExportChannels.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#include "GSF.h"
#include "KOLV_SameFile.h"

namespace gsf_export {

namespace {

const int kProgressInterval = 50;
const size_t kOutputBuffer = 1 << 17;

// ---------------------------------------------------------------------------
// Command line

enum class Expect { Nothing, Input, Output, Base, Channel };

struct ChannelOption {
    const char* name;
    int size;
};
const ChannelOption kChannelOptions[] = {
    {"-c", GSF_OUTPUT_FLOAT},
    {"-cf", GSF_OUTPUT_FLOAT},
    {"-cb", GSF_OUTPUT_BYTE},
    {"-cs", GSF_OUTPUT_SHORT},
};

const ChannelOption kAllOptions[] = {
    {"-a", GSF_OUTPUT_FLOAT},
    {"-af", GSF_OUTPUT_FLOAT},
    {"-ab", GSF_OUTPUT_BYTE},
    {"-as", GSF_OUTPUT_SHORT},
};

const ChannelOption* Find(const ChannelOption (&options)[4], const char* word) {
    for (const ChannelOption& o : options)
        if (strcmp(word, o.name) == 0) return &o;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Output files

// One text file (the channel header blocks go through stdio); every write is
// checked when it is closed.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() {
        if (mStream) fclose(mStream);
    }

    bool Create(const std::string& path) {
        mPath = path;
        mStream = fopen(path.c_str(), "wb");
        return mStream != nullptr;
    }
    FILE* stream() const { return mStream; }
    void Put(const void* data, size_t bytes) {
        if (mStream && bytes > 0 && fwrite(data, bytes, 1, mStream) != 1) mFailed = true;
    }
    // Flushes and closes; false after "Error: cannot write output file %s\n".
    bool Close() {
        if (!mStream) return true;
        bool ok = !mFailed;
        ok = fflush(mStream) == 0 && !ferror(mStream) && ok;
        ok = fclose(mStream) == 0 && ok;
        mStream = nullptr;
        if (!ok) printf("Error: cannot write output file %s\n", mPath.c_str());
        return ok;
    }

private:
    FILE* mStream = nullptr;
    std::string mPath;
    bool mFailed = false;
};

// One data file, written through a buffer of its own: a line of one channel
// is larger than the C library's buffer, converted lines are made in place,
// and rows gathered elsewhere go out without another copy.  Every write is
// checked when it is closed; whatever is buffered is written also when the
// run stops early.
class DataFile {
public:
    DataFile() = default;
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;
    ~DataFile() {
        if (mFd < 0) return;
        Flush();
        close(mFd);
    }

    // `buffer`: `capacity` bytes of the run's, outliving the file.
    bool Create(const std::string& path, unsigned char* buffer, size_t capacity) {
        mPath = path;
        mFd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (mFd < 0) return false;
        mBuffer = buffer;
        mCapacity = capacity;
        return true;
    }

    // Writes go out in whole buffers, so that each one starts and ends on a
    // page of the file, except blocks of half a buffer or more (the rows
    // gathered for the single image file): those go out from where they lie.
    void Put(const void* data, size_t bytes) {
        const unsigned char* from = static_cast<const unsigned char*>(data);
        if (bytes >= mCapacity / 2) {
            Flush();
            WriteAll(from, bytes);
            return;
        }
        const size_t room = mCapacity - mUsed;
        if (bytes < room) {
            memcpy(mBuffer + mUsed, from, bytes);
            mUsed += bytes;
            return;
        }
        memcpy(mBuffer + mUsed, from, room);
        mUsed = mCapacity;
        Flush();
        memcpy(mBuffer, from + room, bytes - room);
        mUsed = bytes - room;
    }
    // Room for `bytes` more in the buffer, to be filled and then counted
    // with Commit; none when they do not fit (then Put).
    unsigned char* Reserve(size_t bytes) {
        if (bytes >= mCapacity - mUsed) return nullptr;
        return mBuffer + mUsed;
    }
    void Commit(size_t bytes) { mUsed += bytes; }

    // With an image header: its height becomes the number of rows written
    // when that differs from the announced one, so the file never announces
    // rows it lacks.
    void SetImageHeader(int32_t announcedRows) {
        mImageHeader = true;
        mAnnouncedRows = announcedRows;
    }
    // Writes the rest and closes; false after "Error: cannot write output
    // file %s\n".
    bool Close(int32_t rowsWritten) {
        if (mFd < 0) return true;
        Flush();
        bool ok = !mFailed;
        if (ok && mImageHeader && rowsWritten != mAnnouncedRows)
            ok = pwrite(mFd, &rowsWritten, sizeof rowsWritten, 8) ==
                 static_cast<ssize_t>(sizeof rowsWritten);
        ok = close(mFd) == 0 && ok;
        mFd = -1;
        if (!ok) printf("Error: cannot write output file %s\n", mPath.c_str());
        return ok;
    }

private:
    void Flush() {
        const size_t used = mUsed;
        mUsed = 0;
        WriteAll(mBuffer, used);
    }
    void WriteAll(const void* data, size_t bytes) {
        const char* from = static_cast<const char*>(data);
        while (bytes > 0 && !mFailed) {
            const ssize_t n = write(mFd, from, bytes);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                mFailed = true;
                return;
            }
            from += n;
            bytes -= static_cast<size_t>(n);
        }
    }

    int mFd = -1;
    std::string mPath;
    unsigned char* mBuffer = nullptr;
    size_t mCapacity = 0;
    size_t mUsed = 0;
    bool mFailed = false;
    bool mImageHeader = false;
    int32_t mAnnouncedRows = 0;
};

// The planes of the gathered image binary file, each written at its own
// place as the lines come (one descriptor, positioned writes).  A few rows
// of each plane are gathered first and go out in one write, as they lie one
// after the other in their plane; the same rows then go to the plane's own
// file, which so needs no copy of its own.
class PlaneFile {
public:
    bool Create(const std::string& path, int32_t pixels, int32_t lines, int32_t planes) {
        mPath = path;
        mStream = fopen(path.c_str(), "wb");
        if (!mStream) return false;
        mHeader.width = pixels;
        mHeader.height = lines;
        mHeader.depth = planes;
        if (!GsfWriteImageHeader(mStream, pixels, lines, planes) || fflush(mStream) != 0)
            mFailed = true;
        const size_t rowBytes = static_cast<size_t>(pixels > 0 ? pixels : 0) * sizeof(float);
        mRowsHeld = rowBytes > 0 && rowBytes < kOutputBuffer ? kOutputBuffer / rowBytes : 1;
        mPending.resize(static_cast<size_t>(planes > 0 ? planes : 0));
        // The rows held of every plane in one piece (see the data files).
        mRows.reset(new float[mPending.size() * mRowsHeld * static_cast<size_t>(pixels)]);
        for (size_t plane = 0; plane < mPending.size(); ++plane)
            mPending[plane].values = mRows.get() + plane * mRowsHeld * static_cast<size_t>(pixels);
        return true;
    }
    // The plane's rows also go to `file`, after what it holds.
    void Mirror(int plane, DataFile* file) { mPending[static_cast<size_t>(plane)].mirror = file; }
    // Rows still held go to the planes' own files (not to the gathered one,
    // which is left as it is when the run stops early).
    ~PlaneFile() {
        for (Pending& held : mPending)
            if (held.mirror && held.rows > 0)
                held.mirror->Put(held.values, RowsBytes(held.rows));
        if (mStream) fclose(mStream);
    }
    void PutRow(int plane, int row, const float* values) {
        Pending& held = mPending[static_cast<size_t>(plane)];
        const size_t width = static_cast<size_t>(mHeader.width);
        if (held.rows > 0 && held.first + held.rows != row) Flush(plane);
        if (held.rows == 0) held.first = row;
        memcpy(held.values + width * static_cast<size_t>(held.rows), values,
               width * sizeof(float));
        if (static_cast<size_t>(++held.rows) == mRowsHeld) Flush(plane);
    }
    // Writes every row held.
    void FlushAll() {
        for (size_t plane = 0; plane < mPending.size(); ++plane) Flush(static_cast<int>(plane));
    }
    bool Close() {
        if (!mStream) return true;
        FlushAll();
        const bool ok = fclose(mStream) == 0 && !mFailed;
        mStream = nullptr;
        if (!ok) printf("Error: cannot write output file %s\n", mPath.c_str());
        return ok;
    }

private:
    struct Pending {
        int first = 0;  // row of the first one held
        int rows = 0;
        float* values = nullptr;
        DataFile* mirror = nullptr;
    };

    size_t RowsBytes(int rows) const {
        return static_cast<size_t>(mHeader.width) * sizeof(float) * static_cast<size_t>(rows);
    }

    void Flush(int plane) {
        Pending& held = mPending[static_cast<size_t>(plane)];
        const int rows = held.rows;
        held.rows = 0;
        if (rows == 0) return;
        const size_t bytes = RowsBytes(rows);
        const char* data = reinterpret_cast<const char*>(held.values);
        if (held.mirror) held.mirror->Put(data, bytes);
        if (mFailed) return;
        const off_t at = static_cast<off_t>(GsfImageRowOffset(mHeader, plane, held.first));
        size_t done = 0;
        while (done < bytes) {
            const ssize_t n = pwrite(fileno(mStream), data + done, bytes - done,
                                     at + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                mFailed = true;
                return;
            }
            done += static_cast<size_t>(n);
        }
    }

    FILE* mStream = nullptr;
    std::string mPath;
    GsfImageHeader mHeader;
    bool mFailed = false;
    size_t mRowsHeld = 1;
    std::vector<Pending> mPending;
    std::unique_ptr<float[]> mRows;
};

// Rebuilds the gathered file from the one-plane files when fewer lines than
// announced were read, so its planes lie where its height says.
bool GatherPlanes(const std::string& path, const std::vector<std::string>& planes,
                  int32_t pixels, int32_t rows) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kOutputBuffer]);
    DataFile out;
    if (!out.Create(path, buffer.get(), kOutputBuffer)) {
        printf("Error: cannot create output file %s\n", path.c_str());
        return false;
    }
    const int32_t header[4] = {kGsfImageMagic, pixels, rows, static_cast<int32_t>(planes.size())};
    out.Put(header, sizeof header);
    std::vector<float> row(static_cast<size_t>(pixels));
    for (const std::string& plane : planes) {
        FILE* in = fopen(plane.c_str(), "rb");
        bool ok = in && fseek(in, kGsfImageHeaderBytes, SEEK_SET) == 0;
        for (int32_t r = 0; ok && r < rows; ++r) {
            ok = fread(row.data(), sizeof(float), row.size(), in) == row.size();
            out.Put(row.data(), row.size() * sizeof(float));
        }
        if (in) fclose(in);
        if (!ok) {
            printf("Error: cannot write output file %s\n", path.c_str());
            return false;
        }
    }
    return out.Close(rows);
}

std::string SlotFileName(const char* base, int slot) {
    return std::string(base) + "." + std::to_string(slot);
}

}  // namespace

// ---------------------------------------------------------------------------
// Command line

void ProcessCommandLine(int argc, char** argv, CommandLineInfo& info, ExportChannels& channels) {
    info.ArgCount = argc;
    info.ArgVector = argv;
    Expect expect = Expect::Nothing;
    int channelSize = GSF_OUTPUT_FLOAT;
    int listedSize[GSF_MAX_CHANNELS] = {};  // 0: not listed
    bool listedAtTwoSizes = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        const ChannelOption* option;
        if (strcmp(word, "-i") == 0) {
            expect = Expect::Input;
        } else if (strcmp(word, "-o") == 0) {
            expect = Expect::Output;
        } else if (strcmp(word, "-base") == 0) {
            expect = Expect::Base;
        } else if ((option = Find(kChannelOptions, word)) != nullptr) {
            expect = Expect::Channel;
            channelSize = option->size;
        } else if ((option = Find(kAllOptions, word)) != nullptr) {
            channels.allFlag = 1;
            channels.allChannelSize = option->size;
        } else if (strcmp(word, "-sz") == 0) {
            channels.szFlag = 1;
        } else if (strcmp(word, "-vz") == 0) {
            channels.vzFlag = 1;
        } else if (strcmp(word, "-az") == 0) {
            channels.azFlag = 1;
        } else if (strcmp(word, "-ll") == 0) {
            channels.latlonFlag = 1;
        } else if (strcmp(word, "-mero") == 0) {
            channels.meroDump = 1;
        } else if (strcmp(word, "-mero_single") == 0) {
            channels.meroDump = 1;
            channels.singleMeroFile = 1;
        } else if (strcmp(word, "-pick_base") == 0) {
            channels.PickBaseFlag = 1;
        } else {
            int number = 0;
            switch (expect) {
                case Expect::Nothing:
                    info.UsageError = 1;
                    break;
                case Expect::Input:
                    info.InputFile = word;
                    break;
                case Expect::Output:
                    info.OutputBase = word;
                    break;
                case Expect::Base:
                    if (GsfParseInt(word, &number)) {
                        channels.baseGiven = true;
                        channels.UserBaseComponent = number;
                    } else {
                        info.UsageError = 1;
                    }
                    break;
                case Expect::Channel:
                    // A slot listed again at its size writes the same files
                    // again: identical planes, each announced.  At another
                    // size both would write its one data file, which would
                    // end up holding either, so that is refused, unless
                    // -mero (which may come later) writes every size as
                    // floats: then the two listings are alike.
                    if (GsfParseInt(word, &number) && number >= 0 && number < GSF_MAX_CHANNELS) {
                        if (listedSize[number] != 0 && listedSize[number] != channelSize)
                            listedAtTwoSizes = true;
                        else
                            listedSize[number] = channelSize;
                        channels.channelIndex.push_back(number);
                        channels.channelSize.push_back(channelSize);
                    } else {
                        info.UsageError = 1;
                    }
                    break;
            }
            expect = Expect::Nothing;
        }
    }
    if (!info.InputFile || !info.OutputBase) info.UsageError = 1;
    if (channels.channelIndex.empty() && !channels.allFlag) info.UsageError = 1;
    if (listedAtTwoSizes && !channels.meroDump) info.UsageError = 1;
}

void PrintCommandLineOptions(const char* program) {
    printf("\n");
    printf("Usage: %s -i <input GSF filename> -o <output dump filename base> "
           "[-a | -ab | -as | -af] [-c | -cb | -cs | -cf <channel index>] options\n",
           program);
    printf("\n");
    printf("Required parameters:\n");
    printf("    -i <input GSF filename>\n");
    printf("    -o <output dump filename base>\n");
    printf("        filenames will append channel index i.e. outfile.0\n");
    printf("One or more of the following:\n");
    printf("    -a                 output all channels as float values\n");
    printf("    -ab                output all channels as unsigned byte values\n");
    printf("    -as                output all channels as unsigned short values\n");
    printf("    -af                output all channels as float values\n");
    printf("                       (the all-channel options also write the angle,\n");
    printf("                       latitude and longitude files)\n");
    printf("    -c <channel index>  output the channel as float values (may be repeated)\n");
    printf("    -cb <channel index> output the channel as unsigned byte values\n");
    printf("    -cs <channel index> output the channel as unsigned short values\n");
    printf("    -cf <channel index> output the channel as float values\n");
    printf("       note: channel info can be printed using gsf_describe\n");
    printf("    -mero output channels to MeRo compatible binary files\n");
    printf("    -mero_single output channels to a single MeRo compatible binary file\n");
    printf("Optional Parameters:\n");
    printf("    -sz     output solar zenith angles\n");
    printf("    -vz     output viewing zenith angles\n");
    printf("    -az     output relative azimuth angles\n");
    printf("    -ll     output latitude and longitude\n");
    printf("Composite GSF file parameters:\n");
    printf("    -base <base component> component to use as basis for output resolution\n");
    printf("                           (default: the base component of the composite file)\n");
    printf("    -pick_base          print input composite file info and interactively pick "
           "base component\n");
    printf("\n Note:  files with .hdr extension will be created for each output channel.\n");
    printf("        These files describe data properties and show how to unscale the values\n");
    printf("\n");
}

// ---------------------------------------------------------------------------
// The run

namespace {

void ReportInvalidBase(long number) { printf("Error: invalid Base component %ld\n", number); }

struct Run {
    _GSFType* gsf = nullptr;
    bool open = false;
    ~Run() {
        if (open) GSFFinishReadingFile(gsf);
    }
};

}  // namespace

int ExportChannelsRun(const CommandLineInfo& info, ExportChannels& channels, FILE* answers) {
    // Declared first, so that the files are closed before a failed run
    // removes them.
    GsfRunOutputs outputs;
    static _GSFType handle;
    Run run;
    run.gsf = &handle;
    _GSFType* gsf = &handle;
    const char* input = info.InputFile;
    const char* base = info.OutputBase;

    GsfBaseChoice choice;
    choice.given = channels.baseGiven;
    choice.number = channels.UserBaseComponent;
    choice.pick = channels.PickBaseFlag != 0;
    choice.answers = answers;
    choice.reportInvalid = ReportInvalidBase;
    if (GsfOpenAtBase(gsf, input, choice) != 0) return -1;
    run.open = true;

    const int pixels = GSFFetchNumberOfPixels(gsf);
    const int lines = GSFFetchNumberOfLines(gsf);
    printf("\nfile has %d lines of %d pixels\n", lines, pixels);

    if (channels.allFlag) {
        channels.channelIndex.clear();
        channels.channelSize.clear();
        for (int slot = 0; slot < GSF_MAX_CHANNELS; ++slot) {
            if (!GSFIsChannelPresent(gsf, slot)) continue;
            channels.channelIndex.push_back(slot);
            channels.channelSize.push_back(channels.allChannelSize);
        }
        channels.szFlag = channels.vzFlag = channels.azFlag = channels.latlonFlag = 1;
    }
    const size_t count = channels.channelIndex.size();
    if (channels.meroDump)
        for (int& size : channels.channelSize) size = GSF_OUTPUT_FLOAT;
    // The angle and position files, in this order.
    const char* const extensions[5] = {"sz", "vz", "az", "lat", "lon"};
    const bool wanted[5] = {channels.szFlag != 0, channels.vzFlag != 0, channels.azFlag != 0,
                            channels.latlonFlag != 0, channels.latlonFlag != 0};
    // The input's lines are read while the files are written: none of the
    // files may be the input.
    {
        std::vector<std::string> names;
        for (int slot : channels.channelIndex) {
            names.push_back(SlotFileName(base, slot));
            names.push_back(SlotFileName(base, slot) + ".hdr");
        }
        for (int g = 0; g < 5; ++g)
            if (wanted[g]) names.push_back(std::string(base) + "." + extensions[g]);
        if (channels.singleMeroFile) {
            names.push_back(std::string(base) + ".hdr");
            names.push_back(std::string(base) + ".bin");
        }
        for (const std::string& name : names)
            if (!KOLV_CheckOutputIsNoInput(stdout, name.c_str(), {input})) return -1;
        // Each file is also registered once it is made; a file whose making
        // or registering runs out of memory is removed as well when the run
        // made or changed it.
        for (const std::string& name : names)
            outputs.AddUnlessUnchanged(name.c_str(), GsfRunOutputs::Look(name.c_str()));
    }
    // The gathered file announces one plane per listed channel: every one of
    // them has to be there before anything is written.
    if (channels.singleMeroFile) {
        for (int slot : channels.channelIndex) {
            if (!GSFIsChannelPresent(gsf, slot)) {
                printf("Error: channel %d is not present in %s\n", slot, input);
                return -1;
            }
        }
    }

    printf("extracting the following gsf channels:\n");
    // The data files' buffers, in one piece: many pieces of this size would
    // each be mapped and unmapped on their own, which costs more than the
    // writes themselves on a busy machine.  They lie a page and a cache
    // line more than their size apart: the files fill them in step, and at
    // a power of two apart they would all compete for the same cache sets.
    // Without the memory for them, each file makes do with a page.
    size_t capacity = kOutputBuffer, stride = kOutputBuffer + 4096 + 64;
    std::unique_ptr<unsigned char[]> buffers(new (std::nothrow)
                                                 unsigned char[(count + 5) * stride]);
    if (!buffers) {
        capacity = stride = 4096;
        buffers.reset(new unsigned char[(count + 5) * stride]);
    }
    auto bufferOf = [&](size_t file) { return buffers.get() + file * stride; };
    std::vector<std::unique_ptr<DataFile>> data(count);
    for (size_t k = 0; k < count; ++k) {
        const int slot = channels.channelIndex[k];
        printf("%d ", slot);
        const std::string name = SlotFileName(base, slot);
        data[k].reset(new DataFile);
        if (!data[k]->Create(name, bufferOf(k), capacity)) {
            printf("Error: cannot create output file %s\n", name.c_str());
            return -1;
        }
        outputs.Add(name);
        if (channels.meroDump) {
            const int32_t header[4] = {kGsfImageMagic, pixels, lines, 1};
            data[k]->Put(header, sizeof header);
            data[k]->SetImageHeader(lines);
        }
        const std::string headerName = name + ".hdr";
        OutputFile text;
        if (!text.Create(headerName)) {
            printf("Error: cannot create header file %s\n", headerName.c_str());
            return -1;
        }
        outputs.Add(headerName);
        if (writeGSFChannelHeader(gsf, slot, channels.channelSize[k], name.c_str(),
                                  text.stream()) == GsfHeaderWrite::IllegalSize)
            return -1;
        if (!text.Close()) return -1;
    }
    printf("\n");

    // The angle and position files.
    DataFile geometry[5];
    for (int g = 0; g < 5; ++g) {
        if (!wanted[g]) continue;
        const std::string name = std::string(base) + "." + extensions[g];
        if (!geometry[g].Create(name, bufferOf(count + static_cast<size_t>(g)), capacity)) {
            printf("Error: cannot create output file %s\n", name.c_str());
            return -1;
        }
        outputs.Add(name);
        if (channels.meroDump) {
            const int32_t header[4] = {kGsfImageMagic, pixels, lines, 1};
            geometry[g].Put(header, sizeof header);
            geometry[g].SetImageHeader(lines);
        }
    }

    // The gathered file and its header text: the same blocks, one after the
    // other.
    OutputFile gatheredText;
    PlaneFile gathered;
    const std::string gatheredTextName = std::string(base) + ".hdr";
    const std::string gatheredName = std::string(base) + ".bin";
    if (channels.singleMeroFile) {
        if (!gatheredText.Create(gatheredTextName)) {
            printf("Error: cannot create header file %s\n", gatheredTextName.c_str());
            return -1;
        }
        outputs.Add(gatheredTextName);
        for (size_t k = 0; k < count; ++k) {
            const int slot = channels.channelIndex[k];
            writeGSFChannelHeader(gsf, slot, GSF_OUTPUT_FLOAT, SlotFileName(base, slot).c_str(),
                                  gatheredText.stream());
        }
        if (!gathered.Create(gatheredName, pixels, lines, static_cast<int32_t>(count))) {
            printf("Error: cannot create output file %s\n", gatheredName.c_str());
            return -1;
        }
        outputs.Add(gatheredName);
        for (size_t k = 0; k < count; ++k) gathered.Mirror(static_cast<int>(k), data[k].get());
    }

    const size_t width = pixels > 0 ? static_cast<size_t>(pixels) : 0;
    // Converted lines are made in the files' buffers; these hold a line that
    // does not fit there.
    std::unique_ptr<unsigned char[]> outbufChar(new (std::nothrow) unsigned char[width + 1]);
    if (!outbufChar) {
        printf("Error allocating outbufChar, size=%d\n", pixels);
        return -1;
    }
    std::unique_ptr<uint16_t[]> outbufShort(new (std::nothrow) uint16_t[width + 1]);
    if (!outbufShort) {
        printf("Error allocating outbufShort, size=%d\n", pixels);
        return -1;
    }

    int done = 0;
    while (GSFReadLine(gsf) > 0) {
        for (size_t k = 0; k < count; ++k) {
            const int slot = channels.channelIndex[k];
            if (!GSFIsChannelPresent(gsf, slot)) continue;
            const float* values = GSFFetchChannel(gsf, slot);
            const GSFChannel& c = gsf->Channels[slot];
            switch (channels.channelSize[k]) {
                case GSF_OUTPUT_BYTE: {
                    unsigned char* to = data[k]->Reserve(width);
                    if (to) {
                        ConvertToBytes(values, pixels, c.StorageType, c.Min, c.Max, to);
                        data[k]->Commit(width);
                    } else {
                        ConvertToBytes(values, pixels, c.StorageType, c.Min, c.Max,
                                       outbufChar.get());
                        data[k]->Put(outbufChar.get(), width);
                    }
                    break;
                }
                case GSF_OUTPUT_SHORT: {
                    const size_t bytes = width * sizeof(uint16_t);
                    unsigned char* to = data[k]->Reserve(bytes);
                    // Rows of shorts keep the buffer's place even; the
                    // shorts are stored in the machine's order.
                    if (to && reinterpret_cast<uintptr_t>(to) % alignof(uint16_t) == 0) {
                        ConvertToShorts(values, pixels, c.StorageType, c.Min, c.Max,
                                        reinterpret_cast<uint16_t*>(to));
                        data[k]->Commit(bytes);
                    } else {
                        ConvertToShorts(values, pixels, c.StorageType, c.Min, c.Max,
                                        outbufShort.get());
                        data[k]->Put(outbufShort.get(), bytes);
                    }
                    break;
                }
                default:
                    // The gathered file hands its rows on to the channel's
                    // own file.
                    if (channels.singleMeroFile)
                        gathered.PutRow(static_cast<int>(k), done, values);
                    else
                        data[k]->Put(values, width * sizeof(float));
                    break;
            }
        }
        if (wanted[3]) {
            float *latitudes = nullptr, *longitudes = nullptr;
            GSFFetchNavigation(gsf, &latitudes, &longitudes);
            geometry[3].Put(latitudes, width * sizeof(float));
            geometry[4].Put(longitudes, width * sizeof(float));
        }
        if (wanted[0] || wanted[1] || wanted[2]) {
            float *solarZenith = nullptr, *viewingZenith = nullptr, *azimuth = nullptr;
            GSFFetchSolar(gsf, &solarZenith, &viewingZenith, &azimuth);
            // A damaged file can name angle channels it does not hold: the
            // library then has no angles for its lines.
            if (!solarZenith || !viewingZenith || !azimuth) {
                printf("Error: GSF file %s holds no angles for line %d\n", input, done + 1);
                return -1;
            }
            const float* angles[3] = {solarZenith, viewingZenith, azimuth};
            for (int g = 0; g < 3; ++g)
                if (wanted[g]) geometry[g].Put(angles[g], width * sizeof(float));
        }
        ++done;
        if (done % kProgressInterval == 0) printf("line %d\n", done);
    }

    bool ok = true;
    if (channels.singleMeroFile) gathered.FlushAll();
    for (size_t k = 0; k < count; ++k) ok = data[k]->Close(done) && ok;
    for (DataFile& g : geometry) ok = g.Close(done) && ok;
    GSFFinishReadingFile(gsf);
    run.open = false;
    if (!ok) return -1;

    if (channels.singleMeroFile) {
        if (!gatheredText.Close()) return -1;
        for (size_t k = 0; k < count; ++k) printf("%d ", channels.channelIndex[k]);
        if (!gathered.Close()) return -1;
        if (done != lines) {
            std::vector<std::string> planes;
            for (int slot : channels.channelIndex) planes.push_back(SlotFileName(base, slot));
            if (!GatherPlanes(gatheredName, planes, pixels, done)) return -1;
        }
    }
    outputs.Keep();
    printf("%d lines processed\n", done);
    return 0;
}

}  // namespace gsf_export

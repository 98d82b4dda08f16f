// Feature files: the big-endian item layer shared with mask records, the
// header (the whole parameter block) and the fixed-size sample records.
//
// Nothing read from a file is trusted: every count and string length is
// checked against sane bounds and the bytes left before anything is
// allocated for it.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GSFFeature.h"
#include "GSFFeatureInternal.h"
#include "GSFInternal.h"
#include "KOLV_ProgramStart.h"

// Global switch read by FeatureAskOverwrite; 1 (the start value) asks before an existing output
// file is replaced, and 0 replaces it without asking. The two GSFFeatureSetOverwritePrompt
// functions below set it.
int OverwritePrompt = 1;

// ---------------------------------------------------------------------------
// Items

namespace {

// Set once by InitializeFileRead and then only read, so every item read or written in the process
// uses the same test.
int gHostOrder = 0;  // 0 not yet known, 1 little-endian, 2 big-endian

// Finds the byte order on first use, so FileRead and FileWrite work even when InitializeFileRead
// was never called.
bool HostLittle() {
    if (gHostOrder == 0) InitializeFileRead();
    return gHostOrder == 1;
}

// Reusable copy area for FileWrite. It only grows, so writing many items of the same size
// allocates once.
unsigned char* gScratch = nullptr;
size_t gScratchSize = 0;

[[noreturn]] void WriteFailed(const char* message) {
    // The system's reason (a full disk) is worth showing.
    printError(message);
    EndProgram(-1);
}

// Used for every header write: a short write ends the program, so callers never see a partial
// header as success.
void Put(const void* buffer, size_t size, size_t count, FILE* stream) {
    if (FileWrite(buffer, size, count, stream) != count) WriteFailed("FileWrite error:\n");
}

void PutI32(int32_t value, FILE* stream) {
    Put(&value, 4, 1, stream);
}

int64_t Tell(FILE* stream) {
    return static_cast<int64_t>(ftello(stream));
}

// Bytes from the position to the end of a regular file; -1 when unknown.
long long Remaining(FILE* stream) {
    // Pipes and other non-regular streams have no known size, so all checks that use this result
    // are skipped for them.
    struct stat st;
    if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    off_t here = ftello(stream);
    if (here < 0) return -1;
    // A position past the end, after a seek beyond it, gives 0 rather than a negative count.
    return st.st_size > here ? static_cast<long long>(st.st_size - here) : 0;
}

// Stores the high byte first, so a record's bytes are the same on any host; GetBig32 below
// reverses it.
inline void PutBig32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline uint32_t GetBig32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// memcpy copies the float's bits into an integer without breaking aliasing rules; BitsFloat does
// the reverse on reading.
inline uint32_t FloatBits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

inline float BitsFloat(uint32_t u) {
    float f;
    memcpy(&f, &u, 4);
    return f;
}

}  // namespace

// Stores 1 into a two-byte integer and looks at its first byte in memory: 1 means the low byte
// comes first (little-endian, code 1), otherwise code 2.
void InitializeFileRead(void) {
    if (gHostOrder != 0) return;
    const uint16_t one = 1;
    unsigned char first;
    memcpy(&first, &one, 1);
    gHostOrder = first == 1 ? 1 : 2;
}

// Header items are big-endian, so only little-endian hosts pass them to SwapItemBytes. Single
// bytes and strings (size 1) are never swapped, and only the items actually read (got) are
// handled.
size_t FileRead(void* buffer, size_t size, size_t count, FILE* stream) {
    size_t got = fread(buffer, size, count, stream);
    if (HostLittle() && size > 1) SwapItemBytes(buffer, size, got);
    return got;
}

// The reverse test of FileRead: items here are swapped only on big-endian hosts, so this stream's
// items are stored little-endian.
size_t TrainFileRead(void* buffer, size_t size, size_t count, FILE* stream) {
    size_t got = fread(buffer, size, count, stream);
    if (!HostLittle() && size > 1) SwapItemBytes(buffer, size, got);
    return got;
}

void ForgetReleasedFeatureWriteBuffer(GSFReleasedTest released) {
    ForgetReleasedBuffer(&gScratch, &gScratchSize, released);
}

// The caller's buffer is never changed: on little-endian hosts the items are copied into gScratch
// and the copy is swapped and written.
size_t FileWrite(const void* buffer, size_t size, size_t count, FILE* stream) {
    if (!HostLittle() || size < 2) return fwrite(buffer, size, count, stream);
    // Stops size * count from wrapping around before the buffer is sized.
    if (count > SIZE_MAX / size) FeatureFail("FileWrite: cannot allocate memory\n");
    const size_t bytes = size * count;
    // The old buffer is freed and the size zeroed before malloc, so if allocation fails the
    // globals never describe freed memory.
    if (bytes > gScratchSize) {
        free(gScratch);
        gScratchSize = 0;
        gScratch = static_cast<unsigned char*>(malloc(bytes));
        if (!gScratch) FeatureFail("FileWrite: cannot allocate memory\n");
        gScratchSize = bytes;
    }
    if (bytes > 0) memcpy(gScratch, buffer, bytes);
    SwapItemBytes(gScratch, size, count);
    return fwrite(gScratch, size, count, stream);
}

// A null text is written as the empty string, so ReadString always gets a length of at least 1.
void WriteString(FILE* stream, const char* text) {
    if (!text) text = "";
    // The stored length counts the terminating zero: "1.2" is written as length 4 followed by four
    // bytes.
    const size_t n = strlen(text) + 1;
    if (n > static_cast<size_t>(INT32_MAX)) FeatureFail("WriteString error:\n");
    const int32_t length = static_cast<int32_t>(n);
    if (FileWrite(&length, 4, 1, stream) != 1 || fwrite(text, 1, n, stream) != n)
        WriteFailed("WriteString error:\n");
}

namespace {

// Reports the bytes read (status) and the length found, then ends through FeatureFail.
[[noreturn]] void StringFail(long long status, long long length) {
    FeatureError("ReadString error:\n");
    FeatureFail(FeatureFormat("status = %lld, Length = %lld\n", status, length));
}

}  // namespace

namespace {

// Strings up to this length are not measured against the file size before allocation.
const int32_t kShortText = 4096;

}  // namespace

char* ReadString(FILE* stream) {
    int32_t length = 0;
    if (FileRead(&length, 4, 1, stream) != 1) StringFail(0, 0);
    // Short texts (the class names of every header) are only checked by the
    // read itself: asking the system for the bytes left costs more than they.
    const long long left = length > kShortText ? Remaining(stream) : -1;
    // A length of zero or less never comes from WriteString, so it marks a damaged file. A long
    // length that is more than the bytes left fails here, before malloc.
    if (length <= 0 || (left >= 0 && length > left)) StringFail(0, length);
    char* text = static_cast<char*>(malloc(static_cast<size_t>(length)));
    if (!text) FeatureFail("ReadString: cannot allocate memory\n");
    size_t got = fread(text, 1, static_cast<size_t>(length), stream);
    // The last byte must be the zero that WriteString stores, so the returned text is always a
    // terminated C string.
    if (got != static_cast<size_t>(length) || text[length - 1] != '\0') {
        free(text);
        StringFail(static_cast<long long>(got), length);
    }
    return text;
}

// ---------------------------------------------------------------------------
// Command list items

namespace {

// A 4-byte flag followed by the string when there is one: a null part costs 4 bytes, and an empty
// string costs 9.
void PutPart(FILE* stream, const char* text) {
    PutI32(text ? 1 : 0, stream);
    if (text) WriteString(stream, text);
}

// Mirror of PutPart: a zero flag gives null with no further read.
char* ReadPart(FILE* stream) {
    int32_t flag = 0;
    if (FileRead(&flag, 4, 1, stream) != 1) StringFail(0, 0);
    return flag ? ReadString(stream) : nullptr;
}

// Takes ownership of text and frees it on both paths. A null text gives a null expression, so an
// absent condition or action stays absent.
GSFStackStruct* CompileRead(char* text, int check, const GSFCommandList* defines) {
    if (!text) return nullptr;
    int error = 0;
    GSFStackStruct* e = parseCondition(text, &error, check, defines);
    if (!e) {
        const std::string line = FeatureFormat("expression: %s\n", text);
        // Freed before the end: a caller that recovers from it leaks nothing.
        free(text);
        FeatureError(line);
        FeatureFail(FeatureFormat("parse error: %s\n", ParseErrorMsgs[error]));
    }
    free(text);
    return e;
}

// Frees the expression's element list and then the expression itself.
void FreeExpression(GSFStackStruct* e) {
    if (!e) return;
    GSFFreeStackElements(e);
    free(e);
}

// A count of entries that take at least `least` bytes each.
int32_t ReadCount(FILE* stream, const char* function, const char* item, long long least,
                  long long most = INT32_MAX) {
    // The count is checked before the caller allocates anything: n entries of at least `least`
    // bytes must fit in the bytes left.
    int32_t n = 0;
    if (FileRead(&n, 4, 1, stream) != 1) FeatureFail(FeatureFormat("%s: file ends in %s\n", function, item));
    const long long left = Remaining(stream);
    // n * least is computed in long long, so a count near INT32_MAX cannot overflow. Example: 1000
    // commands at 12 bytes each need 12000 bytes left.
    if (n < 0 || n > most || (left >= 0 && n * least > left))
        FeatureFail(FeatureFormat("%s: invalid %s %d\n", function, item, n));
    return n;
}

void ReadCommands(FILE* stream, GSFCommandList* list, int check, const GSFCommandList* defines,
                  const char* function, const char* item, long long most = INT32_MAX) {
    // 12 is the smallest command: three PutPart flags of 4 bytes with no strings.
    const int32_t n = ReadCount(stream, function, item, 12, most);
    for (int32_t k = 0; k < n; ++k) {
        // The list's own earlier entries serve only when no define list is
        // given (a list of defines read itself); an empty one means none.
        const GSFCommandList* used = defines ? defines : list;
        // The command is read into a local copy first, so a failure inside GSFReadCommandList
        // leaves the list unchanged.
        CommandStruct command = {};
        GSFReadCommandList(stream, &command, check, used);
        CommandStruct* c;
        try {
            c = allocateNewCommand(list);
        } catch (...) {
            free(command.Label);
            FreeExpression(command.Condition);
            FreeExpression(command.Action);
            throw;
        }
        c->Label = command.Label;
        c->Condition = command.Condition;
        c->Action = command.Action;
    }
}

}  // namespace

// Exported forms of the checked readers, so other readers of this format apply the same bounds.
int32_t FeatureReadCount(FILE* stream, const char* function, const char* item, long long least) {
    return ReadCount(stream, function, item, least);
}

void FeatureReadCommands(FILE* stream, GSFCommandList* list, int check,
                         const GSFCommandList* defines, const char* function, const char* item) {
    ReadCommands(stream, list, check, defines, function, item);
}

long long FeatureBytesLeft(FILE* stream) {
    return Remaining(stream);
}

// Writes a command as label, condition text and action text, in the order GSFReadCommandList reads
// them back. Only an expression's source text is stored; it is compiled again on reading.
void GSFWriteCommandList(FILE* stream, const CommandStruct* command) {
    PutPart(stream, command->Label);
    PutPart(stream, command->Condition ? command->Condition->Text : nullptr);
    PutPart(stream, command->Action ? command->Action->Text : nullptr);
}

// A null list is written as a count of 0, which reads back as an empty list.
void GSFWriteCommand(FILE* stream, const GSFCommandList* list) {
    PutI32(list ? list->Count : 0, stream);
    if (!list) return;
    for (const CommandStruct* c = list->Head; c; c = c->Next) GSFWriteCommandList(stream, c);
}

void GSFReadCommandList(FILE* stream, CommandStruct* command, int check,
                        const GSFCommandList* defines) {
    // The label is set after the texts are compiled, so a command being read
    // into a define list never serves as its own define.
    char* label = ReadPart(stream);
    GSFStackStruct* condition = nullptr;
    try {
        condition = CompileRead(ReadPart(stream), check, defines);
        command->Action = CompileRead(ReadPart(stream), check, defines);
    } catch (...) {
        // Only a caller that recovers from the end gets here: nothing of the
        // half-read command is left behind.
        free(label);
        FreeExpression(condition);
        throw;
    }
    command->Condition = condition;
    command->Label = label;
}

void GSFReadCommand(FILE* stream, GSFCommandList* list, const GSFCommandList* defines) {
    ReadCommands(stream, list, 1, defines, "GSFReadCommand", "number of commands");
}

void GSFReadList(FILE* stream, GSFCommandList* list, const GSFCommandList* defines) {
    ReadCommands(stream, list, 0, defines, "GSFReadList", "number of commands");
}

// Writes an expression's text, its element count and one type/value pair of 4-byte items per
// element.
void GSFWriteStack(FILE* stream, const GSFStackStruct* expression) {
    WriteString(stream, expression->Text);
    PutI32(expression->Count, stream);
    for (const StackElement* el = expression->Head; el; el = el->NextElement) {
        PutI32(el->ElementType, stream);
        PutI32(el->ElementValue.Integer, stream);
    }
}

// ---------------------------------------------------------------------------
// The header

namespace {

// Written with its zero byte and compared as a C string on reading.
const char kIdentifier[] = "GSF_FEATURE_HEADER";  // 19 bytes with its zero
const char kReadHeader[] = "GSFFeatureReadHeader";
// Feature values of one record must keep its size within 32 bits.
const long long kMostFeatures = (INT32_MAX - GSF_FEATURE_RECORD_FIXED) / 4;

// Used for class counts, colours, extremes and the trailing fields; a short read ends the program
// with the item's name.
void ReadInts(FILE* stream, int32_t* values, size_t count, const char* item) {
    if (FileRead(values, 4, count, stream) != count)
        FeatureFail(FeatureFormat("%s: file ends in %s\n", kReadHeader, item));
}

int32_t ReadInt(FILE* stream, const char* item) {
    int32_t v = 0;
    ReadInts(stream, &v, 1, item);
    return v;
}

// Turns a version text into a whole number with two decimal places. The version this writer
// stores, "1.2", scales to about 120; a null version scales from an empty text.
int VersionCode(const char* version) {
    return TruncToInt(100.0 * atof(version ? version : ""));
}

}  // namespace

// Writes the header in the fixed order that GSFFeatureReadHeader expects and returns the offset
// where sample records begin. Class counts and feature extremes are written now and overwritten
// later by GSFFeatureUpdateHeaderInfo.
int64_t GSFFeatureWriteHeader(FILE* stream, GSFFeatureParameters* block) {
    Put(kIdentifier, 1, sizeof kIdentifier, stream);
    WriteString(stream, "1.2");
    WriteString(stream, block->Date);
    WriteString(stream, block->OutputFilename);
    PutI32(block->InputFiles.Count, stream);
    for (const InputStruct* in = block->InputFiles.Head; in; in = in->Next)
        WriteString(stream, in->Name);
    // The offset is kept so the counts can be rewritten in place once all samples are written.
    block->ClassCountOffset = Tell(stream);
    Put(block->ClassCount, 4, GSF_FEATURE_NUM_CLASSES, stream);
    for (int c = 0; c < GSF_FEATURE_NUM_CLASSES; ++c) {
        WriteString(stream, block->ClassNames[c]);
        const int32_t rgb[3] = {block->ClassRed[c], block->ClassGreen[c], block->ClassBlue[c]};
        Put(rgb, 4, 3, stream);
    }
    GSFWriteCommand(stream, &block->Conditions);
    GSFWriteCommand(stream, &block->Features);
    block->FeatureInfoOffset = Tell(stream);
    const size_t nf = static_cast<size_t>(block->Features.Count);
    // Maxima first, then minima. A missing array is written as zeros, so the layout has the same
    // size either way.
    for (float* values : {block->FeatureInfo.Max, block->FeatureInfo.Min}) {
        if (values) {
            Put(values, 4, nf, stream);
        } else {
            for (size_t k = 0; k < nf; ++k) PutI32(0, stream);
        }
    }
    GSFWriteCommand(stream, &block->Requirements);
    GSFWriteCommand(stream, &block->Filters);
    GSFWriteCommand(stream, &block->Comments);
    GSFWriteCommand(stream, &block->Title);
    GSFWriteCommand(stream, &block->Options);
    // The four trailing fields are written as one 4-item write.
    const int32_t tail[4] = {block->RandomSeed, block->SubsamplingMethod, block->ClassType,
                             block->DataType};
    Put(tail, 4, 4, stream);
    return Tell(stream);
}

// Clears and initialises the whole block, then fills it from the stream in the writer's order.
// Conditions serve as defines for every later command list, and the Options list is read only for
// versions whose code is 111 or more. Returns the offset of the first sample record.
int64_t GSFFeatureReadHeader(FILE* stream, GSFFeatureParameters* block) {
    memset(block, 0, sizeof *block);
    initializeParameterStruct(block);
    // One byte more than the identifier, all zero, so strcmp stops inside the buffer even when the
    // file holds no zero byte there.
    char identifier[sizeof kIdentifier + 1] = {};
    if (fread(identifier, 1, sizeof kIdentifier, stream) != sizeof kIdentifier ||
        strcmp(identifier, kIdentifier) != 0)
        FeatureFail("Error: file does not contain GSF Feature header\n");
    block->Identifier = FeatureCopyText(kIdentifier);
    block->Version = ReadString(stream);
    block->Date = ReadString(stream);
    block->OutputFilename = ReadString(stream);
    // Each input name needs at least 5 bytes: a 4-byte length and a string of at least one byte.
    const int32_t inputs = ReadCount(stream, kReadHeader, "number of inputs", 5);
    for (int32_t k = 0; k < inputs; ++k)
        allocateNewInputFilename(&block->InputFiles)->Name = ReadString(stream);
    // Kept like the writer's offset, so a block copied from this header can still be updated in
    // place.
    block->ClassCountOffset = Tell(stream);
    // Class counts are only printed and compared with zero, never used to
    // size or index anything: any value, negative ones too, is read as it is.
    ReadInts(stream, block->ClassCount, GSF_FEATURE_NUM_CLASSES, "class counts");
    for (int c = 0; c < GSF_FEATURE_NUM_CLASSES; ++c) {
        block->ClassNames[c] = ReadString(stream);
        int32_t rgb[3];
        ReadInts(stream, rgb, 3, "classes");
        block->ClassRed[c] = rgb[0];
        block->ClassGreen[c] = rgb[1];
        block->ClassBlue[c] = rgb[2];
    }
    // Conditions are read with no define list, so each one can use only the conditions before it.
    ReadCommands(stream, &block->Conditions, 1, nullptr, kReadHeader, "number of conditions");
    // kMostFeatures keeps GSF_FEATURE_RECORD_FIXED plus 4 bytes per feature within 32 bits, so the
    // record size computed when opening cannot overflow.
    ReadCommands(stream, &block->Features, 1, &block->Conditions, kReadHeader,
                 "number of features", kMostFeatures);
    const int nf = block->Features.Count;
    block->Labels = CreateLabels(&block->Features);
    // One extra element keeps the allocation non-empty when there are no features.
    block->FeatureInfo.Max = static_cast<float*>(calloc(static_cast<size_t>(nf) + 1, 4));
    if (!block->FeatureInfo.Max)
        FeatureFail("GSFFeatureReadHeader: Parameters->FeatureInfo.Max calloc error\n");
    block->FeatureInfo.Min = static_cast<float*>(calloc(static_cast<size_t>(nf) + 1, 4));
    if (!block->FeatureInfo.Min)
        FeatureFail("GSFFeatureReadHeader: Parameters->FeatureInfo.Min calloc error\n");
    block->FeatureInfoOffset = Tell(stream);
    const long long left = Remaining(stream);
    // Both arrays need 4 bytes per feature. Example: 50 features need 400 bytes left, checked
    // before either read.
    if (left >= 0 && 8LL * nf > left)
        FeatureFail(FeatureFormat("%s: file ends in %s\n", kReadHeader, "feature extremes"));
    // Floats are read as 4-byte integers, so they get the same byte swap as every other item.
    ReadInts(stream, reinterpret_cast<int32_t*>(block->FeatureInfo.Max), static_cast<size_t>(nf),
             "feature maxima");
    ReadInts(stream, reinterpret_cast<int32_t*>(block->FeatureInfo.Min), static_cast<size_t>(nf),
             "feature minima");
    const GSFCommandList* defines = &block->Conditions;
    ReadCommands(stream, &block->Requirements, 1, defines, kReadHeader, "number of requirements");
    ReadCommands(stream, &block->Filters, 1, defines, kReadHeader, "number of filters");
    ReadCommands(stream, &block->Comments, 1, defines, kReadHeader, "number of comments");
    ReadCommands(stream, &block->Title, 1, defines, kReadHeader, "number of title lines");
    // Files from versions before 1.11 have no Options list, so its count is not read for them.
    if (VersionCode(block->Version) >= 111)
        ReadCommands(stream, &block->Options, 1, defines, kReadHeader, "number of options");
    block->RandomSeed = ReadInt(stream, "random seed");
    block->SubsamplingMethod = ReadInt(stream, "subsampling method");
    block->ClassType = ReadInt(stream, "class type");
    block->DataType = ReadInt(stream, "data type");
    return Tell(stream);
}

// Goes back to the offsets recorded by GSFFeatureWriteHeader, rewrites the class counts and
// feature extremes gathered while writing samples, and then returns to the saved position, so
// writing can continue afterwards.
void GSFFeatureUpdateHeaderInfo(FILE* stream, GSFFeatureParameters* block) {
    const off_t here = ftello(stream);
    const size_t nf = static_cast<size_t>(block->Features.Count);
    // The current position is saved before the first seek; a failed ftell or seek is treated as a
    // write failure.
    if (here < 0 || fseeko(stream, static_cast<off_t>(block->ClassCountOffset), SEEK_SET) != 0)
        WriteFailed("FileWrite error:\n");
    Put(block->ClassCount, 4, GSF_FEATURE_NUM_CLASSES, stream);
    if (fseeko(stream, static_cast<off_t>(block->FeatureInfoOffset), SEEK_SET) != 0)
        WriteFailed("FileWrite error:\n");
    // With no features there are no extremes to rewrite.
    if (nf > 0) {
        Put(block->FeatureInfo.Max, 4, nf, stream);
        Put(block->FeatureInfo.Min, 4, nf, stream);
    }
    if (fseeko(stream, here, SEEK_SET) != 0) WriteFailed("FileWrite error:\n");
}

// ---------------------------------------------------------------------------
// Handles

void GSFFeatureSetOverwritePromptOn(void) {
    OverwritePrompt = 1;
}

void GSFFeatureSetOverwritePromptOff(void) {
    OverwritePrompt = 0;
}

// Does nothing when prompting is off or the path cannot be opened for reading. Otherwise anything
// but an answer starting with y or Y ends the program.
void FeatureAskOverwrite(const char* path) {
    if (!OverwritePrompt) return;
    FILE* existing = fopen(path, "r");
    // A missing file is the normal case, so the errno left by the failed fopen is cleared.
    if (!existing) {
        errno = 0;
        return;
    }
    fclose(existing);
    printCriticalInfo(FeatureFormat("output file %s exists!  overwrite?\n", path).c_str());
    printCriticalInfo("(y/n) ");
    KOLV_FlushStandardOutput();
    // The whole answer line is taken, so a later question reads its own.
    int first = getchar();
    int c = first;
    while (c != EOF && c != '\n') c = getchar();
    if (first != 'y' && first != 'Y') EndProgram(-1);
    printCriticalInfo("\n");
}

namespace {

size_t FeatureCount(const GSFFeatureFile* file) {
    return static_cast<size_t>(file->Parameters.Features.Count);
}

// One extra element so that zero features still gives a non-null, zeroed array.
float* ZeroedFloats(size_t n, const char* message) {
    float* p = static_cast<float*>(calloc(n + 1, sizeof(float)));
    if (!p) FeatureFail(message);
    return p;
}

// Size of one sample record: the fixed fields plus 4 bytes for each feature.
void AllocateRecord(GSFFeatureFile* file) {
    const size_t size = GSF_FEATURE_RECORD_FIXED + 4 * FeatureCount(file);
    file->Record = static_cast<unsigned char*>(malloc(size));
    if (!file->Record) FeatureFail("cannot allocate memory for a sample record\n");
}

// Creates the output file of a handle whose block is complete and writes
// its header.
int64_t StartWriting(GSFFeatureFile* file, const char* featureMessage) {
    const char* path = file->Parameters.OutputFilename ? file->Parameters.OutputFilename : "";
    FeatureAskOverwrite(path);
    errno = 0;
    file->Stream = fopen(path, "wb");
    if (!file->Stream) {
        printError(FeatureFormat("cannot create output file %s\n", path).c_str());
        EndProgram(-1);
    }
    free(file->FeatureValues);
    // Any arrays left from earlier use of the handle are freed first, so the same handle can be
    // started again.
    file->FeatureValues = ZeroedFloats(FeatureCount(file), featureMessage);
    free(file->Record);
    AllocateRecord(file);
    file->Mode = GSF_FEATURE_WRITE;
    // The header is written only after the buffers exist. The offset it returns marks where sample
    // records begin.
    file->DataStart = GSFFeatureWriteHeader(file->Stream, &file->Parameters);
    // Write mode keeps no record size. CurrentSample counts records written, and 0 makes the first
    // sample set the extremes.
    file->RecordSize = 0;
    file->CurrentSample = file->LastSample = file->NumberOfSamples = 0;
    file->ClassWarningGiven = 0;
    return file->DataStart;
}

[[noreturn]] void ModeFail(const char* message) {
    FeatureError(message);
    EndProgram(-2);
}

}  // namespace

// Builds the parameter block from a parameter file, sets up labels and zeroed extremes, then
// creates the output file and writes its header. Returns the offset of the first sample record.
int64_t GSFFeatureCreateFile(const char* parameterPath, GSFFeatureFile* file,
                             const char* outputName) {
    memset(file, 0, sizeof *file);
    GSFParseParameterFile(parameterPath, &file->Parameters, outputName);
    GSFFeatureParameters& p = file->Parameters;
    // A name given by the caller replaces the one from the parameter file.
    if (outputName) {
        free(p.OutputFilename);
        p.OutputFilename = FeatureCopyText(outputName);
        FeaturePrint("Warning:  Parameter file specified outputfilename is being\n");
        FeaturePrint("overridden by command line specified outputfilename\n");
    }
    p.Labels = CreateLabels(&p.Features);
    p.FeatureInfo.Max = ZeroedFloats(static_cast<size_t>(p.Features.Count),
                                     "GSFFeatureCreateFile: FeatureFile->Parameters.FeatureInfo.Max "
                                     "calloc error 1\n");
    p.FeatureInfo.Min = ZeroedFloats(static_cast<size_t>(p.Features.Count),
                                     "GSFFeatureCreateFile: FeatureFile->Parameters.FeatureInfo.Min "
                                     "calloc error 1\n");
    return StartWriting(file, "GSFFeatureCreateFile: calloc error in features\n");
}

// Reads the header and sizes the sample count from the file length. Returns the number of whole
// records after the header; a missing file ends the program.
int GSFFeatureOpenFile(const char* path, GSFFeatureFile* file) {
    memset(file, 0, sizeof *file);
    errno = 0;
    file->Stream = fopen(path, "rb");
    if (!file->Stream) {
        printError(FeatureFormat("GSFFeatureOpenFile: cannot open file %s\n", path).c_str());
        EndProgram(-1);
    }
    // Samples are read one record at a time; a larger buffer saves calls.
    setvbuf(file->Stream, nullptr, _IOFBF, 1 << 16);
    // setvbuf above must come before any read on the stream, so the header is read only after it.
    file->DataStart = GSFFeatureReadHeader(file->Stream, &file->Parameters);
    file->FeatureValues =
        ZeroedFloats(FeatureCount(file), "GSFFeatureOpenFile: calloc error in features\n");
    AllocateRecord(file);
    file->Mode = GSF_FEATURE_READ;
    // The read-side record size matches what GSFFeatureWriteSampleToFile writes for the same
    // feature count.
    file->RecordSize = static_cast<int32_t>(GSF_FEATURE_RECORD_FIXED + 4 * FeatureCount(file));
    struct stat st;
    long long samples = 0;
    // Trailing bytes too few for a whole record are dropped. Example: DataStart 1000, file size
    // 1500 and RecordSize 52 give 500 / 52 = 9 samples.
    if (fstat(fileno(file->Stream), &st) == 0 && st.st_size > file->DataStart)
        samples = (static_cast<long long>(st.st_size) - file->DataStart) / file->RecordSize;
    file->NumberOfSamples = static_cast<int32_t>(samples > INT32_MAX ? INT32_MAX : samples);
    file->CurrentSample = file->LastSample = 0;
    return file->NumberOfSamples;
}

// Copies only the parameters: the new handle has no stream until GSFFeatureOpenCopiedFile. The
// caller can change the copied parameters, such as adding comments, between the two calls.
void GSFFeatureCopyFileParameters(GSFFeatureFile* file, const GSFFeatureFile* existing) {
    memset(file, 0, sizeof *file);
    GSFFeatureCopyParameter(&file->Parameters, &existing->Parameters);
    file->Mode = GSF_FEATURE_WRITE;
    file->RecordSize = file->CurrentSample = file->LastSample = file->NumberOfSamples = 0;
}

// Second step after GSFFeatureCopyFileParameters; a non-null name replaces the copied output name.
int64_t GSFFeatureOpenCopiedFile(GSFFeatureFile* file, const char* outputName) {
    if (outputName) {
        free(file->Parameters.OutputFilename);
        file->Parameters.OutputFilename = FeatureCopyText(outputName);
    }
    return StartWriting(file, "GSFFeatureOpenCopiedFile: calloc error in features\n");
}

int64_t GSFFeatureCreateCopiedFile(GSFFeatureFile* file, const GSFFeatureFile* existing,
                                   const char* outputName) {
    GSFFeatureCopyFileParameters(file, existing);
    return GSFFeatureOpenCopiedFile(file, outputName);
}

// Stores the comment text as the label of a new command. It is written with the header, so it must
// be added before the file is started.
void GSFFeatureAddComment(GSFFeatureFile* file, const char* text) {
    allocateNewCommand(&file->Parameters.Comments)->Label = FeatureCopyText(text ? text : "");
}

// Evaluates each feature's condition on the current pixel, in list order; a feature without a
// condition gets 0.
void GSFFeatureCompute(GSFFeatureFile* file) {
    int k = 0;
    for (const CommandStruct* c = file->Parameters.Features.Head; c; c = c->Next, ++k)
        file->FeatureValues[k] = c->Condition ? GSFEvaluateStack(c->Condition, &file->Pixel) : 0.0f;
}

// Updates the class count and the running extremes, then writes one big-endian record of the
// current pixel and feature values. Features must already be computed, since FeatureValues is
// written as it stands.
void GSFFeatureWriteSampleToFile(GSFFeatureFile* file) {
    if (file->Mode != GSF_FEATURE_WRITE)
        ModeFail("GSFFeatureWriteSampletoFile:  error, attempted to write to read only file\n");
    GSFFeatureParameters& p = file->Parameters;
    const GSFFeaturePixel& px = file->Pixel;
    // The class is stored as a float and truncated here. The same truncated value is both counted
    // and written to the record.
    const int c = TruncToInt(static_cast<double>(px.Class));
    if (c >= 0 && c < GSF_FEATURE_NUM_CLASSES) {
        ++p.ClassCount[c];
    } else if (!file->ClassWarningGiven) {
        file->ClassWarningGiven = 1;
        FeaturePrint(FeatureFormat(
            "GSFFeatureWriteSampletoFile: warning: class %d outside 0-999 not counted\n", c));
    }
    const size_t nf = FeatureCount(file);
    const float* v = file->FeatureValues;
    // The first sample written sets both extremes, so the zeros from allocation never count as
    // data.
    if (file->CurrentSample == 0) {
        for (size_t k = 0; k < nf; ++k) p.FeatureInfo.Max[k] = p.FeatureInfo.Min[k] = v[k];
    }
    for (size_t k = 0; k < nf; ++k) {
        if (v[k] < p.FeatureInfo.Min[k]) p.FeatureInfo.Min[k] = v[k];
        if (v[k] > p.FeatureInfo.Max[k]) p.FeatureInfo.Max[k] = v[k];
    }
    // The fixed fields fill offsets 0 to 43, and feature k sits at offset 44 + 4k.
    // GSFFeatureReadSampleFromFile reads these same offsets.
    unsigned char* r = file->Record;
    PutBig32(r, static_cast<uint32_t>(c));
    PutBig32(r + 4, static_cast<uint32_t>(px.ElementaryClass));
    PutBig32(r + 8, FloatBits(px.Latitude));
    PutBig32(r + 12, FloatBits(px.Longitude));
    PutBig32(r + 16, FloatBits(px.SolarZenithAngle));
    PutBig32(r + 20, FloatBits(px.ViewingZenithAngle));
    PutBig32(r + 24, FloatBits(px.RelativeAzimuthAngle));
    PutBig32(r + 28, static_cast<uint32_t>(px.BoxIndex));
    PutBig32(r + 32, static_cast<uint32_t>(px.Priority));
    PutBig32(r + 36, FloatBits(px.JulianDay));
    PutBig32(r + 40, FloatBits(px.Year));
    for (size_t k = 0; k < nf; ++k) PutBig32(r + 44 + 4 * k, FloatBits(v[k]));
    const size_t size = GSF_FEATURE_RECORD_FIXED + 4 * nf;
    if (fwrite(r, 1, size, file->Stream) != size) WriteFailed("FileWrite error:\n");
    ++file->CurrentSample;
    ++file->LastSample;
}

// Reads the record at CurrentSample into the pixel and feature values. Returns 1 on success and 0
// when no whole record could be read.
int GSFFeatureReadSampleFromFile(GSFFeatureFile* file) {
    if (file->Mode != GSF_FEATURE_READ)
        ModeFail("GSFFeatureReadSampleFromFile:  error, Random access not allowed on this file\n");
    const int64_t at =
        file->DataStart + static_cast<int64_t>(file->CurrentSample) * file->RecordSize;
    // After a sequential read LastSample is one less than CurrentSample and the stream is already
    // at the right record. Just after opening, a seek or a skip, both are equal, so the read seeks
    // first. Example: after opening both are 0, so the read seeks to DataStart; afterwards Last is
    // 0 and Current is 1, so the next read does not seek.
    if (file->CurrentSample - file->LastSample != 1) {
        if (fseeko(file->Stream, static_cast<off_t>(at), SEEK_SET) != 0) return 0;
    }
    const size_t size = static_cast<size_t>(file->RecordSize);
    const unsigned char* r = file->Record;
    if (fread(file->Record, 1, size, file->Stream) != size) {
        // Back to the record's start, so a later read without a seek still
        // finds its place.
        clearerr(file->Stream);
        fseeko(file->Stream, static_cast<off_t>(at), SEEK_SET);
        return 0;
    }
    GSFFeaturePixel& px = file->Pixel;
    // The stored class is read back as a 32-bit integer and kept as a float.
    px.Class = static_cast<float>(static_cast<int32_t>(GetBig32(r)));
    px.ElementaryClass = static_cast<int32_t>(GetBig32(r + 4));
    px.Latitude = BitsFloat(GetBig32(r + 8));
    px.Longitude = BitsFloat(GetBig32(r + 12));
    px.SolarZenithAngle = BitsFloat(GetBig32(r + 16));
    px.ViewingZenithAngle = BitsFloat(GetBig32(r + 20));
    px.RelativeAzimuthAngle = BitsFloat(GetBig32(r + 24));
    px.BoxIndex = static_cast<int32_t>(GetBig32(r + 28));
    px.Priority = static_cast<int32_t>(GetBig32(r + 32));
    px.JulianDay = BitsFloat(GetBig32(r + 36));
    px.Year = BitsFloat(GetBig32(r + 40));
    const size_t nf = FeatureCount(file);
    for (size_t k = 0; k < nf; ++k) file->FeatureValues[k] = BitsFloat(GetBig32(r + 44 + 4 * k));
    // Marks a sequential read, so the next call can skip the seek.
    file->LastSample = file->CurrentSample;
    ++file->CurrentSample;
    return 1;
}

// Copies every pixel field and as many feature values as both handles have, so handles with
// different feature counts can be mixed.
void GSFFeatureCopySample(GSFFeatureFile* destination, const GSFFeatureFile* source) {
    GSFFeaturePixel& d = destination->Pixel;
    const GSFFeaturePixel& s = source->Pixel;
    d.Class = s.Class;
    d.ElementaryClass = s.ElementaryClass;
    d.Latitude = s.Latitude;
    d.Longitude = s.Longitude;
    d.SolarZenithAngle = s.SolarZenithAngle;
    d.ViewingZenithAngle = s.ViewingZenithAngle;
    d.RelativeAzimuthAngle = s.RelativeAzimuthAngle;
    d.JulianDay = s.JulianDay;
    d.Year = s.Year;
    d.BoxIndex = s.BoxIndex;
    d.Priority = s.Priority;
    const size_t n = std::min(FeatureCount(destination), FeatureCount(source));
    if (n > 0) memcpy(destination->FeatureValues, source->FeatureValues, n * sizeof(float));
}

namespace {

// The index must be a whole sample below NumberOfSamples. Equal Current and Last values make the
// next read seek.
int Seek(GSFFeatureFile* file, int index) {
    if (index < 0 || index >= file->NumberOfSamples)
        FeatureFail(FeatureFormat("GSFFeatureSeekSample: Error, sample index %d out of range\n",
                                  index));
    file->CurrentSample = index;
    // Whatever sample was read last, the next read finds its own place.
    file->LastSample = index;
    clearerr(file->Stream);
    return index;
}

}  // namespace

// Read handles only: write handles count samples instead of seeking.
int GSFFeatureSeekSample(GSFFeatureFile* file, int index) {
    if (file->Mode != GSF_FEATURE_READ)
        ModeFail("GSFFeatureSeekSample:  error, random access not allowed on this file\n");
    return Seek(file, index);
}

int GSFFeatureRewindFile(GSFFeatureFile* file) {
    if (file->Mode != GSF_FEATURE_READ)
        ModeFail("GSFFeatureRewindFile:  error, random access not allowed on this file\n");
    return Seek(file, 0);
}

int GSFFeatureSkipSamples(GSFFeatureFile* file, int count) {
    if (file->Mode != GSF_FEATURE_READ)
        ModeFail("GSFFeatureSkipSamples:  error, random access not allowed on this file\n");
    // Added in long long, so a large count cannot wrap around before the range check.
    const long long target = static_cast<long long>(file->CurrentSample) + count;
    if (target < 0 || target >= file->NumberOfSamples)
        FeatureFail(FeatureFormat(
            "GSFFeatureSkipSamples: Error, sample index %d out of range: Count = %d\n",
            file->CurrentSample, count));
    file->CurrentSample = static_cast<int>(target);
    file->LastSample = file->CurrentSample;
    return file->CurrentSample;
}

// A write handle has its header counts and extremes rewritten before the stream is closed. A close
// failure ends the program only when writing. All buffers are freed and the mode cleared.
void GSFFeatureCloseFile(GSFFeatureFile* file) {
    if (file->Stream) {
        // GSFFeatureUpdateHeaderInfo must run while the stream is still open; without it the
        // header keeps the values written at the start.
        if (file->Mode == GSF_FEATURE_WRITE) GSFFeatureUpdateHeaderInfo(file->Stream, &file->Parameters);
        errno = 0;
        const bool failed = fclose(file->Stream) != 0;
        file->Stream = nullptr;
        if (failed && file->Mode == GSF_FEATURE_WRITE) WriteFailed("FileWrite error:\n");
    }
    GSFFreeParameterStruct(&file->Parameters);
    free(file->FeatureValues);
    free(file->Record);
    file->FeatureValues = nullptr;
    file->Record = nullptr;
    file->Mode = 0;
}

// Prints only classes whose count is not zero.
void GSFFeaturePrintClassInfo(const GSFFeatureFile* file) {
    const GSFFeatureParameters& p = file->Parameters;
    for (int c = 0; c < GSF_FEATURE_NUM_CLASSES; ++c)
        if (p.ClassCount[c] != 0)
            FeaturePrint(FeatureFormat("Class %d -> %s    count = %d  - R %d G %d B %d\n", c,
                                       p.ClassNames[c] ? p.ClassNames[c] : "", p.ClassCount[c],
                                       p.ClassRed[c], p.ClassGreen[c], p.ClassBlue[c]));
}

// Feature numbers are printed from 1, while labels and extremes are indexed from 0.
void GSFFeaturePrintFeatureInfo(const GSFFeatureFile* file) {
    const GSFFeatureParameters& p = file->Parameters;
    for (int k = 0; k < p.Features.Count; ++k)
        FeaturePrint(FeatureFormat("Feature %d -> %s max = %f, min = %f\n", k + 1,
                                   p.Labels && p.Labels[k] ? p.Labels[k] : "",
                                   static_cast<double>(p.FeatureInfo.Max[k]),
                                   static_cast<double>(p.FeatureInfo.Min[k])));
}

// ---------------------------------------------------------------------------
// Accessors

int GSFFeatureFetchRandomSeed(const GSFFeatureFile* file) {
    return file->Parameters.RandomSeed;
}
float* GSFFeatureFetchFeatures(GSFFeatureFile* file) {
    return file->FeatureValues;
}
int GSFFeatureFetchNumberOfFeatures(const GSFFeatureFile* file) {
    return file->Parameters.Features.Count;
}
int GSFFeatureFetchNumberOfSamples(const GSFFeatureFile* file) {
    return file->NumberOfSamples;
}
char* GSFFeatureFetchOutputFilename(GSFFeatureFile* file) {
    return file->Parameters.OutputFilename;
}
GSFFeaturePixel* GSFFeatureFetchPixel(GSFFeatureFile* file) {
    return &file->Pixel;
}
// The class, truncated to an integer, as written to the record.
int GSFFeatureFetchClass(const GSFFeatureFile* file) {
    return TruncToInt(static_cast<double>(file->Pixel.Class));
}
int GSFFeatureFetchElementaryClass(const GSFFeatureFile* file) {
    return file->Pixel.ElementaryClass;
}
int GSFFeatureFetchBoxIndex(const GSFFeatureFile* file) {
    return file->Pixel.BoxIndex;
}
// The stored float plus 0.5 rounds to the nearest whole day for non-negative values;
// GSFFeatureFetchYear does the same for years.
int GSFFeatureFetchJulianDay(const GSFFeatureFile* file) {
    return TruncToInt(static_cast<double>(file->Pixel.JulianDay) + 0.5);
}
int GSFFeatureFetchYear(const GSFFeatureFile* file) {
    return TruncToInt(static_cast<double>(file->Pixel.Year) + 0.5);
}
int GSFFeatureFetchPriority(const GSFFeatureFile* file) {
    return file->Pixel.Priority;
}
float* GSFFeatureFetchFeatureMax(GSFFeatureFile* file) {
    return file->Parameters.FeatureInfo.Max;
}
float* GSFFeatureFetchFeatureMin(GSFFeatureFile* file) {
    return file->Parameters.FeatureInfo.Min;
}
char** GSFFeatureFetchClassNames(GSFFeatureFile* file) {
    return file->Parameters.ClassNames;
}
int32_t* GSFFeatureFetchClassCount(GSFFeatureFile* file) {
    return file->Parameters.ClassCount;
}
int GSFFeatureFetchSubsamplingMethod(const GSFFeatureFile* file) {
    return file->Parameters.SubsamplingMethod;
}
int GSFFeatureFetchClassType(const GSFFeatureFile* file) {
    return file->Parameters.ClassType;
}
int GSFFeatureFetchDataType(const GSFFeatureFile* file) {
    return file->Parameters.DataType;
}
char** GSFFeatureFetchLabels(GSFFeatureFile* file) {
    return file->Parameters.Labels;
}

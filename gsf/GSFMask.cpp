// Masks: the in-memory mask, the mask record (always big-endian), the
// classifier training file, the mask parameter file, and the copies, program
// texts, printers and freeing of masks.  The programs themselves (compiling,
// linking, running) live with the per-pixel operations of masks.
//
// Nothing read from a record or a training file is trusted: every count and
// length is checked against the bytes left before anything is allocated for
// it.  A mask record read while a GSF file is opened goes through a
// recoverable section, so a damaged record fails the open instead of ending
// the program.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GSFFeatureInternal.h"
#include "GSFInternal.h"
#include "GSFMask.h"

namespace {

// Every record written carries this identifier, and ReadMaskBody rejects any other with an exact,
// case-sensitive comparison.
const char kMaskIdentifier[] = "GSF_MASK";
// The names shown in the read functions' failure messages.
const char kReadMask[] = "GSFFeatureReadMask";
const char kReadTraining[] = "GSFFeatureReadTrainingFile";

// The fewest bytes a classifier entry of a record can take: a feature header
// with empty texts and lists (1000 class counts and 1000 class entries), then
// its byte count and type.
const long long kLeastClassifierBytes = 19 + 3 * 5 + 4 + 4000 + 1000 * 17 + 6 * 4 + 16 + 8;

// Scales the version text by 100 through atof and TruncToInt, and the readers compare the result
// with 100 and 110. A null version reads as an empty string, which atof takes as 0, so none of the
// optional items are read.
int VersionCode(const char* version) {
    return TruncToInt(100.0 * atof(version ? version : ""));
}

// ---------------------------------------------------------------------------
// Shared conditions
//
// The masks of one mask parameter file point at the conditions list of their
// mask list.  The list is counted by its users here: it is emptied when the
// last of them is freed, so freeing one mask never takes the defines from
// another (or from a GSF slot that holds one).  A list not counted here is a
// mask's own (read from a record or copied) and is freed with it.

struct SharedList {
    // Identity of a counted list; only the pointer is compared.
    const GSFCommandList* list;
    // The number of live masks whose FilterConditions point at this list.
    int users;
};

// One entry per list whose masks are alive, a few at most; a vector, whose
// storage is one block that ForgetReleasedConditionCounts can tell released.
std::vector<SharedList>& SharedUsers() {
    // Function-local static, built on first use.
    static std::vector<SharedList> users;
    return users;
}

// A linear search by pointer, kept small because the vector holds one entry per list whose masks
// are alive.
std::vector<SharedList>::iterator FindShared(const GSFCommandList* list) {
    std::vector<SharedList>& users = SharedUsers();
    return std::find_if(users.begin(), users.end(),
                        [&](const SharedList& s) { return s.list == list; });
}

// Points a mask at a mask list's Conditions and counts it as one more user, adding an entry on the
// first use.
void ShareConditions(GSFMaskParameters* parameters, GSFCommandList* list) {
    parameters->FilterConditions = list;
    auto it = FindShared(list);
    if (it != SharedUsers().end())
        ++it->users;
    else
        SharedUsers().push_back(SharedList{list, 1});
}

// A counted list loses one user; at zero its entry goes and its commands are freed, but the list
// object itself is not freed, since it sits inside a GSFMaskList. A list with no entry is the
// mask's own heap list and is freed entirely. A null list does nothing.
void ReleaseConditions(GSFCommandList* list) {
    if (!list) return;
    auto it = FindShared(list);
    if (it != SharedUsers().end()) {
        if (--it->users == 0) {
            SharedUsers().erase(it);
            freeCommandList(list);
        }
        return;
    }
    freeCommandList(list);
    free(list);
}

}  // namespace

// A list released with a call that ended goes with its count; a list from
// before keeps its entry, and with the uses of forgotten masks in its count
// it is then emptied only by its owner.
void ForgetReleasedConditionCounts(GSFReleasedTest released) {
    // Drops the count entries whose lists the given test reports released; the test sees each list
    // pointer.
    ForgetReleasedEntries(&SharedUsers(), released,
                          [&](const SharedList& s) { return released(s.list); });
}

namespace {

// A heap list for one mask's own conditions, the kind ReleaseConditions frees entirely because it
// carries no count entry.
GSFCommandList* NewConditionsList(const char* message) {
    GSFCommandList* list = static_cast<GSFCommandList*>(calloc(1, sizeof(GSFCommandList)));
    if (!list) FeatureFail(message);
    initializeCommandStruct(list);
    return list;
}

// ---------------------------------------------------------------------------
// Program texts

GSFProgramLine* NewLine(const char* text, int number, const char* message) {
    GSFProgramLine* line = static_cast<GSFProgramLine*>(calloc(1, sizeof(GSFProgramLine)));
    if (!line) FeatureFail(message);
    line->LineNumber = number;
    line->Text = strdup(text ? text : "");
    if (!line->Text) {
        free(line);
        FeatureFail(message);
    }
    return line;
}

// Returns the null link at the end; for an empty text that is the head pointer itself.
GSFProgramLine** TailOf(GSFProgramLine** text) {
    while (*text) text = &(*text)->Next;
    return text;
}

// Appends the lines of a text item to *text as they are read, so that a
// recovering caller finds every line already owned by the text.
void ReadProgramTextInto(FILE* stream, GSFProgramLine** text) {
    // Line numbers restart at 1 for each text read, even when appending to lines already there.
    const int32_t n = FeatureReadCount(stream, kReadMask, "line count", 5);
    GSFProgramLine** tail = TailOf(text);
    for (int32_t k = 0; k < n; ++k) {
        char* line = ReadString(stream);
        GSFProgramLine* entry =
            static_cast<GSFProgramLine*>(calloc(1, sizeof(GSFProgramLine)));
        // The string just read is freed before failing, as it belongs to no entry yet.
        if (!entry) {
            free(line);
            FeatureFail("GSFFeatureReadProgramText: cannot allocate ProgramPtr\n");
        }
        entry->Text = line;
        entry->LineNumber = k + 1;
        *tail = entry;
        tail = &entry->Next;
    }
}

// Clears the caller's pointer as well, so a later free or append does not touch released lines.
void FreeProgramText(GSFProgramLine*& text) {
    GSFFeatureFreeProgramText(text);
    text = nullptr;
}

// Null is skipped before calling GSFFeatureFreeProgram; the pointer is cleared afterwards either
// way.
void FreeProgram(GSFProgramStatement*& program) {
    if (program) GSFFeatureFreeProgram(program);
    program = nullptr;
}

// ---------------------------------------------------------------------------
// Items

int32_t ReadInt(FILE* stream, const char* function, const char* item) {
    int32_t v = 0;
    if (FileRead(&v, 4, 1, stream) != 1)
        FeatureFail(FeatureFormat("%s: file ends in %s\n", function, item));
    return v;
}

// The training-file counterpart of ReadInt, reading through TrainFileRead.
int32_t ReadTrainInt(FILE* stream, const char* item) {
    int32_t v = 0;
    if (TrainFileRead(&v, 4, 1, stream) != 1)
        FeatureFail(FeatureFormat("%s: file ends in %s\n", kReadTraining, item));
    return v;
}

// A failed write is not reported to the caller: it prints the error and ends the program.
void PutInt(FILE* stream, int32_t value) {
    if (FileWrite(&value, 4, 1, stream) != 1) {
        printError("FileWrite error:\n");
        EndProgram(-1);
    }
}

// A classifier's byte count, checked against the bytes left.
int32_t CheckedByteCount(FILE* stream, int32_t count, const char* function) {
    const long long left = FeatureBytesLeft(stream);
    if (count < 0 || (left >= 0 && count > left))
        FeatureFail(FeatureFormat("%s: invalid byte count %d\n", function, count));
    return count;
}

// Reads `count` data bytes into a new buffer of the entry.
void ReadClassifierData(FILE* stream, GSFFeatureClassifier* entry, const char* allocationMessage,
                        const char* function) {
    const int32_t count = entry->ClassifierByteCount;
    if (count == 0) return;
    entry->Data = static_cast<unsigned char*>(malloc(static_cast<size_t>(count)));
    if (!entry->Data) {
        FeatureError(allocationMessage);
        FeatureFail(FeatureFormat("ClassifierByteCount = %d ClassifierType = %d\n", count,
                                  entry->ClassifierType));
    }
    if (fread(entry->Data, 1, static_cast<size_t>(count), stream) != static_cast<size_t>(count))
        FeatureFail(FeatureFormat("%s: file ends in classifier data\n", function));
}

// Attached to the entry before anything is read into it, for the same reason as the data buffer.
GSFFeatureParameters* NewHeader(GSFFeatureClassifier* entry, const char* message) {
    entry->Header = static_cast<GSFFeatureParameters*>(calloc(1, sizeof(GSFFeatureParameters)));
    if (!entry->Header) FeatureFail(message);
    return entry->Header;
}

// The body of a mask record after its classifier count.  The mask is handed
// out through *out as soon as it exists and everything read is attached to
// it at once, so a recovering caller can free whatever was read.
void ReadMaskBody(FILE* stream, int32_t count, GSFFeatureMask** out) {
    const long long left = FeatureBytesLeft(stream);
    if (count < 0 || (left >= 0 && count > left / kLeastClassifierBytes))
        FeatureFail(FeatureFormat("%s: invalid classifier count %d\n", kReadMask, count));
    char* identifier = ReadString(stream);
    // Until the mask exists, the identifier is owned by nothing, so it is freed here and in the
    // catch below before failing.
    if (strcmp(identifier, kMaskIdentifier) != 0) {
        free(identifier);
        FeatureFail("Error:  file does not contain a GSF mask\n");
    }
    int32_t index;
    try {
        index = ReadInt(stream, kReadMask, "index");
    } catch (...) {
        free(identifier);
        throw;
    }
    GSFFeatureMask* mask = GSFFeatureAllocateNewMask(index);
    mask->Identifier = identifier;
    *out = mask;
    mask->Version = ReadString(stream);
    mask->Date = ReadString(stream);
    mask->Name = ReadString(stream);
    mask->Label = ReadString(stream);
    const int v = VersionCode(mask->Version);

    GSFMaskParameters& p = mask->MaskParameters;
    // The mask's own, uncounted list, so freeing the mask frees it entirely.
    p.FilterConditions =
        NewConditionsList("GSFFeatureReadMask: cannot allocate memory for FilterConditions\n");
    // Conditions are read with no defines; every later list and program is read against them.
    FeatureReadCommands(stream, p.FilterConditions, 1, nullptr, kReadMask, "condition count");
    const GSFCommandList* defines = p.FilterConditions;
    FeatureReadCommands(stream, &p.PreClassFilters, 0, defines, kReadMask,
                        "pre-class filter count");
    FeatureReadCommands(stream, &p.PostClassFilters, 1, defines, kReadMask,
                        "post-class filter count");
    // Program texts exist only in versions whose code is above 100, and each is compiled as soon
    // as it is read.
    if (v > 100) {
        ReadProgramTextInto(stream, &p.PreProcessProgramPtr);
        if (p.PreProcessProgramPtr)
            p.PreProcessProgram =
                compileProgramText(p.PreProcessProgramPtr, GSF_PREPROCESS_PROGRAM, defines);
        ReadProgramTextInto(stream, &p.PostProcessProgramPtr);
        if (p.PostProcessProgramPtr)
            p.PostProcessProgram =
                compileProgramText(p.PostProcessProgramPtr, GSF_POSTPROCESS_PROGRAM, defines);
    }
    // Mask type exists only above 110; older records get type 0.
    p.MaskType = v > 110 ? ReadInt(stream, kReadMask, "mask type") : 0;
    FeatureReadCommands(stream, &p.Title, 1, defines, kReadMask, "title count");
    FeatureReadCommands(stream, &p.Comments, 1, defines, kReadMask, "comment count");

    // Each entry is appended before its header is read, so a failure leaves a partial entry owned
    // by the mask.
    for (int32_t k = 0; k < count; ++k) {
        GSFFeatureNewClassifierListEntry(mask);
        GSFFeatureClassifier* entry = mask->ClassifierEntries.Tail;
        GSFFeatureParameters* header = NewHeader(entry, "GSFFeatureReadMask: calloc error 1\n");
        GSFFeatureReadHeader(stream, header);
        const int32_t bytes = ReadInt(stream, kReadMask, "byte count");
        entry->ClassifierType = ReadInt(stream, kReadMask, "classifier type");
        // The level depends on the version inside this classifier's header, not on the mask's
        // version.
        entry->Level = VersionCode(header->Version) > 110 ? ReadInt(stream, kReadMask, "level") : 0;
        // The byte count is checked only now, after type and level are read, against the bytes
        // that remain for the data.
        entry->ClassifierByteCount = CheckedByteCount(stream, bytes, kReadMask);
        ReadClassifierData(stream, entry, "GSFFeatureReadMask: calloc error 2\n", kReadMask);
    }
}

// Writes the line count, then each line's text; a null text writes a count of 0 and nothing else.
void WriteProgramLines(FILE* stream, const GSFProgramLine* text) {
    int32_t n = 0;
    for (const GSFProgramLine* line = text; line; line = line->Next) ++n;
    PutInt(stream, n);
    for (const GSFProgramLine* line = text; line; line = line->Next) WriteString(stream, line->Text);
}

// Walks the list instead of trusting ClassifierCount.
int CountClassifiers(const GSFFeatureMask* mask) {
    int n = 0;
    for (const GSFFeatureClassifier* c = mask->ClassifierEntries.Head; c; c = c->Next) ++n;
    return n;
}

// Copies before freeing, so the new text may come from the field's own old text.
void Replace(char*& field, const char* text) {
    char* copy = FeatureCopyText(text);
    free(field);
    field = copy;
}

// ---------------------------------------------------------------------------
// Printers

const char* TextOf(const GSFStackStruct* e) {
    return e && e->Text ? e->Text : nullptr;
}

void PrintPart(const char* title, const char* text) {
    if (text)
        FeaturePrint(FeatureFormat("   %s: %s\n", title, text));
    else
        FeaturePrint(FeatureFormat("   %s: None\n", title));
}

// Prints condition, action and label for each command; a null or empty list prints "undefined".
void printCommand(const GSFCommandList* list) {
    if (!list || !list->Head) {
        FeaturePrint("  undefined\n");
        return;
    }
    for (const CommandStruct* c = list->Head; c; c = c->Next) {
        PrintPart("Condition", TextOf(c->Condition));
        PrintPart("Action", TextOf(c->Action));
        PrintPart("Label", c->Label);
    }
}

// Chooses by Count, not by Head.
void PrintList(const GSFCommandList& list, const char* title, const char* none) {
    if (list.Count > 0) {
        FeaturePrint(title);
        printCommand(&list);
    } else {
        FeaturePrint(none);
    }
}

// ---------------------------------------------------------------------------
// The mask parameter file

enum {
    kDefine,
    kPreClassFilter,
    kPostClassFilter,
    kComment,
    kTitle,
    kClassifierName,
    kMaskType,
    kSaveMaskFilename,
    kBeginMask,
    kEndMask,
    kBeginPostProcess,
    kEndPostProcess,
    kBeginPreProcess,
    kEndPreProcess,
};

// One keyword and the code that Command dispatches on.
struct Keyword {
    const char* name;
    int code;
};

// Searched in order and matched to the first word without regard to case.
const Keyword kKeywords[] = {
    {"condition", kDefine},
    {"variable", kDefine},
    {"define", kDefine},
    {"preclassfilter", kPreClassFilter},
    {"postclassfilter", kPostClassFilter},
    {"comment", kComment},
    {"title", kTitle},
    {"classifiername", kClassifierName},
    {"masktype", kMaskType},
    {"savemaskfilename", kSaveMaskFilename},
    {"beginmask", kBeginMask},
    {"endmask", kEndMask},
    {"beginpostprocess", kBeginPostProcess},
    {"endpostprocess", kEndPostProcess},
    {"beginpreprocess", kBeginPreProcess},
    {"endpreprocess", kEndPreProcess},
};

// Casts to unsigned char first, since isspace is undefined for negative char values other than
// EOF.
bool IsSpace(char c) {
    return isspace(static_cast<unsigned char>(c)) != 0;
}

// An empty string counts as blank.
bool Blank(const std::string& text) {
    for (char c : text)
        if (!IsSpace(c)) return false;
    return true;
}

// Which program text, if any, is collecting lines.
enum Block { kNoProgram, kPostProgram, kPreProgram };

// Reads a mask parameter file one line at a time into a mask list. Define lines go to the list's
// shared conditions; beginmask and endmask open and close masks, and the other keywords fill the
// open mask. While a program block is open, lines that are not keywords become program text.
// Finish checks the state at the end of the file.
class MaskReader : FeatureLineReader {
public:
    // counter points at the caller's count of masks begun.
    MaskReader(GSFMaskList* list, int firstIndex, int* counter)
        : list_(list), firstIndex_(firstIndex), counter_(counter) {}

    // Null when the file began no mask.
    GSFFeatureMask* First() const { return first_; }

    // Lines TakeLine turns down are skipped. Keywords are tested before program mode, so inside a
    // block a line starting with a keyword, such as "endpostprocess", is a command, not program
    // text.
    void Line(const std::string& line, int number) {
        if (!TakeLine(line, number)) return;
        for (const Keyword& kw : kKeywords)
            if (strcasecmp(kw.name, keyword_.c_str()) == 0) return Command(kw.code);
        if (block_ != kNoProgram) {
            // Program lines are kept as they were read, leading blanks too.
            AppendProgramLine(line.c_str(), number);
            return;
        }
        FeaturePrint(FeatureFormat("unknown command on line %d\n", number));
        FeaturePrint("ignored...\n");
    }

    // Any block or mask still open is fatal. Only the last mask begun must have a classifier;
    // earlier masks are not checked here.
    void Finish() {
        if (block_ == kPostProgram)
            FeatureFail("End of file\nerror: missing endpostprocess statement\n");
        if (block_ == kPreProgram)
            FeatureFail("End of file\nerror: missing endpreprocess statement\n");
        if (mask_) FeatureFail("End of file\nerror: missing endmask statement\n");
        if (!last_ || last_->ClassifierCount == 0) {
            FeatureError("error: no classifier files specified in parameter file\n");
            FeatureError("add at least one line of the following to the parameter file:\n");
            FeatureFail("   classifiername <filename>\n");
        }
    }

private:
    // Compiles against the mask list's Conditions, the defines shared by every mask of the file.
    GSFStackStruct* Compile(const std::string& text, int check, const char* second) {
        return CompileOnLine(text, check, &list_->Conditions, second);
    }

    // Fails with the line named when no beginmask is open.
    void RequireMask() {
        if (!mask_) LineFail("error: command must be within a mask block\n");
    }

    // Needs an open mask; Command calls RequireMask before every path that reaches this.
    GSFMaskParameters& Parameters() { return mask_->MaskParameters; }

    // The pre-process block maps to the pre-process text and any other value to the post-process
    // text.
    GSFProgramLine** TextOf(Block block) {
        return block == kPreProgram ? &Parameters().PreProcessProgramPtr
                                    : &Parameters().PostProcessProgramPtr;
    }

    const char* LineMessage(Block block) const {
        return block == kPreProgram
                   ? "GSFParseMaskParameterFile: cannot allocate PreProcessProgramPtr\n"
                   : "GSFParseMaskParameterFile: cannot allocate PostProcessProgramPtr\n";
    }

    // Stores the file's own line number with the text.
    void AppendProgramLine(const char* text, int number) {
        GSFProgramLine* line = NewLine(text, number, LineMessage(block_));
        *TailOf(TextOf(block_)) = line;
    }

    // A second block of the same kind replaces the earlier text; the compiled program is replaced
    // only when the block closes.
    void BeginProgram(Block block) {
        GSFProgramLine** text = TextOf(block);
        FreeProgramText(*text);
        *text = NewLine("begin", number_, LineMessage(block));
        block_ = block;
    }

    // Appends "end", leaves program mode, then compiles the whole text against the shared defines,
    // replacing any program compiled before.
    void CloseProgram(Block block) {
        GSFProgramLine** text = TextOf(block);
        *TailOf(text) = NewLine("end", number_, LineMessage(block));
        block_ = kNoProgram;
        GSFMaskParameters& p = Parameters();
        GSFProgramStatement*& program =
            block == kPreProgram ? p.PreProcessProgram : p.PostProcessProgram;
        FreeProgram(program);
        program = compileProgramText(
            *text, block == kPreProgram ? GSF_PREPROCESS_PROGRAM : GSF_POSTPROCESS_PROGRAM,
            &list_->Conditions);
    }

    // The label is second_ up to its first colon, and the expression is the part of the whole line
    // after the first colon. Defines go to the list, not the mask, so they are allowed outside a
    // mask block and are seen by all later masks of the file.
    void Define() {
        const size_t colon = line_.find(':');
        if (colon == std::string::npos) FeatureFail(FeatureFormat("syntax error line %d\n", number_));
        // Compiled before it is appended: a define cannot name itself.
        GSFStackStruct* e = Compile(line_.substr(colon + 1), 1, "parse error: %s\n");
        CommandStruct* c = allocateNewCommand(&list_->Conditions);
        c->Condition = e;
        c->Label = FeatureCopyText(second_.substr(0, second_.find(':')).c_str());
    }

    // rest_ splits at its first two colons into condition, classes and an optional label; with no
    // colon the classes are empty. The classes are parsed with flag 0 and the action of a
    // post-class filter with flag 1. A classes parse failure frees the compiled condition before
    // failing the line.
    void PreClassFilter() {
        const size_t first = rest_.find(':');
        const size_t second = first == std::string::npos ? first : rest_.find(':', first + 1);
        GSFStackStruct* condition =
            Compile(rest_.substr(0, first), 1, "Condition parse error: %s\n");
        const std::string classes =
            first == std::string::npos
                ? std::string()
                : rest_.substr(first + 1,
                               second == std::string::npos ? std::string::npos : second - first - 1);
        int error = 0;
        GSFStackStruct* list = parseCondition(classes.c_str(), &error, 0, &list_->Conditions);
        if (!list) {
            GSFFreeStackElements(condition);
            free(condition);
            LineFail(FeatureFormat("Action parse error: %s\n", ParseErrorMsgs[error]));
        }
        CommandStruct* c = allocateNewCommand(&Parameters().PreClassFilters);
        c->Condition = condition;
        c->Action = list;
        if (second != std::string::npos)
            c->Label = FeatureCopyText(FeatureLabelRule(rest_.substr(second + 1)).c_str());
    }

    // Unlike a pre-class filter, the text up to the first colon is the condition and the action is
    // required, with an optional label after a second colon.
    void PostClassFilter() {
        const size_t first = rest_.find(':');
        if (first == std::string::npos) {
            Compile("", 1, "parse error: %s\n");  // the empty condition: a syntax error
            return;
        }
        const size_t second = rest_.find(':', first + 1);
        GSFStackStruct* condition = Compile(rest_.substr(0, first), 1, "parse error: %s\n");
        int error = 0;
        GSFStackStruct* action = parseCondition(
            rest_.substr(first + 1,
                         second == std::string::npos ? std::string::npos : second - first - 1)
                .c_str(),
            &error, 1, &list_->Conditions);
        if (!action) {
            GSFFreeStackElements(condition);
            free(condition);
            LineFail(FeatureFormat("parse error: %s\n", ParseErrorMsgs[error]));
        }
        CommandStruct* c = allocateNewCommand(&Parameters().PostClassFilters);
        c->Condition = condition;
        c->Action = action;
        if (second != std::string::npos)
            c->Label = FeatureCopyText(FeatureLabelRule(rest_.substr(second + 1)).c_str());
    }

    // second_ up to a colon names a training file, and after the colon an optional level from 0 to
    // 100 read with atoi (text that is not a number gives 0). The whole of second_, level
    // included, is kept as the file's name.
    void ClassifierName() {
        const size_t colon = second_.find(':');
        const std::string file = second_.substr(0, colon);
        errno = 0;
        FILE* in = fopen(file.c_str(), "rb");
        if (!in) {
            // FeatureError may change errno, so the open failure's code is saved here and put back
            // for printError.
            const int error = errno;
            FeatureError(FeatureFormat("line %d: %s\n", number_, line_.c_str()));
            // The system's reason follows the message.
            errno = error;
            printError(FeatureFormat("cannot open input file %s\n", file.c_str()).c_str());
            EndProgram(-1);
        }
        // Reading the training file appends the entry whose level is set below.
        GSFFeatureReadTrainingFile(in, mask_);
        fclose(in);
        GSFMaskParameters& p = Parameters();
        allocateNewInputFilename(&p.ClassifierFiles)->Name = FeatureCopyText(second_.c_str());
        int level = 0;
        if (colon != std::string::npos) {
            level = atoi(second_.c_str() + colon + 1);
            if (level < 0 || level > 100)
                LineFail(FeatureFormat("invalid classifier level %d\n", level));
        }
        // The tail entry is the one GSFFeatureReadTrainingFile just added.
        mask_->ClassifierEntries.Tail->Level = level;
    }

    // "case" gives type 0 and "hierarchical" or "hier" gives 1, matched without regard to case;
    // any other word is fatal.
    void MaskType() {
        const char* w = second_.c_str();
        if (!strcasecmp(w, "case")) {
            Parameters().MaskType = 0;
        } else if (!strcasecmp(w, "hierarchical") || !strcasecmp(w, "hier")) {
            Parameters().MaskType = 1;
        } else {
            FeatureError(FeatureFormat("line %d: %s\n", number_, line_.c_str()));
            FeatureError(FeatureFormat("invalid classifier type: %s\n", w));
            FeatureFail("  valid types are: \n  case\n  hierarchical or hier\n");
        }
    }

    // The index is firstIndex plus the masks already closed: with firstIndex 10, the third mask
    // gets 12. An optional name and label split at the first colon. The mask is listed and counted
    // at once.
    void BeginMask() {
        if (mask_) LineFail("error: missing endmask before beginmask\n");
        GSFFeatureMask* mask = GSFFeatureAllocateNewMask(firstIndex_ + endmasks_);
        if (!Blank(rest_)) {
            const size_t colon = rest_.find(':');
            mask->Name = FeatureCopyText(FeatureLabelRule(rest_.substr(0, colon)).c_str());
            if (colon != std::string::npos)
                mask->Label = FeatureCopyText(FeatureLabelRule(rest_.substr(colon + 1)).c_str());
        }
        GSFFeatureAddMaskToList(list_, mask);
        ++*counter_;
        if (!first_) first_ = mask;
        mask_ = last_ = mask;
    }

    // Program blocks must be closed before the mask is.
    void EndMask() {
        if (block_ == kPostProgram) LineFail("error: endmask before postprocess block is complete\n");
        if (block_ == kPreProgram) LineFail("error: endmask before preprocess block is complete\n");
        RequireMask();
        // Every mask of the file shares the list's Conditions under the count that
        // ReleaseConditions decrements.
        ShareConditions(&Parameters(), &list_->Conditions);
        mask_ = nullptr;
        ++endmasks_;
    }

    // Define, beginmask and endmask are allowed anywhere; every other command needs an open mask.
    void Command(int code) {
        switch (code) {
            case kDefine:
                Define();
                return;
            case kBeginMask:
                BeginMask();
                return;
            case kEndMask:
                EndMask();
                return;
            default:
                break;
        }
        RequireMask();
        GSFMaskParameters& p = Parameters();
        switch (code) {
            case kPreClassFilter:
                PreClassFilter();
                break;
            case kPostClassFilter:
                PostClassFilter();
                break;
            case kComment:
            case kTitle:
                // The whole rest of the line, passed through FeatureLabelRule, becomes the label
                // of a new command.
                allocateNewCommand(code == kComment ? &p.Comments : &p.Title)->Label =
                    FeatureCopyText(FeatureLabelRule(rest_).c_str());
                break;
            case kClassifierName:
                ClassifierName();
                break;
            case kMaskType:
                MaskType();
                break;
            case kSaveMaskFilename:
                // A later savemaskfilename replaces the earlier one.
                Replace(p.SaveMaskFilename, second_.c_str());
                break;
            case kBeginPostProcess:
                if (block_ == kPreProgram)
                    LineFail("error: beginpostprocess before preprocess block is complete\n");
                BeginProgram(kPostProgram);
                break;
            case kEndPostProcess:
                if (block_ == kPreProgram)
                    LineFail("error: endpostprocess before preprocess block is complete\n");
                CloseProgram(kPostProgram);
                break;
            case kBeginPreProcess:
                if (block_ == kPostProgram)
                    LineFail("error: beginpreprocess before postprocess block is complete\n");
                BeginProgram(kPreProgram);
                break;
            case kEndPreProcess:
                if (block_ == kPostProgram)
                    LineFail("error: endpreprocess before postprocess block is complete\n");
                CloseProgram(kPreProgram);
                break;
        }
    }

    // The mask list being filled; its Conditions are the shared defines.
    GSFMaskList* list_;
    int firstIndex_;
    // The caller's counter, raised once per beginmask.
    int* counter_;
    // Closed masks so far; BeginMask adds this to firstIndex_.
    int endmasks_ = 0;
    GSFFeatureMask* mask_ = nullptr;   // the open mask block
    GSFFeatureMask* last_ = nullptr;   // the last mask begun
    GSFFeatureMask* first_ = nullptr;  // the first mask of this file
    Block block_ = kNoProgram;
};

}  // namespace

// ---------------------------------------------------------------------------
// Allocation and lists

void initializeMaskParameterStruct(GSFMaskParameters* parameters) {
    initializeIOStruct(&parameters->ClassifierFiles, &parameters->SaveMaskFilename);
    parameters->FilterConditions = nullptr;
    for (GSFCommandList* list : {&parameters->PreClassFilters, &parameters->PostClassFilters,
                                 &parameters->Comments, &parameters->Title})
        initializeCommandStruct(list);
    parameters->PostProcessProgramPtr = nullptr;
    parameters->PostProcessProgram = nullptr;
    parameters->PreProcessProgramPtr = nullptr;
    parameters->PreProcessProgram = nullptr;
    parameters->MaskType = 0;
}

// calloc leaves strings, entries and Next null, so a new mask can be freed at once.
GSFFeatureMask* GSFFeatureAllocateNewMask(int index) {
    GSFFeatureMask* mask = static_cast<GSFFeatureMask*>(calloc(1, sizeof(GSFFeatureMask)));
    if (!mask) FeatureFail("GSFFeatureAllocateNewClassifierMask: calloc error\n");
    initializeMaskParameterStruct(&mask->MaskParameters);
    mask->Index = index;
    return mask;
}

// Appends an empty entry at the tail and raises both the list's Count and the mask's
// ClassifierCount; Finish tests the latter.
void GSFFeatureNewClassifierListEntry(GSFFeatureMask* mask) {
    GSFFeatureClassifier* entry =
        static_cast<GSFFeatureClassifier*>(calloc(1, sizeof(GSFFeatureClassifier)));
    GSFEntryList<GSFFeatureClassifier>& list = mask->ClassifierEntries;
    if (!entry)
        FeatureFail(list.Head ? "GSFFeatureNewClassifierListEntry: cannot allocate memory for Mask 2\n"
                              : "GSFFeatureNewClassifierListEntry: cannot allocate memory for Mask 1\n");
    if (list.Tail)
        list.Tail->Next = entry;
    else
        list.Head = entry;
    list.Tail = entry;
    ++list.Count;
    ++mask->ClassifierCount;
}

// Empties the shared defines and leaves no masks.
void GSFFeatureInitializeMaskList(GSFMaskList* list) {
    initializeCommandStruct(&list->Conditions);
    list->FirstMask = list->LastMask = nullptr;
    list->MaskCount = 0;
}

// Links at the tail; the mask's own Next is not touched, and a freshly allocated mask has it null.
void GSFFeatureAddMaskToList(GSFMaskList* list, GSFFeatureMask* mask) {
    if (list->LastMask)
        list->LastMask->Next = mask;
    else
        list->FirstMask = mask;
    list->LastMask = mask;
    ++list->MaskCount;
}

// ---------------------------------------------------------------------------
// The mask parameter file

GSFFeatureMask* GSFParseMaskParameterFile(const char* path, GSFMaskList* list, int firstIndex,
                                          int* maskCounter) {
    errno = 0;
    FILE* in = fopen(path, "r");
    if (!in) {
        printError(FeatureFormat("cannot open mask parameter filename %s\n", path).c_str());
        EndProgram(-1);
    }
    int counter = 0;
    if (!maskCounter) maskCounter = &counter;
    *maskCounter = 0;
    MaskReader reader(list, firstIndex, maskCounter);
    std::string line;
    int number = 0;
    // A read error ends the line it falls in: that line is never taken as
    // a line of its own, cut where the error fell.
    while (FeatureReadLine(in, &line)) {
        // Checked after each line, so a read error stops before that line is handled.
        FeatureFailOnReadError(in, "mask parameter filename", path);
        reader.Line(line, ++number);
    }
    FeatureFailOnReadError(in, "mask parameter filename", path);
    // Finish may fail, in which case the file is not closed here.
    reader.Finish();
    fclose(in);
    return reader.First();
}

// ---------------------------------------------------------------------------
// Records and training files

bool MaskStorable(const GSFFeatureMask* mask) {
    if (!mask || CountClassifiers(mask) > 0) return true;
    FeatureError(FeatureFormat(
        "GSFFeatureWriteMask: Error: mask %d has no classifier and cannot be stored\n",
        mask->Index));
    return false;
}

// Sets the mask's own identifier, version "1.2" and date to now before writing them. It always
// writes the program texts, mask type and each classifier's level, items ReadMaskBody reads only
// above its version thresholds. Null writes a single 0.
void GSFFeatureWriteMask(GSFFeatureMask* mask, FILE* stream) {
    if (!mask) {
        PutInt(stream, 0);
        return;
    }
    // A leading 0 means "no mask" to every reader, and nothing after it is
    // read: a mask without classifiers cannot be stored.
    if (!MaskStorable(mask)) EndProgram(-1);
    Replace(mask->Identifier, kMaskIdentifier);
    Replace(mask->Version, "1.2");
    char* date = FeatureDateNow();
    free(mask->Date);
    mask->Date = date;
    const GSFMaskParameters& p = mask->MaskParameters;
    PutInt(stream, CountClassifiers(mask));
    WriteString(stream, mask->Identifier);
    PutInt(stream, mask->Index);
    WriteString(stream, mask->Version);
    WriteString(stream, mask->Date);
    WriteString(stream, mask->Name);
    WriteString(stream, mask->Label);
    // The order matches ReadMaskBody's read order exactly, which a reader depends on.
    GSFWriteCommand(stream, p.FilterConditions);
    GSFWriteCommand(stream, &p.PreClassFilters);
    GSFWriteCommand(stream, &p.PostClassFilters);
    WriteProgramLines(stream, p.PreProcessProgramPtr);
    WriteProgramLines(stream, p.PostProcessProgramPtr);
    PutInt(stream, p.MaskType);
    GSFWriteCommand(stream, &p.Title);
    GSFWriteCommand(stream, &p.Comments);
    for (GSFFeatureClassifier* c = mask->ClassifierEntries.Head; c; c = c->Next) {
        // Writes the classifier's header, or an empty one when it has none.
        if (c->Header) {
            GSFFeatureWriteHeader(stream, c->Header);
        } else {
            // An entry made without a header describes no features.
            GSFFeatureParameters empty;
            FeatureStartBlock(&empty);
            GSFFeatureWriteHeader(stream, &empty);
            GSFFreeParameterStruct(&empty);
        }
        // An entry with no data writes 0, whatever count it holds, so the count always matches the
        // bytes that follow.
        const int32_t bytes = c->Data ? c->ClassifierByteCount : 0;
        PutInt(stream, bytes);
        PutInt(stream, c->ClassifierType);
        PutInt(stream, c->Level);
        if (bytes > 0 && fwrite(c->Data, 1, static_cast<size_t>(bytes), stream) !=
                             static_cast<size_t>(bytes)) {
            printError("FileWrite error:\n");
            EndProgram(-1);
        }
    }
}

// A file name given here replaces the one from the parameter file, with a warning. Without either
// name nothing is written. Write or close failures end the program.
void GSFFeatureSaveMask(GSFFeatureMask* mask, const char* fileName) {
    if (!mask) return;
    GSFMaskParameters& p = mask->MaskParameters;
    if (fileName) {
        Replace(p.SaveMaskFilename, fileName);
        FeaturePrint("Warning:  Parameter file specified outputfilename is being\n");
        FeaturePrint("overridden by command line specified outputfilename\n");
    }
    if (!p.SaveMaskFilename) return;
    // Refused before anything is asked or created.
    if (!MaskStorable(mask)) EndProgram(-1);
    // The overwrite question comes only after the mask is known to be storable.
    FeatureAskOverwrite(p.SaveMaskFilename);
    errno = 0;
    FILE* out = fopen(p.SaveMaskFilename, "wb");
    if (!out) {
        printError(FeatureFormat("GSFFeatureSaveMask: cannot open file %s\n", p.SaveMaskFilename)
                       .c_str());
        EndProgram(-1);
    }
    GSFFeatureWriteMask(mask, out);
    errno = 0;
    // Buffered write failures show up at fclose, so its result is checked too.
    if (fclose(out) != 0) {
        printError("FileWrite error:\n");
        EndProgram(-1);
    }
}

// A leading count of 0 gives null. Otherwise any failure propagates from ReadMaskBody, with the
// partial mask left unreturned.
GSFFeatureMask* GSFFeatureReadMask(FILE* stream) {
    const int32_t count = ReadInt(stream, kReadMask, "classifier count");
    if (count == 0) return nullptr;
    GSFFeatureMask* mask = nullptr;
    ReadMaskBody(stream, count, &mask);
    return mask;
}

// The caller has already read the classifier count. Failures inside the recoverable section end in
// GSFRecoverableEnd, and the partial mask from *out is freed here and null returned.
GSFFeatureMask* ReadChannelMask(FILE* stream, int32_t classifierCount) {
    GSFFeatureMask* mask = nullptr;
    try {
        GSFRecoverableSection section;
        ReadMaskBody(stream, classifierCount, &mask);
        return mask;
    } catch (const GSFRecoverableEnd&) {
        GSFFeatureFreeMask(mask);
        return nullptr;
    }
}

// Appends one classifier entry read from a training file, in the same layout as a record's
// classifier but read through TrainFileRead.
void GSFFeatureReadTrainingFile(FILE* stream, GSFFeatureMask* mask) {
    GSFFeatureNewClassifierListEntry(mask);
    GSFFeatureClassifier* entry = mask->ClassifierEntries.Tail;
    GSFFeatureParameters* header =
        NewHeader(entry, "GSFFeatureReadTrainingFile: calloc error 1\n");
    GSFFeatureReadHeader(stream, header);
    const int32_t bytes = ReadTrainInt(stream, "byte count");
    entry->ClassifierType = ReadTrainInt(stream, "classifier type");
    entry->Level = VersionCode(header->Version) > 110 ? ReadTrainInt(stream, "level") : 0;
    entry->ClassifierByteCount = CheckedByteCount(stream, bytes, kReadTraining);
    ReadClassifierData(stream, entry, "GSFFeatureReadTrainingFile: calloc error 2\n",
                       kReadTraining);
}

// ---------------------------------------------------------------------------
// Copies

void GSFFeatureCopyMaskParameters(GSFMaskParameters* destination,
                                  const GSFMaskParameters* source) {
    // A mask without conditions has no defines: the lists are copied with an
    // empty define list, never with none (which would make each list's own
    // earlier entries its defines).
    GSFCommandList none;
    initializeCommandStruct(&none);
    GSFCommandList* conditions = nullptr;
    if (source->FilterConditions) {
        conditions = NewConditionsList(
            "GSFFeatureCopyMaskParameters: cannot allocate memory for FilterConditions\n");
        destination->FilterConditions = conditions;
        GSFCopyCommand(conditions, source->FilterConditions, nullptr);
    }
    const GSFCommandList* defines = conditions ? conditions : &none;
    GSFCopyCommand(&destination->PreClassFilters, &source->PreClassFilters, defines);
    GSFCopyCommand(&destination->PostClassFilters, &source->PostClassFilters, defines);
    GSFCopyCommand(&destination->Comments, &source->Comments, defines);
    GSFCopyCommand(&destination->Title, &source->Title, defines);
    destination->PreProcessProgramPtr = GSFFeatureDuplicateProgramText(source->PreProcessProgramPtr);
    if (destination->PreProcessProgramPtr)
        destination->PreProcessProgram = compileProgramText(destination->PreProcessProgramPtr,
                                                            GSF_PREPROCESS_PROGRAM, conditions);
    destination->PostProcessProgramPtr =
        GSFFeatureDuplicateProgramText(source->PostProcessProgramPtr);
    if (destination->PostProcessProgramPtr)
        destination->PostProcessProgram = compileProgramText(
            destination->PostProcessProgramPtr, GSF_POSTPROCESS_PROGRAM, conditions);
    destination->MaskType = source->MaskType;
}

// The copy keeps index, name and label but gets a fresh identifier, version "1.2" and the current
// date. Each classifier is copied with its header only if the source has one, and its data only
// when the count is positive and data exists.
GSFFeatureMask* GSFFeatureDuplicateMask(const GSFFeatureMask* mask) {
    if (!mask) return nullptr;
    GSFFeatureMask* copy = GSFFeatureAllocateNewMask(mask->Index);
    copy->Identifier = FeatureCopyText(kMaskIdentifier);
    copy->Version = FeatureCopyText("1.2");
    copy->Date = FeatureDateNow();
    copy->Name = FeatureCopyText(mask->Name);
    copy->Label = FeatureCopyText(mask->Label);
    GSFFeatureCopyMaskParameters(&copy->MaskParameters, &mask->MaskParameters);
    for (const GSFFeatureClassifier* c = mask->ClassifierEntries.Head; c; c = c->Next) {
        GSFFeatureNewClassifierListEntry(copy);
        GSFFeatureClassifier* entry = copy->ClassifierEntries.Tail;
        if (c->Header)
            GSFFeatureCopyParameter(NewHeader(entry, "GSFFeatureDuplicateMask: calloc error 1\n"),
                                    c->Header);
        entry->ClassifierByteCount = c->ClassifierByteCount;
        entry->ClassifierType = c->ClassifierType;
        entry->Level = c->Level;
        entry->Reserved = c->Reserved;
        if (c->ClassifierByteCount > 0 && c->Data) {
            const size_t bytes = static_cast<size_t>(c->ClassifierByteCount);
            entry->Data = static_cast<unsigned char*>(malloc(bytes));
            if (!entry->Data) FeatureFail("GSFFeatureDuplicateMask: calloc error 2\n");
            memcpy(entry->Data, c->Data, bytes);
        }
    }
    return copy;
}

// A channel's mask copy is an ordinary duplicate.
GSFFeatureMask* DuplicateChannelMask(const GSFFeatureMask* mask) {
    return GSFFeatureDuplicateMask(mask);
}

// ---------------------------------------------------------------------------
// Program texts

GSFProgramLine* GSFFeatureReadProgramText(FILE* stream) {
    GSFProgramLine* text = nullptr;
    try {
        ReadProgramTextInto(stream, &text);
    } catch (...) {
        GSFFeatureFreeProgramText(text);
        throw;
    }
    return text;
}

void GSFFeatureWriteProgramText(FILE* stream, const GSFProgramLine* text) {
    WriteProgramLines(stream, text);
}

// Line numbers are kept; an empty text gives null.
GSFProgramLine* GSFFeatureDuplicateProgramText(const GSFProgramLine* text) {
    GSFProgramLine* copy = nullptr;
    GSFProgramLine** tail = &copy;
    for (; text; text = text->Next) {
        *tail = NewLine(text->Text, text->LineNumber,
                        "GSFFeatureDuplicateProgram: cannot allocate DupProgramPtr\n");
        tail = &(*tail)->Next;
    }
    return copy;
}

void GSFFeatureFreeProgramText(GSFProgramLine* text) {
    while (text) {
        GSFProgramLine* next = text->Next;
        free(text->Text);
        free(text);
        text = next;
    }
}

// ---------------------------------------------------------------------------
// Freeing

void GSFFeatureFreeMask(GSFFeatureMask* mask) {
    if (!mask) return;
    free(mask->Identifier);
    free(mask->Version);
    free(mask->Date);
    free(mask->Name);
    free(mask->Label);
    GSFMaskParameters& p = mask->MaskParameters;
    for (InputStruct* in = p.ClassifierFiles.Head; in;) {
        InputStruct* next = in->Next;
        free(in->Name);
        free(in);
        in = next;
    }
    free(p.SaveMaskFilename);
    ReleaseConditions(p.FilterConditions);
    for (GSFCommandList* list : {&p.PreClassFilters, &p.PostClassFilters, &p.Comments, &p.Title})
        freeCommandList(list);
    GSFFeatureFreeProgramText(p.PreProcessProgramPtr);
    GSFFeatureFreeProgramText(p.PostProcessProgramPtr);
    FreeProgram(p.PreProcessProgram);
    FreeProgram(p.PostProcessProgram);
    for (GSFFeatureClassifier* c = mask->ClassifierEntries.Head; c;) {
        GSFFeatureClassifier* next = c->Next;
        if (c->Header) GSFFreeParameterStruct(c->Header);
        free(c->Header);
        free(c->Data);
        free(c);
        c = next;
    }
    free(mask);
}

// Clears the channel's pointer so a second call does nothing.
void FreeChannelMask(GSFChannel* channel) {
    GSFFeatureFreeMask(channel->Mask);
    channel->Mask = nullptr;
}

// A channel without a mask writes a count of 0.
void WriteChannelMask(const GSFChannel* channel, FILE* stream) {
    GSFFeatureWriteMask(channel->Mask, stream);
}

// ---------------------------------------------------------------------------
// Printers

void GSFFeaturePrintMaskConditions(const GSFMaskParameters* parameters) {
    if (parameters->FilterConditions) {
        FeaturePrint("Mask Conditions:\n");
        printCommand(parameters->FilterConditions);
    } else {
        FeaturePrint("No Mask conditions defined\n");
    }
}

// Printed only when the list counts at least one command.
void GSFFeaturePrintPreClassFilters(const GSFMaskParameters* parameters) {
    PrintList(parameters->PreClassFilters, "Mask PreClass filters:\n",
              "No Mask PreClass filters defined\n");
}

// Same rule as the pre-class filters.
void GSFFeaturePrintPostClassFilters(const GSFMaskParameters* parameters) {
    PrintList(parameters->PostClassFilters, "Mask PostClass filters:\n",
              "No Mask PostClass filters defined\n");
}

// Comments print like filters, with their labels.
void GSFFeaturePrintMaskComments(const GSFMaskParameters* parameters) {
    PrintList(parameters->Comments, "Mask Comments:\n", "No Mask Comments defined\n");
}

// Title lines print the same way as comments.
void GSFFeaturePrintMaskTitle(const GSFMaskParameters* parameters) {
    PrintList(parameters->Title, "Mask Title:\n", "No Mask Title defined\n");
}

// Parameter blocks of feature files: their lists, the reader of the feature
// parameter file, copies, the per-pixel tests and the printers.
#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "GSFFeature.h"
#include "GSFFeatureInternal.h"
#include "GSFInternal.h"

// ---------------------------------------------------------------------------
// Messages and small helpers shared by the feature sources

std::string FeatureFormat(const char* format, ...) {
    // Two passes: the first vsnprintf call only measures the text, and the second writes it into a
    // string of exactly that length. The va_copy is needed because the first pass uses up `args`.
    // For example, "%d items" with 12 measures 8 and fills an 8-character string. A negative count
    // from a formatting failure gives an empty string.
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    return text;
}

// Zeroes errno before handing the text to printError, as the other error paths in this file also
// do before calling printError.
void FeatureError(const std::string& text) {
    errno = 0;
    printError(text.c_str());
}

void FeaturePrint(const std::string& text) {
    printInfo(text.c_str());
}

// Reports the text and then ends the program with -1. Being noreturn, its callers may go on after
// it as if the failed step had succeeded.
[[noreturn]] void FeatureFail(const std::string& text) {
    FeatureError(text);
    EndProgram(-1);
}

// A null text gives null. Otherwise the copy is malloc'ed with its terminator and belongs to the
// caller. A failed allocation ends the program, so a non-null input never yields null.
char* FeatureCopyText(const char* text) {
    if (!text) return nullptr;
    size_t n = strlen(text);
    char* copy = static_cast<char*>(malloc(n + 1));
    if (!copy) FeatureFail("cannot allocate memory\n");
    memcpy(copy, text, n + 1);
    return copy;
}

namespace {

// Seconds used by FeatureDateNow in place of the current time when zero or more; -1 means read the
// real clock.
long long gClock = -1;

}  // namespace

// Any negative value brings back the real clock for later dates.
void GSFFeatureSetClock(long long seconds) {
    gClock = seconds;
}

char* FeatureDateNow() {
    // Formats local time as time, weekday, month, day and year. If the conversion or formatting
    // fails, the date is the empty string rather than null. The copy is freed with the block in
    // GSFFreeParameterStruct.
    time_t now = gClock >= 0 ? static_cast<time_t>(gClock) : time(nullptr);
    struct tm local;
    char text[241];
    if (!localtime_r(&now, &local) || strftime(text, sizeof text, "%T  %A %b %d %Y", &local) == 0)
        text[0] = '\0';
    return FeatureCopyText(text);
}

// ---------------------------------------------------------------------------
// Lists

void initializeCommandStruct(GSFCommandList* list) {
    // Only resets the list; entries still linked are not freed here, which is why freeCommandList
    // frees them before calling this.
    list->Head = list->Tail = nullptr;
    list->Count = 0;
}

// The output name is optional; a null pointer leaves it alone.
void initializeIOStruct(GSFInputList* inputs, char** outputName) {
    inputs->Head = inputs->Tail = nullptr;
    inputs->Count = 0;
    if (outputName) *outputName = nullptr;
}

// Sets only the lists, DataType and IgnoreRequirements; FeatureStartBlock zeroes the rest of the
// block before calling this.
void initializeParameterStruct(GSFFeatureParameters* block) {
    initializeIOStruct(&block->InputFiles, &block->OutputFilename);
    for (GSFCommandList* list : {&block->Features, &block->Conditions, &block->Requirements,
                                 &block->Filters, &block->Comments, &block->Title, &block->Options})
        initializeCommandStruct(list);
    block->DataType = 0;
    block->IgnoreRequirements = 0;
}

// Appends a zeroed entry at the tail so the list keeps file order, with Head, Tail and Count
// moving together. Label, Condition and Action start null for the caller to fill. Failure to
// allocate ends the program.
CommandStruct* allocateNewCommand(GSFCommandList* list) {
    CommandStruct* c = static_cast<CommandStruct*>(calloc(1, sizeof(CommandStruct)));
    if (!c) FeatureFail("allocateNewCommand: cannot allocate memory for CommandStruct\n");
    if (list->Tail)
        list->Tail->Next = c;
    else
        list->Head = c;
    list->Tail = c;
    ++list->Count;
    return c;
}

// Same tail append as allocateNewCommand, for input files. The caller sets Name.
InputStruct* allocateNewInputFilename(GSFInputList* inputs) {
    InputStruct* in = static_cast<InputStruct*>(calloc(1, sizeof(InputStruct)));
    if (!in) FeatureFail("allocateNewInputFilename: cannot allocate memory for InputStruct\n");
    if (inputs->Tail)
        inputs->Tail->Next = in;
    else
        inputs->Head = in;
    inputs->Tail = in;
    ++inputs->Count;
    return in;
}

namespace {

// Frees the stack's elements, then the stack itself; a null expression is allowed, so entries
// without an action are fine.
void FreeExpression(GSFStackStruct* e) {
    if (!e) return;
    GSFFreeStackElements(e);
    free(e);
}

}  // namespace

// Frees each entry's label and both expressions, then leaves the list empty so it can be filled
// again.
void freeCommandList(GSFCommandList* list) {
    for (CommandStruct* c = list->Head; c;) {
        CommandStruct* next = c->Next;
        free(c->Label);
        FreeExpression(c->Condition);
        FreeExpression(c->Action);
        free(c);
        c = next;
    }
    initializeCommandStruct(list);
}

void GSFFreeParameterStruct(GSFFeatureParameters* block) {
    // Taken before the feature list is freed, since freeCommandList resets Count to 0 and Labels
    // holds one text per feature.
    const int nf = block->Features.Count;
    free(block->Identifier);
    free(block->Version);
    free(block->Date);
    for (InputStruct* in = block->InputFiles.Head; in;) {
        InputStruct* next = in->Next;
        free(in->Name);
        free(in);
        in = next;
    }
    free(block->OutputFilename);
    for (GSFCommandList* list : {&block->Features, &block->Conditions, &block->Requirements,
                                 &block->Filters, &block->Comments, &block->Title, &block->Options})
        freeCommandList(list);
    for (char*& name : block->ClassNames) free(name);
    if (block->Labels)
        for (int k = 0; k < nf; ++k) free(block->Labels[k]);
    free(block->Labels);
    free(block->FeatureInfo.Max);
    free(block->FeatureInfo.Min);
    // Zeroing the whole block afterwards makes a second call free only null pointers.
    memset(block, 0, sizeof *block);
}

// Starts a block afresh for a new file: identifier, version "1.2", the date
// now, the default seed; everything else empty.
void FeatureStartBlock(GSFFeatureParameters* block) {
    // Zeroed first so fields not set below (class names, labels, feature ranges, subsampling)
    // start null or zero. Whatever the block held is dropped unfreed, so a block in use must go
    // through GSFFreeParameterStruct first.
    memset(block, 0, sizeof *block);
    initializeParameterStruct(block);
    block->Identifier = FeatureCopyText("GSF_FEATURE_HEADER");
    block->Version = FeatureCopyText("1.2");
    block->Date = FeatureDateNow();
    block->RandomSeed = 82497;
}

// Builds one malloc'ed text per feature plus a null end entry. Each text is the feature's label,
// else its expression text, else "". A negative Count is treated as 0, and the walk stops at Count
// entries even if the list is longer.
char** CreateLabels(const GSFCommandList* features) {
    const int n = features->Count > 0 ? features->Count : 0;
    char** labels = static_cast<char**>(calloc(static_cast<size_t>(n) + 1, sizeof(char*)));
    if (!labels) FeatureFail("CreateLabels: cannot allocate memory\n");
    int k = 0;
    for (const CommandStruct* c = features->Head; c && k < n; c = c->Next, ++k) {
        const char* text = c->Label ? c->Label : (c->Condition ? c->Condition->Text : nullptr);
        labels[k] = FeatureCopyText(text ? text : "");
    }
    return labels;
}

// ---------------------------------------------------------------------------
// Copies

namespace {

// A texts compiled again without the check; a failure ends the program,
// its lines through `print`.
GSFStackStruct* Recompile(const GSFStackStruct* source, const GSFCommandList* defines,
                          void (*print)(const char*)) {
    if (!source) return nullptr;
    int error = 0;
    // Compiled with the check flag 0 against the given defines. A null source stays null, so an
    // entry without an action keeps none.
    GSFStackStruct* e = parseCondition(source->Text, &error, 0, defines);
    if (!e) {
        errno = 0;
        print(FeatureFormat("expression: %s\n", source->Text ? source->Text : "").c_str());
        // The error code indexes ParseErrorMsgs; the expression and the message both go through
        // `print` before the program ends.
        print(FeatureFormat("parse error: %s\n", ParseErrorMsgs[error]).c_str());
        EndProgram(-1);
    }
    return e;
}

// A list's own earlier entries are its defines only when no define list is
// given at all (a list of defines copied itself).  An empty define list means
// no defines: otherwise a feature labelled "2" would stand for channel 2 in
// every later feature of a file that has no defines, and a copy would compute
// other values than the file it was copied from.
const GSFCommandList* DefinesOrSelf(const GSFCommandList* defines, const GSFCommandList* self) {
    return defines ? defines : self;
}

}  // namespace

void GSFCopyCommandList(CommandStruct* destination, const CommandStruct* source,
                        const GSFCommandList* defines) {
    // Compiled before the label is set, so an entry never serves as its own
    // define.
    destination->Condition = Recompile(source->Condition, defines, printError);
    // A failing condition is reported through printError and a failing action through printInfo;
    // either ends the program.
    destination->Action = Recompile(source->Action, defines, printInfo);
    destination->Label = FeatureCopyText(source->Label);
}

void GSFCopyCommand(GSFCommandList* destination, const GSFCommandList* source,
                    const GSFCommandList* defines) {
    // A null source copies nothing; the copied entries go after any already in the destination.
    if (!source) return;
    for (const CommandStruct* c = source->Head; c; c = c->Next) {
        // Chosen before the new entry is appended. With no defines, copying conditions a then b
        // compiles a against an empty list and b against a copy of a, the same order the reader
        // saw them in.
        const GSFCommandList* used = DefinesOrSelf(defines, destination);
        CommandStruct* d = allocateNewCommand(destination);
        GSFCopyCommandList(d, c, used);
    }
}

void GSFFeatureCopyParameter(GSFFeatureParameters* destination,
                             const GSFFeatureParameters* source) {
    // Starts the destination afresh, so its identifier, version and date are new ones (the date is
    // now, not the source's). The old contents are not freed.
    FeatureStartBlock(destination);
    destination->RandomSeed = source->RandomSeed;
    destination->SubsamplingMethod = source->SubsamplingMethod;
    destination->ClassType = source->ClassType;
    destination->DataType = source->DataType;
    destination->OutputFilename = FeatureCopyText(source->OutputFilename);
    for (const InputStruct* in = source->InputFiles.Head; in; in = in->Next)
        allocateNewInputFilename(&destination->InputFiles)->Name = FeatureCopyText(in->Name);
    for (int c = 0; c < GSF_FEATURE_NUM_CLASSES; ++c) {
        destination->ClassNames[c] = FeatureCopyText(source->ClassNames[c]);
        destination->ClassRed[c] = source->ClassRed[c];
        destination->ClassGreen[c] = source->ClassGreen[c];
        destination->ClassBlue[c] = source->ClassBlue[c];
    }
    // Defines are copied first, each compiled only against the copied defines before it. Every
    // later list is then compiled against the complete copied defines.
    GSFCopyCommand(&destination->Conditions, &source->Conditions, nullptr);
    const GSFCommandList* defines = &destination->Conditions;
    GSFCopyCommand(&destination->Features, &source->Features, defines);
    // Labels and the Max and Min arrays are sized from the copied feature count; the arrays get
    // Count+1 zeroed floats.
    destination->Labels = CreateLabels(&destination->Features);
    const size_t nf = static_cast<size_t>(destination->Features.Count) + 1;
    destination->FeatureInfo.Max = static_cast<float*>(calloc(nf, sizeof(float)));
    if (!destination->FeatureInfo.Max)
        FeatureFail("GSFFeatureCopyHeader: DestParameter->FeatureInfo.Max calloc error\n");
    destination->FeatureInfo.Min = static_cast<float*>(calloc(nf, sizeof(float)));
    if (!destination->FeatureInfo.Min)
        FeatureFail("GSFFeatureCopyHeader: DestParameter->FeatureInfo.Min calloc error\n");
    GSFCopyCommand(&destination->Requirements, &source->Requirements, defines);
    GSFCopyCommand(&destination->Filters, &source->Filters, defines);
    GSFCopyCommand(&destination->Comments, &source->Comments, defines);
    GSFCopyCommand(&destination->Title, &source->Title, defines);
    GSFCopyCommand(&destination->Options, &source->Options, defines);
}

// ---------------------------------------------------------------------------
// Per-pixel tests

namespace {

// An empty list holds. An entry without a condition is passed over, and the first condition that
// does not hold gives 0 without evaluating the rest.
int AllHold(const GSFCommandList* list, GSFFeaturePixel* pixel) {
    for (const CommandStruct* c = list->Head; c; c = c->Next)
        if (c->Condition && !GSFValueHolds(GSFEvaluateStack(c->Condition, pixel))) return 0;
    return 1;
}

}  // namespace

int GSFFeatureCheckOptions(GSFFeatureParameters* block, GSFFeaturePixel* pixel) {
    return AllHold(&block->Options, pixel);
}

int GSFFeatureCheckRequirements(GSFFeatureParameters* block, GSFFeaturePixel* pixel) {
    return AllHold(&block->Requirements, pixel);
}

// Filters run in file order, and each action can change the pixel seen by later filters. SkipPixel
// is checked only after a filter whose condition was true, and the first such skip stops the rest.
void GSFFeatureApplyFilters(GSFFeatureParameters* block, GSFFeaturePixel* pixel) {
    for (const CommandStruct* c = block->Filters.Head; c; c = c->Next) {
        if (!c->Condition || !GSFValueTrue(GSFEvaluateStack(c->Condition, pixel))) continue;
        if (c->Action) GSFEvaluateStack(c->Action, pixel);
        if (pixel->SkipPixel) return;
    }
}

// ---------------------------------------------------------------------------
// Printers

namespace {

// Null texts print as empty, so the printers never hand null to %s.
const char* Shown(const char* text) {
    return text ? text : "";
}

const char* TextOf(const GSFStackStruct* e) {
    return e && e->Text ? e->Text : "";
}

// Prints the condition first and the label second, the reverse of GSFFeaturePrintConditions.
void PrintConditionLabel(const char* title, const GSFCommandList& list) {
    FeaturePrint(title);
    for (const CommandStruct* c = list.Head; c; c = c->Next)
        FeaturePrint(FeatureFormat("  %s : %s\n", TextOf(c->Condition), Shown(c->Label)));
}

void PrintLabels(const char* title, const GSFCommandList& list) {
    FeaturePrint(title);
    for (const CommandStruct* c = list.Head; c; c = c->Next)
        FeaturePrint(FeatureFormat("  %s\n", Shown(c->Label)));
}

}  // namespace

void GSFFeaturePrintHeader(const GSFFeatureParameters* block) {
    FeaturePrint("Feature Header:\n");
    FeaturePrint(FeatureFormat("  Version: %s\n", Shown(block->Version)));
    FeaturePrint(FeatureFormat("  Identifier: %s\n", Shown(block->Identifier)));
    FeaturePrint(FeatureFormat("  Date: %s\n", Shown(block->Date)));
}

// Files are numbered from 1, in list order.
void printIO(const GSFInputList* inputs, const char* outputName) {
    FeaturePrint(FeatureFormat("Output Filename: %s\n", Shown(outputName)));
    FeaturePrint(FeatureFormat("%d input files:\n", inputs->Count));
    int k = 1;
    for (const InputStruct* in = inputs->Head; in; in = in->Next, ++k)
        FeaturePrint(FeatureFormat("%d: %s\n", k, Shown(in->Name)));
}

void GSFFeaturePrintConditions(const GSFFeatureParameters* block) {
    FeaturePrint("Conditions defined in parameter file:\n");
    // Defines print as name first, then expression.
    for (const CommandStruct* c = block->Conditions.Head; c; c = c->Next)
        FeaturePrint(FeatureFormat("  %s : %s\n", Shown(c->Label), TextOf(c->Condition)));
}

void GSFFeaturePrintRequirements(const GSFFeatureParameters* block) {
    PrintConditionLabel("Requirements applied:\n", block->Requirements);
}

void GSFFeaturePrintOptions(const GSFFeatureParameters* block) {
    PrintConditionLabel("Options included:\n", block->Options);
}

void GSFFeaturePrintFilters(const GSFFeatureParameters* block) {
    FeaturePrint("Filters applied:\n");
    for (const CommandStruct* c = block->Filters.Head; c; c = c->Next)
        FeaturePrint(FeatureFormat("  %s : %s : %s \n", TextOf(c->Condition), TextOf(c->Action),
                                  Shown(c->Label)));
}

void GSFFeaturePrintComments(const GSFFeatureParameters* block) {
    PrintLabels("Comments:\n", block->Comments);
}

void GSFFeaturePrintTitle(const GSFFeatureParameters* block) {
    PrintLabels("Title:\n", block->Title);
}

// ---------------------------------------------------------------------------
// The feature parameter file

namespace {

// Maps a word to a code; used for both the keyword table and the data type table.
struct Keyword {
    const char* name;
    int code;
};

enum {
    kDefine,
    kIgnoreRequirements,
    kRequirement,
    kOption,
    kFeature,
    kFilter,
    kComment,
    kTitle,
    kInputDirStr,
    kInputDirExt,
    kInputFilename,
    kRandomSeed,
    kOutputFilename,
    kClass,
    kSubsample,
    kClassType,
    kDataType,
};

// Matched case-insensitively against the whole first word of a line; three words all mean a
// define. The first match in table order wins.
const Keyword kKeywords[] = {
    {"condition", kDefine},
    {"variable", kDefine},
    {"define", kDefine},
    {"ignorerequirements", kIgnoreRequirements},
    {"requirement", kRequirement},
    {"option", kOption},
    {"feature", kFeature},
    {"filter", kFilter},
    {"comment", kComment},
    {"title", kTitle},
    {"inputdirstr", kInputDirStr},
    {"inputdirext", kInputDirExt},
    {"inputfilename", kInputFilename},
    {"randomseed", kRandomSeed},
    {"outputfilename", kOutputFilename},
    {"class", kClass},
    {"subsample", kSubsample},
    {"classtype", kClassType},
    {"datatype", kDataType},
};

// Matched case-insensitively against the line's second word; the code found is stored as DataType.
const Keyword kDataTypes[] = {
    {"generic", 0}, {"avhrr_lac", 1}, {"avhrr_gac", 2},    {"mas", 3},     {"virs", 4},
    {"landsat_tm", 5}, {"goes", 6},   {"modis", 7},        {"aster", 8},   {"landsat_mss", 11},
    {"ikonos", 13},    {"msg", 14},
};

bool IsSpace(char c) {
    return isspace(static_cast<unsigned char>(c)) != 0;
}

// A label: the text as it stands, or what stands between the first double
// quote and the next one (or the end).
std::string LabelRule(const std::string& text) {
    // With no quote the text comes back unchanged, spaces included. For `x "ab"c`, q is 2 and end
    // is 5, so substr(3, 2) gives `ab`. With only an opening quote, as in `"open`, the rest of the
    // text after it is taken.
    size_t q = text.find('"');
    if (q == std::string::npos) return text;
    size_t end = text.find('"', q + 1);
    return text.substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1);
}

// Reads one whole line (any length); false at the end of the file.  The line
// end and a carriage return before it are dropped.
bool ReadWholeLine(FILE* in, std::string* line) {
    line->clear();
    int c;
    bool any = false;
    // `any` lets a last line without a newline still count, and lets an empty line return true
    // with an empty string.
    while ((c = getc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        line->push_back(static_cast<char>(c));
    }
    if (!any) return false;
    // Only one carriage return directly before the line end is dropped.
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

// Uses the line_, number_, keyword_, rest_ and second_ that TakeLine sets. Line is called once per
// file line in order, and Finish once after the last.
class ParameterReader : FeatureLineReader {
public:
    ParameterReader(GSFFeatureParameters* block, const char* outputName)
        : block_(block), callerOutput_(outputName) {}

    void Line(const std::string& line, int number) {
        // Blank lines and lines whose first word starts with '#' are skipped. An unknown keyword
        // is reported and the line ignored; reading goes on.
        if (!TakeLine(line, number)) return;
        for (const Keyword& kw : kKeywords)
            if (strcasecmp(kw.name, keyword_.c_str()) == 0) return Command(kw.code);
        FeaturePrint(FeatureFormat("unknown command on line %d\nignored...\n", number));
    }

    void Finish() {
        // The checks run in this order (inputs, output, features), and the first one missing ends
        // the program. The message about directories depends only on whether an inputdirext line
        // was read.
        if (block_->InputFiles.Count == 0) {
            FeatureError(dirExtRead_ ? "error: no input files found in specified directories\n"
                                     : "error: no input files specified in parameter file\n");
            FeatureError("add one of the following to the parameter file:\n");
            FeatureError("   inputfilename <filename>\n");
            FeatureError("   inputdirext <directory name>:<extension to match>, or\n");
            FeatureFail(
                "   inputdirstr <directory name>:<string pattern to match anywhere in filename>\n");
        }
        // An output file is required only when the caller passed no name; the caller's name is not
        // stored in the block.
        if (!outputRead_ && !callerOutput_) {
            FeatureError("error: no output file specified in parameter file\n");
            FeatureFail("    add outputfilename <filename>\n");
        }
        if (block_->Features.Count == 0) {
            FeatureError("error: no features specified in parameter file\n");
            FeatureError("add the following to the parameter file:\n");
            FeatureFail("feature Ch<gsf channel index>|<variable>:<optional label string>\n");
        }
    }

private:
    GSFStackStruct* Compile(const std::string& text) {
        // Compiled with the check flag set against the defines read so far, so a define must come
        // before any line that uses it. A failure ends the program after printing the offending
        // line.
        return CompileOnLine(text, 1, &block_->Conditions, "parse error: %s\n");
    }

    // condition [":" label]
    void ConditionLabel(GSFCommandList* list) {
        // Text before the first colon is the expression, and the text after it becomes the label
        // through LabelRule. For `feature Ch1 : "red"` the expression is "Ch1 " and the label is
        // "red". Without a colon the whole text is compiled and the label stays null.
        size_t colon = rest_.find(':');
        GSFStackStruct* e = Compile(rest_.substr(0, colon));
        CommandStruct* c = allocateNewCommand(list);
        c->Condition = e;
        if (colon != std::string::npos)
            c->Label = FeatureCopyText(LabelRule(rest_.substr(colon + 1)).c_str());
    }

    void Filter() {
        size_t first = rest_.find(':');
        if (first == std::string::npos) {
            // This call is not expected to return; the return below is reached only if an empty
            // text were ever to compile.
            Compile("");  // the empty condition: a syntax error
            return;
        }
        // The line form is condition:action[:label]. For example, `filter Ch1>0 : Ch2=0 : "zero"`
        // gives condition "Ch1>0 ", action " Ch2=0 " and label "zero". Both expressions compile
        // before the entry is appended.
        size_t second = rest_.find(':', first + 1);
        GSFStackStruct* condition = Compile(rest_.substr(0, first));
        GSFStackStruct* action = Compile(
            rest_.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                : second - first - 1));
        CommandStruct* c = allocateNewCommand(&block_->Filters);
        c->Condition = condition;
        c->Action = action;
        if (second != std::string::npos)
            c->Label = FeatureCopyText(LabelRule(rest_.substr(second + 1)).c_str());
    }

    void Directory(bool byEnding) {
        if (byEnding) dirExtRead_ = true;
        // The directory is the second word up to its colon, with '/' added if missing. The pattern
        // is everything after the line's first colon with all whitespace removed. For example,
        // `inputdirext /data:.hdf` reads /data/ and takes a.hdf but not a.hdf.bak.
        size_t colon = line_.find(':');
        if (colon == std::string::npos) LineFail("missing colon separator\n");
        std::string dir = second_.substr(0, second_.find(':'));
        if (dir.empty() || dir.back() != '/') dir += '/';
        std::string pattern;
        for (char ch : line_.substr(colon + 1))
            if (!IsSpace(ch)) pattern += ch;
        errno = 0;
        DIR* d = opendir(dir.c_str());
        if (!d) {
            printError(FeatureFormat("cannot get listing of input directory %s\n", dir.c_str())
                           .c_str());
            EndProgram(-1);
        }
        std::vector<std::string> names;
        while (const dirent* entry = readdir(d)) {
            std::string name = entry->d_name;
            // Only "." and ".." are passed over; hidden files and subdirectories whose names match
            // are taken too. An empty inputdirstr pattern matches every name.
            if (name == "." || name == "..") continue;
            // An empty ending is found at the start of every name, which is
            // the end of none: it takes no file.
            bool take = byEnding ? !pattern.empty() && name.size() >= pattern.size() &&
                                       name.compare(name.size() - pattern.size(),
                                                    pattern.size(), pattern) == 0
                                 : name.find(pattern) != std::string::npos;
            if (take) names.push_back(name);
        }
        closedir(d);
        // Sorted so the input order does not depend on the order readdir returns; the files go
        // after inputs already listed.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            allocateNewInputFilename(&block_->InputFiles)->Name =
                FeatureCopyText((dir + name).c_str());
    }

    void Class() {
        size_t colon = line_.find(':');
        if (colon == std::string::npos) LineFail("missing colon separator\n");
        // atoi stops at the colon, so "3:water" gives 3, and a second word that does not start
        // with a number gives class 0.
        const int number = atoi(second_.c_str());
        if (number < 0 || number >= GSF_FEATURE_NUM_CLASSES)
            LineFail(FeatureFormat("invalid class number %d\n", number));
        size_t second = line_.find(':', colon + 1);
        std::string name = line_.substr(
            colon + 1, second == std::string::npos ? std::string::npos : second - colon - 1);
        // A class given again replaces its earlier name and colours.
        free(block_->ClassNames[number]);
        block_->ClassNames[number] = FeatureCopyText(LabelRule(name).c_str());
        int rgb[3] = {0, 0, 0};
        // Up to three integers after the second colon become red, green and blue, each clamped to
        // the 32-bit range. Reading stops at the first text that is not a number, and missing
        // values stay 0. For example, `class 2:water:10,20` stops at ",20" and gives 10, 0, 0.
        // Without a second colon all three are 0.
        if (second != std::string::npos) {
            const char* p = line_.c_str() + second + 1;
            for (int& v : rgb) {
                char* end = nullptr;
                long value = strtol(p, &end, 10);
                if (end == p) break;
                v = static_cast<int>(std::max<long>(INT32_MIN, std::min<long>(INT32_MAX, value)));
                p = end;
            }
        }
        block_->ClassRed[number] = rgb[0];
        block_->ClassGreen[number] = rgb[1];
        block_->ClassBlue[number] = rgb[2];
    }

    void Command(int code) {
        switch (code) {
            case kDefine: {
                // A define must contain a colon, or the program ends.
                if (line_.find(':') == std::string::npos) {
                    FeatureFail(FeatureFormat("syntax error line %d\n", number_));
                }
                // Compiled before it is appended: a define cannot name itself.
                GSFStackStruct* e = Compile(line_.substr(line_.find(':') + 1));
                CommandStruct* c = allocateNewCommand(&block_->Conditions);
                // The name is the second word up to its colon, and the expression is everything
                // after the line's first colon. For example, `define ndvi:(Ch2-Ch1)/(Ch2+Ch1)` is
                // named "ndvi".
                c->Label = FeatureCopyText(second_.substr(0, second_.find(':')).c_str());
                c->Condition = e;
                break;
            }
            case kIgnoreRequirements:
                block_->IgnoreRequirements = 1;
                break;
            case kRequirement:
                ConditionLabel(&block_->Requirements);
                break;
            case kOption:
                ConditionLabel(&block_->Options);
                break;
            case kFeature:
                ConditionLabel(&block_->Features);
                break;
            case kFilter:
                Filter();
                break;
            case kComment:
            case kTitle:
                // The whole text after the keyword, passed through LabelRule, becomes the entry's
                // label; no expression is compiled.
                allocateNewCommand(code == kComment ? &block_->Comments : &block_->Title)->Label =
                    FeatureCopyText(LabelRule(rest_).c_str());
                break;
            case kInputDirStr:
            case kInputDirExt:
                Directory(code == kInputDirExt);
                break;
            case kInputFilename: {
                errno = 0;
                // Only the second word is taken as the name. A file that cannot be opened for
                // reading is reported and skipped; it does not end the program.
                FILE* f = fopen(second_.c_str(), "r");
                if (f) {
                    fclose(f);
                    allocateNewInputFilename(&block_->InputFiles)->Name =
                        FeatureCopyText(second_.c_str());
                } else {
                    printError(FeatureFormat("cannot open input file %s... file will be skipped\n",
                                             second_.c_str())
                                   .c_str());
                }
                break;
            }
            case kRandomSeed:
                // A word that does not start with a number gives seed 0.
                block_->RandomSeed = atoi(second_.c_str());
                break;
            case kOutputFilename:
                // A second outputfilename line ends the program; only the second word is kept.
                if (outputRead_) LineFail("outputfilename previously declared!\n");
                outputRead_ = true;
                block_->OutputFilename = FeatureCopyText(second_.c_str());
                break;
            case kClass:
                Class();
                break;
            case kSubsample: {
                // The method words are matched exactly, unlike the keywords
                // and the class and data type words: "Log" is a count (0).
                const char* w = second_.c_str();
                if (!strcmp(w, "none"))
                    block_->SubsamplingMethod = GSF_SUBSAMPLE_NONE;
                else if (!strcmp(w, "log10"))
                    block_->SubsamplingMethod = GSF_SUBSAMPLE_LOG10;
                else if (!strcmp(w, "log"))
                    block_->SubsamplingMethod = GSF_SUBSAMPLE_LOG;
                else if (!strcmp(w, "sqrt"))
                    block_->SubsamplingMethod = GSF_SUBSAMPLE_SQRT;
                else
                    block_->SubsamplingMethod = -atoi(w);
                break;
            }
            case kClassType: {
                const char* w = second_.c_str();
                // Class type words are matched case-insensitively and stored as 0, 1 or 2; any
                // other word ends the program.
                if (!strcasecmp(w, "pixel"))
                    block_->ClassType = 0;
                else if (!strcasecmp(w, "primary"))
                    block_->ClassType = 1;
                else if (!strcasecmp(w, "elementary"))
                    block_->ClassType = 2;
                else
                    FeatureFail(FeatureFormat("line %d: unknown class type\n", number_));
                break;
            }
            case kDataType: {
                for (const Keyword& t : kDataTypes)
                    if (!strcasecmp(t.name, second_.c_str())) {
                        block_->DataType = t.code;
                        // The return leaves Command at once after a match, so the failure below is
                        // reached only when no name matched.
                        return;
                    }
                FeatureFail(FeatureFormat("line %d: unknown data type\n", number_));
            }
        }
    }

    GSFFeatureParameters* block_;
    const char* callerOutput_;
    // Set by the first outputfilename line; a second one is refused.
    bool outputRead_ = false;
    // Set only by inputdirext, never by inputdirstr; it only chooses Finish's message.
    bool dirExtRead_ = false;
};

}  // namespace

void GSFParseParameterFile(const char* path, GSFFeatureParameters* block,
                           const char* outputName) {
    errno = 0;
    FILE* in = fopen(path, "r");
    if (!in) {
        // A parameter file that cannot be opened ends the program before the block is touched.
        printError(FeatureFormat("cannot open parameter filename %s\n", path).c_str());
        EndProgram(-1);
    }
    // The block is started afresh without freeing what it held.
    FeatureStartBlock(block);
    ParameterReader reader(block, outputName);
    std::string line;
    int number = 0;
    // A read error ends the line it falls in: that line is never taken as
    // a line of its own, cut where the error fell.
    while (ReadWholeLine(in, &line)) {
        FeatureFailOnReadError(in, "parameter filename", path);
        // Numbering counts blank and comment lines as well, so the numbers in messages match the
        // file.
        reader.Line(line, ++number);
    }
    FeatureFailOnReadError(in, "parameter filename", path);
    // Finish runs only after the whole file is read, so its checks see every line.
    reader.Finish();
    fclose(in);
}

bool FeatureLineReader::TakeLine(const std::string& line, int number) {
    // line_ and number_ are set even for a skipped line. The words keep their earlier values when
    // false is returned.
    line_ = line;
    number_ = number;
    FeatureLineWords words;
    if (!FeatureSplitLine(line, &words)) return false;
    keyword_ = words.keyword;
    rest_ = words.rest;
    second_ = words.second;
    return true;
}

void FeatureLineReader::LineFail(const std::string& message) const {
    // Prints the line number and text first, then the message, then ends the program.
    FeatureError(FeatureFormat("line %d: %s\n", number_, line_.c_str()));
    FeatureFail(message);
}

GSFStackStruct* FeatureLineReader::CompileOnLine(const std::string& text, int check,
                                                 const GSFCommandList* defines,
                                                 const char* second) const {
    int error = 0;
    // `second` is a printf format with one %s, which receives the parse error text indexed by
    // `error`.
    GSFStackStruct* e = parseCondition(text.c_str(), &error, check, defines);
    if (!e) LineFail(FeatureFormat(second, ParseErrorMsgs[error]));
    return e;
}

bool FeatureSplitLine(const std::string& line, FeatureLineWords* words) {
    size_t k = 0;
    while (k < line.size() && IsSpace(line[k])) ++k;
    // A line that is empty or all whitespace is not taken.
    if (k == line.size()) return false;
    size_t end = k;
    while (end < line.size() && !IsSpace(line[end])) ++end;
    words->keyword = line.substr(k, end - k);
    // Only a '#' at the start of the first word makes a comment; "feature Ch1 # x" is still a
    // command.
    if (words->keyword[0] == '#') return false;
    // The text of a line starts at the second character after its keyword.
    words->rest = end + 1 <= line.size() ? line.substr(end + 1) : "";
    // The second word is the first run of non-space characters after the keyword. For "feature
    // Ch1", rest is " Ch1" and second is "Ch1".
    size_t w = end;
    while (w < line.size() && IsSpace(line[w])) ++w;
    size_t wend = w;
    while (wend < line.size() && !IsSpace(line[wend])) ++wend;
    words->second = line.substr(w, wend - w);
    return true;
}

bool FeatureReadLine(FILE* in, std::string* line) {
    return ReadWholeLine(in, line);
}

void FeatureFailOnReadError(FILE* in, const char* what, const char* path) {
    // Returns at once unless the stream's error indicator is set.
    if (!ferror(in)) return;
    // The read's errno is saved because fclose may change it, and it is put back before the
    // message is printed.
    const int reason = errno;
    const std::string message = FeatureFormat("cannot read %s %s\n", what, path);
    fclose(in);
    errno = reason;
    printError(message.c_str());
    EndProgram(-1);
}

std::string FeatureLabelRule(const std::string& text) {
    // Gives the label rule to other files unchanged.
    return LabelRule(text);
}

// The feature and mask language of the GSF library: per-pixel expressions
// compiled once into a postfix list and evaluated on a pixel record, and the
// command lists that carry named expressions (defines) and the lines of
// feature parameter files and mask records.
//
// The language knows only 32-bit floats: comparisons and logic give 1.0 or
// 0.0.  Errors are printed through printError (standard error), information
// through printInfo (standard output); a failure during evaluation ends the
// program with status -1.
#ifndef KOLV_GSF_FEATURE_H
#define KOLV_GSF_FEATURE_H

#include <cstdint>
#include <cstdio>

#include "GSF.h"

// ---------------------------------------------------------------------------
// Compiled expressions

// Kinds of list elements.
#define GSF_ELEMENT_OPERATOR 0
#define GSF_ELEMENT_CONSTANT 1
#define GSF_ELEMENT_CHANNEL 2
#define GSF_ELEMENT_VARIABLE 3
#define GSF_ELEMENT_LVALUE 4
#define GSF_ELEMENT_CHANNEL_LVALUE 5
#define GSF_ELEMENT_REGISTER 6
#define GSF_ELEMENT_REGISTER_LVALUE 7

// Labels of kinds 0-5, for printing.
extern const char* const typeLabels[6];

// Operator codes; a code is the operator's position in `Operators`.
enum GSFOperatorCode {
    GSF_OP_SKIP_PIXEL = 0,
    GSF_OP_COMMA,
    GSF_OP_SET_VARIABLE,
    GSF_OP_OR,
    GSF_OP_AND,
    GSF_OP_NOTEQUAL,
    GSF_OP_EQUAL,
    GSF_OP_LESSTHANOREQUAL,
    GSF_OP_GREATERTHANOREQUAL,
    GSF_OP_GREATERTHAN,
    GSF_OP_LESSTHAN,
    GSF_OP_SUB,
    GSF_OP_ADD,
    GSF_OP_MUL,
    GSF_OP_RATIO,
    GSF_OP_DIV,
    GSF_OP_NEGATIVE,
    GSF_OP_NOT,
    GSF_OP_VAL,
    GSF_OP_SAT,
    GSF_OP_HUE,
    GSF_OP_LENGTH3,
    GSF_OP_LENGTH2,
    GSF_OP_ATAN,
    GSF_OP_TAN,
    GSF_OP_COS,
    GSF_OP_SIN,
    GSF_OP_D2RAD,
    GSF_OP_LOG10,
    GSF_OP_LOG,
    GSF_OP_EXP,
    GSF_OP_POW,
    GSF_OP_SQRT,
};

#define GSF_NUM_OPERATORS 33
#define GSF_NUM_OPERATOR_LEVELS 11

struct GSFOperator {
    const char* Text;
    int32_t Code;
    int32_t Arity;  // values the operator takes from the stack
};

// Precedence level: level 0 binds loosest, level 10 tightest.
struct GSFOperatorLevel {
    int32_t Count;
    const int32_t* Codes;  // in the order they are tried
};

extern const GSFOperator Operators[GSF_NUM_OPERATORS];
extern const char* const operatorLabels[GSF_NUM_OPERATORS];
extern const GSFOperatorLevel OperatorLevels[GSF_NUM_OPERATOR_LEVELS];

// Names an expression can read and assign, matched without regard to case;
// the index is what VAR and LVALUE elements hold.
#define GSF_NUM_VARIABLES 19
extern const char* const Variables[GSF_NUM_VARIABLES];

#define GSF_FEATURE_NUM_REGISTERS 20
#define GSF_FEATURE_NUM_CLASSES 1000

// Parse error codes and their texts (ParseErrorMsgs[code]).
#define GSF_PARSE_OK 0
#define GSF_PARSE_MISSING_RIGHT_PARENTHESIS 1
#define GSF_PARSE_MISSING_LEFT_PARENTHESIS 2
#define GSF_PARSE_SYNTAX_ERROR 3
#define GSF_PARSE_ILLEGAL_LEAF 4
#define GSF_PARSE_ONE_EQUAL_SIGN 5
#define GSF_PARSE_TOO_LONG 6
#define GSF_NUM_PARSE_ERRORS 7
extern const char* const ParseErrorMsgs[GSF_NUM_PARSE_ERRORS];

// Inlined defines can grow a list exponentially; a list is refused (error 6)
// before it holds more elements than this.
#define GSF_MAX_EXPRESSION_ELEMENTS 1000000
// Compiling takes time that grows with the square of a text's length (an
// operator is searched for in every part the text is split into), so texts
// are refused (error 6) beyond this many characters, white space not
// counted: far beyond any formula, and at worst (a run of signs) compiled in
// about half a second by an optimised build.  The fuzz build runs that
// compile some fifty times slower, so there a file of a few such texts would
// outlast the fuzzer's time for one input though a program reads it in
// well under a second; it refuses texts beyond 512 characters instead, which
// bounds any input's compile time by its size.
#ifdef KOLV_FUZZ_BUILD
#define GSF_MAX_EXPRESSION_LENGTH 512
#else
#define GSF_MAX_EXPRESSION_LENGTH 8192
#endif

// One element of a compiled list.
struct StackElement {
    int32_t ElementType;  // kind, GSF_ELEMENT_*
    union {
        int32_t Integer;  // operator code, channel, variable or register number
        float Constant;   // kind 1
    } ElementValue;
    StackElement* NextElement;  // null at the end
};

// The evaluable form the library derives from the list (opaque).
struct GSFStackProgram;

// One compiled expression: its elements in postfix order (the left operand,
// the right operand, then the operator) and the text it was compiled from,
// exactly as given.  The structure belongs to its caller; the elements, the
// text and the evaluable form belong to the structure.  The elements lie in
// one block, linked in order.
struct GSFStackStruct {
    StackElement* Tail;
    StackElement* Head;
    int32_t Count;
    char* Text;
    // Library-private: room in the element block, and the evaluable form.
    int32_t Capacity;
    GSFStackProgram* Program;
};

// ---------------------------------------------------------------------------
// The pixel record that expressions read and write

struct GSFFeaturePixel {
    float OlsonEcosystem;
    float IGBPEcosystem;
    float WaterPercentage;
    float TerrainType;
    float SolarZenithAngle;
    float ViewingZenithAngle;
    float RelativeAzimuthAngle;
    float Sunglint;
    float Latitude;
    float Longitude;
    float JulianDay;
    float Year;
    float Class;
    float* Channels;  // the caller's; channel n is element n - 1
    float Registers[GSF_FEATURE_NUM_REGISTERS];
    int32_t ElementaryClass;
    int32_t BoxIndex;
    int32_t numChannels;
    int32_t SkipPixel;  // 1 after skip_pixel ran in the last evaluation
    int32_t Priority;
    float ClassWeights[GSF_FEATURE_NUM_CLASSES];
    // Ancillary fields whose grid was not loaded when the record was made
    // (GSF_PENDING_* bits): reading one ends the program with the grid's
    // message, assigning one gives it a value.
    int32_t PendingAncillary;
};

// Bits of PendingAncillary: grid g of FetchAncillary is bit g; the terrain of
// a Torvane record, which needs GSFInitializeTerrain, is its own bit.
#define GSF_PENDING_OLSON (1 << GSF_OLSON_ECOSYSTEM)
#define GSF_PENDING_WATER (1 << GSF_WATER_PERCENTAGE)
#define GSF_PENDING_IGBP (1 << GSF_IGBP_ECOSYSTEM)
#define GSF_PENDING_TERRAIN (1 << GSF_TERRAIN_TYPE)
#define GSF_PENDING_TERRAIN_INIT (1 << 4)

// ---------------------------------------------------------------------------
// Command lists

// One command: a define (Label the name, Condition the expression), a
// requirement, option, feature or filter (with its Action), a comment or a
// title line (Label only).
struct CommandStruct {
    char* Label;
    GSFStackStruct* Condition;
    GSFStackStruct* Action;
    CommandStruct* Next;
};

// The header of a list whose entries are appended at the tail.
template <typename Entry>
struct GSFEntryList {
    Entry* Tail;
    Entry* Head;
    int32_t Count;
};
using GSFCommandList = GSFEntryList<CommandStruct>;

// ---------------------------------------------------------------------------
// Compiling and evaluating

// Compiles `text` into `expression`, which is started empty (whatever it held
// is not freed: free it first with GSFFreeStackElements).  White space is
// removed wherever it stands; `defines` (may be null) supplies named
// expressions, tried in list order.  With `check` non-zero a list that
// compiled is also checked to leave exactly one value with every operator
// finding its operands.  Gives the error code, 0 on success.
int GSFParseExpression(const char* text, GSFStackStruct* expression, int check,
                       const GSFCommandList* defines);

// A newly allocated expression compiled from `text`; the code is stored
// through `error` (when not null).  Null when the code is not 0.
GSFStackStruct* parseCondition(const char* text, int* error, int check,
                               const GSFCommandList* defines);

// The value of the expression on the record; allocates nothing.  An empty
// list gives 0.0.
float GSFEvaluateStack(GSFStackStruct* expression, GSFFeaturePixel* pixel);

// Frees the elements, the text and the evaluable form; the structure is left
// empty and can be compiled again.
void GSFFreeStackElements(GSFStackStruct* expression);

// One line per element through printInfo.
void printStack(GSFStackStruct* expression);

// Truth of a value for the callers of the language: a value "holds" when
// v + 0.5 (in double precision) truncated is not 0 (requirements, options);
// it is "true" when v truncated is not 0 (filters).  NaN and values beyond
// the integer range are true.
int GSFValueHolds(float value);
int GSFValueTrue(float value);

// ---------------------------------------------------------------------------
// Pixel records

// Fills the record of one pixel: the given values, the four ancillary fields
// from the feature language's grids at (latitude, longitude) and the
// sunglint from the angles.  SkipPixel is cleared; Registers and
// ClassWeights are left as they are.
void GSFFeatureCreatePixel(int classNumber, int elementaryClass, int boxIndex, int priority,
                           float* channels, int numChannels, float latitude, float longitude,
                           float solarZenith, float viewingZenith, float relativeAzimuth,
                           int julianDay, int year, GSFFeaturePixel* pixel);

// The same with the sunglint and three ancillary values given; only the
// terrain is looked up (FetchTerrain: the terrain grid must have been loaded
// with GSFInitializeTerrain before an expression reads it).
void GSFFeatureCreatePixelTorvane(int classNumber, int elementaryClass, int boxIndex, int priority,
                                  float* channels, int numChannels, float latitude, float longitude,
                                  float solarZenith, float viewingZenith, float relativeAzimuth,
                                  float sunglint, int julianDay, int year, int igbpEcosystem,
                                  int waterPercentage, int olsonEcosystem, GSFFeaturePixel* pixel);

// True when evaluating the expression reads nothing of a pixel record but
// its channels (and numChannels), and writes nothing into it but SkipPixel:
// constants, channels and operators only.  A reader may then leave the rest
// of the record unfilled.
int GSFStackReadsOnlyChannels(const GSFStackStruct* expression);

// The channel n when the expression is that channel alone ("ch3" gives 3):
// evaluating it gives that channel's value unchanged.  0 otherwise.
int GSFStackSingleChannel(const GSFStackStruct* expression);

// True when GSFFeatureCreatePixel at one of these positions would look for
// the feature language's grids: they have not been looked for yet and a
// position falls on one of them.  That search, with its messages, happens
// once per process; apart from it (and the error number of the sunglint of
// an infinite angle) filling a record has no effect outside the record.
int GSFFeatureSearchesGrids(const float* latitude, const float* longitude, int n);

// ---------------------------------------------------------------------------
// Parameter blocks: the description of a feature file

// One input file of a parameter block.
struct InputStruct {
    char* Name;
    InputStruct* Next;
};
using GSFInputList = GSFEntryList<InputStruct>;

// Extremes of the feature values, one per feature.
struct GSFFeatureInfo {
    float* Max;
    float* Min;
};

// Subsampling methods; a negative method is minus a count.
#define GSF_SUBSAMPLE_NONE 0
#define GSF_SUBSAMPLE_LOG10 1
#define GSF_SUBSAMPLE_LOG 2
#define GSF_SUBSAMPLE_SQRT 3

// The description of a feature file and the totals gathered while it is
// written.  Every list, string and array belongs to the block.
struct GSFFeatureParameters {
    char* Identifier;  // "GSF_FEATURE_HEADER"
    char* Version;     // "1.2" for a block made here
    char* Date;        // "%T  %A %b %d %Y"
    GSFInputList InputFiles;
    char* OutputFilename;
    GSFCommandList Features;
    GSFCommandList Conditions;  // defines: Label the name
    GSFCommandList Requirements;
    GSFCommandList Filters;  // Condition and Action
    GSFCommandList Comments;
    GSFCommandList Title;
    GSFCommandList Options;
    int32_t RandomSeed;
    char* ClassNames[GSF_FEATURE_NUM_CLASSES];
    int32_t ClassRed[GSF_FEATURE_NUM_CLASSES];
    int32_t ClassGreen[GSF_FEATURE_NUM_CLASSES];
    int32_t ClassBlue[GSF_FEATURE_NUM_CLASSES];
    int32_t ClassCount[GSF_FEATURE_NUM_CLASSES];
    int64_t ClassCountOffset;  // file position of ClassCount in a header
    char** Labels;             // one per feature
    GSFFeatureInfo FeatureInfo;
    int64_t FeatureInfoOffset;  // file position of the maxima in a header
    int32_t SubsamplingMethod;
    int32_t ClassType;  // 0 pixel, 1 primary, 2 elementary
    int32_t DataType;
    int32_t IgnoreRequirements;
};

void initializeParameterStruct(GSFFeatureParameters* block);
void initializeCommandStruct(GSFCommandList* list);
void initializeIOStruct(GSFInputList* inputs, char** outputName);
// Append a zeroed entry at the tail and count it.
CommandStruct* allocateNewCommand(GSFCommandList* list);
InputStruct* allocateNewInputFilename(GSFInputList* inputs);
// Frees every command with its label and compiled expressions; the list is
// left empty.
void freeCommandList(GSFCommandList* list);
// Frees the block and everything it owns; the block is left empty.
void GSFFreeParameterStruct(GSFFeatureParameters* block);

// Reads a feature parameter file into the block, which is started afresh
// (whatever it held is not freed).  `outputName`, when not null, is the name
// the caller will write to, so the file need not name one.  Ends the program
// with -1 on any error.
void GSFParseParameterFile(const char* path, GSFFeatureParameters* block,
                           const char* outputName = nullptr);

// Copies commands, compiling the texts again without the check.  With no
// define list (null), the destination list's earlier entries serve; an empty
// define list means no defines.
void GSFCopyCommand(GSFCommandList* destination, const GSFCommandList* source,
                    const GSFCommandList* defines);
void GSFCopyCommandList(CommandStruct* destination, const CommandStruct* source,
                        const GSFCommandList* defines);
// A new block (the destination is started afresh) describing a new file like
// the source: new date, version "1.2", zero class counts and extremes.
void GSFFeatureCopyParameter(GSFFeatureParameters* destination,
                             const GSFFeatureParameters* source);

// 1 when every option (requirement) holds for the record, else 0.
int GSFFeatureCheckOptions(GSFFeatureParameters* block, GSFFeaturePixel* pixel);
int GSFFeatureCheckRequirements(GSFFeatureParameters* block, GSFFeaturePixel* pixel);
// Runs the action of every filter whose condition is true, in order,
// stopping after an action that leaves SkipPixel set.
void GSFFeatureApplyFilters(GSFFeatureParameters* block, GSFFeaturePixel* pixel);

// Printers (standard output); an absent text prints as empty.
void GSFFeaturePrintHeader(const GSFFeatureParameters* block);
void printIO(const GSFInputList* inputs, const char* outputName);
void GSFFeaturePrintConditions(const GSFFeatureParameters* block);
void GSFFeaturePrintRequirements(const GSFFeatureParameters* block);
void GSFFeaturePrintOptions(const GSFFeatureParameters* block);
void GSFFeaturePrintFilters(const GSFFeatureParameters* block);
void GSFFeaturePrintComments(const GSFFeatureParameters* block);
void GSFFeaturePrintTitle(const GSFFeatureParameters* block);

// One new label per feature: its own label, else its expression's text.
char** CreateLabels(const GSFCommandList* features);

// The clock of the dates written into blocks: seconds since the epoch to use
// instead of the real time, or a negative value for the real time again.
void GSFFeatureSetClock(long long seconds);

// ---------------------------------------------------------------------------
// Items of feature files and mask records: always big-endian

// Read or write `count` items of `size` bytes, converting between the host
// order and big-endian; give the items read or written.  The caller's
// buffer is never changed by a write.
size_t FileRead(void* buffer, size_t size, size_t count, FILE* stream);
size_t FileWrite(const void* buffer, size_t size, size_t count, FILE* stream);
// Little-endian items (the counts of a classifier training file).
size_t TrainFileRead(void* buffer, size_t size, size_t count, FILE* stream);
// Records the host order; called by the functions above on first use.
void InitializeFileRead(void);

// A string item: a 32-bit length counting the terminating zero, then the
// bytes.  A null text is written as the empty text.  Failures end the
// program with -1.
void WriteString(FILE* stream, const char* text);
char* ReadString(FILE* stream);  // a new text, the caller's

// Command list items.  The readers append to `list` and compile each text
// (GSFReadCommand with the check, GSFReadList without); with no define list
// (null) the list's own earlier entries serve, an empty one means none.
void GSFWriteCommand(FILE* stream, const GSFCommandList* list);
void GSFWriteCommandList(FILE* stream, const CommandStruct* command);
void GSFReadCommand(FILE* stream, GSFCommandList* list, const GSFCommandList* defines);
void GSFReadList(FILE* stream, GSFCommandList* list, const GSFCommandList* defines);
void GSFReadCommandList(FILE* stream, CommandStruct* command, int check,
                        const GSFCommandList* defines);
// The compiled form: text, element count, then kind and value per element.
void GSFWriteStack(FILE* stream, const GSFStackStruct* expression);

// ---------------------------------------------------------------------------
// Feature files

#define GSF_FEATURE_READ 1
#define GSF_FEATURE_WRITE 2
// Bytes of a sample record before its feature values.
#define GSF_FEATURE_RECORD_FIXED 44

// The handle of one feature file, provided by the caller.
struct GSFFeatureFile {
    int32_t Mode;  // GSF_FEATURE_READ or GSF_FEATURE_WRITE
    FILE* Stream;
    int64_t DataStart;  // file position of the first sample
    int32_t RecordSize;
    int32_t CurrentSample;
    int32_t LastSample;
    int32_t NumberOfSamples;
    GSFFeatureParameters Parameters;
    GSFFeaturePixel Pixel;
    float* FeatureValues;
    // Library-private: one encoded record, and whether the uncounted-class
    // warning was given for this file.
    unsigned char* Record;
    int32_t ClassWarningGiven;
};

// Header items: the position after the header.
int64_t GSFFeatureWriteHeader(FILE* stream, GSFFeatureParameters* block);
int64_t GSFFeatureReadHeader(FILE* stream, GSFFeatureParameters* block);
void GSFFeatureUpdateHeaderInfo(FILE* stream, GSFFeatureParameters* block);

int64_t GSFFeatureCreateFile(const char* parameterPath, GSFFeatureFile* file,
                             const char* outputName);
int GSFFeatureOpenFile(const char* path, GSFFeatureFile* file);
void GSFFeatureCopyFileParameters(GSFFeatureFile* file, const GSFFeatureFile* existing);
int64_t GSFFeatureOpenCopiedFile(GSFFeatureFile* file, const char* outputName);
int64_t GSFFeatureCreateCopiedFile(GSFFeatureFile* file, const GSFFeatureFile* existing,
                                   const char* outputName);
void GSFFeatureSetOverwritePromptOn(void);
void GSFFeatureSetOverwritePromptOff(void);
extern int OverwritePrompt;

void GSFFeatureAddComment(GSFFeatureFile* file, const char* text);
void GSFFeatureCompute(GSFFeatureFile* file);
void GSFFeatureWriteSampleToFile(GSFFeatureFile* file);
int GSFFeatureReadSampleFromFile(GSFFeatureFile* file);
void GSFFeatureCopySample(GSFFeatureFile* destination, const GSFFeatureFile* source);
int GSFFeatureSeekSample(GSFFeatureFile* file, int index);
int GSFFeatureRewindFile(GSFFeatureFile* file);
int GSFFeatureSkipSamples(GSFFeatureFile* file, int count);
// Writes the totals of a created file, closes it and frees the handle's
// header block and arrays.
void GSFFeatureCloseFile(GSFFeatureFile* file);
void GSFFeaturePrintClassInfo(const GSFFeatureFile* file);
void GSFFeaturePrintFeatureInfo(const GSFFeatureFile* file);

int GSFFeatureFetchRandomSeed(const GSFFeatureFile* file);
float* GSFFeatureFetchFeatures(GSFFeatureFile* file);
int GSFFeatureFetchNumberOfFeatures(const GSFFeatureFile* file);
int GSFFeatureFetchNumberOfSamples(const GSFFeatureFile* file);
char* GSFFeatureFetchOutputFilename(GSFFeatureFile* file);
GSFFeaturePixel* GSFFeatureFetchPixel(GSFFeatureFile* file);
int GSFFeatureFetchClass(const GSFFeatureFile* file);
int GSFFeatureFetchElementaryClass(const GSFFeatureFile* file);
int GSFFeatureFetchBoxIndex(const GSFFeatureFile* file);
int GSFFeatureFetchJulianDay(const GSFFeatureFile* file);
int GSFFeatureFetchYear(const GSFFeatureFile* file);
int GSFFeatureFetchPriority(const GSFFeatureFile* file);
float* GSFFeatureFetchFeatureMax(GSFFeatureFile* file);
float* GSFFeatureFetchFeatureMin(GSFFeatureFile* file);
char** GSFFeatureFetchClassNames(GSFFeatureFile* file);
int32_t* GSFFeatureFetchClassCount(GSFFeatureFile* file);
int GSFFeatureFetchSubsamplingMethod(const GSFFeatureFile* file);
int GSFFeatureFetchClassType(const GSFFeatureFile* file);
int GSFFeatureFetchDataType(const GSFFeatureFile* file);
char** GSFFeatureFetchLabels(GSFFeatureFile* file);

#endif

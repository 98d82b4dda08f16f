// Masks of the feature language: which trained classifiers classify the
// pixels of a GSF file, which classes may occur under which conditions
// (pre-class filters), what happens to a pixel after classification
// (post-class filters), and two small programs run on each pixel before and
// after classification.
//
// A mask is written by the user in a mask parameter file (several masks per
// file sharing one list of defines) and stored as a mask record: big-endian
// items that hold the whole mask including its classifiers' data.  A mask
// record also follows every channel record of a GSF file (a lone 0 when the
// channel has no mask).
//
// Errors go through printError and end the program with status -1, unless a
// function says otherwise; information goes through printInfo.
#ifndef KOLV_GSF_MASK_H
#define KOLV_GSF_MASK_H

#include <cstdint>
#include <cstdio>

#include "GSFFeature.h"

// ---------------------------------------------------------------------------
// Program texts and compiled programs

// One line of a program text.
struct GSFProgramLine {
    char* Text;
    int32_t LineNumber;
    GSFProgramLine* Next;
};

// Statement types; the labels printed by printProgramLine are in
// GSFProgramStatementLabels.
#define OTHER_STATEMENT 0
#define IF_STATEMENT 1
#define ELSE_STATEMENT 2
#define ENDIF_STATEMENT 3
#define WEIGHT_STATEMENT 4
#define THEN_STATEMENT 5
#define ELSE_THEN_STATEMENT 6
#define BEGIN_STATEMENT 7
#define END_STATEMENT 8
#define IF_END_STATEMENT 9
#define ELSE_IF_END_STATEMENT 10
#define END_ELSE_STATEMENT 11
#define IMPLIED_ENDIF_STATEMENT 12
#define RETURN_STATEMENT 13
// Stands for the statement of a one-line if or else that was ignored (a
// weightclasses in a post-process program), so the following line keeps its
// meaning; does nothing when run.
#define NOP_STATEMENT 14
#define GSF_NUM_STATEMENT_TYPES 15

// Compile modes.
#define GSF_POSTPROCESS_PROGRAM 1
#define GSF_PREPROCESS_PROGRAM 2

// One compiled statement.  A compiled program is its first statement; the
// statements are chained by Next in compilation order and own their
// expressions.
struct GSFProgramStatement {
    int32_t StatementNumber;
    int32_t StatementType;
    GSFStackStruct* Expression;
    GSFStackStruct* ClassList;
    GSFProgramStatement* Next;
    GSFProgramStatement* Previous;
    GSFProgramStatement* TrueNext;
    GSFProgramStatement* FalseNext;
};

// ---------------------------------------------------------------------------
// Masks

// One classifier of a mask.
struct GSFFeatureClassifier {
    GSFFeatureParameters* Header;  // owned: the features the classifier expects
    int32_t ClassifierByteCount;
    int32_t ClassifierType;
    int32_t Level;  // 0-100
    int32_t Reserved;
    unsigned char* Data;  // owned, ClassifierByteCount bytes, or null
    GSFFeatureClassifier* Next;
};

// The part of a mask the per-pixel operations use.
struct GSFMaskParameters {
    GSFInputList ClassifierFiles;  // as written on the classifiername lines
    char* SaveMaskFilename;
    // The defines shared by all masks of one mask parameter file; a mask read
    // from a record or copied has a list of its own.
    GSFCommandList* FilterConditions;
    GSFCommandList PreClassFilters;   // condition, class list
    GSFCommandList PostClassFilters;  // condition, action
    GSFCommandList Comments;
    GSFCommandList Title;
    GSFProgramLine* PostProcessProgramPtr;
    GSFProgramStatement* PostProcessProgram;
    GSFProgramLine* PreProcessProgramPtr;
    GSFProgramStatement* PreProcessProgram;
    int32_t MaskType;  // 0 case, 1 hierarchical
};

struct GSFFeatureMask {
    char* Identifier;  // "GSF_MASK"
    char* Version;
    char* Date;
    GSFEntryList<GSFFeatureClassifier> ClassifierEntries;
    GSFMaskParameters MaskParameters;
    int32_t ClassifierCount;
    int32_t Index;
    char* Name;
    char* Label;
    GSFFeatureMask* Next;
};

// What one mask parameter file produces.
struct GSFMaskList {
    GSFCommandList Conditions;  // shared by the masks of the list
    GSFFeatureMask* FirstMask;
    GSFFeatureMask* LastMask;
    int32_t MaskCount;
};

// ---------------------------------------------------------------------------
// Mask operations

GSFFeatureMask* GSFFeatureAllocateNewMask(int index);
void initializeMaskParameterStruct(GSFMaskParameters* parameters);
void GSFFeatureNewClassifierListEntry(GSFFeatureMask* mask);
void GSFFeatureInitializeMaskList(GSFMaskList* list);
void GSFFeatureAddMaskToList(GSFMaskList* list, GSFFeatureMask* mask);

// Appends the masks of the file to the list (initialized by the caller) and
// gives the first of them.  Their FilterConditions point at the list's
// Conditions, which must outlive them; the masks share those defines, which
// are emptied when the last mask that uses them is freed.
GSFFeatureMask* GSFParseMaskParameterFile(const char* path, GSFMaskList* list, int firstIndex,
                                          int* maskCounter);

// A mask without classifiers cannot be stored (a record that starts with 0
// is a missing mask): writing or saving one is refused with -1.
void GSFFeatureWriteMask(GSFFeatureMask* mask, FILE* stream);
void GSFFeatureSaveMask(GSFFeatureMask* mask, const char* fileName);
GSFFeatureMask* GSFFeatureReadMask(FILE* stream);
void GSFFeatureReadTrainingFile(FILE* stream, GSFFeatureMask* mask);

void GSFFeatureCopyMaskParameters(GSFMaskParameters* destination, const GSFMaskParameters* source);
GSFFeatureMask* GSFFeatureDuplicateMask(const GSFFeatureMask* mask);
void GSFFeatureFreeMask(GSFFeatureMask* mask);

GSFProgramLine* GSFFeatureReadProgramText(FILE* stream);
void GSFFeatureWriteProgramText(FILE* stream, const GSFProgramLine* text);
GSFProgramLine* GSFFeatureDuplicateProgramText(const GSFProgramLine* text);
void GSFFeatureFreeProgramText(GSFProgramLine* text);
void GSFFeatureFreeProgram(GSFProgramStatement* program);

void GSFFeaturePrintMaskConditions(const GSFMaskParameters* parameters);
void GSFFeaturePrintPreClassFilters(const GSFMaskParameters* parameters);
void GSFFeaturePrintPostClassFilters(const GSFMaskParameters* parameters);
void GSFFeaturePrintMaskComments(const GSFMaskParameters* parameters);
void GSFFeaturePrintMaskTitle(const GSFMaskParameters* parameters);

// ---------------------------------------------------------------------------
// Programs and the per-pixel operations of masks

extern const char* const GSFProgramStatementLabels[GSF_NUM_STATEMENT_TYPES];

GSFProgramStatement* compileProgramText(const GSFProgramLine* text, int mode,
                                        const GSFCommandList* defines);
// compileProgramText for callers that must survive a bad text (a mask record
// inside a GSF file): after the compile or link messages it gives -1 and
// leaves nothing allocated; otherwise 0 and the program (null for an empty
// text) in *program.  Exhausted memory still ends the program.
int GSFCompileProgram(const GSFProgramLine* text, int mode, const GSFCommandList* defines,
                      GSFProgramStatement** program);
void setupProgramLogic(GSFProgramStatement* first);
GSFProgramStatement* addProgamStatement(GSFProgramStatement* previous, int type, int number);
int executeProgram(GSFProgramStatement* first, GSFFeaturePixel* pixel);

int GSFPreProcessPixel(GSFMaskParameters* parameters, GSFFeaturePixel* pixel);
int GSFPostProcessPixel(GSFMaskParameters* parameters, GSFFeaturePixel* pixel);

void GSFFeatureClearClassWeights(GSFFeaturePixel* pixel, float value);
void GSFFeatureSetClassWeight(GSFFeaturePixel* pixel, int classNumber, float value);
void setClassWeights(GSFFeaturePixel* pixel, const GSFStackStruct* classList, float value);
void GSFFeaturePreClassificationFilter(GSFMaskParameters* parameters, GSFFeaturePixel* pixel);
void GSFFeaturePostClassificationFilter(GSFMaskParameters* parameters, GSFFeaturePixel* pixel);

void printProgramText(const GSFProgramLine* text);
void printProgramLine(const GSFProgramStatement* statement, int successors);
void printProgram(const GSFProgramStatement* first, int successors);

#endif

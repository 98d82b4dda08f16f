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

#endif

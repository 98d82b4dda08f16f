// The expression compiler and evaluator of the feature and mask language.
//
// Compiling splits the text recursively at the loosest operator that stands
// outside parentheses (rightmost first within a level, so operators of one
// level are left-associative) and appends postfix elements.  Texts stored in
// feature files and mask records are compiled again by every reader, so the
// splitting rules are kept exactly: a different grammar would change what
// stored texts mean.  The recursion runs on an explicit task stack, so texts
// of any length compile without exhausting the machine stack.
//
// The element list is then turned into a small program for evaluation: the
// shape of the value stack is fixed by the list alone, so which assignment
// stores into which target, where a list runs out of operands and how deep
// the stack gets are all settled here, once, and evaluating a pixel is one
// pass of a switch over the program with no name look-up and no allocation.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "GSFFeature.h"
#include "GSFInternal.h"

const char* const typeLabels[6] = {"OPER", "CON", "CHAN", "VAR", "LVALUE", "CHAN_LVALUE"};

const GSFOperator Operators[GSF_NUM_OPERATORS] = {
    {"skip_pixel", GSF_OP_SKIP_PIXEL, 0},
    {",", GSF_OP_COMMA, 0},
    {"=", GSF_OP_SET_VARIABLE, 2},
    {"||", GSF_OP_OR, 2},
    {"&&", GSF_OP_AND, 2},
    {"!=", GSF_OP_NOTEQUAL, 2},
    {"==", GSF_OP_EQUAL, 2},
    {"<=", GSF_OP_LESSTHANOREQUAL, 2},
    {">=", GSF_OP_GREATERTHANOREQUAL, 2},
    {">", GSF_OP_GREATERTHAN, 2},
    {"<", GSF_OP_LESSTHAN, 2},
    {"-", GSF_OP_SUB, 2},
    {"+", GSF_OP_ADD, 2},
    {"*", GSF_OP_MUL, 2},
    {"saferatio", GSF_OP_RATIO, 2},
    {"/", GSF_OP_DIV, 2},
    {"-", GSF_OP_NEGATIVE, 1},
    {"!", GSF_OP_NOT, 1},
    {"value", GSF_OP_VAL, 3},
    {"saturation", GSF_OP_SAT, 3},
    {"hue", GSF_OP_HUE, 3},
    {"length3", GSF_OP_LENGTH3, 3},
    {"length2", GSF_OP_LENGTH2, 2},
    {"atan2", GSF_OP_ATAN, 2},
    {"tan", GSF_OP_TAN, 1},
    {"cos", GSF_OP_COS, 1},
    {"sin", GSF_OP_SIN, 1},
    {"deg2rad", GSF_OP_D2RAD, 1},
    {"log10", GSF_OP_LOG10, 1},
    {"log", GSF_OP_LOG, 1},
    {"exp", GSF_OP_EXP, 1},
    {"pow", GSF_OP_POW, 2},
    {"sqrt", GSF_OP_SQRT, 1},
};

const char* const operatorLabels[GSF_NUM_OPERATORS] = {
    "SKIP_PIXEL",
    "COMMA",
    "SET_VARIABLE",
    "OR",
    "AND",
    "NOTEQUAL",
    "EQUAL",
    "LESSTHANOREQUAL",
    "GREATERTHANOREQUAL",
    "GREATERTHAN",
    "LESSTHAN",
    "SUB",
    "ADD",
    "MUL",
    "RATIO",
    "DIV",
    "NEGATIVE",
    "NOT",
    "VAL",
    "SAT",
    "HUE",
    "LENGTH3",
    "LENGTH2",
    "ATAN",
    "TAN",
    "COS",
    "SIN",
    "D2RAD",
    "LOG10",
    "LOG",
    "EXP",
    "POW",
    "SQRT",
};

namespace {

const int32_t kLevel0[] = {GSF_OP_SKIP_PIXEL};
const int32_t kLevel1[] = {GSF_OP_COMMA};
const int32_t kLevel2[] = {GSF_OP_SET_VARIABLE};
const int32_t kLevel3[] = {GSF_OP_OR};
const int32_t kLevel4[] = {GSF_OP_AND};
const int32_t kLevel5[] = {GSF_OP_NOTEQUAL, GSF_OP_EQUAL};
const int32_t kLevel6[] = {GSF_OP_LESSTHANOREQUAL, GSF_OP_GREATERTHANOREQUAL, GSF_OP_GREATERTHAN,
                           GSF_OP_LESSTHAN};
const int32_t kLevel7[] = {GSF_OP_SUB, GSF_OP_ADD};
const int32_t kLevel8[] = {GSF_OP_MUL, GSF_OP_RATIO, GSF_OP_DIV};
const int32_t kLevel9[] = {GSF_OP_NEGATIVE, GSF_OP_NOT};
const int32_t kLevel10[] = {GSF_OP_VAL,   GSF_OP_SAT, GSF_OP_HUE, GSF_OP_LENGTH3, GSF_OP_LENGTH2,
                            GSF_OP_ATAN,  GSF_OP_TAN, GSF_OP_COS, GSF_OP_SIN,     GSF_OP_D2RAD,
                            GSF_OP_LOG10, GSF_OP_LOG, GSF_OP_EXP, GSF_OP_POW,     GSF_OP_SQRT};

}  // namespace

#define GSF_LEVEL(list) \
    { static_cast<int32_t>(sizeof(list) / sizeof(list[0])), list }
const GSFOperatorLevel OperatorLevels[GSF_NUM_OPERATOR_LEVELS] = {
    GSF_LEVEL(kLevel0), GSF_LEVEL(kLevel1), GSF_LEVEL(kLevel2),  GSF_LEVEL(kLevel3),
    GSF_LEVEL(kLevel4), GSF_LEVEL(kLevel5), GSF_LEVEL(kLevel6),  GSF_LEVEL(kLevel7),
    GSF_LEVEL(kLevel8), GSF_LEVEL(kLevel9), GSF_LEVEL(kLevel10),
};
#undef GSF_LEVEL

const char* const Variables[GSF_NUM_VARIABLES] = {
    "class",          "sz",         "solar_zenith", "vz",
    "viewing_zenith", "az",         "azimuth",      "sg",
    "sunglint",       "lat",        "latitude",     "lon",
    "longitude",      "olson_eco",  "igbp_eco",     "percent_water",
    "terrain",        "julian_day", "year",
};

const char* const ParseErrorMsgs[GSF_NUM_PARSE_ERRORS] = {
    "no errors",
    "missing right parenthesis",
    "missing left parenthesis",
    "syntax error",
    "illegal character in constant or unknown variable",
    "only one equal sign allowed per expression",
    "expression too long",
};

// ---------------------------------------------------------------------------
// The evaluable form

namespace {

enum OpCode : int32_t {
    kEnd,
    kConstant,
    kChannel,       // channel number, checked against numChannels
    kField,         // byte offset of a float field of the record
    kAncillary,     // grid index of an ancillary field (may be pending)
    kRegister,      // register index 0-19
    kCheckChannel,  // range check of a channel that is assigned, no value
    kStoreField,
    kStoreAncillary,
    kStoreChannel,
    kStoreRegister,
    kStoreNothing,  // "=" whose left operand is no target: gives b
    kSkip,
    kUnderflow,
    kIllegal,
    kChannelBelowOne,
    kRegisterBelowOne,
    kRegisterAboveLast,
    kOr,
    kAnd,
    kNotEqual,
    kEqual,
    kLessOrEqual,
    kGreaterOrEqual,
    kGreater,
    kLess,
    kSub,
    kAdd,
    kMul,
    kRatio,
    kDiv,
    kNegative,
    kNot,
    kValue,
    kSaturation,
    kHue,
    kLength3,
    kLength2,
    kAtan2,
    kTan,
    kCos,
    kSin,
    kDeg2Rad,
    kLog10,
    kLog,
    kExp,
    kPow,
    kSqrt,
    kRemoved,  // only while the program is built
};

struct Op {
    int32_t code;
    union {
        int32_t i;
        float f;
    };
};

}  // namespace

struct GSFStackProgram {
    int32_t numOps;
    int32_t stackSize;
    Op* ops;
    float* stack;
};

namespace {

// The fatal ends of evaluation.  They report no failed system call: an
// error number left by a math function of an earlier operator (log(0) sets
// one) must not be printed after them.
[[noreturn]] void FatalLanguage(const char* format, int a, int b = 0) {
    errno = 0;
    char text[160];
    snprintf(text, sizeof text, format, a, b);
    printError(text);
    EndProgram(-1);
}

void* AllocateOrEnd(size_t bytes, const char* message) {
    void* p = malloc(bytes ? bytes : 1);
    if (!p) {
        printError(message);
        EndProgram(-1);
    }
    return p;
}

const char kElementMemory[] = "allocateNewStackElement: cannot allocate memory for StackElement\n";

// Field of the record that a variable index names; -1 for the four
// ancillary fields (their grid index is given instead).
struct VariableField {
    ptrdiff_t offset;
    int grid;
};

VariableField FieldOfVariable(int index) {
    switch (index) {
        case 0:
            return {offsetof(GSFFeaturePixel, Class), -1};
        case 1:
        case 2:
            return {offsetof(GSFFeaturePixel, SolarZenithAngle), -1};
        case 3:
        case 4:
            return {offsetof(GSFFeaturePixel, ViewingZenithAngle), -1};
        case 5:
        case 6:
            return {offsetof(GSFFeaturePixel, RelativeAzimuthAngle), -1};
        case 7:
        case 8:
            return {offsetof(GSFFeaturePixel, Sunglint), -1};
        case 9:
        case 10:
            return {offsetof(GSFFeaturePixel, Latitude), -1};
        case 11:
        case 12:
            return {offsetof(GSFFeaturePixel, Longitude), -1};
        case 13:
            return {offsetof(GSFFeaturePixel, OlsonEcosystem), GSF_OLSON_ECOSYSTEM};
        case 14:
            return {offsetof(GSFFeaturePixel, IGBPEcosystem), GSF_IGBP_ECOSYSTEM};
        case 15:
            return {offsetof(GSFFeaturePixel, WaterPercentage), GSF_WATER_PERCENTAGE};
        case 16:
            return {offsetof(GSFFeaturePixel, TerrainType), GSF_TERRAIN_TYPE};
        case 17:
            return {offsetof(GSFFeaturePixel, JulianDay), -1};
        case 18:
            return {offsetof(GSFFeaturePixel, Year), -1};
        default:
            return {-1, -1};
    }
}

float* AncillaryField(GSFFeaturePixel* pixel, int grid) {
    switch (grid) {
        case GSF_OLSON_ECOSYSTEM:
            return &pixel->OlsonEcosystem;
        case GSF_WATER_PERCENTAGE:
            return &pixel->WaterPercentage;
        case GSF_IGBP_ECOSYSTEM:
            return &pixel->IGBPEcosystem;
        default:
            return &pixel->TerrainType;
    }
}

int PendingBits(int grid) {
    return grid == GSF_TERRAIN_TYPE ? (GSF_PENDING_TERRAIN | GSF_PENDING_TERRAIN_INIT)
                                    : (1 << grid);
}

inline float* Field(GSFFeaturePixel* pixel, int32_t offset) {
    return reinterpret_cast<float*>(reinterpret_cast<char*>(pixel) + offset);
}

// Values that the static walk of a list keeps per stack slot.
struct Slot {
    bool target;
    int op;  // the op that pushes the target's current value
};

// Stack effect of an op of the finished program.
int StackEffect(int32_t code) {
    switch (code) {
        case kConstant:
        case kChannel:
        case kField:
        case kAncillary:
        case kRegister:
            return 1;
        case kStoreNothing:
        case kOr:
        case kAnd:
        case kNotEqual:
        case kEqual:
        case kLessOrEqual:
        case kGreaterOrEqual:
        case kGreater:
        case kLess:
        case kSub:
        case kAdd:
        case kMul:
        case kRatio:
        case kDiv:
        case kLength2:
        case kAtan2:
        case kPow:
            return -1;
        case kValue:
        case kSaturation:
        case kHue:
        case kLength3:
            return -2;
        default:
            return 0;
    }
}

// The program op of an operator code of arity 1-3 (assignment, comma and
// skip_pixel are handled apart).
int32_t ArithmeticOp(int code) {
    static const int32_t table[GSF_NUM_OPERATORS] = {
        kIllegal, kIllegal,     kIllegal,
        kOr,      kAnd,         kNotEqual,
        kEqual,   kLessOrEqual, kGreaterOrEqual,
        kGreater, kLess,        kSub,
        kAdd,     kMul,         kRatio,
        kDiv,     kNegative,    kNot,
        kValue,   kSaturation,  kHue,
        kLength3, kLength2,     kAtan2,
        kTan,     kCos,         kSin,
        kDeg2Rad, kLog10,       kLog,
        kExp,     kPow,         kSqrt,
    };
    return table[code];
}

// Builds the evaluable form of the list of `e`.
GSFStackProgram* BuildProgram(const GSFStackStruct* e) {
    std::vector<Op> ops;
    std::vector<Slot> stack;
    ops.reserve(static_cast<size_t>(e->Count) + 1);
    bool ended = false;
    auto push = [&](int32_t code, int32_t i, bool target) {
        Op op;
        op.code = code;
        op.i = i;
        ops.push_back(op);
        stack.push_back({target, static_cast<int>(ops.size()) - 1});
    };
    auto end = [&](int32_t code, int32_t i) {
        Op op;
        op.code = code;
        op.i = i;
        ops.push_back(op);
        ended = true;
    };
    for (const StackElement* el = e->Head; el && !ended; el = el->NextElement) {
        const int32_t v = el->ElementValue.Integer;
        switch (el->ElementType) {
            case GSF_ELEMENT_CONSTANT: {
                Op op;
                op.code = kConstant;
                op.f = el->ElementValue.Constant;
                ops.push_back(op);
                stack.push_back({false, static_cast<int>(ops.size()) - 1});
                break;
            }
            case GSF_ELEMENT_CHANNEL:
            case GSF_ELEMENT_CHANNEL_LVALUE:
                if (v < 1)
                    end(kChannelBelowOne, v);
                else
                    push(kChannel, v, el->ElementType == GSF_ELEMENT_CHANNEL_LVALUE);
                break;
            case GSF_ELEMENT_REGISTER:
            case GSF_ELEMENT_REGISTER_LVALUE:
                if (v < 1)
                    end(kRegisterBelowOne, v);
                else if (v > GSF_FEATURE_NUM_REGISTERS)
                    end(kRegisterAboveLast, v);
                else
                    push(kRegister, v - 1, el->ElementType == GSF_ELEMENT_REGISTER_LVALUE);
                break;
            case GSF_ELEMENT_VARIABLE:
            case GSF_ELEMENT_LVALUE: {
                VariableField f = FieldOfVariable(v);
                bool target = el->ElementType == GSF_ELEMENT_LVALUE && f.offset >= 0;
                if (f.offset < 0) {
                    Op op;
                    op.code = kConstant;
                    op.f = 0.0f;
                    ops.push_back(op);
                    stack.push_back({false, static_cast<int>(ops.size()) - 1});
                } else if (f.grid >= 0) {
                    push(kAncillary, f.grid, target);
                } else {
                    push(kField, static_cast<int32_t>(f.offset), target);
                }
                break;
            }
            case GSF_ELEMENT_OPERATOR: {
                if (v < 0 || v >= GSF_NUM_OPERATORS) {
                    end(kIllegal, v);
                    break;
                }
                const int arity = Operators[v].Arity;
                if (static_cast<int>(stack.size()) < arity) {
                    end(kUnderflow, 0);
                    break;
                }
                if (v == GSF_OP_COMMA) break;
                if (v == GSF_OP_SKIP_PIXEL) {
                    end(kSkip, 0);
                    break;
                }
                if (v == GSF_OP_SET_VARIABLE) {
                    Slot a = stack[stack.size() - 2];
                    stack.pop_back();
                    stack.pop_back();
                    Op op;
                    if (a.target) {
                        // The target gives no value: it is checked where it
                        // stands and stored into here.
                        Op& pusher = ops[static_cast<size_t>(a.op)];
                        switch (pusher.code) {
                            case kChannel:
                                op.code = kStoreChannel;
                                op.i = pusher.i;
                                pusher.code = kCheckChannel;
                                break;
                            case kRegister:
                                op.code = kStoreRegister;
                                op.i = pusher.i;
                                pusher.code = kRemoved;
                                break;
                            case kAncillary:
                                op.code = kStoreAncillary;
                                op.i = pusher.i;
                                pusher.code = kRemoved;
                                break;
                            default:
                                op.code = kStoreField;
                                op.i = pusher.i;
                                pusher.code = kRemoved;
                                break;
                        }
                    } else {
                        op.code = kStoreNothing;
                        op.i = 0;
                    }
                    ops.push_back(op);
                    stack.push_back({false, static_cast<int>(ops.size()) - 1});
                    break;
                }
                Op op;
                op.code = ArithmeticOp(v);
                op.i = 0;
                ops.push_back(op);
                for (int k = 0; k < arity; ++k) stack.pop_back();
                stack.push_back({false, static_cast<int>(ops.size()) - 1});
                break;
            }
            default:
                // Not a kind of the language: contributes nothing.
                break;
        }
    }
    if (!ended) {
        Op op;
        op.code = kEnd;
        op.i = 0;
        ops.push_back(op);
    }
    // Drop the removed pushes and size the value stack.
    size_t kept = 0;
    int depth = 0, deepest = 0;
    for (const Op& op : ops) {
        if (op.code == kRemoved) continue;
        ops[kept++] = op;
        depth += StackEffect(op.code);
        if (depth > deepest) deepest = depth;
    }
    ops.resize(kept);
    const size_t stackSize = static_cast<size_t>(deepest > 0 ? deepest : 1);
    GSFStackProgram* program = static_cast<GSFStackProgram*>(AllocateOrEnd(
        sizeof(GSFStackProgram) + kept * sizeof(Op) + stackSize * sizeof(float), kElementMemory));
    program->numOps = static_cast<int32_t>(kept);
    program->stackSize = static_cast<int32_t>(stackSize);
    program->ops = reinterpret_cast<Op*>(program + 1);
    program->stack = reinterpret_cast<float*>(program->ops + kept);
    memcpy(program->ops, ops.data(), kept * sizeof(Op));
    return program;
}

// ---------------------------------------------------------------------------
// Compiling

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number that decimal digits form, held at INT_MAX when it is larger.
int DigitsValue(const char* p, const char* end) {
    long long n = 0;
    for (; p < end && IsDigit(*p); ++p) {
        n = n * 10 + (*p - '0');
        if (n > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(n);
}

bool AllDigits(const char* p, const char* end) {
    for (; p < end; ++p)
        if (!IsDigit(*p)) return false;
    return true;
}

// "register" in any case followed only by digits (possibly none).
bool IsRegisterName(const char* p, const char* end) {
    return end - p >= 8 && strncasecmp(p, "register", 8) == 0 && AllDigits(p + 8, end);
}

// The one-character texts of the operator table, before which a "-" is a
// sign rather than a subtraction.
bool IsOperatorCharacter(char c) {
    return strchr(",=><-+*/!", c) != nullptr && c != '\0';
}

// Characters of the operator table, "(" and ",": a "saferatio" right after
// one of them is a function written before its pair, not an infix operator.
bool PrecedesPrefixRatio(char c) {
    return c != '\0' && strchr(",=|&!<>-+*/(", c) != nullptr;
}

bool IsExponentSign(const char* text, int s, int p) {
    return p - s >= 2 && (text[p - 1] == 'e' || text[p - 1] == 'E') && IsDigit(text[p - 2]);
}

// A constant: digits, at most one ".", at most one "e" or "E", at most two
// "-", and a "+" only as the sign of an exponent.
bool IsConstant(const char* p, const char* end) {
    int dots = 0, exponents = 0, minus = 0, plus = 0;
    for (const char* q = p; q < end; ++q) {
        char c = *q;
        if (IsDigit(c)) continue;
        if (c == '.') {
            if (++dots > 1) return false;
        } else if (c == 'e' || c == 'E') {
            if (++exponents > 1) return false;
        } else if (c == '-') {
            if (++minus > 2) return false;
        } else if (c == '+') {
            if (q - p < 2 || (q[-1] != 'e' && q[-1] != 'E') || !IsDigit(q[-2]) || ++plus > 1)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The operators whose text begins with each character, ordered by level and
// within a level by table order, with each operator's level and length.
struct Dispatch {
    struct Entry {
        int count;
        int codes[GSF_NUM_OPERATORS];
    } entries[256];
    int level[GSF_NUM_OPERATORS];
    int length[GSF_NUM_OPERATORS];
};

const Dispatch& OperatorsByFirstCharacter() {
    static const Dispatch* table = [] {
        static Dispatch d = {};
        for (int level = 0; level < GSF_NUM_OPERATOR_LEVELS; ++level) {
            for (int k = 0; k < OperatorLevels[level].Count; ++k) {
                const int code = OperatorLevels[level].Codes[k];
                d.level[code] = level;
                d.length[code] = static_cast<int>(strlen(Operators[code].Text));
                Dispatch::Entry& entry =
                    d.entries[static_cast<unsigned char>(Operators[code].Text[0])];
                entry.codes[entry.count++] = code;
            }
        }
        return &d;
    }();
    return *table;
}

class Compiler {
public:
    Compiler(const char* text, int length, GSFStackStruct* e, const GSFCommandList* defines)
        : text_(text), length_(length), e_(e), defines_(defines) {}

    int Run() {
        tasks_.push_back({Task::kParse, 0, length_, false, 0});
        while (!tasks_.empty()) {
            Task t = tasks_.back();
            tasks_.pop_back();
            int code = 0;
            switch (t.kind) {
                case Task::kParse:
                    code = Parse(t.start, t.end, t.target);
                    break;
                case Task::kEmit:
                    code = Append(GSF_ELEMENT_OPERATOR, t.value, 0.0f);
                    break;
                case Task::kCheckTarget:
                    code = CheckTarget(t.value);
                    break;
            }
            if (code != 0) return code;
        }
        return 0;
    }

private:
    struct Task {
        enum Kind { kParse, kEmit, kCheckTarget } kind;
        int start, end;
        bool target;
        int value;  // operator code, or the count before an assignment's left part
    };

    int Append(int32_t kind, int32_t integer, float constant) {
        if (e_->Count >= GSF_MAX_EXPRESSION_ELEMENTS) return GSF_PARSE_TOO_LONG;
        if (e_->Count >= e_->Capacity) {
            int32_t capacity = e_->Capacity < 16 ? 16 : e_->Capacity * 2;
            if (capacity > GSF_MAX_EXPRESSION_ELEMENTS) capacity = GSF_MAX_EXPRESSION_ELEMENTS;
            void* block = realloc(e_->Head, static_cast<size_t>(capacity) * sizeof(StackElement));
            if (!block) {
                printError(kElementMemory);
                EndProgram(-1);
            }
            e_->Head = static_cast<StackElement*>(block);
            e_->Capacity = capacity;
        }
        StackElement* el = &e_->Head[e_->Count++];
        el->ElementType = kind;
        if (kind == GSF_ELEMENT_CONSTANT)
            el->ElementValue.Constant = constant;
        else
            el->ElementValue.Integer = integer;
        el->NextElement = nullptr;
        return 0;
    }

    // The left operand of "=" must have become exactly one target element;
    // an assignment inside it is a chain.
    int CheckTarget(int mark) {
        for (int k = mark; k < e_->Count; ++k) {
            const StackElement& el = e_->Head[k];
            if (el.ElementType == GSF_ELEMENT_OPERATOR &&
                el.ElementValue.Integer == GSF_OP_SET_VARIABLE)
                return GSF_PARSE_ONE_EQUAL_SIGN;
        }
        if (e_->Count - mark != 1) return GSF_PARSE_ILLEGAL_LEAF;
        int32_t kind = e_->Head[mark].ElementType;
        if (kind != GSF_ELEMENT_LVALUE && kind != GSF_ELEMENT_CHANNEL_LVALUE &&
            kind != GSF_ELEMENT_REGISTER_LVALUE)
            return GSF_PARSE_ILLEGAL_LEAF;
        return 0;
    }

    int Parse(int s, int e, bool target) {
        if (s == e) return 0;
        // Outer parentheses.
        for (;;) {
            int depth = 0, lastOpen = -1, lastClose = -1;
            for (int i = s; i < e; ++i) {
                if (text_[i] == '(') {
                    if (depth == 0) lastOpen = i;
                    ++depth;
                } else if (text_[i] == ')') {
                    if (depth == 1) lastClose = i;
                    --depth;
                }
            }
            if (depth > 0) return GSF_PARSE_MISSING_RIGHT_PARENTHESIS;
            if (depth < 0) return GSF_PARSE_MISSING_LEFT_PARENTHESIS;
            if (e - s >= 2 && lastOpen == s && lastClose == e - 1) {
                ++s;
                --e;
                continue;
            }
            break;
        }
        int p = -1, code = -1;
        if (FindSplit(s, e, &p, &code)) {
            const int len = static_cast<int>(strlen(Operators[code].Text));
            const bool assignment = code == GSF_OP_SET_VARIABLE;
            tasks_.push_back({Task::kEmit, 0, 0, false, code});
            tasks_.push_back({Task::kParse, p + len, e, false, 0});
            if (assignment) tasks_.push_back({Task::kCheckTarget, 0, 0, false, e_->Count});
            tasks_.push_back({Task::kParse, s, p, assignment || target, 0});
            return 0;
        }
        return Leaf(s, e, target);
    }

    // The operator that splits text[s, e): the loosest level first, within a
    // level the rightmost position outside parentheses whose rule allows it.
    // One pass from the right serves every level: a level is no longer
    // looked at once it, or a looser one, has a candidate.
    bool FindSplit(int s, int e, int* where, int* which) const {
        const Dispatch& table = OperatorsByFirstCharacter();
        int best = GSF_NUM_OPERATOR_LEVELS;  // loosest level found so far
        int depth = 0;
        bool passOverEqual = false;  // this position is the first "=" of "=="
        for (int p = e - 1; p >= s; --p) {
            const char c = text_[p];
            if (c == ')')
                ++depth;
            else if (c == '(')
                --depth;
            const bool pairedEqual = passOverEqual;
            passOverEqual = false;
            if (depth != 0) continue;
            const char before = p > s ? text_[p - 1] : '\0';
            const Dispatch::Entry& entry = table.entries[static_cast<unsigned char>(c)];
            int takenLevel = -1;
            for (int k = 0; k < entry.count; ++k) {
                const int code = entry.codes[k];
                const int level = table.level[code];
                if (level >= best) break;  // the list is ordered by level
                if (level == takenLevel) continue;
                const char* op = Operators[code].Text;
                const int len = table.length[code];
                if (p + len > e || memcmp(text_ + p, op, static_cast<size_t>(len)) != 0) continue;
                bool take = true;
                if (level == 10) {
                    take = p == s && p + len < e && text_[p + len] == '(';
                } else if (code == GSF_OP_SET_VARIABLE) {
                    if (pairedEqual) {
                        take = false;
                    } else if (before == '=') {
                        // "==" is passed over as a whole.
                        passOverEqual = true;
                        take = false;
                    } else if (before == '!' || before == '<' || before == '>') {
                        take = false;
                    }
                } else if (code == GSF_OP_SUB) {
                    if (p == s || IsOperatorCharacter(before) || IsExponentSign(text_, s, p))
                        take = false;
                    else if (p - s >= 2 && ((text_[p - 2] == '|' && before == '|') ||
                                            (text_[p - 2] == '&' && before == '&')))
                        take = false;
                } else if (code == GSF_OP_ADD) {
                    if (IsExponentSign(text_, s, p)) take = false;
                } else if (code == GSF_OP_NEGATIVE || code == GSF_OP_NOT) {
                    take = p == s;
                } else if (code == GSF_OP_RATIO) {
                    if (p > s && PrecedesPrefixRatio(before)) take = false;
                }
                if (take) {
                    // The first operator of a level taken here is the
                    // rightmost of its level; only looser ones can win now.
                    best = level;
                    *where = p;
                    *which = code;
                    takenLevel = level;
                    if (level == 0) return true;
                }
            }
        }
        return best < GSF_NUM_OPERATOR_LEVELS;
    }

    int Leaf(int s, int e, bool target) {
        const char* p = text_ + s;
        const char* end = text_ + e;
        const int len = e - s;
        // A define, by its exact name.
        if (defines_) {
            for (const CommandStruct* d = defines_->Head; d; d = d->Next) {
                if (!d->Label || strlen(d->Label) != static_cast<size_t>(len) ||
                    memcmp(d->Label, p, static_cast<size_t>(len)) != 0)
                    continue;
                return Define(d, target);
            }
        }
        for (int v = 0; v < GSF_NUM_VARIABLES; ++v) {
            if (strlen(Variables[v]) == static_cast<size_t>(len) &&
                strncasecmp(Variables[v], p, static_cast<size_t>(len)) == 0)
                return Append(target ? GSF_ELEMENT_LVALUE : GSF_ELEMENT_VARIABLE, v, 0.0f);
        }
        if (len >= 2 && strncasecmp(p, "ch", 2) == 0 && AllDigits(p + 2, end))
            return Append(target ? GSF_ELEMENT_CHANNEL_LVALUE : GSF_ELEMENT_CHANNEL,
                          DigitsValue(p + 2, end), 0.0f);
        if (IsRegisterName(p, end))
            return Append(target ? GSF_ELEMENT_REGISTER_LVALUE : GSF_ELEMENT_REGISTER,
                          DigitsValue(p + 8, end), 0.0f);
        if (IsConstant(p, end)) {
            std::string copy(p, end);
            return Append(GSF_ELEMENT_CONSTANT, 0,
                          static_cast<float>(strtod(copy.c_str(), nullptr)));
        }
        return GSF_PARSE_ILLEGAL_LEAF;
    }

    int Define(const CommandStruct* d, bool target) {
        const GSFStackStruct* body = d->Condition;
        if (body && body->Text) {
            // A define whose whole text is a register is that register's alias.
            std::string name;
            for (const char* q = body->Text; *q; ++q)
                if (!isspace(static_cast<unsigned char>(*q))) name += *q;
            const char* n = name.c_str();
            if (IsRegisterName(n, n + name.size()))
                return Append(target ? GSF_ELEMENT_REGISTER_LVALUE : GSF_ELEMENT_REGISTER,
                              DigitsValue(n + 8, n + name.size()), 0.0f);
        }
        if (target) return GSF_PARSE_ILLEGAL_LEAF;
        if (!body) return 0;
        if (static_cast<long long>(e_->Count) + body->Count > GSF_MAX_EXPRESSION_ELEMENTS)
            return GSF_PARSE_TOO_LONG;
        // The body may be this very list's block only if a define names the
        // expression being compiled, which cannot happen: it is new.
        for (const StackElement* el = body->Head; el; el = el->NextElement) {
            int code = el->ElementType == GSF_ELEMENT_CONSTANT
                           ? Append(el->ElementType, 0, el->ElementValue.Constant)
                           : Append(el->ElementType, el->ElementValue.Integer, 0.0f);
            if (code != 0) return code;
        }
        return 0;
    }

    const char* text_;
    int length_;
    GSFStackStruct* e_;
    const GSFCommandList* defines_;
    std::vector<Task> tasks_;
};

// Links the block's elements in order and sets the tail.
void LinkElements(GSFStackStruct* e) {
    for (int k = 0; k < e->Count; ++k)
        e->Head[k].NextElement = k + 1 < e->Count ? &e->Head[k + 1] : nullptr;
    e->Tail = e->Count > 0 ? &e->Head[e->Count - 1] : nullptr;
    if (e->Count == 0 && e->Head) {
        free(e->Head);
        e->Head = nullptr;
        e->Capacity = 0;
    }
}

// Every operator finds its operands and exactly one value is left; at most
// one assignment.
int CheckList(const GSFStackStruct* e) {
    if (e->Count == 0) return GSF_PARSE_SYNTAX_ERROR;
    long depth = 0;
    int assignments = 0;
    for (const StackElement* el = e->Head; el; el = el->NextElement) {
        if (el->ElementType != GSF_ELEMENT_OPERATOR) {
            ++depth;
            continue;
        }
        const int code = el->ElementValue.Integer;
        if (code < 0 || code >= GSF_NUM_OPERATORS) return GSF_PARSE_SYNTAX_ERROR;
        if (code == GSF_OP_COMMA) continue;
        if (code == GSF_OP_SET_VARIABLE) ++assignments;
        if (depth < Operators[code].Arity) return GSF_PARSE_SYNTAX_ERROR;
        depth -= Operators[code].Arity;
        ++depth;
    }
    if (depth != 1) return GSF_PARSE_SYNTAX_ERROR;
    if (assignments >= 2) return GSF_PARSE_ONE_EQUAL_SIGN;
    return 0;
}

}  // namespace

int GSFParseExpression(const char* text, GSFStackStruct* expression, int check,
                       const GSFCommandList* defines) {
    if (!text) text = "";
    const size_t n = strlen(text);
    // Whatever the structure held belongs to the caller.
    expression->Head = expression->Tail = nullptr;
    expression->Count = 0;
    expression->Capacity = 0;
    expression->Program = nullptr;
    expression->Text = static_cast<char*>(AllocateOrEnd(n + 1, kElementMemory));
    memcpy(expression->Text, text, n + 1);

    char* compact = static_cast<char*>(AllocateOrEnd(n + 1, kElementMemory));
    size_t length = 0;
    for (size_t i = 0; i < n; ++i)
        if (!isspace(static_cast<unsigned char>(text[i]))) compact[length++] = text[i];
    compact[length] = '\0';

    int code;
    if (length > static_cast<size_t>(GSF_MAX_EXPRESSION_LENGTH)) {
        code = GSF_PARSE_TOO_LONG;
    } else {
        Compiler compiler(compact, static_cast<int>(length), expression, defines);
        code = compiler.Run();
    }
    free(compact);
    LinkElements(expression);
    if (code == 0 && check) code = CheckList(expression);
    expression->Program = BuildProgram(expression);
    return code;
}

GSFStackStruct* parseCondition(const char* text, int* error, int check,
                               const GSFCommandList* defines) {
    GSFStackStruct* e = static_cast<GSFStackStruct*>(calloc(1, sizeof(GSFStackStruct)));
    if (!e) {
        printError("parseCondition: cannot allocate memory for GSFStackStruct\n");
        EndProgram(-1);
    }
    int code = GSFParseExpression(text, e, check, defines);
    if (error) *error = code;
    if (code != 0) {
        GSFFreeStackElements(e);
        free(e);
        return nullptr;
    }
    return e;
}

void GSFFreeStackElements(GSFStackStruct* expression) {
    if (!expression) return;
    free(expression->Head);
    free(expression->Text);
    free(expression->Program);
    expression->Head = expression->Tail = nullptr;
    expression->Count = 0;
    expression->Text = nullptr;
    expression->Capacity = 0;
    expression->Program = nullptr;
}

void printStack(GSFStackStruct* expression) {
    char line[128];
    for (const StackElement* el = expression->Head; el; el = el->NextElement) {
        const int32_t kind = el->ElementType;
        const int32_t v = el->ElementValue.Integer;
        if (kind == GSF_ELEMENT_OPERATOR) {
            if (v >= 0 && v < GSF_NUM_OPERATORS)
                snprintf(line, sizeof line, "%s %s %s\n", typeLabels[0], operatorLabels[v],
                         Operators[v].Text);
            else
                snprintf(line, sizeof line, "%s %d\n", typeLabels[0], v);
        } else if (kind == GSF_ELEMENT_CONSTANT) {
            snprintf(line, sizeof line, "%s %f\n", typeLabels[1],
                     static_cast<double>(el->ElementValue.Constant));
        } else if (kind >= 2 && kind <= 5) {
            snprintf(line, sizeof line, "%s %d\n", typeLabels[kind], v);
        } else if (kind == GSF_ELEMENT_REGISTER) {
            snprintf(line, sizeof line, "REG %d\n", v);
        } else if (kind == GSF_ELEMENT_REGISTER_LVALUE) {
            snprintf(line, sizeof line, "REG_LVALUE %d\n", v);
        } else {
            snprintf(line, sizeof line, "%d %d\n", kind, v);
        }
        printInfo(line);
    }
}

// ---------------------------------------------------------------------------
// Evaluation

namespace {

[[noreturn]] void PendingRead(const GSFFeaturePixel* pixel, int grid) {
    errno = 0;
    if (grid == GSF_TERRAIN_TYPE && (pixel->PendingAncillary & GSF_PENDING_TERRAIN_INIT))
        TerrainNotInitialized();
    AncillaryGridMissing(grid);
}

[[noreturn]] void ChannelAboveLast(int n, int numChannels) {
    FatalLanguage("GSFEvaluateStack: error channel index %d > numChannels %d\n", n, numChannels);
}

inline float Truth(bool b) {
    return b ? 1.0f : 0.0f;
}

inline float Largest(float x, float y, float z) {
    float m = x;
    if (y > m) m = y;
    if (z > m) m = z;
    return m;
}

inline float Smallest(float x, float y, float z) {
    float m = x;
    if (y < m) m = y;
    if (z < m) m = z;
    return m;
}

float Saturation(float x, float y, float z) {
    float M = Largest(x, y, z);
    if (M == 0.0f) return 0.0f;
    return (M - Smallest(x, y, z)) / M;
}

float Hue(float x, float y, float z) {
    if (Saturation(x, y, z) == 0.0f) return -1.0f;
    float M = Largest(x, y, z);
    float d = M - Smallest(x, y, z);
    float rc = (M - x) / d, gc = (M - y) / d, bc = (M - z) / d;
    float h = 0.0f;
    if (M == x)
        h = bc - gc;
    else if (M == y)
        h = rc + 2.0f - bc;
    else if (M == z)
        h = gc + 4.0f - rc;
    h = 60.0f * h;
    if (h < 0.0f) h += 360.0f;
    return h;
}

}  // namespace

float GSFEvaluateStack(GSFStackStruct* expression, GSFFeaturePixel* pixel) {
    // Threaded dispatch: every op jumps straight to the next one's code, so
    // each op has its own branch to predict.
    static const void* const kDispatch[] = {
        &&L_kEnd,
        &&L_kConstant,
        &&L_kChannel,
        &&L_kField,
        &&L_kAncillary,
        &&L_kRegister,
        &&L_kCheckChannel,
        &&L_kStoreField,
        &&L_kStoreAncillary,
        &&L_kStoreChannel,
        &&L_kStoreRegister,
        &&L_kStoreNothing,
        &&L_kSkip,
        &&L_kUnderflow,
        &&L_kIllegal,
        &&L_kChannelBelowOne,
        &&L_kRegisterBelowOne,
        &&L_kRegisterAboveLast,
        &&L_kOr,
        &&L_kAnd,
        &&L_kNotEqual,
        &&L_kEqual,
        &&L_kLessOrEqual,
        &&L_kGreaterOrEqual,
        &&L_kGreater,
        &&L_kLess,
        &&L_kSub,
        &&L_kAdd,
        &&L_kMul,
        &&L_kRatio,
        &&L_kDiv,
        &&L_kNegative,
        &&L_kNot,
        &&L_kValue,
        &&L_kSaturation,
        &&L_kHue,
        &&L_kLength3,
        &&L_kLength2,
        &&L_kAtan2,
        &&L_kTan,
        &&L_kCos,
        &&L_kSin,
        &&L_kDeg2Rad,
        &&L_kLog10,
        &&L_kLog,
        &&L_kExp,
        &&L_kPow,
        &&L_kSqrt,
        &&L_default,  // kRemoved never reaches a finished program
    };
    static_assert(sizeof kDispatch / sizeof kDispatch[0] == kRemoved + 1, "one entry per op");
#define NEXT goto* kDispatch[(++op)->code]
    pixel->SkipPixel = 0;
    const GSFStackProgram* program = expression->Program;
    if (!program) return 0.0f;
    float* const base = program->stack;
    float* sp = base;
    const Op* op = program->ops;
    goto* kDispatch[op->code];
L_kEnd:
    return sp > base ? base[0] : 0.0f;
L_kConstant:
    *sp++ = op->f;
    NEXT;
L_kChannel:
    if (op->i > pixel->numChannels) ChannelAboveLast(op->i, pixel->numChannels);
    *sp++ = pixel->Channels[op->i - 1];
    NEXT;
L_kField:
    *sp++ = *Field(pixel, op->i);
    NEXT;
L_kAncillary:
    if (pixel->PendingAncillary & PendingBits(op->i)) PendingRead(pixel, op->i);
    *sp++ = *AncillaryField(pixel, op->i);
    NEXT;
L_kRegister:
    *sp++ = pixel->Registers[op->i];
    NEXT;
L_kCheckChannel:
    if (op->i > pixel->numChannels) ChannelAboveLast(op->i, pixel->numChannels);
    NEXT;
L_kStoreField:
    *Field(pixel, op->i) = sp[-1];
    NEXT;
L_kStoreAncillary:
    *AncillaryField(pixel, op->i) = sp[-1];
    pixel->PendingAncillary &= ~PendingBits(op->i);
    NEXT;
L_kStoreChannel:
    pixel->Channels[op->i - 1] = sp[-1];
    NEXT;
L_kStoreRegister:
    pixel->Registers[op->i] = sp[-1];
    NEXT;
L_kStoreNothing:
    sp[-2] = sp[-1];
    --sp;
    NEXT;
L_kSkip:
    pixel->SkipPixel = 1;
    return 0.0f;
L_kUnderflow:
    printInfo("stack processing error 1\n");
    EndProgram(-1);
L_kIllegal:
    errno = 0;
    printError("GSFEvaluateStack: illegal operator or function\n");
    EndProgram(-1);
L_kChannelBelowOne:
    FatalLanguage("GSFEvaluateStack: error channel index %d < 1\n", op->i);
L_kRegisterBelowOne:
    FatalLanguage("GSFEvaluateStack: error register index %d < 1\n", op->i);
L_kRegisterAboveLast:
    FatalLanguage("GSFEvaluateStack: error register index %d > GSF_FEATURE_NUM_REGISTERS %d\n",
                  op->i, GSF_FEATURE_NUM_REGISTERS);
L_kOr:
    sp[-2] = Truth(sp[-2] != 0.0f || sp[-1] != 0.0f);
    --sp;
    NEXT;
L_kAnd:
    sp[-2] = Truth(sp[-2] != 0.0f && sp[-1] != 0.0f);
    --sp;
    NEXT;
L_kNotEqual:
    sp[-2] = Truth(sp[-2] != sp[-1]);
    --sp;
    NEXT;
L_kEqual:
    sp[-2] = Truth(sp[-2] == sp[-1]);
    --sp;
    NEXT;
L_kLessOrEqual:
    sp[-2] = Truth(sp[-2] <= sp[-1]);
    --sp;
    NEXT;
L_kGreaterOrEqual:
    sp[-2] = Truth(sp[-2] >= sp[-1]);
    --sp;
    NEXT;
L_kGreater:
    sp[-2] = Truth(sp[-2] > sp[-1]);
    --sp;
    NEXT;
L_kLess:
    sp[-2] = Truth(sp[-2] < sp[-1]);
    --sp;
    NEXT;
L_kSub:
    sp[-2] = sp[-2] - sp[-1];
    --sp;
    NEXT;
L_kAdd:
    sp[-2] = sp[-2] + sp[-1];
    --sp;
    NEXT;
L_kMul:
    sp[-2] = sp[-2] * sp[-1];
    --sp;
    NEXT;
L_kRatio:
    sp[-2] = sp[-2] / (sp[-1] + 1.0f);
    --sp;
    NEXT;
L_kDiv:
    sp[-2] = sp[-2] / sp[-1];
    --sp;
    NEXT;
L_kNegative:
    sp[-1] = -sp[-1];
    NEXT;
L_kNot:
    sp[-1] = Truth(sp[-1] == 0.0f);
    NEXT;
L_kValue:
    sp[-3] = Largest(sp[-3], sp[-2], sp[-1]);
    sp -= 2;
    NEXT;
L_kSaturation:
    sp[-3] = Saturation(sp[-3], sp[-2], sp[-1]);
    sp -= 2;
    NEXT;
L_kHue:
    sp[-3] = Hue(sp[-3], sp[-2], sp[-1]);
    sp -= 2;
    NEXT;
L_kLength3:
    sp[-3] = sp[-3] * sp[-3] + sp[-2] * sp[-2] + sp[-1] * sp[-1];
    sp -= 2;
    NEXT;
L_kLength2:
    sp[-2] = sp[-2] * sp[-2] + sp[-1] * sp[-1];
    --sp;
    NEXT;
L_kAtan2:
    sp[-2] =
        static_cast<float>(std::atan2(static_cast<double>(sp[-2]), static_cast<double>(sp[-1])));
    --sp;
    NEXT;
L_kTan:
    sp[-1] = std::tan(sp[-1]);
    NEXT;
L_kCos:
    sp[-1] = std::cos(sp[-1]);
    NEXT;
L_kSin:
    sp[-1] = std::sin(sp[-1]);
    NEXT;
L_kDeg2Rad:
    sp[-1] = static_cast<float>(static_cast<double>(sp[-1]) * 0.017453293);
    NEXT;
L_kLog10:
    sp[-1] = std::log10(sp[-1]);
    NEXT;
L_kLog:
    sp[-1] = std::log(sp[-1]);
    NEXT;
L_kExp:
    sp[-1] = std::exp(sp[-1]);
    NEXT;
L_kPow:
    sp[-2] = static_cast<float>(std::pow(static_cast<double>(sp[-2]), static_cast<double>(sp[-1])));
    --sp;
    NEXT;
L_kSqrt:
    sp[-1] = std::sqrt(sp[-1]);
    NEXT;
L_default:
    errno = 0;
    printError("GSFEvaluateStack: illegal operator or function\n");
    EndProgram(-1);
#undef NEXT
}

int GSFStackReadsOnlyChannels(const GSFStackStruct* expression) {
    const GSFStackProgram* program = expression ? expression->Program : nullptr;
    if (!program) return 1;  // evaluates to 0 without looking at the record
    for (int32_t k = 0; k < program->numOps; ++k) {
        const int32_t code = program->ops[k].code;
        if (code == kEnd) return 1;
        // Fields, grids, registers, stores and the fatal ops all look past
        // the channels (or end the program): only pure arithmetic passes.
        if (code == kConstant || code == kChannel) continue;
        if (code >= kOr && code <= kSqrt) continue;
        return 0;
    }
    return 1;
}

int GSFStackSingleChannel(const GSFStackStruct* expression) {
    const GSFStackProgram* program = expression ? expression->Program : nullptr;
    if (!program || program->numOps < 2) return 0;
    const Op* ops = program->ops;
    if (ops[0].code != kChannel || ops[1].code != kEnd) return 0;
    return ops[0].i;
}

int GSFValueHolds(float value) {
    return TruncToInt(static_cast<double>(value) + 0.5) != 0;
}

int GSFValueTrue(float value) {
    return TruncToInt(static_cast<double>(value)) != 0;
}

// ---------------------------------------------------------------------------
// Pixel records

namespace {

void FillCommon(int classNumber, int elementaryClass, int boxIndex, int priority, float* channels,
                int numChannels, float latitude, float longitude, float solarZenith,
                float viewingZenith, float relativeAzimuth, int julianDay, int year,
                GSFFeaturePixel* pixel) {
    pixel->Class = static_cast<float>(classNumber);
    pixel->ElementaryClass = elementaryClass;
    pixel->BoxIndex = boxIndex;
    pixel->Priority = priority;
    pixel->Channels = channels;
    pixel->numChannels = numChannels;
    pixel->Latitude = latitude;
    pixel->Longitude = longitude;
    pixel->SolarZenithAngle = solarZenith;
    pixel->ViewingZenithAngle = viewingZenith;
    pixel->RelativeAzimuthAngle = relativeAzimuth;
    pixel->JulianDay = static_cast<float>(julianDay);
    pixel->Year = static_cast<float>(year);
    pixel->SkipPixel = 0;
    pixel->PendingAncillary = 0;
}

}  // namespace

void GSFFeatureCreatePixel(int classNumber, int elementaryClass, int boxIndex, int priority,
                           float* channels, int numChannels, float latitude, float longitude,
                           float solarZenith, float viewingZenith, float relativeAzimuth,
                           int julianDay, int year, GSFFeaturePixel* pixel) {
    FillCommon(classNumber, elementaryClass, boxIndex, priority, channels, numChannels, latitude,
               longitude, solarZenith, viewingZenith, relativeAzimuth, julianDay, year, pixel);
    // A grid whose file is missing leaves its field pending: only an
    // expression that reads it needs the grid.
    const int grids[4] = {GSF_OLSON_ECOSYSTEM, GSF_IGBP_ECOSYSTEM, GSF_WATER_PERCENTAGE,
                          GSF_TERRAIN_TYPE};
    for (int grid : grids) {
        int value = FetchAncillaryIfLoaded(grid, latitude, longitude);
        float* field = AncillaryField(pixel, grid);
        if (value < 0) {
            *field = 0.0f;
            pixel->PendingAncillary |= 1 << grid;
        } else {
            *field = static_cast<float>(value);
        }
    }
    pixel->Sunglint = ComputeSunglint(solarZenith, viewingZenith, relativeAzimuth);
}

void GSFFeatureCreatePixelTorvane(int classNumber, int elementaryClass, int boxIndex, int priority,
                                  float* channels, int numChannels, float latitude, float longitude,
                                  float solarZenith, float viewingZenith, float relativeAzimuth,
                                  float sunglint, int julianDay, int year, int igbpEcosystem,
                                  int waterPercentage, int olsonEcosystem, GSFFeaturePixel* pixel) {
    FillCommon(classNumber, elementaryClass, boxIndex, priority, channels, numChannels, latitude,
               longitude, solarZenith, viewingZenith, relativeAzimuth, julianDay, year, pixel);
    pixel->Sunglint = sunglint;
    pixel->IGBPEcosystem = static_cast<float>(igbpEcosystem);
    pixel->WaterPercentage = static_cast<float>(waterPercentage);
    pixel->OlsonEcosystem = static_cast<float>(olsonEcosystem);
    if (TerrainInitialized()) {
        pixel->TerrainType = static_cast<float>(FetchTerrain(latitude, longitude));
    } else {
        pixel->TerrainType = 0.0f;
        pixel->PendingAncillary |= GSF_PENDING_TERRAIN_INIT;
    }
}

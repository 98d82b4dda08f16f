// The evaluable form of a compiled expression of the feature and mask
// language, and its evaluation.
//
// The shape of the value stack is fixed by the element list alone, so which
// assignment stores into which target, where a list runs out of operands and
// how deep the stack gets are all settled when the program is built, once,
// and evaluating a pixel is one pass over the program with no name look-up
// and no allocation.  The program is the language's only evaluator: there is
// no walk of the element list beside it.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "GSFExpressionProgram.h"
#include "GSFFeature.h"
#include "GSFInternal.h"

using namespace gsf_expression;

namespace {

// Builds and runs the flat program that evaluates a compiled element list against a pixel record.
// BuildProgram walks the linked elements once, mirroring the value stack with Slot records, and
// maps each element to an Op. An assignment turns its target's pushing op into a check or removes
// it, then emits a store; a list error becomes a fatal op at its place. Removed ops are then
// squeezed out, and the stack is sized from StackEffect, with header, ops and stack in one block.
// GSFEvaluateStack runs that block through computed gotos; the stack lives in the program, so
// simultaneous evaluations of one expression would share it.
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

// f holds a constant, i every other operand: a channel number, register index, grid, byte offset
// or an error's value.
struct Op {
    int32_t code;
    union {
        int32_t i;
        float f;
    };
};

}  // namespace

// Header of one allocation: the ops and then the value stack follow it in the same block, so
// freeing the header frees everything.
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
    // The format takes up to two integers; b defaults to 0, and printf ignores an extra argument
    // that a one-number format does not use.
    snprintf(text, sizeof text, format, a, b);
    printError(text);
    EndProgram(-1);
}

// Field of the record that a variable index names; -1 for the four
// ancillary fields (their grid index is given instead).
struct VariableField {
    ptrdiff_t offset;
    int grid;
};

// Index order follows the compiler's Variables table, with synonyms sharing a field. Unknown
// indexes give offset -1, which BuildProgram turns into the constant 0.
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

// Terrain counts as pending under either of two bits, missing grid or terrain not initialized; the
// other grids use the single bit 1 << grid that GSFFeatureCreatePixel raises.
int PendingBits(int grid) {
    return grid == GSF_TERRAIN_TYPE ? (GSF_PENDING_TERRAIN | GSF_PENDING_TERRAIN_INIT)
                                    : (1 << grid);
}

// offset comes from offsetof on GSFFeaturePixel, so the result points at a float member.
inline float* Field(GSFFeaturePixel* pixel, int32_t offset) {
    return reinterpret_cast<float*>(reinterpret_cast<char*>(pixel) + offset);
}

// Values that the static walk of a list keeps per stack slot.
struct Slot {
    // True only for an assignment target that can be stored into.
    bool target;
    int op;  // the op that pushes the target's current value
};

// Stack effect of an op of the finished program.
int StackEffect(int32_t code) {
    // Net change of the value-stack depth. Stores into a target count 0: the target pushed
    // nothing, and the stored value stays as the assignment's result. kStoreNothing drops the left
    // value and keeps the right one, so -1. Unary ops, checks, kEnd and the fatal ops count 0.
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
    // Indexed by operator code; BuildProgram handles the first three codes before calling this, so
    // their kIllegal entries are not reached from there.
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

}  // namespace

// Builds the evaluable form of the list of `e`.
GSFStackProgram* gsf_expression::BuildProgram(const GSFStackStruct* e) {
    std::vector<Op> ops;
    std::vector<Slot> stack;
    // Room for every element's op plus the closing kEnd.
    ops.reserve(static_cast<size_t>(e->Count) + 1);
    bool ended = false;
    // push records a slot holding the index of its op, so an assignment can later rewrite that op.
    auto push = [&](int32_t code, int32_t i, bool target) {
        Op op;
        op.code = code;
        op.i = i;
        ops.push_back(op);
        stack.push_back({target, static_cast<int>(ops.size()) - 1});
    };
    // end emits an op that stops evaluation, a skip or a fatal error, and stops translation as
    // well, since the elements after it could never run.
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
                // Channel numbers below 1 fail once evaluation reaches this point; the upper bound
                // depends on the pixel and is checked at run time.
                if (v < 1)
                    end(kChannelBelowOne, v);
                else
                    push(kChannel, v, el->ElementType == GSF_ELEMENT_CHANNEL_LVALUE);
                break;
            case GSF_ELEMENT_REGISTER:
            case GSF_ELEMENT_REGISTER_LVALUE:
                // register1 maps to Registers[0]; out-of-range numbers become fatal ops here.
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
                // An unknown variable reads as 0 and is never a target, so assigning to it yields
                // kStoreNothing.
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
                // An unknown code or too few operands ends the program in a fatal op, which an
                // unchecked list can reach.
                if (v < 0 || v >= GSF_NUM_OPERATORS) {
                    end(kIllegal, v);
                    break;
                }
                const int arity = Operators[v].Arity;
                if (static_cast<int>(stack.size()) < arity) {
                    end(kUnderflow, 0);
                    break;
                }
                // A comma emits nothing: its operands stay on the value stack for the function
                // that follows.
                if (v == GSF_OP_COMMA) break;
                if (v == GSF_OP_SKIP_PIXEL) {
                    end(kSkip, 0);
                    break;
                }
                if (v == GSF_OP_SET_VARIABLE) {
                    // a is the left operand, one below the top.
                    Slot a = stack[stack.size() - 2];
                    stack.pop_back();
                    stack.pop_back();
                    Op op;
                    if (a.target) {
                        // The target gives no value: it is checked where it
                        // stands and stored into here.
                        Op& pusher = ops[static_cast<size_t>(a.op)];
                        // For ch3=ch1+1 the ops are CheckChannel 3, Channel 1, Constant 1, Add,
                        // StoreChannel 3, End. The channel pusher stays as a check, so its upper
                        // bound is still tested before the right side runs. The other pushers are
                        // removed because a store needs no prior value.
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
                        // A left operand that is no target leaves both a and b on the stack, and
                        // the op keeps b as the result.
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
    // A fatal or skip op already ends the program; otherwise kEnd closes it.
    if (!ended) {
        Op op;
        op.code = kEnd;
        op.i = 0;
        ops.push_back(op);
    }
    // Drop the removed pushes and size the value stack.
    size_t kept = 0;
    int depth = 0, deepest = 0;
    // The program has no jumps, so summing effects in order gives the exact peak; the ch3=ch1+1
    // program peaks at 2. At least one slot is allocated.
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
    // ops starts right after the header, and the stack right after the last op.
    program->ops = reinterpret_cast<Op*>(program + 1);
    program->stack = reinterpret_cast<float*>(program->ops + kept);
    memcpy(program->ops, ops.data(), kept * sizeof(Op));
    return program;
}

// ---------------------------------------------------------------------------
// Evaluation

namespace {

[[noreturn]] void PendingRead(const GSFFeaturePixel* pixel, int grid) {
    errno = 0;
    // The init bit is checked first, so uninitialized terrain is reported as such rather than as a
    // missing grid.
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

// (max - min) / max, and 0 when max is 0 so that nothing is divided by it: (1, 0.5, 0) gives 1.
float Saturation(float x, float y, float z) {
    float M = Largest(x, y, z);
    if (M == 0.0f) return 0.0f;
    return (M - Smallest(x, y, z)) / M;
}

// Degrees, with negative results wrapped by 360, or -1 when saturation is 0. The largest component
// picks the formula. (1,0,0) gives 0. (0,1,0) gives rc 1, gc 0, bc 1, so h = 2, that is 120.
// (1,0,0.5) gives -0.5, that is -30, wrapped to 330.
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

// Runs the expression's program on pixel and returns the value at the bottom of the stack, or 0
// when there is no program or the pixel is skipped. Assignments write into the record, its channel
// array and its registers as they run. SkipPixel is cleared first, so only a skip op in this run
// sets it.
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
    // The table must follow the OpCode order exactly; only the count is checked here.
    static_assert(sizeof kDispatch / sizeof kDispatch[0] == kRemoved + 1, "one entry per op");
// NEXT advances to the following op and jumps to its label, using the labels-as-values extension
// of GNU C.
#define NEXT goto* kDispatch[(++op)->code]
    pixel->SkipPixel = 0;
    const GSFStackProgram* program = expression->Program;
    if (!program) return 0.0f;
    float* const base = program->stack;
    float* sp = base;
    const Op* op = program->ops;
    goto* kDispatch[op->code];
L_kEnd:
    // The bottom value is the result; a checked list leaves just one value there, while an
    // unchecked "a,b" returns a.
    return sp > base ? base[0] : 0.0f;
L_kConstant:
    *sp++ = op->f;
    NEXT;
L_kChannel:
    // Channels are 1-based, so channel n reads Channels[n-1]; the lower bound was settled when the
    // program was built.
    if (op->i > pixel->numChannels) ChannelAboveLast(op->i, pixel->numChannels);
    *sp++ = pixel->Channels[op->i - 1];
    NEXT;
L_kField:
    *sp++ = *Field(pixel, op->i);
    NEXT;
L_kAncillary:
    // A pending grid is fatal only when it is actually read.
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
    // Clears pending, so the stored value can be read back later on this pixel.
    pixel->PendingAncillary &= ~PendingBits(op->i);
    NEXT;
L_kStoreChannel:
    pixel->Channels[op->i - 1] = sp[-1];
    NEXT;
L_kStoreRegister:
    pixel->Registers[op->i] = sp[-1];
    NEXT;
L_kStoreNothing:
    // Drops the left value and keeps the right one.
    sp[-2] = sp[-1];
    --sp;
    NEXT;
L_kSkip:
    // Ends at once; stores made before this point remain.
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
    // Both operands were already evaluated, so there is no short circuit: a store in the right
    // operand happens even when the left is true. Any nonzero value counts as true.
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
    // Divides by the right operand plus one: 6 saferatio 2 gives 2.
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
    // A sum of squares with no root: length3(1,2,2) gives 9, and length2(3,4) gives 25.
    sp[-3] = sp[-3] * sp[-3] + sp[-2] * sp[-2] + sp[-1] * sp[-1];
    sp -= 2;
    NEXT;
L_kLength2:
    sp[-2] = sp[-2] * sp[-2] + sp[-1] * sp[-1];
    --sp;
    NEXT;
L_kAtan2:
    // atan2 of the first written operand over the second, computed in double.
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
    // 180 degrees gives about 3.14159.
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
    // pow is computed in double and narrowed to float.
    sp[-2] = static_cast<float>(std::pow(static_cast<double>(sp[-2]), static_cast<double>(sp[-1])));
    --sp;
    NEXT;
L_kSqrt:
    sp[-1] = std::sqrt(sp[-1]);
    NEXT;
L_default:
    // Reached through the kRemoved entry, which compaction leaves out of every finished program.
    errno = 0;
    printError("GSFEvaluateStack: illegal operator or function\n");
    EndProgram(-1);
#undef NEXT
}

// Returns 1 when the program reads only constants and channels and computes only arithmetic, so
// its value depends on the channels alone. Scanning stops at kEnd. This relies on kOr through
// kSqrt being contiguous in OpCode.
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

// Returns the channel number when the whole program is one channel read, as for "ch4" or "(ch4)",
// and 0 otherwise. kChannel exists only for numbers of at least 1, so 0 is unambiguous.
int GSFStackSingleChannel(const GSFStackStruct* expression) {
    const GSFStackProgram* program = expression ? expression->Program : nullptr;
    if (!program || program->numOps < 2) return 0;
    const Op* ops = program->ops;
    if (ops[0].code != kChannel || ops[1].code != kEnd) return 0;
    return ops[0].i;
}

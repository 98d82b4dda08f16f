// The expression compiler of the feature and mask language.
//
// Compiling splits the text recursively at the loosest operator that stands
// outside parentheses (rightmost first within a level, so operators of one
// level are left-associative) and appends postfix elements.  Texts stored in
// feature files and mask records are compiled again by every reader, so the
// splitting rules are kept exactly: a different grammar would change what
// stored texts mean.  The recursion runs on an explicit task stack, so texts
// of any length compile without exhausting the machine stack.
//
// The element list is then turned into a small program for evaluation
// (GSFExpressionProgram.cpp), which is what evaluates a pixel.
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
#include "GSFExpressionProgram.h"
#include "GSFInternal.h"

using namespace gsf_expression;

// Turns expression text into a contiguous array of postfix elements and then an evaluable program.
// GSFParseExpression copies the text, strips all whitespace and runs a Compiler. The Compiler's
// task loop lets Parse split at the operator FindSplit picks, using a per-character table built
// once from OperatorLevels. Leaf turns whatever remains into a variable, channel, register or
// constant, or inlines a define's elements. Elements go into one realloc-grown block, so
// LinkElements sets their NextElement links only afterwards, before the optional CheckList and
// BuildProgram. parseCondition wraps this for a heap result, and the pixel builders fill the
// records that programs read and write.
const char* const typeLabels[6] = {"OPER", "CON", "CHAN", "VAR", "LVALUE", "CHAN_LVALUE"};

// Indexed by operator code (Operators[code] throughout), so each entry must sit at its code's
// position; the third field is the operand count used by CheckList and BuildProgram. Comma and
// skip_pixel take none: a comma only leaves both its operands on the stack, which is how a
// function such as pow(a,b) receives two. "-" appears twice, as subtraction and as negation, and
// FindSplit tells them apart by where the sign stands.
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

// Names printed by printStack, in the same code order as Operators.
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

// Precedence levels from loosest (0) to tightest (10). The split goes to the loosest level
// present, so 1+2*3 splits at "+" first. Within a level, list order decides between operators that
// both match at one position: "<=" is listed before "<" and wins where both match.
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
// Function names split only at the very start of their text and only when "(" follows the name, so
// sin(x)*2 splits at "*" first and sin(x) is split on its own later; the operand text keeps its
// parentheses and may hold commas for several arguments.
const int32_t kLevel10[] = {GSF_OP_VAL,   GSF_OP_SAT, GSF_OP_HUE, GSF_OP_LENGTH3, GSF_OP_LENGTH2,
                            GSF_OP_ATAN,  GSF_OP_TAN, GSF_OP_COS, GSF_OP_SIN,     GSF_OP_D2RAD,
                            GSF_OP_LOG10, GSF_OP_LOG, GSF_OP_EXP, GSF_OP_POW,     GSF_OP_SQRT};

}  // namespace

// Pairs each level list with its element count, computed from the array size.
#define GSF_LEVEL(list) \
    { static_cast<int32_t>(sizeof(list) / sizeof(list[0])), list }
const GSFOperatorLevel OperatorLevels[GSF_NUM_OPERATOR_LEVELS] = {
    GSF_LEVEL(kLevel0), GSF_LEVEL(kLevel1), GSF_LEVEL(kLevel2),  GSF_LEVEL(kLevel3),
    GSF_LEVEL(kLevel4), GSF_LEVEL(kLevel5), GSF_LEVEL(kLevel6),  GSF_LEVEL(kLevel7),
    GSF_LEVEL(kLevel8), GSF_LEVEL(kLevel9), GSF_LEVEL(kLevel10),
};
#undef GSF_LEVEL

// The position is the index stored in variable elements, which the program builder maps to a
// record field; pairs such as "sz" and "solar_zenith" are synonyms there. Leaf compares names
// ignoring case but over the whole leaf, so "SZ" matches and "sza" does not.
const char* const Variables[GSF_NUM_VARIABLES] = {
    "class",          "sz",         "solar_zenith", "vz",
    "viewing_zenith", "az",         "azimuth",      "sg",
    "sunglint",       "lat",        "latitude",     "lon",
    "longitude",      "olson_eco",  "igbp_eco",     "percent_water",
    "terrain",        "julian_day", "year",
};

// Indexed by the code the parser returns; 0 means success.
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
// Compiling

namespace {

// Plain ASCII test, independent of locale.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number that decimal digits form, held at INT_MAX when it is larger.
int DigitsValue(const char* p, const char* end) {
    // Reads digits up to the first non-digit; no digits give 0, so "ch" alone becomes channel 0,
    // which the program builder turns into a below-one error. The 64-bit accumulator is checked
    // after every digit, so "ch99999999999" stops at INT_MAX instead of wrapping.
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
    // Bare "register" passes and yields index 0, later rejected as below one; "REGISTER12" gives
    // 12.
    return end - p >= 8 && strncasecmp(p, "register", 8) == 0 && AllDigits(p + 8, end);
}

// The one-character texts of the operator table, before which a "-" is a
// sign rather than a subtraction.
bool IsOperatorCharacter(char c) {
    // strchr also finds the terminating NUL, which is why '\0' is excluded. '|' and '&' are absent
    // here: FindSplit tests for "||" and "&&" before a "-" separately.
    return strchr(",=><-+*/!", c) != nullptr && c != '\0';
}

// Characters of the operator table, "(" and ",": a "saferatio" right after
// one of them is a function written before its pair, not an infix operator.
bool PrecedesPrefixRatio(char c) {
    // Excludes '\0' because strchr matches the terminator; in "x*saferatio(a,b)" the "*" before it
    // keeps the split at "*".
    return c != '\0' && strchr(",=|&!<>-+*/(", c) != nullptr;
}

// A sign belongs to an exponent when the two characters before it are a digit and e or E, as in
// 1e-5 or 2E+3; FindSplit then leaves it inside the constant.
bool IsExponentSign(const char* text, int s, int p) {
    return p - s >= 2 && (text[p - 1] == 'e' || text[p - 1] == 'E') && IsDigit(text[p - 2]);
}

// A constant: digits, at most one ".", at most one "e" or "E", at most two
// "-", and a "+" only as the sign of an exponent.
bool IsConstant(const char* p, const char* end) {
    // Only counts characters and does not check their order; strtod later converts the longest
    // prefix it accepts, and the rest is ignored because no end pointer is asked for.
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
            // A "+" is legal only right after a digit and an exponent letter, as in 2e+3; "+5"
            // never gets here because FindSplit takes that "+" as addition.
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
    // One list per possible first byte; each list has room for every operator.
    struct Entry {
        int count;
        int codes[GSF_NUM_OPERATORS];
    } entries[256];
    // Level and text length of each operator, indexed by code, so FindSplit needs no strlen per
    // position.
    int level[GSF_NUM_OPERATORS];
    int length[GSF_NUM_OPERATORS];
};

const Dispatch& OperatorsByFirstCharacter() {
    // Built on first use; a function-local static is initialized only once, even with several
    // threads. Walking the levels in the outer loop is what orders each list by level, which
    // FindSplit's early break relies on.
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

// Compiles one text into e_. Elements are only appended; their NextElement fields stay null here
// because realloc may move the block, and LinkElements sets them at the end.
class Compiler {
public:
    Compiler(const char* text, int length, GSFStackStruct* e, const GSFCommandList* defines)
        : text_(text), length_(length), e_(e), defines_(defines) {}

    int Run() {
        // Tasks run last in, first out. Parse pushes operator, right part, target check and left
        // part in that order, so they run as left part, check, right part, operator: postfix
        // order. For 1+2*3 the loop appends 1, then 2, 3, MUL, then ADD.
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
            // The first failure ends compiling; elements appended so far stay in e_, and the
            // caller still links them and builds a program from them.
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

    // Refuses an element once Count reaches the maximum, before any growth. Capacity starts at 16
    // and doubles (16, 32, 64, ...), capped at the maximum. Constants go into the union's Constant
    // member, every other kind into Integer.
    int Append(int32_t kind, int32_t integer, float constant) {
        if (e_->Count >= GSF_MAX_EXPRESSION_ELEMENTS) return GSF_PARSE_TOO_LONG;
        if (e_->Count >= e_->Capacity) {
            int32_t capacity = e_->Capacity < 16 ? 16 : e_->Capacity * 2;
            if (capacity > GSF_MAX_EXPRESSION_ELEMENTS) capacity = GSF_MAX_EXPRESSION_ELEMENTS;
            void* block = realloc(e_->Head, static_cast<size_t>(capacity) * sizeof(StackElement));
            if (!block) {
                // Out of memory ends the program rather than returning a parse error.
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
        // mark is Count at the moment the left part began, so the range from mark to Count is
        // exactly what the left part appended. For a=b=c the left part "a=b" holds a SET_VARIABLE,
        // giving the one-equal-sign error; for x+y=1 it holds three elements (x, y, ADD) and is an
        // illegal leaf.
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
        // An empty part appends nothing and is no error here; "a+" thus compiles to a ADD, which
        // only CheckList rejects.
        if (s == e) return 0;
        // Outer parentheses.
        for (;;) {
            // lastOpen is the last "(" at top level and lastClose the last ")" that closes one. So
            // "(a)+(b)" is not stripped, because its last top-level "(" is not the first
            // character, while "((a))" is stripped twice to "a".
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
            // Only the final balance is tested.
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
        // A found operator divides the range into the left part [s, p) and the right part after
        // the operator's text.
        if (FindSplit(s, e, &p, &code)) {
            const int len = static_cast<int>(strlen(Operators[code].Text));
            const bool assignment = code == GSF_OP_SET_VARIABLE;
            tasks_.push_back({Task::kEmit, 0, 0, false, code});
            tasks_.push_back({Task::kParse, p + len, e, false, 0});
            // Count at this moment is where the left part will begin, since its Parse task is
            // popped right after this one returns.
            if (assignment) tasks_.push_back({Task::kCheckTarget, 0, 0, false, e_->Count});
            // The left part of "=" is compiled as a target; inside it only leftmost operands
            // inherit the flag, and right parts never do.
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
            // Parentheses are counted from the right, so depth is zero exactly at positions
            // outside every group.
            if (c == ')')
                ++depth;
            else if (c == '(')
                --depth;
            // pairedEqual marks the first "=" of a "==" seen one step earlier; it is read before
            // the depth test because the flag applies only to this next position.
            const bool pairedEqual = passOverEqual;
            passOverEqual = false;
            if (depth != 0) continue;
            // '\0' stands for "nothing before" at the start of the range.
            const char before = p > s ? text_[p - 1] : '\0';
            const Dispatch::Entry& entry = table.entries[static_cast<unsigned char>(c)];
            int takenLevel = -1;
            for (int k = 0; k < entry.count; ++k) {
                const int code = entry.codes[k];
                const int level = table.level[code];
                // Lists are ordered by level, so once a level is not looser than the best found,
                // no later entry can be.
                if (level >= best) break;  // the list is ordered by level
                // Another operator of the level already taken at this very position loses to the
                // earlier-listed one.
                if (level == takenLevel) continue;
                const char* op = Operators[code].Text;
                const int len = table.length[code];
                // The whole operator text must fit before e and match.
                if (p + len > e || memcmp(text_ + p, op, static_cast<size_t>(len)) != 0) continue;
                bool take = true;
                if (level == 10) {
                    // The operand text is then "(a,b)", which loses its parentheses and splits at
                    // the comma, so pow(a,b) compiles to a b COMMA POW.
                    take = p == s && p + len < e && text_[p + len] == '(';
                } else if (code == GSF_OP_SET_VARIABLE) {
                    if (pairedEqual) {
                        take = false;
                    } else if (before == '=') {
                        // "==" is passed over as a whole.
                        passOverEqual = true;
                        take = false;
                    } else if (before == '!' || before == '<' || before == '>') {
                        // This "=" ends "!=", "<=" or ">=", which is matched one position to the
                        // left.
                        take = false;
                    }
                } else if (code == GSF_OP_SUB) {
                    // Not a subtraction at the start, after another operator character, in an
                    // exponent, or right after "||" or "&&". So a*-b splits at "*", and its right
                    // part "-b" becomes a negation.
                    if (p == s || IsOperatorCharacter(before) || IsExponentSign(text_, s, p))
                        take = false;
                    else if (p - s >= 2 && ((text_[p - 2] == '|' && before == '|') ||
                                            (text_[p - 2] == '&' && before == '&')))
                        take = false;
                } else if (code == GSF_OP_ADD) {
                    // Keeps 2e+3 one constant.
                    if (IsExponentSign(text_, s, p)) take = false;
                } else if (code == GSF_OP_NEGATIVE || code == GSF_OP_NOT) {
                    // Negation and "!" are prefix only, so they split solely at the first
                    // character: "-5" compiles to 5 NEGATIVE.
                    take = p == s;
                } else if (code == GSF_OP_RATIO) {
                    // Taken at the start, saferatio(a,b) gets an empty left part, and its right
                    // part "(a,b)" supplies both operands through the comma, giving a b COMMA
                    // RATIO. Between names, as in "xsaferatioy" after whitespace is stripped, it
                    // is infix.
                    if (p > s && PrecedesPrefixRatio(before)) take = false;
                }
                if (take) {
                    // The first operator of a level taken here is the
                    // rightmost of its level; only looser ones can win now.
                    best = level;
                    *where = p;
                    *which = code;
                    takenLevel = level;
                    // Nothing is looser than level 0, so the scan can stop.
                    if (level == 0) return true;
                }
            }
        }
        // best still at the sentinel means no operator could split the range, and the caller
        // compiles it as a leaf.
        return best < GSF_NUM_OPERATOR_LEVELS;
    }

    int Leaf(int s, int e, bool target) {
        const char* p = text_ + s;
        const char* end = text_ + e;
        const int len = e - s;
        // A define, by its exact name.
        if (defines_) {
            // Defines are tried first and by exact, case-sensitive name, so a define named like a
            // variable shadows it.
            for (const CommandStruct* d = defines_->Head; d; d = d->Next) {
                if (!d->Label || strlen(d->Label) != static_cast<size_t>(len) ||
                    memcmp(d->Label, p, static_cast<size_t>(len)) != 0)
                    continue;
                return Define(d, target);
            }
        }
        // An assignment target becomes an LVALUE element, any other use a VARIABLE element.
        for (int v = 0; v < GSF_NUM_VARIABLES; ++v) {
            if (strlen(Variables[v]) == static_cast<size_t>(len) &&
                strncasecmp(Variables[v], p, static_cast<size_t>(len)) == 0)
                return Append(target ? GSF_ELEMENT_LVALUE : GSF_ELEMENT_VARIABLE, v, 0.0f);
        }
        // "ch" in any case followed only by digits; the number is kept 1-based.
        if (len >= 2 && strncasecmp(p, "ch", 2) == 0 && AllDigits(p + 2, end))
            return Append(target ? GSF_ELEMENT_CHANNEL_LVALUE : GSF_ELEMENT_CHANNEL,
                          DigitsValue(p + 2, end), 0.0f);
        if (IsRegisterName(p, end))
            return Append(target ? GSF_ELEMENT_REGISTER_LVALUE : GSF_ELEMENT_REGISTER,
                          DigitsValue(p + 8, end), 0.0f);
        // copy adds the terminator strtod needs, since the leaf is a slice of the compact text;
        // the double is narrowed to float.
        if (IsConstant(p, end)) {
            std::string copy(p, end);
            return Append(GSF_ELEMENT_CONSTANT, 0,
                          static_cast<float>(strtod(copy.c_str(), nullptr)));
        }
        // Anything else, an unknown name for instance, is an illegal leaf.
        return GSF_PARSE_ILLEGAL_LEAF;
    }

    // A define whose text, with whitespace removed, is a register name stands for that register
    // and may be a target. Any other define may only be read, and its compiled elements are copied
    // in place. Copying postfix elements keeps the define one operand, as if parenthesized: with a
    // body compiled to 1 2 ADD, "d*3" gives 1 2 ADD 3 MUL.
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
        // A define with no compiled body contributes nothing.
        if (!body) return 0;
        // The total is checked up front, in 64-bit arithmetic, so a body too large to fit fails
        // before any element is copied.
        if (static_cast<long long>(e_->Count) + body->Count > GSF_MAX_EXPRESSION_ELEMENTS)
            return GSF_PARSE_TOO_LONG;
        // The body may be this very list's block only if a define names the
        // expression being compiled, which cannot happen: it is new.
        for (const StackElement* el = body->Head; el; el = el->NextElement) {
            // Walks NextElement links, so the body must be a linked list, as GSFParseExpression
            // leaves it.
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
    // Runs once all elements are in place, since realloc during compiling may move the block.
    for (int k = 0; k < e->Count; ++k)
        e->Head[k].NextElement = k + 1 < e->Count ? &e->Head[k + 1] : nullptr;
    e->Tail = e->Count > 0 ? &e->Head[e->Count - 1] : nullptr;
    // An empty list gives up its block, leaving Head, Tail and Capacity all empty.
    if (e->Count == 0 && e->Head) {
        free(e->Head);
        e->Head = nullptr;
        e->Capacity = 0;
    }
}

// Every operator finds its operands and exactly one value is left; at most
// one assignment.
int CheckList(const GSFStackStruct* e) {
    // Simulates the value stack: each non-operator pushes one value, each operator needs its
    // arity, pops it and pushes one, and a comma changes nothing. For pow(a,b), that is a b COMMA
    // POW, the depth runs 1, 2, 2, 1. An empty list is a syntax error.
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
    // "a,b" alone leaves two values and fails here; the depth error is reported before the
    // assignment count is looked at.
    if (depth != 1) return GSF_PARSE_SYNTAX_ERROR;
    if (assignments >= 2) return GSF_PARSE_ONE_EQUAL_SIGN;
    return 0;
}

}  // namespace

// Always leaves expression with its own copy of the text, a linked element list and a program,
// even when compiling fails. With check set, a successful compile is also validated by CheckList.
// Returns 0 or a GSF_PARSE_ code.
int GSFParseExpression(const char* text, GSFStackStruct* expression, int check,
                       const GSFCommandList* defines) {
    // A null text compiles like an empty one, which fails only under check.
    if (!text) text = "";
    const size_t n = strlen(text);
    // Whatever the structure held belongs to the caller.
    expression->Head = expression->Tail = nullptr;
    expression->Count = 0;
    expression->Capacity = 0;
    expression->Program = nullptr;
    // Text keeps the original spelling, whitespace included; only the compact copy is compiled.
    expression->Text = static_cast<char*>(AllocateOrEnd(n + 1, kElementMemory));
    memcpy(expression->Text, text, n + 1);

    char* compact = static_cast<char*>(AllocateOrEnd(n + 1, kElementMemory));
    size_t length = 0;
    // All whitespace is dropped, so spaces never separate names: "x saferatio y" compiles as
    // "xsaferatioy", and "ch 1" as "ch1".
    for (size_t i = 0; i < n; ++i)
        if (!isspace(static_cast<unsigned char>(text[i]))) compact[length++] = text[i];
    compact[length] = '\0';

    int code;
    // The limit applies to the compact length.
    if (length > static_cast<size_t>(GSF_MAX_EXPRESSION_LENGTH)) {
        code = GSF_PARSE_TOO_LONG;
    } else {
        Compiler compiler(compact, static_cast<int>(length), expression, defines);
        code = compiler.Run();
    }
    free(compact);
    LinkElements(expression);
    if (code == 0 && check) code = CheckList(expression);
    // Built even after an error, from whatever elements were appended.
    expression->Program = BuildProgram(expression);
    return code;
}

// Heap version of GSFParseExpression: on any nonzero code the elements and the structure are freed
// and null is returned, with the code in *error when error is given.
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

// Releases the three blocks the structure owns and leaves the structure empty and reusable; the
// program's ops and value stack are part of its one block. The structure itself is not freed.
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

// One line per element, in list order; snprintf truncates anything beyond the 128-byte buffer.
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
            // Kinds 2 to 5 index typeLabels directly.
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

// Adds 0.5 before TruncToInt, while GSFValueTrue passes the value as it is: for 0.6 this converts
// 1.1 and GSFValueTrue converts 0.6.
int GSFValueHolds(float value) {
    return TruncToInt(static_cast<double>(value) + 0.5) != 0;
}

int GSFValueTrue(float value) {
    return TruncToInt(static_cast<double>(value)) != 0;
}

// ---------------------------------------------------------------------------
// Pixel records

namespace {

// Sets the fields both builders share and clears SkipPixel and PendingAncillary, into which the
// builders then OR pending bits. Channels stores the caller's pointer, and assignments to channels
// write through it.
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
        // A negative value means the grid is not loaded: the field is set to 0 and bit 1 << grid
        // is raised, which the evaluator tests before any read of that field.
        int value = FetchAncillaryIfLoaded(grid, latitude, longitude);
        float* field = AncillaryField(pixel, grid);
        if (value < 0) {
            *field = 0.0f;
            pixel->PendingAncillary |= 1 << grid;
        } else {
            *field = static_cast<float>(value);
        }
    }
    // Sunglint is derived here from the three angles; the Torvane builder takes it from the caller
    // instead.
    pixel->Sunglint = ComputeSunglint(solarZenith, viewingZenith, relativeAzimuth);
}

// Like GSFFeatureCreatePixel, but sunglint and three ancillary values come from the caller, and
// only terrain is fetched.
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
    // Without terrain data, terrain reads 0 and GSF_PENDING_TERRAIN_INIT is raised, so the
    // evaluator reports terrain as not initialized rather than as a missing grid.
    if (TerrainInitialized()) {
        pixel->TerrainType = static_cast<float>(FetchTerrain(latitude, longitude));
    } else {
        pixel->TerrainType = 0.0f;
        pixel->PendingAncillary |= GSF_PENDING_TERRAIN_INIT;
    }
}

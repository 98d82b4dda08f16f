// The expression language in process: what texts compile to, what lists
// evaluate to on a record, the record fields they change, and random texts
// under the sanitizers.  The fatal ends of evaluation and the ancillary
// grids are tested through the probe (gsf_lang_probe_test).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "GSFFeature.h"
#include "kolv_testing.h"

namespace {

// Tests the expression compiler and evaluator: GSFParseExpression turns a text into a postfix list
// of elements, and GSFEvaluateStack runs that list against a GSFFeaturePixel record. Elements can
// be operators, constants, channels, variables or registers, and the last three also have
// assignment-target forms. Scoped helpers own the C structures. Defines builds the command list of
// named sub-expressions that later texts inline, Compiled owns one parsed list, and Postfix
// renders a list as tokens so it can be compared as a string. The check argument makes the
// compiler reject lists that, run on a stack, would not leave exactly one value. Evaluation
// results are compared bit for bit.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Defines as the feature parameter file makes them: "name:text", each
// compiled with the check against the earlier ones.
class Defines {
public:
    // Every spec is expected to compile with code 0, and the failing spec is named in the message;
    // a failing spec is still appended, as Add always appends.
    explicit Defines(const std::vector<std::string>& specs = {}) {
        for (const std::string& spec : specs) EXPECT_EQ(Add(spec), 0) << spec;
    }
    // Condition may be null, because parseCondition returns nullptr when the text fails to
    // compile, so its elements are freed only when present; free(nullptr) is then a no-op.
    ~Defines() {
        for (CommandStruct* c = list_.Head; c;) {
            CommandStruct* next = c->Next;
            if (c->Condition) GSFFreeStackElements(c->Condition);
            free(c->Condition);
            free(c->Label);
            free(c);
            c = next;
        }
    }
    Defines(const Defines&) = delete;
    Defines& operator=(const Defines&) = delete;

    // The label is the text before the first colon, and the text after it is compiled with the
    // check against the list built so far. A define can therefore inline earlier defines but not
    // later ones. The parse error code is returned after the node has been linked in.
    int Add(const std::string& spec) {
        size_t colon = spec.find(':');
        CommandStruct* c = static_cast<CommandStruct*>(calloc(1, sizeof(CommandStruct)));
        c->Label = strdup(spec.substr(0, colon).c_str());
        int error = -1;
        c->Condition = parseCondition(spec.c_str() + colon + 1, &error, 1, &list_);
        // Appending at the tail keeps Head, Tail and Count consistent for the next parseCondition
        // call, which looks names up in this list.
        if (list_.Tail)
            list_.Tail->Next = c;
        else
            list_.Head = c;
        list_.Tail = c;
        ++list_.Count;
        return error;
    }
    const GSFCommandList* list() const { return &list_; }

private:
    GSFCommandList list_ = {};
};

// A compiled expression, freed with its scope.
struct Compiled {
    // Zeroed before parsing, so the destructor's free is given a well-formed structure whatever
    // code the parse returned.
    GSFStackStruct e = {};
    // Zero on success; otherwise a parse error code, which is also an index into ParseErrorMsgs.
    int code;
    Compiled(const std::string& text, int check, const Defines* defines = nullptr)
        : code(GSFParseExpression(text.c_str(), &e, check, defines ? defines->list() : nullptr)) {}
    ~Compiled() { GSFFreeStackElements(&e); }
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
};

// The list as tokens: constants as numbers, "ch2", variable names,
// "register3", a leading "&" for assignment targets, operator labels.
std::string Postfix(const GSFStackStruct& e) {
    // Walks the list through NextElement. Operator labels are taken from operatorLabels and
    // variable names from Variables, both indexed by the element's integer value. Constants are
    // printed with %.9g so every float shows exactly, for example 0.3f as 0.300000012.
    std::string out;
    int count = 0;
    for (const StackElement* el = e.Head; el; el = el->NextElement, ++count) {
        if (!out.empty()) out += ' ';
        const int v = el->ElementValue.Integer;
        char buffer[64];
        switch (el->ElementType) {
            case GSF_ELEMENT_OPERATOR:
                out += operatorLabels[v];
                break;
            case GSF_ELEMENT_CONSTANT:
                snprintf(buffer, sizeof buffer, "%.9g",
                         static_cast<double>(el->ElementValue.Constant));
                out += buffer;
                break;
            case GSF_ELEMENT_CHANNEL_LVALUE:
                out += '&';
                [[fallthrough]];
            case GSF_ELEMENT_CHANNEL:
                out += "ch" + std::to_string(v);
                break;
            case GSF_ELEMENT_LVALUE:
                out += '&';
                [[fallthrough]];
            case GSF_ELEMENT_VARIABLE:
                out += Variables[v];
                break;
            case GSF_ELEMENT_REGISTER_LVALUE:
                out += '&';
                [[fallthrough]];
            case GSF_ELEMENT_REGISTER:
                out += "register" + std::to_string(v);
                break;
            default:
                out += "?";
        }
    }
    // Besides being linked, the elements must lie in one contiguous block, so Tail has to be
    // Head[count - 1], and the linked count must match e.Count.
    EXPECT_EQ(count, e.Count);
    if (count > 0) {
        EXPECT_EQ(e.Tail, &e.Head[count - 1]);
    }
    return out;
}

struct CompileCase {
    const char* text;
    int check;
    std::vector<std::string> defines;
    int code;
    const char* postfix;  // null: not compared (a failed list)
};

TEST(ExpressionCompile, SplittingPrecedenceAndLeaves) {
    // The loosest operator splits first, so "ch1-ch2*ch3" splits at "-" into ch1 and ch2*ch3,
    // giving ch1 ch2 ch3 MUL SUB. Within one level the rightmost operator splits first, which
    // makes "ch1-ch2-ch3" left-associative: (ch1-ch2)-ch3.
    const CompileCase cases[] = {
        // Left-associative within a level, looser levels split first.
        {"ch1-ch2-ch3", 1, {}, 0, "ch1 ch2 SUB ch3 SUB"},
        {"ch1/ch2*ch3", 1, {}, 0, "ch1 ch2 DIV ch3 MUL"},
        {"ch1*ch2-ch3", 1, {}, 0, "ch1 ch2 MUL ch3 SUB"},
        {"ch1-ch2*ch3", 1, {}, 0, "ch1 ch2 ch3 MUL SUB"},
        {"(ch1-ch2)*ch3", 1, {}, 0, "ch1 ch2 SUB ch3 MUL"},
        {"ch1>2&&ch2<3||ch3", 1, {}, 0, "ch1 2 GREATERTHAN ch2 3 LESSTHAN AND ch3 OR"},
        {"ch1==ch2!=ch3", 1, {}, 0, "ch1 ch2 EQUAL ch3 NOTEQUAL"},
        {"ch1<=ch2>=ch3", 1, {}, 0, "ch1 ch2 LESSTHANOREQUAL ch3 GREATERTHANOREQUAL"},
        // Signs: after an operator character, after || and &&, at the start.
        {"2*-3", 1, {}, 0, "2 3 NEGATIVE MUL"},
        {"ch1<=-ch2", 1, {}, 0, "ch1 ch2 NEGATIVE LESSTHANOREQUAL"},
        {"ch1&&-ch2", 1, {}, 0, "ch1 ch2 NEGATIVE AND"},
        {"ch1||-ch2", 1, {}, 0, "ch1 ch2 NEGATIVE OR"},
        {"-ch1-ch2", 1, {}, 0, "ch1 NEGATIVE ch2 SUB"},
        {"ch1--ch2", 1, {}, 0, "ch1 ch2 NEGATIVE SUB"},
        {"ch1,-ch2", 0, {}, 0, "ch1 ch2 NEGATIVE COMMA"},
        // Exponents are part of constants.
        {"1e-5", 1, {}, 0, "9.99999975e-06"},
        {"2.5E-1-ch1", 1, {}, 0, "0.25 ch1 SUB"},
        {"ch1e-5", 1, {}, 4, nullptr},
        // Assignment and equality.
        {"lat==sz", 1, {}, 0, "lat sz EQUAL"},
        {"lat=sz==1", 1, {}, 0, "&lat sz 1 EQUAL SET_VARIABLE"},
        {"lat=sz=1", 1, {}, 5, nullptr},
        {"lat=1,sz=2", 1, {}, 3, nullptr},
        {"lat=1,sz=2", 0, {}, 0, "&lat 1 SET_VARIABLE &sz 2 SET_VARIABLE COMMA"},
        {"(lat=1)+(sz=2)", 1, {}, 5, nullptr},
        {"(lat=1)+(sz=2)", 0, {}, 0, "&lat 1 SET_VARIABLE &sz 2 SET_VARIABLE ADD"},
        {"ch1<=2", 1, {}, 0, "ch1 2 LESSTHANOREQUAL"},
        {"ch2=ch1*2", 1, {}, 0, "&ch2 ch1 2 MUL SET_VARIABLE"},
        {"register3=saferatio(ch1,ch2)", 1, {}, 0, "&register3 ch1 ch2 COMMA RATIO SET_VARIABLE"},
        // Parentheses.
        {"((ch1))", 1, {}, 0, "ch1"},
        {"(ch1)*(ch2)", 1, {}, 0, "ch1 ch2 MUL"},
        {"(ch1", 1, {}, 1, nullptr},
        {"ch1)", 1, {}, 2, nullptr},
        {"ch1+(ch2", 0, {}, 1, nullptr},
        {"(ch1)(ch2)", 0, {}, 4, nullptr},
        // Empty texts, unknown leaves.
        {"", 1, {}, 3, nullptr},
        {"", 0, {}, 0, ""},
        {"   ", 1, {}, 3, nullptr},
        {"foo", 1, {}, 4, nullptr},
        {"ch1+foo", 0, {}, 4, nullptr},
        // Names: variables and prefixes in any case, defines exactly.
        {"CH3", 1, {}, 0, "ch3"},
        {"Lat", 1, {}, 0, "lat"},
        {"LATITUDE+Solar_Zenith", 1, {}, 0, "latitude solar_zenith ADD"},
        {"REGISTER2", 1, {}, 0, "register2"},
        {"ch", 1, {}, 0, "ch0"},
        {"register21", 1, {}, 0, "register21"},
        {"ndvi>0.3",
         1,
         {"ndvi:(ch2-ch1)/(ch2+ch1)"},
         0,
         "ch2 ch1 SUB ch2 ch1 ADD DIV 0.300000012 GREATERTHAN"},
        {"NDVI", 1, {"ndvi:(ch2-ch1)/(ch2+ch1)"}, 4, nullptr},
        {"lat", 1, {"lat:ch1"}, 0, "ch1"},
        {"a+b", 1, {"a:ch1", "b:a*2"}, 0, "ch1 ch1 2 MUL ADD"},
        // White space anywhere, also inside names.
        {" c h 1 +\t2\n", 1, {}, 0, "ch1 2 ADD"},
        {"ch1 saferatio ch2", 1, {}, 0, "ch1 ch2 RATIO"},
        // Functions: at the start, followed by their parenthesised arguments.
        {"pow(ch1,2)", 1, {}, 0, "ch1 2 COMMA POW"},
        {"hue(1,2,3)", 1, {}, 0, "1 2 COMMA 3 COMMA HUE"},
        {"log10(ch1)+log(ch2)", 1, {}, 0, "ch1 LOG10 ch2 LOG ADD"},
        {"atan2(ch1,ch2)*tan(ch3)", 1, {}, 0, "ch1 ch2 COMMA ATAN ch3 TAN MUL"},
        {"sqrt(length2(ch1,ch2))", 1, {}, 0, "ch1 ch2 COMMA LENGTH2 SQRT"},
        {"sin ch1", 1, {}, 4, nullptr},
        {"skip_pixel", 1, {}, 0, "SKIP_PIXEL"},
        {"saferatio(4,1)", 1, {}, 0, "4 1 COMMA RATIO"},
        {"sin()", 1, {}, 0, "0 SIN"},
        // Constants keep the permissive reading: "e" and "." are 0, "1e" 1.
        {"e", 1, {}, 0, "0"},
        {".", 1, {}, 0, "0"},
        {"1e", 1, {}, 0, "1"},
        {"1.2.3", 1, {}, 4, nullptr},
        {"0x10", 1, {}, 4, nullptr},
        {"inf", 1, {}, 4, nullptr},
    };
    for (const CompileCase& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "' check " + std::to_string(c.check));
        // A fresh Defines for each case keeps one case's names from leaking into the next.
        Defines defines(c.defines);
        Compiled x(c.text, c.check, &defines);
        EXPECT_EQ(x.code, c.code);
        if (c.postfix) {
            EXPECT_EQ(Postfix(x.e), c.postfix);
        }
        // The source text is kept verbatim in e.Text even when compilation fails.
        EXPECT_STREQ(x.e.Text, c.text);
    }
}

// Behaviour decided where the literal splitting rules misread a text or let
// a broken list through.
TEST(ExpressionCompile, DecidedReadings) {
    // With the check on, "ch1&&skip_pixel" fails, presumably because skip_pixel pushes no value,
    // while "x: Register 3 " still names register3 since blanks and case are ignored. Only an
    // alias whose whole text is a register may be an assignment target; "x:register3*2" may only
    // be read.
    const CompileCase cases[] = {
        // The check simulates the stack: no operator may run short.
        {"value(1,2)+sin(3,4)", 1, {}, 3, nullptr},
        {"value(1,2)+sin(3,4)", 0, {}, 0, "1 2 COMMA VAL 3 4 COMMA SIN ADD"},
        {"ch1+", 1, {}, 3, nullptr},
        {"ch1,ch2", 1, {}, 3, nullptr},
        {"ch1&&skip_pixel", 1, {}, 3, nullptr},
        // Prefix operators split only at the start of their text.
        {"!-1", 1, {}, 0, "1 NEGATIVE NOT"},
        {"--2", 1, {}, 0, "2 NEGATIVE NEGATIVE"},
        {"-!ch1", 1, {}, 0, "ch1 NOT NEGATIVE"},
        // saferatio right after an operator character is a prefix function.
        {"2*saferatio(4,1)", 1, {}, 0, "2 4 1 COMMA RATIO MUL"},
        {"(saferatio(4,1))", 1, {}, 0, "4 1 COMMA RATIO"},
        {"ch1+saferatio(ch2,ch3)", 1, {}, 0, "ch1 ch2 ch3 COMMA RATIO ADD"},
        // "+" after a digit and "e" is an exponent sign.
        {"1e+5", 1, {}, 0, "100000"},
        {"1E+5*2", 1, {}, 0, "100000 2 MUL"},
        {"1e5+5", 1, {}, 0, "100000 5 ADD"},
        {"e+5", 1, {}, 0, "0 5 ADD"},
        // Registers: "register" and digits only; aliases only of that form.
        {"register3x", 1, {}, 4, nullptr},
        {"register", 1, {}, 0, "register0"},
        {"x=2", 1, {"x:register3"}, 0, "&register3 2 SET_VARIABLE"},
        {"x+1", 1, {"x: Register 3 "}, 0, "register3 1 ADD"},
        {"x", 1, {"x:register3*2"}, 0, "register3 2 MUL"},
        {"x=2", 1, {"x:register3*2"}, 4, nullptr},
        {"x=2", 0, {"x:lat"}, 4, nullptr},
        // The left side of "=" is one target, with or without the check.
        {"5=lat", 0, {}, 4, nullptr},
        {"lat+sz=3", 0, {}, 4, nullptr},
        {"=5", 0, {}, 4, nullptr},
        {"-lat=5", 0, {}, 4, nullptr},
        {"skip_pixel=1", 0, {}, 4, nullptr},
        {"(lat,sz)=1", 0, {}, 4, nullptr},
        {"lat=sz=1", 0, {}, 5, nullptr},
        {"(lat=sz)=1", 0, {}, 5, nullptr},
        {"(lat)=1", 1, {}, 0, "&lat 1 SET_VARIABLE"},
        {"ch3=1", 1, {}, 0, "&ch3 1 SET_VARIABLE"},
    };
    for (const CompileCase& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "' check " + std::to_string(c.check));
        Defines defines(c.defines);
        Compiled x(c.text, c.check, &defines);
        EXPECT_EQ(x.code, c.code);
        if (c.postfix) {
            EXPECT_EQ(Postfix(x.e), c.postfix);
        }
    }
}

// d0 is ch1 ch1 ADD, 3 elements. Each later define is two copies of its predecessor plus ADD, so
// d1 has 7 elements and d17 has 2^19 - 1 = 524287.
TEST(ExpressionCompile, InlinedDefinesStopAtTheElementLimit) {
    // Each define doubles its predecessor: d<k> holds 2^(k+2) - 1 elements.
    Defines defines;
    ASSERT_EQ(defines.Add("d0:ch1+ch1"), 0);
    // When d18 fails, the loop still increments k once more before its test stops it, so the
    // failing index is k - 1.
    int k = 1, code = 0;
    for (; k < 30 && code == 0; ++k)
        code = defines.Add("d" + std::to_string(k) + ":d" + std::to_string(k - 1) + "+d" +
                           std::to_string(k - 1));
    EXPECT_EQ(code, GSF_PARSE_TOO_LONG);
    EXPECT_EQ(k - 1, 18);  // 2^20 - 1 elements would pass the limit
    EXPECT_STREQ(ParseErrorMsgs[code], "expression too long");
    // The last define that passed still expands in full when a text uses it.
    Compiled x("d17", 1, &defines);
    EXPECT_EQ(x.code, 0);
    EXPECT_EQ(x.e.Count, (1 << 19) - 1);
}

TEST(ExpressionCompile, LongTextsCompileAndEvaluate) {
    // Far beyond the 240 characters of a parameter file line, and deeper
    // than a recursive parser could go on the machine stack.
    const int terms = 4000;
    // "1+1+...+1" with 4000 terms must evaluate to exactly 4000, and does so in float because
    // every partial sum is a small integer.
    std::string sum = "1";
    for (int i = 1; i < terms; ++i) sum += "+1";
    std::string nested = std::string(terms, '(') + "ch1" + std::string(terms, ')') + "*2";
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "ch1,";
    wide += "ch1";
    GSFFeaturePixel pixel = {};
    float channel = 3.0f;
    pixel.Channels = &channel;
    pixel.numChannels = 1;
    Compiled a(sum, 1);
    ASSERT_EQ(a.code, 0);
    EXPECT_EQ(GSFEvaluateStack(&a.e, &pixel), float(terms));
    Compiled b(nested, 1);
    ASSERT_EQ(b.code, 0);
    // Parentheses leave no elements of their own, so 4000 nested pairs reduce to ch1 2 MUL; with
    // ch1 = 3 that gives 6.
    EXPECT_EQ(Postfix(b.e), "ch1 2 MUL");
    EXPECT_EQ(GSFEvaluateStack(&b.e, &pixel), 6.0f);
    // 301 pending values: more than a fixed stack of 200 would hold.
    Compiled c(wide, 0);
    // The wide list leaves 301 values, which only check 0 accepts; evaluation returns the bottom
    // one, ch1 = 3.
    ASSERT_EQ(c.code, 0);
    EXPECT_EQ(GSFEvaluateStack(&c.e, &pixel), 3.0f);
}

TEST(ExpressionCompile, MegabyteTextsEndWithinASecond) {
    const size_t mb = size_t(1) << 20;
    std::string sum = "1";
    while (sum.size() < mb) sum += "+1";
    struct Case {
        const char* name;
        std::string text;
        int code;
    } cases[] = {
        {"minus signs", std::string(mb, '-') + "ch1", GSF_PARSE_TOO_LONG},
        {"nested parentheses", std::string(mb / 2, '(') + "ch1" + std::string(mb / 2, ')'),
         GSF_PARSE_TOO_LONG},
        {"a long sum", sum, GSF_PARSE_TOO_LONG},
        {"unbalanced", std::string(mb, '('), GSF_PARSE_TOO_LONG},
        // White space does not count.
        {"blanks around a short text", std::string(mb, ' ') + "ch1 + 1" + std::string(mb, '\t'),
         0},
        // The longest text taken, and one character more.
        {"longest constant", std::string(GSF_MAX_EXPRESSION_LENGTH, '1'), 0},
        {"one more", std::string(GSF_MAX_EXPRESSION_LENGTH + 1, '1'), GSF_PARSE_TOO_LONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case has to finish in under a second, whether it compiles or hits
        // GSF_PARSE_TOO_LONG.
        const auto start = std::chrono::steady_clock::now();
        Compiled x(c.text, 1);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(x.code, c.code);
        EXPECT_LT(took.count(), 1.0);
        // Comparing a char pointer with std::string compares the contents, so this checks that the
        // whole megabyte text was stored.
        EXPECT_EQ(x.e.Text, c.text);  // the text is kept whole either way
    }
}

// ---------------------------------------------------------------------------
// Evaluation

// A record with six channels (the sixth NaN) and every variable distinct.
struct Record {
    // Channels 1 to 5 hold their own numbers, so results are easy to trace, and ch6 is NaN. Every
    // variable has a different value, so a name mapped to the wrong field changes the result.
    float channels[6] = {1, 2, 3, 4, 5, kNaN};
    GSFFeaturePixel pixel = {};
    Record() {
        pixel.Channels = channels;
        pixel.numChannels = 6;
        pixel.OlsonEcosystem = 3;
        pixel.IGBPEcosystem = 4;
        pixel.WaterPercentage = 50;
        pixel.TerrainType = 7;
        pixel.SolarZenithAngle = 30;
        pixel.ViewingZenithAngle = 20;
        pixel.RelativeAzimuthAngle = 10;
        pixel.Sunglint = 84;
        pixel.Latitude = 61;
        pixel.Longitude = -20;
        pixel.JulianDay = 100;
        pixel.Year = 2020;
        pixel.Class = 2;
    }
};

// On a compile failure the test has already failed at the EXPECT, and NaN is returned without
// evaluating anything.
float Evaluate(const std::string& text, GSFFeaturePixel* pixel, int check = 1) {
    Compiled x(text, check);
    EXPECT_EQ(x.code, 0) << text;
    if (x.code != 0) return kNaN;
    return GSFEvaluateStack(&x.e, pixel);
}

bool SameFloat(float a, float b) {
    // Any two NaNs match through a != a; everything else is compared byte by byte, so 0.0f and
    // -0.0f count as different, unlike with ==.
    return (a != a && b != b) || memcmp(&a, &b, sizeof a) == 0;
}

TEST(ExpressionEvaluate, EveryOperator) {
    // Rounds a double result to float, for operators the evaluator computes in double.
    auto d2f = [](double v) { return static_cast<float>(v); };
    struct Case {
        const char* text;
        float expected;  // compared bit for bit (any NaN matches NaN)
    } cases[] = {
        {"(ch2-ch1)/(ch2+ch1)", 1.0f / 3.0f},
        {"ch1-ch2-ch3", -4},
        {"2*-3", -6},
        {"-ch1-ch2", -3},
        {"ch5*ch4/ch3", 20.0f / 3.0f},
        {"1/0", kInf},
        {"-1/0", -kInf},
        {"0/0", kNaN},
        {"saferatio(4,1)", 2},
        {"ch4 saferatio ch1", 2},
        {"2*saferatio(4,1)", 4},
        {"saferatio(1,-1)", kInf},
        // Logic and comparisons give 1 or 0; NaN is non-zero, and compares
        // false except with "!=".
        {"0||0", 0},
        {"0||-2", 1},
        {"ch6||0", 1},
        {"2&&3", 1},
        {"0&&1", 0},
        {"ch6&&1", 1},
        {"!0", 1},
        {"!2", 0},
        {"!ch6", 0},
        {"!-1", 0},
        {"--2", 2},
        {"ch6==ch6", 0},
        {"ch6!=ch6", 1},
        {"ch6<1", 0},
        {"ch6<=1", 0},
        {"ch6>1", 0},
        {"ch6>=1", 0},
        {"ch1==1", 1},
        {"ch1!=1", 0},
        {"ch1<ch2", 1},
        {"ch2<=ch2", 1},
        {"ch2>ch2", 0},
        {"ch2>=ch3", 0},
        // Colour functions.
        {"hue(1,1,1)", -1},
        {"hue(1,0,0)", 0},
        {"hue(0,1,0)", 120},
        {"hue(0,0,1)", 240},
        {"hue(1,0,1)", 300},
        {"hue(ch3,ch2,ch1)", 30},
        {"saturation(0,0,0)", 0},
        {"saturation(2,1,1)", 0.5f},
        {"value(1,3,2)", 3},
        {"value(-1,-3,-2)", -1},
        {"length2(3,4)", 25},
        {"length3(1,2,2)", 9},
        // Double precision rounded to float, and single-precision functions.
        {"pow(2,0.5)", d2f(std::pow(2.0, 0.5))},
        {"pow(ch3,ch2)", 9},
        {"pow(-8,1/3)", kNaN},
        {"atan2(0.36,3)", d2f(std::atan2(double(0.36f), 3.0))},
        {"atan2(1,0)", d2f(std::atan2(1.0, 0.0))},
        {"deg2rad(1.37)", d2f(double(1.37f) * 0.017453293)},
        {"deg2rad(180)", d2f(180.0 * 0.017453293)},
        {"sqrt(2)", std::sqrt(2.0f)},
        {"sqrt(-1)", kNaN},
        {"tan(1)", std::tan(1.0f)},
        {"cos(1)", std::cos(1.0f)},
        {"sin(1)", std::sin(1.0f)},
        {"log10(1000)", 3},
        {"log(ch3)", std::log(3.0f)},
        {"log(0)", -kInf},
        {"exp(1)", std::exp(1.0f)},
        // Constants.
        {"1e-5", 1e-5f},
        {"1e+5", 100000},
        {"1.5E+2", 150},
        {"e", 0},
        {"1e", 1},
        {"16777217", 16777216},
        {"1e39", kInf},
        // Variables by every name.
        {"class", 2},
        {"sz+solar_zenith", 60},
        {"vz+viewing_zenith", 40},
        {"az+azimuth", 20},
        {"sg+sunglint", 168},
        {"lat+latitude", 122},
        {"lon+longitude", -40},
        {"olson_eco", 3},
        {"igbp_eco", 4},
        {"percent_water", 50},
        {"terrain", 7},
        {"julian_day", 100},
        {"year", 2020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Record r;
        float v = Evaluate(c.text, &r.pixel);
        // Worked example "hue(ch3,ch2,ch1)" is hue(3,2,1): red is the maximum, so 60 * (g - b) /
        // (max - min) = 60 * 1 / 2 = 30. "16777217" reads as 16777216 because a float has a 24-bit
        // significand, and "1e39" is above the float range, so it gives infinity.
        EXPECT_TRUE(SameFloat(v, c.expected)) << v << " expected " << c.expected;
        // No operator other than skip_pixel may set the skip flag.
        EXPECT_EQ(r.pixel.SkipPixel, 0);
    }
}

TEST(ExpressionEvaluate, ListsThatLeaveOtherThanOneValue) {
    Record r;
    // An empty list gives 0; otherwise the bottom of the stack.
    EXPECT_EQ(Evaluate("", &r.pixel, 0), 0.0f);
    EXPECT_EQ(Evaluate(",", &r.pixel, 0), 0.0f);
    EXPECT_EQ(Evaluate("ch3,ch4", &r.pixel, 0), 3.0f);
    EXPECT_EQ(Evaluate("lat=1,sz=2", &r.pixel, 0), 1.0f);
    EXPECT_EQ(r.pixel.Latitude, 1.0f);
    EXPECT_EQ(r.pixel.SolarZenithAngle, 2.0f);
    // A target that is not the left operand of its "=" is read as a value,
    // and the "=" that finds no target stores nothing.
    Record t;
    // The pending (1,2) values are left beneath lat's value, 61, which is returned unchanged, and
    // Latitude keeps 61.
    EXPECT_EQ(Evaluate("lat=(1,2)", &t.pixel, 0), 61.0f);
    EXPECT_EQ(t.pixel.Latitude, 61.0f);
    EXPECT_EQ(Evaluate("ch2=(ch4,ch5)", &t.pixel, 0), 2.0f);
    EXPECT_EQ(t.channels[1], 2.0f);
    EXPECT_EQ(t.channels[3], 4.0f);
    EXPECT_EQ(t.channels[4], 5.0f);
    // Channel 401 and register 1 stay apart whatever the values.
    float many[401] = {};
    GSFFeaturePixel p = {};
    p.Channels = many;
    p.numChannels = 401;
    EXPECT_EQ(Evaluate("ch401=7", &p), 7.0f);
    EXPECT_EQ(many[400], 7.0f);
    EXPECT_EQ(p.Registers[0], 0.0f);
    EXPECT_EQ(Evaluate("register1=9", &p), 9.0f);
    EXPECT_EQ(many[400], 7.0f);
    EXPECT_EQ(p.Registers[0], 9.0f);
}

TEST(ExpressionEvaluate, AssignmentsChangeTheRecordAndTheCallersChannels) {
    Record r;
    EXPECT_EQ(Evaluate("lat=5", &r.pixel), 5.0f);
    EXPECT_EQ(r.pixel.Latitude, 5.0f);
    // ch1 * 2 + ch5 = 1 * 2 + 5 = 7, written into r.channels[1]; the pixel points at the caller's
    // array, so the caller sees the change.
    EXPECT_EQ(Evaluate("ch2=ch1*2+ch5", &r.pixel), 7.0f);
    EXPECT_EQ(r.channels[1], 7.0f);
    EXPECT_EQ(r.channels[0], 1.0f);
    EXPECT_EQ(Evaluate("class=sz==30", &r.pixel), 1.0f);
    EXPECT_EQ(r.pixel.Class, 1.0f);
    // terrain becomes 7 because ch2 still holds the 7 assigned above; the checks in this test
    // build on each other in order.
    EXPECT_EQ(Evaluate("terrain=ch2", &r.pixel), 7.0f);
    EXPECT_EQ(r.pixel.TerrainType, 7.0f);
    for (const char* name : {"olson_eco", "igbp_eco", "percent_water", "year", "julian_day",
                             "longitude", "azimuth", "viewing_zenith", "sunglint"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Evaluate(std::string(name) + "=-3", &r.pixel), -3.0f);
        EXPECT_EQ(Evaluate(name, &r.pixel), -3.0f);
    }

    // Registers keep their values from one expression to the next.
    EXPECT_EQ(Evaluate("register3=7", &r.pixel), 7.0f);
    EXPECT_EQ(Evaluate("register3+1", &r.pixel), 8.0f);
    // register3 still holds 7 from above, so through the alias x = x*2 stores 14 into
    // Registers[2].
    Defines alias({"x:register3"});
    Compiled store("x=x*2", 1, &alias);
    ASSERT_EQ(store.code, 0);
    EXPECT_EQ(GSFEvaluateStack(&store.e, &r.pixel), 14.0f);
    EXPECT_EQ(r.pixel.Registers[2], 14.0f);

    // skip_pixel ends the evaluation with 0; the next evaluation clears it.
    Compiled skip("lat=99,skip_pixel", 0);
    ASSERT_EQ(skip.code, 0);
    // "lat=99" runs before skip_pixel stops the list, so earlier assignments stay done even though
    // the result is 0.
    EXPECT_EQ(GSFEvaluateStack(&skip.e, &r.pixel), 0.0f);
    EXPECT_EQ(r.pixel.SkipPixel, 1);
    EXPECT_EQ(r.pixel.Latitude, 99.0f);
    // Evaluating skip_pixel on its own sets the flag again; only an evaluation that does not reach
    // skip_pixel clears it.
    EXPECT_EQ(Evaluate("skip_pixel", &r.pixel), 0.0f);
    EXPECT_EQ(r.pixel.SkipPixel, 1);
    EXPECT_EQ(Evaluate("ch1", &r.pixel), 1.0f);
    EXPECT_EQ(r.pixel.SkipPixel, 0);

    // One compiled list serves any number of records.
    Compiled ndvi("(ch2-ch1)/(ch2+ch1)>0.3&&lat>60", 1);
    Record north, south;
    south.pixel.Latitude = 10;
    // north has lat 61 and NDVI (2-1)/(2+1) = 0.333, above 0.3, so the result is 1; south fails
    // the latitude test and gives 0.
    EXPECT_EQ(GSFEvaluateStack(&ndvi.e, &north.pixel), 1.0f);
    EXPECT_EQ(GSFEvaluateStack(&ndvi.e, &south.pixel), 0.0f);
}

TEST(ExpressionEvaluate, TruthForTheCallers) {
    struct Case {
        float v;
        int holds, isTrue;
    } cases[] = {
        {0.0f, 0, 0},  {0.4f, 0, 0},  {0.6f, 1, 0},   {1.0f, 1, 1},        {-0.4f, 0, 0},
        {-1.0f, 0, 1}, {-1.6f, 1, 1}, {2.9f, 1, 1},   {kNaN, 1, 1},        {kInf, 1, 1},
        {-kInf, 1, 1}, {1e30f, 1, 1}, {-1e30f, 1, 1}, {0.49999997f, 0, 0},
    };
    // The table pins both predicates, including NaN and both infinities, which count as holding
    // and as true. It also pins the float just below 0.5, which must not hold, and -1.0, which is
    // true without holding.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(GSFValueHolds(c.v), c.holds);
        EXPECT_EQ(GSFValueTrue(c.v), c.isTrue);
    }
}

// ---------------------------------------------------------------------------
// Structures, dump and records

TEST(ExpressionStructure, DumpFormat) {
    Compiled x("lat=ch1+register2*2.5-sz", 1);
    Compiled y("register4=!(ch3 saferatio 1)", 1);
    ASSERT_EQ(x.code, 0);
    ASSERT_EQ(y.code, 0);
    // printStack writes one line per element, in list order: kind, then the index or the constant
    // in %f form, and for operators the label and the source symbol.
    std::string out = kolv_test::Captured([&] {
        printStack(&x.e);
        printStack(&y.e);
    });
    EXPECT_EQ(out,
              "LVALUE 9\nCHAN 1\nREG 2\nCON 2.500000\nOPER MUL *\nOPER ADD +\nVAR 1\n"
              "OPER SUB -\nOPER SET_VARIABLE =\n"
              "REG_LVALUE 4\nCHAN 3\nCON 1.000000\nOPER RATIO saferatio\nOPER NOT !\n"
              "OPER SET_VARIABLE =\n");
    Compiled z("ch2=1", 1);
    EXPECT_EQ(kolv_test::Captured([&] { printStack(&z.e); }),
              "CHAN_LVALUE 2\nCON 1.000000\nOPER SET_VARIABLE =\n");
}

TEST(ExpressionStructure, LifecycleAndParseCondition) {
    GSFStackStruct e = {};
    EXPECT_EQ(GSFParseExpression("  ch1 + 1 ", &e, 1, nullptr), 0);
    EXPECT_STREQ(e.Text, "  ch1 + 1 ");
    EXPECT_EQ(e.Count, 3);
    // Freeing resets all four fields to null or zero, which is what lets the same structure be
    // compiled again below.
    GSFFreeStackElements(&e);
    EXPECT_EQ(e.Head, nullptr);
    EXPECT_EQ(e.Tail, nullptr);
    EXPECT_EQ(e.Count, 0);
    EXPECT_EQ(e.Text, nullptr);
    // The structure compiles again after being freed.
    EXPECT_EQ(GSFParseExpression("ch1*ch1", &e, 1, nullptr), 0);
    GSFFeaturePixel pixel = {};
    float channel = 3.0f;
    pixel.Channels = &channel;
    pixel.numChannels = 1;
    EXPECT_EQ(GSFEvaluateStack(&e, &pixel), 9.0f);
    GSFFreeStackElements(&e);

    int error = -1;
    // parseCondition allocates the structure itself: the caller frees its elements and then the
    // structure. On failure it returns nullptr and writes the error code.
    GSFStackStruct* ok = parseCondition("lat > 60", &error, 1, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_STREQ(ok->Text, "lat > 60");
    GSFFreeStackElements(ok);
    free(ok);
    EXPECT_EQ(parseCondition("lat > ", &error, 1, nullptr), nullptr);
    EXPECT_EQ(error, GSF_PARSE_SYNTAX_ERROR);
    EXPECT_EQ(parseCondition("(lat", &error, 0, nullptr), nullptr);
    EXPECT_EQ(error, GSF_PARSE_MISSING_RIGHT_PARENTHESIS);
}

TEST(PixelRecord, CreateFillsTheFieldsAndKeepsRegisters) {
    float channels[3] = {1, 2, 3};
    GSFFeaturePixel pixel = {};
    pixel.Registers[4] = 11.0f;
    pixel.ClassWeights[7] = 0.5f;
    pixel.SkipPixel = 1;
    // Latitude 91 lies outside every grid: 255, and no grid is needed.
    GSFFeatureCreatePixel(4, 5, 6, 7, channels, 3, 91.0f, 10.0f, 30.0f, 20.0f, 0.0f, 123, 2021,
                          &pixel);
    EXPECT_EQ(pixel.Class, 4.0f);
    EXPECT_EQ(pixel.ElementaryClass, 5);
    EXPECT_EQ(pixel.BoxIndex, 6);
    EXPECT_EQ(pixel.Priority, 7);
    EXPECT_EQ(pixel.Channels, channels);
    EXPECT_EQ(pixel.numChannels, 3);
    EXPECT_EQ(pixel.Latitude, 91.0f);
    EXPECT_EQ(pixel.Longitude, 10.0f);
    EXPECT_EQ(pixel.SolarZenithAngle, 30.0f);
    EXPECT_EQ(pixel.ViewingZenithAngle, 20.0f);
    EXPECT_EQ(pixel.RelativeAzimuthAngle, 0.0f);
    EXPECT_EQ(pixel.JulianDay, 123.0f);
    EXPECT_EQ(pixel.Year, 2021.0f);
    EXPECT_EQ(pixel.SkipPixel, 0);
    EXPECT_EQ(pixel.PendingAncillary, 0);
    for (float v :
         {pixel.OlsonEcosystem, pixel.IGBPEcosystem, pixel.WaterPercentage, pixel.TerrainType})
        EXPECT_EQ(v, 255.0f);
    EXPECT_EQ(pixel.Sunglint, ComputeSunglint(30.0f, 20.0f, 0.0f));
    EXPECT_NEAR(pixel.Sunglint, 84.09f, 0.01f);
    EXPECT_EQ(pixel.Registers[4], 11.0f);
    EXPECT_EQ(pixel.ClassWeights[7], 0.5f);
    // The four ancillary fields are each 255, so their sum is 4 * 255 = 1020.
    EXPECT_EQ(Evaluate("olson_eco+igbp_eco+percent_water+terrain", &pixel), 1020.0f);
}

// ---------------------------------------------------------------------------
// Random texts

TEST(ExpressionRandom, TokenSoupCompilesAndRuns) {
    // Tokens are concatenated without separators, so neighbours fuse: "ch1" followed by "2" reads
    // as ch12, and "register20" followed by "2" reads as register202. This is why the reachability
    // test below is needed.
    const char* const tokens[] = {
        "ch1",      "ch2",    "ch3",  "lat",        "SZ",    "register1", "register20",
        "2",        "0.5",    "1e-3", "1e+2",       "e",     ".",         "+",
        "-",        "*",      "/",    "saferatio",  "(",     ")",         ",",
        "=",        "==",     "!=",   "<",          "<=",    ">",         ">=",
        "&&",       "||",     "!",    "pow(",       "sqrt(", "hue(",      "value(",
        "length3(", "atan2(", "log(", "skip_pixel", " ",     "x",         "y",
    };
    const int numTokens = sizeof tokens / sizeof tokens[0];
    Defines defines({"x:register2", "y:(ch1-ch2)/2"});
    // A fixed seed makes every run draw the same 10000 texts.
    std::mt19937 random(20261214);
    int compiled = 0, evaluated = 0;
    // 4000 channels make most fused channel numbers reachable. Their values run from -2 to 4 (c %
    // 7 - 2), which includes zero and negatives for division, logarithms and pow.
    float channels[4000];
    for (int trial = 0; trial < 10000; ++trial) {
        std::string text;
        const int n = 1 + static_cast<int>(random() % 14);
        for (int k = 0; k < n; ++k) text += tokens[random() % numTokens];
        const int check = static_cast<int>(random() % 2);
        Compiled x(text, check, &defines);
        // Any code outside 0 to GSF_NUM_PARSE_ERRORS - 1 would index past ParseErrorMsgs.
        ASSERT_GE(x.code, 0);
        ASSERT_LT(x.code, GSF_NUM_PARSE_ERRORS);
        if (x.code != 0) continue;
        ++compiled;
        // Wrapping a text that compiled in parentheses changes nothing (but
        // for blanks alone: "()" is the constant 0, as "sin()" is sin(0)).
        if (x.e.Count > 0) {
            Compiled wrapped("(" + text + ")", check, &defines);
            EXPECT_EQ(wrapped.code, 0) << text;
            EXPECT_EQ(Postfix(wrapped.e), Postfix(x.e)) << text;
        }
        // Evaluate only what cannot end the program: lists that pass the
        // check, and reach channels and registers that exist.
        Compiled checked(text, 1, &defines);
        if (checked.code != 0) continue;
        bool reachable = true;
        for (const StackElement* el = x.e.Head; el; el = el->NextElement) {
            const int kind = el->ElementType, v = el->ElementValue.Integer;
            if ((kind == GSF_ELEMENT_CHANNEL || kind == GSF_ELEMENT_CHANNEL_LVALUE) &&
                (v < 1 || v > 4000))
                reachable = false;
            if ((kind == GSF_ELEMENT_REGISTER || kind == GSF_ELEMENT_REGISTER_LVALUE) &&
                (v < 1 || v > GSF_FEATURE_NUM_REGISTERS))
                reachable = false;
        }
        if (!reachable) continue;
        // The channels are reset before each evaluation, because assignments in the text overwrite
        // them.
        for (int c = 0; c < 4000; ++c) channels[c] = static_cast<float>(c % 7) - 2.0f;
        GSFFeaturePixel pixel = {};
        pixel.Channels = channels;
        pixel.numChannels = 4000;
        pixel.Latitude = 45.0f;
        float first = GSFEvaluateStack(&x.e, &pixel);
        // Checked lists leave one value: compiled either way they agree.
        for (int c = 0; c < 4000; ++c) channels[c] = static_cast<float>(c % 7) - 2.0f;
        GSFFeaturePixel again = {};
        again.Channels = channels;
        again.numChannels = 4000;
        again.Latitude = 45.0f;
        // Since a checked list leaves one value, the list compiled with the random check must give
        // the same value, bit for bit.
        EXPECT_TRUE(SameFloat(GSFEvaluateStack(&checked.e, &again), first)) << text;
        ++evaluated;
    }
    // The soup is rich enough to reach evaluation often.
    EXPECT_GT(compiled, 800);
    EXPECT_GT(evaluated, 300);
}

// What a reader may leave out of a pixel record: an expression of
// constants, channels and operators reads only the channels; one that is a
// channel alone is that channel's value.
TEST(ExpressionInspection, ChannelsOnlyAndSingleChannel) {
    struct Case {
        const char* text;
        int channelsOnly, single;
    } cases[] = {
        {"ch3", 1, 3},
        {"(ch3)", 1, 3},
        {"ch12", 1, 12},
        {"ch2-ch1", 1, 0},
        {"sqrt(ch1)*2+log(ch2)", 1, 0},
        {"hue(ch1,ch2,ch3)", 1, 0},
        {"7", 1, 0},
        {"", 1, 0},
        {"-ch1", 1, 0},
        {"ch1+0*sunglint", 0, 0},
        {"latitude", 0, 0},
        {"olson_eco", 0, 0},
        {"class", 0, 0},
        {"ch1=2", 0, 0},
        {"skip_pixel", 0, 0},
        {"ch0", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Check 0 lets "" and "skip_pixel" compile so that they can be inspected.
        Compiled e(c.text, 0);
        EXPECT_EQ(GSFStackReadsOnlyChannels(&e.e), c.channelsOnly);
        EXPECT_EQ(GSFStackSingleChannel(&e.e), c.single);
    }
    // A null list is treated as the empty list: it reads only channels and is no single channel.
    EXPECT_EQ(GSFStackReadsOnlyChannels(nullptr), 1);
    EXPECT_EQ(GSFStackSingleChannel(nullptr), 0);
}

}  // namespace

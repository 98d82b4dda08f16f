// Mask programs: compiling program text into a chain of statements, linking
// the if/else structure into true and false successors, running a program on
// a pixel record, and the class weights and class filters of masks.
//
// A program is compiled once when its mask is read and run once per pixel;
// running it follows successor links and evaluates precompiled expressions,
// so it allocates nothing.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GSFFeatureInternal.h"
#include "GSFInternal.h"
#include "GSFMask.h"

// Indexed by statement type, so the entries must stay in the order of the statement-type defines;
// LabelOf guards any index outside the table.
const char* const GSFProgramStatementLabels[GSF_NUM_STATEMENT_TYPES] = {
    "OTHER_STATEMENT",
    "IF_STATEMENT",
    "ELSE_STATEMENT",
    "ENDIF_STATEMENT",
    "WEIGHT_STATEMENT",
    "THEN_STATEMENT",
    "ELSE_THEN_STATEMENT (implied)",
    "BEGIN_STATEMENT",
    "END_STATEMENT",
    "IF_END_STATEMENT",
    "ELSE_IF_END_STATEMENT",
    "END_ELSE_STATEMENT",
    "IMPLIED_ENDIF_STATEMENT",
    "RETURN_STATEMENT",
    "nop",
};

namespace {

// Gives the text of a compiled expression, or an empty string when there is no expression or text,
// so messages and printers can show any statement.
const char* TextOf(const GSFStackStruct* e) {
    return e && e->Text ? e->Text : "";
}

const char* LabelOf(int type) {
    return type >= 0 && type < GSF_NUM_STATEMENT_TYPES ? GSFProgramStatementLabels[type] : "";
}

// Releases the expression and class list (their elements, then the stacks) and then the statement
// itself; successor links are not followed, so the caller walks the chain.
void FreeStatement(GSFProgramStatement* s) {
    for (GSFStackStruct* e : {s->Expression, s->ClassList}) {
        if (!e) continue;
        GSFFreeStackElements(e);
        free(e);
    }
    free(s);
}

// The first word of a text as "%s" reads it: from the first non-blank
// character up to the next white space.  `end` receives the position after
// the word; an empty word means the text is blank.
std::string FirstWord(const char* text, const char** end) {
    const char* p = text;
    while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    while (*p && !isspace(static_cast<unsigned char>(*p))) ++p;
    if (end) *end = p;
    return std::string(start, p);
}

bool IsBlank(const char* text) {
    for (; *text; ++text)
        if (!isspace(static_cast<unsigned char>(*text))) return false;
    return true;
}

bool Is(const std::string& word, const char* keyword) {
    return strcasecmp(word.c_str(), keyword) == 0;
}

// The text after a word and the one character that separates it from what
// follows (nothing when the word ends the text).
const char* AfterWord(const char* wordEnd) {
    // For "else  if (a)" the rest starts " if (a)"; FirstWord skips that remaining blank again
    // when the rest is looked at.
    return *wordEnd ? wordEnd + 1 : wordEnd;
}

// ---------------------------------------------------------------------------
// Compiling

class Compiler {
public:
    // Statements are numbered from 1 in the order they are added; a compile that stops early
    // leaves its partial chain to the destructor.
    Compiler(int mode, const GSFCommandList* defines) : mode_(mode), defines_(defines) {}

    // False after the messages of the first error.
    bool Line(const GSFProgramLine* line) {
        // The line number is kept only for the messages of Fail.
        const char* text = line->Text ? line->Text : "";
        lineNumber_ = line->LineNumber;
        const char* end = nullptr;
        std::string word = FirstWord(text, &end);
        // A blank line holds no statement.
        if (word.empty()) return true;
        // An else line first closes the true branch with an implied endif, then adds the else. A
        // bare else opens a block else (ELSE_THEN); otherwise the rest is a one-line if or
        // statement, e.g. "else x" gives IMPLIED_ENDIF, ELSE, OTHER.
        if (Is(word, "else")) {
            Add(IMPLIED_ENDIF_STATEMENT);
            Add(ELSE_STATEMENT);
            if (IsBlank(end)) {
                Add(ELSE_THEN_STATEMENT);
                return true;
            }
            return IfOrStatement(AfterWord(end), true);
        }
        return IfOrStatement(text, false);
    }

    // Hands the statements over to the caller.
    GSFProgramStatement* Take() {
        // Clearing first_ keeps the destructor from freeing statements the caller now owns.
        GSFProgramStatement* first = first_;
        first_ = last_ = nullptr;
        return first;
    }

    // Frees the partial chain when Line failed before Take, which is how GSFCompileProgram leaves
    // nothing allocated on an error.
    ~Compiler() { GSFFeatureFreeProgram(first_); }

private:
    void Add(int type) {
        // Each new statement becomes the fall-through successor of the last one (see
        // addProgamStatement).
        last_ = addProgamStatement(last_, type, number_++);
        if (!first_) first_ = last_;
    }

    GSFStackStruct* Compile(const char* text, int check, int* error) {
        return parseCondition(text, error, check, defines_);
    }

    bool Fail(const char* line, const std::string& message) {
        FeatureError(FeatureFormat("line %d: %s\n", lineNumber_, line));
        FeatureError(message);
        return false;
    }

    // An if line, or the statement of a line (the rest of an else line is
    // taken the same way: `nested` says the statement stands on a line of an
    // else).
    bool IfOrStatement(const char* line, bool nested) {
        std::string word = FirstWord(line, nullptr);
        if (!Is(word, "if")) return Statement(line, line, nested);
        // The first '(' of the line opens the condition, and the depth count finds its matching
        // ')', so "if ((a)+(b)) x" takes "((a)+(b))" with the outer parentheses.
        const char* open = strchr(line, '(');
        if (!open) return Fail(line, "parse error: Missing start Parenthesis in if condition\n");
        const char* close = nullptr;
        int depth = 0;
        for (const char* p = open; *p; ++p) {
            if (*p == '(') ++depth;
            if (*p == ')' && --depth == 0) {
                close = p;
                break;
            }
        }
        if (!close) return Fail(line, "parse error: Missing end Parenthesis in if condition\n");
        Add(IF_STATEMENT);
        std::string condition(open, close + 1);
        int error = 0;
        last_->Expression = Compile(condition.c_str(), 1, &error);
        if (!last_->Expression)
            return Fail(line, FeatureFormat("If condition parse error: %s\n", ParseErrorMsgs[error]));
        const char* rest = close + 1;
        if (IsBlank(rest)) return Fail(line, "if syntax errror: Missing then or statement\n");
        // Blanks are dropped before the comparison, so "then" in any case with blanks around it
        // opens a block; any other text after the condition is the statement of a one-line if.
        std::string squeezed;
        for (const char* p = rest; *p; ++p)
            if (!isspace(static_cast<unsigned char>(*p))) squeezed += *p;
        if (Is(squeezed, "then")) {
            Add(THEN_STATEMENT);
            return true;
        }
        return Statement(line, rest, true);
    }

    // One statement.  `line` is what messages show; `nested` marks the
    // statement of a one-line if or else, which must leave a statement behind
    // even when it is an ignored weightclasses, so the following line keeps
    // its meaning.
    bool Statement(const char* line, const char* statement, bool nested) {
        const char* end = nullptr;
        std::string word = FirstWord(statement, &end);
        // Only the first word is matched, case-insensitively; a line that starts with no keyword
        // is compiled as an expression statement.
        if (Is(word, "endif")) {
            Add(ENDIF_STATEMENT);
        } else if (Is(word, "weightclasses")) {
            return Weight(line, AfterWord(end), nested);
        } else if (Is(word, "begin")) {
            Add(BEGIN_STATEMENT);
        } else if (Is(word, "end")) {
            Add(END_STATEMENT);
        } else if (Is(word, "return")) {
            Add(RETURN_STATEMENT);
        } else {
            Add(OTHER_STATEMENT);
            int error = 0;
            last_->Expression = Compile(statement, 1, &error);
            if (!last_->Expression)
                return Fail(line, FeatureFormat("statement parse error: %s\n", ParseErrorMsgs[error]));
        }
        return true;
    }

    bool Weight(const char* line, const char* rest, bool nested) {
        // At top level an ignored weightclasses adds nothing. After a one-line if or else, the NOP
        // gives the if a statement to skip, so the next line is not taken as that statement.
        if (mode_ == GSF_POSTPROCESS_PROGRAM) {
            FeaturePrint("weightclasses found in postprocess... ignored\n");
            if (nested) Add(NOP_STATEMENT);
            return true;
        }
        // The first colon splits the text: "weightclasses 2,5: a*0.5" gives the class list "2,5"
        // (compiled with check 0) and the value " a*0.5" (check 1).
        const char* colon = strchr(rest, ':');
        if (!colon) {
            Fail(line, "Error: missing colon in weightclasses\n");
            FeatureError(
                "Usage: weightclasses  <class list separated by commas>:<weight value "
                "expression>\n");
            return false;
        }
        Add(WEIGHT_STATEMENT);
        std::string classes(rest, colon);
        int error = 0;
        last_->ClassList = Compile(classes.c_str(), 0, &error);
        if (!last_->ClassList)
            return Fail(line, FeatureFormat("ClassList parse error: %s\n", ParseErrorMsgs[error]));
        last_->Expression = Compile(colon + 1, 1, &error);
        if (!last_->Expression)
            return Fail(line, FeatureFormat("Weight value parse error: %s\n", ParseErrorMsgs[error]));
        return true;
    }

    int mode_;
    const GSFCommandList* defines_;
    GSFProgramStatement* first_ = nullptr;
    GSFProgramStatement* last_ = nullptr;
    int number_ = 1;
    int lineNumber_ = 0;
};

// ---------------------------------------------------------------------------
// Linking

bool LinkError(const char* first, const char* second = nullptr) {
    FeatureError(first);
    if (second) FeatureError(second);
    return false;
}

// Points both successors of every ELSE_IF_END on top of the pending stack at
// `target` and takes them off.
void CloseElseIfs(std::vector<GSFProgramStatement*>& pending, int& elseIfCount,
                  GSFProgramStatement* target) {
    // Only the ELSE_IF_END entries at the top are closed; an if or implied endif below them stops
    // the loop.
    while (!pending.empty() && pending.back()->StatementType == ELSE_IF_END_STATEMENT) {
        GSFProgramStatement* e = pending.back();
        pending.pop_back();
        e->TrueNext = e->FalseNext = target;
        --elseIfCount;
    }
}

// Links the if/else structure; false after the messages of the first error.
// The pending stack grows as deep as the nesting needs.
bool Link(GSFProgramStatement* first) {
    // Example: "if (a) then / x / else / y / endif" compiles to IF1 THEN2 OTHER3 IMPLIED_ENDIF4
    // ELSE5 ELSE_THEN6 OTHER7 ENDIF8. IF1 is pushed at THEN2. ELSE5 pops it, sets its false
    // successor to 5 and pushes 4. ENDIF8 pops 4 and points both its successors at 8, so the true
    // branch runs 2, 3, 4 and then jumps over the else part.
    std::vector<GSFProgramStatement*> pending;
    int elseIfCount = 0;
    GSFProgramStatement* last = nullptr;
    // Walks Next, the compilation order, not the successors it rewrites.
    for (GSFProgramStatement* s = first; s; s = s->Next) {
        last = s;
        switch (s->StatementType) {
        case IF_STATEMENT: {
            std::string condition = FeatureFormat("If: %s\n", TextOf(s->Expression));
            GSFProgramStatement* t = s->Next;
            if (!t)
                return LinkError(condition.c_str(),
                                 "If error: missing statement or block following if\n");
            s->TrueNext = t;
            // A block if waits on the stack until its else or endif sets its false successor.
            if (t->StatementType == THEN_STATEMENT) {
                pending.push_back(s);
                break;
            }
            // In a one-line if, u is the statement after the if's single statement; that statement
            // already falls through to u from addProgamStatement.
            GSFProgramStatement* u = t->Next;
            if (!u)
                return LinkError(condition.c_str(),
                                 "If error: missing statement or block following single line "
                                 "if\n");
            // u is also where any pending else-if chain rejoins.
            CloseElseIfs(pending, elseIfCount, u);
            // When an else follows, the if stays pending for that ELSE (which pops it), and its
            // false successor skips the implied endif to land on the ELSE.
            if (u->StatementType == IMPLIED_ENDIF_STATEMENT) {
                if (!u->Next)
                    return LinkError(condition.c_str(),
                                     "If error: missing statement or block following single "
                                     "line if (implied endif)\n");
                pending.push_back(s);
                s->FalseNext = u->Next;
            } else {
                s->FalseNext = u;
            }
            break;
        }
        // An else pops the if it belongs to; an implied endif or else-if end on top means the else
        // has no if.
        case ELSE_STATEMENT: {
            if (pending.empty()) return LinkError("Else error: Missing If before endif\n");
            if (pending.back()->StatementType != IF_STATEMENT)
                return LinkError("Else error: missing if statement before else\n");
            pending.back()->FalseNext = s;
            pending.pop_back();
            GSFProgramStatement* x = s->Next;
            if (!x) return LinkError("Else error: missing statement after else\n");
            // p is the implied endif added in front of this else; it ends the true branch and must
            // jump past the else part.
            GSFProgramStatement* p = s->Previous;
            // A block else or an else if leaves p pending until an endif or the end of the inner
            // if. For an else if, p becomes an ELSE_IF_END, counted in elseIfCount.
            if (x->StatementType == ELSE_THEN_STATEMENT || x->StatementType == IF_STATEMENT) {
                if (x->StatementType == IF_STATEMENT) {
                    p->StatementType = ELSE_IF_END_STATEMENT;
                    ++elseIfCount;
                }
                pending.push_back(p);
            } else {
                if (!x->Next) return LinkError("Else error: missing secondary statement after else\n");
                // One-line else: the true branch jumps to what follows the else's single
                // statement.
                p->TrueNext = p->FalseNext = x->Next;
                CloseElseIfs(pending, elseIfCount, x->Next);
            }
            break;
        }
        case ENDIF_STATEMENT: {
            if (pending.empty()) return LinkError("Endif error: Missing If or Else before endif\n");
            GSFProgramStatement* e = pending.back();
            pending.pop_back();
            // For a block if without an else this is its false successor. For an implied endif
            // both successors are set, so the true branch lands on the endif.
            e->FalseNext = s;
            if (e->StatementType == IMPLIED_ENDIF_STATEMENT) e->TrueNext = s;
            CloseElseIfs(pending, elseIfCount, s);
            break;
        }
        default:
            break;
        }
    }
    // Else-if ends still pending when the text ends are pointed at the last statement.
    CloseElseIfs(pending, elseIfCount, last);
    // Any entry left is an if or else that no endif closed.
    if (!pending.empty()) {
        FeatureError(FeatureFormat("Stack Processing Error: programStackPtr %d elseifCount %d\n",
                                   static_cast<int>(pending.size()), elseIfCount));
        FeatureError("Missing Endif\n");
        for (auto it = pending.rbegin(); it != pending.rend(); ++it) printProgramLine(*it, 1);
        return false;
    }
    if (elseIfCount > 0) FeatureError("error: unmatched else if block\n");
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Statements and programs

GSFProgramStatement* addProgamStatement(GSFProgramStatement* previous, int type, int number) {
    // calloc leaves the expression, class list and all links null; an allocation failure ends the
    // program through FeatureFail.
    GSFProgramStatement* s =
        static_cast<GSFProgramStatement*>(calloc(1, sizeof(GSFProgramStatement)));
    if (!s) FeatureFail("addProgamStatement: cannot allocate Program\n");
    s->StatementNumber = number;
    s->StatementType = type;
    if (previous) {
        // Both branches of the previous statement fall through to the new one until Link redirects
        // them.
        previous->Next = previous->TrueNext = previous->FalseNext = s;
        s->Previous = previous;
    }
    return s;
}

int GSFCompileProgram(const GSFProgramLine* text, int mode, const GSFCommandList* defines,
                      GSFProgramStatement** program) {
    *program = nullptr;
    // The first bad line stops the loop, and returning lets the compiler's destructor free what
    // was built.
    Compiler compiler(mode, defines);
    for (const GSFProgramLine* line = text; line; line = line->Next)
        if (!compiler.Line(line)) return -1;
    GSFProgramStatement* first = compiler.Take();
    // A blank text gives no statements: nothing is linked, and the result is 0 with a null
    // program.
    if (first && !Link(first)) {
        GSFFeatureFreeProgram(first);
        return -1;
    }
    *program = first;
    return 0;
}

GSFProgramStatement* compileProgramText(const GSFProgramLine* text, int mode,
                                        const GSFCommandList* defines) {
    GSFProgramStatement* program = nullptr;
    // For callers that cannot go on after a bad text: any compile or link error ends the program
    // with status -1.
    if (GSFCompileProgram(text, mode, defines, &program) != 0) EndProgram(-1);
    return program;
}

void setupProgramLogic(GSFProgramStatement* first) {
    if (!Link(first)) EndProgram(-1);
}

// Follows Next, the chain that owns the statements, so each is freed once even where successors
// share a target.
void GSFFeatureFreeProgram(GSFProgramStatement* program) {
    while (program) {
        GSFProgramStatement* next = program->Next;
        FreeStatement(program);
        program = next;
    }
}

// Returns 0 when a null successor is reached or a return runs. Returns 1 when an evaluation sets
// SkipPixel; the pixel's Class is then 0. Returns -1 after the message of a broken weight or if
// statement.
int executeProgram(GSFProgramStatement* first, GSFFeaturePixel* pixel) {
    for (GSFProgramStatement* s = first; s;) {
        switch (s->StatementType) {
        case WEIGHT_STATEMENT: {
            if (!s->ClassList) {
                FeatureError("executeProgram: weightclasses error: missing class list\n");
                return -1;
            }
            if (!s->Expression) {
                FeatureError("executeProgram: weightclasses error: missing value\n");
                return -1;
            }
            // The value is evaluated once and given to every class in the list.
            float value = GSFEvaluateStack(s->Expression, pixel);
            if (pixel->SkipPixel) {
                FeatureError(
                    "executeProgram: invalid statement error:\nskip_pixel statement cannot be "
                    "used in a weightclasses\n");
                return -1;
            }
            setClassWeights(pixel, s->ClassList, value);
            s = s->TrueNext;
            break;
        }
        case RETURN_STATEMENT:
            return 0;
        default:
            // Any statement with an expression picks its successor by the truth of the value. Link
            // never splits the successors of a plain statement, so there only the evaluation's
            // effects on the pixel matter.
            if (s->Expression) {
                float value = GSFEvaluateStack(s->Expression, pixel);
                if (pixel->SkipPixel) {
                    pixel->Class = 0.0f;
                    return 1;
                }
                s = GSFValueTrue(value) ? s->TrueNext : s->FalseNext;
            } else if (s->StatementType == IF_STATEMENT) {
                FeatureError("executeProgram: If error: missing statement\n");
                return -1;
            } else {
                // Statements without an expression (then, else, endif, begin, end, nop and the
                // like) pass on through TrueNext.
                s = s->TrueNext;
            }
            break;
        }
    }
    return 0;
}

int GSFPreProcessPixel(GSFMaskParameters* parameters, GSFFeaturePixel* pixel) {
    // Without a program the pixel is left as it is and 0 is returned.
    if (!parameters->PreProcessProgram) return 0;
    int result = executeProgram(parameters->PreProcessProgram, pixel);
    if (result < 0) FeatureError("GSFPreProcessPixel: Error occurred during execution of program\n");
    return result;
}

int GSFPostProcessPixel(GSFMaskParameters* parameters, GSFFeaturePixel* pixel) {
    if (!parameters->PostProcessProgram) return 0;
    int result = executeProgram(parameters->PostProcessProgram, pixel);
    if (result < 0)
        FeatureError("GSFPostProcessPixel: Error occurred during execution of program\n");
    return result;
}

// ---------------------------------------------------------------------------
// Class weights and class filters

void GSFFeatureClearClassWeights(GSFFeaturePixel* pixel, float value) {
    for (float& w : pixel->ClassWeights) w = value;
}

void GSFFeatureSetClassWeight(GSFFeaturePixel* pixel, int classNumber, float value) {
    // Class numbers come from user text: one outside the table names no class.
    if (classNumber < 0 || classNumber >= GSF_FEATURE_NUM_CLASSES) return;
    pixel->ClassWeights[classNumber] = value;
}

void setClassWeights(GSFFeaturePixel* pixel, const GSFStackStruct* classList, float value) {
    if (!classList) return;
    for (const StackElement* e = classList->Head; e; e = e->NextElement) {
        // Only constant elements name classes; every other element of the compiled list is
        // skipped.
        if (e->ElementType != GSF_ELEMENT_CONSTANT) continue;
        // The constant gets 0.5 added before TruncToInt turns it into a class number; a number
        // outside the weight table is ignored by GSFFeatureSetClassWeight.
        int classNumber = TruncToInt(static_cast<double>(e->ElementValue.Constant) + 0.5);
        GSFFeatureSetClassWeight(pixel, classNumber, value);
    }
}

void GSFFeaturePreClassificationFilter(GSFMaskParameters* parameters, GSFFeaturePixel* pixel) {
    // Each filter whose condition holds zeroes the weights of the classes in its Action list. The
    // filters run independently, so a class zeroed by one stays zero; a filter without a condition
    // does nothing.
    for (const CommandStruct* c = parameters->PreClassFilters.Head; c; c = c->Next) {
        if (!c->Condition || !GSFValueTrue(GSFEvaluateStack(c->Condition, pixel))) continue;
        setClassWeights(pixel, c->Action, 0.0f);
    }
}

void GSFFeaturePostClassificationFilter(GSFMaskParameters* parameters, GSFFeaturePixel* pixel) {
    // The actions are expressions run for their effect on the pixel; a filter without a condition
    // or action does nothing.
    for (const CommandStruct* c = parameters->PostClassFilters.Head; c; c = c->Next) {
        if (!c->Condition || !GSFValueTrue(GSFEvaluateStack(c->Condition, pixel))) continue;
        if (!c->Action) continue;
        GSFEvaluateStack(c->Action, pixel);
        // Once an action sets SkipPixel, the pixel gets Class 0 and no later filter runs.
        if (pixel->SkipPixel) {
            pixel->Class = 0.0f;
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Printers

void printProgramText(const GSFProgramLine* text) {
    int k = 1;
    // Lines are numbered by position from 1, not by their LineNumber.
    for (const GSFProgramLine* line = text; line; line = line->Next, ++k)
        FeaturePrint(FeatureFormat("%5d: %s\n", k, line->Text ? line->Text : ""));
}

void printProgramLine(const GSFProgramStatement* statement, int successors) {
    std::string line =
        FeatureFormat("%d: %s ", statement->StatementNumber, LabelOf(statement->StatementType));
    if (statement->ClassList) line += FeatureFormat("%s  ", TextOf(statement->ClassList));
    if (statement->Expression) line += TextOf(statement->Expression);
    line += "\n";
    // A missing successor prints as 0, which no statement has, since numbering starts at 1.
    if (successors) {
        const GSFProgramStatement* t = statement->TrueNext;
        const GSFProgramStatement* f = statement->FalseNext;
        line += "  ";
        line += FeatureFormat("T -> %d    ", t ? t->StatementNumber : 0);
        line += FeatureFormat("F -> %d\n", f ? f->StatementNumber : 0);
    }
    FeaturePrint(line);
}

void printProgram(const GSFProgramStatement* first, int successors) {
    for (const GSFProgramStatement* s = first; s; s = s->Next) printProgramLine(s, successors);
}

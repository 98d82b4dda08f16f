// What every tool shares around the option parser: the help text and the
// conversions of option values to numbers.
#ifndef KOLV_TOOL_H
#define KOLV_TOOL_H

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <vector>

// One line of a help text block: the option as typed with its value
// placeholder ("-i <filename>", "-h") and its one-line description.
struct KOLV_HelpLine {
    const char* option;
    const char* text;
};

// A tool's help text.  Written as
//   Program: <program>
//   <empty line>
//   [Arguments:  <lines>  <empty line>]
//   Options:
//     <option>   <text>       (text starting at `column`, counted from 1)
//   [<empty line>  Description:  <lines, each indented by two blanks>]
struct KOLV_HelpText {
    const char* program;
    std::vector<KOLV_HelpLine> arguments;  // optional block before the options
    std::vector<KOLV_HelpLine> options;
    std::vector<const char*> description;  // no Description block when empty
    int column = 28;
};

// Writes the help text to `stream`.
void KOLV_WriteHelp(FILE* stream, const KOLV_HelpText& help);

// Writes the help text on the standard error stream and ends the program with
// `status` (1 for every tool but the comparison programs).
[[noreturn]] void KOLV_ShowHelp(const KOLV_HelpText& help, int status = 1);

// Where the value of one option letter goes: the value text itself, true for
// a flag, a number converted as KOLV_StringToInt / KOLV_StringToDouble do, or
// nowhere (a letter that is accepted and ignored).
class KOLV_Option {
public:
    KOLV_Option(char letter, const char** text) : mLetter(letter), mKind(Text), mTarget(text) {}
    KOLV_Option(char letter, char** text) : mLetter(letter), mKind(MutableText), mTarget(text) {}
    KOLV_Option(char letter, bool* flag) : mLetter(letter), mKind(Flag), mTarget(flag) {}
    KOLV_Option(char letter, int* number) : mLetter(letter), mKind(Int), mTarget(number) {}
    KOLV_Option(char letter, float* number) : mLetter(letter), mKind(Float), mTarget(number) {}
    KOLV_Option(char letter, std::nullptr_t) : mLetter(letter), mKind(Ignored), mTarget(nullptr) {}

    char Letter() const { return mLetter; }
    void Store(char* value) const;

private:
    enum Kind { Text, MutableText, Flag, Int, Float, Ignored };
    char mLetter;
    Kind mKind;
    void* mTarget;
};

// From here on, an allocation failure that nothing in the program catches
// ends the run with "Error: Not enough memory in <program>" on the standard
// error stream and status 1 (standard output flushed first), as the
// program's other failures end, never with an abort.  KOLV_ReadOptions sets
// it up with the help text's program name (see KOLV_StartTool).
void KOLV_EndOnMemoryFailure(const char* program);

// What a tool sets up before it opens a file: any closed standard stream is
// opened on /dev/null (so that no output file takes its number), the
// standard output is checked when the run ends (a write that failed gives
// "Error: cannot write the standard output: <reason>" on the standard error
// and status 1 for a run that was ending with 0), and the memory handler
// above.  The tool frame calls it before anything else of every tool runs,
// under the name the tool was started by; KOLV_ReadOptions names the
// program again as its help text does.
void KOLV_StartTool(const char* program);

// Reads every option of the command line with KOLV_Getopt and `optstring`,
// storing each value where its letter's entry of `options` says.  A letter of
// `optstring` without an entry (-h among them) writes the help text and ends
// the program.  An entry whose letter is 0 binds nothing.
void KOLV_ReadOptions(int argc, char** argv, const char* optstring,
                      std::initializer_list<KOLV_Option> options, const KOLV_HelpText& help);

// atoi with defined results: leading white space, an optional sign and
// decimal digits; 0 when there are none; values beyond int saturate.
int KOLV_StringToInt(const char* text);

// atof: strtod's result (infinity for values beyond double); 0 for no number.
double KOLV_StringToDouble(const char* text);

// A value holding two numbers ("<min> <max>"): the first converted from the
// start, the second from where the first conversion stopped; a missing second
// number reads as 0.
void KOLV_StringToTwoInts(const char* text, int* first, int* second);
void KOLV_StringToTwoDoubles(const char* text, double* first, double* second);

// Ends writing a file: flushes and closes stream and reports a failed write
// ("Error: Could not write to %s\n") or close ("Error: Could not close file
// %s\n") on the standard error stream.  True when all went well.
bool KOLV_FinishWriting(FILE* stream, const char* path);

// Float to int with defined results for every value from data: truncation
// toward zero, NaN gives 0, values beyond int saturate.
int KOLV_FloatToInt(double value);

#endif

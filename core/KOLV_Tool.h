// What every tool shares around the option parser: the help text and the
// conversions of option values to numbers.
#ifndef KOLV_TOOL_H
#define KOLV_TOOL_H

#include <cstdio>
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

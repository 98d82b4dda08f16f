// The option parser of the tools and the list splitter for list-valued options.
//
// The parser joins every argument after the program name into one line, with
// single blanks between them, and cuts that line at each dash that starts a
// word and is followed by a letter of the option string.  An option's value is
// everything from the third character after its dash (the character right
// after the letter is skipped) up to the blank before the next option, so one
// value may hold several words ("-i a.bin b.bin") and negative numbers.  A dash
// inside a word is an ordinary character, so hyphenated file names and dates
// pass through whole.  The parser never reports an error: words before the
// first option are dropped, and a missing value is the empty text.
#ifndef KOLV_GETOPT_H
#define KOLV_GETOPT_H

#include <string>
#include <vector>

// Parser state, alive for the whole run.  glBuffer holds the joined line; it is
// allocated once, never moved and never freed, because every option value
// points into it.
extern char* glBuffer;
extern std::vector<char> glOpts;   // option letters, in command-line order
extern std::vector<char*> glArgs;  // value of each option, same order
extern int glCurArg;               // index of the next option to hand out

// Returns the next option letter and stores its value through `value`, or
// returns 0 (leaving `value` untouched) when no option is left.  Only the first
// call reads argc, argv and the option string; later calls ignore them.  The
// ':' characters of the option string are passed over: every option has a
// value text, and a flag simply ignores it.
int KOLV_Getopt(int argc, char* const* argv, const char* optstring, char** value);

// Builds glBuffer, glOpts and glArgs.  Called by the first KOLV_Getopt.
void KOLV_GetoptPreprocess(int argc, char* const* argv, const char* optstring);

// The character after `position` when `position` holds '-' and the next
// character is a letter of the option string (never ':' and never the
// string's terminator); otherwise 0.
int KOLV_MatchOption(const char* position, const char* optstring);

// Appends the tokens of `text` to `list` (which is not cleared).  Blank, tab,
// newline, ',', '{' and '}' separate tokens, so "a b", "a,b" and "{a, b}" are
// the same list.  Tokens of any length are kept whole.
void KOLV_Partition(const char* text, std::vector<std::string>& list);

#endif

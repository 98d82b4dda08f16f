// Helpers shared by the sources of feature files and their parameter
// blocks; not for the library's users.
#ifndef KOLV_GSF_FEATURE_INTERNAL_H
#define KOLV_GSF_FEATURE_INTERNAL_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "GSFFeature.h"

std::string FeatureFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Through printError (with no stale system error) or printInfo.
void FeatureError(const std::string& text);
void FeaturePrint(const std::string& text);
// FeatureError, then the end of the program with -1.
[[noreturn]] void FeatureFail(const std::string& text);

// A new copy of a text; null stays null.
char* FeatureCopyText(const char* text);
// The date of a new block, from the library's clock.
char* FeatureDateNow();
// Starts a block afresh (whatever it held is not freed): identifier,
// version "1.2", the date now, the default seed, everything else empty.
void FeatureStartBlock(GSFFeatureParameters* block);

// Before a feature file or mask record replaces an existing file: with the
// prompt on, asks on the standard input (the whole answer line is taken) and
// ends the program with -1 unless the answer begins with 'y' or 'Y'.
void FeatureAskOverwrite(const char* path);

// The item layer's checked reads, for the mask records: a count of entries
// that take at least `least` bytes each (checked against the bytes left,
// "<function>: invalid <item> <n>" otherwise), a command list item (as
// GSFReadCommand or GSFReadList, with the count checked the same way), and
// the bytes left in a regular file (-1 when unknown).
int32_t FeatureReadCount(FILE* stream, const char* function, const char* item, long long least);
void FeatureReadCommands(FILE* stream, GSFCommandList* list, int check,
                         const GSFCommandList* defines, const char* function, const char* item);
long long FeatureBytesLeft(FILE* stream);

// The text lines of parameter files: one whole line of any length (false at
// the end of the file; a last line without line end is read), and the label
// of a text after its colon (what stands between double quotes when it
// holds one).
bool FeatureReadLine(FILE* in, std::string* line);
// After the last line: a read error is not the end of the file.  It prints
// "cannot read <what> <path>" with the system's reason and ends the program
// with -1, like the readers' other failures.
void FeatureFailOnReadError(FILE* in, const char* what, const char* path);
std::string FeatureLabelRule(const std::string& text);

// The words of a parameter-file line: the keyword (its first word), the text
// from the second character after the keyword (empty for a keyword alone)
// and the second word.  False for a blank line or a comment.
struct FeatureLineWords {
    std::string keyword;
    std::string rest;
    std::string second;
};
bool FeatureSplitLine(const std::string& line, FeatureLineWords* words);

// What the parameter-file readers share: the line being read with its words,
// failing on that line, and compiling an expression on it.
class FeatureLineReader {
protected:
    // Takes the line and its words; false for a blank line or a comment.
    bool TakeLine(const std::string& line, int number);
    // "line %d: %s" with the line, then the message; ends the program (-1).
    [[noreturn]] void LineFail(const std::string& message) const;
    // The text compiled with the defines; a failure ends the program after
    // the line and `second`, a format that takes the parse message.
    GSFStackStruct* CompileOnLine(const std::string& text, int check,
                                  const GSFCommandList* defines, const char* second) const;

    std::string line_, keyword_, rest_, second_;
    int number_ = 0;
};

#endif

#include "KOLV_Tool.h"

#include <climits>
#include <cmath>
#include <cerrno>
#include <cstdlib>

#include "KOLV_Getopt.h"
#include "KOLV_ProgramStart.h"

namespace {

void WriteBlock(FILE* stream, const std::vector<KOLV_HelpLine>& lines, int column) {
    for (const KOLV_HelpLine& line : lines) {
        int used = std::fprintf(stream, "  %s", line.option ? line.option : "");
        // Pad to the description column, with at least one blank.
        int pad = column - 1 - used;
        if (pad < 1) pad = 1;
        std::fprintf(stream, "%*s%s\n", pad, "", line.text ? line.text : "");
    }
}

int ClampToInt(long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

namespace {

// The tools' memory message, formed without the heap.
struct MemoryMessage {
    explicit MemoryMessage(const char* program) {
        std::snprintf(text, sizeof text, "Error: Not enough memory in %s", program ? program : "");
    }
    char text[512];
};

}  // namespace

void KOLV_EndOnMemoryFailure(const char* program) {
    KOLV_EndOnMemoryFailureWith(stderr, MemoryMessage(program).text, 1);
}

void KOLV_StartTool(const char* program) {
    KOLV_StartProgram(stderr, MemoryMessage(program).text, 1);
}

namespace {

// Before anything else of a tool runs (its static objects, the help text it
// builds before its options are read): the standard streams, the check of
// the standard output and the memory handler, under the name the tool was
// started by; KOLV_ReadOptions sets the help text's name again.  Nothing here
// takes memory from the heap: the first allocation of the run may be the one
// that fails.
__attribute__((constructor(101))) void StartEveryTool() {
    KOLV_StartTool(program_invocation_short_name);
}

}  // namespace

void KOLV_Option::Store(char* value) const {
    switch (mKind) {
        case Text:
            *static_cast<const char**>(mTarget) = value;
            break;
        case MutableText:
            *static_cast<char**>(mTarget) = value;
            break;
        case Flag:
            *static_cast<bool*>(mTarget) = true;
            break;
        case Int:
            *static_cast<int*>(mTarget) = KOLV_StringToInt(value);
            break;
        case Float:
            *static_cast<float*>(mTarget) = static_cast<float>(KOLV_StringToDouble(value));
            break;
        case Ignored:
            break;
    }
}

void KOLV_ReadOptions(int argc, char** argv, const char* optstring,
                      std::initializer_list<KOLV_Option> options, const KOLV_HelpText& help) {
    // The start is made before main; the memory message names the program as
    // its help text does.
    KOLV_EndOnMemoryFailure(help.program);
    char* value = nullptr;
    int letter;
    while ((letter = KOLV_Getopt(argc, argv, optstring, &value)) > 1) {
        const KOLV_Option* found = nullptr;
        for (const KOLV_Option& option : options)
            if (static_cast<unsigned char>(option.Letter()) == letter) found = &option;
        if (!found) KOLV_ShowHelp(help);
        found->Store(value);
    }
}

void KOLV_WriteHelp(FILE* stream, const KOLV_HelpText& help) {
    std::fprintf(stream, "Program: %s\n\n", help.program ? help.program : "");
    if (!help.arguments.empty()) {
        std::fprintf(stream, "Arguments:\n");
        WriteBlock(stream, help.arguments, help.column);
        std::fprintf(stream, "\n");
    }
    std::fprintf(stream, "Options:\n");
    WriteBlock(stream, help.options, help.column);
    if (!help.description.empty()) {
        std::fprintf(stream, "\nDescription:\n");
        for (const char* line : help.description) std::fprintf(stream, "  %s\n", line);
    }
}

void KOLV_ShowHelp(const KOLV_HelpText& help, int status) {
    KOLV_FlushStandardOutput();
    KOLV_WriteHelp(stderr, help);
    std::exit(status);
}

int KOLV_StringToInt(const char* text) {
    if (!text) return 0;
    return ClampToInt(std::strtol(text, nullptr, 10));
}

double KOLV_StringToDouble(const char* text) {
    if (!text) return 0.0;
    return std::strtod(text, nullptr);
}

void KOLV_StringToTwoInts(const char* text, int* first, int* second) {
    if (!text) text = "";
    char* end = nullptr;
    long a = std::strtol(text, &end, 10);
    long b = std::strtol(end, nullptr, 10);
    if (first) *first = ClampToInt(a);
    if (second) *second = ClampToInt(b);
}

void KOLV_StringToTwoDoubles(const char* text, double* first, double* second) {
    if (!text) text = "";
    char* end = nullptr;
    double a = std::strtod(text, &end);
    double b = std::strtod(end, nullptr);
    if (first) *first = a;
    if (second) *second = b;
}

int KOLV_FloatToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

bool KOLV_FinishWriting(FILE* stream, const char* path) {
    bool written = std::fflush(stream) == 0 && !std::ferror(stream);
    bool closed = std::fclose(stream) == 0;
    if (!written) {
        std::fprintf(stderr, "Error: Could not write to %s\n", path);
        return false;
    }
    if (!closed) {
        std::fprintf(stderr, "Error: Could not close file %s\n", path);
        return false;
    }
    return true;
}

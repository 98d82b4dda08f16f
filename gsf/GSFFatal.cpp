// The one way the library ends the program, and small helpers.
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "GSFInternal.h"
#include "KOLV_ProgramStart.h"

// Prints the formatted message to standard output, then ends through EndProgram, so inside a
// recoverable section it throws instead of exiting.
void FatalExit(int status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    // Messages without their own line end are printed as whole lines.
    size_t n = strlen(format);
    if (n == 0 || format[n - 1] != '\n') printf("\n");
    EndProgram(status);
}

namespace {

// Counts the GSFRecoverableSection objects alive now; nesting adds one each.
int gRecoverableDepth = 0;

}  // namespace

GSFRecoverableSection::GSFRecoverableSection() {
    ++gRecoverableDepth;
}

GSFRecoverableSection::~GSFRecoverableSection() {
    --gRecoverableDepth;
}

void EndProgram(int status) {
    KOLV_FlushStandardOutput();
    fflush(stderr);
    // Flushing comes first so output survives both ends; a throw lets the caller's section catch
    // the status instead of exiting.
    if (gRecoverableDepth > 0) throw GSFRecoverableEnd{status};
    exit(status);
}

void GSFForgetReleasedState(GSFReleasedTest released) {
    ForgetReleasedTables(released);
    ForgetReleasedWriteBuffer(released);
    ForgetReleasedFeatureWriteBuffer(released);
    ForgetReleasedConditionCounts(released);
    ForgetReleasedLineHeader(released);
    ForgetReleasedSolarLine(released);
    ForgetPartialComposite();
}

int TruncToInt(double value) {
    // NaN fails self-equality and gives INT_MIN; finite values truncate toward zero (-3.7 gives
    // -3) and clamp at the int range.
    if (value != value) return INT_MIN;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(value);
}

long BytesLeft(FILE* stream) {
    long here = ftell(stream);
    if (here < 0 || fseek(stream, 0, SEEK_END) != 0) return -1;
    long end = ftell(stream);
    // The read position is restored before returning; -1 means a seek failed or the end lies
    // before it.
    if (fseek(stream, here, SEEK_SET) != 0 || end < here) return -1;
    return end - here;
}

void CopyText(char* field, size_t size, const char* text) {
    if (size == 0) return;
    if (!text) text = "";
    // The copy is cut to size - 1 bytes and the rest zero-filled: size 4 with "hello" gives "hel"
    // and a zero.
    size_t n = strnlen(text, size - 1);
    memcpy(field, text, n);
    memset(field + n, 0, size - n);
}

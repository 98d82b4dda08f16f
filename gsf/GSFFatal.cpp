// The one way the library ends the program, and small text helpers.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "GSFInternal.h"

void FatalExit(int status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    // Messages without their own line end are printed as whole lines.
    size_t n = strlen(format);
    if (n == 0 || format[n - 1] != '\n') printf("\n");
    fflush(stdout);
    fflush(stderr);
    exit(status);
}

void CopyText(char* field, size_t size, const char* text) {
    if (size == 0) return;
    if (!text) text = "";
    size_t n = strnlen(text, size - 1);
    memcpy(field, text, n);
    memset(field + n, 0, size - n);
}

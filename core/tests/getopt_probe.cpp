// Prints every option the parser hands out, one "<letter> {<value>}" line each,
// with the option string taken from GETOPT_PROBE_OPTIONS.  Used by the tests to
// drive the parser through a real argument vector.
#include <cstdio>
#include <cstdlib>

#include "KOLV_Getopt.h"

int main(int argc, char** argv) {
    const char* options = std::getenv("GETOPT_PROBE_OPTIONS");
    if (!options) options = "Bbfhi:o:x:";
    char* value = nullptr;
    int letter;
    while ((letter = KOLV_Getopt(argc, argv, options, &value)) > 1)
        std::printf("%c {%s}\n", letter, value);
    return 0;
}

// Opens a GSF file and reads it through ("open <path>"), or runs one misuse
// of the reader named by the first argument, so the tests see the messages
// and the exit status the library ends the program with.
#include <cstdio>
#include <cstring>

#include "GSFInternal.h"

namespace {

// Static storage: the handle is large, and still reachable when the library
// ends the program.
_GSFType gHandle;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* c = argv[1];
    printf("probe %s\n", c);
    fflush(stdout);
    if (!strcmp(c, "open") && argc == 3) {
        int result = OpenReadOnlyFile(&gHandle, argv[2], 0, 0);
        printf("result %d\n", result);
        if (result != 0) return 0;
        int lines = 0;
        while (ReadLine(&gHandle, 1) > 0) ++lines;
        printf("lines read %d of %d\n", lines, gHandle.NumLines);
        ReleaseReadHandle(&gHandle);
        return 0;
    }
    gHandle.Mode = GSF_WRITE_ONLY;
    if (!strcmp(c, "readline_on_write"))
        ReadLine(&gHandle, 1);
    else if (!strcmp(c, "setline_on_write"))
        GSFSetCurrentLine(&gHandle, 0);
    else if (!strcmp(c, "skiplines_on_write"))
        GSFSkipLines(&gHandle, 1);
    else
        return 2;
    printf("survived\n");
    return 0;
}

// Runs one use of the GSF writer named by the first argument in a process of
// its own, so the tests see the prompt, the messages and the exit status the
// library ends the program with.  Prints "survived" when the library lets a
// misuse through.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/resource.h>

#include "GSF.h"

namespace {

// Static storage: the handles are large, and still reachable when the
// library ends the program.
_GSFType gHandle;
_GSFType gSource;
float gValues[64];

// A small write handle: 8 pixels, 3 navigation points, two channels.
void Init(_GSFType* gsf, int navPoints) {
    GSFInitNewWriteOnlyFile(gsf, 7, "probe", 2001, 172, 14, 8, navPoints, 0, 4, 705.0f, 1000.0f);
    GSFAddChannel(gsf, 0, 100.0f, 0.0f, GSF_SCALED_BYTE, 8, "a", "");
    GSFAddChannel(gsf, 4, 1.0f, 0.0f, GSF_FLOAT, 32, "b", "");
    GSFSetHistogramFlag(gsf, 0);
}

int WriteLines(_GSFType* gsf, int lines) {
    int failed = 0;
    for (int line = 0; line < lines; ++line) {
        for (int p = 0; p < 8; ++p) gValues[p] = static_cast<float>(line + p);
        GSFLoadChannel(gsf, 0, gValues);
        GSFLoadChannel(gsf, 4, gValues);
        if (GSFWriteLine(gsf) != 0) ++failed;
    }
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* c = argv[1];
    const char* path = argc > 2 ? argv[2] : "";
    printf("probe %s\n", c);
    fflush(stdout);
    if (!strcmp(c, "prompt")) {
        Init(&gHandle, 3);
        int result = GSFOpenWriteOnlyFile(&gHandle, path);
        printf("\nopen %d\n", result);
        if (result != 0) return 0;
        WriteLines(&gHandle, 2);
        printf("finish %d\n", GSFFinishWritingFile(&gHandle));
        return 0;
    }
    if (!strcmp(c, "file_size_limit")) {
        // The file may grow to the header and a little more: line writes
        // then fail as on a full disk.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 320000;
        setrlimit(RLIMIT_FSIZE, &limit);
        Init(&gHandle, 3);
        GSFSetOverwritePromptOff(&gHandle);
        int result = GSFOpenWriteOnlyFile(&gHandle, path);
        printf("open %d\n", result);
        if (result != 0) return 0;
        int failed = WriteLines(&gHandle, 400);
        printf("failed lines %d\n", failed > 0 ? 1 : 0);
        printf("finish %d\n", GSFFinishWritingFile(&gHandle));
        return 0;
    }
    if (!strcmp(c, "composite_size_limit")) {
        // Two inputs of one scene, then a merge whose output may not grow past
        // the first of them: the copy of the second fails.
        const std::string first = std::string(path) + ".a", second = std::string(path) + ".b";
        for (const std::string& input : {first, second}) {
            Init(&gHandle, 3);
            GSFSetOverwritePromptOff(&gHandle);
            if (GSFOpenWriteOnlyFile(&gHandle, input.c_str()) != 0) return 3;
            WriteLines(&gHandle, 50);
            if (GSFFinishWritingFile(&gHandle) != 0) return 3;
        }
        FILE* f = fopen(first.c_str(), "rb");
        if (!f) return 3;
        fseek(f, 0, SEEK_END);
        const long size = ftell(f);
        fclose(f);
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(size + 100);
        setrlimit(RLIMIT_FSIZE, &limit);
        const char* inputs[2] = {first.c_str(), second.c_str()};
        printf("create %d\n", GSFCreateCompositeFile(inputs, 2, 0, -1, path, 0));
        return 0;
    }
    if (!strcmp(c, "open_read_handle")) {
        gHandle.Mode = GSF_READ_ONLY;
        GSFOpenWriteOnlyFile(&gHandle, path);
    } else if (!strcmp(c, "write_before_open")) {
        Init(&gHandle, 3);
        GSFWriteLine(&gHandle);
    } else if (!strcmp(c, "open_twice")) {
        Init(&gHandle, 3);
        GSFSetOverwritePromptOff(&gHandle);
        if (GSFOpenWriteOnlyFile(&gHandle, path) != 0) return 3;
        GSFOpenWriteOnlyFile(&gHandle, path);
    } else if (!strcmp(c, "write_on_read")) {
        gHandle.Mode = GSF_READ_ONLY;
        GSFWriteLine(&gHandle);
    } else if (!strcmp(c, "finish_write_on_read")) {
        gHandle.Mode = GSF_READ_ONLY;
        GSFFinishWritingFile(&gHandle);
    } else if (!strcmp(c, "finish_read_on_write")) {
        Init(&gHandle, 3);
        GSFFinishReadingFile(&gHandle);
    } else if (!strcmp(c, "copy_other_layout")) {
        Init(&gHandle, 3);
        GSFSetOverwritePromptOff(&gHandle);
        if (GSFOpenWriteOnlyFile(&gHandle, path) != 0) return 3;
        Init(&gSource, 4);
        GSFSetOverwritePromptOff(&gSource);
        std::string other = std::string(path) + ".other";
        if (GSFOpenWriteOnlyFile(&gSource, other.c_str()) != 0) return 3;
        GSFCopyLine(&gHandle, &gSource);
    } else if (!strcmp(c, "read_composite_without_components")) {
        gHandle.Mode = GSF_READ_ONLY;
        gHandle.NumComponents = 2;
        GSFReadLine(&gHandle);
    } else if (!strcmp(c, "read_noscale_composite_without_components")) {
        gHandle.Mode = GSF_READ_ONLY;
        gHandle.NumComponents = 3;
        GSFReadLineNoScale(&gHandle);
    } else {
        return 2;
    }
    printf("survived\n");
    return 0;
}

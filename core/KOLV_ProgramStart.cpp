#include "KOLV_ProgramStart.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace {

int gOutputFailureStatus = 1;
bool gOutputCheckRegistered = false;
// The errno of the first failed flush of the standard output, or 0.
std::atomic<int> gOutputFailure{0};

void CheckStandardOutput(int status, void*) {
    if (KOLV_FlushStandardOutput() == 0 && !std::ferror(stdout)) return;
    int reason = gOutputFailure.load();
    // The failure was met where no reason was kept (a flush while the
    // buffer filled): an empty write asks the descriptor again without
    // writing anything, which a device answers; a pipe or a file says
    // nothing, and then no reason is given.
    if (reason == 0) {
        errno = 0;
        if (write(STDOUT_FILENO, "", 0) < 0) reason = errno;
    }
    if (reason != 0)
        std::fprintf(stderr, "Error: cannot write the standard output: %s\n",
                     std::strerror(reason));
    else
        std::fprintf(stderr, "Error: cannot write the standard output\n");
    std::fflush(stderr);
    // A run already ending with a failure (or a comparison's result) keeps
    // its status; a run that would have ended with success fails.
    _exit(status != 0 ? status : gOutputFailureStatus);
}

FILE* gMemoryStream = nullptr;
// A plain array: the handler may run while static objects are destroyed.
char gMemoryMessage[512] = "";
int gMemoryStatus = 1;
std::terminate_handler gPreviousTerminate = nullptr;
// What the programs asked to be run before such an end (see the end of the
// file); a plain array, for the same reason.
const int kMaxMemoryCleanups = 4;
void (*gMemoryCleanups[kMaxMemoryCleanups])() = {};

// Every open stream is flushed, as a return from main would; nothing is
// unwound, so nothing more is run.
[[noreturn]] void EndRun() {
    std::fflush(stdout);
    for (void (*&cleanup)() : gMemoryCleanups) {
        void (*const run)() = cleanup;
        // Each runs once, even if it ends up here again.
        cleanup = nullptr;
        if (run) run();
    }
    FILE* stream = gMemoryStream ? gMemoryStream : stderr;
    std::fprintf(stream, "%s\n", gMemoryMessage);
    std::fflush(nullptr);
    _exit(gMemoryStatus);
}

[[noreturn]] void EndOnMemoryFailure() {
    // When even the exception object cannot be had (the address space is
    // used up and the runtime's emergency pool with it), the runtime ends
    // the program with no exception at all; the failed allocation has left
    // ENOMEM behind.
    const bool outOfMemory = errno == ENOMEM;
    std::exception_ptr failure = std::current_exception();
    if (!failure && outOfMemory) EndRun();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
            EndRun();
        } catch (...) {
        }
    }
    if (gPreviousTerminate) gPreviousTerminate();
    std::abort();
}

}  // namespace

void KOLV_OpenStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() gives the lowest free number, which is this one.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

int KOLV_FlushStandardOutput() {
    errno = 0;
    const int result = std::fflush(stdout);
    if (result != 0 && errno != 0) {
        int none = 0;
        gOutputFailure.compare_exchange_strong(none, errno);
    }
    return result;
}

void KOLV_CheckStandardOutputAtExit(int failureStatus) {
    gOutputFailureStatus = failureStatus;
    if (gOutputCheckRegistered) return;
    gOutputCheckRegistered = true;
    on_exit(CheckStandardOutput, nullptr);
}

void KOLV_EndOnMemoryFailureWith(FILE* stream, const char* message, int status) {
    std::snprintf(gMemoryMessage, sizeof gMemoryMessage, "%s", message ? message : "");
    gMemoryStream = stream;
    gMemoryStatus = status;
    std::terminate_handler previous = std::set_terminate(EndOnMemoryFailure);
    if (previous != EndOnMemoryFailure) gPreviousTerminate = previous;
}

void KOLV_StartProgram(FILE* memoryStream, const char* memoryMessage, int failureStatus) {
    KOLV_OpenStandardStreams();
    KOLV_CheckStandardOutputAtExit(failureStatus);
    KOLV_EndOnMemoryFailureWith(memoryStream, memoryMessage, failureStatus);
}

void KOLV_CleanUpOnMemoryFailure(void (*cleanup)()) {
    for (void (*&slot)() : gMemoryCleanups) {
        if (slot == cleanup) return;
        if (!slot) {
            slot = cleanup;
            return;
        }
    }
    // More than the few a program registers: a programming error.
    std::abort();
}

void KOLV_EndRunForWantOfMemory() { EndRun(); }

int KOLV_RunEndingMemoryFailureAsAFailure(int (*run)(int, char**), int argc, char** argv,
                                          const char* message, int status) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::printf("%s\n", message);
        return status;
    }
}

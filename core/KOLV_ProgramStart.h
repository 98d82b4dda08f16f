// What every program sets up before it opens a file, shared by the tools
// (through the tool frame) and by the programs that link no core form (the
// GSF programs, the ingest), each with its own failure status and streams.
#ifndef KOLV_PROGRAMSTART_H
#define KOLV_PROGRAMSTART_H

#include <cstdio>

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that
// a file the program opens never gets a standard stream's number (its
// messages would land in the file).
void KOLV_OpenStandardStreams();

// Flushes the standard output, as fflush(stdout) does, and keeps the reason
// (errno) of the first flush that fails for the check at exit: a failed
// flush drops the bytes it held, and the stream keeps only that it failed,
// not why.  Every flush of the standard output during a run goes through
// here.
int KOLV_FlushStandardOutput();

// From here on, the standard output is flushed and checked when the program
// ends through exit() or a return from main: when anything written on it
// could not be written, "Error: cannot write the standard output: <reason>"
// goes to the standard error, and a run that was ending with status 0 ends
// with `failureStatus` instead (one already ending with another status, a
// failure or a comparison's result, keeps it).  The reason is that of the
// first flush through KOLV_FlushStandardOutput that failed (this last one
// included), else what an empty write is told (a device such as a full one
// answers); where none is known the message ends after "output", with no
// reason guessed.  Called again, only the status changes.
void KOLV_CheckStandardOutputAtExit(int failureStatus);

// From here on, an allocation failure that nothing in the program catches
// ends the run: the standard output is flushed, `message` (a whole line,
// copied) is written on `stream` (stdout or stderr), every stream is flushed
// and the program ends with `status`, never with an abort.  Anything else
// uncaught goes on to the usual handler.  Called again, the last call holds.
void KOLV_EndOnMemoryFailureWith(FILE* stream, const char* message, int status);

// All three, in that order.
void KOLV_StartProgram(FILE* memoryStream, const char* memoryMessage, int failureStatus);

// Written once at file scope in a program's main file: KOLV_StartProgram
// with these arguments before anything else of the program runs (its static
// objects, what main does before it reads its options), so that even the
// first allocation of the run cannot abort it.  The tools get theirs from the
// tool frame.
#define KOLV_START_BEFORE_MAIN(stream, message, status)                       \
    __attribute__((constructor(101))) static void KOLV_StartBeforeMain() {   \
        KOLV_StartProgram(stream, message, status);                          \
    }

// From here on, the memory handler (and KOLV_EndRunForWantOfMemory) runs
// `cleanup` before it ends the run, after the standard output is flushed
// and before its message: a program removes there what the run made, as its
// other failures do.  It runs where the heap may have nothing left, and
// nothing is unwound: it must allocate nothing (unlink on names kept from
// before, say).  Each function is kept once; at most four.
void KOLV_CleanUpOnMemoryFailure(void (*cleanup)());

// Ends the run at once as an allocation failure that nothing catches does:
// the cleanups, the memory message, every stream flushed, the status set by
// KOLV_EndOnMemoryFailureWith; no exit handler runs.  For a failure for want
// of memory that a library reports instead of throwing, after which the
// library's own exit handlers cannot be trusted.
[[noreturn]] void KOLV_EndRunForWantOfMemory();

// Runs a program's whole work, `run(argc, argv)`, and ends an allocation
// failure that reaches it as the program's other failures end: everything
// the work held is unwound on the way (files closed, partial outputs
// removed by their owners), then `message` is printed as a whole line on
// the standard output and `status` returned.  For the programs whose
// memory message is theirs on the standard output (the GSF programs, the
// ingest).
int KOLV_RunEndingMemoryFailureAsAFailure(int (*run)(int, char**), int argc, char** argv,
                                          const char* message, int status);

#endif

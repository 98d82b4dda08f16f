#ifndef KOLV_SAMEFILE_H
#define KOLV_SAMEFILE_H

#include <sys/stat.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

// Whether an output path names one of a run's inputs.  Opening such an output
// for writing empties the input it is still to read, so a program either
// reads all of its inputs first or refuses the run before anything is opened
// for writing.  Shared by every program, with or without the core library.

// True when both paths exist and are one file: the same device and inode,
// symbolic links followed.  A path that does not exist (or cannot be looked
// at) is nobody's input.
bool KOLV_SameFile(const char* first, const char* second);

// The first of `inputs` (null entries skipped) that is the same file as
// `output`, or null when there is none.
const char* KOLV_InputNamedBy(const char* output, const std::vector<const char*>& inputs);

// Refuses an output that is one of the inputs: writes
// "Error: Output file <output> is the input file <input>" on `stream` and
// gives false; true when the output names none of them.  A null output is
// nothing to refuse.
bool KOLV_CheckOutputIsNoInput(FILE* stream, const char* output,
                               const std::vector<const char*>& inputs);

// True when two outputs of one run would be one file: both exist and are
// the same regular file or the same directory (links followed), or, not
// both existing yet, their paths lead to the same place (the same text, or
// "./x" and "x"; links along the way followed).  A device, a pipe or a
// socket named twice (/dev/null, /dev/stdout into a pipe) is no such file:
// nothing written there can be lost by the second open.
bool KOLV_SameOutput(const char* first, const char* second);

// Refuses a run two of whose outputs (null entries skipped) are one file:
// writes "Error: Output files <first> and <second> are the same file" on
// `stream` and gives false; true when every output is a file of its own.
bool KOLV_CheckOutputsDiffer(FILE* stream, const std::vector<const char*>& outputs);

// What is at a path (links not followed) before a call that may create or
// rewrite it, and whether the call made or changed a file there since: a
// failed run removes only what it made or changed, never an existing file it
// did not open (a declined overwrite question).
struct KOLV_FileMark {
    bool exists = false;
    struct stat info {};
};
KOLV_FileMark KOLV_MarkFile(const char* path);
bool KOLV_MadeOrChangedSince(const KOLV_FileMark& before, const char* path);

// Removes what a failed run left under an output's name, only when the name
// itself is a regular file: never a symbolic link given as the output, nor
// what it leads to, nor a device.  Errors are ignored (the run is already
// failing).  Allocates nothing, so that it can run when memory has run out.
void KOLV_RemoveRegularFile(const std::string& path);

#endif

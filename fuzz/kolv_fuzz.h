// Fuzz targets: one per file reader.  A target takes the bytes of one file,
// hands them to its reader the way the programs do, and then uses what was
// read the way the programs would, so that a reader that accepts a damaged
// file and hands back something inconsistent is caught too.  A sound reader
// only ever refuses a damaged file; the sanitizers report anything else.
//
// Every target is built twice: as a libFuzzer binary (KOLV_FUZZ=ON, clang),
// and in the ordinary test build as a replay driver that feeds it every file
// of its corpus, fuzz/corpus/<target>/, under CTest.
#ifndef KOLV_FUZZ_H
#define KOLV_FUZZ_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

// Every target has the signature
//   int KOLV_Fuzz<Reader>(const uint8_t* data, size_t size);
// and returns 0.

// Writes the bytes to this process's input file (in /dev/shm where it can;
// rewritten for every input, removed when the process ends) and gives its
// path, for readers that open a file by name.
const char* KOLV_FuzzFile(const uint8_t* data, size_t size);

// A directory of this process's own (in /dev/shm where it can; removed with
// everything in it when the process ends), for readers that take a directory
// or write outputs named by a base.
const std::string& KOLV_FuzzDirectory();

// The bytes as a read-only stream, for readers that take a FILE*.  The
// caller closes it.
FILE* KOLV_FuzzStream(const uint8_t* data, size_t size);

// Runs the reader.  Some libraries end the program on some files (the GSF
// library does, with its own status, on a file of a newer version); that is a
// refusal, not a fault.  Such an end comes back here as false, after every
// block the call allocated with malloc and its kin and every stream,
// descriptor and directory it opened (fopen, fdopen, freopen, open,
// opendir), and did not release, has been released: whatever the reader
// left in handles then points at freed memory and must be forgotten, not
// freed.  True when the reader returned normally.
bool KOLV_FuzzCall(const std::function<void()>& reader);

// A library may keep state from call to call for the whole process (the GSF
// library keeps decoding tables shared between handles, buffers kept for
// reuse, counts of shared lists).  After a call that ended the program, no
// such state may keep a block the guard releases: a program never meets
// that state again, as its process is gone.  Such a library has a function
// that forgets every part of its state lying in a block `released` names;
// a target names it here (once, before its first guarded call), and
// KOLV_FuzzCall runs it after every call that ended the program, before it
// releases that call's blocks.
using KOLV_FuzzReleasedTest = bool (*)(const void* block);
void KOLV_FuzzForgetOnEnd(void (*forget)(KOLV_FuzzReleasedTest released));

// The descriptors open in this process, from the system's list of them
// (/proc/self/fd, or /dev/fd where there is no /proc); empty where neither
// can be listed.
std::set<int> KOLV_FuzzOpenDescriptors();

// Adds up a block of floats in a way the compiler cannot drop, so that every
// value a reader claims to hold is read (and a short block is reported).
void KOLV_FuzzTouch(const float* values, size_t count);

#endif

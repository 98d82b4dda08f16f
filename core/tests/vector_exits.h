#ifndef KOLV_VECTOR_EXITS_H
#define KOLV_VECTOR_EXITS_H

// Reads a program's disassembly (objdump -d) and follows every 256- and
// 512-bit instruction forward to the places where control leaves vector
// code with the upper halves of the vector registers still dirty.
//
// Processors that track the upper halves charge every later legacy SSE
// instruction of the process for them until a vzeroupper (or vzeroall)
// clears them; others do not, so a timing on the machine at hand cannot
// show the fault.  The disassembly can, on any machine.
//
// From each instruction that names a ymm or zmm register, the dirty state
// flows along fall-through and jumps (into other functions too: tail jumps
// and cold parts), and through direct calls into the callee, until a
// vzeroupper or vzeroall.  Reached while dirty, each of these is a fault:
//   - a legacy SSE instruction (no VEX prefix, names an xmm register): the
//     instruction that pays;
//   - a return: the caller is not known to be vector code;
//   - a call or jump through a register or memory, or to a function outside
//     the program (through the PLT);
// except calls to the sanitizers' report handlers, which run only to
// report a fault and end the process.

#include <string>
#include <vector>

namespace kolv_vector_exits {

struct Fault {
    std::string origin;    // function whose 256/512-bit code made the halves dirty
    std::string function;  // function holding the faulting instruction
    std::string instruction;
};

// The faults in a disassembly given as objdump -d --no-show-raw-insn text
// (mangled names).
std::vector<Fault> FindDirtyExits(const std::string& disassembly);

// Runs objdump (found on PATH) on `path` and returns its disassembly;
// false when objdump cannot be found or fails.
bool Disassemble(const std::string& path, std::string& text);

// A mangled name made readable, for messages.
std::string Demangle(const std::string& name);

}  // namespace kolv_vector_exits

#endif

/*
 * Reads objdump's text into a flat list of instructions grouped by function, with an address index
 * sorted for lookup, then walks the dirty state of the upper vector halves forward through that
 * list. Parse keeps only instruction lines that follow a function header, and gives each function
 * an index range. FindDirtyExits seeds a worklist with every instruction naming a ymm or zmm
 * register. It follows fall-through, direct jumps and direct calls, and records a Fault wherever a
 * dirty path leaves the code it can follow or reaches legacy SSE. The parsed string_views point
 * into the disassembly string, so that string must outlive them.
 */
#include "vector_exits.h"

#include <cxxabi.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string_view>
#include <utility>

#include "kolv_testing.h"

namespace kolv_vector_exits {

namespace {

using std::string_view;

// One instruction, read once: what the walk below needs of it.
struct Instruction {
    unsigned long address = 0;
    int function = -1;
    string_view mnemonic;  // without prefixes
    string_view operands;
    string_view text;      // as objdump printed it, after the address
};

struct Function {
    string_view name;
    size_t first = 0, last = 0;  // instruction index range [first, last)
};

bool StartsWith(string_view s, string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool Names(string_view operands, string_view reg) {
    return operands.find(reg) != string_view::npos;
}

// Words objdump may print ahead of the mnemonic; ParseInstruction skips them, so "notrack jmp
// *%rax" is read as jmp.
bool IsPrefix(string_view word) {
    static const string_view prefixes[] = {"rep",  "repz", "repnz", "repe", "repne", "notrack",
                                           "bnd",  "lock", "data16", "cs",  "ds",    "es",
                                           "fs",   "gs",   "ss",    "addr32"};
    for (string_view p : prefixes)
        if (word == p) return true;
    return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

string_view Trim(string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool Hex(string_view s, unsigned long& value) {
    if (s.empty()) return false;
    value = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        value = value * 16 + unsigned(d);
    }
    return true;
}

// "  1750:\tjmp    1765 <name+0x115>" -> instruction.
bool ParseInstruction(string_view line, Instruction& in) {
    // The address ends at ":\t"; a line without it, or with an address that is not lowercase hex,
    // is not an instruction.
    const size_t colon = line.find(":\t");
    if (colon == string_view::npos || !Hex(Trim(line.substr(0, colon)), in.address)) return false;
    string_view rest = Trim(line.substr(colon + 2));
    in.text = rest;
    // Each pass takes one word and drops it while it is a prefix and more text follows: "rep stos
    // %al,(%rdi)" gives mnemonic "stos" and operands "%al,(%rdi)", while text keeps "rep". A
    // prefix with nothing after it stays as the mnemonic.
    for (;;) {
        const size_t end = rest.find_first_of(" \t");
        const string_view word = rest.substr(0, end);
        if (word.empty()) return false;
        rest = end == string_view::npos ? string_view() : Trim(rest.substr(end));
        if (!IsPrefix(word) || rest.empty()) {
            in.mnemonic = word;
            in.operands = rest;
            return true;
        }
    }
}

// "0000000000001650 <name>:" -> name.
bool ParseFunction(string_view line, string_view& name) {
    const size_t open = line.find(" <");
    // The header must end in ">:" with " <" after a hex start address, and the name drops those
    // four characters: "0000000000001650 <name>:" (24 characters, open at 16) gives substr(18, 4),
    // which is "name".
    if (line.size() < 4 || line.back() != ':' || line[line.size() - 2] != '>' ||
        open == string_view::npos || open == 0)
        return false;
    unsigned long start;
    if (!Hex(line.substr(0, open), start)) return false;
    name = line.substr(open + 2, line.size() - open - 4);
    return true;
}

// The direct target of a call or jump: "1765 <name+0x115>".
bool DirectTarget(string_view operands, unsigned long& target, string_view& symbol) {
    // Indirect operands such as "*%rax" or "*0x2fe2(%rip)" fail the hex test. A direct one such as
    // "1765 <name+0x115>" gives target 0x1765 and symbol "name+0x115", and gives an empty symbol
    // when no angle brackets follow.
    const size_t space = operands.find(' ');
    if (!Hex(operands.substr(0, space), target)) return false;
    const size_t open = operands.find('<'), close = operands.rfind('>');
    symbol = (open != string_view::npos && close != string_view::npos && close > open)
                 ? operands.substr(open + 1, close - open - 1)
                 : string_view();
    return true;
}

bool IsJump(string_view m) { return !m.empty() && m[0] == 'j'; }
bool IsUnconditionalJump(string_view m) { return m == "jmp" || m == "jmpq"; }
bool IsCall(string_view m) { return m == "call" || m == "callq"; }
bool IsReturn(string_view m) { return m == "ret" || m == "retq" || m == "iret" || m == "iretq"; }

bool Clears(const Instruction& in) {
    return in.mnemonic == "vzeroupper" || in.mnemonic == "vzeroall";
}

bool Dirties(const Instruction& in) {
    return !Clears(in) && (Names(in.operands, "%ymm") || Names(in.operands, "%zmm"));
}

// VEX forms begin with 'v', so "cvtss2sd %xmm0,%xmm0" counts and "vmovss (%rsi),%xmm0" does not;
// parsed mnemonics are never empty.
bool LegacySse(const Instruction& in) {
    return in.mnemonic[0] != 'v' && Names(in.operands, "%xmm");
}

// Handlers that only report a fault the sanitizers found, then end the run.
bool ReportHandler(string_view symbol) {
    return StartsWith(symbol, "__asan_report_") || StartsWith(symbol, "__ubsan_handle_") ||
           StartsWith(symbol, "__asan_handle_no_return");
}

struct Program {
    std::vector<Instruction> code;
    std::vector<Function> functions;
    std::vector<std::pair<unsigned long, size_t>> at;  // (address, index), sorted

    // Pairing the address with index 0 makes lower_bound land on the first entry for that address.
    // The result is code.size() when no parsed instruction starts there.
    size_t Find(unsigned long address) const {
        const auto it = std::lower_bound(at.begin(), at.end(), std::make_pair(address, size_t(0)));
        return it != at.end() && it->first == address ? it->second : code.size();
    }
};

Program Parse(string_view text) {
    Program p;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const string_view line = text.substr(0, end);
        text = end == string_view::npos ? string_view() : text.substr(end + 1);
        if (line.empty()) continue;
        if (line[0] != ' ') {
            Function f;
            if (ParseFunction(line, f.name)) {
                if (!p.functions.empty()) p.functions.back().last = p.code.size();
                f.first = p.code.size();
                p.functions.push_back(f);
            }
            continue;
        }
        Instruction in;
        if (p.functions.empty() || !ParseInstruction(line, in)) continue;
        in.function = int(p.functions.size()) - 1;
        p.at.push_back({in.address, p.code.size()});
        p.code.push_back(in);
    }
    if (!p.functions.empty()) p.functions.back().last = p.code.size();
    std::sort(p.at.begin(), p.at.end());
    return p;
}

}  // namespace

std::vector<Fault> FindDirtyExits(const std::string& disassembly) {
    const Program p = Parse(disassembly);
    // origin[i]: the function whose wide code first reached instruction i
    // dirty, or -1 when no dirty path reaches it.
    std::vector<int> origin(p.code.size(), -1);
    // origin is set before an index is queued, so each instruction is visited at most once. An
    // instruction reachable dirty from several origins is reported once, under the first origin
    // that reaches it.
    std::deque<size_t> work;
    auto reach = [&](size_t i, int from) {
        if (i < p.code.size() && origin[i] < 0) {
            origin[i] = from;
            work.push_back(i);
        }
    };

    std::vector<Fault> faults;
    auto fault = [&](size_t i, int from) {
        const Instruction& in = p.code[i];
        faults.push_back({std::string(p.functions[size_t(from)].name),
                          std::string(p.functions[size_t(in.function)].name), std::string(in.text)});
    };

    // Every dirtying instruction is queued with its own function as origin before any propagation
    // starts.
    for (size_t i = 0; i < p.code.size(); ++i)
        if (Dirties(p.code[i])) reach(i, p.code[i].function);

    while (!work.empty()) {
        const size_t i = work.front();
        work.pop_front();
        const int from = origin[i];
        const Instruction& in = p.code[i];
        const Function& f = p.functions[size_t(in.function)];
        // Fall-through stays within the function: what objdump prints next
        // may be another function's start after a call that does not return.
        auto next = [&] {
            if (i + 1 < f.last) reach(i + 1, from);
        };
        if (Clears(in)) continue;
        if (IsReturn(in.mnemonic)) {
            fault(i, from);
            continue;
        }
        // The halves stay dirty after a legacy instruction, so the walk goes on and reports each
        // later one on the path too.
        if (LegacySse(in)) {
            fault(i, from);
            next();
            continue;
        }
        if (!IsCall(in.mnemonic) && !IsJump(in.mnemonic)) {
            next();
            continue;
        }
        // Only an unconditional jump has no next instruction. After a call, the following
        // instruction is reached dirty as well, whatever the callee does.
        const bool goesOn = !IsUnconditionalJump(in.mnemonic);
        unsigned long target = 0;
        string_view symbol;
        if (!DirectTarget(in.operands, target, symbol)) {
            // Through a register or memory: a pointer whose code is not
            // known, or a jump table this reading does not follow.
            fault(i, from);
        } else if (ReportHandler(symbol)) {
            // continue also skips next(), so the path ends at the handler call.
            continue;
        } else {
            const size_t t = p.Find(target);
            // A target outside the parsed code, or a PLT stub, leads where the walk cannot follow.
            // "call 1020 <sin@plt>" resolves to the listed stub but is still reported because of
            // its symbol.
            if (t == p.code.size() || symbol.find("@plt") != string_view::npos)
                fault(i, from);
            else
                reach(t, from);
        }
        if (goesOn) next();
    }
    return faults;
}

bool Disassemble(const std::string& path, std::string& text) {
    // The test runner's own way of starting a program, with objdump found
    // on PATH: no shell between the path and the command.
    std::string objdump;
    const char* searched = std::getenv("PATH");
    std::string dirs = searched ? searched : "/usr/bin:/bin";
    // Empty entries, as in "/a::/b", are skipped. With "/a:/b" the candidates are "/a/objdump" and
    // then "/b/objdump", and the loop stops once start passes the size of the string.
    for (size_t start = 0; start <= dirs.size() && objdump.empty();) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/objdump";
        if (end > start && access(candidate.c_str(), X_OK) == 0) objdump = candidate;
        start = end + 1;
    }
    if (objdump.empty()) return false;
    kolv_test::RunResult r = kolv_test::RunPath(objdump, {"-d", "--no-show-raw-insn", path});
    text = std::move(r.out);
    // Empty output counts as failure, just as a nonzero status does.
    return r.status == 0 && !text.empty();
}

std::string Demangle(const std::string& name) {
    int status = 0;
    // The result is allocated with malloc and freed here after the copy. A name that is not
    // mangled, such as "plain", gives a nonzero status and is returned unchanged.
    char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !plain) return name;
    std::string out(plain);
    std::free(plain);
    return out;
}

}  // namespace kolv_vector_exits

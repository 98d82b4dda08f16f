// Every 256- and 512-bit form clears the upper register halves before
// control leaves vector code: read from the disassembly of every built
// program, so the check holds on any processor, whether or not it charges
// for dirty halves.
#include "vector_exits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using kolv_vector_exits::Demangle;
using kolv_vector_exits::Disassemble;
using kolv_vector_exits::FindDirtyExits;

namespace {

// A small disassembly in objdump's layout: a baseline function `plain` with
// legacy SSE, a wide `helper` that clears before it returns, an integer
// function, and a wide function `wide` whose body is the case's lines, with
// a cold part that calls the maths library.
std::string Listing(const std::string& wideBody) {
    // Addresses are laid out so that jumps written in a case body resolve inside wide (from
    // 0x1200) or to plain, helper, integer or wide.cold. The body must end with a newline. plain's
    // cvtss2sd is the only legacy SSE instruction, and sin@plt is the only PLT stub.
    return "\n"
           "Disassembly of section .plt:\n\n"
           "0000000000001020 <sin@plt>:\n"
           "    1020:\tjmp    *0x2fe2(%rip)        # 4008 <sin@GLIBC_2.2.5>\n\n"
           "Disassembly of section .text:\n\n"
           "0000000000001100 <plain>:\n"
           "    1100:\tcvtss2sd %xmm0,%xmm0\n"
           "    1104:\tret\n\n"
           "0000000000001110 <helper>:\n"
           "    1110:\tvaddps %ymm1,%ymm0,%ymm0\n"
           "    1114:\tvmovups %ymm0,(%rdi)\n"
           "    1118:\tvzeroupper\n"
           "    111b:\tret\n\n"
           "0000000000001120 <integer>:\n"
           "    1120:\tmov    %edi,%eax\n"
           "    1122:\tret\n\n"
           "0000000000001200 <wide>:\n" +
           wideBody +
           "\n"
           "0000000000001400 <wide.cold>:\n"
           "    1400:\tcall   1020 <sin@plt>\n"
           "    1405:\tvzeroupper\n"
           "    1408:\tret\n\n";
}

struct Case {
    const char* what;
    const char* body;
    int faults;  // instructions reached with the halves dirty
};

TEST(VectorExits, FollowsTheDirtyHalvesToEveryWayOut) {
    // Traced counts: a tail jump to plain reports cvtss2sd and plain's ret (2), and a call to
    // plain reports the same two. integer adds only its ret. The branch case reaches the ret only
    // through 120c, since 1210 is VEX. The loop never returns and holds no legacy code (0). The
    // cold case reports only the call to sin@plt, and the vzeroupper after it clears. The report
    // handler's call ends its path.
    const Case cases[] = {
        {"cleared before return",
         "    1200:\tvmovups (%rdi),%ymm0\n"
         "    1204:\tvmovups %ymm0,(%rsi)\n"
         "    1208:\tvzeroupper\n"
         "    120b:\tret\n",
         0},
        {"return left dirty",
         "    1200:\tvmovups (%rdi),%ymm0\n"
         "    1204:\tvmovups %ymm0,(%rsi)\n"
         "    1208:\tret\n",
         1},
        {"tail jump to a baseline function",
         "    1200:\tvmovups (%rdi),%zmm0\n"
         "    1206:\tjmp    1100 <plain>\n",
         2},
        {"tail jump after clearing",
         "    1200:\tvmovups (%rdi),%zmm0\n"
         "    1206:\tvzeroupper\n"
         "    1209:\tjmp    1100 <plain>\n",
         0},
        {"call into the maths library",
         "    1200:\tvmulps %ymm1,%ymm0,%ymm0\n"
         "    1204:\tcall   1020 <sin@plt>\n"
         "    1209:\tvzeroupper\n"
         "    120c:\tret\n",
         1},
        {"dirty only on one branch",
         "    1200:\ttest   %edi,%edi\n"
         "    1202:\tjle    1210 <wide+0x10>\n"
         "    1204:\tvmovups (%rsi),%ymm0\n"
         "    1208:\tvmovups %ymm0,(%rdx)\n"
         "    120c:\tjmp    1214 <wide+0x14>\n"
         "    1210:\tvmovss (%rsi),%xmm0\n"
         "    1214:\tret\n",
         1},
        {"a 128-bit VEX loop after the wide one is still dirty",
         "    1200:\tvmovups (%rsi),%ymm0\n"
         "    1204:\tvmovss (%rsi),%xmm0\n"
         "    1208:\tjmp    1200 <wide>\n",
         0},
        {"a wide helper that clears before it returns",
         "    1200:\tcall   1110 <helper>\n"
         "    1205:\tcall   1100 <plain>\n"
         "    120a:\tret\n",
         0},
        {"a call into a baseline function",
         "    1200:\tvmovups (%rsi),%ymm0\n"
         "    1204:\tcall   1100 <plain>\n"
         "    1209:\tvzeroupper\n"
         "    120c:\tret\n",
         2},
        {"integer code returns to a caller dirty",
         "    1200:\tvmovups (%rsi),%ymm0\n"
         "    1204:\tcall   1120 <integer>\n"
         "    1209:\tvzeroupper\n"
         "    120c:\tret\n",
         1},
        {"a cold part followed into the maths library",
         "    1200:\tvmovups (%rsi),%ymm0\n"
         "    1204:\tjne    1400 <wide.cold>\n"
         "    120a:\tvzeroupper\n"
         "    120d:\tret\n",
         1},
        {"call through a pointer",
         "    1200:\tvmovups (%rsi),%ymm0\n"
         "    1204:\tcall   *%rax\n"
         "    1206:\tvzeroupper\n"
         "    1209:\tret\n",
         1},
        {"sanitizer report handler",
         "    1200:\tvmovups (%rsi),%ymm0\n"
         "    1204:\tcall   1020 <__asan_report_load32>\n"
         "    1209:\tvzeroupper\n"
         "    120c:\tret\n",
         0},
        {"only 128-bit code",
         "    1200:\tvmovss (%rsi),%xmm0\n"
         "    1204:\tcall   1100 <plain>\n"
         "    1209:\tret\n",
         0},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh listing and only the count is compared; found names the faults
        // for the failure message.
        const auto faults = FindDirtyExits(Listing(c.body));
        std::string found;
        for (const auto& f : faults) found += "  " + f.function + ": " + f.instruction + "\n";
        EXPECT_EQ(int(faults.size()), c.faults) << c.what << "\n" << found;
    }
}

TEST(VectorExits, EveryProgramClearsTheUpperHalvesOnItsWayOut) {
    // The directory comes from KOLV_BIN_DIR, which must be set. Every regular file in it is taken
    // as a program, and an empty directory fails the test.
    const char* bin = std::getenv("KOLV_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    std::vector<std::filesystem::path> programs;
    for (const auto& entry : std::filesystem::directory_iterator(bin))
        if (entry.is_regular_file()) programs.push_back(entry.path());
    ASSERT_FALSE(programs.empty()) << "no programs in " << bin;
    std::string report;
    std::string text;
    for (const auto& program : programs) {
        // ASSERT ends the whole test at the first program objdump cannot read. text is overwritten
        // by each call.
        ASSERT_TRUE(Disassemble(program.string(), text)) << "objdump failed on " << program;
        // One line per function reached dirty: its first faulting
        // instruction and where the dirt came from.
        std::map<std::string, std::pair<std::string, int>> byFunction;
        for (const auto& f : FindDirtyExits(text)) {
            // The key joins the function with its origin, so one function dirtied from two origins
            // gives two lines. The map orders the report by this key.
            auto& entry = byFunction[Demangle(f.function) + " (dirty from " + Demangle(f.origin) + ")"];
            // The post-increment counts every fault but keeps only the first fault's instruction.
            if (entry.second++ == 0) entry.first = f.instruction;
        }
        // With three faults under one key, the line ends in " and 2 more".
        for (const auto& [function, first] : byFunction)
            report += program.filename().string() + ": " + function + ": " + first.first +
                      (first.second > 1 ? " and " + std::to_string(first.second - 1) + " more" : "") +
                      "\n";
    }
    // An empty report means no program has a dirty exit; otherwise every line is printed in one
    // message.
    EXPECT_TRUE(report.empty()) << report;
}

}  // namespace

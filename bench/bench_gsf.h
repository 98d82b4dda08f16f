// A generated GSF file for the benches that read, convert or merge one.
#ifndef KOLV_BENCH_GSF_H
#define KOLV_BENCH_GSF_H

#include <string>

#include "bench_support.h"
#include "gsf_fixture.h"

namespace bench {

// Writes the fixture line by line, every write checked (the fixture's own
// writer reports through the test framework, which a bench does not run).
inline void WriteGsf(const std::string& path, const kolv_test::GsfFixture& f) {
    Output out(path);
    out.Put(kolv_test::GsfHeaderBytes(f));
    for (int line = 0; line < f.lines; ++line) out.Put(kolv_test::GsfLineBytes(f, line));
    if (f.trailingBytes > 0)
        out.Put(kolv_test::GsfLineBytes(f, f.lines).substr(0, f.trailingBytes));
    out.Close();
}

}  // namespace bench

#endif

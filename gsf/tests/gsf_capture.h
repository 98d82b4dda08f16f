// Helpers of the GSF tests: capturing what the library prints on the standard
// output, and zeroed handles that are freed with free() alone.
#ifndef KOLV_GSF_CAPTURE_H
#define KOLV_GSF_CAPTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "GSF.h"

namespace gsf_test {

// Captures the standard output from construction until text() is called.
struct Captured {
    Captured() { testing::internal::CaptureStdout(); }
    std::string text() {
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

struct ZeroedHandleFree {
    void operator()(_GSFType* gsf) const { free(gsf); }
};
using ZeroedHandle = std::unique_ptr<_GSFType, ZeroedHandleFree>;

// A handle with every field zero; only the handle itself is freed.
inline ZeroedHandle NewZeroedHandle() {
    return ZeroedHandle(static_cast<_GSFType*>(calloc(1, sizeof(_GSFType))));
}

}  // namespace gsf_test

#endif

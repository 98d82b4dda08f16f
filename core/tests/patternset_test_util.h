// Helpers shared by the pattern-set reader tests: a read with its printed
// lines, and the attribute names of a set.
#ifndef KOLV_CORE_TESTS_PATTERNSET_TEST_UTIL_H
#define KOLV_CORE_TESTS_PATTERNSET_TEST_UTIL_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KOLV_PatternSet.h"

namespace kolv_test {

struct Outcome {
    bool ok;
    std::string out;
    std::string err;
};

inline Outcome Capture(const std::function<bool()>& op) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool ok = op();
    std::string out = testing::internal::GetCapturedStdout();
    return {ok, out, testing::internal::GetCapturedStderr()};
}

inline std::vector<std::string> Names(const KOLV_PatternSet& set) {
    std::vector<std::string> names;
    for (const auto& a : set.mAttributes) names.push_back(a->mName);
    return names;
}

}  // namespace kolv_test

#endif

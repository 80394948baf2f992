// The unit suites' main: gtest's own, ending through end_suite.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/suite_end.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::fflush(stdout);  // the end may skip the C library's own flush
    std::fflush(stderr);
    orvane::testing_support::end_suite(status);
}

// The main of every test program: gtest's, except that a program that
// skipped cases for want of a service and failed none ends with
// KELM_SERVICE_SKIP_EXIT, the status kelm_test tells ctest means skipped.
#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const std::string missing = kelm::test::ServicesMissing();
    if (result != 0 || missing.empty())
        return result;
    std::printf("\nSkipped for want of:\n%s", missing.c_str());
    std::fflush(stdout);
    return KELM_SERVICE_SKIP_EXIT;
}

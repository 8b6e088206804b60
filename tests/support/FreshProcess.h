// Tests of what only the first SDK call of a process decides (where the log goes): each runs
// its body in a re-executed child, where no SDK call has happened yet.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace orbel::testing {

// The child re-executes the test binary, so threads the parent has started do not matter.
class FreshProcess : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace orbel::testing

// Runs body in a fresh child process; the test fails when any expectation in it failed.
#define IN_FRESH_PROCESS(body)                                \
    EXPECT_EXIT(                                              \
        {                                                     \
            body;                                             \
            std::exit(::testing::Test::HasFailure() ? 1 : 0); \
        },                                                    \
        ::testing::ExitedWithCode(0), "")

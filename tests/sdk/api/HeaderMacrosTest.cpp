// The public headers compile under macros that a caller's build commonly defines before
// them (windows.h defines ERROR; debug builds often define DEBUG), and hand those macros
// back unchanged. A header that breaks fails this file's build.
#include <gtest/gtest.h>

#define ERROR 0
#define WARNING 1
#define INFO 2
#define DEBUG 1

#include <orbel/processing/AlignmentInformation.h>
#include <orbel/processing/Colorizer.h>
#include <orbel/sdk/Orbel.h>

static_assert(ERROR == 0 && WARNING == 1 && INFO == 2 && DEBUG == 1, "the caller's macros are restored");

#undef ERROR
#undef WARNING
#undef INFO
#undef DEBUG

namespace {

TEST(PublicHeaders, SeveritiesKeepTheirNamesUnderCommonMacros) {
    using orbel::sdk::Severity;
    EXPECT_EQ(orbel::sdk::GetLogTypeString(Severity::ERROR), L"ERROR");
    EXPECT_EQ(orbel::sdk::GetLogTypeString(Severity::WARNING), L"WARNING");
    EXPECT_EQ(orbel::sdk::GetLogTypeString(Severity::INFO), L"INFO");
    EXPECT_EQ(orbel::sdk::GetLogTypeString(Severity::DEBUG), L"DEBUG");
}

}  // namespace

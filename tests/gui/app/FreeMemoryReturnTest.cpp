// When the allocator's free memory is given back to the system: once much of it has gathered
// (a very large frame let go), not again for the same memory, and again once memory taken up
// and freed anew has gathered; what a stream frees and takes up again is left alone.
#include "app/FreeMemoryReturn.h"

#include <cstddef>

#include <gtest/gtest.h>

namespace orbel::studio::gui {
namespace {

TEST(FreeMemoryReturnTest, GivesBackWhatGathersOnlyOnce) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    static_assert(FreeMemoryReturn::kThreshold_bytes == 64 * kMiB, "the steps below are set out for 64 MiB");
    std::size_t free_MiB = 0;
    int returns = 0;
    FreeMemoryReturn check([&] { return free_MiB * kMiB; }, [&] { ++returns; });
    const struct {
        const char* what;
        std::size_t free_MiB;
        bool givenBack;
    } steps[] = {
        {"at start, a little free", 10, false},
        {"a frame's arrays freed, under the threshold", 60, false},
        {"a very large frame let go", 600, true},
        {"the same free memory, given back already", 600, false},
        {"half of it taken up again", 300, false},
        {"and freed again", 380, true},
        {"a stream's images taken up", 350, false},
        {"and freed, less than the threshold over the least", 400, false},
        {"more freed, past it", 420, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        free_MiB = step.free_MiB;
        const int before = returns;
        EXPECT_EQ(check.Check(), step.givenBack);
        EXPECT_EQ(returns - before, step.givenBack ? 1 : 0);
    }
}

}  // namespace
}  // namespace orbel::studio::gui

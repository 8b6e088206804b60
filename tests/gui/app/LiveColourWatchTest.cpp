// When live colouring is told to have stopped giving frames a colour: only after ten whole
// frames in a row without one while images kept coming, once, with the likely cause; never
// for the frames before the camera's first image or after its last.
#include <gtest/gtest.h>

#include <vector>

#include "app/LiveColourWatch.h"

namespace {

using orbel::studio::gui::LiveColourWatch;
using Verdict = LiveColourWatch::Verdict;

// Frames as the colorizer reports them, each of 56 lines.
struct Frames {
    size_t count;
    bool matched;
    size_t colouredPerLine;
    uint64_t imagesPerFrame;  // images handed to the colorizer while each frame is reported
};

// Feeds the frames in order and returns the verdicts given, with the frame whose lines
// were being reported when each came.
std::vector<std::pair<uint32_t, Verdict>> Feed(const std::vector<Frames>& runs) {
    LiveColourWatch watch;
    std::vector<std::pair<uint32_t, Verdict>> told;
    uint32_t frame = 100;
    uint64_t images = 0;
    for (const Frames& run : runs) {
        for (size_t f = 0; f < run.count; ++f, ++frame) {
            images += run.imagesPerFrame;
            for (int line = 0; line < 56; ++line) {
                const Verdict verdict = watch.LineReported(frame, run.matched, run.colouredPerLine, images);
                if (verdict != Verdict::None) told.emplace_back(frame, verdict);
            }
        }
    }
    return told;
}

TEST(LiveColourWatch, TellsOnceAfterTenUncolouredFramesWhileImagesCome) {
    using Told = std::vector<std::pair<uint32_t, Verdict>>;
    const struct {
        const char* name;
        std::vector<Frames> runs;
        Told told;
    } cases[] = {
        // Frames 100..109 met images without a point landing in them; told as frame 110 begins.
        {"misaligned", {{40, true, 0, 1}}, {{110, Verdict::Misaligned}}},
        {"clocks apart", {{40, false, 0, 1}}, {{110, Verdict::Unmatched}}},
        // The tenth frame begins but has not ended: nine in a row so far.
        {"nine, one coloured, nine", {{9, true, 0, 1}, {1, true, 1, 1}, {10, true, 0, 1}}, {}},
        {"start-up: no image yet, then colours", {{30, false, 0, 0}, {1, false, 0, 1}, {20, true, 50, 1}}, {}},
        {"the camera stops", {{5, true, 192, 1}, {40, false, 0, 0}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Feed(c.runs), c.told);
    }
}

}  // namespace

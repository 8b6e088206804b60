// LiveColourWatch: tells once when live colouring leaves frame after frame without a colour
// while camera images keep coming, and what likely causes it. Frames are judged whole, from
// the colorizer's reports of their lines. A frame counts against the colouring only when an
// image arrived since the frame before: the lines before the camera's first image, and those
// after it stopped, are uncoloured by design and prove nothing. A frame with one coloured
// point clears the count.
//
// Contract: plain state, no lock. Its owner calls LineReported from the colorizer's
// callback, which the colorizer runs under its own lock, so one call at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace orbel::studio::gui {

class LiveColourWatch {
public:
    // Uncoloured frames in a row that are told: half a second of the sensor's 20 frames a
    // second, far more than the frame or two that start-up leaves uncoloured.
    static constexpr size_t kFramesInARow = 10;

    enum class Verdict {
        None,
        Misaligned,  // the frames met images, yet no point landed in them
        Unmatched,   // no image was near the frames in time
    };

    // One line as the colorizer reported it: its frame, whether an image matched it, how
    // many of its points got a colour, and how many images the colorizer has been given so
    // far (a count that only grows). A verdict other than None comes once.
    Verdict LineReported(uint32_t frameNumber, bool matched, size_t colouredPoints, uint64_t imagesSoFar) {
        Verdict verdict = Verdict::None;
        if (frame_ && *frame_ != frameNumber) verdict = FrameEnded(imagesSoFar);
        if (!frame_ || *frame_ != frameNumber) {
            frame_ = frameNumber;
            frameMatched_ = false;
            frameColoured_ = false;
        }
        frameMatched_ = frameMatched_ || matched;
        frameColoured_ = frameColoured_ || colouredPoints > 0;
        return verdict;
    }

    // The text that tells a verdict; empty for None.
    static std::string Text(Verdict verdict) {
        switch (verdict) {
            case Verdict::Misaligned:
                return fmt::format("Live colouring: {} frames in a row got no colour though images matched them: the "
                                   "alignment (QEXT file) is likely wrong for this camera",
                                   kFramesInARow);
            case Verdict::Unmatched:
                return fmt::format("Live colouring: {} frames in a row got no colour: no camera image was near them "
                                   "in time; check that the camera and the sensor share a clock (PTP)",
                                   kFramesInARow);
            case Verdict::None:
                break;
        }
        return {};
    }

private:
    Verdict FrameEnded(uint64_t imagesSoFar) {
        const bool imagesCame = imagesSoFar > imagesAtLastFrame_;
        imagesAtLastFrame_ = imagesSoFar;
        if (told_) return Verdict::None;
        if (frameColoured_) {
            inARow_ = 0;
            anyMatched_ = false;
            return Verdict::None;
        }
        if (!imagesCame) return Verdict::None;
        ++inARow_;
        anyMatched_ = anyMatched_ || frameMatched_;
        if (inARow_ < kFramesInARow) return Verdict::None;
        told_ = true;
        return anyMatched_ ? Verdict::Misaligned : Verdict::Unmatched;
    }

    std::optional<uint32_t> frame_;  // the frame whose lines are being reported
    bool frameMatched_ = false;
    bool frameColoured_ = false;
    uint64_t imagesAtLastFrame_ = 0;
    size_t inARow_ = 0;  // uncoloured frames in a row, each with new images
    bool anyMatched_ = false;
    bool told_ = false;
};

}  // namespace orbel::studio::gui

/*
 * Converts incoming images to RGB8 and pairs queued point clouds with queued images so the
 * algorithm can colour them. PushImage converts before taking the mutex, then inserts the image in
 * time-stamp order. PushPointCloud appends the cloud. Each push trims its queue to bufferSize_ and
 * runs _TryProcess, which settles the front cloud until the matcher says to wait. Flush runs the
 * same loop with MatchMode::Flush, and Reset empties both queues without reporting anything.
 */
#include "processing/Colorizer.h"

#include <algorithm>
#include <exception>
#include <vector>

#include <orbel/sdk/Exception.h>

#include "camera/ImageConversion.h"
#include "dataTypes/Image.h"
#include "utilities/Logging.h"
#include "utilities/StringConversion.h"

namespace orbel::processing {

using orbel::sdk::IColorizableData;
using orbel::sdk::IImage;
using orbel::sdk::PixelFormat;

std::shared_ptr<IImage> ConvertToRGB8Image(std::shared_ptr<IImage> image) {
    if (!image) orbel::sdk::ThrowUnknownError("Image is null");
    // An RGB8 image comes back as the same object, not a copy, so the caller and the queue share
    // its pixels.
    if (image->GetPixelFormat() == PixelFormat::RGB8) return image;

    const std::vector<uint8_t>& source = image->GetData();
    if (source.empty()) orbel::sdk::ThrowUnknownError("Image contains no pixel data");
    const auto fail = [](const std::string& reason) {
        orbel::sdk::ThrowUnknownError("Failed to convert image to RGB8: " + reason);
    };
    const uint32_t width = image->GetWidth();
    const uint32_t height = image->GetHeight();
    const PixelFormat format = image->GetPixelFormat();
    // Checked before the room for the result is made: a header may claim far more pixels
    // than its bytes hold.
    if (const auto problem = orbel::data::PixelBytesProblem(width, height, format, source.size())) fail(*problem);
    std::vector<uint8_t> rgb;
    std::string failure;
    // Allocation, size and conversion errors all end up in failure, so each one leaves through
    // fail with the same prefix.
    try {
        rgb.assign(static_cast<size_t>(*orbel::camera::RequiredPixelBytes(PixelFormat::RGB8, width, height)), 0);
        if (!orbel::camera::ConvertToRGB8(format, source, rgb, width, height))
            failure = "pixel format " + std::to_string(static_cast<unsigned>(format)) + " has no conversion to RGB8";
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "an exception that is not a std::exception";
    }
    if (!failure.empty()) fail(failure);

    auto result = std::make_shared<orbel::data::Image>();
    orbel::sdk::ImageMetadata metadata = image->GetMetadata();
    metadata.format = PixelFormat::RGB8;
    result->SetMetadata(metadata);
    result->SetData(rgb.data(), rgb.size());
    return result;
}

Colorizer::Colorizer(std::unique_ptr<IMatcher> matcher, std::unique_ptr<IColorizerAlgorithm> algorithm,
                     uint64_t bufferSize)
    : bufferSize_(bufferSize), matcher_(std::move(matcher)), algorithm_(std::move(algorithm)) {}

Colorizer::~Colorizer() = default;

void Colorizer::InitializeAndStart(const AlignmentInformation& alignment) {
    std::lock_guard lock(mutex_);
    algorithm_->Initialize(alignment);
}

void Colorizer::InitializeFromQext(const std::string& path) {
    AlignmentInformation alignment;
    // The file is read before any lock is taken; a refused file throws before the algorithm is
    // touched.
    alignment.ReadFromQext(path);
    InitializeAndStart(alignment);
}

void Colorizer::SetCallback(Callback callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

// Mode 0 selects the primary time stamp and any other value selects the other one. The flag is
// atomic because this setter takes no lock while _TryProcess reads it.
void Colorizer::SetMatchingMode(TimestampMatchingMode mode) { usePrimaryTimestamp_ = mode == 0; }

void Colorizer::PushImage(std::shared_ptr<IImage> image) {
    if (!image) return;
    // Converting outside the lock keeps a slow or throwing conversion from blocking other pushers
    // or touching the queues.
    std::shared_ptr<IImage> rgb = ConvertToRGB8Image(std::move(image));
    const uint64_t time = rgb->GetMetadata().deviceTimestamp_us;

    std::lock_guard lock(mutex_);
    // After every image of the same or an earlier time, so equal times keep arrival order.
    const auto at = std::upper_bound(images_.begin(), images_.end(), time, [](uint64_t t, const auto& queued) {
        return t < queued->GetMetadata().deviceTimestamp_us;
    });
    images_.insert(at, std::move(rgb));
    // The queue is ascending, so the earliest image is dropped, and that can be the one just
    // inserted. With a buffer of 2 and times 10 and 20, pushing 5 gives 5, 10, 20, and 5 is
    // dropped.
    if (images_.size() > bufferSize_) images_.pop_front();
    _TryProcess(MatchMode::Normal);
}

void Colorizer::PushPointCloud(std::shared_ptr<IColorizableData> cloud) {
    if (!cloud) return;
    std::lock_guard lock(mutex_);
    clouds_.push_back(std::move(cloud));
    // The cloud pushed out is reported uncoloured; with no callback set it is dropped unreported.
    if (clouds_.size() > bufferSize_) {
        std::shared_ptr<IColorizableData> oldest = std::move(clouds_.front());
        clouds_.pop_front();
        if (callback_) callback_(std::move(oldest), false);
    }
    _TryProcess(MatchMode::Normal);
}

void Colorizer::Flush() {
    std::lock_guard lock(mutex_);
    // Same loop as a push, but the matcher is asked in MatchMode::Flush.
    _TryProcess(MatchMode::Flush);
}

void Colorizer::Reset() {
    std::lock_guard lock(mutex_);
    clouds_.clear();
    images_.clear();
}

void Colorizer::_TryProcess(MatchMode mode) {
    // With no callback nothing is decided, so queued clouds wait for SetCallback and a later push.
    while (callback_ && !clouds_.empty()) {
        std::shared_ptr<IColorizableData> cloud = clouds_.front();
        const MatchResult result = matcher_->Match(*cloud, images_, mode, usePrimaryTimestamp_);
        switch (result.status) {
            // The front cloud stays queued and the loop ends; later clouds are not tried out of
            // order.
            case MatchStatus::Wait: return;
            case MatchStatus::NoMatch:
            case MatchStatus::TooOld:
                // Reported before it is removed: a callback that throws leaves it first in line.
                callback_(cloud, false);
                clouds_.pop_front();
                break;
            case MatchStatus::Matched: {
                clouds_.pop_front();
                if (result.index >= images_.size()) break;  // a matcher's bad answer: nothing to colour with
                std::shared_ptr<IImage> image = images_[result.index];
                // Older images can serve no later cloud; the matched one may serve the next.
                images_.erase(images_.begin(), images_.begin() + static_cast<std::ptrdiff_t>(result.index));
                bool coloured = false;
                try {
                    algorithm_->Colorize(*cloud, *image);
                    coloured = true;
                } catch (const std::exception& e) {
                    ORBEL_LOG_WARNING(L"Colorizer: a matched point cloud could not be coloured: " +
                                      orbel::utilities::ConvertToWStringLossy(e.what()));
                } catch (...) {
                    ORBEL_LOG_WARNING(L"Colorizer: a matched point cloud could not be coloured");
                }
                // The cloud and older images are already removed, so a throwing callback leaves
                // the queues consistent.
                callback_(std::move(cloud), coloured);
                break;
            }
        }
    }
}

}  // namespace orbel::processing

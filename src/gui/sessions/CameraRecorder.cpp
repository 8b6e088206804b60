// The camera recorder's write loop: JPEG encoding to a temporary name, then a rename.
#include "sessions/CameraRecorder.h"

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "app/FileHelpers.h"
#include "app/Logging.h"
#include "sessions/SessionFileIo.h"

namespace orbel::studio::recorder {
namespace {

namespace fs = std::filesystem;

constexpr int kJpegQuality = 80;
constexpr int64_t kDropLogInterval_ms = 1000;

int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void CameraRecorder::Consume(std::shared_ptr<orbel::sdk::IImage> image) {
    // Null images, and images that arrive while no recording runs, are ignored and not counted as
    // dropped.
    if (!image || !IsRunning()) {
        return;
    }
    // Whatever Push returns is counted as dropped images; 0 means nothing was lost.
    const size_t dropped = queue_.Push(std::move(image), kQueueCap);
    if (dropped == 0) {
        return;
    }
    const uint64_t total = imagesDropped_ += dropped;
    // Said at most once a second, with the running count, so a slow disk cannot flood the log.
    const int64_t now = SteadyMilliseconds();
    int64_t last = lastDropLog_ms_.load();
    // kNeverLogged lets the first drop be logged at once. The compare-exchange lets one thread
    // claim each interval, and a thread that loses it logs nothing.
    if ((last == kNeverLogged || now - last >= kDropLogInterval_ms) && lastDropLog_ms_.compare_exchange_strong(last, now)) {
        Log(fmt::format("[Recorder] Camera images arrive faster than they are written: {} dropped so far", total),
            log_level::kWarning);
    }
}

void CameraRecorder::Run(const fs::path& folder) {
    // Each queued image goes to WriteImage, and the second callback runs when the folder cannot be
    // made. The drop summary below depends on the result.
    const bool ended = queue_.Run(
        folder, [&](const orbel::sdk::IImage& image) { return WriteImage(image, folder); },
        [this](const std::string& reason) {
            queue_.Fail(reason);
            Log("Failed to create output directory: " + reason, log_level::kError);
        });
    // The summary gives the total for the whole recording, after the write loop has returned.
    if (const uint64_t dropped = imagesDropped_.load(); ended && dropped > 0) {
        Log(fmt::format("[Recorder] {} camera images were dropped because the disk could not keep up", dropped),
            log_level::kWarning);
    }
}

bool CameraRecorder::Stop() {
    const bool wasRunning = queue_.RequestStop();
    // Stop waits whatever RequestStop returned, so the write loop has ended by the time Stop
    // returns.
    queue_.WaitUntilRunEnded();
    return wasRunning;
}

bool CameraRecorder::WriteImage(const orbel::sdk::IImage& image, const fs::path& folder) {
    const orbel::sdk::ImageMetadata& metadata = image.GetMetadata();
    char stem[256];
    // The frame id is padded to 8 digits and the device timestamp to 20. For example, frame 42 at
    // 1234567 us gives image_00000042_00000000000001234567.
    std::snprintf(stem, sizeof stem, "image_%08u_%020llu", static_cast<unsigned>(metadata.frameId),
                  static_cast<unsigned long long>(metadata.deviceTimestamp_us));
    const fs::path path = UnusedFilePath(folder, stem, ".jpg");
    fs::path part = path;
    // The image is encoded under a .part name and renamed once whole, so a .jpg in the folder is
    // never half written.
    part += ".part";
    try {
        image.SaveAsJpeg(part, kJpegQuality, true);
        fs::rename(part, path);
    } catch (const std::exception& e) {
        std::error_code ignored;
        fs::remove(part, ignored);
        // The full path: the writer's reason may name no file, or only the temporary one.
        Fail("Failed to save camera image " + path.string() + ": " + e.what());
        return false;
    } catch (...) {
        std::error_code ignored;
        fs::remove(part, ignored);
        Fail("Failed to save camera image " + path.string() + ": unknown error");
        return false;
    }
    ++imagesWritten_;
    return true;
}

void CameraRecorder::Fail(const std::string& reason) {
    // The queue is told of the failure and answers how many queued images it gives up; those are
    // logged as unwritten.
    const size_t left = queue_.Fail(reason);
    Log("[Recorder] " + reason, log_level::kError);
    if (left > 0) {
        Log(fmt::format("[Recorder] {} queued camera images were not written", left), log_level::kError);
    }
}

}  // namespace orbel::studio::recorder

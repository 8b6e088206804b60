// The lidar recorder's write loop and the choice of a fresh session folder.
#include "sessions/Recorder.h"

#include <system_error>

#include <fmt/format.h>

#include "app/FileHelpers.h"
#include "app/Logging.h"
#include "sessions/QpcFile.h"
#include "sessions/SessionFileIo.h"

namespace orbel::studio {
namespace {

namespace fs = std::filesystem;

// A folder that cannot be listed (no read permission) is taken as holding files: a
// recording never goes where it cannot see what it would write over.
bool HoldsFiles(const fs::path& folder) {
    // A missing path, or one that is not a folder, holds no files, so a name that does not exist
    // yet is free for a recording.
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return false;
    }
    fs::directory_iterator entries(folder, error);
    // A listing error counts as holding files; otherwise any first entry, even an empty subfolder,
    // makes the folder taken.
    return error || entries != fs::directory_iterator();
}

bool HoldsSession(const fs::path& folder) {
    // Only the two subfolders a recording writes into decide; other files in the chosen folder
    // never move a recording elsewhere.
    return HoldsFiles(folder / "frames_qpc") || HoldsFiles(folder / "frames_rgb");
}

}  // namespace

fs::path FreshSessionFolder(const fs::path& chosen) {
    if (!HoldsSession(chosen)) {
        return chosen;
    }
    // A path ending in a separator, such as "rec/", has no filename, so its parent "rec" is the
    // base and the candidates are "rec_2", "rec_3"; without this they would be "rec/_2", inside
    // the taken folder.
    const fs::path base = chosen.has_filename() ? chosen : chosen.parent_path();
    for (unsigned n = 2;; ++n) {
        fs::path candidate = base;
        candidate += fmt::format("_{}", n);
        if (!HoldsSession(candidate)) {
            return candidate;
        }
    }
}

Recorder::~Recorder() {
    // Batches still queued when the recorder is destroyed are dropped unwritten, so their count is
    // all that is reported.
    if (const size_t left = queue_.Size(); left > 0) {
        Log(fmt::format("{} recorded frames were queued after the recording ended and were not written", left),
            log_level::kWarning);
    }
}

void Recorder::Consume(std::shared_ptr<LineBatch> batch) {
    if (!batch) {
        return;
    }
    // The lines are moved into a batch the queue owns, and the sender's batch is cleared so it is
    // left empty rather than in a moved-from state.
    auto entry = std::make_shared<LineBatch>(std::move(*batch));
    batch->clear();
    if (queue_.Push(std::move(entry)) > 0) {
        ++batchesRefused_;
    }
}

void Recorder::Run(const fs::path& folder) {
    queue_.Run(
        folder, [&](LineBatch& batch) { return WriteFrame(batch, folder); },
        [this](const std::string& reason) { Fail("Failed to create output directory: " + reason, reason); });
}

bool Recorder::Stop() {
    Log("Stopping recording...", log_level::kInfo);
    // Waiting until Run has returned means no write is still in flight when Stop returns.
    const bool wasRunning = queue_.RequestStop();
    queue_.WaitUntilRunEnded();
    return wasRunning;
}

bool Recorder::WriteFrame(LineBatch& lines, const fs::path& folder) {
    if (const std::string problem = QpcBatchProblem(lines); !problem.empty()) {
        ++batchesRefused_;
        // A refused batch may be empty or start with a null line, so frame 0 is logged then.
        const uint32_t frame = !lines.empty() && lines[0] ? lines[0]->GetMetadata().frameNumber : 0;
        Log(fmt::format("Frame {} not recorded: {}", frame, problem), log_level::kWarning);
        // A refused batch is skipped with true, unlike a write failure below, so later frames are
        // still written.
        return true;
    }
    const uint32_t frame = lines[0]->GetMetadata().frameNumber;
    const std::string stem = fmt::format("frame_{:08}", frame);
    // Frame 42 gives the stem "frame_00000042"; any other filename from UnusedFilePath is logged
    // as a further copy of that frame.
    const fs::path path = UnusedFilePath(folder, stem, ".qpc");
    if (path.filename() != stem + ".qpc") {
        Log(fmt::format("Frame {} was recorded before; this copy is {}", frame, path.filename().string()),
            log_level::kWarning);
    }
    try {
        WriteQpcLines(path, lines);
    } catch (const std::exception& e) {
        // The reason comes first: a folder deleted or made read-only is no full disk.
        Fail("Failed to write frame data to disk: " + std::string(e.what()), e.what());
        return false;
    }
    // Counts only files that WriteQpcLines completed.
    ++framesWritten_;
    return true;
}

void Recorder::Fail(const std::string& logText, const std::string& reason) {
    // The queue is failed first with the reason; its count of unwritten batches is logged after
    // the error text.
    const size_t left = queue_.Fail(reason);
    Log(logText, log_level::kError);
    if (left > 0) {
        Log(fmt::format("[Recorder] {} queued frames were not written", left), log_level::kError);
    }
}

}  // namespace orbel::studio

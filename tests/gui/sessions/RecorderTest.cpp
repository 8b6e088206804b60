// The recorders: folder names and contents, batches that are not one frame, stopping before,
// during and after the write loop, write failures that end a recording, the camera queue's
// bound, and the choice of a fresh folder for a second recording.
#include "sessions/Recorder.h"


#include <algorithm>
#include <functional>
#include <future>
#include <latch>
#include <optional>

#include <gtest/gtest.h>

#include "gui/app/ProgramLogCapture.h"
#include "gui/sessions/SessionFixtures.h"
#include "sessions/CameraRecorder.h"
#include "sessions/OfflinePlayer.h"
#include "sessions/QpcFile.h"
#include "sessions/SessionFileIo.h"
#include "support/FileSizeLimit.h"
#include "support/Threads.h"

namespace orbel::studio {
namespace {

using recorder::CameraRecorder;
using testing::Clouds;
using testing::Eventually;
using testing::FrameLines;
using testing::ProgramLogCapture;
using testing::RgbImage;
namespace fs = std::filesystem;

// Builds one frame's batch of `lines` lines, each of the given type, for frame number `frame`; the
// default of 56 lines is what the first test's log says a QPC file holds, so 55 or 57 lines are
// refused.
std::shared_ptr<LineBatch> Batch(uint32_t frame, size_t lines = 56, uint8_t type = 0x60) {
    return std::make_shared<LineBatch>(Clouds(FrameLines(type, 8, frame, lines)));
}

// Sorted so that comparisons do not depend on directory iteration order; a missing folder makes
// the iterator throw and fails the test.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Adds nothing to ScratchFolder; each test works under its root_ and leaves its files there.
class Recording : public testing::ScratchFolder {};

TEST_F(Recording, EveryFrameBecomesOneFileAndOddBatchesAreLogged) {
    ProgramLogCapture log;
    Recorder recorder;
    const fs::path folder = root_ / "session" / "frames_qpc";
    // Run blocks until the recording stops or fails, so it runs on its own thread; run.get() later
    // joins it and rethrows anything Run threw.
    auto run = std::async(std::launch::async, [&] { recorder.Run(folder); });
    // Waiting for the loop to start makes the later IsRunning checks tell about the loop rather
    // than about its start.
    ASSERT_TRUE(Eventually([&] { return recorder.IsRunning(); }));

    auto published = Batch(12);
    recorder.Consume(published);
    EXPECT_TRUE(published->empty());  // moved out, as the only subscriber of batches
    recorder.Consume(Batch(13, 55));
    recorder.Consume(Batch(14, 57));
    recorder.Consume(Batch(15));
    recorder.Consume(Batch(12, 56, 0x66));  // the same frame number again
    // Traced: 12 is written, 13 (55 lines) and 14 (57) are refused, 15 is written, and the second
    // 12 is written beside the first, so 3 written and 2 refused.
    ASSERT_TRUE(Eventually([&] { return recorder.FramesWritten() == 3 && recorder.BatchesRefused() == 2; }));
    // A refused batch is only a warning: the loop keeps running.
    EXPECT_TRUE(recorder.IsRunning());
    EXPECT_TRUE(recorder.Stop());
    run.get();

    EXPECT_EQ(Names(folder),
              (std::vector<std::string>{"frame_00000012.qpc", "frame_00000012_1.qpc", "frame_00000015.qpc"}));
    // 56 × (265 + 208) = 26488 bytes; the first frame 12 is not overwritten by the second, which
    // gets the _1 suffix.
    EXPECT_EQ(fs::file_size(folder / "frame_00000012.qpc"), 56u * (265 + 26 * 8));  // the first stays
    // The 0x66 lines take 265 + 29 × 8 bytes each, 56 × 497 = 27832, so this size shows the file
    // holds the second batch.
    EXPECT_EQ(fs::file_size(folder / "frame_00000012_1.qpc"), 56u * (265 + 29 * 8));
    EXPECT_TRUE(log.Contains("Frame 13 not recorded: the frame has 55 lines, a QPC file holds 56", spdlog::level::warn));
    EXPECT_TRUE(log.Contains("Frame 14 not recorded: the frame has 57 lines, a QPC file holds 56", spdlog::level::warn));
    EXPECT_TRUE(log.Contains("Started recording to folder: " + folder.string(), spdlog::level::info));
    EXPECT_TRUE(log.Contains("Stopping recording...", spdlog::level::info));
    // Reads a written file back: 3 × 56 × 8 = 1344 values in xyz.
    const auto frame = ReadQpcFrame(folder / "frame_00000015.qpc", false);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->xyz.size(), 3u * 56 * 8);
}

TEST_F(Recording, StopWritesWhatIsQueuedBeforeItReturns) {
    Recorder recorder;
    const fs::path folder = root_ / "frames_qpc";
    auto run = std::async(std::launch::async, [&] { recorder.Run(folder); });
    ASSERT_TRUE(Eventually([&] { return recorder.IsRunning(); }));
    for (uint32_t frame = 1; frame <= 40; ++frame) recorder.Consume(Batch(frame));
    // No Eventually here: Stop itself must drain all 40 queued batches before it returns.
    recorder.Stop();
    EXPECT_EQ(recorder.FramesWritten(), 40u);
    EXPECT_EQ(Names(folder).size(), 40u);
    EXPECT_FALSE(recorder.IsRunning());
    run.get();
}

TEST_F(Recording, StopBeforeRunEndsTheLoopAtOnceAfterWritingTheQueue) {
    Recorder recorder;
    recorder.Consume(Batch(3));
    // False since no loop is running, yet the stop is kept: the batch queued before Run is still
    // written, and Run then returns instead of waiting.
    EXPECT_FALSE(recorder.Stop());
    auto run = std::async(std::launch::async, [&] { recorder.Run(root_ / "frames_qpc"); });
    // The timeout turns a Run that waits for ever into a failure instead of a hung test.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "Run never returned";
    EXPECT_EQ(Names(root_ / "frames_qpc"), std::vector<std::string>{"frame_00000003.qpc"});
}

// The folder deleted, made read-only or replaced under a recording, or the disk full: the
// recording ends, and the first line of the log gives the system's reason, not a guess.
TEST_F(Recording, AWriteFailureEndsTheRecordingWithItsReason) {
    const fs::path folder = root_ / "frames_qpc";
    // Engaged only by the disk-full case and reset after each case, so the limit never reaches the
    // other cases or the cleanup.
    std::optional<testing::FileSizeLimit> full;
    const struct {
        const char* what;
        std::function<void()> fault;
        // The expected failure is this prefix, the file's path, then the reason in parentheses.
        const char* failure;  // before the path
        const char* reason;
    } cases[] = {
        {"the folder deleted", [&] { fs::remove_all(folder); }, "Cannot open output file: ",
         "No such file or directory"},
        {"the folder made read-only",
         [&] {
             // Takes write permission from owner, group and others; the held guard below makes
             // this refuse root as well.
             fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                             fs::perm_options::remove);
         },
         "Cannot open output file: ", "Permission denied"},
        {"a file in the folder's place",
         [&] {
             fs::remove_all(folder);
             // A regular file now stands at the folder's path.
             testing::WriteText(folder, "not a folder");
         },
         "Cannot open output file: ", "Not a directory"},
        // The frame is larger than the file's buffer: the write itself fails, not the close.
        {"the disk full", [&] { full.emplace(16); }, "Write error: ", "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the folder, so Run makes it afresh after the previous case's
        // fault.
        fs::remove_all(folder);
        ProgramLogCapture log;
        testing::HeldToPermissionBits held;  // root too is refused a read-only folder
        Recorder recorder;
        auto run = std::async(std::launch::async, [&] { recorder.Run(folder); });
        recorder.Consume(Batch(1));
        // The first frame must be on disk before the fault, so the fault hits a recording that was
        // working.
        ASSERT_TRUE(Eventually([&] { return recorder.FramesWritten() == 1; }));
        c.fault();
        // Frame 2, with 200 where Batch uses 8, so the frame is larger than the file's buffer and,
        // under the size limit, the write fails; it matches frame_00000002.qpc below.
        recorder.Consume(std::make_shared<LineBatch>(Clouds(FrameLines(0x60, 200, 2))));
        // The failure alone must end Run; Stop is not called before this.
        ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        full.reset();
        std::error_code ignored;
        // Gives the folder back its write permission so the next case and the fixture can delete
        // it; the error is ignored because the folder may be gone or be a file.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        EXPECT_FALSE(recorder.IsRunning());
        ASSERT_TRUE(recorder.Failure().has_value());
        const std::string failure =
            c.failure + (folder / "frame_00000002.qpc").string() + " (" + c.reason + ")";
        EXPECT_EQ(*recorder.Failure(), failure);
        const auto records = log.Records();
        // The first record at error level or above must be this write failure, so nothing else is
        // logged as an error before it.
        const auto firstError = std::find_if(records.begin(), records.end(), [](const ProgramLogCapture::Record& r) {
            return r.level >= spdlog::level::err;
        });
        ASSERT_NE(firstError, records.end());
        EXPECT_EQ(firstError->text, "Failed to write frame data to disk: " + failure);
        // After a failure a batch is counted as refused rather than left in a queue no loop reads;
        // the earlier batches were all 56 lines, hence a count of 1.
        recorder.Consume(Batch(3));  // refused, not queued for ever
        EXPECT_EQ(recorder.BatchesRefused(), 1u);
        recorder.Stop();
    }
}

TEST_F(Recording, AFolderThatCannotBeMadeIsReported) {
    ProgramLogCapture log;
    testing::WriteText(root_ / "file", "x");
    Recorder recorder;
    // Called on this thread: the folder cannot be made beneath a regular file, so Run returns at
    // once with a Failure.
    recorder.Run(root_ / "file" / "frames_qpc");
    EXPECT_TRUE(recorder.Failure().has_value());
    EXPECT_EQ(log.Count("Failed to create output directory: ", spdlog::level::err), 1u);
    CameraRecorder camera;
    camera.Run(root_ / "file" / "frames_rgb");
    EXPECT_TRUE(camera.Failure().has_value());
    // The camera recorder logs the same message, taking the count from 1 to 2.
    EXPECT_EQ(log.Count("Failed to create output directory: ", spdlog::level::err), 2u);
}

TEST_F(Recording, ASecondRecordingNeverGoesIntoAnEarlierSession) {
    const fs::path chosen = root_ / "drive";
    // A folder that does not exist yet is returned as it is.
    EXPECT_EQ(FreshSessionFolder(chosen), chosen);
    fs::create_directories(chosen / "frames_qpc");  // an empty folder holds no session yet
    EXPECT_EQ(FreshSessionFolder(chosen), chosen);
    // One file in frames_rgb makes the folder a session, so the next free suffix, _2, is chosen.
    testing::WriteText(chosen / "frames_rgb" / "image_1_2.jpg", "x");
    EXPECT_EQ(FreshSessionFolder(chosen), root_ / "drive_2");
    testing::WriteText(root_ / "drive_2" / "frames_qpc" / "frame_00000001.qpc", "x");
    // drive_2 is taken too, so the choice moves on to drive_3.
    EXPECT_EQ(FreshSessionFolder(chosen), root_ / "drive_3");
    // A trailing separator gives the same answer as the plain path.
    EXPECT_EQ(FreshSessionFolder(root_ / "drive" / ""), root_ / "drive_3");
}

// An earlier session whose frames cannot be listed may hold any frame: the next recording
// goes elsewhere rather than write over what it cannot see.
TEST_F(Recording, ASessionThatCannotBeListedIsNotRecordedInto) {
    const fs::path chosen = root_ / "drive";
    testing::WriteText(chosen / "frames_qpc" / "frame_00000001.qpc", "x");
    // No permissions at all, so listing frames_qpc should fail.
    fs::permissions(chosen / "frames_qpc", fs::perms::none);
    std::optional<fs::path> fresh;
    {
        testing::HeldToPermissionBits held;
        // FreshSessionFolder is asked only where listing really fails; elsewhere the test skips
        // below.
        if (!testing::Listable(chosen / "frames_qpc")) fresh = FreshSessionFolder(chosen);
    }
    // Restored before any check so the fixture can delete the folder.
    fs::permissions(chosen / "frames_qpc", fs::perms::owner_all);
    if (!fresh) GTEST_SKIP() << "a folder without read permission can still be listed here";
    EXPECT_EQ(*fresh, root_ / "drive_2");
}

TEST_F(Recording, UnfinishedFilesNeverCarryTheFinalName) {
    {
        // A file destroyed without Commit leaves nothing behind: no final name and no other file,
        // as is_empty shows.
        AtomicFile file(root_ / "frame.qpc");
        file.Write("half", 4);
        EXPECT_FALSE(fs::exists(root_ / "frame.qpc"));
    }
    EXPECT_TRUE(fs::is_empty(root_));
    AtomicFile file(root_ / "frame.qpc");
    file.Write("whole", 5);
    // Only Commit gives the data its final name.
    file.Commit();
    EXPECT_EQ(Names(root_), std::vector<std::string>{"frame.qpc"});
    // With frame.qpc taken, the next unused name gets the _1 suffix.
    EXPECT_EQ(UnusedFilePath(root_, "frame", ".qpc"), root_ / "frame_1.qpc");
}

// A camera image whose JPEG writing the test controls.
class ScriptedImage : public sdk::IImage {
public:
    // The device timestamp is 1000 + frameId, so image 5 is named with 1005 and image 9 with 1009
    // in the tests below.
    ScriptedImage(uint32_t frameId, std::function<void(const fs::path&)> save) : save_(std::move(save)) {
        metadata_.frameId = frameId;
        metadata_.deviceTimestamp_us = 1000 + frameId;
    }
    // Size, format and data are placeholders; the recorder is given only this image's metadata and
    // SaveAsJpeg to exercise.
    uint32_t GetWidth() const override { return 0; }
    uint32_t GetHeight() const override { return 0; }
    sdk::PixelFormat GetPixelFormat() const override { return sdk::PixelFormat::RGB8; }
    const std::vector<uint8_t>& GetData() const override { return data_; }
    const sdk::ImageMetadata& GetMetadata() const override { return metadata_; }
    std::vector<uint8_t> Serialize() const override { return {}; }
    void Deserialize(const uint8_t*, size_t) override {}
    void Deserialize(const std::vector<uint8_t>&) override {}
    // Hands the save to the test's callback; the quality and flag arguments are ignored.
    void SaveAsJpeg(const fs::path& path, int, bool) const override { save_(path); }

private:
    sdk::ImageMetadata metadata_;
    std::vector<uint8_t> data_;
    std::function<void(const fs::path&)> save_;
};

TEST_F(Recording, CameraImagesAreWrittenAsNamedJpegFiles) {
    CameraRecorder camera;
    // Unlike Recorder, which keeps a batch queued before Run, the camera recorder drops an image
    // that comes before Run.
    camera.Consume(RgbImage(1, 2));  // not running yet: dropped
    const fs::path folder = root_ / "frames_rgb";
    auto run = std::async(std::launch::async, [&] { camera.Run(folder); });
    ASSERT_TRUE(Eventually([&] { return camera.IsRunning(); }));
    camera.Consume(RgbImage(12, 1234567890));
    camera.Consume(RgbImage(13, 1234617890));
    // A null image is skipped: no file and no failure.
    camera.Consume(nullptr);
    EXPECT_TRUE(camera.Stop());
    run.get();
    // Frame id padded to 8 digits and device timestamp to 20.
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"image_00000012_00000000001234567890.jpg",
                                                       "image_00000013_00000000001234617890.jpg"}));
    const auto image = LoadCameraImage(folder / "image_00000012_00000000001234567890.jpg");
    ASSERT_NE(image, nullptr);
    // 16 × 8 is the size RgbImage gives; reading back also checks that the frame number and
    // timestamp survive.
    EXPECT_EQ(image->width, 16u);
    EXPECT_EQ(image->height, 8u);
    EXPECT_EQ(image->imageFrameNumber, 12u);
    EXPECT_EQ(image->deviceTimestamp_us, 1234567890u);
}

TEST_F(Recording, AnImageThatCannotBeSavedEndsTheCameraRecording) {
    ProgramLogCapture log;
    CameraRecorder camera;
    auto run = std::async(std::launch::async, [&] { camera.Run(root_ / "frames_rgb"); });
    ASSERT_TRUE(Eventually([&] { return camera.IsRunning(); }));
    // Writes part of a file, then throws, as a disk that fills mid-save would.
    camera.Consume(std::make_shared<ScriptedImage>(5, [](const fs::path& path) {
        testing::WriteText(path, "partial");
        throw std::runtime_error("disk full");
    }));
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_TRUE(camera.Failure().has_value());
    EXPECT_EQ(*camera.Failure(), "Failed to save camera image " +
                                     (root_ / "frames_rgb" / "image_00000005_00000000000000001005.jpg").string() +
                                     ": disk full");
    EXPECT_EQ(log.Count("[Recorder] Failed to save camera image", spdlog::level::err), 1u);
    // The partial file must be removed, not left under the final or any other name.
    EXPECT_TRUE(fs::is_empty(root_ / "frames_rgb"));  // no half file, under any name
    EXPECT_FALSE(camera.IsRunning());
    camera.Stop();
}

TEST_F(Recording, TheCameraQueueDropsTheOldestWhenTheDiskFallsBehind) {
    ProgramLogCapture log;
    CameraRecorder camera;
    // Holds the first save until the 40 further images are queued.
    std::latch release(1);
    std::atomic<int> entered{0};
    std::atomic<int> saved{0};
    const auto save = [&](const fs::path& path) {
        ++entered;
        release.wait();
        testing::WriteText(path, "jpeg");
        ++saved;
    };
    auto run = std::async(std::launch::async, [&] { camera.Run(root_ / "frames_rgb"); });
    ASSERT_TRUE(Eventually([&] { return camera.IsRunning(); }));
    camera.Consume(std::make_shared<ScriptedImage>(0, save));
    // The first image is being written (and held there); 40 more arrive.
    ASSERT_TRUE(Eventually([&] { return entered == 1; }));
    for (uint32_t id = 1; id <= 40; ++id) camera.Consume(std::make_shared<ScriptedImage>(id, save));
    // Worked: 40 arrive and 8 are dropped, leaving kQueueCap = 32 queued.
    EXPECT_EQ(camera.ImagesDropped(), 40u - CameraRecorder::kQueueCap);
    release.count_down();
    // Stop after release writes the 32 still queued, hence 1 + 32 = 33 saves.
    camera.Stop();
    run.get();
    EXPECT_EQ(saved.load(), 1 + static_cast<int>(CameraRecorder::kQueueCap));
    const auto names = Names(root_ / "frames_rgb");
    EXPECT_EQ(names.front(), "image_00000000_00000000000000001000.jpg");
    // Images 1 to 8 were dropped, so image 9 follows image 0 in sorted order.
    EXPECT_EQ(names[1], "image_00000009_00000000000000001009.jpg");  // 1 to 8 were the oldest
    // One warning for the whole burst, not one per dropped image.
    EXPECT_EQ(log.Count("Camera images arrive faster than they are written", spdlog::level::warn), 1u);
    EXPECT_EQ(log.Count("8 camera images were dropped", spdlog::level::warn), 1u);
}

}  // namespace
}  // namespace orbel::studio

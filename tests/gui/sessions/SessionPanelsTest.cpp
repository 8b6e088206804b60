// The session panels' decisions, driven without a window, and their drawing in a headless
// ImGui context: the recorder panel against published batches and images, the two replay
// panels in step through the messages they publish (the test relays them as the controller
// does), and the converter panel's task, outcome and stop.
#include <algorithm>
#include <future>
#include <set>

#include <gtest/gtest.h>

#include "gui/app/ProgramLogCapture.h"
#include "gui/sessions/SessionFixtures.h"
#include "platform/FileDialog.h"
#include "sessions/ConverterPanel.h"
#include "sessions/RecorderPanel.h"
#include "sessions/ReplayPanel.h"
#include "support/HeadlessImGui.h"
#include "support/Threads.h"
#include "views/Colormaps.h"

namespace orbel::studio::gui {
namespace {

using testing::Clouds;
using testing::Collector;
using testing::Eventually;
using testing::FrameLines;
using testing::ProgramLogCapture;
using testing::RgbImage;
using testing::WriteQpc;
namespace fs = std::filesystem;

// Builds one frame's batch: FrameLines with its default 56 lines, each of 4 points and carrying
// the given frame number, turned into SDK clouds. The tests publish these through the dispatcher,
// and the recorder writes one QPC file per batch, so counting files counts batches.
std::shared_ptr<LineBatch> Batch(uint32_t frame) {
    return std::make_shared<LineBatch>(Clouds(FrameLines(0x60, 4, frame)));
}

// Uses the error_code form of is_directory, so a missing path or a plain file gives 0 instead of
// throwing. Tests can then ask about folders a recording never made. Every entry is counted, of
// any kind, and subfolders are not walked.
size_t FileCount(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Answers every folder dialog with one folder.
class ScriptedDialogs final : public platform::IFileDialog {
public:
    // Takes the folder once, and every PickFolder call hands back the same one.
    explicit ScriptedDialogs(fs::path folder) : folder_(std::move(folder)) {}
    // File choosers are always cancelled, so a button that opens a file picks nothing. Only folder
    // pickers get an answer.
    platform::DialogResult OpenFile(const std::vector<platform::DialogFilter>&, const fs::path&, fs::path&) override {
        return platform::DialogResult::Cancel;
    }
    // Ignores the starting folder it is given and reports Okay with the scripted folder, as if the
    // user had picked it.
    platform::DialogResult PickFolder(const fs::path&, fs::path& chosen) override {
        chosen = folder_;
        return platform::DialogResult::Okay;
    }

private:
    fs::path folder_;
};

// Installs ScriptedDialogs for as long as the object lives. It keeps whatever ReplaceFileDialogs
// handed back, which is the implementation it displaced.
class DialogAnswers {
public:
    explicit DialogAnswers(fs::path folder)
        : previous_(platform::ReplaceFileDialogs(std::make_unique<ScriptedDialogs>(std::move(folder)))) {}
    // Puts the displaced dialogs back, so a later test, or the program, never meets the scripted
    // folder.
    ~DialogAnswers() { platform::ReplaceFileDialogs(std::move(previous_)); }

private:
    std::unique_ptr<platform::IFileDialog> previous_;
};

// The first button of a panel drawn in the headless window.
const ImVec2 kFirstButton{14.0f, 14.0f};

// ---------------------------------------------------------------------------------------
// Recorder panel

class RecorderPanelTest : public testing::ScratchFolder {
protected:
    // Each test gets a fresh context, so toasts, tasks and dispatcher subscriptions from one test
    // never reach the next.
    std::shared_ptr<AppContext> context_ = std::make_shared<AppContext>();
    // A reference into context_. It is declared after context_, so it is bound only once the
    // context exists, and it stays valid while context_ holds the same appState.
    AppState& state_ = *context_->appState;
    // The tests set enable_camera on it to tell the panel whether the camera is switched on.
    std::shared_ptr<SensorConfig> config_ = std::make_shared<SensorConfig>();  // the sensor panel's
};

TEST_F(RecorderPanelTest, ButtonAndStatusFollowTheStreamAndTheFolder) {
    RecorderPanel panel(context_, config_);
    // Not streaming, so recording is refused whatever the folder.
    EXPECT_FALSE(panel.RecordButtonEnabled());
    auto status = panel.CurrentStatus(std::chrono::steady_clock::now());
    EXPECT_EQ(status.text, "Waiting for sensor");
    EXPECT_EQ(status.colour, (std::array<float, 4>{0.9f, 0.7f, 0.2f, 1.0f}));
    state_.streaming = true;
    EXPECT_FALSE(panel.RecordButtonEnabled());  // no folder yet
    panel.SetOutputFolder((root_ / "out").string());
    EXPECT_TRUE(panel.RecordButtonEnabled());
    EXPECT_STREQ(panel.RecordButtonLabel(), "Start recording");
    EXPECT_EQ(panel.CurrentStatus(std::chrono::steady_clock::now()).text, "Ready to record");
    // FormatElapsed splits seconds into hours, minutes and seconds, each padded to two digits:
    // 3725 s is 1 h, 2 min and 5 s, which gives "(01:02:05)".
    EXPECT_EQ(RecorderPanel::FormatElapsed(std::chrono::seconds(3725)), "(01:02:05)");
}

TEST_F(RecorderPanelTest, RecordsUntilTheStreamEndsThenStopsByItself) {
    ProgramLogCapture log;
    RecorderPanel panel(context_, config_);
    state_.streaming = true;
    panel.SetOutputFolder((root_ / "session").string());
    panel.PressRecordButton();
    ASSERT_TRUE(panel.IsRecording());
    EXPECT_EQ(state_.PendingToast()->text, "Recording started");
    EXPECT_STREQ(panel.RecordButtonLabel(), "Stop recording");
    // CurrentStatus takes the time to measure against. Passing start plus 61 s makes the elapsed
    // text "(00:01:01)" without waiting.
    const auto status = panel.CurrentStatus(std::chrono::steady_clock::now() + std::chrono::seconds(61));
    EXPECT_EQ(status.text, "Recording");
    EXPECT_EQ(status.colour, (std::array<float, 4>{0.2f, 0.9f, 0.2f, 1.0f}));
    EXPECT_EQ(status.elapsed, "(00:01:01)");

    // Thirty batches, frames 1 to 30, go through the dispatcher to the recorder that the press
    // subscribed.
    for (uint32_t frame = 1; frame <= 30; ++frame) context_->dispatcher->Publish(Batch(frame));
    state_.streaming = false;
    // The stream ending is noticed only here. Update is what stops the recording and lets go of
    // the recorder, and the toast and log lines come from it.
    panel.Update();
    EXPECT_FALSE(panel.HasRecorder());
    EXPECT_FALSE(panel.IsRecording());
    EXPECT_EQ(state_.PendingToast()->text, "Recording stopped");
    EXPECT_EQ(FileCount(root_ / "session" / "frames_qpc"), 30u);  // all that was published
    // The camera never ran in this test, so starting logs the warning and records frames only.
    EXPECT_TRUE(log.Contains("Camera not available, skipping camera recording", spdlog::level::warn));
    EXPECT_TRUE(log.Contains("Recording stopped", spdlog::level::info));
    context_->dispatcher->Publish(Batch(31));  // nobody records now
    EXPECT_EQ(FileCount(root_ / "session" / "frames_qpc"), 30u);
}

TEST_F(RecorderPanelTest, CameraImagesAreRecordedBesideTheFrames) {
    ProgramLogCapture log;
    RecorderPanel panel(context_, config_);
    state_.streaming = true;
    state_.cameraRunning = true;
    // A CameraAvailable action from another sender switches camera recording on. The one at 545
    // shows that the panel's own echo is ignored.
    panel.Consume(std::make_shared<AppAction>(AppActionType::CameraAvailable, &state_, true));
    EXPECT_TRUE(panel.RecordCamera());
    panel.Consume(std::make_shared<AppAction>(AppActionType::CameraAvailable, &panel, false));  // its own: ignored
    EXPECT_TRUE(panel.RecordCamera());
    panel.SetOutputFolder((root_ / "session").string());
    panel.PressRecordButton();
    ASSERT_TRUE(panel.HasCameraRecorder());
    // The camera job starts on its own thread. Eventually polls until the task manager lists it,
    // rather than assuming it started at once.
    ASSERT_TRUE(Eventually([&] { return context_->taskManager->IsRunning(TaskType::CameraRecording); }));
    // Images queue only once the camera loop runs; wait for it (its folder is made before, by
    // the panel, so the folder tells nothing).
    const std::string cameraLoop = "Started recording to folder: " + (root_ / "session" / "frames_rgb").string();
    ASSERT_TRUE(Eventually([&] { return log.Contains(cameraLoop, spdlog::level::info); }));
    context_->dispatcher->Publish(Batch(5));
    // Image id 7 with time stamp 70000. The file name pads the id to 8 digits and the time stamp
    // to 20, giving image_00000007_00000000000000070000.jpg as checked below.
    context_->dispatcher->Publish(RgbImage(7, 70000));
    // The second press stops both recorders. By the time it returns, the frame and the image
    // queued above are on disk.
    panel.PressRecordButton();
    EXPECT_EQ(state_.PendingToast()->text, "Sensor recording stopped");
    EXPECT_EQ(FileCount(root_ / "session" / "frames_qpc"), 1u);
    EXPECT_TRUE(fs::exists(root_ / "session" / "frames_rgb" / "image_00000007_00000000000000070000.jpg"));
    EXPECT_TRUE(log.Contains("Camera recording stopped", spdlog::level::info));
}

// The session folder renamed away under a camera recording: the first error says which file
// could not be written, by its full path.
TEST_F(RecorderPanelTest, AnImageThatCannotBeSavedIsNamedByItsPath) {
    ProgramLogCapture log;
    RecorderPanel panel(context_, config_);
    state_.streaming = true;
    state_.cameraRunning = true;
    panel.SetRecordCamera(true);
    panel.SetOutputFolder((root_ / "session").string());
    panel.PressRecordButton();
    // There is one such line for the frames folder and one for the camera folder. Waiting for both
    // ensures each recorder's loop runs before the folder is moved.
    ASSERT_TRUE(Eventually([&] { return log.Count("Started recording to folder: ", spdlog::level::info) == 2; }));
    // Moving the whole session away leaves the camera recorder's target folder missing when the
    // image arrives.
    fs::rename(root_ / "session", root_ / "moved");
    context_->dispatcher->Publish(RgbImage(7, 70000));
    // The failing save ends the camera job on its own thread. The test waits for that before
    // reading the log.
    ASSERT_TRUE(Eventually([&] { return !context_->taskManager->IsRunning(TaskType::CameraRecording); }));
    const auto records = log.Records();
    // Takes the earliest record at error level or above, so later follow-up errors cannot satisfy
    // the check.
    const auto firstError = std::find_if(records.begin(), records.end(),
                                         [](const auto& record) { return record.level >= spdlog::level::err; });
    ASSERT_NE(firstError, records.end());
    const std::string image = (root_ / "session" / "frames_rgb" / "image_00000007_00000000000000070000.jpg").string();
    // rfind(prefix, 0) == 0 is a starts-with test. The system's reason after the colon is left
    // open.
    EXPECT_EQ(firstError->text.rfind("[Recorder] Failed to save camera image " + image + ": ", 0), 0u)
        << firstError->text;
    // The failure becomes a toast only when the panel next updates.
    panel.Update();
    EXPECT_EQ(state_.PendingToast()->text, "Recording failed");
}

TEST_F(RecorderPanelTest, RecordingAgainKeepsTheEarlierSession) {
    RecorderPanel panel(context_, config_);
    state_.streaming = true;
    panel.SetOutputFolder((root_ / "drive").string());
    panel.PressRecordButton();
    context_->dispatcher->Publish(Batch(1));
    EXPECT_EQ(panel.CurrentStatus(std::chrono::steady_clock::now()).folder, (root_ / "drive").string());
    EXPECT_EQ(state_.PendingToast()->text, "Recording started");
    // The first press stops and the second starts again. "drive" already holds a session, so the
    // new one goes to drive_2.
    panel.PressRecordButton();
    panel.PressRecordButton();
    EXPECT_EQ(panel.SessionFolder(), root_ / "drive_2");
    // The user is told where this one goes: the toast and the status line name the new folder.
    EXPECT_EQ(state_.PendingToast()->text, "Recording started in " + (root_ / "drive_2").string());
    EXPECT_EQ(panel.CurrentStatus(std::chrono::steady_clock::now()).folder, (root_ / "drive_2").string());
    // Only the session folder gets the suffix. The folder the user chose is left as it was, so a
    // third run would pick the next free name from it again.
    EXPECT_EQ(panel.OutputFolder(), (root_ / "drive").string());
    context_->dispatcher->Publish(Batch(1));
    panel.PressRecordButton();
    // Each session kept its own single frame, so the second run did not write into the first.
    EXPECT_EQ(FileCount(root_ / "drive" / "frames_qpc"), 1u);
    EXPECT_EQ(FileCount(root_ / "drive_2" / "frames_qpc"), 1u);
}

// The camera warning is for a camera that is switched on in the sensor panel but does not
// run; switched off, "Record camera" already shows it and the log says nothing.
TEST_F(RecorderPanelTest, OnlyASwitchedOnCameraThatDoesNotRunIsWarnedAbout) {
    for (const bool cameraSwitch : {true, false}) {
        SCOPED_TRACE(cameraSwitch ? "camera switched on" : "camera switched off");
        ProgramLogCapture log;
        // The same panel code is run once with the sensor panel's camera switch on and once with
        // it off. In both cases the camera is not running.
        config_->enable_camera = cameraSwitch;
        RecorderPanel panel(context_, config_);
        state_.streaming = true;
        panel.SetOutputFolder((root_ / (cameraSwitch ? "on" : "off")).string());
        panel.PressRecordButton();
        ASSERT_TRUE(panel.IsRecording());
        // Stopped straight away, because the test is about what starting logs, not about what gets
        // recorded.
        panel.PressRecordButton();
        EXPECT_FALSE(panel.HasCameraRecorder());
        // The warning appears exactly once with the switch on and never with it off.
        EXPECT_EQ(log.Count("Camera not available", spdlog::level::warn), cameraSwitch ? 1u : 0u);
        // In neither case does any info line about camera recording appear, because no camera
        // recorder was made.
        EXPECT_EQ(log.Count("camera recording", spdlog::level::info), 0u);
    }
}

// A folder typed as a relative path (or from "~") records under the home folder, not wherever
// the program was started, and the status line, the toast and the log name the absolute folder.
TEST_F(RecorderPanelTest, ARelativeFolderRecordsUnderTheHomeFolder) {
    ProgramLogCapture log;
    // HOME and the working folder are swapped for this test. Its destructor restores both,
    // including after the unsetenv further down.
    testing::HomeAndWorkingFolder folders(root_ / "home", root_ / "started-here");
    const fs::path absolute = root_ / "home" / "relrec";
    RecorderPanel panel(context_, config_);
    state_.streaming = true;
    // A bare relative name. It must resolve against HOME, which is root_/home here, and not
    // against the working folder.
    panel.SetOutputFolder("relrec");
    panel.PressRecordButton();
    ASSERT_TRUE(panel.IsRecording());
    EXPECT_EQ(panel.CurrentStatus(std::chrono::steady_clock::now()).folder, absolute.string());
    EXPECT_EQ(state_.PendingToast()->text, "Recording started in " + absolute.string());
    context_->dispatcher->Publish(Batch(1));
    panel.PressRecordButton();
    EXPECT_EQ(FileCount(absolute / "frames_qpc"), 1u);
    EXPECT_TRUE(log.Contains("Started recording to folder: " + (absolute / "frames_qpc").string(),
                             spdlog::level::info));
    // The working folder stays empty, which shows nothing was resolved against it.
    EXPECT_TRUE(fs::is_empty(root_ / "started-here"));

    // A leading "~" is the home folder, as in a file chooser: not a folder named "~" in it.
    panel.SetOutputFolder("~/tilde");
    panel.PressRecordButton();
    ASSERT_TRUE(panel.IsRecording());
    EXPECT_EQ(panel.CurrentStatus(std::chrono::steady_clock::now()).folder, (root_ / "home" / "tilde").string());
    context_->dispatcher->Publish(Batch(2));
    panel.PressRecordButton();
    EXPECT_EQ(FileCount(root_ / "home" / "tilde" / "frames_qpc"), 1u);
    // Only a leading "~/" is expanded. The check that no folder named "~" appeared shows it was
    // not taken literally.
    EXPECT_FALSE(fs::exists(root_ / "home" / "~"));

    // With no home folder to put it in, a relative folder is refused, not put in the working folder.
    unsetenv("HOME");
    panel.SetOutputFolder("elsewhere");
    panel.PressRecordButton();
    EXPECT_FALSE(panel.IsRecording());
    EXPECT_FALSE(panel.HasRecorder());
    EXPECT_EQ(state_.PendingToast()->text, "Failed to start recording");
    // The error quotes the folder exactly as typed, so the user sees what was refused.
    EXPECT_EQ(log.Count("Failed to start recording: The output folder elsewhere is relative", spdlog::level::err),
              1u);
    EXPECT_TRUE(fs::is_empty(root_ / "started-here"));
}

// A folder the system will not make is refused before anything starts, with the system's
// reason in the toast: neither recorder starts, nothing is announced.
TEST_F(RecorderPanelTest, AFolderTheSystemRefusesIsToldBeforeAnythingStarts) {
    std::string cyrillic;
    for (int i = 0; i < 130; ++i) cyrillic += "\xd0\x96";  // 130 letters, 260 bytes: one more than a name may have
    // A regular file named "file", so any folder under it fails with ENOTDIR.
    testing::WriteText(root_ / "file", "x");
    // Here the session folder itself can be made, but its frames_qpc subfolder cannot, because a
    // file already has that name.
    testing::WriteText(root_ / "taken" / "frames_qpc", "a file where the frames go");
    fs::create_directories(root_ / "locked");
    // Read and execute only: the folder can be listed, but nothing can be created in it.
    fs::permissions(root_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const struct {
        const char* what;
        fs::path folder;
        const char* reason;
    } cases[] = {
        {"a name too long", root_ / cyrillic, "File name too long"},
        {"a file in the way", root_ / "file" / "session", "Not a directory"},
        {"a file where the frames go", root_ / "taken", "Not a directory"},
        {"a folder that cannot be written", root_ / "locked" / "session", "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramLogCapture log;
        testing::HeldToPermissionBits held;
        RecorderPanel panel(context_, config_);
        state_.streaming = true;
        state_.cameraRunning = true;
        panel.SetRecordCamera(true);
        panel.SetOutputFolder(c.folder.string());
        panel.PressRecordButton();
        EXPECT_FALSE(panel.IsRecording());
        EXPECT_FALSE(panel.HasRecorder());
        EXPECT_FALSE(panel.HasCameraRecorder());
        ASSERT_TRUE(state_.PendingToast().has_value());
        EXPECT_EQ(state_.PendingToast()->text, std::string("Failed to start recording: ") + c.reason);
        // This is the same toast level that the other failure toasts in these tests carry.
        EXPECT_EQ(state_.PendingToast()->level, 3);
        // The log names the folder that could not be made. The toast, checked above, carries only
        // the system's reason.
        EXPECT_EQ(log.Count("Failed to start recording: cannot create the folder " + c.folder.string(),
                            spdlog::level::err),
                  1u);
        EXPECT_EQ(log.Count("recording started", spdlog::level::info), 0u);
        EXPECT_EQ(log.Count("Starting camera recording", spdlog::level::info), 0u);
        // The camera job is never started, so a refused folder cannot leave a camera task behind.
        EXPECT_FALSE(context_->taskManager->IsRunning(TaskType::CameraRecording));
    }
    // Gives the folder its write bit back before TearDown removes the scratch folder.
    fs::permissions(root_ / "locked", fs::perms::owner_all);
}

// A recording that fails once it runs (its folder replaced by a file) ends, and its recorders
// are let go at the next update.
TEST_F(RecorderPanelTest, AFailingRecorderEndsTheRecordingAndIsLetGo) {
    ProgramLogCapture log;
    RecorderPanel panel(context_, config_);
    state_.streaming = true;
    panel.SetOutputFolder((root_ / "session").string());
    panel.PressRecordButton();
    // Waits until the frames loop has started, so the folder swap below happens to a running
    // recording and not to one still starting.
    ASSERT_TRUE(Eventually([&] { return log.Count("Started recording to folder: ", spdlog::level::info) > 0; }));
    fs::remove_all(root_ / "session" / "frames_qpc");
    // Replaces the frames folder with a file, so the next frame write fails inside the running
    // recorder.
    testing::WriteText(root_ / "session" / "frames_qpc", "a file where the folder should be");
    context_->dispatcher->Publish(Batch(1));
    // The recording ends by itself on the recorder's thread. Only the later Update releases the
    // recorder and posts the toast.
    ASSERT_TRUE(Eventually([&] { return !panel.IsRecording(); }));
    panel.Update();
    EXPECT_FALSE(panel.HasRecorder());
    EXPECT_EQ(state_.PendingToast()->text, "Recording failed");
    EXPECT_EQ(state_.PendingToast()->level, 3);
    // Exactly one error, so the failed write is reported once and not again for each later frame.
    EXPECT_EQ(log.Count("Failed to write frame data to disk: ", spdlog::level::err), 1u);
    context_->dispatcher->Publish(Batch(1));  // no recorder left to queue it
}

TEST_F(RecorderPanelTest, StartingAndStoppingAtOnceNeverHangs) {
    RecorderPanel panel(context_, config_);
    state_.streaming = true;
    panel.SetOutputFolder((root_ / "quick").string());
    // The cycles run on another thread, so a start or stop that hangs shows up as a timed-out
    // future rather than a test that never ends.
    auto cycles = std::async(std::launch::async, [&] {
        for (int i = 0; i < 20; ++i) {
            panel.PressRecordButton();
            // Stopping right after starting exercises the case where the job is stopped before it
            // has begun its loop.
            panel.StopRecording();  // often before the job has reached its loop
        }
    });
    ASSERT_EQ(cycles.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a recording never stopped";
    EXPECT_FALSE(panel.HasRecorder());
}

TEST_F(RecorderPanelTest, LeavingWhileRecordingWritesWhatWasPublished) {
    {
        RecorderPanel panel(context_, config_);
        state_.streaming = true;
        panel.SetOutputFolder((root_ / "session").string());
        panel.PressRecordButton();
        for (uint32_t frame = 1; frame <= 5; ++frame) context_->dispatcher->Publish(Batch(frame));
    }
    EXPECT_EQ(FileCount(root_ / "session" / "frames_qpc"), 5u);
    // Published after the panel is gone. The dispatcher must no longer deliver to the destroyed
    // recorder.
    context_->dispatcher->Publish(Batch(6));
}

TEST_F(RecorderPanelTest, DrawsAndTakesTheFolderFromTheDialog) {
    DialogAnswers answers(root_ / "picked");
    RecorderPanel panel(context_, config_);
    testing::HeadlessImGui gui;
    const auto draw = [&] { panel.DrawRecorderPanel(); };
    gui.Frame(draw);
    // The first button opens the folder picker. ScriptedDialogs answers it with root_/picked,
    // which becomes the output folder.
    gui.Click(kFirstButton, draw);
    EXPECT_EQ(panel.OutputFolder(), (root_ / "picked").string());
    state_.streaming = true;
    // Draws once more while streaming, so the streaming layout is drawn too. Nothing is asserted
    // beyond getting through the frame.
    gui.Frame(draw);
}

// A text field would put U+FFFD in place of the emoji once edited, and record under another
// name: the folder is not taken, and the user is told why.
TEST_F(RecorderPanelTest, AFolderWhoseNameTheFieldCannotHoldIsNotTakenFromTheDialog) {
    // The last four bytes are the UTF-8 form of U+1F600, the character the expected toast names.
    DialogAnswers answers(root_ / "run_\xF0\x9F\x98\x80");
    RecorderPanel panel(context_, config_);
    testing::HeadlessImGui gui;
    const auto draw = [&] { panel.DrawRecorderPanel(); };
    gui.Frame(draw);
    // Remembers the folder shown before the click, so the check below proves the dialog's answer
    // was dropped and not only changed.
    const std::string before = panel.OutputFolder();
    gui.Click(kFirstButton, draw);
    EXPECT_EQ(panel.OutputFolder(), before);
    ASSERT_TRUE(state_.PendingToast());
    EXPECT_EQ(state_.PendingToast()->text,
              "The chosen path was not taken: it holds U+1F600, and the text fields hold no emoji or other character "
              "beyond U+FFFF: " +
                  (root_ / "run_\xF0\x9F\x98\x80").string());
}

// ---------------------------------------------------------------------------------------
// Replay panels

class ReplayPanels : public testing::ScratchFolder {
protected:
    // Both panels publish through one dispatcher and listen to AppAction on it. actions_, frames_
    // and images_ record everything published, so tests can count frames and images and read the
    // actions the panels send each other.
    void SetUp() override {
        ScratchFolder::SetUp();
        lidar_.SetDispatcher(dispatcher_);
        camera_.SetDispatcher(dispatcher_);
        dispatcher_->Subscribe<AppAction>(&lidar_);
        dispatcher_->Subscribe<AppAction>(&camera_);
        dispatcher_->Subscribe<AppAction>(&actions_);
        dispatcher_->Subscribe<FrameData>(&frames_);
        dispatcher_->Subscribe<CameraData>(&images_);
    }
    // The panels are unsubscribed before the scratch folder goes. The collectors are members and
    // outlive no publisher, so they are left subscribed.
    void TearDown() override {
        dispatcher_->Unsubscribe<AppAction>(&lidar_);
        dispatcher_->Unsubscribe<AppAction>(&camera_);
        ScratchFolder::TearDown();
    }

    // A session of `frames` QPC frames and `images` camera images.
    fs::path Session(uint32_t frames, uint32_t images, uint8_t type = 0x60) {
        // Session layout: frames_qpc/frame_%08u.qpc, with frame number i and 2 points per line,
        // and frames_rgb/image_%08u_%020u.jpg, a 4 by 2 image with id i and time stamp 1000 + i.
        // For i = 3 that gives frame_00000003.qpc and image_00000003_00000000000000001003.jpg.
        const fs::path session = root_ / "session";
        for (uint32_t i = 0; i < frames; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%08u.qpc", i);
            WriteQpc(session / "frames_qpc" / name, type, 2, i);
        }
        // frames_rgb is made even when images is 0. Tests that need a session without a camera
        // folder remove it themselves.
        fs::create_directories(session / "frames_rgb");
        for (uint32_t i = 0; i < images; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "image_%08u_%020u.jpg", i, 1000 + i);
            RgbImage(i, 1000 + i, 4, 2)->SaveAsJpeg(session / "frames_rgb" / name, 90, false);
        }
        return session;
    }

    // What the controller does with the replay actions: the other panel follows.
    void Relay() {
        // actions_ keeps every action alive, so its address stays unique and relayed_ can mark
        // each one as handled. Calling Relay again forwards only new actions.
        for (const auto& action : actions_.Messages()) {
            if (relayed_.count(action.get())) continue;
            relayed_.insert(action.get());
            // Only actions from one of the two panels are forwarded, and always to the other one.
            // Actions from anyone else are skipped.
            ReplayPanel* target = action->sender == &lidar_ ? &camera_ : action->sender == &camera_ ? &lidar_ : nullptr;
            if (!target) continue;
            if (action->Is(AppActionType::ReplayPlay)) target->Play();
            if (action->Is(AppActionType::ReplayPause)) target->Pause();
            if (action->Is(AppActionType::ReplayReset)) target->Reset();
            // A seek carries the frame index as an int32_t in the payload.
            if (action->Is(AppActionType::ReplaySeek)) target->Seek(std::get<int32_t>(action->payload));
        }
    }

    // Lists, in publish order, the kinds of action one sender has sent. This lets tests check
    // exactly what a panel said and in what sequence.
    std::vector<AppActionType> Kinds(const void* sender) const {
        std::vector<AppActionType> kinds;
        for (const auto& action : actions_.Messages()) {
            if (action->sender == sender) kinds.push_back(static_cast<AppActionType>(action->type));
        }
        return kinds;
    }

    std::shared_ptr<ObjectDispatcher> dispatcher_ = std::make_shared<ObjectDispatcher>();
    std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
    Collector<AppAction> actions_;
    Collector<FrameData> frames_;
    Collector<CameraData> images_;
    std::set<const AppAction*> relayed_;
    // After the collectors, so the panels' players are gone before what they publish to.
    ReplayPanel lidar_{0};
    ReplayPanel camera_{1};
};

TEST_F(ReplayPanels, ASessionLoadsInBothPanelsAndPlaysInStep) {
    const fs::path session = Session(4, 6);
    lidar_.SetFolder(session.string());
    lidar_.LoadSession(state_);
    // Loading announces the session and then clears the views. No play or seek is sent with it.
    EXPECT_EQ(Kinds(&lidar_), (std::vector<AppActionType>{AppActionType::SessionLoaded, AppActionType::ClearViews}));
    // SessionLoaded carries the camera folder for the camera panel to load from.
    EXPECT_EQ(std::get<std::string>(actions_.Messages()[0]->payload), (session / "frames_rgb").string());
    camera_.Update(state_);  // the camera panel acts on its next draw
    ASSERT_NE(lidar_.Player(), nullptr);
    ASSERT_NE(camera_.Player(), nullptr);
    EXPECT_EQ(lidar_.Player()->FileCount(), 4);
    EXPECT_EQ(camera_.Player()->FileCount(), 6);
    // Loading shows the first frame and the first image: one of each is published before anything
    // plays.
    ASSERT_TRUE(Eventually([&] { return frames_.Count() == 1 && images_.Count() == 1; }));

    const auto view = lidar_.Describe(*state_);
    EXPECT_EQ(view.frameText, "Frame 1 / 4");
    EXPECT_EQ(view.playPauseLabel, "Play");

    camera_.PressPlay();  // and the lidar panel follows through the controller
    Relay();
    lidar_.Update(state_);
    // Play runs each player to its last file and then stops. Play starts on the one already shown,
    // so 4 frames and 6 images are added to the one of each already published.
    ASSERT_TRUE(Eventually([&] { return !lidar_.Player()->IsPlaying() && !camera_.Player()->IsPlaying(); }));
    EXPECT_EQ(frames_.Count(), 1u + 4);
    EXPECT_EQ(images_.Count(), 1u + 6);
    EXPECT_EQ(lidar_.Describe(*state_).frameText, "Frame 4 / 4");

    // MoveSlider publishes a seek to index 2, and Relay moves the camera player there. The camera
    // then publishes its image with frame number 2, its eighth image.
    lidar_.MoveSlider(2);
    Relay();
    ASSERT_TRUE(Eventually([&] { return camera_.Player()->GetIndex() == 2 && images_.Count() == 8; }));
    EXPECT_EQ(images_.Messages().back()->imageFrameNumber, 2u);
    lidar_.PressReset();
    Relay();
    EXPECT_EQ(camera_.Player()->GetIndex(), 0);
    // The camera panel sent only its own play. Seeks and resets it received through Relay sent
    // nothing back, so relaying cannot bounce between the panels.
    EXPECT_EQ(Kinds(&camera_), std::vector<AppActionType>{AppActionType::ReplayPlay});
}

TEST_F(ReplayPanels, ASessionWithoutCameraFolderEmptiesTheCameraPanel) {
    const fs::path session = Session(2, 3);
    // The camera panel is loaded on its own with the image folder, so there is a camera player to
    // drop.
    camera_.SetFolder((session / "frames_rgb").string());
    camera_.LoadSession(state_);
    ASSERT_NE(camera_.Player(), nullptr);

    // With frames_rgb gone, loading the session through the lidar panel fails. The camera panel
    // then drops its player at its next Update.
    fs::remove_all(session / "frames_rgb");
    lidar_.SetFolder(session.string());
    lidar_.LoadSession(state_);
    EXPECT_EQ(Kinds(&lidar_).front(), AppActionType::SessionLoadFailed);
    camera_.Update(state_);
    EXPECT_EQ(camera_.Player(), nullptr);
}

TEST_F(ReplayPanels, TheCameraPanelRefusesAFolderWithoutImagesAndKeepsItsPlayer) {
    ProgramLogCapture log;
    const fs::path session = Session(2, 3);
    // Given the session root rather than frames_rgb, the camera panel still finds the images under
    // it.
    camera_.SetFolder(session.string());
    camera_.LoadSession(state_);
    OfflinePlayer* before = camera_.Player();
    ASSERT_NE(before, nullptr);
    // Another session's frames_qpc folder, with no camera images beside it.
    WriteQpc(root_ / "other" / "frames_qpc" / "frame_00000001.qpc", 0x60, 2, 1);
    camera_.SetFolder((root_ / "other" / "frames_qpc").string());
    camera_.LoadSession(state_);
    // A refused folder keeps the loaded player: the pointer is unchanged, so nothing was reloaded.
    EXPECT_EQ(camera_.Player(), before);
    EXPECT_TRUE(log.Contains(
        "Selected folder does not contain RGB images. Camera replay mode requires a folder with RGB images.",
        spdlog::level::err));
    EXPECT_EQ(state_->PendingToast()->text, "Invalid folder for camera replay");
    EXPECT_EQ(state_->PendingToast()->level, 3);
}

TEST_F(ReplayPanels, EmptyAndMissingFoldersLoadNothing) {
    ProgramLogCapture log;
    fs::create_directories(root_ / "empty");
    lidar_.SetFolder((root_ / "empty").string());
    lidar_.LoadSession(state_);
    EXPECT_EQ(lidar_.Player(), nullptr);
    EXPECT_TRUE(log.Contains("No frames found in the selected folder.", spdlog::level::warn));
    EXPECT_EQ(state_->PendingToast()->text, "No frames found");
    // An empty folder is only a warning-level toast. The missing folder below gets a failure toast
    // instead.
    EXPECT_EQ(state_->PendingToast()->level, 2);

    lidar_.SetFolder((root_ / "missing").string());
    lidar_.LoadSession(state_);
    EXPECT_EQ(lidar_.Player(), nullptr);
    EXPECT_EQ(state_->PendingToast()->text, "Failed to load session");
}

TEST_F(ReplayPanels, StreamingDropsBothPlayers) {
    const fs::path session = Session(2, 2);
    lidar_.SetFolder(session.string());
    lidar_.LoadSession(state_);
    camera_.Update(state_);
    ASSERT_NE(camera_.Player(), nullptr);
    // Streaming takes over the views. At the next Update each panel drops its player and clears
    // its folder.
    state_->streaming = true;
    lidar_.Update(state_);
    camera_.Update(state_);
    EXPECT_EQ(lidar_.Player(), nullptr);
    EXPECT_EQ(camera_.Player(), nullptr);
    EXPECT_TRUE(lidar_.Folder().empty());
    EXPECT_TRUE(camera_.Folder().empty());
    const auto view = lidar_.Describe(*state_);
    EXPECT_FALSE(view.loadEnabled);
    EXPECT_EQ(view.hint, "Stop streaming to load a session");
    EXPECT_EQ(view.frameText, "Frame ID: -");
    EXPECT_EQ(view.playPauseLabel, "Play");  // nothing plays
}

// A conversion or colorization reads and writes files only: the session stays loaded (the
// views still show it), and loading another waits until the task has ended.
TEST_F(ReplayPanels, ABackgroundTaskLeavesTheSessionLoaded) {
    const fs::path session = Session(3, 2);
    lidar_.SetFolder(session.string());
    lidar_.LoadSession(state_);
    camera_.Update(state_);
    std::promise<void> release;
    // Fills the processing slot with a task that blocks until release is set, standing in as a
    // running conversion for as long as the test needs.
    state_->tasks[AppState::kProcessingTaskSlot] =
        std::async(std::launch::async, [future = release.get_future()]() mutable { future.wait(); });
    lidar_.Update(state_);
    camera_.Update(state_);
    EXPECT_NE(lidar_.Player(), nullptr);
    EXPECT_NE(camera_.Player(), nullptr);
    const auto view = lidar_.Describe(*state_);
    EXPECT_EQ(view.frameText, "Frame 1 / 3");
    EXPECT_EQ(view.playPauseLabel, "Play");
    // Loading is disabled while the slot is busy, but the loaded session and its view stay as they
    // were.
    EXPECT_FALSE(view.loadEnabled);
    EXPECT_EQ(view.hint, "Wait for stitching to finish");
    release.set_value();
    // Waits for the blocked task to end, so the slot's future is ready before loading is checked
    // again.
    state_->tasks[AppState::kProcessingTaskSlot].wait();
    EXPECT_TRUE(lidar_.Describe(*state_).loadEnabled);
}

TEST_F(ReplayPanels, ColouredFramesSwitchTheColourMapOnTheGuiThread) {
    // Frames built with a different point type from the other tests, and no images, so only the
    // lidar player runs.
    const fs::path session = Session(2, 0, 0x66);
    fs::remove_all(session / "frames_rgb");
    state_->viewerConfig->view3d_colormap = ColormapFromName("Jet");
    lidar_.SetFolder(session.string());
    lidar_.LoadSession(state_);
    ASSERT_TRUE(Eventually([&] { return frames_.Count() == 1; }));
    EXPECT_EQ(state_->viewerConfig->view3d_colormap, ColormapFromName("Jet"));  // not from the player's thread
    // The colour map changes here, during the panel's Update, and not when the player thread
    // publishes the frame.
    lidar_.Update(state_);
    EXPECT_EQ(state_->viewerConfig->view3d_colormap, ColormapFromName("Embedded"));
}

TEST_F(ReplayPanels, AFrameThatCannotBeReadIsSaidSoUnderItsNumber) {
    const fs::path session = Session(3, 0);
    // Frame 1 is overwritten with three bytes that cannot be read as a frame.
    testing::WriteBytes(session / "frames_qpc" / "frame_00000001.qpc", {1, 2, 3});
    lidar_.SetFolder(session.string());
    lidar_.LoadSession(state_);
    ASSERT_TRUE(Eventually([&] { return frames_.Count() == 1; }));
    lidar_.MoveSlider(1);
    // Index 1 is shown as "Frame 2 / 3" because frame text counts from 1. The suffix marks that no
    // frame was published, which is why frames_ still holds 1 until the next move.
    ASSERT_TRUE(Eventually([&] { return lidar_.Describe(*state_).frameText == "Frame 2 / 3 (could not be read)"; }))
        << lidar_.Describe(*state_).frameText;
    // Moving on to a readable frame publishes it and drops the suffix.
    lidar_.MoveSlider(2);
    ASSERT_TRUE(Eventually([&] { return frames_.Count() == 2; }));
    EXPECT_EQ(lidar_.Describe(*state_).frameText, "Frame 3 / 3");
}

// However often a session is played, each frame that cannot be read is told once, and frames
// removed together in one line; a folder in which no frame can be read is refused at load in
// one line, and the camera panel is not sent off to load its images.
TEST_F(ReplayPanels, UnreadableFramesAreToldOnceAndAFolderOfThemIsRefused) {
    ProgramLogCapture log;
    const fs::path session = Session(9, 0);
    fs::remove_all(session / "frames_rgb");
    const fs::path frames = session / "frames_qpc";
    const fs::path empty = frames / "frame_00000001.qpc";
    const fs::path gone = frames / "frame_00000003.qpc";
    // Frame 1 is emptied before load. Frames 3, 5, 6 and 7 are removed after load, so the listing
    // still counts all 9.
    testing::WriteBytes(empty, {});
    lidar_.SetFolder(session.string());
    lidar_.LoadSession(state_);
    ASSERT_NE(lidar_.Player(), nullptr);
    // After the listing, before they are played: one on its own, and a run of three.
    for (const char* name : {"frame_00000003.qpc", "frame_00000005.qpc", "frame_00000006.qpc", "frame_00000007.qpc"}) {
        fs::remove(frames / name);
    }
    // Three whole plays. Each failing file must still be reported only the first time.
    for (int round = 0; round < 3; ++round) {
        lidar_.PressPlay();
        ASSERT_TRUE(Eventually([&] { return !lidar_.Player()->IsPlaying(); }));
    }
    EXPECT_EQ(frames_.Count(), 1u + 3 * 4);  // 0, 2, 4 and 8
    // Each of the two single failures appears in exactly one warning-or-higher line over all three
    // rounds.
    for (const fs::path& path : {empty, gone}) {
        size_t told = 0;
        for (const auto& record : log.Records()) {
            told += record.level >= spdlog::level::warn && record.text.find(path.string()) != std::string::npos;
        }
        EXPECT_EQ(told, 1u) << path;
        EXPECT_EQ(log.Count("Failed to load frame: " + path.string(), spdlog::level::err), 1u) << path;
    }
    // The run of indices 5 to 7 appears once as 1-based frames 6 to 8 of 9. It names the first
    // path in full and the last by file name only.
    EXPECT_EQ(log.Count("Failed to load frames 6 to 8 of 9: " + (frames / "frame_00000005.qpc").string() +
                            " to frame_00000007.qpc are gone",
                        spdlog::level::err),
              1u);
    const auto warnings = [&](size_t from) {
        std::vector<std::string> told;
        const auto records = log.Records();
        for (size_t i = from; i < records.size(); ++i) {
            if (records[i].level >= spdlog::level::warn) told.push_back(records[i].text);
        }
        return told;
    };
    // Three lines in all: the empty frame, the single missing frame, and the run of three missing
    // frames.
    EXPECT_EQ(warnings(0).size(), 3u);

    const fs::path empties = root_ / "empties";
    // Fifty empty frames named frame_0 to frame_49 without padding. None can be read.
    for (int i = 0; i < 50; ++i) {
        testing::WriteBytes(empties / "frames_qpc" / ("frame_" + std::to_string(i) + ".qpc"), {});
    }
    fs::create_directories(empties / "frames_rgb");
    // A valid image, so the refusal comes from the frames alone and not from an empty camera
    // folder.
    testing::RgbImage(1, 1000, 4, 2)->SaveAsJpeg(empties / "frames_rgb" / "image_00000001_00000000000000001000.jpg", 90,
                                                 false);
    // Only warnings logged after this point are checked, so the lines from the first session do
    // not count.
    const size_t before = log.Records().size();
    lidar_.SetFolder(empties.string());
    lidar_.LoadSession(state_);
    EXPECT_EQ(lidar_.Player(), nullptr);
    camera_.Update(state_);
    EXPECT_EQ(camera_.Player(), nullptr) << "the refused session's images were loaded";
    ASSERT_TRUE(state_->PendingToast().has_value());
    EXPECT_EQ(state_->PendingToast()->text, "Failed to load session");
    EXPECT_EQ(state_->PendingToast()->level, 3);
    EXPECT_EQ(Kinds(&lidar_).back(), AppActionType::ClearViews);
    // end()[-2] is the second-to-last action. The refusal is announced and then the views are
    // cleared.
    EXPECT_EQ(Kinds(&lidar_).end()[-2], AppActionType::SessionLoadFailed);
    const std::vector<std::string> told = warnings(before);
    ASSERT_EQ(told.size(), 1u) << (told.empty() ? "nothing told" : told.back());
    // It must start with the count and the first file named, frame_0.qpc. The reason after the
    // colon is left open.
    EXPECT_EQ(told[0].rfind("Failed to load session: none of the 50 frames could be read (frame_0.qpc: ", 0), 0u)
        << told[0];
}

// While alive, moves a folder away when the given frame is published: the folder goes at a
// known point of a play, on the player's own thread, before it loads the next file.
class FolderTakenAtFrame : public IConsumer<FrameData> {
public:
    FolderTakenAtFrame(std::shared_ptr<ObjectDispatcher> dispatcher, fs::path folder, fs::path away,
                       int32_t frameNumber)
        : dispatcher_(std::move(dispatcher)),
          folder_(std::move(folder)),
          away_(std::move(away)),
          frameNumber_(frameNumber) {
        // Subscribing here and unsubscribing in the destructor tie the rename to this object's
        // scope. Because copying is deleted, the subscription can never be doubled or removed
        // twice.
        dispatcher_->Subscribe<FrameData>(this);
    }
    ~FolderTakenAtFrame() override { dispatcher_->Unsubscribe<FrameData>(this); }
    FolderTakenAtFrame(const FolderTakenAtFrame&) = delete;
    FolderTakenAtFrame& operator=(const FolderTakenAtFrame&) = delete;

    void Consume(std::shared_ptr<FrameData> frame) override {
        // Frame numbers here are file indices, so 6 is shown as "Frame 7". The move happens after
        // that frame has been published and before the next file is read.
        if (frame->frameNumber == frameNumber_) fs::rename(folder_, away_);
    }

private:
    std::shared_ptr<ObjectDispatcher> dispatcher_;
    fs::path folder_;
    fs::path away_;
    int32_t frameNumber_;
};

// A session folder removed or renamed while loaded is told once by each replay, which stops
// with a toast where the folder went, however much is played or stepped after; back in its
// place, it plays again, and gone once more it is told again.
TEST_F(ReplayPanels, ASessionFolderGoneIsToldOnceAndStopsTheReplay) {
    ProgramLogCapture log;
    const fs::path session = Session(12, 12);
    lidar_.SetFolder(session.string());
    lidar_.LoadSession(state_);
    camera_.Update(state_);
    ASSERT_TRUE(Eventually([&] { return frames_.Count() == 1 && images_.Count() == 1; }));
    // The whole session is moved after the first frame and image are shown, so both players lose
    // their folder at once.
    fs::rename(session, root_ / "moved");
    const auto stopped = [&] { return !lidar_.Player()->IsPlaying() && !camera_.Player()->IsPlaying(); };
    // The players step on their own threads: a step is over once its file has failed, and
    // only then may the folder come back, or that step would find it and show its frame.
    const auto failedAt = [&](int frame) {
        const std::string text = "Frame " + std::to_string(frame) + " / 12 (could not be read)";
        return Eventually([&] {
            return lidar_.Describe(*state_).frameText == text && camera_.Describe(*state_).frameText == text;
        });
    };
    // Round 0 fails on frame 1, the one shown, and then steps to frame 2. Round 1 plays from frame
    // 2 and fails there. failedAt(round + 1) follows this.
    for (int round = 0; round < 2; ++round) {
        lidar_.PressPlay();
        Relay();
        ASSERT_TRUE(Eventually(stopped));
        EXPECT_TRUE(failedAt(round + 1)) << lidar_.Describe(*state_).frameText;
        for (ReplayPanel* panel : {&lidar_, &camera_}) {
            state_->ClearToast();
            panel->Update(state_);
            // Only the first round posts a toast for either panel. The second round's failures are
            // not reported again.
            EXPECT_EQ(state_->PendingToast().has_value(), round == 0);
            if (round == 0 && state_->PendingToast()) {
                EXPECT_EQ(state_->PendingToast()->text, "Session folder gone: replay stopped");
                EXPECT_EQ(state_->PendingToast()->level, 3);
            }
        }
        // Each step also finds nothing, so the displayed frame moves on while staying marked as
        // unreadable.
        lidar_.PressNext();
        camera_.PressNext();
        ASSERT_TRUE(failedAt(round + 2)) << lidar_.Describe(*state_).frameText;
    }
    const auto told = [&] {
        std::multiset<std::string> lines;  // the two players tell on their own threads
        for (const auto& record : log.Records()) {
            if (record.level >= spdlog::level::warn) lines.insert(record.text);
        }
        return lines;
    };
    const auto goneLine = [&](const char* folder) {
        return "Session folder gone: " + (session / folder).string() +
               " was removed or renamed after it was loaded; replay stopped";
    };
    // After two plays and two steps per panel there are exactly two warnings, one per player and
    // folder.
    EXPECT_EQ(told(), (std::multiset<std::string>{goneLine("frames_qpc"), goneLine("frames_rgb")}));

    fs::rename(root_ / "moved", session);
    // With the folder back, stepping from frame 2 to frame 3 reads and publishes it, bringing
    // frames_ to 2.
    lidar_.PressNext();
    ASSERT_TRUE(Eventually([&] { return frames_.Count() == 2; })) << frames_.Count();
    {
        // Play starts on frame number 3 and publishes 3 to 6. The folder leaves after 6, so the
        // next file, shown as "Frame 8", fails.
        const FolderTakenAtFrame takeAway(dispatcher_, session, root_ / "moved", 6);
        lidar_.PressPlay();
        ASSERT_TRUE(Eventually([&] { return !lidar_.Player()->IsPlaying(); }));
    }
    EXPECT_EQ(lidar_.Describe(*state_).frameText, "Frame 8 / 12 (could not be read)");
    EXPECT_EQ(frames_.Count(), 2u + 4);  // frames 3 (play starts on the one shown) to 6
    state_->ClearToast();
    lidar_.Update(state_);
    // The folder returned and then left again, which counts as a new loss and is reported again.
    ASSERT_TRUE(state_->PendingToast().has_value()) << "the second time was not told";
    EXPECT_EQ(state_->PendingToast()->text, "Session folder gone: replay stopped");
    // Two lines for frames_qpc: one for each time it went. The camera did not play the second
    // time, so frames_rgb stays at one.
    EXPECT_EQ(told().count(goneLine("frames_qpc")), 2u);
}

TEST_F(ReplayPanels, UnloadTellsTheViews) {
    const fs::path session = Session(1, 1);
    lidar_.SetFolder(session.string());
    lidar_.LoadSession(state_);
    camera_.Update(state_);
    lidar_.Unload();
    camera_.Unload();
    // The lidar panel's last action clears the views. The camera panel's last action hides the
    // camera view.
    EXPECT_EQ(Kinds(&lidar_).back(), AppActionType::ClearViews);
    ASSERT_EQ(Kinds(&camera_).back(), AppActionType::SetCameraViewVisible);
    // The camera was unloaded last, so its hide action is the last message, with payload false.
    EXPECT_FALSE(std::get<bool>(actions_.Messages().back()->payload));
    EXPECT_EQ(lidar_.Player(), nullptr);
}

TEST_F(ReplayPanels, DrawsAndLoadsTheSessionTheDialogPicks) {
    const fs::path session = Session(3, 0);
    DialogAnswers answers(session);
    testing::HeadlessImGui gui;
    const auto draw = [&] { lidar_.DrawReplayPanel(state_); };
    gui.Frame(draw);
    // The first button opens the folder picker. The scripted answer is loaded at once, with no
    // separate load step.
    gui.Click(kFirstButton, draw);
    ASSERT_NE(lidar_.Player(), nullptr);
    EXPECT_EQ(lidar_.Player()->FileCount(), 3);
    EXPECT_EQ(lidar_.Folder(), session.string());
    gui.Frame(draw);
    // Nothing was started, so loading alone leaves replaying false.
    EXPECT_FALSE(state_->replaying.load());
}

// ---------------------------------------------------------------------------------------
// Converter panel

class ConverterPanelTest : public testing::ScratchFolder {
protected:
    // Names run from frame_1000 upward, so all have the same width and sort in creation order. The
    // first `broken` files hold the text "broken", which cannot be read as a frame.
    void Frames(uint32_t count, uint32_t broken = 0) {
        for (uint32_t i = 0; i < count; ++i) {
            const fs::path path = root_ / "in" / ("frame_" + std::to_string(1000 + i) + ".qpc");
            if (i < broken) {
                testing::WriteText(path, "broken");
            } else {
                WriteQpc(path, 0x60, 2, i);
            }
        }
    }

    std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
    // The stop flag handed to RunConversion. It is shared so the task and the test see the same
    // value.
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(ConverterPanelTest, TheButtonNeedsBothFolders) {
    ConverterPanel panel;
    // The format index follows this order: 0 is PLY, 1 is PCD and 2 is CSV. So index 2 below
    // writes to frames_csv.
    EXPECT_EQ(ConverterPanel::FormatLabels(), (std::array<std::string, 3>{"PLY", "PCD", "CSV"}));
    panel.SetInputFolder((root_ / "in").string());
    EXPECT_FALSE(panel.ButtonEnabled(*state_));
    panel.SetOutputFolder((root_ / "out").string());
    EXPECT_TRUE(panel.ButtonEnabled(*state_));
    EXPECT_STREQ(panel.ButtonLabel(), "Start conversion");
}

TEST_F(ConverterPanelTest, OutcomesAreToldAsTheyWere) {
    ProgramLogCapture log;
    // A missing input is refused before any output exists, so no out folder is made.
    RunConversion(state_, cancel_, root_ / "nowhere", root_ / "out", 0);
    EXPECT_TRUE(log.Contains("[Converter] Input path does not exist", spdlog::level::err));
    EXPECT_EQ(state_->PendingToast()->text, "Input path does not exist");
    EXPECT_FALSE(fs::exists(root_ / "out"));

    Frames(20);
    RunConversion(state_, cancel_, root_ / "in", root_ / "out", 0);
    EXPECT_EQ(state_->PendingToast()->text, "Conversion completed");
    EXPECT_EQ(state_->PendingToast()->level, 1);
    // Progress reports files done over files found, here 20/20, with the fraction at exactly 1.
    EXPECT_EQ(state_->ProgressText(), "Converting to PLY: 20/20");
    EXPECT_EQ(state_->progressFraction.load(), 1.0f);

    fs::remove_all(root_ / "in");
    Frames(20, 3);
    RunConversion(state_, cancel_, root_ / "in", root_ / "out", 2);
    // Partial failure still completes, but it gets the warning level (2) and names how many of the
    // total failed.
    EXPECT_EQ(state_->PendingToast()->text, "Conversion completed: 3 of 20 files failed");
    EXPECT_EQ(state_->PendingToast()->level, 2);

    fs::remove_all(root_ / "in");
    Frames(4, 4);
    RunConversion(state_, cancel_, root_ / "in", root_ / "out", 1);
    // When every file fails, the run counts as a failure and not as a completion with failures.
    EXPECT_EQ(state_->PendingToast()->text, "Failed to convert data");
    EXPECT_TRUE(log.Contains("Failed to convert data: none of the 4 QPC files could be converted", spdlog::level::err));
    EXPECT_FALSE(log.Contains("[Converter] Conversion completed successfully", spdlog::level::info) &&
                 state_->PendingToast()->text == "Conversion completed");

    fs::remove_all(root_ / "in");
    fs::create_directories(root_ / "in");
    RunConversion(state_, cancel_, root_ / "in", root_ / "out", 1);
    // An input folder with no QPC files in it is its own failure, separate from a missing folder.
    EXPECT_TRUE(log.Contains("Failed to convert data: No QPC files found", spdlog::level::err));
}

TEST_F(ConverterPanelTest, ThePanelRunsTheConversionAsATaskAndCanStopIt) {
    // 400 files give the stop something to cut short. Fewer than 400 CSV files below shows that it
    // did.
    Frames(400);
    ConverterPanel panel;
    panel.SetInputFolder((root_ / "in").string());
    panel.SetOutputFolder((root_ / "out").string());
    panel.SetFormatIndex(2);
    panel.PressButton(state_);
    ASSERT_TRUE(panel.ConversionRunning());
    EXPECT_STREQ(panel.ButtonLabel(), "Stop conversion");
    panel.PressButton(state_);  // stop
    EXPECT_EQ(state_->PendingToast()->text, "Conversion stop requested");
    // Blocks until the task returns, so the checks below see the state after the stop.
    panel.WaitForConversion();
    EXPECT_FALSE(panel.ConversionRunning());
    EXPECT_EQ(state_.use_count(), 1) << "the ended task still holds the AppState whose slot holds it";
    EXPECT_EQ(state_->PendingToast()->text, "Conversion stop requested");  // no "completed" after a stop
    EXPECT_LT(FileCount(root_ / "out" / "frames_csv"), 400u);

    panel.PressButton(state_);  // a fresh run is not stopped by the earlier request
    // Waits on the processing slot's future until the fresh run has written all 400 files.
    state_->tasks[AppState::kProcessingTaskSlot].wait();
    EXPECT_EQ(FileCount(root_ / "out" / "frames_csv"), 400u);
    EXPECT_EQ(state_->PendingToast()->text, "Conversion completed");
}

// The colorizer panel shares the processing slot: its task is not this panel's to show or stop.
// A relative output folder is taken in the home folder when the run starts; the log names
// the absolute folder written.
TEST_F(ConverterPanelTest, ARelativeOutputFolderGoesUnderTheHomeFolder) {
    ProgramLogCapture log;
    testing::HomeAndWorkingFolder folders(root_ / "home", root_ / "started-here");
    Frames(3);
    ConverterPanel panel;
    panel.SetInputFolder((root_ / "in").string());
    panel.SetOutputFolder("converted");
    panel.PressButton(state_);
    panel.WaitForConversion();
    // With the default format the files go to frames_ply under the folder resolved against HOME.
    const fs::path written = root_ / "home" / "converted" / "frames_ply";
    EXPECT_EQ(FileCount(written), 3u);
    EXPECT_TRUE(log.Contains("[Converter] Writing to " + written.string(), spdlog::level::info));
    // The working folder stays empty, so the relative name was not resolved against it.
    EXPECT_TRUE(fs::is_empty(root_ / "started-here"));
    EXPECT_EQ(state_->PendingToast()->text, "Conversion completed");
}

TEST_F(ConverterPanelTest, AnotherPanelsTaskIsNeitherShownNorStopped) {
    ConverterPanel panel;
    panel.SetInputFolder((root_ / "in").string());
    panel.SetOutputFolder((root_ / "out").string());
    std::promise<void> release;
    // Another panel's task holds the shared slot, blocked on the promise.
    state_->tasks[AppState::kProcessingTaskSlot] =
        std::async(std::launch::async, [future = release.get_future()]() mutable { future.wait(); });
    EXPECT_FALSE(panel.ConversionRunning());
    EXPECT_STREQ(panel.ButtonLabel(), "Start conversion");
    EXPECT_FALSE(panel.ButtonEnabled(*state_));
    // Pressing while another task holds the slot does nothing: no toast, and the blocked task is
    // still running when checked with a zero wait.
    panel.PressButton(state_);
    EXPECT_FALSE(state_->PendingToast().has_value());
    EXPECT_EQ(state_->tasks[AppState::kProcessingTaskSlot].wait_for(std::chrono::seconds(0)),
              std::future_status::timeout);
    release.set_value();
    state_->tasks[AppState::kProcessingTaskSlot].wait();
    // Once the slot's task has ended, the button works again without anything being reset.
    EXPECT_TRUE(panel.ButtonEnabled(*state_));
}

TEST_F(ConverterPanelTest, DrawsInAHeadlessWindow) {
    DialogAnswers answers(root_ / "picked");
    ConverterPanel panel;
    testing::HeadlessImGui gui;
    const auto draw = [&] { panel.DrawConverterPanel(state_); };
    gui.Frame(draw);
    // The first button here is the input folder picker, so the scripted folder becomes the input
    // and not the output.
    gui.Click(kFirstButton, draw);
    EXPECT_EQ(panel.InputFolder(), (root_ / "picked").string());
}

}  // namespace
}  // namespace orbel::studio::gui

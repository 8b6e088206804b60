// The controller: settings in and out, one queued action per frame, camera images, the relay
// of replay commands between the two replay panels, and a teardown that no publisher outlives.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/AppPanels.h"
#include "app/ConfigHandler.h"
#include "app/OrbelStudioController.h"
#include "gui/app/ProgramLogCapture.h"
#include "proto/viewer_config.pb.h"
#include "support/TempFolder.h"

namespace {

using orbel::studio::AppAction;
using orbel::studio::AppActionPayload;
using orbel::studio::AppActionType;
using orbel::studio::CameraData;
using orbel::studio::FrameData;
using orbel::studio::NotificationPayload;
using orbel::studio::gui::OrbelStudioController;

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The controller sits in a unique_ptr so a test can build it, reset it and build it again over the
// same settings file. Members are destroyed in reverse order, so the controller goes first, while
// the temporary folder still exists and the log capture still records its shutdown.
class ControllerTest : public ::testing::Test {
protected:
    std::filesystem::path Settings() const { return folder.path() / "settings.bin"; }
    // Wraps the type, sender and payload in a shared AppAction and hands it to the controller's
    // dispatcher.
    void Publish(AppActionType type, const void* sender = nullptr, AppActionPayload payload = {}) {
        controller->Context()->dispatcher->Publish(std::make_shared<AppAction>(type, sender, std::move(payload)));
    }
    // Returns the pending toast's text, or an empty string when no toast is waiting.
    std::string Toast() {
        auto toast = controller->Context()->appState->PendingToast();
        return toast ? toast->text : "";
    }

    orbel::testing::ProgramLogCapture log;
    orbel::testing::TempFolder folder{"orbel-controller"};
    std::unique_ptr<OrbelStudioController> controller;
};

TEST_F(ControllerTest, MissingSettingsLeaveTheDefaultsAndShutdownWritesThem) {
    controller = std::make_unique<OrbelStudioController>(Settings());
    EXPECT_EQ(controller->Settings()->sensor_ip, "10.10.100.11");
    EXPECT_EQ(controller->Settings()->sensor_port, 4000);
    EXPECT_TRUE(controller->Settings()->enable_camera);
    EXPECT_EQ(controller->Panels().sensorPanel.SensorIpText(), std::string("10.10.100.11"));
    // A missing file logs exactly one warning and raises no toast.
    EXPECT_EQ(log.Count("Configuration file does not exist", spdlog::level::warn), 1u);
    EXPECT_FALSE(controller->Context()->appState->PendingToast());  // a first start is nothing to tell

    controller->Panels().sensorPanel.EditSensorIp("127.0.0.1");
    controller->Panels().sensorPanel.EditPort(4100);
    controller->Context()->appState->viewerConfig->lidar_2d_view_scale_factor = 6.0f;
    // Shutdown is what writes the settings; the reset that follows ends this controller before the
    // file is read back.
    controller->Shutdown();
    controller.reset();

    auto sensor = std::make_shared<orbel::studio::SensorConfig>();
    // Load fills the sensor settings passed in and returns the viewer settings, empty when the
    // file cannot be read.
    const auto viewer = orbel::studio::gui::ConfigHandler::Load(Settings(), sensor);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(sensor->sensor_ip, "127.0.0.1");
    EXPECT_EQ(sensor->sensor_port, 4100);
    EXPECT_FLOAT_EQ(viewer->lidar_2d_view_scale_factor, 6.0f);

    // The next start reads them back.
    controller = std::make_unique<OrbelStudioController>(Settings());
    EXPECT_EQ(controller->Settings()->sensor_port, 4100);
    EXPECT_EQ(controller->Panels().sensorPanel.Port(), 4100);
}

// A damaged file: the program starts on the defaults and says so, the file is kept beside
// it, and neither the save at exit nor the next start destroys the kept copy.
TEST_F(ControllerTest, UnreadableSettingsAreKeptAsideAndToldAndSurviveTheSave) {
    {
        auto sensor = std::make_shared<orbel::studio::SensorConfig>();
        sensor->sensor_ip = "127.0.0.1";
        sensor->sensor_port = 4100;
        ASSERT_TRUE(orbel::studio::gui::ConfigHandler::Save(std::make_shared<orbel::studio::gui::ViewerConfig>(),
                                                            sensor, Settings()));
    }
    std::string damaged = ReadFile(Settings());
    // Cutting the tail makes the file fail to parse, which is the path under test.
    damaged.resize(damaged.size() - 8);  // cut inside the camera address
    std::ofstream(Settings(), std::ios::binary | std::ios::trunc) << damaged;
    const std::filesystem::path kept = folder.path() / "settings.bin.unreadable";

    controller = std::make_unique<OrbelStudioController>(Settings());
    EXPECT_EQ(controller->Settings()->sensor_ip, "10.10.100.11");
    EXPECT_EQ(controller->Settings()->sensor_port, 4000);
    EXPECT_EQ(controller->Panels().sensorPanel.SensorIpText(), std::string("10.10.100.11"));
    EXPECT_EQ(Toast(), "Settings could not be read: defaults in use (sensor 10.10.100.11:4000); the file is kept "
                       "as settings.bin.unreadable");
    // The expected text stops at "kept as ", before the file name.
    EXPECT_EQ(log.Count("Loading configuration: Settings could not be read: defaults in use (sensor "
                        "10.10.100.11:4000); the file is kept as ",
                        spdlog::level::warn),
              1u);
    // The kept copy must be byte-for-byte the damaged file.
    EXPECT_EQ(ReadFile(kept), damaged);

    controller->Panels().sensorPanel.EditPort(4200);
    controller->Shutdown();
    controller.reset();
    // Shutdown wrote settings.bin, yet the kept copy is untouched.
    EXPECT_EQ(ReadFile(kept), damaged);
    auto sensor = std::make_shared<orbel::studio::SensorConfig>();
    ASSERT_TRUE(orbel::studio::gui::ConfigHandler::Load(Settings(), sensor));
    // The saved file holds the defaults plus the one change made, port 4200.
    EXPECT_EQ(sensor->sensor_ip, "10.10.100.11");
    EXPECT_EQ(sensor->sensor_port, 4200);

    // The next start reads the saved defaults: nothing more to tell, the kept copy stays.
    controller = std::make_unique<OrbelStudioController>(Settings());
    EXPECT_FALSE(controller->Context()->appState->PendingToast());
    controller->Shutdown();
    EXPECT_EQ(ReadFile(kept), damaged);
}

// A notice of the start (another program holds the settings folder) is shown after the one
// that loading the settings left, not in its place.
TEST_F(ControllerTest, StartNoticeFollowsTheSettingsNotice) {
    // The notice names only the log file's name, not its folder.
    const std::string shared = orbel::studio::gui::SharedSettingsFolderNotice(folder.path() / "orbelstudio-42.log");
    EXPECT_EQ(shared, "Another Orbel Studio is using this settings folder; this one logs to orbelstudio-42.log");
    controller = std::make_unique<OrbelStudioController>(Settings());
    controller->AddStartNotice(shared);
    EXPECT_EQ(Toast(), shared);

    // A second controller over unparsable bytes leaves its own settings notice first.
    std::ofstream(Settings(), std::ios::binary | std::ios::trunc) << "garbage bytes!";
    controller = std::make_unique<OrbelStudioController>(Settings());
    controller->AddStartNotice(shared);
    // Both notices share one toast, the settings notice first and the start notice after a
    // newline.
    EXPECT_EQ(Toast(), "Settings could not be read: defaults in use (sensor 10.10.100.11:4000); the file is kept "
                       "as settings.bin.unreadable\n" + shared);
}

TEST_F(ControllerTest, UnwritableSettingsAreReported) {
    // The controller is built on a path whose folders do not exist yet.
    controller = std::make_unique<OrbelStudioController>(folder.path() / "no-such" / "dir" / "settings.bin");
    std::filesystem::create_directories(folder.path() / "no-such");
    // A plain file named dir now blocks the last folder, so the save at Shutdown fails with the
    // system's "Not a directory".
    std::ofstream(folder.path() / "no-such" / "dir") << "a file where a folder should be";
    controller->Panels().sensorPanel.EditPort(4100);
    controller->Shutdown();
    EXPECT_TRUE(log.Contains("Failed to save viewer configuration", spdlog::level::err));
    EXPECT_EQ(Toast(), "Settings could not be saved: Not a directory");
}

// Two programs on one settings folder: the one that changed nothing writes nothing at its
// end, so the other's saved change stays; a change of its own is written at the end as before.
TEST_F(ControllerTest, TheEndWritesTheSettingsOnlyWhenTheyChanged) {
    {
        auto sensor = std::make_shared<orbel::studio::SensorConfig>();
        sensor->sensor_port = 4100;
        ASSERT_TRUE(orbel::studio::gui::ConfigHandler::Save(std::make_shared<orbel::studio::gui::ViewerConfig>(),
                                                            sensor, Settings()));
    }
    controller = std::make_unique<OrbelStudioController>(Settings());
    auto other = std::make_shared<orbel::studio::SensorConfig>();
    // Another program's save lands after this controller has read the file.
    other->sensor_port = 4321;  // saved meanwhile by another program
    ASSERT_TRUE(orbel::studio::gui::ConfigHandler::Save(std::make_shared<orbel::studio::gui::ViewerConfig>(), other,
                                                        Settings()));
    const std::string others = ReadFile(Settings());
    // Two calls 5 s apart with nothing changed must not write.
    controller->SaveSettingsWhenSettled(0.0);
    controller->SaveSettingsWhenSettled(5.0);
    controller->Shutdown();
    // Shutdown with no change leaves the other program's bytes in place.
    EXPECT_EQ(ReadFile(Settings()), others);

    controller = std::make_unique<OrbelStudioController>(Settings());
    EXPECT_EQ(controller->Settings()->sensor_port, 4321);
    // A change of its own makes Shutdown write, unlike the run above.
    controller->Context()->appState->viewerConfig->point_size = 5;
    controller->Shutdown();
    auto sensor = std::make_shared<orbel::studio::SensorConfig>();
    const auto saved = orbel::studio::gui::ConfigHandler::Load(Settings(), sensor);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->point_size, 5);
}

// A settings file written by a newer version holds fields that this one does not know: the
// save of a change writes them back after the known ones, so the newer version finds them.
TEST_F(ControllerTest, FieldsOfANewerVersionSurviveTheSave) {
    orbel::studio::gui::ViewerConfigProto known;
    known.set_point_size(3);
    known.set_sensor_ip("127.0.0.1");
    known.set_sensor_port(4100);
    known.set_camera_ip("127.0.0.2");
    // Field 36, a number, and field 200, a text ("newer").
    const std::string newer = std::string("\xa0\x02\x07", 3) + "\xc2\x0c\x05newer";
    {
        std::ofstream file(Settings(), std::ios::binary);
        // The unknown fields are appended after the serialized known fields.
        file << known.SerializeAsString() << newer;
    }
    controller = std::make_unique<OrbelStudioController>(Settings());
    ASSERT_EQ(controller->Context()->appState->viewerConfig->point_size, 3);
    controller->Context()->appState->viewerConfig->point_size = 5;
    // The first call notices the change and the second, 5 s later, is past the one second it must
    // hold still, so it writes.
    controller->SaveSettingsWhenSettled(0.0);
    controller->SaveSettingsWhenSettled(5.0);

    const std::string saved = ReadFile(Settings());
    // The unknown bytes come back unchanged at the end of the file.
    EXPECT_TRUE(saved.ends_with(newer));
    orbel::studio::gui::ViewerConfigProto read;
    ASSERT_TRUE(read.ParseFromString(saved));
    EXPECT_EQ(read.point_size(), 5);
    EXPECT_EQ(read.sensor_port(), 4100);
    // Both unknown fields survive a parse of the saved file.
    EXPECT_EQ(read.GetReflection()->GetUnknownFields(read).field_count(), 2);
}

// A save that fails is told in a toast with the system's reason the first time, not at each
// failure after it; once a save has worked, the next failure is told again. The end tries
// once more what the running program could not write.
TEST_F(ControllerTest, AFailedSaveIsToldOnceAndTriedAgainAtTheEnd) {
    controller = std::make_unique<OrbelStudioController>(Settings());
    auto& viewer = *controller->Context()->appState->viewerConfig;
    auto& state = *controller->Context()->appState;
    double now = 0.0;
    // Two calls 2 s apart are enough for any change to hold still and be written; now keeps
    // increasing across calls.
    const auto settle = [&] {
        controller->SaveSettingsWhenSettled(now += 2.0);
        controller->SaveSettingsWhenSettled(now += 2.0);
    };
    // A folder in the file's place makes the replace fail with the system's "Is a directory".
    std::filesystem::create_directories(Settings() / "inside");  // a folder in the file's place

    viewer.point_size = 3;
    settle();
    EXPECT_EQ(Toast(), "Settings could not be saved: Is a directory");
    EXPECT_EQ(log.Count("ConfigHandler::Save: Failed to replace file: " + Settings().string() + " (Is a directory)",
                        spdlog::level::err),
              1u);
    // Clearing the toast lets the next check see whether the second failure raises a new one.
    state.ClearToast();
    viewer.point_size = 4;
    settle();
    // The second failure is logged, making 2 in the log, but no toast is raised.
    EXPECT_EQ(Toast(), "") << "told again while the saves still fail";
    EXPECT_EQ(log.Count("Failed to replace file", spdlog::level::err), 2u);

    // With the blocking folder gone, this save works and clears the failed state without a toast.
    std::filesystem::remove_all(Settings());
    viewer.point_size = 5;
    settle();
    EXPECT_EQ(Toast(), "");
    // The file just written is removed before the folder comes back, so the next save fails again.
    std::filesystem::remove(Settings());
    std::filesystem::create_directories(Settings() / "inside");
    viewer.point_size = 6;
    settle();
    // After a save that worked, the next failure raises a toast again.
    EXPECT_EQ(Toast(), "Settings could not be saved: Is a directory") << "a new failure after a save that worked";

    // With the path clear again, Shutdown retries the write the last settle could not make.
    std::filesystem::remove_all(Settings());
    controller->Shutdown();
    auto sensor = std::make_shared<orbel::studio::SensorConfig>();
    const auto saved = orbel::studio::gui::ConfigHandler::Load(Settings(), sensor);
    ASSERT_TRUE(saved) << "the end did not try again";
    EXPECT_EQ(saved->point_size, 6);
}

// While the program runs, a change is written once it has held still for a second; an
// unchanged program never writes, not even after its start with a settings file.
TEST_F(ControllerTest, SettingsAreWrittenOnceAChangeHoldsStillAndNeverWhileIdle) {
    controller = std::make_unique<OrbelStudioController>(Settings());
    auto& viewer = *controller->Context()->appState->viewerConfig;
    // Reads the saved point size back, or nullopt when the file cannot be loaded, for instance
    // when it does not exist.
    const auto savedPointSize = [&]() -> std::optional<int> {
        auto sensor = std::make_shared<orbel::studio::SensorConfig>();
        const auto loaded = orbel::studio::gui::ConfigHandler::Load(Settings(), sensor);
        return loaded ? std::optional<int>(loaded->point_size.load()) : std::nullopt;
    };
    // A run with no change writes no file at any of these times.
    for (const double now : {0.0, 1.0, 5.0}) controller->SaveSettingsWhenSettled(now);
    EXPECT_FALSE(std::filesystem::exists(Settings())) << "written while nothing changed";

    viewer.point_size = 3;
    controller->SaveSettingsWhenSettled(10.0);
    viewer.point_size = 4;  // still changing: the second counts from here
    // The change at 10.5 restarts the count, so 11.4 is only 0.9 s of stillness.
    controller->SaveSettingsWhenSettled(10.5);
    controller->SaveSettingsWhenSettled(11.4);
    EXPECT_FALSE(std::filesystem::exists(Settings())) << "written before the change held still";
    // At 11.5 the setting has held still for a full second and is written.
    controller->SaveSettingsWhenSettled(11.5);
    EXPECT_EQ(savedPointSize(), 4);

    // With the file removed and nothing changed, no rewrite follows. The test thus requires a
    // comparison with what was last written, not with whether the file exists.
    std::filesystem::remove(Settings());
    controller->SaveSettingsWhenSettled(20.0);
    controller->SaveSettingsWhenSettled(30.0);
    EXPECT_FALSE(std::filesystem::exists(Settings())) << "the same settings written again";

    // The next start reads what was written and, left alone, writes nothing.
    viewer.point_size = 6;
    // Shutdown writes the unsaved 6 before the next controller starts.
    controller->Shutdown();
    controller = std::make_unique<OrbelStudioController>(Settings());
    const auto written = std::filesystem::last_write_time(Settings());
    for (const double now : {0.0, 1.0, 5.0}) controller->SaveSettingsWhenSettled(now);
    // A controller that only read the file leaves its write time as it was.
    EXPECT_EQ(std::filesystem::last_write_time(Settings()), written);
    EXPECT_EQ(savedPointSize(), 6);
}

TEST_F(ControllerTest, OneQueuedActionIsAppliedPerFrameInOrder) {
    controller = std::make_unique<OrbelStudioController>(Settings());
    for (int i = 0; i < 10; ++i) {
        // Ten notifications are queued before any Update runs.
        Publish(AppActionType::Notification, nullptr, NotificationPayload{std::to_string(i), 1});
    }
    for (int frame = 0; frame < 10; ++frame) {
        // Each Update applies exactly one queued action, oldest first, so each toast replaces the
        // one before it.
        controller->Update(16.0);
        EXPECT_EQ(Toast(), std::to_string(frame));
        EXPECT_EQ(controller->QueuedActions(), static_cast<size_t>(9 - frame));
    }
}

TEST_F(ControllerTest, ActionsChangeStateOnlyWithTheirPayload) {
    controller = std::make_unique<OrbelStudioController>(Settings());
    auto& state = *controller->Context()->appState;
    struct Step {
        const char* what;
        AppActionType type;
        AppActionPayload payload;
    };
    // Each step's payload either matches its action's type or is one that action must ignore.
    const Step steps[] = {
        {"a notification as plain text is ignored", AppActionType::Notification, std::string("plain")},
        {"a progress update", AppActionType::ProgressUpdate, orbel::studio::ProgressPayload{0.25f, "Converting"}},
        {"camera view shown", AppActionType::SetCameraViewVisible, true},
        {"camera view flag as an integer is ignored", AppActionType::SetCameraViewVisible, int32_t{0}},
    };
    // Each action is applied by the Update right after it is published.
    for (const Step& step : steps) {
        Publish(step.type, nullptr, step.payload);
        controller->Update(16.0);
    }
    EXPECT_EQ(Toast(), "");
    EXPECT_FLOAT_EQ(state.progressFraction, 0.25f);
    EXPECT_EQ(state.ProgressText(), "Converting");
    EXPECT_TRUE(state.progressVisible);
    EXPECT_TRUE(state.viewerConfig->show_camera);
    // ClearViews hides the camera view that the step above showed.
    Publish(AppActionType::ClearViews);
    controller->Update(16.0);
    EXPECT_FALSE(state.viewerConfig->show_camera);
}

TEST_F(ControllerTest, CameraImageShowsTheCameraViewAndTheQueueIsCapped) {
    controller = std::make_unique<OrbelStudioController>(Settings());
    auto& dispatcher = *controller->Context()->dispatcher;
    // Nine images are published and none is applied yet; the queue keeps at most kCameraQueueCap +
    // 1 of them.
    for (int i = 0; i < 9; ++i) dispatcher.Publish(std::make_shared<CameraData>());
    EXPECT_EQ(controller->QueuedImages(), OrbelStudioController::kCameraQueueCap + 1);
    // A queued image alone does not show the camera view; the Update that follows does.
    EXPECT_FALSE(controller->Context()->appState->viewerConfig->show_camera);
    controller->Update(16.0);
    EXPECT_TRUE(controller->Context()->appState->viewerConfig->show_camera);
}

TEST_F(ControllerTest, FirstFrameOfEachStreamIsLogged) {
    controller = std::make_unique<OrbelStudioController>(Settings());
    auto& dispatcher = *controller->Context()->dispatcher;
    auto frame = std::make_shared<FrameData>();
    frame->frameNumber = 7;
    frame->width = 192;
    frame->height = 56;
    dispatcher.Publish(frame);
    dispatcher.Publish(frame);
    Publish(AppActionType::ClearViews);
    // The repeat of frame 7 is not logged, but the ClearViews makes the next frame count as a
    // stream's first. No Update runs here, so both the logging and the reset that ClearViews
    // causes must happen as they are published.
    dispatcher.Publish(frame);
    EXPECT_EQ(log.Count("Frames arriving: frame 7, 56 lines of 192 points", spdlog::level::info), 2u);

    // A frame without lines (a PLY file's points) is told by its point count.
    auto points = std::make_shared<FrameData>();
    points->frameNumber = 1;
    // Three coordinates per point give 4321 points, and width and height are left unset.
    points->xyz.resize(3 * 4321);
    Publish(AppActionType::ClearViews);
    dispatcher.Publish(points);
    EXPECT_TRUE(log.Contains("Frames arriving: frame 1, 4321 points", spdlog::level::info));
}

// Records each replay command it receives as a string, so a test can compare the sequence.
struct FakeReplayPanel {
    std::vector<std::string> calls;
    void Play() { calls.push_back("play"); }
    void Pause() { calls.push_back("pause"); }
    void Reset() { calls.push_back("reset"); }
    void Seek(int index) { calls.push_back("seek " + std::to_string(index)); }
};

// Each case names a command, its sender and payload, and the calls each panel must record.
TEST(ReplayRelayTest, CommandOfOneReplayPanelMovesTheOther) {
    struct Case {
        const char* what;
        AppActionType type;
        int sender;  // 0 lidar, 1 camera, 2 someone else
        AppActionPayload payload;
        std::vector<std::string> lidar;
        std::vector<std::string> camera;
    };
    const Case cases[] = {
        {"lidar plays", AppActionType::ReplayPlay, 0, {}, {}, {"play"}},
        {"camera pauses", AppActionType::ReplayPause, 1, {}, {"pause"}, {}},
        {"lidar resets", AppActionType::ReplayReset, 0, {}, {}, {"reset"}},
        {"camera seeks", AppActionType::ReplaySeek, 1, int32_t{42}, {"seek 42"}, {}},
        {"seek without an index", AppActionType::ReplaySeek, 0, std::string("42"), {}, {}},
        {"another sender", AppActionType::ReplayPlay, 2, {}, {}, {}},
        {"not a replay command", AppActionType::SessionLoaded, 0, std::string("/x"), {}, {}},
    };
    // Fresh panels per case, so calls never carry over; the sender index picks which pointer the
    // action carries.
    for (const Case& c : cases) {
        FakeReplayPanel lidar;
        FakeReplayPanel camera;
        int other = 0;
        const void* senders[] = {&lidar, &camera, &other};
        const AppAction action(c.type, senders[c.sender], c.payload);
        // A command from one panel is sent only to the other. A seek needs an int32 index, and
        // another sender or a non-replay action moves neither panel.
        orbel::studio::gui::RelayReplayAction(action, &lidar, &camera);
        EXPECT_EQ(lidar.calls, c.lidar) << c.what;
        EXPECT_EQ(camera.calls, c.camera) << c.what;
    }
}

TEST_F(ControllerTest, TeardownWhilePublishersRunReachesNothingFreed) {
    controller = std::make_unique<OrbelStudioController>(Settings());
    // The test keeps its own shared pointer to the dispatcher, so publishing can go on after the
    // controller is gone.
    auto dispatcher = controller->Context()->dispatcher;
    std::atomic<bool> stop{false};
    // Publishes an action and a camera image over and over until told to stop.
    std::thread publisher([&] {
        while (!stop) {
            dispatcher->Publish(std::make_shared<AppAction>(AppActionType::SensorOffline, nullptr));
            dispatcher->Publish(std::make_shared<CameraData>());
        }
    });
    // The publisher is running when the controller is torn down, and it keeps publishing for
    // another 20 ms after.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    controller.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    publisher.join();
    // The test passes when teardown and the later publishes complete without a crash.
    SUCCEED();
}

}  // namespace

// The sensor panel: its address check, its button rules, and its start, stop and disconnect
// sequences against the sensor emulator on loopback, with the streamer and the ping monitor
// changing hands only on the GUI thread (the test's thread plays it).
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <orbel/emulator/SensorEmulator.h>

#include "app/AppAction.h"
#include "app/SensorPanel.h"
#include "gui/app/AlwaysAnswers.h"
#include "gui/app/ProgramLogCapture.h"
#include "support/LoopbackPeer.h"
#include "support/Threads.h"
#include "support/UnansweredPort.h"

namespace {

using namespace std::chrono_literals;
using orbel::studio::AppAction;
using orbel::studio::AppActionType;
using orbel::studio::SensorConfig;
using orbel::studio::gui::AppContext;
using orbel::studio::gui::SensorPanel;
using orbel::studio::gui::SensorPingMonitor;
using orbel::studio::gui::StartCheck;
using orbel::testing::AlwaysAnswers;
using orbel::testing::Eventually;

// Table-driven check of the address rule: exactly four dot-separated decimal fields, each 0 to 255
// with no leading zero, no sign, no letters and no spaces anywhere, including at either end.
TEST(SensorPanelRulesTest, IsValidIPv4AcceptsOnlyPlainDottedDecimal) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"0.0.0.0", true},          {"127.0.0.1", true},       {"255.255.255.255", true},
        {"10.10.100.11", true},     {"256.1.1.1", false},      {"1.2.3", false},
        {"1.2.3.4.5", false},       {"01.2.3.4", false},       {"1.2.3.04", false},
        {"1.2.3.4 ", false},        {" 1.2.3.4", false},       {"1..2.3", false},
        {"a.b.c.d", false},         {"1.2.3.4x", false},       {"", false},
        {"-1.2.3.4", false},        {"+1.2.3.4", false},       {"1.2.-3.4", false},
        {"1.2.3.+4", false},        {"9999999999.1.1.1", false}, {"1000.1.1.1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orbel::studio::gui::IsValidIPv4(c.text), c.valid) << '"' << c.text << '"';
    }
    // A null pointer cannot sit in the table of strings, so it is checked on its own and must read
    // as invalid.
    EXPECT_FALSE(orbel::studio::gui::IsValidIPv4(nullptr));
}

// CheckStartSettings sorts a config into three outcomes; ports are valid from 1 to 65535, and the
// camera address counts only while the camera is on.
TEST(SensorPanelRulesTest, StartSettingsAreCheckedBeforeAnythingStarts) {
    struct Case {
        const char* what;
        std::string sensorIp;
        int port;
        std::string cameraIp;
        bool camera;
        StartCheck expected;
    };
    // Worked cases: with "127.0.0" as camera address the result is InvalidSettings with the camera
    // on but Valid with it off, while equal sensor and camera addresses give SameAddresses whether
    // or not the camera is on.
    const Case cases[] = {
        {"valid", "127.0.0.1", 4000, "127.0.0.2", true, StartCheck::Valid},
        {"lowest port", "127.0.0.1", 1, "127.0.0.2", true, StartCheck::Valid},
        {"highest port", "127.0.0.1", 65535, "127.0.0.2", true, StartCheck::Valid},
        {"port 0", "127.0.0.1", 0, "127.0.0.2", true, StartCheck::InvalidSettings},
        {"port 65536", "127.0.0.1", 65536, "127.0.0.2", true, StartCheck::InvalidSettings},
        {"empty sensor address", "", 4000, "127.0.0.2", true, StartCheck::InvalidSettings},
        {"sensor address with a sign", "-1.0.0.1", 4000, "127.0.0.2", true, StartCheck::InvalidSettings},
        {"bad camera address, camera on", "127.0.0.1", 4000, "127.0.0", true, StartCheck::InvalidSettings},
        {"bad camera address, camera off", "127.0.0.1", 4000, "127.0.0", false, StartCheck::Valid},
        {"same addresses", "127.0.0.1", 4000, "127.0.0.1", true, StartCheck::SameAddresses},
        {"same addresses, camera off", "127.0.0.1", 4000, "127.0.0.1", false, StartCheck::SameAddresses},
    };
    for (const Case& c : cases) {
        // A fresh config per case, so no field set by an earlier row carries into the next.
        SensorConfig config;
        config.sensor_ip = c.sensorIp;
        config.sensor_port = c.port;
        config.camera_ip = c.cameraIp;
        config.enable_camera = c.camera;
        EXPECT_EQ(orbel::studio::gui::CheckStartSettings(config), c.expected) << c.what;
    }
}

// A state with no blocker set enables each button, and any single blocker alone disables it.
TEST(SensorPanelRulesTest, EachConditionAloneDisablesTheButtons) {
    using orbel::studio::gui::DisconnectButtonState;
    using orbel::studio::gui::StartButtonState;
    // `{}` gives a StartButtonState with every blocker false, the baseline the loop below departs
    // from.
    EXPECT_TRUE(orbel::studio::gui::StartButtonEnabled({}));
    // Pointers to members let each row name the one flag it sets.
    const std::pair<const char*, bool StartButtonState::*> startBlockers[] = {
        {"invalid input", &StartButtonState::invalidInput},
        {"replaying", &StartButtonState::replaying},
        {"third task slot", &StartButtonState::watchedTaskRunning},
        {"start task", &StartButtonState::startTaskRunning},
        {"stop task", &StartButtonState::stopTaskRunning},
    };
    for (const auto& [what, field] : startBlockers) {
        StartButtonState state;
        // Only the named member is set through the pointer; the rest keep their defaults from the
        // freshly built state.
        state.*field = true;
        EXPECT_FALSE(orbel::studio::gui::StartButtonEnabled(state)) << what;
    }

    // Positional fields, in the order the labels below name them: connected, streamer, busy,
    // recording, streaming, task not collected; ready means the first two are true and the other
    // four false.
    const DisconnectButtonState ready{true, true, false, false, false, false};
    EXPECT_TRUE(orbel::studio::gui::DisconnectButtonEnabled(ready));
    // Each row differs from `ready` in exactly one field, so a failure names the single condition
    // that was not honoured.
    const std::pair<const char*, DisconnectButtonState> disconnectBlocked[] = {
        {"not connected", {false, true, false, false, false, false}},
        {"no streamer", {true, false, false, false, false, false}},
        {"busy", {true, true, true, false, false, false}},
        {"recording", {true, true, false, true, false, false}},
        {"streaming", {true, true, false, false, true, false}},
        {"task not collected", {true, true, false, false, false, true}},
    };
    for (const auto& [what, state] : disconnectBlocked) {
        EXPECT_FALSE(orbel::studio::gui::DisconnectButtonEnabled(state)) << what;
    }
}

// Collects every AppAction the dispatcher hands on; Consume can be called from threads other than
// the test's, so each member function takes the mutex.
struct Actions : orbel::studio::IConsumer<AppAction> {
    std::mutex mutex;
    std::vector<std::shared_ptr<AppAction>> received;
    void Consume(std::shared_ptr<AppAction> action) override {
        std::lock_guard lock(mutex);
        received.push_back(std::move(action));
    }
    // Flattens notifications to "text / level" so a whole sequence compares as strings, e.g. "Both
    // IP are the same. / 3".
    std::vector<std::string> Notifications() {
        std::lock_guard lock(mutex);
        std::vector<std::string> texts;
        for (const auto& action : received) {
            if (action->Is(AppActionType::Notification)) {
                const auto& notice = std::get<orbel::studio::NotificationPayload>(action->payload);
                texts.push_back(notice.text + " / " + std::to_string(notice.level));
            }
        }
        return texts;
    }
    // How many received actions are of one type, e.g. how many ClearViews a start published.
    size_t Count(AppActionType type) {
        std::lock_guard lock(mutex);
        return static_cast<size_t>(std::count_if(received.begin(), received.end(),
                                                 [&](const auto& action) { return action->Is(type); }));
    }
};

class SensorPanelTest : public ::testing::Test {
protected:
    // Every test starts from a config that points at the emulator's own port with the camera off,
    // so a plain ClickStartStop can connect and stream.
    void SetUp() override {
        config->sensor_ip = "127.0.0.1";
        config->sensor_port = emulator.Port();
        config->camera_ip = "127.0.0.2";
        config->enable_camera = false;
        // Subscribed before the panel exists, so actions published while it is built or first
        // clicked are not missed.
        context->dispatcher->Subscribe<AppAction>(&actions);
        // Taken before the panel starts any thread; TearDown waits for the count to fall back to
        // this.
        threadsBefore = orbel::testing::ThreadCount();
        // The factory is the panel's only way to make a ping monitor: each call bumps
        // monitorsMade, and AlwaysAnswers keeps the monitor from ever finding the sensor
        // unreachable on its own.
        panel = std::make_unique<SensorPanel>(
            context, config, [this](std::shared_ptr<SensorConfig> c, std::shared_ptr<AppContext> ctx) {
                ++monitorsMade;
                return std::make_unique<SensorPingMonitor>(std::move(c), std::move(ctx),
                                                           std::make_unique<AlwaysAnswers>(), 50ms);
            });
    }
    void TearDown() override {
        // The panel goes first, while the dispatcher subscription and the emulator it talks to are
        // still there.
        panel.reset();
        context->dispatcher->Unsubscribe<AppAction>(&actions);
        // The SDK lets its threads end on their own; the next test counts threads.
        EXPECT_TRUE(Eventually([&] { return orbel::testing::ThreadCount() <= threadsBefore; }));
    }

    // Plays the GUI thread's frames until the panel's tasks are collected.
    bool SettleTasks() {
        // Each poll plays one GUI frame: Update is where the panel collects finished tasks, so
        // without it TaskPending would not change.
        return Eventually([&] {
            panel->Update();
            return !panel->TaskPending();
        });
    }
    // How many frames with this id the emulator received, e.g. start commands, to show a command
    // went out once.
    size_t Commands(uint32_t id) {
        size_t n = 0;
        for (const auto& frame : emulator.ReceivedFrames()) n += frame.id == id ? 1 : 0;
        return n;
    }
    orbel::studio::gui::AppState& State() { return *context->appState; }

    // Declared first, so it is built before the emulator and panel and destroyed after them, still
    // capturing what they log while shutting down.
    orbel::testing::ProgramLogCapture log;
    orbel::emulator::SensorEmulator emulator;
    std::shared_ptr<AppContext> context = std::make_shared<AppContext>();
    std::shared_ptr<SensorConfig> config = std::make_shared<SensorConfig>();
    Actions actions;
    int monitorsMade = 0;
    size_t threadsBefore = 0;
    // Declared last, so it is destroyed before the context, config and emulator it uses.
    std::unique_ptr<SensorPanel> panel;
};

TEST_F(SensorPanelTest, InvalidOrEqualAddressesStartNothing) {
    // Port 0 is outside 1 to 65535, so this click fails as InvalidSettings.
    config->sensor_port = 0;
    panel->ClickStartStop();
    // Port restored, so the second click fails only on the equal addresses.
    config->sensor_port = emulator.Port();
    config->camera_ip = config->sensor_ip;
    panel->ClickStartStop();

    EXPECT_EQ(actions.Notifications(),
              (std::vector<std::string>{"Invalid sensor configuration. / 3", "Both IP are the same. / 3"}));
    EXPECT_TRUE(log.Contains("Invalid sensor configuration. Please check the IP addresses and port.",
                             spdlog::level::err));
    EXPECT_TRUE(log.Contains("Sensor IP and Camera IP cannot be the same.", spdlog::level::err));
    EXPECT_FALSE(panel->HasStreamer());
    EXPECT_FALSE(panel->TaskPending());
    EXPECT_EQ(actions.Count(AppActionType::ClearViews), 0u);
    // No client within 100 ms: neither click got as far as a connect.
    EXPECT_FALSE(emulator.WaitForClient(100ms));
}

TEST_F(SensorPanelTest, StartStopStartReusesTheSensorUntilDisconnect) {
    panel->ClickStartStop();
    // ClearViews goes out on the click itself, before any task has run.
    EXPECT_EQ(actions.Count(AppActionType::ClearViews), 1u);
    ASSERT_TRUE(SettleTasks());
    EXPECT_TRUE(State().streaming);
    EXPECT_TRUE(State().connected);
    EXPECT_TRUE(panel->HasPingMonitor());
    EXPECT_FALSE(panel->DisconnectEnabled()) << "no disconnect while streaming";

    panel->ClickStartStop();  // "Stop streaming"
    ASSERT_TRUE(SettleTasks());
    EXPECT_FALSE(State().streaming);
    EXPECT_TRUE(State().connected);
    // After a stop the streamer and its connection stay; the next start reuses them, which is why
    // ConnectionCount is still 1 below.
    EXPECT_TRUE(panel->HasStreamer()) << "the built sensor stays for the next start";
    EXPECT_FALSE(panel->HasPingMonitor());
    // Settings stay locked while a streamer exists, even though nothing is streaming.
    EXPECT_FALSE(orbel::studio::gui::SettingsEditable(false, State().streaming, panel->HasStreamer()));
    EXPECT_TRUE(emulator.WaitForFrames(orbel::emulator::ids::kStop, 1, 5s));

    panel->ClickStartStop();  // "Start streaming" again
    ASSERT_TRUE(SettleTasks());
    EXPECT_TRUE(State().streaming);
    EXPECT_TRUE(emulator.WaitForFrames(orbel::emulator::ids::kStart, 2, 5s));
    EXPECT_EQ(emulator.ConnectionCount(), 1u);
    // One monitor per start: the stop dropped the first, the second start made another.
    EXPECT_EQ(monitorsMade, 2);

    panel->ClickStartStop();
    ASSERT_TRUE(SettleTasks());
    // Disconnect is only allowed once streaming has stopped and the stop task has been collected.
    ASSERT_TRUE(panel->DisconnectEnabled());
    panel->ClickDisconnect();
    // Disconnect acts at once, with no task to settle: the streamer is gone when the call returns.
    EXPECT_FALSE(panel->HasStreamer());
    EXPECT_FALSE(State().connected);
    EXPECT_TRUE(emulator.WaitForNoClient(5s));
    EXPECT_TRUE(orbel::studio::gui::SettingsEditable(false, State().streaming, panel->HasStreamer()));
}

TEST_F(SensorPanelTest, SecondClickWhileConnectingStartsNoSecondTask) {
    // A late status answer keeps the connect busy long enough to click again.
    emulator.SetStatusAnswer(orbel::emulator::StatusAnswer::Late, 400ms);
    panel->ClickStartStop();
    // Busy is set at the click, so the extra clicks below find Start disabled and start no second
    // task.
    EXPECT_TRUE(State().busy) << "busy from the click on, not from when the task gets going";
    EXPECT_FALSE(panel->StartEnabled());
    panel->ClickStartStop();
    panel->ClickStartStop();
    ASSERT_TRUE(SettleTasks());
    EXPECT_TRUE(State().streaming);
    EXPECT_EQ(emulator.ConnectionCount(), 1u);
    // Two ignored clicks leave one connection, one start command and one ClearViews.
    EXPECT_EQ(Commands(orbel::emulator::ids::kStart), 1u);
    EXPECT_EQ(actions.Count(AppActionType::ClearViews), 1u);
}

TEST_F(SensorPanelTest, FailedConnectDropsTheStreamerOnTheGuiThread) {
    // The connect fails here, so the start task ends without streaming.
    config->sensor_port = orbel::testing::LoopbackPeer::UnusedPort();
    panel->ClickStartStop();
    // Waits on the task slot rather than calling Update, so the failed task has ended but its
    // result is not yet collected.
    ASSERT_TRUE(Eventually([&] { return !State().IsTaskRunning(orbel::studio::gui::AppState::kSensorStartTaskSlot); }));
    // The failed task leaves the streamer in place; only the GUI thread's Update drops it.
    EXPECT_TRUE(panel->HasStreamer()) << "the task must not delete what the GUI thread reads";
    panel->Update();
    EXPECT_FALSE(panel->HasStreamer());
    EXPECT_FALSE(panel->HasPingMonitor());
    EXPECT_FALSE(State().connected);
    EXPECT_FALSE(State().busy);
    // No monitor was made: monitors come only with a start that reached streaming.
    EXPECT_EQ(monitorsMade, 0);
}

// A sensor address whose connects go unanswered (mistyped, behind a firewall): the start
// gives up within the connect's bound with the usual notice, and a close during it (the
// controller's StopStreaming, then the panel's end) waits no longer than that.
TEST_F(SensorPanelTest, UnansweredConnectFailsTheStartAndACloseDuringItEndsPromptly) {
    orbel::testing::UnansweredPort unanswered;
    config->sensor_port = unanswered.Port();
    const auto start = std::chrono::steady_clock::now();
    panel->ClickStartStop();
    ASSERT_TRUE(State().busy);
    // StopStreaming and then the panel's destruction, both while the connect is still pending; the
    // 20 s bound covers the whole sequence.
    panel->StopStreaming();
    panel.reset();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, 20s);

    // The toast outlives the panel because it lives in the context's AppState.
    const auto toast = State().PendingToast();
    ASSERT_TRUE(toast.has_value());
    EXPECT_EQ(toast->text, "Sensor is not available: Connection timed out");
    EXPECT_TRUE(log.Contains("Failed to connect to sensor. (Exception: Failed to connect to the sensor on the provided "
                             "IP and port. Extra information: Connection timed out)",
                             spdlog::level::err));
    EXPECT_FALSE(State().connected);
    EXPECT_FALSE(State().busy);
}

TEST_F(SensorPanelTest, InvalidAddressStaysInvalidAfterAValidPortEdit) {
    // An incomplete address; the port edit that follows is valid on its own and is stored.
    panel->EditSensorIp("10.0.0.");
    panel->EditPort(4001);
    // The port edit does not clear the invalid mark the address left.
    EXPECT_TRUE(panel->InvalidInput());
    EXPECT_FALSE(panel->StartEnabled());
    panel->ClickStartStop();
    EXPECT_FALSE(panel->HasStreamer()) << "would connect to the address before the edit";
    EXPECT_EQ(config->sensor_ip, "127.0.0.1");
    EXPECT_EQ(config->sensor_port, 4001);

    panel->EditSensorIp("127.0.0.1");
    EXPECT_FALSE(panel->InvalidInput());
    // Port 0 marks the input invalid and is not stored: the config keeps 4001.
    panel->EditPort(0);
    EXPECT_TRUE(panel->InvalidInput());
    EXPECT_EQ(config->sensor_port, 4001);
}

// Spaces around a typed address (a paste, a stray key) are not part of it; inside it they are.
TEST_F(SensorPanelTest, AddressesAreTakenWithoutTheSpacesAroundThem) {
    struct Case {
        const char* typed;
        bool valid;
        const char* stored;  // the setting afterwards
    };
    const Case cases[] = {
        {"127.0.0.5 ", true, "127.0.0.5"},
        {"  127.0.0.6", true, "127.0.0.6"},
        {"\t127.0.0.7 \t", true, "127.0.0.7"},
        {"127.0. 0.8", false, "127.0.0.7"},
        {"   ", false, "127.0.0.7"},
    };
    config->enable_camera = true;
    // The camera is switched on so the camera address is checked as well; with it off, an invalid
    // camera address would not count.
    panel->SetCameraSwitch(true);
    for (const Case& c : cases) {
        panel->EditSensorIp(c.typed);
        panel->EditCameraIp(c.typed);
        EXPECT_EQ(panel->InvalidInput(), !c.valid) << '"' << c.typed << '"';
        EXPECT_EQ(config->sensor_ip, c.stored) << '"' << c.typed << '"';
        EXPECT_EQ(config->camera_ip, c.stored) << '"' << c.typed << '"';
    }
}

TEST_F(SensorPanelTest, SensorOfflineStopsAndReleasesTheStreamer) {
    panel->ClickStartStop();
    ASSERT_TRUE(SettleTasks());
    ASSERT_TRUE(State().streaming);

    // The panel's own message is not a report about the sensor.
    panel->Consume(std::make_shared<AppAction>(AppActionType::SensorOffline, panel.get()));
    panel->Update();
    EXPECT_TRUE(State().connected);

    // As the ping monitor reports it: through the hub, on its own thread.
    context->dispatcher->Subscribe<AppAction>(panel.get());
    int monitor = 0;
    std::thread([&] {
        context->dispatcher->Publish(std::make_shared<AppAction>(AppActionType::SensorOffline, &monitor));
    }).join();
    context->dispatcher->Unsubscribe<AppAction>(panel.get());
    // Nothing was started on the monitor's thread: a stop begun there would join the monitor
    // from its own thread.
    EXPECT_FALSE(panel->TaskPending()) << "the report is acted on by the GUI thread, not the monitor's";
    EXPECT_FALSE(State().busy);
    // Update marks the panel disconnected and the camera stopped at once; releasing the streamer
    // and monitor waits for the task settled below.
    panel->Update();
    EXPECT_FALSE(State().connected);
    EXPECT_FALSE(State().cameraRunning);
    ASSERT_TRUE(SettleTasks());
    EXPECT_FALSE(panel->HasStreamer());
    EXPECT_FALSE(panel->HasPingMonitor());
    EXPECT_FALSE(State().busy);
    EXPECT_TRUE(emulator.WaitForNoClient(5s));
}

TEST_F(SensorPanelTest, CameraSwitchRemembersTheColorizerSwitch) {
    panel->SetCameraSwitch(true);
    panel->SetColorizerSwitch(true);
    panel->SetCameraSwitch(false);
    // Turning the camera off clears the colorizer both in the panel and in the config.
    EXPECT_FALSE(panel->ColorizerSwitch());
    EXPECT_FALSE(config->enable_colorizer);
    EXPECT_FALSE(config->enable_camera);
    panel->SetCameraSwitch(true);
    // Turning the camera back on restores the colorizer value it had before, not a default.
    EXPECT_TRUE(panel->ColorizerSwitch());
    EXPECT_TRUE(config->enable_colorizer);
    EXPECT_TRUE(config->enable_camera);
}

}  // namespace

namespace {

// A sensor that reports itself running but sends nothing (its process hangs, a cable is
// pulled where the host still answers pings): after 3 s without a line the user is told once,
// and again once data comes back; nothing stops.
TEST_F(SensorPanelTest, SilentSensorIsToldOnceAndAgainWhenDataComesBack) {
    emulator.SetStateByte(0x02);  // running already: no start command, so no stream
    panel->ClickStartStop();
    ASSERT_TRUE(SettleTasks());
    ASSERT_TRUE(State().streaming);

    // True only when the pending toast carries exactly this text.
    const auto toastIs = [&](const std::string& text) {
        const auto toast = State().PendingToast();
        return toast && toast->text == text;
    };
    ASSERT_TRUE(Eventually([&] { return log.Contains("No data from the sensor for 3 s", spdlog::level::warn); }, 30s));
    EXPECT_TRUE(Eventually([&] { return toastIs("No data from the sensor for 3 s"); }));
    EXPECT_TRUE(State().streaming) << "told, not stopped";
    EXPECT_TRUE(State().connected);

    ASSERT_TRUE(emulator.SendPointCloudBurst(56));
    ASSERT_TRUE(Eventually([&] { return log.Contains("Data from the sensor again", spdlog::level::info); }, 30s));
    EXPECT_TRUE(Eventually([&] { return toastIs("Data from the sensor again"); }));
    // Exactly one warning for the whole silence, however long it lasted before data returned.
    EXPECT_EQ(log.Count("No data from the sensor", spdlog::level::warn), 1u) << "told once per silence";

    // Stopped here so TearDown does not destroy a panel that is still streaming.
    panel->ClickStartStop();
    ASSERT_TRUE(SettleTasks());
}

// The watch itself, on a clock of the test's own.
TEST(SensorSilenceWatch, TellsEachChangeOnce) {
    using orbel::studio::gui::SensorSilenceWatch;
    using Change = SensorSilenceWatch::Change;
    // With a 3 s limit and the stream started at 1 s: 3999 ms is 2999 ms of silence, None; 4000 ms
    // is exactly 3 s, FellSilent; 9000 ms is None because that silence was already told; data at
    // 9100 ms gives Resumed; 12100 ms is 3 s after that data, FellSilent again.
    SensorSilenceWatch watch(3s);
    // A default time point as origin; the watch only compares offsets from it.
    const SensorSilenceWatch::Clock::time_point t0{};
    watch.Restart(t0 + 1s);
    const struct {
        std::chrono::milliseconds at;
        bool seen;  // data arrives just before the check
        Change expected;
    } steps[] = {
        {3999ms, false, Change::None},       {4000ms, false, Change::FellSilent}, {9000ms, false, Change::None},
        {9100ms, true, Change::Resumed},     {9200ms, false, Change::None},       {12100ms, false, Change::FellSilent},
        {12200ms, true, Change::Resumed},
    };
    for (const auto& step : steps) {
        // Data is recorded at the same instant as the check, before it, so that check already sees
        // it.
        if (step.seen) watch.Seen(t0 + step.at);
        EXPECT_EQ(watch.Check(t0 + step.at), step.expected) << step.at.count() << " ms";
    }
    // Restarting after a Resumed, at the very moment of the check, tells nothing.
    watch.Restart(t0 + 20s);  // a new stream starts without a silence told
    EXPECT_EQ(watch.Check(t0 + 20s), Change::None);
}

// A new stream counts its silence from its own start, whatever the stream before it did: one
// begun while the last was silent tells no return when its data comes, and one begun long
// after the last data tells no silence before the limit has passed since its start.
TEST(SensorSilenceWatch, ANewStreamCountsFromItsOwnStart) {
    using orbel::studio::gui::SensorSilenceWatch;
    using Change = SensorSilenceWatch::Change;
    SensorSilenceWatch watch(3s);
    const SensorSilenceWatch::Clock::time_point t0{};
    watch.Restart(t0);
    // The first stream is 5 s without data, past the 3 s limit, so its silence is told.
    ASSERT_EQ(watch.Check(t0 + 5s), Change::FellSilent);

    watch.Restart(t0 + 10s);  // stopped while silent, started again
    // A restart clears the told silence, so no Resumed follows from the old stream.
    EXPECT_EQ(watch.Check(t0 + 10s), Change::None);
    EXPECT_EQ(watch.Check(t0 + 12s), Change::None) << "2 s after the start is no silence yet";
    watch.Seen(t0 + 12s);
    // The new stream never fell silent, so its first data tells nothing.
    EXPECT_EQ(watch.Check(t0 + 12s), Change::None) << "the first data of a stream is no return";
    // 3 s after the data at 12 s: the new stream's own silence is told.
    EXPECT_EQ(watch.Check(t0 + 15s), Change::FellSilent);
}

}  // namespace

// The SDK through its public factory against the sensor emulator on loopback:
// build, status, streaming, stop, sensor errors and alerts, lost links, bad
// streams and failed builds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "sdk/api/EmulatedSensor.h"
#include "support/LogCapture.h"
#include "support/LoopbackPeer.h"
#include "support/Threads.h"

namespace {

using namespace std::chrono_literals;
using orbel::emulator::EmulatorOptions;
using orbel::emulator::SensorEmulator;
using orbel::sdk::Exception;
using orbel::sdk::SensorError;
using orbel::sdk::SensorFactory;
using orbel::sdk::SensorState;
using orbel::testing::Recorded;

// Brings together an emulator, what the factory's callbacks recorded, the factory and the built
// sensor; members are destroyed in reverse order, so the sensor goes before the factory and the
// emulator goes last.
struct Rig {
    SensorEmulator emulator;
    Recorded recorded;
    // Held through a unique_ptr so that a test can release the factory early, as the burst test
    // does.
    std::unique_ptr<SensorFactory> factory = std::make_unique<SensorFactory>();
    std::shared_ptr<orbel::sdk::ISensor> sensor;

    // Callbacks are hooked into recorded before any Build, so nothing the sensor reports is
    // missed.
    explicit Rig(EmulatorOptions options = {}) : emulator(std::move(options)) {
        orbel::testing::ConfigureRecording(*factory, recorded);
    }
    // Connects to the emulator's loopback port; a failed build throws out of here, which several
    // tests rely on.
    void Build() { sensor = factory->Build("127.0.0.1", emulator.Port()); }
};

TEST(SensorEndToEnd, BuildLearnsSerialNumberAndState) {
    Rig rig;
    // ToInt must give back this number, and ToString must give exactly the text checked below.
    rig.emulator.SetSerialNumber(0x03023112);
    rig.Build();
    EXPECT_EQ(rig.sensor->GetSerialNumber().ToInt(), 0x03023112u);
    EXPECT_EQ(rig.sensor->GetSerialNumber().ToString(), "MR Q9 JY - 66051");
    EXPECT_EQ(rig.sensor->GetState(), SensorState::Idle);
    // No camera was configured, so there is none.
    EXPECT_EQ(rig.sensor->GetCamera(), nullptr);
}

TEST(SensorEndToEnd, StreamsCompleteLinesInOrderUntilStopped) {
    Rig rig;
    rig.Build();
    rig.sensor->Start(5s);
    EXPECT_EQ(rig.sensor->GetState(), SensorState::Running);
    // 3 * 56 = 168 clouds, which is at least three frames of 56 lines each.
    ASSERT_TRUE(rig.recorded.WaitUntil([&] { return rig.recorded.clouds.size() >= 3 * 56; }));
    rig.sensor->Stop(5s);
    EXPECT_EQ(rig.sensor->GetState(), SensorState::Idle);
    EXPECT_FALSE(rig.emulator.IsStreaming());

    // The lock keeps the callback thread from appending while the clouds are read.
    std::lock_guard lock(rig.recorded.mutex);
    const auto& clouds = rig.recorded.clouds;
    const uint32_t firstFrame = clouds.front()->GetMetadata().frameNumber;
    uint64_t lastTimestamp = 0;
    for (size_t i = 0; i < clouds.size(); ++i) {
        auto& cloud = *clouds[i];
        const auto& metadata = cloud.GetMetadata();
        ASSERT_EQ(metadata.frameNumber, firstFrame + i / 56) << i;
        ASSERT_EQ(metadata.lineIndex, i % 56) << i;
        // Time stamps rise strictly from each cloud to the next.
        EXPECT_GT(metadata.timestamp_us, lastTimestamp) << i;
        lastTimestamp = metadata.timestamp_us;
        // Every line holds 192 points, and every per-point list has that length.
        ASSERT_EQ(cloud.GetPointCount(), 192u);
        EXPECT_EQ(cloud.GetX().size(), 192u);
        EXPECT_EQ(cloud.GetDistance().size(), 192u);
        EXPECT_EQ(cloud.GetAmbient().size(), 192u);
        EXPECT_EQ(cloud.GetColors().size(), 192u);
        // Samples points 0, 37, 74, 111, 148 and 185; the length of each point's x, y, z vector
        // must be within 1.0 of its reported distance.
        for (size_t p = 0; p < 192; p += 37) {
            const float x = cloud.GetX()[p], y = cloud.GetY()[p], z = cloud.GetZ()[p];
            EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), cloud.GetDistance()[p], 1.0f);
        }
    }
}

TEST(SensorEndToEnd, SensorErrorsReachTheErrorCallbackWithTheirCodes) {
    // Sensor error ids with the code each must become; errors are compared by position, so the
    // order here matters.
    const std::pair<uint32_t, SensorError> cases[] = {
        {0x1800, SensorError::COMMAND_NOT_KNOWN},       {0x2801, SensorError::COMMAND_BUFFER_FULL},
        {0x4802, SensorError::COMMAND_NOT_SUPPORTED},   {0x2808, SensorError::PAYLOAD_INCORRECT},
        {0x2809, SensorError::UNKNOWN_ERROR},           {0x4805, SensorError::ACQUISITION_FAILED},
        {0x4809, SensorError::MEMORY_FULL},             {0x480B, SensorError::ILLEGAL_TEMPERATURE},
        {0x6801, SensorError::CRITICAL_HARDWARE_ERROR}, {0x4803, SensorError::UNABLE_TO_START},
        {0x2807, SensorError::SENSOR_ALREADY_INITIALIZED},
    };
    Rig rig;
    rig.Build();
    for (const auto& [id, code] : cases) ASSERT_TRUE(rig.emulator.SendError(id));
    ASSERT_TRUE(rig.recorded.WaitUntil([&] { return rig.recorded.errors.size() == std::size(cases); }));
    std::lock_guard lock(rig.recorded.mutex);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(rig.recorded.errors[i].first, cases[i].second) << i;
    // Entry 4 is 0x2809, which is 10249 in decimal, the number the unspecified-error message
    // carries.
    EXPECT_NE(rig.recorded.errors[4].second.find("The sensor reported an unspecified error: 10249"), std::string::npos);
    // Entry 9 is 0x4803, reported as UNABLE_TO_START with the state-change text.
    EXPECT_NE(rig.recorded.errors[9].second.find("Unable to perform state change action."), std::string::npos);
}

TEST(SensorEndToEnd, AlertsReachTheAlertCallback) {
    using orbel::sdk::Alert;
    Rig rig;
    rig.Build();
    // The first two alerts carry their flag through to the callback; the last three, sent with a
    // third argument of 1 or 0, arrive without one, so their recorded flag is empty.
    ASSERT_TRUE(rig.emulator.SendAlert(0x5008, true));
    ASSERT_TRUE(rig.emulator.SendAlert(0x500D, false));
    ASSERT_TRUE(rig.emulator.SendAlert(0x3006, false, 1));
    ASSERT_TRUE(rig.emulator.SendAlert(0x500E, true, 1));  // too short for its status
    ASSERT_TRUE(rig.emulator.SendAlert(0x500C, true, 0));
    ASSERT_TRUE(rig.recorded.WaitUntil([&] { return rig.recorded.alerts.size() == 5; }));
    std::lock_guard lock(rig.recorded.mutex);
    using Entry = std::pair<Alert, std::optional<bool>>;
    EXPECT_EQ(rig.recorded.alerts,
              (std::vector<Entry>{{Alert::Temperature, true},
                                  {Alert::Voltage, false},
                                  {Alert::SystemShutdown, std::nullopt},
                                  {Alert::Humidity, std::nullopt},
                                  {Alert::Power, std::nullopt}}));
}

TEST(SensorEndToEnd, PeerCloseIsNotConnectedAndResetIsATcpError) {
    // A graceful close reports NOT_CONNECTED, while a reset reports TCP_ERROR.
    for (auto [mode, code] : {std::pair{orbel::emulator::CloseMode::Graceful, SensorError::NOT_CONNECTED},
                              std::pair{orbel::emulator::CloseMode::Reset, SensorError::TCP_ERROR}}) {
        Rig rig;
        rig.Build();
        ASSERT_TRUE(rig.emulator.CloseClient(mode));
        ASSERT_TRUE(rig.recorded.WaitUntil([&] { return !rig.recorded.errors.empty(); }));
        // Gives a second error time to arrive before the test checks that exactly one was
        // reported.
        std::this_thread::sleep_for(50ms);
        std::lock_guard lock(rig.recorded.mutex);
        ASSERT_EQ(rig.recorded.errors.size(), 1u);
        EXPECT_EQ(rig.recorded.errors[0].first, code);
    }
}

// The SDK never reconnects: once the link is gone, idle or streaming, the sensor's state
// is Unknown and every command fails at once with NOT_CONNECTED, however many are tried
// (none is queued, so the send queue never fills).
TEST(SensorEndToEnd, CommandsOnALostLinkFailAtOnceWithNotConnected) {
    // Four runs: idle and streaming, each with a graceful close and with a reset.
    for (const bool streaming : {false, true})
    for (const auto mode : {orbel::emulator::CloseMode::Graceful, orbel::emulator::CloseMode::Reset}) {
        SCOPED_TRACE(streaming ? "streaming" : "idle");
        Rig rig;
        // The error callback that reports the loss already finds the state Unknown.
        std::promise<std::weak_ptr<orbel::sdk::ISensor>> built;
        std::shared_future<std::weak_ptr<orbel::sdk::ISensor>> handle = built.get_future().share();
        std::optional<SensorState> stateInCallback;
        rig.factory->SetErrorCallback([&rig, &stateInCallback, handle](const Exception& e) {
            const auto sensor = handle.get().lock();
            std::lock_guard lock(rig.recorded.mutex);
            // Only the first state seen is kept, which is the state at the moment the loss is
            // reported.
            if (sensor && !stateInCallback) stateInCallback = sensor->GetState();
            rig.recorded.errors.emplace_back(e.GetType(), e.what());
            rig.recorded.changed.notify_all();
        });
        rig.Build();
        built.set_value(rig.sensor);
        if (streaming) rig.sensor->Start(5s);
        ASSERT_TRUE(rig.emulator.CloseClient(mode));
        ASSERT_TRUE(rig.recorded.WaitUntil([&] { return !rig.recorded.errors.empty(); }));
        EXPECT_EQ(rig.sensor->GetState(), SensorState::Unknown);
        {
            std::lock_guard lock(rig.recorded.mutex);
            EXPECT_EQ(stateInCallback, SensorState::Unknown);
        }
        // Five commands, including Initialize and Close; four rounds make 20 calls, and each must
        // throw NOT_CONNECTED.
        const std::function<void()> commands[] = {[&] { rig.sensor->Start(3s); },
                                                  [&] { rig.sensor->Stop(3s); },
                                                  [&] { rig.sensor->RequestStatus(3s); },
                                                  [&] { rig.sensor->Initialize(); }, [&] { rig.sensor->Close(); }};
        for (int round = 0; round < 4; ++round) {
            for (size_t i = 0; i < std::size(commands); ++i) {
                try {
                    commands[i]();
                    ADD_FAILURE() << "command " << i << " succeeded on a lost link";
                } catch (const Exception& e) {
                    EXPECT_EQ(e.GetType(), SensorError::NOT_CONNECTED) << "command " << i << ": " << e.what();
                }
            }
        }
    }
}

TEST(SensorEndToEnd, MalformedCloudIsLoggedAndTheStreamGoesOn) {
    using orbel::emulator::MalformedPointCloud;
    const std::pair<MalformedPointCloud, const wchar_t*> cases[] = {
        {MalformedPointCloud::Empty, L"The provided data was empty."},
        {MalformedPointCloud::TooShortForVersion, L"Message is too small to contain version data."},
        {MalformedPointCloud::WrongMetadataVersion, L"Incorrect metadata version number"},
        {MalformedPointCloud::TooShortForMetadata,
         L"The message is too small for a valid metadata message of the provided version."},
        {MalformedPointCloud::TooShortForPointHeader, L"The message is too small for a valid point cloud message."},
        {MalformedPointCloud::BadPointDataVersion, L"Unsupported point cloud data version."},
        {MalformedPointCloud::UnsupportedPointType, L"Unsupported point cloud data type."},
        {MalformedPointCloud::InsufficientData, L"Insufficient data for point cloud message."},
    };
    // Set up before the rig, so the log is captured from the first message.
    orbel::testing::LogCapture log(orbel::sdk::Severity::ERROR);
    Rig rig;
    rig.Build();
    for (const auto& [kind, text] : cases) ASSERT_TRUE(rig.emulator.SendMalformedPointCloud(kind));
    // One recorded cloud per case (eight in all) is taken as the sign that every malformed message
    // was handled, before the log lines are counted.
    ASSERT_TRUE(rig.recorded.WaitUntil([&] { return rig.recorded.clouds.size() == std::size(cases); }));
    // Each reason is logged exactly once, behind the common prefix.
    for (const auto& [kind, text] : cases)
        EXPECT_EQ(log.Count(std::wstring(L"Failed to process point clouds: ") + text), 1u) << text;
}

TEST(SensorEndToEnd, BurstBeyondTheRingIsCountedNotDelivered) {
    orbel::testing::LogCapture log(orbel::sdk::Severity::INFO);
    Rig rig;
    std::mutex gate;
    // The test holds the gate, so the first delivery blocks inside the callback until the gate is
    // unlocked.
    std::unique_lock held(gate);
    std::atomic<int> delivered{0};
    rig.factory->SetPointCloudCallback([&](std::unique_ptr<orbel::sdk::IPointCloud>) {
        // Only the first call sees 0; its lock_guard is released at once, so it only waits for the
        // gate to open.
        if (delivered++ == 0) std::lock_guard wait(gate);  // the first delivery blocks
    });
    // A ring of 16 clouds; the smallest size allowed is 2, as the last test shows.
    rig.factory->SetPointCloudBufferSize(16);
    rig.Build();
    ASSERT_TRUE(rig.emulator.SendPointCloudBurst(1));
    ASSERT_TRUE(orbel::testing::Eventually([&] { return delivered == 1; }));
    ASSERT_TRUE(rig.emulator.SendPointCloudBurst(200));
    // 0x1009 is 4105 in decimal; its "no handler" log line shows the reading thread got past all
    // 200 clouds while delivery was still blocked.
    ASSERT_TRUE(rig.emulator.SendFrame(0x1009, std::vector<uint8_t>{0}));  // a marker behind the burst
    ASSERT_TRUE(log.WaitFor(L"Received message 4105, but no handler to interpret it."));
    held.unlock();
    // Only 16 deliveries are expected in all; the rest of the 201 clouds (1 + 200) are counted,
    // not delivered.
    ASSERT_TRUE(orbel::testing::Eventually([&] { return delivered == 16; }));
    // The sensor is dropped first, then the factory's share of the link; the totals are checked
    // after that, once both are gone.
    rig.sensor.reset();
    rig.factory.reset();  // release the factory's share of the link
    EXPECT_EQ(log.Count(L"Received 201 point clouds in total."), 1u);
    EXPECT_EQ(log.Count(L"Reported 16 point clouds to the customer."), 1u);
}

TEST(SensorEndToEnd, UnansweredStatusRequestTimesOutAfterFiveSeconds) {
    Rig rig;
    // Build waits for a status answer that never comes, so it has to time out.
    rig.emulator.SetStatusAnswer(orbel::emulator::StatusAnswer::None);
    const auto start = std::chrono::steady_clock::now();
    try {
        rig.Build();
        FAIL() << "built without a status answer";
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetType(), SensorError::COMMAND_TIMEOUT);
        EXPECT_STREQ(e.what(), "Exception: Unspecified error. Extra information: The command timed out. Did not "
                               "receive response.");
    }
    // At least five seconds less a 100 ms allowance passed before the timeout.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4900ms);
}

TEST(SensorEndToEnd, BuildOnARefusedPortFailsToConnect) {
    SensorFactory factory;
    try {
        // Nothing listens on this port, so the connection is refused.
        factory.Build("127.0.0.1", orbel::testing::LoopbackPeer::UnusedPort());
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetType(), SensorError::CONNECTION_FAILED);
    }
}

TEST(SensorEndToEnd, WantingImagesWithoutACameraFailsTheBuild) {
    Rig rig;
    // An image callback plus a camera address make Build try to create a camera, and that failure
    // fails the whole build.
    rig.factory->SetImageCallback([](std::unique_ptr<orbel::sdk::IImage>) {});
    rig.factory->SetCameraIPAddress("127.0.0.1");
    try {
        rig.Build();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetType(), SensorError::CONNECTION_FAILED);
        EXPECT_NE(std::string(e.what()).find("Extra information: Failed to create camera: "), std::string::npos);
        // Nothing answers a discovery at that address.
        EXPECT_NE(std::string(e.what()).find("No cameras found"), std::string::npos) << e.what();
        // Told once: the camera's own failure is not wrapped inside another message.
        const std::string text = e.what();
        // find equals rfind only when "Exception: " occurs at most once, so the camera's own
        // message is not wrapped a second time.
        EXPECT_EQ(text.find("Exception: "), text.rfind("Exception: ")) << text;
    }
}

TEST(SensorEndToEnd, TinyPointCloudBufferIsRefused) {
    SensorFactory factory;
    // A ring of 1 is refused, while 2 is accepted.
    EXPECT_THROW(factory.SetPointCloudBufferSize(1), Exception);
    EXPECT_NO_THROW(factory.SetPointCloudBufferSize(2));
}

}  // namespace

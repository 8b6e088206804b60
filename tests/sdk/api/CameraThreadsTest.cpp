// Camera handles in an integrator's threads: one handle commanded from several
// threads and from its own image callback (the commands take turns, none hangs,
// and once the last Stop has returned nothing of the camera runs: no acquisition,
// no image callback, no error for the stop that was asked for), the last handles
// dropped inside the image callback, cameras built and dropped on six threads,
// and time-outs by the sensor's rules.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "sdk/api/CameraSession.h"
#include "support/FakeCamera.h"
#include "support/LogCapture.h"
#include "support/Threads.h"

namespace {

using namespace std::chrono_literals;
using orbel::sdk::ICamera;
using orbel::sdk::SensorError;
using orbel::testing::CameraSession;
using orbel::testing::ThrownBy;

enum class Command { Start, Stop };

// Runs the command; the only failure a racing caller may meet is the refusal of a
// start on a running camera or a stop on a stopped one.
void Race(ICamera& camera, Command command) {
    const auto [code, text] = ThrownBy([&] {
        if (command == Command::Start) {
            camera.Start(5s);
        } else {
            camera.Stop(5s);
        }
    });
    if (code == -1) return;
    const bool refusal = command == Command::Start
                             ? code == static_cast<int>(SensorError::UNABLE_TO_START) &&
                                   text.find("Camera/acquisition is already running") != std::string::npos
                             : code == static_cast<int>(SensorError::UNABLE_TO_STOP) &&
                                   text.find("Camera/acquisition is not running") != std::string::npos;
    EXPECT_TRUE(refusal) << (command == Command::Start ? "Start: " : "Stop: ") << text;
}

struct RaceCase {
    const char* name;
    // For each racing thread: the command of its i-th call, from its own random numbers.
    std::vector<std::function<Command(std::mt19937&)>> threads;
    bool imageCallbackStopsAndStarts;
};

Command Either(std::mt19937& random) { return random() % 2 == 0 ? Command::Start : Command::Stop; }

TEST(CameraThreads, StartAndStopRacingFromSeveralThreadsEndStoppedAndQuiet) {
    const RaceCase cases[] = {
        {"two threads", {Either, Either}, false},
        {"four threads", {Either, Either, Either, Either}, false},
        {"a start loop beside a stop loop",
         {[](std::mt19937&) { return Command::Start; }, [](std::mt19937&) { return Command::Stop; }}, false},
        {"the image callback and the main thread", {Either}, true},
    };
    ORBEL_FAKE_CAMERA_OR_SKIP(fake);
    fake.Configure("Width=64 Height=48 AcquisitionFrameRate=100");
    for (const RaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        orbel::testing::WithinDeadline([&] {
            CameraSession session(fake);
            ICamera& camera = *session.camera;
            const size_t threadsWhileStopped = orbel::testing::ThreadCount();
            std::atomic<bool> armed{c.imageCallbackStopsAndStarts};
            session.onImage = [&] {
                if (!armed) return;
                Race(camera, Command::Stop);
                Race(camera, Command::Start);
            };
            std::vector<std::thread> racers;
            for (size_t t = 0; t < c.threads.size(); ++t) {
                racers.emplace_back([&, t] {
                    std::mt19937 random(static_cast<unsigned>(1000 + t));
                    for (int i = 0; i < 40; ++i) {
                        Race(camera, c.threads[t](random));
                        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
                    }
                });
            }
            for (auto& racer : racers) racer.join();
            armed = false;
            // A callback that was under way may have started the camera again after a first stop.
            for (int i = 0; i < 2 && camera.IsRunning(); ++i) Race(camera, Command::Stop);
            EXPECT_FALSE(camera.IsRunning());

            const size_t atStop = session.ImageCount();
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(session.ImageCount(), atStop) << "images arrived after the last Stop returned";
            EXPECT_EQ(session.insideImageCallback, 0);
            const auto errors = session.ErrorTexts();
            EXPECT_TRUE(errors.empty()) << errors.size() << " error callbacks, the first: " << errors.front();
            // No acquisition is left behind, nor a stream of the camera library.
            EXPECT_TRUE(orbel::testing::Eventually(
                [&] { return orbel::testing::ThreadCount() <= threadsWhileStopped; }))
                << orbel::testing::ThreadCount() << " threads, " << threadsWhileStopped << " before the first Start";
        }, 120s);
    }
}

// Once Stop returns, no image callback runs or begins, so the caller may free what
// it uses; the images that were still queued are dropped and the log says so.
TEST(CameraStop, NoImageCallbackRunsOnceStopReturns) {
    ORBEL_FAKE_CAMERA_OR_SKIP(fake);
    fake.Configure("Width=64 Height=48 AcquisitionFrameRate=100");
    orbel::testing::WithinDeadline([&] {
        orbel::testing::LogCapture log(orbel::sdk::Severity::INFO);
        CameraSession session(fake);
        std::atomic<bool> stopReturned{false};
        std::atomic<int> late{0};
        // A slow callback: the queue fills while it runs.
        session.onImage = [&] {
            if (stopReturned) ++late;
            std::this_thread::sleep_for(150ms);
        };
        for (int round = 0; round < 3; ++round) {
            stopReturned = false;
            const size_t before = session.ImageCount();
            session.camera->Start(5s);
            ASSERT_TRUE(session.WaitForImages(before + 2));
            session.camera->Stop(5s);
            stopReturned = true;
            EXPECT_EQ(session.insideImageCallback, 0) << "round " << round;
        }
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(late, 0);
        EXPECT_GE(log.Count(L"camera images still queued"), 1u);
    });
}

// A Stop from a thread that holds a mutex of the caller's, while the image callback
// waits for that mutex: the camera stops, and the Stop tells, at its time-out, that the
// callback has not returned. Stop from inside the image callback returns at once.
TEST(CameraStop, ACallbackThatCannotReturnCostsTheStopItsTimeOutOnly) {
    ORBEL_FAKE_CAMERA_OR_SKIP(fake);
    fake.Configure("Width=64 Height=48 AcquisitionFrameRate=100");
    orbel::testing::WithinDeadline([&] {
        CameraSession session(fake);
        std::mutex callers;
        std::atomic<bool> waitForCaller{false};
        std::atomic<bool> waiting{false};
        session.onImage = [&] {
            if (!waitForCaller) return;
            waiting = true;
            std::lock_guard lock(callers);
        };
        session.camera->Start(5s);
        ASSERT_TRUE(session.WaitForImages(1));
        {
            std::lock_guard lock(callers);
            waitForCaller = true;
            ASSERT_TRUE(orbel::testing::Eventually([&] { return waiting.load(); }));
            const auto [code, text] = ThrownBy([&] { session.camera->Stop(300ms); });
            EXPECT_EQ(code, static_cast<int>(SensorError::COMMAND_TIMEOUT)) << text;
            EXPECT_NE(text.find("callback under way did not return"), std::string::npos) << text;
            EXPECT_FALSE(session.camera->IsRunning());
        }
        waitForCaller = false;
        // Stopped, so once the blocked callback has returned none runs: the callback may be replaced.
        ASSERT_TRUE(orbel::testing::Eventually([&] { return session.insideImageCallback == 0; }));

        std::atomic<int> stopsInside{0};
        session.onImage = [&] {
            if (stopsInside++ == 0) session.camera->Stop(5s);
        };
        session.camera->Start(5s);
        ASSERT_TRUE(orbel::testing::Eventually([&] { return stopsInside.load() > 0; }));
        ASSERT_TRUE(orbel::testing::Eventually([&] { return !session.camera->IsRunning(); }));
        EXPECT_TRUE(session.ErrorTexts().empty());
    });
}

// The last handles dropped inside the image callback, on the camera's own delivery
// thread: the sensor's alone (the camera's handle, kept, ends with it) or both. Nothing
// hangs, and every thread of the SDK and the camera library ends.
TEST(CameraHandles, TheImageCallbackMayDropTheLastHandles) {
    ORBEL_FAKE_CAMERA_OR_SKIP(fake);
    fake.Configure("Width=64 Height=48 AcquisitionFrameRate=100");
    for (const bool keepCamera : {true, false}) {
        SCOPED_TRACE(keepCamera ? "the sensor's handle" : "both handles");
        orbel::testing::WithinDeadline([&] {
            orbel::emulator::SensorEmulator emulator;
            const size_t threadsBefore = orbel::testing::ThreadCount();
            // Shared with the callback, which may still be returning when this ends.
            struct Handles {
                std::mutex mutex;
                std::shared_ptr<orbel::sdk::ISensor> sensor;
                std::shared_ptr<ICamera> camera;
                std::atomic<bool> dropped{false};
            };
            const auto handles = std::make_shared<Handles>();
            std::shared_ptr<ICamera> kept;
            {
                orbel::sdk::SensorFactory factory;
                factory.SetCameraIPAddress(fake.Address());
                factory.SetImageCallback([handles, keepCamera](std::unique_ptr<orbel::sdk::IImage>) {
                    std::shared_ptr<orbel::sdk::ISensor> sensor;
                    std::shared_ptr<ICamera> camera;
                    {
                        std::lock_guard lock(handles->mutex);
                        sensor = std::move(handles->sensor);
                        if (!keepCamera) camera = std::move(handles->camera);
                    }
                    if (!sensor) return;
                    sensor.reset();
                    camera.reset();
                    handles->dropped = true;
                });
                auto sensor = factory.Build("127.0.0.1", emulator.Port());
                auto camera = sensor->GetCamera();
                if (keepCamera) kept = camera;
                std::lock_guard lock(handles->mutex);
                handles->sensor = std::move(sensor);
                handles->camera = std::move(camera);
            }
            {
                std::shared_ptr<ICamera> camera;
                {
                    std::lock_guard lock(handles->mutex);
                    camera = handles->camera;
                }
                camera->Start(5s);
            }
            ASSERT_TRUE(orbel::testing::Eventually([&] { return handles->dropped.load(); }));
            if (keepCamera) {
                EXPECT_FALSE(kept->IsRunning());
                EXPECT_EQ(ThrownBy([&] { kept->Start(5s); }).first, static_cast<int>(SensorError::NOT_CONNECTED));
                std::lock_guard lock(handles->mutex);
                handles->camera.reset();
            }
            kept.reset();
            EXPECT_TRUE(orbel::testing::Eventually([&] { return orbel::testing::ThreadCount() <= threadsBefore; }))
                << orbel::testing::ThreadCount() << " threads, " << threadsBefore << " before";
        });
    }
}

// Sensors with cameras built, started and dropped on six threads at once, all on one
// camera: one of them controls it and streams, the others may only read it. Each build
// works (each reads the camera's description whole), each start works or is refused,
// and every thread ends.
TEST(CameraHandles, CamerasBuiltAndDroppedOnSixThreads) {
    ORBEL_FAKE_CAMERA_OR_SKIP(fake);
    fake.Configure("Width=64 Height=48 AcquisitionFrameRate=100");
    orbel::testing::WithinDeadline([&] {
        const size_t threadsBefore = orbel::testing::ThreadCount();
        std::vector<std::thread> builders;
        for (int t = 0; t < 6; ++t) {
            builders.emplace_back([&] {
                orbel::emulator::SensorEmulator emulator;
                orbel::sdk::SensorFactory factory;
                factory.SetCameraIPAddress(fake.Address());
                factory.SetImageCallback([](std::unique_ptr<orbel::sdk::IImage>) {});
                try {
                    auto sensor = factory.Build("127.0.0.1", emulator.Port());
                    auto camera = sensor->GetCamera();
                    const auto [code, text] = ThrownBy([&] { camera->Start(5s); });
                    EXPECT_TRUE(code == -1 || code == static_cast<int>(SensorError::UNABLE_TO_START)) << text;
                    std::this_thread::sleep_for(50ms);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                }
            });
        }
        for (auto& builder : builders) builder.join();
        EXPECT_TRUE(orbel::testing::Eventually([&] { return orbel::testing::ThreadCount() <= threadsBefore; }))
            << orbel::testing::ThreadCount() << " threads, " << threadsBefore << " before";
    }, 120s);
}

// A time-out that is not positive is refused before anything happens; one too long for
// the clock waits as long as the clock allows.
TEST(CameraTimeOuts, NonPositiveOnesAreRefusedAndHugeOnesWork) {
    ORBEL_FAKE_CAMERA_OR_SKIP(fake);
    fake.Configure("Width=64 Height=48 AcquisitionFrameRate=100");
    orbel::testing::WithinDeadline([&] {
        CameraSession session(fake);
        ICamera& camera = *session.camera;
        const auto expectRefused = [&](const char* call, const std::function<void()>& run, SensorError code) {
            const bool wasRunning = camera.IsRunning();
            const auto [thrown, text] = ThrownBy(run);
            EXPECT_EQ(thrown, static_cast<int>(code)) << call << ": " << text;
            EXPECT_NE(text.find("The time-out must be positive"), std::string::npos) << call << ": " << text;
            EXPECT_EQ(camera.IsRunning(), wasRunning) << call;
        };
        expectRefused("Start(0ms)", [&] { camera.Start(0ms); }, SensorError::UNABLE_TO_START);
        expectRefused("Start(-1ms)", [&] { camera.Start(-1ms); }, SensorError::UNABLE_TO_START);
        expectRefused("Start(min)", [&] { camera.Start(std::chrono::milliseconds::min()); },
                      SensorError::UNABLE_TO_START);
        EXPECT_EQ(session.ImageCount(), 0u);

        camera.Start(std::chrono::milliseconds::max());
        ASSERT_TRUE(session.WaitForImages(1));
        expectRefused("Stop(0ms)", [&] { camera.Stop(0ms); }, SensorError::UNABLE_TO_STOP);
        expectRefused("Stop(-5ms)", [&] { camera.Stop(-5ms); }, SensorError::UNABLE_TO_STOP);
        camera.Stop(std::chrono::milliseconds::max());
        EXPECT_FALSE(camera.IsRunning());
    });
}

}  // namespace

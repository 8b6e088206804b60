// One sensor handle commanded as monitoring code does it: from several threads at
// once, with time-outs of every size, and a status answer that arrives before a
// state message but is read after it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <orbel/emulator/SensorEmulator.h>
#include <orbel/sdk/Orbel.h>

#include "support/LoopbackPeer.h"
#include "support/RawFrame.h"
#include "support/Threads.h"

namespace {

using namespace std::chrono_literals;
using orbel::emulator::SensorEmulator;
using orbel::sdk::Exception;
using orbel::sdk::ISensor;
using orbel::sdk::SensorError;
using orbel::sdk::SensorFactory;
using orbel::sdk::SensorState;
namespace ids = orbel::emulator::ids;

// A status poller beside a control thread: every Start and Stop works and leaves the
// state it asked for, whatever the poller's answers say in between.
TEST(SensorThreads, AStatusPollerNeverDisturbsAControlThread) {
    orbel::testing::WithinDeadline([] {
        SensorEmulator emulator;
        SensorFactory factory;
        auto sensor = factory.Build("127.0.0.1", emulator.Port());
        std::atomic<bool> done{false};
        std::atomic<int> polls{0};
        std::thread poller([&] {
            while (!done) {
                try {
                    sensor->RequestStatus(5s);
                    ++polls;
                } catch (const std::exception& e) {
                    ADD_FAILURE() << "poll: " << e.what();
                }
            }
        });
        for (int round = 0; round < 50; ++round) {
            try {
                sensor->Start(5s);
                EXPECT_EQ(sensor->GetState(), SensorState::Running) << round;
                sensor->Stop(5s);
                EXPECT_EQ(sensor->GetState(), SensorState::Idle) << round;
            } catch (const std::exception& e) {
                ADD_FAILURE() << "round " << round << ": " << e.what();
            }
        }
        done = true;
        poller.join();
        EXPECT_GT(polls, 0);
    });
}

// Eight threads on one handle: commands take turns, so each sees only what its own
// command met (a refusal in a state another thread left), and only as an SDK exception.
TEST(SensorThreads, EightThreadsOnOneHandleMeetOnlyStateRefusals) {
    orbel::testing::WithinDeadline([] {
        SensorEmulator emulator;
        SensorFactory factory;
        factory.SetPointCloudCallback([](std::unique_ptr<orbel::sdk::IPointCloud>) {});
        auto sensor = factory.Build("127.0.0.1", emulator.Port());
        const std::function<void(ISensor&)> commands[] = {
            [](ISensor& s) { s.Start(5s); },
            [](ISensor& s) { s.RequestStatus(5s); },
            [](ISensor& s) { s.Stop(5s); },
            [](ISensor& s) { (void)s.GetState(); },
        };
        std::vector<std::thread> threads;
        for (size_t t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (size_t i = 0; i < 30; ++i) {
                    try {
                        commands[(t + i) % std::size(commands)](*sensor);
                    } catch (const Exception& e) {
                        const bool refusal = (e.GetType() == SensorError::UNABLE_TO_START ||
                                              e.GetType() == SensorError::UNABLE_TO_STOP) &&
                                             std::string(e.what()).find("not in the correct state") != std::string::npos;
                        EXPECT_TRUE(refusal) << e.what();
                    } catch (const std::exception& e) {
                        ADD_FAILURE() << "not an SDK exception: " << e.what();
                    }
                }
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_NO_THROW(sensor->RequestStatus(5s));
        const SensorState state = sensor->GetState();
        EXPECT_TRUE(state == SensorState::Idle || state == SensorState::Running);
    });
}

// A time-out too long for the clock waits as long as it can; one that is not positive
// is refused before anything is sent, so the sensor does nothing the caller was not told.
TEST(SensorTimeOuts, HugeOnesAreClampedAndNonPositiveOnesSendNothing) {
    SensorEmulator emulator;
    SensorFactory factory;
    auto sensor = factory.Build("127.0.0.1", emulator.Port());
    const auto forever = std::chrono::milliseconds::max();
    struct Refused {
        const char* call;
        std::function<void()> run;
        SensorError code;
    };
    const auto expectRefused = [&](const std::vector<Refused>& calls) {
        emulator.ClearReceivedFrames();
        for (const Refused& refused : calls) {
            try {
                refused.run();
                ADD_FAILURE() << refused.call << " was not refused";
            } catch (const Exception& e) {
                EXPECT_EQ(e.GetType(), refused.code) << refused.call << ": " << e.what();
                EXPECT_NE(std::string(e.what()).find("Nothing was sent."), std::string::npos) << e.what();
            }
        }
        // The send queue keeps its order: whatever a refused call had queued would come first.
        sensor->RequestStatus(5s);
        const auto frames = emulator.ReceivedFrames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].id, ids::kStatusRequest);
    };

    expectRefused({{"Start(0ms)", [&] { sensor->Start(0ms); }, SensorError::UNABLE_TO_START},
                   {"Start(-5ms)", [&] { sensor->Start(-5ms); }, SensorError::UNABLE_TO_START},
                   {"Start(min)", [&] { sensor->Start(std::chrono::milliseconds::min()); }, SensorError::UNABLE_TO_START},
                   {"RequestStatus(0ms)", [&] { sensor->RequestStatus(0ms); }, SensorError::UNKNOWN_ERROR}});
    EXPECT_EQ(sensor->GetState(), SensorState::Idle);

    sensor->Start(forever);
    EXPECT_EQ(sensor->GetState(), SensorState::Running);
    expectRefused({{"Stop(0ms)", [&] { sensor->Stop(0ms); }, SensorError::UNABLE_TO_STOP},
                   {"Stop(-5ms)", [&] { sensor->Stop(-5ms); }, SensorError::UNABLE_TO_STOP}});
    EXPECT_EQ(sensor->GetState(), SensorState::Running);
    EXPECT_TRUE(emulator.IsStreaming());

    EXPECT_NO_THROW(sensor->RequestStatus(forever));
    sensor->Stop(forever);
    EXPECT_EQ(sensor->GetState(), SensorState::Idle);
}

// A status answer and a state message right behind it: the thread that asked may read
// its answer only after the state message was handled. The older answer must not undo
// the newer state. The log callback holds the asking thread inside its decoding until
// then; the answers carry no unit id, so every one of them is logged as it is decoded.
TEST(SensorThreads, AStatusAnswerOlderThanAStateMessageDoesNotOverwriteIt) {
    orbel::testing::WithinDeadline([] {
        using orbel::testing::RawFrame;
        const auto status = [](uint8_t stateByte) { return std::vector<uint8_t>{0, stateByte, 0, 0, 0, 0, 0}; };
        orbel::testing::LoopbackPeer peer;
        SensorFactory factory;
        auto build = std::async(std::launch::async, [&] { return factory.Build("127.0.0.1", peer.Port()); });
        ASSERT_TRUE(peer.Accept());
        ASSERT_EQ(peer.Read(33).size(), 33u);
        peer.Write(RawFrame(ids::kStatusResponse, 0, status(0x01)));  // idle
        auto sensor = build.get();
        ASSERT_EQ(sensor->GetState(), SensorState::Idle);

        // Shared with the log callback, which the SDK may still be running when this ends.
        struct Hold {
            std::mutex mutex;
            std::condition_variable changed;
            bool stateMessageHandled = false;
            std::atomic<std::thread::id> asking{};
        };
        const auto hold = std::make_shared<Hold>();
        orbel::sdk::SetLogSeverity(orbel::sdk::Severity::INFO);
        orbel::sdk::SetLogCallBack([hold](const orbel::sdk::Severity&, const std::wstring& text) {
            std::unique_lock lock(hold->mutex);
            if (text.find(L"Sensor moved to new state: Idle") != std::wstring::npos) {
                hold->stateMessageHandled = true;
                hold->changed.notify_all();
            } else if (text.find(L"Serial number received") != std::wstring::npos &&
                       std::this_thread::get_id() == hold->asking.load()) {
                hold->changed.wait_for(lock, 10s, [&] { return hold->stateMessageHandled; });
            }
        });
        auto request = std::async(std::launch::async, [&] {
            hold->asking = std::this_thread::get_id();
            return sensor->RequestStatus(5s);
        });
        EXPECT_EQ(peer.Read(33).size(), 33u);
        // Running, then stopped: both in one write, so the link's thread handles them back to back.
        auto frames = RawFrame(ids::kStatusResponse, 1, status(0x02));
        const auto stopped = RawFrame(ids::kStopped, 2, {0});
        frames.insert(frames.end(), stopped.begin(), stopped.end());
        peer.Write(frames);
        EXPECT_NO_THROW(request.get());
        orbel::sdk::SetLogCallBack(nullptr);
        {
            std::lock_guard lock(hold->mutex);
            EXPECT_TRUE(hold->stateMessageHandled);
        }
        EXPECT_EQ(sensor->GetState(), SensorState::Idle);
    });
}

}  // namespace

// What a caller's callbacks may do, as an SDK user writes them: issue commands,
// take locks of their own, throw. None of it may hang the sensor, end the process
// or leave the link half alive.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <orbel/emulator/SensorEmulator.h>
#include <orbel/sdk/Orbel.h>

#include "support/LogCapture.h"
#include "support/Threads.h"

namespace {

using namespace std::chrono_literals;
using orbel::emulator::SensorEmulator;
using orbel::sdk::Exception;
using orbel::sdk::ISensor;
using orbel::sdk::SensorError;
using orbel::sdk::SensorFactory;
using orbel::sdk::SensorState;

// The callbacks that run on the link's own thread, each with the sensor message that calls it.
enum class LinkCallback { Alert, Error };

const char* Name(LinkCallback callback) { return callback == LinkCallback::Alert ? "alert" : "error"; }

void SetLinkCallback(SensorFactory& factory, LinkCallback callback, std::function<void()> body) {
    if (callback == LinkCallback::Alert)
        factory.SetAlertCallback([body](orbel::sdk::Alert, std::optional<bool>) { body(); });
    else
        factory.SetErrorCallback([body](const Exception&) { body(); });
}

bool Trigger(SensorEmulator& emulator, LinkCallback callback) {
    return callback == LinkCallback::Alert ? emulator.SendAlert(0x5008, true) : emulator.SendError(0x1800);
}

// What a command did: nothing thrown, or the SDK exception's code and text.
struct Outcome {
    std::optional<SensorError> code;
    std::string text;
};

Outcome Attempt(const std::function<void()>& command) {
    try {
        command();
        return {};
    } catch (const Exception& e) {
        return {e.GetType(), e.what()};
    }
}

// "On a temperature alert, read the status": the commands that wait for an answer cannot
// work on the thread that alone receives it, so they are refused at once; those that only
// send work. The link goes on either way.
TEST(CommandsInCallbacks, WaitedOnesAreRefusedAtOnceOnTheLinkThreadAndTheOthersWork) {
    struct Case {
        const char* command;
        std::function<void(ISensor&)> run;
        std::optional<SensorError> expected;  // none: it works
    };
    // Long time-outs: a command that waited for its answer would outlast the deadline.
    const Case cases[] = {
        {"RequestStatus", [](ISensor& s) { s.RequestStatus(60s); }, SensorError::UNKNOWN_ERROR},
        {"Start", [](ISensor& s) { s.Start(60s); }, SensorError::UNABLE_TO_START},
        {"Stop", [](ISensor& s) { s.Stop(60s); }, SensorError::UNABLE_TO_STOP},
        {"Close", [](ISensor& s) { s.Close(); }, std::nullopt},
        {"Initialize", [](ISensor& s) { s.Initialize(); }, std::nullopt},
    };
    for (const LinkCallback callback : {LinkCallback::Alert, LinkCallback::Error}) {
        SCOPED_TRACE(Name(callback));
        orbel::testing::WithinDeadline([&] {
            SensorEmulator emulator;
            SensorFactory factory;
            std::promise<std::shared_ptr<ISensor>> built;
            std::shared_future<std::shared_ptr<ISensor>> handle = built.get_future().share();
            std::promise<std::vector<Outcome>> outcomes;
            std::atomic<bool> once{false};
            SetLinkCallback(factory, callback, [&] {
                if (once.exchange(true)) return;
                ISensor& sensor = *handle.get();
                std::vector<Outcome> results;
                for (const Case& c : cases) results.push_back(Attempt([&] { c.run(sensor); }));
                outcomes.set_value(std::move(results));
            });
            built.set_value(factory.Build("127.0.0.1", emulator.Port()));
            const std::shared_ptr<ISensor> sensor = handle.get();
            ASSERT_TRUE(Trigger(emulator, callback));
            const std::vector<Outcome> results = outcomes.get_future().get();
            for (size_t i = 0; i < std::size(cases); ++i) {
                SCOPED_TRACE(cases[i].command);
                EXPECT_EQ(results[i].code, cases[i].expected) << results[i].text;
                if (cases[i].expected) {
                    EXPECT_NE(results[i].text.find("it runs on the link's own thread"), std::string::npos)
                        << results[i].text;
                }
            }
            EXPECT_TRUE(emulator.WaitForFrames(orbel::emulator::ids::kClose, 1, 5s));
            EXPECT_TRUE(emulator.WaitForFrames(orbel::emulator::ids::kInitialize, 1, 5s));
            EXPECT_NO_THROW(sensor->RequestStatus(5s));
        });
    }
}

// "On a record at DEBUG, read the status": the log callback runs on whichever thread
// logs, the SDK's own among them. On the two a waited command needs (the send thread that
// would send it, the I/O thread that alone receives its answer) it is refused at once with
// a detail that says so; elsewhere (the point-cloud thread) it works. Nothing waits: a
// command blocked on the send thread would hold back every later command, even with no
// time-out at all.
TEST(CommandsInLogCallbacks, AreRefusedAtOnceOnTheThreadsTheyNeedAndWorkElsewhere) {
    struct Case {
        const char* thread;
        const wchar_t* record;  // a record that only this thread logs
        const char* refusal;    // nullptr: the command works
    };
    const Case cases[] = {
        {"send thread", L"Message transmitted", "it runs on the thread that sends this sensor's commands"},
        {"I/O thread", L"Handling message", "it runs on the link's own thread"},
        {"point-cloud thread", L"Failed to process point clouds", nullptr},
        // The caller's own thread, inside its Start: that command holds the sensor's turn.
        {"a thread inside a command", L"Resizing the VelmorantMessage", "it runs inside another command of this sensor"},
    };
    orbel::testing::WithinDeadline([&] {
        SensorEmulator emulator;
        SensorFactory factory;
        std::atomic<bool> thrown{false};
        factory.SetPointCloudCallback([&](std::unique_ptr<orbel::sdk::IPointCloud>) {
            if (!thrown.exchange(true)) throw std::runtime_error("the first line is refused");
        });
        std::atomic<ISensor*> target{nullptr};
        std::mutex mutex;
        std::vector<std::optional<Outcome>> outcomes(std::size(cases));
        orbel::sdk::SetLogSeverity(orbel::sdk::Severity::DEBUG);
        orbel::sdk::SetLogCallBack([&](const orbel::sdk::Severity&, const std::wstring& text) {
            ISensor* sensor = target.load();
            if (sensor == nullptr) return;
            for (size_t i = 0; i < std::size(cases); ++i) {
                if (text.find(cases[i].record) == std::wstring::npos) continue;
                {
                    std::lock_guard lock(mutex);
                    if (outcomes[i]) return;
                    outcomes[i] = Outcome{};
                }
                const Outcome outcome = Attempt([&] { sensor->RequestStatus(std::chrono::milliseconds::max()); });
                std::lock_guard lock(mutex);
                outcomes[i] = outcome.code ? outcome : Outcome{std::nullopt, "worked"};
            }
        });
        auto sensor = factory.Build("127.0.0.1", emulator.Port());
        target = sensor.get();
        EXPECT_NO_THROW(sensor->Start(5s));
        const bool all = orbel::testing::Eventually([&] {
            std::lock_guard lock(mutex);
            for (const auto& outcome : outcomes)
                if (!outcome || outcome->text.empty()) return false;
            return true;
        });
        EXPECT_NO_THROW(sensor->RequestStatus(5s));
        EXPECT_NO_THROW(sensor->Stop(5s));
        target = nullptr;
        sensor.reset();
        orbel::sdk::SetLogCallBack(nullptr);
        orbel::sdk::SetLogSeverity(orbel::sdk::Severity::INFO);
        ASSERT_TRUE(all) << "a callback's command never ended";
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].thread);
            const Outcome& outcome = *outcomes[i];
            if (cases[i].refusal == nullptr) {
                EXPECT_FALSE(outcome.code) << outcome.text;
                continue;
            }
            EXPECT_EQ(outcome.code, SensorError::UNKNOWN_ERROR) << outcome.text;
            EXPECT_NE(outcome.text.find(cases[i].refusal), std::string::npos) << outcome.text;
        }
    });
}

// The callback waits for a mutex of the caller's, held by a thread that waits for a
// command: with no SDK lock between them, the command can only run out of time, and
// the link goes on once the caller lets go.
TEST(CallerLocksInCallbacks, ACommandWaitingUnderTheCallbacksMutexCostsAtMostItsTimeOut) {
    for (const LinkCallback callback : {LinkCallback::Alert, LinkCallback::Error}) {
        SCOPED_TRACE(Name(callback));
        orbel::testing::WithinDeadline([&] {
            SensorEmulator emulator;
            SensorFactory factory;
            std::mutex mine;
            std::atomic<bool> entered{false};
            std::atomic<int> calls{0};
            SetLinkCallback(factory, callback, [&] {
                entered = true;
                std::lock_guard lock(mine);
                ++calls;
            });
            auto sensor = factory.Build("127.0.0.1", emulator.Port());
            {
                std::lock_guard held(mine);
                ASSERT_TRUE(Trigger(emulator, callback));
                ASSERT_TRUE(orbel::testing::Eventually([&] { return entered.load(); }));
                const Outcome outcome = Attempt([&] { sensor->RequestStatus(300ms); });
                EXPECT_EQ(outcome.code, SensorError::COMMAND_TIMEOUT) << outcome.text;
            }
            EXPECT_TRUE(orbel::testing::Eventually([&] { return calls == 1; }));
            EXPECT_NO_THROW(sensor->RequestStatus(5s));
            EXPECT_EQ(sensor->GetState(), SensorState::Idle);
        });
    }
}

// Whatever a callback throws is logged once and the SDK goes on: clouds keep coming,
// alerts and errors keep arriving, commands keep working.
TEST(ExceptionsFromCallbacks, AreLoggedOnceAndTheLinkGoesOn) {
    struct Throwable {
        const char* name;
        std::function<void()> raise;
        const wchar_t* logged;
    };
    const Throwable throwables[] = {
        {"std::runtime_error", [] { throw std::runtime_error("thrown by the test's callback"); },
         L"thrown by the test's callback"},
        {"int", [] { throw 42; }, L"an exception that is not a std::exception"},
    };
    enum class Callback { PointCloud, Alert, Error };
    for (const Callback callback : {Callback::PointCloud, Callback::Alert, Callback::Error}) {
        for (const Throwable& throwable : throwables) {
            SCOPED_TRACE(std::string(callback == Callback::PointCloud ? "point cloud"
                                     : callback == Callback::Alert    ? "alert"
                                                                      : "error") +
                         " callback throwing " + throwable.name);
            orbel::testing::LogCapture log(orbel::sdk::Severity::ERROR);
            SensorEmulator emulator;
            SensorFactory factory;
            std::atomic<int> calls{0};
            const auto body = [&] {
                if (calls++ == 0) throwable.raise();
            };
            switch (callback) {
                case Callback::PointCloud:
                    factory.SetPointCloudCallback([body](std::unique_ptr<orbel::sdk::IPointCloud>) { body(); });
                    break;
                case Callback::Alert: SetLinkCallback(factory, LinkCallback::Alert, body); break;
                case Callback::Error: SetLinkCallback(factory, LinkCallback::Error, body); break;
            }
            auto sensor = factory.Build("127.0.0.1", emulator.Port());
            if (callback == Callback::PointCloud) {
                sensor->Start(5s);
                EXPECT_TRUE(orbel::testing::Eventually([&] { return calls >= 5; }));
                EXPECT_NO_THROW(sensor->Stop(5s));
            } else {
                const LinkCallback link = callback == Callback::Alert ? LinkCallback::Alert : LinkCallback::Error;
                ASSERT_TRUE(Trigger(emulator, link));
                ASSERT_TRUE(Trigger(emulator, link));
                EXPECT_TRUE(orbel::testing::Eventually([&] { return calls == 2; }));
            }
            EXPECT_NO_THROW(sensor->RequestStatus(5s));
            EXPECT_EQ(sensor->GetState(), SensorState::Idle);
            EXPECT_EQ(log.Count(throwable.logged), 1u);
            EXPECT_EQ(log.CountAt(orbel::sdk::Severity::ERROR), 1u);
        }
    }
}

}  // namespace

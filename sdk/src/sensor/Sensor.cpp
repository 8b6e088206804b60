/*
 * Sensor::Impl holds the dispatcher, the state, the serial number and the promise through which
 * the I/O thread answers a waiting Start or Stop. A waited command first passes
 * BeginWaitedCommand, which refuses bad time-outs and calls from the wrong threads, then takes the
 * turn and checks the link. Start and Stop then arm the promise, send a fresh message and wait,
 * while OnSensorStateChanged or OnSensorStateChangeError fulfil it at most once. RequestStatus
 * captures the answer through the handler list with a stamp from stateEvents, and the answer's
 * state is applied only if no newer event came. Initialize and Close only queue a message.
 */
#include "sensor/Sensor.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>

#include "communication/VelmorantMessage.h"
#include "utilities/Capture.h"
#include "utilities/CommandTurns.h"
#include "utilities/Logging.h"
#include "utilities/StringConversion.h"

namespace orbel::sdk {
ISensor::~ISensor() = default;
}  // namespace orbel::sdk

namespace orbel::sensor {

using orbel::communication::VelmorantMessage;
using orbel::sdk::Exception;
using orbel::sdk::SensorError;
using orbel::sdk::SensorState;
using orbel::sdk::SerialNumber;

namespace {

using Clock = std::chrono::steady_clock;

// Each call allocates its own message with the given id and its first payload byte set to zero, so
// a command still in the queue is never altered.
std::shared_ptr<VelmorantMessage> MakeCommand(uint32_t id) {
    auto message = std::make_shared<VelmorantMessage>(1, true);
    message->SetId(id);
    message->GetPayload()[0] = 0x00;
    return message;
}

const char* const kFromLinkThread =
    "Commands that wait for an answer cannot be issued from this callback: it runs on the link's own thread, "
    "which alone receives the answer. Issue the command from another thread.";

const char* const kFromSendThread =
    "Commands that wait for an answer cannot be issued from this callback: it runs on the thread that sends this "
    "sensor's commands, which would have to send this one first. Issue the command from another thread.";

const char* const kInsideCommand =
    "Commands that wait for an answer cannot be issued from this callback: it runs inside another command of this "
    "sensor on the same thread, which holds the sensor until it ends. Issue the command from another thread.";

const char* const kNotSentInTime =
    "The command timed out waiting for another command on this sensor to finish. Nothing was sent.";

}  // namespace

class Sensor::Impl {
public:
    explicit Impl(std::shared_ptr<orbel::communication::IMessageDispatcher> d) : dispatcher(std::move(d)) {}
    // Releases members in a fixed order, with the dispatcher last.
    ~Impl() {
        ORBEL_LOG_DEBUG(L"Destructing Sensor");
        camera.reset();
        errorCallback = nullptr;
        handlerList.reset();
        commandMessage.reset();
        statePromise = {};
        dispatcher.reset();
    }

    void RequireDispatcher() const {
        if (!dispatcher)
            throw Exception(std::string("Cannot send message. No dispatcher connected."), SensorError::NO_DISPATCHER);
    }

    // Commands on a lost link fail at once: the SDK never reconnects, so nothing queued
    // would ever be sent.
    void RequireLink() const {
        RequireDispatcher();
        if (!dispatcher->IsConnected())
            throw Exception(std::string(orbel::utilities::kLinkLost), SensorError::NOT_CONNECTED);
    }

    // The send queue's own error stays inside the client; callers of the sensor only
    // ever see an orbel::sdk::Exception. A full queue is not a lost link.
    [[noreturn]] void ThrowQueueFull(const std::length_error& error) const {
        // The code is chosen when the error is caught: if the link has dropped meanwhile, the full
        // queue is reported as NOT_CONNECTED.
        throw Exception(std::string(error.what()),
                        dispatcher->IsConnected() ? SensorError::COMMAND_BUFFER_FULL : SensorError::NOT_CONNECTED);
    }

    // Only a length_error from Dispatch is converted. Any other exception passes unchanged.
    void Send(std::shared_ptr<orbel::communication::IMessage> message) {
        RequireLink();
        try {
            dispatcher->Dispatch(std::move(message));
        } catch (const std::length_error& error) {
            ThrowQueueFull(error);
        }
    }

    // Everything a waited command checks before anything is sent, then its turn, which
    // it keeps while the returned turn lives. `refusal` is the code of a refused call.
    std::unique_ptr<orbel::utilities::CommandTurns::Held> BeginWaitedCommand(const std::chrono::milliseconds& timeout,
                                                                            SensorError refusal,
                                                                            Clock::time_point& deadline);
    SensorState SendAndWaitForState(uint32_t id, Clock::time_point deadline);
    std::vector<SensorError> InterpretSensorStatusMessage(const std::vector<uint8_t>& payload, uint64_t answerStamp);

    std::mutex serialMutex;
    SerialNumber serialNumber;
    std::shared_ptr<orbel::communication::IMessageDispatcher> dispatcher;
    // The turn of the waited commands, held from the checks before sending to the answer.
    orbel::utilities::CommandTurns turns;
    std::mutex stateMutex;  // state changes together with stateEvents
    // Atomic so that GetState, Start and Stop can read it without a lock. Writers take stateMutex
    // to keep it in step with stateEvents.
    std::atomic<SensorState> state{SensorState::Idle};
    // State messages and captured status answers, counted on the I/O thread in the order
    // it handled them. Shared with capturers, which may outlive a command.
    std::shared_ptr<std::atomic<uint64_t>> stateEvents = std::make_shared<std::atomic<uint64_t>>(0);
    std::mutex promiseMutex;  // guards statePromise and promiseFulfilled
    std::promise<SensorState> statePromise;
    // Starts true, so a state message before any command sets nothing. It is false only between
    // arming and the first set_value or set_exception, so the promise is never satisfied twice.
    bool promiseFulfilled = true;
    // Both handlers fulfil the promise only while this is set.
    std::atomic<bool> commandPending{false};
    // The message of the last waited command, kept while it may still sit in the send queue.
    std::shared_ptr<VelmorantMessage> commandMessage;
    // Null until SetHandlerList. RequestStatus refuses to run without it.
    std::shared_ptr<HandlerList> handlerList;
    std::function<void(const Exception&)> errorCallback;
    std::shared_ptr<orbel::sdk::ICamera> camera;
};

// The refusals come before the turn, so a call that could never get its answer fails at once
// instead of waiting out its time-out. The deadline is fixed before Take, so time spent waiting
// for the turn counts against the command.
std::unique_ptr<orbel::utilities::CommandTurns::Held> Sensor::Impl::BeginWaitedCommand(
    const std::chrono::milliseconds& timeout, SensorError refusal, Clock::time_point& deadline) {
    // Zero or negative is refused with the caller's refusal code, not COMMAND_TIMEOUT. For
    // example, 0 ms reads "got 0 ms".
    if (timeout <= std::chrono::milliseconds::zero())
        throw Exception("The time-out must be positive, got " + std::to_string(timeout.count()) +
                            " ms. Nothing was sent.",
                        refusal);
    RequireDispatcher();
    if (dispatcher->OnReceiveThread()) throw Exception(std::string(kFromLinkThread), refusal);
    if (dispatcher->OnSendThread()) throw Exception(std::string(kFromSendThread), refusal);
    // The log callback inside one of this thread's commands: its turn would never come.
    if (turns.HeldByThisThread()) throw Exception(std::string(kInsideCommand), refusal);
    deadline = orbel::utilities::DeadlineAfter(timeout);
    auto turn = turns.Take(deadline);
    // A turn that is missing, or that comes at or past the deadline, is refused, so nothing is
    // sent with no time left to wait for it.
    if (!turn || Clock::now() >= deadline)
        throw Exception(std::string(kNotSentInTime), SensorError::COMMAND_TIMEOUT);
    // Checked again after the turn, since the link may have gone while this call waited.
    RequireLink();
    return turn;
}

// Its callers hold the turn, so no other waited command rearms the promise or replaces
// commandMessage meanwhile.
SensorState Sensor::Impl::SendAndWaitForState(uint32_t id, Clock::time_point deadline) {
    // A fresh message per command: a Stop must not rewrite a Start still waiting in the queue.
    commandMessage = MakeCommand(id);
    std::future<SensorState> future;
    {
        // The promise and both flags are armed under promiseMutex before the send, so a state
        // message that arrives right after the send finds them ready.
        std::lock_guard lock(promiseMutex);
        statePromise = std::promise<SensorState>();
        promiseFulfilled = false;
        future = statePromise.get_future();
        commandPending = true;
    }
    // Clears commandPending on every exit, including a throwing Send or wait, so a late state
    // message cannot fulfil this promise after the command ended.
    struct ClearPending {
        std::atomic<bool>& flag;
        ~ClearPending() { flag = false; }
    } clear{commandPending};
    Send(commandMessage);
    orbel::utilities::WaitForAnswer(future, *dispatcher, deadline);
    // Yields the state set by OnSensorStateChanged, or rethrows the Exception set by
    // OnSensorStateChangeError.
    return future.get();
}

std::vector<SensorError> Sensor::Impl::InterpretSensorStatusMessage(const std::vector<uint8_t>& payload,
                                                                    uint64_t answerStamp) {
    // Bytes 1, 2 and 6 are read below, so a payload shorter than 7 bytes is refused before any
    // index.
    if (payload.size() < 7) {
        throw Exception(std::string("Payload size of sensor status response does not match expectations. Possibly "
                                    "there is a version mismatch."),
                        SensorError::PAYLOAD_INCORRECT);
    }
    const SerialNumber received(&payload[2]);
    bool learnt = false;
    {
        std::lock_guard lock(serialMutex);
        // A UID of 0 means no serial is known yet. The first answer sets it, and a later answer
        // with a different serial is refused before any state is applied.
        if (serialNumber.GetSensorUID() == 0) {
            serialNumber = received;
            learnt = true;
        } else if (received.ToInt() != serialNumber.ToInt()) {
            throw Exception(
                std::string("Serial number in response does not match expected serial number. Ignoring response"),
                SensorError::PAYLOAD_INCORRECT);
        }
    }
    if (learnt) ORBEL_LOG_INFO(L"Serial number received: " + received.ToWString());
    const uint8_t stateByte = payload[1];
    const uint8_t errorByte = payload[6];
    // For example, state byte 0x02 with error byte 0x10 is no error (0x02 & 0xD0 and 0x10 & 0x0F
    // are both 0). The sensor becomes Running, and STATUS_FLAG_8 is still reported below.
    const bool errorFlag = (stateByte & 0xD0) != 0 || (errorByte & 0x0F) != 0;
    const wchar_t* moved = nullptr;
    {
        std::lock_guard lock(stateMutex);
        // Anything the I/O thread handled after this answer (a state message, a later
        // answer) is newer than it: then the answer's state is history.
        if (*stateEvents == answerStamp) {
            // Error wins over the running bit, and running over the idle bit. A state already
            // equal leaves moved null, so nothing is logged.
            if (errorFlag && state != SensorState::Error) {
                state = SensorState::Error;
                moved = L"ERROR";
            } else if ((stateByte & 0x02) && state != SensorState::Running) {
                state = SensorState::Running;
                moved = L"RUNNING";
            } else if ((stateByte & 0x01) && state != SensorState::Idle) {
                state = SensorState::Idle;
                moved = L"IDLE";
            }
        }
    }
    // Logged only after stateMutex is released.
    if (moved) ORBEL_LOG_INFO(std::wstring(L"Sensor moved to new state: ") + moved);
    // The flags come from the bytes alone and are returned even when the answer's state was stale.
    std::vector<SensorError> flags;
    if (stateByte & 0x10) flags.push_back(SensorError::STATUS_FLAG_1);
    if (stateByte & 0x40) flags.push_back(SensorError::STATUS_FLAG_2);
    if (stateByte & 0x80) flags.push_back(SensorError::STATUS_FLAG_3);
    if (errorByte & 0x01) flags.push_back(SensorError::STATUS_FLAG_4);
    if (errorByte & 0x02) flags.push_back(SensorError::STATUS_FLAG_5);
    if (errorByte & 0x04) flags.push_back(SensorError::STATUS_FLAG_6);
    if (errorByte & 0x08) flags.push_back(SensorError::STATUS_FLAG_7);
    if (errorByte & 0x10) flags.push_back(SensorError::STATUS_FLAG_8);
    return flags;
}

Sensor::Sensor(std::shared_ptr<orbel::communication::IMessageDispatcher> dispatcher)
    : impl_(std::make_unique<Impl>(std::move(dispatcher))) {}

Sensor::~Sensor() = default;

void Sensor::Start(const std::chrono::milliseconds& timeout) {
    Clock::time_point deadline;
    // The turn lives until Start returns, covering the state check and the whole wait.
    const auto turn = impl_->BeginWaitedCommand(timeout, SensorError::UNABLE_TO_START, deadline);
    if (impl_->state != SensorState::Idle)
        throw Exception(std::string("Cannot start sensor. Sensor is not in the correct state."),
                        SensorError::UNABLE_TO_START);
    // Any reported state other than Running fails the start. For example, an Error state message
    // arrives here as Error and throws UNABLE_TO_START.
    if (impl_->SendAndWaitForState(kStart, deadline) != SensorState::Running)
        throw Exception(std::string("Sensor failed to start. The new reported state is not running. Error unknown"),
                        SensorError::UNABLE_TO_START);
}

void Sensor::Stop(const std::chrono::milliseconds& timeout) {
    Clock::time_point deadline;
    // As in Start, the turn covers the check and the wait.
    const auto turn = impl_->BeginWaitedCommand(timeout, SensorError::UNABLE_TO_STOP, deadline);
    if (impl_->state != SensorState::Running)
        throw Exception(std::string("Cannot stop sensor. Sensor is not in the correct state."),
                        SensorError::UNABLE_TO_STOP);
    if (impl_->SendAndWaitForState(kStop, deadline) != SensorState::Idle)
        throw Exception(std::string("Sensor failed to stop. The new reported state is not idle. Error unknown"),
                        SensorError::UNABLE_TO_STOP);
}

// No turn and no wait: only Send's dispatcher, link and queue checks apply.
void Sensor::Initialize() { impl_->Send(MakeCommand(kInitialize)); }

void Sensor::Close() { impl_->Send(MakeCommand(kClose)); }

orbel::sdk::SerialNumber Sensor::GetSerialNumber() {
    std::lock_guard lock(impl_->serialMutex);
    return impl_->serialNumber;
}

// Once the link is lost nothing the sensor does reaches us any more: its state is unknown.
orbel::sdk::SensorState Sensor::GetState() {
    // With no dispatcher at all, the stored state is still returned.
    if (impl_->dispatcher && !impl_->dispatcher->IsConnected()) return SensorState::Unknown;
    return impl_->state;
}

std::vector<orbel::sdk::SensorError> Sensor::RequestStatus(const std::chrono::milliseconds& timeout) {
    std::vector<uint8_t> payload;
    uint64_t answerStamp = 0;
    {
        Clock::time_point deadline;
        // The block bounds the turn, so it is given back before decoding.
        const auto turn = impl_->BeginWaitedCommand(timeout, SensorError::UNKNOWN_ERROR, deadline);
        if (!impl_->handlerList)
            throw Exception(std::string("Cannot request the status. No handler list connected."),
                            SensorError::NO_DISPATCHER);
        orbel::utilities::CaptureRequest request(*impl_->dispatcher, MakeCommand(kStatusRequest), *impl_->handlerList,
                                                 [events = impl_->stateEvents] { return ++*events; });
        try {
            payload = request.SendAndWait(kStatusResponse, deadline);
        } catch (const std::length_error& error) {
            // A full queue is mapped as in Send.
            impl_->ThrowQueueFull(error);
        }
        answerStamp = request.AnswerStamp();
    }
    // Decoded after the turn is given back: what it logs may run the caller's log callback.
    return impl_->InterpretSensorStatusMessage(payload, answerStamp);
}

std::shared_ptr<orbel::sdk::ICamera> Sensor::GetCamera() { return impl_->camera; }

void Sensor::SetErrorCallback(std::function<void(const orbel::sdk::Exception&)> callback) {
    impl_->errorCallback = std::move(callback);
}
void Sensor::SetHandlerList(std::shared_ptr<HandlerList> handlerList) { impl_->handlerList = std::move(handlerList); }
void Sensor::SetCamera(std::shared_ptr<orbel::sdk::ICamera> camera) { impl_->camera = std::move(camera); }

void Sensor::OnSensorStateChanged(const orbel::sdk::SensorState& newState) {
    {
        // The state and the counter change together, so a status answer stamped before this
        // message sees the counter moved and leaves the state alone.
        std::lock_guard lock(impl_->stateMutex);
        impl_->state = newState;
        ++*impl_->stateEvents;
    }
    ORBEL_LOG_INFO(L"Sensor moved to new state: " + orbel::utilities::SensorStateToWString(newState));
    // Only the first state message while a command waits fulfils the promise. Others just update
    // the state.
    std::lock_guard lock(impl_->promiseMutex);
    if (impl_->commandPending && !impl_->promiseFulfilled) {
        impl_->statePromise.set_value(newState);
        impl_->promiseFulfilled = true;
    }
}

void Sensor::OnSensorStateChangeError(const orbel::sdk::SensorError& code) {
    const Exception error(std::string("Unable to perform state change action."), code);
    {
        std::lock_guard lock(impl_->promiseMutex);
        // While a command waits, the error goes only to that command, through the promise.
        // Otherwise it is logged and passed to the error callback, if one is set, with no lock
        // held.
        if (impl_->commandPending && !impl_->promiseFulfilled) {
            impl_->statePromise.set_exception(std::make_exception_ptr(error));
            impl_->promiseFulfilled = true;
            return;
        }
    }
    ORBEL_LOG_ERROR(L"Received state change error: " + orbel::utilities::SensorErrorToWString(code));
    if (impl_->errorCallback) impl_->errorCallback(error);
}

}  // namespace orbel::sensor

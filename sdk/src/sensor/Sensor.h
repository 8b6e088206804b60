// orbel::sensor::Sensor: the object behind ISensor. Keeps the state and serial
// number, sends commands through the dispatcher (the TCP client), waits for the
// state change a command causes and decodes the status response.
//
// Threads: every operation may be called from any thread. The waited commands
// (Start, Stop, RequestStatus) take turns: a turn is held while the command is sent
// and its answer awaited, never while anything else of the caller runs, and waiting
// for it counts against the command's time-out. Initialize and Close
// only queue their message. OnSensorStateChanged / OnSensorStateChangeError run on
// the connection's I/O thread with no lock held; the promise (guarded by its own
// mutex) is the hand-over to a waiting command. The state and the count of
// state-bearing messages change together under the state mutex, so a status answer
// captured before a later state message never overwrites that message's state.
//
// Errors: every failure reaches the caller as an orbel::sdk::Exception. A waited
// command is refused before anything is sent when its time-out is not positive or
// when it is called on the link's own I/O thread (the alert and error callbacks run
// there, and that thread alone could deliver the answer), on the client's send thread
// (the caller's log callback runs there, and that thread alone could send the command)
// or on a thread inside another command of this sensor (the log callback again: the
// turn it would wait for is its own thread's). A command on a lost link
// (the SDK never reconnects) fails at once with NOT_CONNECTED, a wait ends as soon as
// the link goes, and GetState then answers Unknown. A full send queue is
// COMMAND_BUFFER_FULL: the link is alive, the command was not sent.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <orbel/sdk/Exception.h>
#include <orbel/sdk/ISensor.h>

#include "communication/IMessageDispatcher.h"
#include "sensor/HandlerList.h"

namespace orbel::sensor {

class Sensor : public orbel::sdk::ISensor {
public:
    static constexpr uint32_t kInitialize = 0x2008;
    static constexpr uint32_t kClose = 0x2009;
    static constexpr uint32_t kStart = 0x4000;
    static constexpr uint32_t kStop = 0x4001;
    static constexpr uint32_t kStatusRequest = 0x6000;
    static constexpr uint32_t kStatusResponse = 0x7000;

    explicit Sensor(std::shared_ptr<orbel::communication::IMessageDispatcher> dispatcher);
    ~Sensor() override;
    Sensor(const Sensor&) = delete;
    Sensor& operator=(const Sensor&) = delete;

    void Start(const std::chrono::milliseconds& timeout) override;
    void Stop(const std::chrono::milliseconds& timeout) override;
    orbel::sdk::SerialNumber GetSerialNumber() override;
    orbel::sdk::SensorState GetState() override;
    std::vector<orbel::sdk::SensorError> RequestStatus(const std::chrono::milliseconds& timeout) override;
    void Close() override;
    void Initialize() override;
    std::shared_ptr<orbel::sdk::ICamera> GetCamera() override;

    void SetErrorCallback(std::function<void(const orbel::sdk::Exception&)> callback);
    void SetHandlerList(std::shared_ptr<HandlerList> handlerList);
    void SetCamera(std::shared_ptr<orbel::sdk::ICamera> camera);

    void OnSensorStateChanged(const orbel::sdk::SensorState& newState);
    void OnSensorStateChangeError(const orbel::sdk::SensorError& code);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orbel::sensor

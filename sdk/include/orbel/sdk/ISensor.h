// The sensor handle that SensorFactory::Build returns. State changes arrive on the
// SDK's I/O thread. The last reference may be dropped on any thread, the SDK's own
// callbacks included.
//
// Threads: every operation may be called from several threads at once. Start, Stop and
// RequestStatus take turns: a second one waits for the first, and that wait counts
// against its own time-out. A status answer never overwrites a state the sensor reported
// after it. Initialize and Close only queue their command and never wait. Nothing but
// orbel::sdk::Exception leaves an operation.
//
// Time-outs: one that is not positive is refused before anything is sent (UNABLE_TO_START
// for Start, UNABLE_TO_STOP for Stop, UNKNOWN_ERROR for RequestStatus); one too long for
// the clock waits as long as the clock allows. COMMAND_TIMEOUT means no answer came in
// time, or the command's turn did not (then its detail says that nothing was sent).
//
// Callbacks run with no lock of the SDK held. The alert callback and the sensor's error
// reports run on the link's own thread, which alone receives answers: Start, Stop and
// RequestStatus called there throw at once, with the refusal codes above and a detail
// that says so, while Initialize and Close work. The log callback (SetLogCallBack) runs
// on whichever thread logs: on that link thread, on the thread that sends this sensor's
// commands, and on a thread inside another command of this sensor (its records while it
// builds its message), the same three are refused at once in the same way (nothing waits,
// so no other command is held back); on every other thread they work. From the
// point-cloud and image callbacks every command works.
//
// A lost link is final (the SDK never reconnects): GetState answers Unknown from the
// moment it is reported, and every command fails at once with NOT_CONNECTED. A full send
// queue is COMMAND_BUFFER_FULL: that command was not sent, the link goes on.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include <orbel/sdk/Export.h>
#include <orbel/sdk/ICamera.h>
#include <orbel/sdk/SensorError.h>
#include <orbel/sdk/SensorState.h>
#include <orbel/sdk/SerialNumber.h>

namespace orbel::sdk {

class ORBEL_SDK_API ISensor {
public:
    virtual ~ISensor();
    virtual void Start(const std::chrono::milliseconds& timeout) = 0;
    virtual void Stop(const std::chrono::milliseconds& timeout) = 0;
    virtual SerialNumber GetSerialNumber() = 0;
    virtual SensorState GetState() = 0;
    virtual std::vector<SensorError> RequestStatus(const std::chrono::milliseconds& timeout) = 0;
    virtual void Close() = 0;
    virtual void Initialize() = 0;
    virtual std::shared_ptr<ICamera> GetCamera() = 0;
};

}  // namespace orbel::sdk

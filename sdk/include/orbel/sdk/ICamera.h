// The colour camera attached to a sensor; built by the sensor factory only when
// an image callback is set, and obtained from ISensor::GetCamera.
//
// Threads: a camera handle may be used from several threads at once, and from its
// own image and error callbacks. Its commands take turns: a second waits for the
// first, and for Start and Stop that wait counts against the time-out given; a
// Start or Stop whose time-out passes while it waits throws COMMAND_TIMEOUT and
// has done nothing. A time-out that is not positive is refused (UNABLE_TO_START,
// UNABLE_TO_STOP) before anything is done; one too long for the clock waits as
// long as the clock allows. The image and error callbacks run on the camera's
// delivery thread, one at a time, with no lock of the SDK held; from the log
// callback while the camera itself logs, its commands are refused at once.
//
// Start and Stop: Start starts the stream and its acquisition; on a running camera
// it throws UNABLE_TO_START ("Camera/acquisition is already running") and changes
// nothing, and when its time-out passes before the stream could start it throws
// COMMAND_TIMEOUT and leaves the camera stopped. Once Stop has returned, the camera acquires nothing, IsRunning() is
// false, no error is reported for that stop, and no image or error callback runs
// or begins: images still queued are dropped (the log counts them), so what the
// callbacks use may be freed. Called outside the camera's callbacks, Stop waits for
// a callback under way to return, up to its time-out: past it the camera is
// stopped all the same and Stop throws COMMAND_TIMEOUT saying so. Called from
// inside a callback, it returns without waiting for that callback. Stop on a
// stopped camera throws UNABLE_TO_STOP ("Camera/acquisition is not running").
//
// Failures: every failure is an orbel::sdk::Exception whose detail says it is the
// camera's ("Failed to start camera: ...", "Camera/acquisition is not running").
// A camera that another application or sensor controls can be read but not
// written: SetExposureTimeUs and ResetConfiguration throw UNKNOWN_ERROR ("... is not
// writable ...") at once and change nothing; CheckWriteAccess() answers false.
// A camera that stops answering is reported once to the error callback
// (UNKNOWN_ERROR, "Camera acquisition error: ..."); from then on IsRunning() is
// false and every command throws NOT_CONNECTED with the reason, at once. When the
// caller's last handle of the camera's sensor is dropped, the camera stops with it
// and gives the camera up: IsRunning() is false and every command throws
// NOT_CONNECTED. GetSerialNumber and IsRunning always answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <orbel/sdk/Export.h>

namespace orbel::sdk {

class ORBEL_SDK_API ICamera {
public:
    virtual ~ICamera();
    virtual void Start(const std::chrono::milliseconds& timeout) = 0;
    virtual void Stop(const std::chrono::milliseconds& timeout) = 0;
    virtual void ResetConfiguration() = 0;
    // 0 selects automatic exposure.
    virtual void SetExposureTimeUs(uint32_t exposure_us) = 0;
    virtual uint32_t GetExposureTimeUs() = 0;
    virtual std::string GetSerialNumber() = 0;
    virtual std::wstring GetSerialNumberW() = 0;
    virtual bool IsRunning() = 0;
    virtual bool CheckWriteAccess() = 0;
};

}  // namespace orbel::sdk

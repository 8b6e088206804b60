// orbel::camera::Camera: one GigE Vision colour camera behind orbel::sdk::ICamera.
// Initialize finds the host interfaces on the camera's subnet, finds the camera
// by unicast discovery of its configured address, opens it and applies the
// node configuration (CameraConfig_Arena), then starts the delivery thread.
// Start runs an acquisition thread that takes each image from the device,
// turns it into an orbel::data::Image in the requested output format and
// queues it; the delivery thread hands queued images, oldest first, to the
// image callback, and the acquisition's errors to the error callback. A full
// queue drops the newest image; the acquisition thread never waits for the
// delivery thread. A library error that comes again and again reaches the error
// callback once, not once per try; a camera that stopped answering ends the run
// and the camera with it.
//
// Threads: the ICamera operations may come from any thread, the camera's own
// callbacks included, and take turns: a turn is held while a command works on
// the device and its acquisition thread, never while a callback of the caller's
// runs, and waiting for it counts against the command's time-out. A command is
// refused at once on a camera's acquisition thread (the log callback can run
// there: it could wait for its own thread) and on a thread that already holds
// this camera's turn (the log callback inside a command). Start and the stop of
// a run (Stop, EndWithSensor, destruction) install and end the acquisition thread
// in one step under the turn. The acquisition thread runs no callback of the
// caller's except the log callback; the delivery thread runs the image and error
// callbacks, one at a time. Once a run is stopped nothing of it is queued or
// delivered, and Stop waits, up to its time-out, for a callback under way unless
// it is called from inside one. The queue's mutex is never held while converting,
// logging or calling back.
//
// Lifetime: both threads hold the state they use, so the last reference may go
// on any thread, the camera's own delivery thread included: a thread that cannot
// be joined there (the calling thread, or any SDK thread, which could be waiting
// for the caller) is released, its run over, and ends on its own; the device is
// released when the last thread using it has ended.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <orbel/sdk/Exception.h>
#include <orbel/sdk/ICamera.h>
#include <orbel/sdk/IImage.h>

#include "camera/CameraConfig_Arena.h"
#include "camera/vendor/NetworkInfo.h"
#include "utilities/CommandTurns.h"

namespace orbel::camera {

namespace vendor {
class Device;
class Image;
class System;
}  // namespace vendor

class Camera final : public orbel::sdk::ICamera {
public:
    using ImageCallback = std::function<void(std::unique_ptr<orbel::sdk::IImage>)>;
    using ErrorCallback = std::function<void(const orbel::sdk::Exception&)>;
    using Clock = std::chrono::steady_clock;

    static constexpr size_t kStreamBuffers = 100;
    static constexpr uint64_t kImageTimeoutMs = 1000;
    static constexpr uint64_t kDiscoveryTimeoutMs = 1000;
    static constexpr double kTriggerOffsetUs = 229292.8;
    // Between two tries that fail with the same library error in a row; only the
    // first of them is reported.
    static constexpr std::chrono::milliseconds kRepeatedErrorPause{100};
    // Errors waiting for the error callback; more are logged and dropped.
    static constexpr size_t kQueuedErrorLimit = 10;

    // Opens the process's camera library system on first use.
    Camera(const std::string& cameraIp, size_t imageBufferSize);
    ~Camera() override;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Connects (throws orbel::sdk::Exception or vendor::GenericException) and
    // starts the delivery thread. localIp is the sensor link's own address.
    void Initialize(const std::string& localIp);
    // Set before the stream starts; not changed while it runs.
    void SetImageCallback(ImageCallback callback);
    void SetErrorCallback(ErrorCallback callback);
    // Throws as CheckOutputFormat does, keeping the format set before.
    void SetImageOutputFormat(orbel::sdk::PixelFormat format);
    // Throws orbel::sdk::Exception UNKNOWN_ERROR, naming the accepted formats, for a
    // format the camera cannot deliver.
    static void CheckOutputFormat(orbel::sdk::PixelFormat format);

    void Start(const std::chrono::milliseconds& timeout) override;
    void Stop(const std::chrono::milliseconds& timeout) override;
    void ResetConfiguration() override;
    void SetExposureTimeUs(uint32_t exposure_us) override;
    uint32_t GetExposureTimeUs() override;
    std::string GetSerialNumber() override;
    std::wstring GetSerialNumberW() override;
    bool IsRunning() override;
    bool CheckWriteAccess() override;

    // The sensor this camera belongs to is gone (its caller's last handle was
    // dropped): the run ends, the device is given up, and every later command
    // fails with NOT_CONNECTED. Any thread.
    void EndWithSensor() noexcept;

    // The interfaces worth a discovery for cameraIp, best first: those on its
    // subnet other than the sensor link's own (the last listed first), then
    // those whose address is localIp. A camera IP that is not an IPv4 text has none.
    static std::deque<vendor::InterfaceInfo> FindGoodInterface(const std::vector<vendor::InterfaceInfo>& interfaces,
                                                               const std::string& cameraIp,
                                                               const std::string& localIp);
    // The device's time stamp in microseconds less 37 s, and 0 below 37 s.
    static uint64_t DeviceTimestampUs(uint64_t timestampNs);

private:
    friend class CameraTestPeer;  // tests reach the opened device
    struct Shared;
    struct Run;

    void Connect(const std::string& localIp);
    // The turn of this camera's commands until `deadline`; COMMAND_TIMEOUT when it does not
    // come in time, and `refusal` at once on a thread that holds it already (the log
    // callback inside a command).
    std::unique_ptr<orbel::utilities::CommandTurns::Held> TakeTurn(Clock::time_point deadline,
                                                                   orbel::sdk::SensorError refusal);
    // Refuses a command on an acquisition thread; `refusal` is the code of the refused call.
    static void RefuseOnAcquisitionThread(orbel::sdk::SensorError refusal);
    // Under the turn: NOT_CONNECTED with the reason once the camera was lost or its sensor is gone.
    void RequireUsable();
    // Under the turn: the configuration for a write, which a camera another application
    // controls refuses at once.
    CameraConfig_Arena& Writable(const char* action);
    // Under the turn (or in the destructor): ends the current run, if any. Nothing of it is
    // queued or delivered from here on; its thread is joined once it has ended, waiting up
    // to `deadline` (released after that); the stream is stopped. Returns the number of the
    // callback under way that the caller may wait for, and sets `stopFailure` when the
    // device refused to stop.
    std::optional<uint64_t> EndRun(Clock::time_point deadline, std::string& stopFailure);
    // Waits, up to `deadline`, until the callback numbered `call` has returned.
    bool WaitForCallback(uint64_t call, Clock::time_point deadline);

    static void AcquisitionLoop(std::shared_ptr<Shared> shared, std::shared_ptr<Run> run,
                                std::shared_ptr<vendor::Device> device);
    static void ProcessArenaImage(Shared& shared, Run& run, const vendor::Image& image);
    static void ReportError(Shared& shared, const Run& run, const std::string& text);
    static void DeliveryLoop(std::shared_ptr<Shared> shared);

    std::string cameraIp_;
    std::unique_ptr<CameraConfig_Arena> config_;
    vendor::System& system_;
    std::shared_ptr<vendor::Device> device_;
    std::string serialNumber_;
    std::shared_ptr<Shared> shared_;

    orbel::utilities::CommandTurns turns_;  // of the commands

    // Under the turn (the current run is Shared's).
    bool streaming_ = false;
    std::thread acquisitionThread_;
    std::thread deliveryThread_;
};

}  // namespace orbel::camera

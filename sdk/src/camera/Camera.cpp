#include "camera/Camera.h"

#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "camera/IPv4.h"
#include "camera/vendor/Device.h"
#include "camera/vendor/GenericException.h"
#include "camera/vendor/Image.h"
#include "camera/vendor/Pfnc.h"
#include "camera/vendor/System.h"
#include "dataTypes/Image.h"
#include "utilities/Deadline.h"
#include "utilities/Logging.h"
#include "utilities/SdkThread.h"
#include "utilities/StringConversion.h"

namespace orbel::camera {

using orbel::sdk::Exception;
using orbel::sdk::PixelFormat;
using orbel::sdk::SensorError;
using orbel::utilities::ConvertToWStringLossy;

namespace {

constexpr uint64_t kTimestampOffsetUs = 37'000'000;

// Set on the acquisition threads of every camera: the caller's log callback may run
// there, and a command it issued could wait for that very thread.
thread_local bool tAcquisitionThread = false;

const char* const kOnAcquisitionThread =
    "Camera commands cannot be issued on a camera's acquisition thread (the log callback runs there while the "
    "camera logs). Issue the command from another thread.";
const char* const kInsideCommand =
    "A camera command cannot be issued while another command of the same camera runs on this thread (the log "
    "callback runs inside it). Issue the command from another thread.";
const char* const kNoTurnInTime =
    "The command timed out waiting for another command on this camera to finish. Nothing was done.";
const char* const kSensorGone = "The camera was released with its sensor: the sensor's last handle is gone";
const char* const kBuildAgain = ". Build the sensor again.";

// The camera streams this code for an output format passed through unconverted.
std::optional<uint64_t> StreamedCode(PixelFormat format) {
    switch (format) {
        case PixelFormat::BayerRG8: return vendor::pfnc::BayerRG8;
        case PixelFormat::BayerRG12: return vendor::pfnc::BayerRG12;
        case PixelFormat::BayerRG12Packed: return vendor::pfnc::BayerRG12Packed;
        case PixelFormat::RGB8: return vendor::pfnc::RGB8;
        case PixelFormat::RGB12: return vendor::pfnc::RGB12;
        default: return std::nullopt;
    }
}

uint64_t HostTimestampUs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

// The configuration the settings calls need; `action` completes "Cannot ..." when there is none.
CameraConfig_Arena& Configured(const std::unique_ptr<CameraConfig_Arena>& config, const char* action) {
    if (!config) {
        throw Exception("Camera configuration not initialized. Cannot " + std::string(action) + ".",
                        SensorError::ACTION_ILLEGAL_SENSOR_NOT_INITIALISED);
    }
    return *config;
}

Exception StartFailure(const std::string& detail) {
    return Exception("Failed to start camera: " + detail, SensorError::UNABLE_TO_START);
}

Exception StopFailure(const std::string& detail) {
    return Exception("Failed to stop camera: " + detail, SensorError::UNABLE_TO_STOP);
}

// A time-out that is not positive is refused before anything is done, as the sensor's commands do.
void CheckTimeOut(const std::chrono::milliseconds& timeout, Exception (*failure)(const std::string&)) {
    if (timeout <= std::chrono::milliseconds::zero()) {
        throw failure("The time-out must be positive, got " + std::to_string(timeout.count()) +
                      " ms. Nothing was done.");
    }
}

// How long an ending of the run that no caller's time-out bounds may wait for the
// acquisition thread: on an SDK thread not at all (that thread may be the one the
// acquisition waits for, through a callback of the caller's), elsewhere until it ends.
Camera::Clock::time_point EndingDeadline() {
    return orbel::utilities::OnSdkThread() ? Camera::Clock::now() : Camera::Clock::time_point::max();
}

// A lent device image, handed back to the device however processing ends.
class LentImage {
public:
    LentImage(vendor::Device& device, vendor::Image* image) : device_(device), image_(image) {}
    ~LentImage() { device_.RequeueBuffer(image_); }
    LentImage(const LentImage&) = delete;
    LentImage& operator=(const LentImage&) = delete;

private:
    vendor::Device& device_;
    vendor::Image* image_;
};

}  // namespace

// One run of the acquisition thread, from Start to the end of the run.
struct Camera::Run {
    // Set under Shared::mutex: once it is set nothing of the run is queued any more.
    std::atomic<bool> stopRequested{false};
    // Images received after that, and dropped (the acquisition thread's own).
    uint64_t droppedAfterStop = 0;

    std::mutex mutex;  // the pause and the end
    std::condition_variable changed;
    bool finished = false;

    void WakePause() {
        std::lock_guard lock(mutex);
        changed.notify_all();
    }
    // False when stop was requested meanwhile.
    bool Pause(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex);
        return !changed.wait_for(lock, duration, [this] { return stopRequested.load(); });
    }
    // The thread's last act: after it, joining the thread does not wait.
    void Finish() {
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_all();
    }
    bool WaitFinished(Clock::time_point deadline) {
        std::unique_lock lock(mutex);
        return orbel::utilities::WaitUntil(changed, lock, deadline, [this] { return finished; });
    }
};

// What the camera's threads use; each thread holds it until it ends.
struct Camera::Shared {
    explicit Shared(size_t queueCapacity) : capacity(queueCapacity) {}

    // One thing for the delivery thread: an image, or an error.
    struct Delivery {
        std::unique_ptr<orbel::data::Image> image;
        std::unique_ptr<Exception> error;
    };

    ImageCallback imageCallback;
    ErrorCallback errorCallback;
    std::atomic<PixelFormat> outputFormat{PixelFormat::BayerRG12};
    const size_t capacity;
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> reported{0};
    std::atomic<bool> running{false};

    std::mutex mutex;  // everything below
    std::condition_variable wake;      // the delivery thread: something queued, or its end
    std::condition_variable returned;  // a callback returned
    std::shared_ptr<Run> run;          // the current run; replaced and ended under the camera's turn
    std::deque<Delivery> queue;
    size_t queuedImages = 0;
    size_t queuedErrors = 0;
    bool deliveryStop = false;
    std::thread::id deliveryThread;
    bool calling = false;  // a callback runs
    uint64_t calls = 0;    // callbacks begun
    // Why the camera can do nothing any more (lost, or its sensor gone); empty while it can.
    std::string endReason;

    std::string EndReason() {
        std::lock_guard lock(mutex);
        return endReason;
    }
    // Under the mutex: sets the reason unless one was set before.
    void EndLocked(const std::string& reason) {
        if (endReason.empty()) endReason = reason;
    }
    // Under the mutex: the current run is asked to stop and the camera is not running; from
    // here on nothing of the run is queued or delivered. Returns what was queued, for the
    // caller to free outside the lock.
    std::deque<Delivery> StopRunLocked() {
        if (run) run->stopRequested = true;
        running = false;
        queuedImages = 0;
        queuedErrors = 0;
        return std::exchange(queue, {});
    }
    // Under the mutex: an acquisition error for the error callback.
    void QueueErrorLocked(const std::string& text) {
        queue.push_back({nullptr, std::make_unique<Exception>("Camera acquisition error: " + text,
                                                              SensorError::UNKNOWN_ERROR)});
        ++queuedErrors;
        wake.notify_one();
    }
};

Camera::Camera(const std::string& cameraIp, size_t imageBufferSize)
    : cameraIp_(cameraIp), system_(vendor::SharedSystem()), shared_(std::make_shared<Shared>(imageBufferSize)) {}

Camera::~Camera() {
    // No command runs: it would hold a reference. What is left of a run ends here.
    try {
        std::string stopFailure;
        EndRun(EndingDeadline(), stopFailure);
    } catch (...) {
        ORBEL_LOG_WARNING(L"Exception occurred while stopping camera stream in destructor. Suppressing.");
    }
    try {
        std::thread delivery = std::move(deliveryThread_);
        {
            std::lock_guard lock(shared_->mutex);
            shared_->deliveryStop = true;
        }
        shared_->wake.notify_all();
        // Destroyed now, or by a released acquisition thread when it ends.
        config_.reset();
        device_.reset();
        orbel::utilities::JoinOrRelease(delivery);
    } catch (...) {
        ORBEL_LOG_WARNING(L"Exception occurred during Camera destruction. Suppressing.");
    }
    ORBEL_LOG_INFO(L"Received " + std::to_wstring(shared_->received.load()) + L" camera images in total.");
    ORBEL_LOG_INFO(L"Reported " + std::to_wstring(shared_->reported.load()) + L" camera images to the customer.");
}

void Camera::Initialize(const std::string& localIp) {
    ORBEL_LOG_INFO(L"Using camera SDK version: " + ConvertToWStringLossy(vendor::GetVersion()));
    Connect(localIp);
    if (deliveryThread_.joinable()) return;
    deliveryThread_ = std::thread(&Camera::DeliveryLoop, shared_);
    std::lock_guard lock(shared_->mutex);
    shared_->deliveryThread = deliveryThread_.get_id();
}

void Camera::SetImageCallback(ImageCallback callback) { shared_->imageCallback = std::move(callback); }
void Camera::SetErrorCallback(ErrorCallback callback) { shared_->errorCallback = std::move(callback); }

void Camera::SetImageOutputFormat(PixelFormat format) {
    CheckOutputFormat(format);
    shared_->outputFormat = format;
}

void Camera::CheckOutputFormat(PixelFormat format) {
    if (StreamedCode(format)) return;
    orbel::sdk::ThrowUnknownError("SetImageOutputFormat: " + std::to_string(static_cast<unsigned>(format)) +
                                  " is not a format the camera delivers; accepted are BayerRG8 (1), BayerRG12 (2), "
                                  "BayerRG12Packed (3), RGB8 (4) and RGB12 (5)");
}

std::deque<vendor::InterfaceInfo> Camera::FindGoodInterface(const std::vector<vendor::InterfaceInfo>& interfaces,
                                                            const std::string& cameraIp, const std::string& localIp) {
    std::deque<vendor::InterfaceInfo> good;
    const std::optional<uint32_t> camera = ParseIPv4(cameraIp);
    const std::optional<uint32_t> local = ParseIPv4(localIp);
    const std::wstring cameraText = ConvertToWStringLossy(cameraIp);
    for (const auto& candidate : interfaces) {
        const std::wstring ipText = ConvertToWStringLossy(candidate.IpAddressStr());
        const std::optional<uint32_t> ip = ParseIPv4(candidate.IpAddressStr());
        const std::optional<uint32_t> mask = ParseIPv4(candidate.SubnetMaskStr());
        if (!camera || !ip || !mask || (*mask & *camera) != (*mask & *ip)) {
            ORBEL_LOG_DEBUG(L"Found interface: " + ipText + L" but it is not on the same subnet as camera IP: " +
                            cameraText);
            continue;
        }
        if (local && *ip == *local) {
            ORBEL_LOG_DEBUG(L"Found possible interface: " + ipText + L" for camera IP: " + cameraText +
                            L" but giving low weight due to user request.");
            good.push_back(candidate);
        } else {
            ORBEL_LOG_DEBUG(L"Found possible interface: " + ipText + L" for camera IP: " + cameraText);
            good.push_front(candidate);
        }
    }
    return good;
}

uint64_t Camera::DeviceTimestampUs(uint64_t timestampNs) {
    const uint64_t us = timestampNs / 1000;
    return us > kTimestampOffsetUs ? us - kTimestampOffsetUs : 0;
}

void Camera::Connect(const std::string& localIp) {
    const std::vector<vendor::InterfaceInfo> interfaces = system_.GetInterfaces();
    if (interfaces.empty()) {
        throw Exception(std::string("No interfaces found to connect on. Make sure you connected the ethernet cable."),
                        SensorError::CONNECTION_FAILED);
    }
    const std::deque<vendor::InterfaceInfo> good = FindGoodInterface(interfaces, cameraIp_, localIp);
    if (good.empty()) {
        throw Exception("No interfaces available for the ipaddress " + cameraIp_ +
                            ". Please correct your computer's network settings.",
                        SensorError::CONNECTION_FAILED);
    }
    ORBEL_LOG_DEBUG(L"Found " + std::to_wstring(good.size()) + L" good interfaces for camera IP " +
                    ConvertToWStringLossy(cameraIp_));

    // Interfaces were found for it, so the camera IP parses.
    const uint32_t target = *ParseIPv4(cameraIp_);
    std::string failure = "Camera not found at IP " + cameraIp_;
    size_t total = 0;
    vendor::Device* created = nullptr;
    std::string serial;
    std::string interfaceIp;
    for (const auto& candidate : good) {
        system_.UpdateDevices(candidate, kDiscoveryTimeoutMs, target);
        const std::vector<vendor::DeviceInfo> devices = system_.GetDevices();
        total += devices.size();
        for (const auto& info : devices) {
            if (info.IpAddressStr() != cameraIp_) {
                failure += " - detected " + info.IpAddressStr();
                continue;
            }
            try {
                created = system_.CreateDevice(info);
                serial = info.SerialNumberStr();
                interfaceIp = candidate.IpAddressStr();
                break;
            } catch (const vendor::GenericException& e) {
                failure += "Failed to create device at IP " + cameraIp_ + ": " + e.GetDescription();
            } catch (const std::exception& e) {
                failure += "Failed to create device at IP " + cameraIp_ + ": " + e.what();
            } catch (...) {
                failure += "Failed to create device at IP " + cameraIp_ + " with unknown error.";
            }
        }
        if (created != nullptr) break;
    }
    if (total == 0) throw Exception(std::string("No cameras found"), SensorError::CONNECTION_FAILED);
    if (created == nullptr) throw Exception(failure, SensorError::CONNECTION_FAILED);

    device_ = std::shared_ptr<vendor::Device>(created, [](vendor::Device* d) { vendor::SharedSystem().DestroyDevice(d); });
    serialNumber_ = serial;
    ORBEL_LOG_INFO(L"Connected to camera with Serial Number: " + ConvertToWStringLossy(serialNumber_) + L" at IP: " +
                   ConvertToWStringLossy(cameraIp_));
    ORBEL_LOG_INFO(L"Connected to camera on local interface: " + ConvertToWStringLossy(interfaceIp));
    config_ = std::make_unique<CameraConfig_Arena>(device_.get());
    config_->InitialConfiguration();
    config_->CheckConfiguration();
}

std::unique_ptr<orbel::utilities::CommandTurns::Held> Camera::TakeTurn(Clock::time_point deadline,
                                                                      SensorError refusal) {
    if (turns_.HeldByThisThread()) throw Exception(std::string(kInsideCommand), refusal);
    auto turn = turns_.Take(deadline);
    if (!turn) throw Exception(std::string(kNoTurnInTime), SensorError::COMMAND_TIMEOUT);
    return turn;
}

void Camera::RefuseOnAcquisitionThread(SensorError refusal) {
    if (tAcquisitionThread) throw Exception(std::string(kOnAcquisitionThread), refusal);
}

void Camera::RequireUsable() {
    std::string reason = shared_->EndReason();
    if (reason.empty() && device_) {
        // Lost while nothing streamed, or before the acquisition noticed: the run ends now,
        // and this call is what reports it.
        reason = device_->LostReason();
        if (!reason.empty()) {
            {
                std::lock_guard lock(shared_->mutex);
                shared_->EndLocked(reason);
            }
            std::string ignored;
            EndRun(Clock::now(), ignored);
        }
    }
    if (!reason.empty()) throw Exception(reason + kBuildAgain, SensorError::NOT_CONNECTED);
}

CameraConfig_Arena& Camera::Writable(const char* action) {
    CameraConfig_Arena& config = Configured(config_, action);
    // Without control every write would wait out the library's retries and fail all the same.
    if (!config.CheckWriteAccess()) {
        throw Exception("The camera at " + cameraIp_ +
                            " is not writable: another application or sensor controls it (CheckWriteAccess() is "
                            "false). Nothing was changed.",
                        SensorError::UNKNOWN_ERROR);
    }
    return config;
}

void Camera::Start(const std::chrono::milliseconds& timeout) {
    CheckTimeOut(timeout, StartFailure);
    RefuseOnAcquisitionThread(SensorError::UNABLE_TO_START);
    const Clock::time_point deadline = orbel::utilities::DeadlineAfter(timeout);
    const auto turn = TakeTurn(deadline, SensorError::UNABLE_TO_START);
    RequireUsable();
    // Refused before anything touches the nodes or the stream of a running camera.
    if (shared_->running) throw StartFailure("Camera/acquisition is already running");
    try {
        if (config_) config_->OptimizeBandwidth(shared_->outputFormat);
        if (!device_) throw StartFailure("Camera not connected");
        if (Clock::now() >= deadline) {
            throw Exception(std::string("The time-out passed before the camera's stream could start. The camera was "
                                        "not started."),
                            SensorError::COMMAND_TIMEOUT);
        }
        device_->StartStream(kStreamBuffers);
    } catch (const vendor::GenericException& e) {
        throw StartFailure(e.GetDescription());
    }
    streaming_ = true;
    // Installed in one step: the run, the running flag and its thread.
    auto run = std::make_shared<Run>();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->run = run;
        shared_->running = true;
    }
    orbel::utilities::JoinOrRelease(acquisitionThread_);
    try {
        acquisitionThread_ = std::thread(&Camera::AcquisitionLoop, shared_, run, device_);
    } catch (const std::exception& e) {
        std::string ignored;
        EndRun(Clock::now(), ignored);
        throw StartFailure(e.what());
    }
    ORBEL_LOG_INFO(L"Camera stream started.");
}

void Camera::Stop(const std::chrono::milliseconds& timeout) {
    CheckTimeOut(timeout, StopFailure);
    RefuseOnAcquisitionThread(SensorError::UNABLE_TO_STOP);
    const Clock::time_point deadline = orbel::utilities::DeadlineAfter(timeout);
    std::optional<uint64_t> awaited;
    std::string stopFailure;
    {
        const auto turn = TakeTurn(deadline, SensorError::UNABLE_TO_STOP);
        if (const std::string reason = shared_->EndReason(); !reason.empty()) {
            // What a lost camera's run left (its ended thread, its stream) goes; the stop fails all the same.
            EndRun(Clock::now(), stopFailure);
            throw Exception(reason + kBuildAgain, SensorError::NOT_CONNECTED);
        }
        if (!shared_->running) {
            throw Exception(std::string("Camera/acquisition is not running"), SensorError::UNABLE_TO_STOP);
        }
        awaited = EndRun(deadline, stopFailure);
    }
    // Waited for with the turn given back: the callback may issue commands of its own.
    if (awaited && !WaitForCallback(*awaited, deadline)) {
        throw Exception(std::string("The camera stopped, but its image or error callback under way did not return "
                                    "within the time-out."),
                        SensorError::COMMAND_TIMEOUT);
    }
    if (!stopFailure.empty()) throw StopFailure(stopFailure);
}

std::optional<uint64_t> Camera::EndRun(Clock::time_point deadline, std::string& stopFailure) {
    std::shared_ptr<Run> run;
    std::deque<Shared::Delivery> dropped;
    std::optional<uint64_t> awaited;
    {
        std::lock_guard lock(shared_->mutex);
        dropped = shared_->StopRunLocked();
        run = std::move(shared_->run);
        if (shared_->calling && shared_->deliveryThread != std::this_thread::get_id()) awaited = shared_->calls;
    }
    if (run) run->WakePause();
    size_t images = 0;
    for (const auto& item : dropped) images += item.image != nullptr;
    dropped.clear();
    if (images > 0) {
        ORBEL_LOG_INFO(L"Dropped " + std::to_wstring(images) + L" camera images still queued when the camera stopped.");
    }
    std::thread thread = std::move(acquisitionThread_);
    if (thread.joinable()) {
        const bool ended = run && thread.get_id() != std::this_thread::get_id() && run->WaitFinished(deadline);
        if (ended) {
            thread.join();
        } else {
            // Its run is over: it queues nothing more and ends once its current wait or log call returns.
            thread.detach();
        }
    }
    if (std::exchange(streaming_, false) && device_) {
        try {
            device_->StopStream();
            ORBEL_LOG_INFO(L"Camera stream stopped.");
        } catch (const vendor::GenericException& e) {
            // A lost camera has no stream to stop any more; it was released all the same.
            if (shared_->EndReason().empty()) stopFailure = e.GetDescription();
        }
    }
    return awaited;
}

bool Camera::WaitForCallback(uint64_t call, Clock::time_point deadline) {
    std::unique_lock lock(shared_->mutex);
    return orbel::utilities::WaitUntil(shared_->returned, lock, deadline,
                                       [&] { return !shared_->calling || shared_->calls != call; });
}

void Camera::EndWithSensor() noexcept {
    try {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->EndLocked(kSensorGone);
        }
        if (tAcquisitionThread || turns_.HeldByThisThread()) {
            // From the log callback inside the camera's own work: the run ends now, and its
            // thread, stream and device are left to the destructor.
            std::shared_ptr<Run> run;
            std::deque<Shared::Delivery> dropped;
            {
                std::lock_guard lock(shared_->mutex);
                dropped = shared_->StopRunLocked();
                run = shared_->run;
            }
            if (run) run->WakePause();
            return;
        }
        const auto turn = TakeTurn(Clock::time_point::max(), SensorError::UNKNOWN_ERROR);
        std::string ignored;
        EndRun(EndingDeadline(), ignored);
        // Given up, so that the next sensor built on this camera controls it.
        config_.reset();
        device_.reset();
        ORBEL_LOG_INFO(L"Camera released with its sensor.");
    } catch (...) {
        ORBEL_LOG_WARNING(L"Exception occurred while releasing the camera with its sensor. Suppressing.");
    }
}

void Camera::ResetConfiguration() {
    RefuseOnAcquisitionThread(SensorError::UNKNOWN_ERROR);
    const auto turn = TakeTurn(Clock::time_point::max(), SensorError::UNKNOWN_ERROR);
    RequireUsable();
    Writable("reset configuration").ResetConfiguration();
}

void Camera::SetExposureTimeUs(uint32_t exposure_us) {
    RefuseOnAcquisitionThread(SensorError::UNKNOWN_ERROR);
    const auto turn = TakeTurn(Clock::time_point::max(), SensorError::UNKNOWN_ERROR);
    RequireUsable();
    CameraConfig_Arena& config = Writable("set exposure time");
    if (exposure_us != 0) {
        config.SetFixedExposureTime(exposure_us, kTriggerOffsetUs);
    } else {
        config.SetAutoExposure();
    }
}

uint32_t Camera::GetExposureTimeUs() {
    RefuseOnAcquisitionThread(SensorError::UNKNOWN_ERROR);
    double exposure = 0.0;
    {
        const auto turn = TakeTurn(Clock::time_point::max(), SensorError::UNKNOWN_ERROR);
        RequireUsable();
        exposure = Configured(config_, "get exposure time").GetExposureTime();
    }
    // Truncated toward zero; what lies outside the result's range is clamped, not undefined.
    if (!(exposure > 0.0)) return 0;
    if (exposure >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
        return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(exposure);
}

std::string Camera::GetSerialNumber() { return serialNumber_; }

std::wstring Camera::GetSerialNumberW() { return orbel::utilities::ConvertToWString(serialNumber_); }

bool Camera::IsRunning() { return shared_->running; }

bool Camera::CheckWriteAccess() {
    RefuseOnAcquisitionThread(SensorError::UNKNOWN_ERROR);
    const auto turn = TakeTurn(Clock::time_point::max(), SensorError::UNKNOWN_ERROR);
    RequireUsable();
    return Configured(config_, "check write access").CheckWriteAccess();
}

void Camera::ReportError(Shared& shared, const Run& run, const std::string& text) {
    bool full = false;
    {
        std::lock_guard lock(shared.mutex);
        if (!shared.errorCallback || run.stopRequested) return;
        if (shared.queuedErrors >= kQueuedErrorLimit) {
            full = true;
        } else {
            shared.QueueErrorLocked(text);
        }
    }
    if (full) {
        ORBEL_LOG_WARNING(L"Camera acquisition error not reported, the error callback is busy: " +
                          ConvertToWStringLossy(text));
    }
}

void Camera::AcquisitionLoop(std::shared_ptr<Shared> shared, std::shared_ptr<Run> run,
                             std::shared_ptr<vendor::Device> device) {
    orbel::utilities::MarkSdkThread();
    tAcquisitionThread = true;
    struct Finished {
        Run& run;
        ~Finished() { run.Finish(); }
    } finished{*run};
    // The same library error over and over is reported the first time only: the
    // customer hears of one fault once, however long it lasts. Each repeat comes after
    // a pause, so that it is not spun on, and is counted; the count is logged when the
    // repeats end. A camera that stopped answering never answers again: its loss ends
    // the run and the camera.
    std::string lastLibraryError;
    uint64_t repeats = 0;
    auto endStreak = [&] {
        if (repeats > 0) {
            ORBEL_LOG_WARNING(L"Camera acquisition error repeated " + std::to_wstring(repeats) +
                              L" times: " + ConvertToWStringLossy(lastLibraryError));
        }
        lastLibraryError.clear();
        repeats = 0;
    };
    while (!run->stopRequested) {
        bool gotImage = false;
        bool failed = true;
        std::string error;
        try {
            vendor::Image* image = device->GetImage(kImageTimeoutMs);
            if (image == nullptr) continue;
            gotImage = true;
            endStreak();
            const LentImage lent(*device, image);
            ProcessArenaImage(*shared, *run, *image);
            failed = false;
        } catch (const vendor::TimeoutException&) {
            ORBEL_LOG_DEBUG(L"Camera acquisition thread: no image received within timeout.");
            continue;
        } catch (const vendor::GenericException& e) {
            error = e.GetDescription();
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!failed) continue;
        if (!gotImage) {
            if (const std::string lost = device->LostReason(); !lost.empty()) {
                bool reported = false;
                {
                    std::lock_guard lock(shared->mutex);
                    if (!run->stopRequested) {
                        // Not running from here on, before the caller hears of it.
                        shared->EndLocked(lost);
                        run->stopRequested = true;
                        shared->running = false;
                        reported = true;
                        if (shared->errorCallback) shared->QueueErrorLocked(lost);
                    }
                }
                if (reported) ORBEL_LOG_WARNING(L"Camera acquisition ended: " + ConvertToWStringLossy(lost));
                break;
            }
            if (error == lastLibraryError) {
                if (!run->Pause(kRepeatedErrorPause)) break;
                ++repeats;
                continue;
            }
            endStreak();
            lastLibraryError = error;
        }
        ReportError(*shared, *run, error);
    }
    endStreak();
    if (run->droppedAfterStop > 0) {
        ORBEL_LOG_INFO(L"Dropped " + std::to_wstring(run->droppedAfterStop) +
                       L" camera images received as the camera stopped.");
    }
}

void Camera::ProcessArenaImage(Shared& shared, Run& run, const vendor::Image& image) {
    if (!shared.imageCallback) return;
    const std::wstring frame = std::to_wstring(image.GetFrameId());
    if (image.IsIncomplete()) {
        ORBEL_LOG_WARNING(L"Received incomplete image, dropping frame " + frame);
        return;
    }
    if (!image.HasImageData()) {
        ORBEL_LOG_WARNING(L"Received buffer with no image data, dropping frame " + frame);
        return;
    }
    ++shared.received;
    const PixelFormat output = shared.outputFormat;
    orbel::sdk::ImageMetadata metadata;
    metadata.deviceTimestamp_us = DeviceTimestampUs(image.GetTimestampNs());
    metadata.hostTimestamp_us = HostTimestampUs();
    metadata.frameId = static_cast<uint32_t>(image.GetFrameId());
    metadata.width = image.GetWidth();
    metadata.height = image.GetHeight();
    metadata.format = output;

    bool full = false;
    {
        std::lock_guard lock(shared.mutex);
        if (run.stopRequested) {
            ++run.droppedAfterStop;
            return;
        }
        full = shared.queuedImages >= shared.capacity;
    }
    if (full) {
        ORBEL_LOG_WARNING(L"Camera image buffer full, dropping frame " + frame);
        return;
    }
    vendor::ImageHandle converted;
    const vendor::Image* source = &image;
    if (output == PixelFormat::RGB8 || output == PixelFormat::RGB12) {
        const uint64_t target = output == PixelFormat::RGB8 ? vendor::pfnc::RGB8 : vendor::pfnc::RGB12;
        converted.reset(vendor::ImageFactory::Convert(&image, target, 0));
        if (!converted) throw std::runtime_error("Failed to convert the camera image: out of memory");
        source = converted.get();
    } else if (StreamedCode(output) != image.GetPixelFormat()) {
        ORBEL_LOG_WARNING(L"Unexpected output pixel format (" + std::to_wstring(image.GetPixelFormat()) +
                          L"), dropping frame " + frame);
        return;
    }
    auto result = std::make_unique<orbel::data::Image>();
    result->SetMetadata(metadata);
    result->SetData(source->GetData(), source->GetSizeFilled());
    converted.reset();

    {
        std::lock_guard lock(shared.mutex);
        // A run stopped meanwhile delivers nothing more: its Stop may already have returned.
        if (run.stopRequested) {
            ++run.droppedAfterStop;
            return;
        }
        if (shared.queuedImages < shared.capacity) {
            shared.queue.push_back({std::move(result), nullptr});
            ++shared.queuedImages;
            shared.wake.notify_one();
            return;
        }
    }
    ORBEL_LOG_WARNING(L"Camera image buffer full, dropping frame " + frame);
}

void Camera::DeliveryLoop(std::shared_ptr<Shared> shared) {
    orbel::utilities::MarkSdkThread();
    for (;;) {
        Shared::Delivery item;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->deliveryStop || !shared->queue.empty(); });
            if (shared->deliveryStop) return;
            item = std::move(shared->queue.front());
            shared->queue.pop_front();
            --(item.image ? shared->queuedImages : shared->queuedErrors);
            shared->calling = true;
            ++shared->calls;
        }
        try {
            if (item.image) {
                if (shared->imageCallback) {
                    shared->imageCallback(std::move(item.image));
                    ++shared->reported;
                }
            } else if (item.error && shared->errorCallback) {
                shared->errorCallback(*item.error);
            }
        } catch (const std::exception& e) {
            ORBEL_LOG_WARNING(L"A camera callback threw: " + ConvertToWStringLossy(e.what()));
        } catch (...) {
            ORBEL_LOG_WARNING(L"A camera callback threw an unknown exception.");
        }
        item = {};
        {
            std::lock_guard lock(shared->mutex);
            shared->calling = false;
        }
        shared->returned.notify_all();
    }
}

}  // namespace orbel::camera

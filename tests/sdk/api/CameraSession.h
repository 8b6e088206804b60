// A sensor with its camera as an SDK user builds one: the sensor emulator and a
// fake camera on loopback, the public factory, and the image and error callbacks
// recorded. The recorded state is declared before the handles, so it outlives
// every callback the handles can still make.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <orbel/emulator/SensorEmulator.h>
#include <orbel/sdk/Orbel.h>

#include "support/FakeCamera.h"

namespace orbel::testing {

struct CameraSession {
    std::mutex mutex;
    std::condition_variable changed;
    size_t images = 0;
    std::vector<std::unique_ptr<orbel::sdk::IImage>> kept;  // the first few, for their fields
    std::vector<std::pair<orbel::sdk::SensorError, std::string>> errors;
    std::atomic<int> insideImageCallback{0};
    // Run at the start of each image callback, before the image is counted; set it
    // before the camera starts.
    std::function<void()> onImage;

    orbel::emulator::SensorEmulator emulator;
    std::shared_ptr<orbel::sdk::ISensor> sensor;
    std::shared_ptr<orbel::sdk::ICamera> camera;

    explicit CameraSession(const FakeCamera& fake, orbel::sdk::PixelFormat format = orbel::sdk::PixelFormat::RGB8) {
        orbel::sdk::SensorFactory factory;
        factory.SetCameraIPAddress(fake.Address());
        factory.SetImageOutputFormat(format);
        factory.SetImageCallback([this](std::unique_ptr<orbel::sdk::IImage> image) {
            ++insideImageCallback;
            if (onImage) onImage();
            {
                std::lock_guard lock(mutex);
                ++images;
                if (kept.size() < 5) kept.push_back(std::move(image));
                changed.notify_all();
            }
            --insideImageCallback;
        });
        factory.SetErrorCallback([this](const orbel::sdk::Exception& e) {
            std::lock_guard lock(mutex);
            errors.emplace_back(e.GetType(), e.what());
            changed.notify_all();
        });
        sensor = factory.Build("127.0.0.1", emulator.Port());
        camera = sensor->GetCamera();
    }
    ~CameraSession() {
        camera.reset();
        sensor.reset();
    }
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    template <typename Predicate>
    bool WaitUntil(Predicate predicate, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, deadline, [&] { return predicate(); });
    }
    bool WaitForImages(size_t count) { return WaitUntil([&] { return images >= count; }); }
    size_t ImageCount() {
        std::lock_guard lock(mutex);
        return images;
    }
    std::vector<std::string> ErrorTexts() {
        std::lock_guard lock(mutex);
        std::vector<std::string> texts;
        for (const auto& error : errors) texts.push_back(error.second);
        return texts;
    }
};

// What a call threw: its code and text; code -1 when it threw nothing.
inline std::pair<int, std::string> ThrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const orbel::sdk::Exception& e) {
        return {static_cast<int>(e.GetType()), e.what()};
    }
    return {-1, ""};
}

}  // namespace orbel::testing

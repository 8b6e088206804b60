// What the streamer's tests reach inside it for: they stand in for the camera's
// image-delivery thread, take hold of the camera the streamer started and of the sensor it
// built, and put a colorizer of their own in place of the one Start makes. One definition
// for every test file of the suite.
#pragma once

#include <memory>
#include <mutex>

#include <orbel/processing/Colorizer.h>
#include <orbel/sdk/ICamera.h>
#include <orbel/sdk/IImage.h>
#include <orbel/sdk/ISensor.h>

#include "app/SensorStreamer.h"

namespace orbel::studio::gui {

class SensorStreamerTestPeer {
public:
    static void DeliverImage(SensorStreamer& streamer, std::unique_ptr<orbel::sdk::IImage> image) {
        streamer.OnImage(std::move(image));
    }
    static std::shared_ptr<orbel::sdk::ICamera> Camera(SensorStreamer& streamer) {
        std::lock_guard lock(streamer.sensorMutex_);
        return streamer.camera_;
    }
    // Wired to the streamer as Start wires the colorizer it makes, with a watch of its own.
    static void UseColorizer(SensorStreamer& streamer, std::shared_ptr<orbel::processing::IColorizer> colorizer) {
        colorizer->SetCallback([&streamer, watch = std::make_shared<LiveColourWatch>()](
                                   std::shared_ptr<orbel::sdk::IColorizableData> data, bool matched) {
            streamer.OnColorized(std::move(data), matched, *watch);
        });
        std::lock_guard lock(streamer.colorizerMutex_);
        streamer.colorizer_ = std::move(colorizer);
    }
    static std::shared_ptr<orbel::sdk::ISensor> Sensor(SensorStreamer& streamer) {
        std::lock_guard lock(streamer.sensorMutex_);
        return streamer.sensor_;
    }
};

}  // namespace orbel::studio::gui

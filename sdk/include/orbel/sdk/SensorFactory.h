// orbel::sdk::SensorFactory: configure with the setters, then Build a sensor.
// Setters take effect at the next Build. Use one factory from one thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <orbel/sdk/Alert.h>
#include <orbel/sdk/Exception.h>
#include <orbel/sdk/Export.h>
#include <orbel/sdk/IImage.h>
#include <orbel/sdk/IPointCloud.h>
#include <orbel/sdk/ISensor.h>

namespace orbel::sdk {

using PointCloudCallback = std::function<void(std::unique_ptr<IPointCloud>)>;
using ErrorCallback = std::function<void(const Exception&)>;
using AlertCallback = std::function<void(Alert, std::optional<bool>)>;
using ImageCallback = std::function<void(std::unique_ptr<IImage>)>;

class ORBEL_SDK_API SensorFactory {
public:
    SensorFactory();
    virtual ~SensorFactory();
    SensorFactory(const SensorFactory&) = delete;
    SensorFactory& operator=(const SensorFactory&) = delete;

    void SetAlertCallback(AlertCallback callback);
    void SetErrorCallback(ErrorCallback callback);
    void SetImageCallback(ImageCallback callback);
    void SetPointCloudCallback(PointCloudCallback callback);
    void SetCameraIPAddress(const std::string_view& ip);
    // Images the camera keeps while the image callback is busy: 1 to 100 (default 10).
    // Any other size throws orbel::sdk::Exception UNKNOWN_ERROR and changes nothing.
    void SetImageBufferSize(size_t size);
    // Slots of the point-cloud ring, one of which stays free: 2 to 65536 (default 112).
    // Any other size throws orbel::sdk::Exception UNKNOWN_ERROR and changes nothing.
    void SetPointCloudBufferSize(size_t size);
    // The format of the images delivered: BayerRG8, BayerRG12, BayerRG12Packed, RGB8 or
    // RGB12 (default). Any other value throws orbel::sdk::Exception UNKNOWN_ERROR naming
    // them, and changes nothing.
    void SetImageOutputFormat(PixelFormat format);

    // Connects (giving up after 5000 ms), wires the handlers, asks for the status once
    // (5000 ms) and, when an image callback is set, builds the camera. Throws
    // orbel::sdk::Exception; CONNECTION_FAILED, before anything is tried, for a port
    // outside 1 to 65535 and for an empty address or one holding a NUL character. A link
    // lost before Build returns (a peer that takes the connection and hangs up) fails it,
    // and that exception is the only report: the error callback hears only of sensors
    // Build returned.
    std::shared_ptr<ISensor> Build(const std::string_view& ip, int port);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orbel::sdk

/*
 * Reads and writes named nodes of a vendor::Device, which may be null, through the vendor node-map
 * helpers. Writes go to the device's main node map or, when `streamMap` is set, to its stream node
 * map; a refused write is logged as a warning and the next step goes on. Reads turn library errors
 * into orbel::sdk::Exception. Write access is probed by executing a command node, and the
 * configuration and bandwidth steps skip every write without it. The exposure setter reads back
 * the value the camera kept and derives the trigger delay from it.
 */
#include "camera/CameraConfig_Arena.h"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include <orbel/sdk/Exception.h>

#include "camera/vendor/Device.h"
#include "camera/vendor/GenericException.h"
#include "camera/vendor/NodeMap.h"
#include "utilities/Logging.h"
#include "utilities/StringConversion.h"

namespace orbel::camera {

using orbel::utilities::ConvertToWStringLossy;

namespace {

// As a stream writes it (six digits), but with fmt: a stream takes the caller's global
// locale ("1.500" for 1500).
std::wstring Number(double value) {
    // "{:g}" keeps six significant digits: 25.952 gives "25.952", 46000 gives "46000", 1234567
    // gives "1.23457e+06".
    const std::string text = fmt::format("{:g}", value);
    // Widened byte by byte, which holds because the text is only digits, sign, point and exponent
    // letters.
    return std::wstring(text.begin(), text.end());
}

}  // namespace

CameraConfig_Arena::CameraConfig_Arena(vendor::Device* device) : device_(device) {}

// Only the exposure setters check this; other calls hand a null node map to the vendor helpers
// instead.
void CameraConfig_Arena::_RequireDevice(const char* detail) const {
    if (device_ == nullptr) {
        throw orbel::sdk::Exception(std::string(detail), orbel::sdk::SensorError::ACTION_ILLEGAL_SENSOR_NOT_INITIALISED);
    }
}

namespace {

// The failure's description, or nothing when the write went through.
template <typename V>
std::optional<std::string> TrySet(vendor::Device* device, const std::string& name, const V& value, bool streamMap) {
    try {
        // A null device gives a null map, so the vendor helper decides what a missing device
        // means.
        vendor::NodeMap* map =
            device == nullptr ? nullptr : streamMap ? device->GetTLStreamNodeMap() : device->GetNodeMap();
        vendor::SetNodeValue<V>(map, name, value);
        return std::nullopt;
    } catch (const vendor::GenericException& e) {
        // Only library errors become a description; any other exception passes to the caller.
        return std::string(e.GetDescription());
    }
}

std::wstring FailedWrite(const std::string& name, const std::string& description) {
    return L"CameraConfig_Arena:: Failed to set '" + ConvertToWStringLossy(name) +
           L"' (ignoring and continuing). Details: " + ConvertToWStringLossy(description);
}

}  // namespace

// The caller never learns of a refused write; it only reaches the log.
void CameraConfig_Arena::SetNodeValue(const std::string& name, double value, bool streamMap) {
    if (auto failure = TrySet(device_, name, value, streamMap)) ORBEL_LOG_WARNING(FailedWrite(name, *failure));
}
void CameraConfig_Arena::SetNodeValue(const std::string& name, const std::string& value, bool streamMap) {
    if (auto failure = TrySet(device_, name, value, streamMap)) ORBEL_LOG_WARNING(FailedWrite(name, *failure));
}
void CameraConfig_Arena::SetNodeValue(const std::string& name, bool value, bool streamMap) {
    if (auto failure = TrySet(device_, name, value, streamMap)) ORBEL_LOG_WARNING(FailedWrite(name, *failure));
}
// Needed so that a string literal is not taken by the bool overload: a pointer converts to bool
// before it converts to std::string.
void CameraConfig_Arena::SetNodeValue(const std::string& name, const char* value, bool streamMap) {
    SetNodeValue(name, std::string(value), streamMap);
}

// A library error becomes UNKNOWN_ERROR naming the node, so a failed read, unlike a failed write,
// stops the caller.
template <typename T>
T CameraConfig_Arena::GetNodeValue(const std::string& name) {
    try {
        return vendor::GetNodeValue<T>(device_ == nullptr ? nullptr : device_->GetNodeMap(), name);
    } catch (const vendor::GenericException& e) {
        throw orbel::sdk::Exception("CameraConfig_Arena::GetNodeValue: Failed to get '" + name +
                                        "' (ignoring and continuing). Details: " + e.GetDescription(),
                                    orbel::sdk::SensorError::UNKNOWN_ERROR);
    }
}

// Write access counts as present when executing TimestampLatch succeeds; a null device or any
// library error gives false.
bool CameraConfig_Arena::CheckWriteAccess() {
    if (device_ == nullptr) return false;
    try {
        vendor::ExecuteNode(device_->GetNodeMap(), "TimestampLatch");
        return true;
    } catch (const vendor::GenericException&) {
        return false;
    }
}

void CameraConfig_Arena::InitialConfiguration() {
    if (!CheckWriteAccess()) {
        ORBEL_LOG_WARNING(L"No write access to camera nodes, skipping configuration.");
        return;
    }
    // Without write access none of these writes happens, the switchover key included.
    SetNodeValue("StreamBufferHandlingMode", "NewestOnly", true);
    SetNodeValue("StreamAutoNegotiatePacketSize", true, true);
    SetNodeValue("StreamPacketResendEnable", true, true);
    // Written directly: a camera that refuses the key fails the connection.
    vendor::SetNodeValue<int64_t>(device_->GetTLDeviceNodeMap(), "CcpSwitchoverKey", kSwitchoverKey);
}

void CameraConfig_Arena::CheckConfiguration() {
    // Only warns; a failed read of TriggerSource throws out of here.
    if (GetNodeValue<std::string>("TriggerSource") != "Line2") {
        ORBEL_LOG_WARNING(
            L"Detected atypical configuration. If you experience errors, try using 'ResetConfiguration()'.");
    }
}

void CameraConfig_Arena::OptimizeBandwidth(orbel::sdk::PixelFormat format) {
    using orbel::sdk::PixelFormat;
    if (!CheckWriteAccess()) {
        ORBEL_LOG_WARNING(L"Cannot optimize bandwidth due to lack of write access to camera nodes.");
        return;
    }
    try {
        SetNodeValue("StreamBufferHandlingMode", "NewestOnly", true);
        SetNodeValue("StreamAutoNegotiatePacketSize", true, true);
        SetNodeValue("StreamPacketResendEnable", true, true);
        // RGB12 and RGB8 are converted from Bayer data, so the camera is set to stream BayerRG12
        // or BayerRG8 for them.
        switch (format) {
            case PixelFormat::BayerRG12:
            case PixelFormat::RGB12: SetNodeValue("PixelFormat", "BayerRG12"); break;
            case PixelFormat::BayerRG12Packed: SetNodeValue("PixelFormat", "BayerRG12Packed"); break;
            // Raw BayerRG8 passes through as the camera streams it, so the camera streams it too.
            case PixelFormat::BayerRG8:
            case PixelFormat::RGB8: SetNodeValue("PixelFormat", "BayerRG8"); break;
            // The camera's own PixelFormat is left as it was.
            default:
                ORBEL_LOG_WARNING(L"Unexpected pixel format for bandwidth optimization: " +
                                  std::to_wstring(static_cast<unsigned>(format)));
                break;
        }
        ORBEL_LOG_INFO(L"Camera bandwidth optimization settings applied.");
    } catch (const vendor::GenericException& e) {
        ORBEL_LOG_ERROR(L"Failed to optimize bandwidth: " + ConvertToWStringLossy(e.GetDescription()));
    }
}

// Neither write access nor the device is checked first; each refused write is logged and the rest
// still run, so a reset can be partial.
void CameraConfig_Arena::ResetConfiguration() {
    ORBEL_LOG_INFO(L"Resetting camera configuration to default values");
    SetNodeValue("PixelFormat", "BayerRG12");
    SetNodeValue("TriggerOverlap", "PreviousFrame");
    SetNodeValue("AcquisitionMode", "Continuous");
    SetNodeValue("AcquisitionFrameRateEnable", true);
    SetNodeValue("AcquisitionFrameRate", 21.0);
    SetNodeValue("AcquisitionFrameRateLinkLimitEnable", false);
    SetNodeValue("TriggerDelay", 0.0);
    SetNodeValue("ExposureAuto", "Continuous");
    SetNodeValue("ExposureAutoLimitAuto", "Off");
    SetNodeValue("ExposureAutoLowerLimit", 25.952);
    SetNodeValue("ExposureAutoUpperLimit", 46000.0);
    SetNodeValue("TriggerMode", "On");
    SetNodeValue("TriggerSource", "Line2");
    SetNodeValue("TriggerOverlap", "PreviousFrame");
    SetNodeValue("GainAuto", "Off");
    SetNodeValue("Gain", 4.0);
    SetNodeValue("BalanceWhiteEnable", true);
    SetNodeValue("BalanceWhiteAuto", "Continuous");
}

void CameraConfig_Arena::SetAutoExposure() {
    _RequireDevice("Camera::SetAutoExposureTime: Camera not connected");
    // Turns automatic exposure back on with no trigger delay, undoing what SetFixedExposureTime
    // set.
    SetNodeValue("TriggerDelay", 0.0);
    SetNodeValue("ExposureAuto", "Continuous");
}

void CameraConfig_Arena::SetFixedExposureTime(uint32_t exposureUs, double triggerOffsetUs) {
    _RequireDevice("Camera::SetExposureTimeUs: Camera not connected");
    SetNodeValue("ExposureAuto", "Off");
    SetNodeValue("TriggerDelay", 0.0);
    SetNodeValue("ExposureTime", static_cast<double>(exposureUs));
    // Read back because the camera may keep a value other than the one requested, and the delay
    // below is based on what it kept.
    const double actual = GetNodeValue<double>("ExposureTime");
    ORBEL_LOG_INFO(L"Exposure changed to: " + Number(actual) + L" us");
    if (actual != static_cast<double>(exposureUs)) {
        ORBEL_LOG_WARNING(L"Requested exposure time " + std::to_wstring(exposureUs) + L" us, but camera reports " +
                          Number(actual) +
                          L" us. This indicates that the requested exposure time is out of range for the current "
                          L"configuration." +
                          L" Continuing with " + Number(actual) + L" us.");
    }
    // Puts the middle of the exposure at `triggerOffsetUs` after the trigger: for 229292.8 and
    // 10000 us the delay is 229292.8 − 5000 = 224292.8; an exposure longer than twice the offset
    // clamps it to 0.
    SetNodeValue("TriggerDelay", std::max(triggerOffsetUs - actual * 0.5, 0.0));
}

// Reads the main node map; a library error throws UNKNOWN_ERROR as GetNodeValue does.
double CameraConfig_Arena::GetExposureTime() { return GetNodeValue<double>("ExposureTime"); }

}  // namespace orbel::camera

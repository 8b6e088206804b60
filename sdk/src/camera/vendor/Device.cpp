// The device, its node maps and its stream over Aravis's GigE Vision device.
#include "camera/vendor/Device.h"

#include <arv.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "camera/vendor/AravisText.h"
#include "camera/vendor/GenericException.h"
#include "camera/vendor/Image.h"
#include "camera/vendor/NodeMap.h"
#include "camera/vendor/Pfnc.h"

namespace orbel::camera::vendor {
namespace {

// Shared by both transport-layer maps for a name they do not serve. The message names the map, as
// in "[Gain] Not found in the transport-layer device node map".
[[noreturn]] void ThrowNotFound(const std::string& map, const std::string& name) {
    throw GenericException("[" + name + "] Not found in the " + map);
}

// Used when a map serves the name but not through the accessor that was called, so a caller can
// tell a wrong type from an absent node. kind carries its own article, as in "a float".
[[noreturn]] void ThrowWrongKind(const std::string& name, const char* kind) {
    throw GenericException("[" + name + "] is not " + kind + " node");
}

// A running stream and the buffers lent from it. Images hold it, so it outlives
// StopStream while one is still out or GetImage still waits on it.
class StreamState final : public BufferHome {
public:
    // Takes over the caller's reference to the stream, and the destructor drops it. The stream
    // therefore lives until the last shared_ptr to this state goes away.
    explicit StreamState(ArvStream* stream) : stream_(stream) {}
    ~StreamState() override { g_object_unref(stream_); }

    ArvStream* Stream() const { return stream_; }
    // Called by StopStreamLocked before AcquisitionStop. From then on, returned buffers are
    // unreferenced instead of being queued on a stream that no one will pop again.
    void Close() { open_ = false; }

    // Runs on whichever thread releases an image, which is why open_ is atomic. While the stream
    // is open, the buffer goes back to the stream's input queue to be filled again.
    void Return(void* buffer) noexcept override {
        auto* arvBuffer = static_cast<ArvBuffer*>(buffer);
        if (open_) {
            arv_stream_push_buffer(stream_, arvBuffer);
        } else {
            g_object_unref(arvBuffer);
        }
    }

private:
    ArvStream* stream_;
    std::atomic<bool> open_{true};
};

}  // namespace

// State shared by the Device, its three node maps and its stream. Each map holds a reference back
// to this struct and is also one of its members, so the struct outlives every map.
struct Device::Impl {
    Impl(ArvDevice* d, DeviceInfo i);
    ~Impl();

    // Owned reference, released at the end of ~Impl.
    ArvDevice* device;
    DeviceInfo info;
    std::mutex mutex;  // node access, stream start and stop
    // Aravis's heartbeat gives up control when the device stops answering.
    const bool openedInControl;
    // Only a device opened in control can count as lost. One opened while another application held
    // control reports false here, so its refused writes get the controller-privilege message
    // instead.
    bool Lost() const { return openedInControl && !arv_gv_device_is_controller(ARV_GV_DEVICE(device)); }

    std::mutex streamMutex;  // the pointer only
    // Null while no stream runs. StartStream sets it last, StopStreamLocked swaps it out first,
    // and GetImage copies it so the stream stays alive while it waits.
    std::shared_ptr<StreamState> stream;

    // Transport-layer settings (under mutex, except newestOnly).
    std::atomic<bool> newestOnly{false};
    // Read only by StartStream. Changing these flags through the stream map while a stream runs
    // takes effect at the next start.
    bool autoNegotiatePacketSize = false;
    bool packetResend = true;
    int64_t switchoverKey = 0;

    // Device node maps that an interposed one replaced and passes on to: they outlive it.
    std::vector<std::unique_ptr<NodeMap>> replacedDeviceMaps;
    // The map that GetNodeMap returns. InterposeNodeMap replaces it, so a pointer fetched earlier
    // keeps reaching the old map.
    std::unique_ptr<NodeMap> deviceMap;
    std::unique_ptr<NodeMap> transportDeviceMap;
    std::unique_ptr<NodeMap> transportStreamMap;

    // The caller must hold mutex. Throws when no stream runs.
    void StopStreamLocked();
};

// The device's GenICam features.
class FeatureNodeMap final : public NodeMap {
    // Runs one Aravis call under the device's lock and throws what it reports.
    template <typename F>
    auto Call(const std::string& name, F&& f) {
        // Held for the whole Aravis call, so feature reads and writes never interleave with each
        // other or with stream start and stop.
        std::lock_guard lock(impl_.mutex);
        return CallLocked(name, std::forward<F>(f));
    }
    // A write or command, which only the controlling application may make: without
    // control the device would not answer, and each try would wait out the library's
    // retries (seconds) before failing all the same.
    template <typename F>
    void Write(const std::string& name, F&& f) {
        std::lock_guard lock(impl_.mutex);
        // Checked under the same lock as the write and on every call. A device that has lost
        // control since it was opened is therefore refused at once.
        if (!arv_gv_device_is_controller(ARV_GV_DEVICE(impl_.device))) {
            throw GenericException("[" + name + "] " +
                                   (impl_.Lost() ? LostText(impl_.info)
                                                 : "Controller privilege required: another application controls "
                                                   "the camera at " + impl_.info.ipAddress));
        }
        CallLocked(name, std::forward<F>(f));
    }
    // Uses a fresh error slot for each call. A value-returning call hands back its result only
    // after the reported error has been checked, so a failed GetFloat throws instead of returning.
    template <typename F>
    auto CallLocked(const std::string& name, F&& f) {
        ErrorSlot error;
        // Chosen at compile time from the lambda's return type, because a void result cannot be
        // stored and returned.
        if constexpr (std::is_void_v<decltype(f(error.Out()))>) {
            f(error.Out());
            error.ThrowIfSet(name);
        } else {
            auto result = f(error.Out());
            error.ThrowIfSet(name);
            return result;
        }
    }

public:
    explicit FeatureNodeMap(Device::Impl& impl) : impl_(impl) {}

    double GetFloat(const std::string& name) override {
        return Call(name, [&](GError** e) { return arv_device_get_float_feature_value(impl_.device, name.c_str(), e); });
    }
    std::string GetString(const std::string& name) override {
        return Call(name, [&](GError** e) {
            const char* value = arv_device_get_string_feature_value(impl_.device, name.c_str(), e);
            // A null result without an error becomes empty text instead of being handed to
            // std::string.
            return std::string(value ? value : "");
        });
    }
    bool GetBoolean(const std::string& name) override {
        // Aravis answers with a gboolean, which is compared with zero to give a C++ bool.
        return Call(name,
                    [&](GError** e) { return arv_device_get_boolean_feature_value(impl_.device, name.c_str(), e) != 0; });
    }
    int64_t GetInteger(const std::string& name) override {
        return Call(name, [&](GError** e) {
            return static_cast<int64_t>(arv_device_get_integer_feature_value(impl_.device, name.c_str(), e));
        });
    }
    void SetFloat(const std::string& name, double value) override {
        // Every setter and Execute goes through Write and so needs control. The getters use Call
        // and work without control.
        Write(name, [&](GError** e) { arv_device_set_float_feature_value(impl_.device, name.c_str(), value, e); });
    }
    void SetString(const std::string& name, const std::string& value) override {
        Write(name,
              [&](GError** e) { arv_device_set_string_feature_value(impl_.device, name.c_str(), value.c_str(), e); });
    }
    void SetBoolean(const std::string& name, bool value) override {
        Write(name, [&](GError** e) { arv_device_set_boolean_feature_value(impl_.device, name.c_str(), value, e); });
    }
    void SetInteger(const std::string& name, int64_t value) override {
        Write(name, [&](GError** e) { arv_device_set_integer_feature_value(impl_.device, name.c_str(), value, e); });
    }
    void Execute(const std::string& name) override {
        Write(name, [&](GError** e) { arv_device_execute_command(impl_.device, name.c_str(), e); });
    }

private:
    Device::Impl& impl_;
};

// Transport-layer device settings: the control-channel switchover key (kept;
// Aravis takes control without one) and the stream channel's packet size.
class TransportDeviceNodeMap final : public NodeMap {
public:
    explicit TransportDeviceNodeMap(Device::Impl& impl) : impl_(impl) {}

    int64_t GetInteger(const std::string& name) override {
        std::lock_guard lock(impl_.mutex);
        // Only stored and returned, never sent to Aravis. Its value is 0 until a caller sets it.
        if (name == "CcpSwitchoverKey") return impl_.switchoverKey;
        if (name == "GevSCPSPacketSize") {
            ErrorSlot error;
            // Read from the device on each call and not cached, so it shows any size that
            // auto-negotiation chose at StartStream.
            const auto size = arv_gv_device_get_packet_size(ARV_GV_DEVICE(impl_.device), error.Out());
            error.ThrowIfSet(name);
            return size;
        }
        // ThrowNotFound is [[noreturn]], so no return value is needed after it.
        ThrowNotFound(kName, name);
    }
    void SetInteger(const std::string& name, int64_t value) override {
        std::lock_guard lock(impl_.mutex);
        if (name == "CcpSwitchoverKey") {
            impl_.switchoverKey = value;
            return;
        }
        if (name == "GevSCPSPacketSize") {
            // Bounds the value before narrowing it to gint. Zero, negatives and anything above
            // 65535 are rejected; for example, 9000 passes.
            if (value <= 0 || value > 65535) throw GenericException("[" + name + "] out of range");
            ErrorSlot error;
            arv_gv_device_set_packet_size(ARV_GV_DEVICE(impl_.device), static_cast<gint>(value), error.Out());
            error.ThrowIfSet(name);
            return;
        }
        ThrowNotFound(kName, name);
    }
    // Neither served node has these kinds. A served name gets the wrong-kind error and any other
    // name gets not-found.
    double GetFloat(const std::string& name) override { Refuse(name, "a float"); }
    std::string GetString(const std::string& name) override { Refuse(name, "a text"); }
    bool GetBoolean(const std::string& name) override { Refuse(name, "a boolean"); }
    void SetFloat(const std::string& name, double) override { Refuse(name, "a float"); }
    void SetString(const std::string& name, const std::string&) override { Refuse(name, "a text"); }
    void SetBoolean(const std::string& name, bool) override { Refuse(name, "a boolean"); }
    void Execute(const std::string& name) override { Refuse(name, "a command"); }

private:
    static constexpr const char* kName = "transport-layer device node map";
    [[noreturn]] static void Refuse(const std::string& name, const char* kind) {
        if (name == "CcpSwitchoverKey" || name == "GevSCPSPacketSize") ThrowWrongKind(name, kind);
        ThrowNotFound(kName, name);
    }

    Device::Impl& impl_;
};

// Transport-layer stream settings: kept here and applied when the stream
// starts, except the buffer handling mode, which GetImage follows at once.
class TransportStreamNodeMap final : public NodeMap {
public:
    explicit TransportStreamNodeMap(Device::Impl& impl) : impl_(impl) {}

    std::string GetString(const std::string& name) override {
        std::lock_guard lock(impl_.mutex);
        // The atomic flag is read under the node lock like the other settings, although GetImage
        // reads it without the lock.
        if (name == kHandling) return impl_.newestOnly ? "NewestOnly" : "OldestFirst";
        Refuse(name, "a text");
    }
    void SetString(const std::string& name, const std::string& value) override {
        std::lock_guard lock(impl_.mutex);
        // Refuse never returns, so the rest of this method runs only for the handling-mode name.
        if (name != kHandling) Refuse(name, "a text");
        if (value == "NewestOnly") {
            impl_.newestOnly = true;
        } else if (value == "OldestFirst") {
            impl_.newestOnly = false;
        } else {
            // Only the two exact entry names are accepted. Case matters, so "newestonly" throws.
            throw GenericException("[" + name + "] '" + value + "' not an entry");
        }
    }
    bool GetBoolean(const std::string& name) override {
        std::lock_guard lock(impl_.mutex);
        // Flag throws for any other name, so this dereference only ever reaches one of the two
        // stored flags.
        return *Flag(name);
    }
    void SetBoolean(const std::string& name, bool value) override {
        std::lock_guard lock(impl_.mutex);
        *Flag(name) = value;
    }
    double GetFloat(const std::string& name) override { Refuse(name, "a float"); }
    int64_t GetInteger(const std::string& name) override { Refuse(name, "an integer"); }
    void SetFloat(const std::string& name, double) override { Refuse(name, "a float"); }
    void SetInteger(const std::string& name, int64_t) override { Refuse(name, "an integer"); }
    void Execute(const std::string& name) override { Refuse(name, "a command"); }

private:
    static constexpr const char* kName = "transport-layer stream node map";
    static constexpr const char* kHandling = "StreamBufferHandlingMode";

    // Maps a boolean node name to the Impl field behind it, so the getter and setter share a
    // single name check.
    bool* Flag(const std::string& name) {
        if (name == "StreamAutoNegotiatePacketSize") return &impl_.autoNegotiatePacketSize;
        if (name == "StreamPacketResendEnable") return &impl_.packetResend;
        Refuse(name, "a boolean");
    }
    // The three names this map serves get the wrong-kind error. Any other name gets not-found.
    [[noreturn]] static void Refuse(const std::string& name, const char* kind) {
        if (name == kHandling || name == "StreamAutoNegotiatePacketSize" || name == "StreamPacketResendEnable")
            ThrowWrongKind(name, kind);
        ThrowNotFound(kName, name);
    }

    Device::Impl& impl_;
};

// Whether this process held control when the device was opened is fixed here, and Lost depends on
// it for the device's whole life.
Device::Impl::Impl(ArvDevice* d, DeviceInfo i)
    : device(d), info(std::move(i)), openedInControl(arv_gv_device_is_controller(ARV_GV_DEVICE(d)) != 0) {
    // Created after device and info are initialised. Each map keeps *this and reaches the device
    // through it.
    deviceMap = std::make_unique<FeatureNodeMap>(*this);
    transportDeviceMap = std::make_unique<TransportDeviceNodeMap>(*this);
    transportStreamMap = std::make_unique<TransportStreamNodeMap>(*this);
}

Device::Impl::~Impl() {
    {
        // Stops a running stream under the node lock. With no stream running, StopStreamLocked
        // throws, and that is swallowed like any device error.
        std::lock_guard lock(mutex);
        try {
            StopStreamLocked();
        } catch (...) {
            // Released either way; the device may be gone.
        }
    }
    // Gives up control of the device; a device that no longer answers takes a few seconds.
    g_object_unref(device);
}

void Device::Impl::StopStreamLocked() {
    // The pointer is cleared first, under streamMutex. A later GetImage therefore sees no stream
    // even if the stop command below fails.
    std::shared_ptr<StreamState> running;
    {
        std::lock_guard lock(streamMutex);
        running.swap(stream);
    }
    if (!running) throw GenericException("[stream] The stream is not running");
    // Closed before anything can fail, so buffers handed back from now on are unreferenced rather
    // than requeued.
    running->Close();
    // A device that no longer answers has nothing to stop; its stream is released all the same.
    if (Lost()) return;
    ErrorSlot error;
    arv_device_execute_command(device, "AcquisitionStop", error.Out());
    // The local reference is dropped before the error is thrown. Leaving by an exception still
    // releases this share; the stream lives on only while GetImage or an image holds it.
    running.reset();
    error.ThrowIfSet("AcquisitionStop");
}

Device::Device(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Both addresses are parsed by GLib. The local RAII type releases them on every path, including
// when opening fails.
Device* Device::Open(const DeviceInfo& info) {
    struct Address {
        explicit Address(const std::string& text) : value(g_inet_address_new_from_string(text.c_str())) {
            if (value == nullptr) throw GenericException("'" + text + "' is not an IPv4 address");
        }
        ~Address() { g_object_unref(value); }
        GInetAddress* value;
    };
    const Address local(info.interfaceIpAddress);
    const Address remote(info.ipAddress);
    ErrorSlot error;
    // Unicast to the device's own address from the interface's: no broadcast.
    ArvDevice* device = arv_gv_device_new(local.value, remote.value, error.Out());
    if (device == nullptr) error.ThrowIfSet("device " + info.ipAddress, "The device cannot be opened");
    // Impl takes over the device reference. The caller owns the returned Device and releases it
    // through System::DestroyDevice.
    return new Device(std::make_unique<Impl>(device, info));
}

Device::~Device() = default;

NodeMap* Device::GetNodeMap() { return impl_->deviceMap.get(); }
NodeMap* Device::GetTLDeviceNodeMap() { return impl_->transportDeviceMap.get(); }
NodeMap* Device::GetTLStreamNodeMap() { return impl_->transportStreamMap.get(); }

// The old map moves into replacedDeviceMaps instead of being destroyed, so the returned pointer
// stays valid as long as the Device. Interposing twice stacks the maps.
NodeMap* Device::InterposeNodeMap(std::unique_ptr<NodeMap> map) {
    NodeMap* replaced = impl_->deviceMap.get();
    impl_->replacedDeviceMaps.push_back(std::move(impl_->deviceMap));
    impl_->deviceMap = std::move(map);
    return replaced;
}

const DeviceInfo& Device::GetDeviceInfo() const { return impl_->info; }

std::string Device::LostReason() const { return impl_->Lost() ? LostText(impl_->info) : std::string(); }

void Device::StartStream(size_t bufferCount) {
    // Held for the whole start, so no node write or StopStream runs between the checks below and
    // publishing the stream.
    std::lock_guard lock(impl_->mutex);
    {
        std::lock_guard streamLock(impl_->streamMutex);
        if (impl_->stream) throw GenericException("[stream] The stream is already running");
    }
    // Checked after the running check, so a second start reports that a stream already runs even
    // when bufferCount is zero.
    if (bufferCount == 0) throw GenericException("[stream] A stream needs at least one buffer");
    if (impl_->Lost()) throw GenericException("[stream] " + LostText(impl_->info));

    ErrorSlot error;
    // Buffer size is the device's PayloadSize at this moment. Settings that change the payload,
    // such as pixel format or image size, must be made before StartStream.
    const gint64 payload = arv_device_get_integer_feature_value(impl_->device, "PayloadSize", error.Out());
    error.ThrowIfSet("PayloadSize");
    if (payload <= 0) throw GenericException("[PayloadSize] The device reports no payload");
    if (impl_->autoNegotiatePacketSize) {
        // A device that cannot negotiate keeps its current packet size.
        arv_gv_device_auto_packet_size(ARV_GV_DEVICE(impl_->device), error.Out());
        // Any negotiation error is discarded so that the start goes on.
        error.Clear();
    }
    ArvStream* stream = arv_device_create_stream(impl_->device, nullptr, nullptr, error.Out());
    if (stream == nullptr) error.ThrowIfSet("stream", "The stream cannot be created");
    // Wrapped at once, so the stream reference is dropped if packet setup, buffer queuing or
    // AcquisitionStart throws.
    auto state = std::make_shared<StreamState>(stream);
    g_object_set(stream, "packet-resend",
                 impl_->packetResend ? ARV_GV_STREAM_PACKET_RESEND_ALWAYS : ARV_GV_STREAM_PACKET_RESEND_NEVER, nullptr);
    // Queues bufferCount buffers of exactly payload bytes each. For example, 4 buffers for a 6 MB
    // payload allocate 24 MB.
    for (size_t i = 0; i < bufferCount; ++i) arv_stream_push_buffer(stream, arv_buffer_new_allocate(payload));
    arv_device_execute_command(impl_->device, "AcquisitionStart", error.Out());
    error.ThrowIfSet("AcquisitionStart");
    // Published only after AcquisitionStart has succeeded, so GetImage never sees a stream that
    // failed to start.
    std::lock_guard streamLock(impl_->streamMutex);
    impl_->stream = std::move(state);
}

void Device::StopStream() {
    std::lock_guard lock(impl_->mutex);
    impl_->StopStreamLocked();
}

Image* Device::GetImage(uint64_t timeoutMs) {
    // Checked first, so a lost device fails at once instead of waiting out the whole timeout.
    if (impl_->Lost()) throw GenericException(LostText(impl_->info));
    std::shared_ptr<StreamState> state;
    {
        // Takes only streamMutex, not the node lock. Waiting for an image therefore never blocks
        // node access or StopStream, and the copied pointer keeps the stream alive.
        std::lock_guard lock(impl_->streamMutex);
        state = impl_->stream;
    }
    if (!state) throw GenericException("[stream] The stream is not running");
    // Aravis takes the timeout in microseconds, so 500 ms becomes 500000.
    ArvBuffer* buffer = arv_stream_timeout_pop_buffer(state->Stream(), timeoutMs * 1000);
    if (buffer == nullptr) {
        // An empty wait on a device that was lost meanwhile reports the loss rather than a
        // timeout.
        if (impl_->Lost()) throw GenericException(LostText(impl_->info));
        throw TimeoutException("No image received within " + std::to_string(timeoutMs) + " ms");
    }
    if (impl_->newestOnly) {
        // Drains every filled buffer already waiting. With buffers A, B and C ready, A and B go
        // back to the stream and C is the one lent out.
        while (ArvBuffer* newer = arv_stream_try_pop_buffer(state->Stream())) {
            arv_stream_push_buffer(state->Stream(), buffer);
            buffer = newer;
        }
    }
    Image::Fields fields;
    size_t size = 0;
    // The library's image accessors (size, format) answer only for a buffer that was filled
    // whole with an image in its first part, and complain on stderr for any other: one that
    // lost packets (a camera that died or drops them) or holds no image. Such a buffer is
    // lent as an incomplete image without data.
    const auto payloadType = arv_buffer_get_payload_type(buffer);
    const ArvBufferStatus status = arv_buffer_get_status(buffer);
    const bool image = status == ARV_BUFFER_STATUS_SUCCESS &&
                       (payloadType == ARV_BUFFER_PAYLOAD_TYPE_IMAGE ||
                        payloadType == ARV_BUFFER_PAYLOAD_TYPE_EXTENDED_CHUNK_DATA) &&
                       arv_buffer_get_n_parts(buffer) > 0 &&
                       arv_buffer_get_part_data_type(buffer, 0) == ARV_BUFFER_PART_DATA_TYPE_2D_IMAGE;
    if (image) {
        fields.data = static_cast<const uint8_t*>(arv_buffer_get_image_data(buffer, &size));
        fields.width = static_cast<uint32_t>(std::max(arv_buffer_get_image_width(buffer), 0));
        fields.height = static_cast<uint32_t>(std::max(arv_buffer_get_image_height(buffer), 0));
        fields.pixelFormat = arv_buffer_get_image_pixel_format(buffer);
    }
    // The size counts only when image data was found, so a buffer that is not an image lends zero
    // bytes.
    fields.size = fields.data ? size : 0;
    fields.hasImageData = fields.data != nullptr && fields.size > 0;
    // Fewer bytes than its size and format need is an incomplete image, whatever the stream says.
    const auto needed = pfnc::PixelBytes(fields.pixelFormat, fields.width, fields.height);
    // For example, a successful buffer of 1000 bytes whose format and size need 2000 is still
    // marked incomplete.
    fields.incomplete = status != ARV_BUFFER_STATUS_SUCCESS ||
                        (fields.hasImageData && needed && fields.size < *needed);
    fields.frameId = arv_buffer_get_frame_id(buffer);
    fields.timestampNs = arv_buffer_get_timestamp(buffer);
    // The image takes the buffer and a share of the stream state, so it can still be handed back
    // after StopStream.
    return new Image(fields, buffer, std::move(state));
}

// Touches no device state or lock. The image carries its own share of the stream state, so this
// works on any thread.
void Device::RequeueBuffer(Image* image) noexcept { ImageFactory::Destroy(image); }

}  // namespace orbel::camera::vendor

/*
 * Holds one image's pixel bytes and metadata, and turns them into a byte stream and back: a
 * little-endian header, then the pixels as they are. Deserialize checks for null, short input and
 * a wrong version byte before it changes anything, so a rejected buffer leaves the image as it
 * was. PixelBytesProblem checks that a buffer is big enough for its size and layout. SaveAsJpeg
 * relies on that check, converts known non-RGB8 formats to RGB8 and hands the result to the JPEG
 * writer. Every failure reaches the caller as an orbel::sdk::Exception.
 */
#include "dataTypes/Image.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include <orbel/sdk/Exception.h>

#include "camera/ImageConversion.h"
#include "camera/vendor/GenericException.h"
#include "utilities/LibJpegTurboWrapper.h"
#include "utilities/Logging.h"
#include "utilities/StringConversion.h"

namespace orbel::sdk {

IImage::~IImage() = default;

std::unique_ptr<IImage> CreateImage() { return std::make_unique<orbel::data::Image>(); }

}  // namespace orbel::sdk

namespace orbel::data {
namespace {

using orbel::sdk::PixelFormat;

// Header offsets of the serialised image.
constexpr size_t kVersionOffset = 0;
// Each offset follows the previous field's width as Deserialize reads it: 8-byte device and host
// timestamps, then a 4-byte frame id, width and height, then a single format byte at 29.
constexpr size_t kDeviceTimestampOffset = 1;
constexpr size_t kHostTimestampOffset = 9;
constexpr size_t kFrameIdOffset = 17;
constexpr size_t kWidthOffset = 21;
constexpr size_t kHeightOffset = 25;
constexpr size_t kFormatOffset = 29;

// Lowest byte first, whatever the host's order: the uint32_t 0x01020304 is written as 04 03 02 01.
// Widening to 64 bits first keeps every shift, up to 56, defined for fields of up to 8 bytes.
template <typename T>
void PutLittleEndian(uint8_t* out, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

// Reads exactly sizeof(T) bytes, so the caller must guarantee they exist; Deserialize does this by
// checking size against kHeaderSize first.
template <typename T>
T GetLittleEndian(const uint8_t* in) {
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value |= uint64_t{in[i]} << (8 * i);
    return static_cast<T>(value);
}

[[noreturn]] void ThrowImageError(const std::string& detail) {
    throw orbel::sdk::Exception(detail, orbel::sdk::SensorError::IMAGE_ERROR);
}

// Gives the digits without a prefix (42 gives "2a"), so callers add "0x" themselves.
std::string LowerHex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// The path as a message shows it.
std::string Shown(const std::filesystem::path& path) {
#if defined(_WIN32)
    return orbel::utilities::ConvertToStringLossy(path.wstring());
#else
    return path.string();
#endif
}

}  // namespace

// Checks against the image's own format, used both for the size needed and in the message.
std::optional<std::string> PixelBytesProblem(uint32_t width, uint32_t height, PixelFormat format, size_t bytes) {
    return PixelBytesProblem(width, height, format, bytes, format);
}

// Only layout decides how many bytes are needed; format only names the image in the text. A zero
// width or height is reported before the format is looked up, so 0 x 480 yields "image of 0 x 480
// pixels has no pixels".
std::optional<std::string> PixelBytesProblem(uint32_t width, uint32_t height, PixelFormat format, size_t bytes,
                                             PixelFormat layout) {
    if (width == 0 || height == 0)
        return "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels has no pixels";
    const auto needed = orbel::camera::RequiredPixelBytes(layout, width, height);
    if (!needed) return "pixel format " + std::to_string(static_cast<unsigned>(format)) + " is unknown";
    // More bytes than needed are accepted; only a shortfall is a problem.
    if (bytes >= *needed) return std::nullopt;
    return "image holds " + std::to_string(bytes) + " pixel bytes, its " + std::to_string(width) + " x " +
           std::to_string(height) + " format " + std::to_string(static_cast<unsigned>(format)) + " needs " +
           std::to_string(*needed);
}

Image::Image() = default;
Image::~Image() = default;

uint32_t Image::GetWidth() const { return metadata_.width; }
uint32_t Image::GetHeight() const { return metadata_.height; }
PixelFormat Image::GetPixelFormat() const { return metadata_.format; }
const std::vector<uint8_t>& Image::GetData() const { return data_; }
const orbel::sdk::ImageMetadata& Image::GetMetadata() const { return metadata_; }

void Image::SetMetadata(const orbel::sdk::ImageMetadata& metadata) { metadata_ = metadata; }

// With size 0 the source is never read, so a null pointer leaves the image empty.
void Image::SetData(const uint8_t* data, size_t size) {
    data_.resize(size);
    if (size != 0) std::memcpy(data_.data(), data, size);
}

void Image::_ThrowIfEmpty() const {
    if (data_.empty()) ThrowImageError("Image::ThrowIfEmpty: Image contains no data");
}

// Writes the header and then the pixels. The buffer starts zeroed, so header bytes no field writes
// stay 0. An empty image throws IMAGE_ERROR instead.
std::vector<uint8_t> Image::Serialize() const {
    _ThrowIfEmpty();
    std::vector<uint8_t> bytes(kHeaderSize + data_.size(), 0);
    uint8_t* header = bytes.data();
    header[kVersionOffset] = kFormatVersion;
    PutLittleEndian(header + kDeviceTimestampOffset, metadata_.deviceTimestamp_us);
    PutLittleEndian(header + kHostTimestampOffset, metadata_.hostTimestamp_us);
    PutLittleEndian(header + kFrameIdOffset, metadata_.frameId);
    PutLittleEndian(header + kWidthOffset, metadata_.width);
    PutLittleEndian(header + kHeightOffset, metadata_.height);
    header[kFormatOffset] = static_cast<uint8_t>(metadata_.format);
    std::memcpy(bytes.data() + kHeaderSize, data_.data(), data_.size());
    return bytes;
}

// Every byte after the header becomes pixel data; the pixel count is not compared with width,
// height or format here.
void Image::Deserialize(const uint8_t* data, size_t size) {
    if (data == nullptr) ThrowImageError("Image::Deserialize: data pointer is null");
    if (size < kHeaderSize) {
        ThrowImageError("Image::Deserialize: buffer too small. Expected at least " + std::to_string(kHeaderSize) +
                        " bytes, got " + std::to_string(size));
    }
    if (data[kVersionOffset] != kFormatVersion) {
        ThrowImageError("Image::Deserialize: unsupported format version. Expected 0x" + LowerHex(kFormatVersion) +
                        ", got 0x" + LowerHex(data[kVersionOffset]));
    }

    // Built aside and swapped in, so an allocation failure changes nothing.
    orbel::sdk::ImageMetadata metadata;
    metadata.deviceTimestamp_us = GetLittleEndian<uint64_t>(data + kDeviceTimestampOffset);
    metadata.hostTimestamp_us = GetLittleEndian<uint64_t>(data + kHostTimestampOffset);
    metadata.frameId = GetLittleEndian<uint32_t>(data + kFrameIdOffset);
    metadata.width = GetLittleEndian<uint32_t>(data + kWidthOffset);
    metadata.height = GetLittleEndian<uint32_t>(data + kHeightOffset);
    // The byte is cast unchanged, so a value outside the enumeration survives a round trip.
    metadata.format = static_cast<PixelFormat>(data[kFormatOffset]);
    std::vector<uint8_t> pixels(data + kHeaderSize, data + size);

    metadata_ = metadata;
    data_.swap(pixels);
}

void Image::Deserialize(const std::vector<uint8_t>& bytes) { Deserialize(bytes.data(), bytes.size()); }

void Image::SaveAsJpeg(const std::filesystem::path& path, int quality, bool subsample) const {
    const uint32_t width = metadata_.width;
    const uint32_t height = metadata_.height;
    const PixelFormat format = metadata_.format;
    const std::string cannot = "Image::SaveAsJpeg: cannot save \"" + Shown(path) + "\": ";
    if (format == PixelFormat::Unknown) ThrowImageError(cannot + "pixel format Unknown cannot be saved");
    // Formats outside the enumeration are written as they are, as RGB8.
    const bool known = orbel::camera::RequiredPixelBytes(format, width, height).has_value();
    if (const auto problem = PixelBytesProblem(width, height, format, data_.size(), known ? format : PixelFormat::RGB8))
        ThrowImageError(cannot + *problem);

    std::vector<uint8_t> converted;
    const uint8_t* rgb = data_.data();
    // RGB8 data and unknown formats go to the writer directly; only a known non-RGB8 format gets
    // its own RGB8 buffer, sized before the conversion fills it.
    if (format != PixelFormat::RGB8 && known) {
        converted.resize(static_cast<size_t>(*orbel::camera::RequiredPixelBytes(PixelFormat::RGB8, width, height)));
        rgb = converted.data();
    }
    // Both kinds of conversion failure become the SDK's unknown error, with their reason after the
    // path prefix.
    const auto convertFailed = [&cannot](const std::string& reason) {
        orbel::sdk::ThrowUnknownError(cannot + "Failed to convert Bayer image to RGB8 for JPEG saving: " + reason);
    };
    try {
        orbel::camera::ConvertToRGB8(format, data_, converted, width, height);
    } catch (const orbel::camera::vendor::GenericException& e) {
        ORBEL_LOG_INFO(L"GenICam exception while converting to RGB8 during SaveAsJpeg: " +
                       orbel::utilities::ConvertToWStringLossy(e.GetDescription()));
        convertFailed(e.GetDescription());
    } catch (const std::runtime_error& e) {
        convertFailed(e.what());
    }

    // The caller is promised orbel::sdk::Exception only; the writer's text is the reason.
    try {
        // The writer reads width x height pixels from rgb, which points either at data_ or at the
        // converted buffer.
        orbel::utilities::LibJpegTurboWrapper::SaveImageAsRGB8({width, height, rgb}, path, quality, subsample);
    } catch (const std::runtime_error& e) {
        ORBEL_LOG_INFO(L"Caught libjpeg runtime error: " + orbel::utilities::ConvertToWStringLossy(e.what()));
        orbel::sdk::ThrowUnknownError(cannot + e.what());
    }
}

}  // namespace orbel::data

// orbel::data::Image: the SDK's camera image, its serialised form (a 64-byte
// little-endian header, then the pixel bytes) and JPEG saving through the
// RGB8 conversions. No lock: const operations may run on several threads at
// once; Deserialize, SetMetadata and SetData need exclusive use. A failed
// Deserialize leaves the image as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <orbel/sdk/IImage.h>

namespace orbel::data {

// Why `bytes` pixel bytes cannot be read as a width x height image in `format` (a known
// format, not Unknown), or nothing when they can: a zero dimension, or fewer bytes than
// the format and size need (counted in 64 bits). Every reader of pixels asks this first,
// before it makes room for a conversion, so a header that claims more than its bytes hold
// costs nothing and is told the same way wherever it is met.
std::optional<std::string> PixelBytesProblem(uint32_t width, uint32_t height, orbel::sdk::PixelFormat format,
                                             size_t bytes);
// The same for pixels read in the layout of another format than the one they claim.
std::optional<std::string> PixelBytesProblem(uint32_t width, uint32_t height, orbel::sdk::PixelFormat format,
                                             size_t bytes, orbel::sdk::PixelFormat layout);

class Image final : public orbel::sdk::IImage {
public:
    static constexpr size_t kHeaderSize = 64;
    static constexpr uint8_t kFormatVersion = 1;

    Image();
    ~Image() override;

    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;
    orbel::sdk::PixelFormat GetPixelFormat() const override;
    const std::vector<uint8_t>& GetData() const override;
    const orbel::sdk::ImageMetadata& GetMetadata() const override;

    // Throws IMAGE_ERROR when the image holds no pixels.
    std::vector<uint8_t> Serialize() const override;
    // Throws IMAGE_ERROR for null data, fewer than 64 bytes or a version other
    // than 1. Width, height and format are taken as stored.
    void Deserialize(const uint8_t* data, size_t size) override;
    void Deserialize(const std::vector<uint8_t>& bytes) override;

    // Refuses (IMAGE_ERROR) a zero dimension, the Unknown format and fewer pixel
    // bytes than format and size need, before anything is made; formats outside the
    // enumeration are written as RGB8. Conversion and writer failures are
    // UNKNOWN_ERROR with their reason. Every detail names the file.
    void SaveAsJpeg(const std::filesystem::path& path, int quality, bool subsample) const override;

    void SetMetadata(const orbel::sdk::ImageMetadata& metadata);
    void SetData(const uint8_t* data, size_t size);

private:
    void _ThrowIfEmpty() const;

    orbel::sdk::ImageMetadata metadata_;
    std::vector<uint8_t> data_;
};

}  // namespace orbel::data

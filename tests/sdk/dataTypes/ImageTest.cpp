// orbel::data::Image: the serialised form (header layout, each refusal and its
// text, round trip), SaveAsJpeg per pixel format decoded back, and refusal of
// images whose pixel bytes do not cover their format and size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <orbel/sdk/Exception.h>
#include <orbel/sdk/IImage.h>

#include "dataTypes/Image.h"
#include "sdk/camera/BayerMosaic.h"
#include "sdk/utilities/JpegTestFile.h"
#include "support/LogCapture.h"

namespace {

using orbel::data::Image;
using orbel::sdk::ImageMetadata;
using orbel::sdk::PixelFormat;
using orbel::testing::DecodeJpegFile;
using orbel::testing::TempFolder;

// Every field gets distinct bytes, so byte order and position are visible in the serialised
// header.
ImageMetadata Metadata(uint32_t width, uint32_t height, PixelFormat format) {
    ImageMetadata m;
    m.deviceTimestamp_us = 0x0102030405060708ull;
    m.hostTimestamp_us = 0x1112131415161718ull;
    m.frameId = 0xA1A2A3A4;
    m.width = width;
    m.height = height;
    m.format = format;
    return m;
}

// Metadata is set before the pixels.
Image MakeImage(const ImageMetadata& metadata, const std::vector<uint8_t>& pixels) {
    Image image;
    image.SetMetadata(metadata);
    image.SetData(pixels.data(), pixels.size());
    return image;
}

// The call must throw an SDK exception of type IMAGE_ERROR with exactly this message; if it
// returns normally, FAIL records the failure and returns.
template <typename Call>
void ExpectImageError(Call call, const std::string& detail) {
    try {
        call();
        FAIL() << "no exception, expected: " << detail;
    } catch (const orbel::sdk::Exception& e) {
        EXPECT_EQ(e.GetType(), orbel::sdk::SensorError::IMAGE_ERROR);
        EXPECT_EQ(std::string(e.what()), "Exception: Unspecified error. Extra information: " + detail);
    }
}

// --- Serialised form ---------------------------------------------------------

TEST(ImageSerialize, WritesTheHeaderThenThePixels) {
    // 2 x 2 RGB8 is 12 pixel bytes, and 64 header bytes plus 12 give the 76 checked.
    const Image image = MakeImage(Metadata(2, 2, PixelFormat::RGB8), std::vector<uint8_t>(12, 0x5A));
    const std::vector<uint8_t> bytes = image.Serialize();
    ASSERT_EQ(bytes.size(), 76u);
    // The fields fill 30 bytes, multi-byte values little-endian, and bytes 30 to 63 must be zero.
    const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 30);
    const std::vector<uint8_t> expected = {
        0x01,                                            // version
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // device time stamp
        0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,  // host time stamp
        0xA4, 0xA3, 0xA2, 0xA1,                          // frame id
        0x02, 0x00, 0x00, 0x00,                          // width
        0x02, 0x00, 0x00, 0x00,                          // height
        0x04};                                           // pixel format
    EXPECT_EQ(header, expected);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 30, bytes.begin() + 64), std::vector<uint8_t>(34, 0));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 64, bytes.end()), std::vector<uint8_t>(12, 0x5A));
}

TEST(ImageSerialize, RefusesAnImageWithoutPixels) {
    const Image image = MakeImage(Metadata(2, 2, PixelFormat::RGB8), {});
    ExpectImageError([&] { (void)image.Serialize(); }, "Image::ThrowIfEmpty: Image contains no data");
}

struct DeserializeRefusal {
    const char* name;
    // Only the non-null cases call this.
    std::function<std::vector<uint8_t>()> bytes;  // unused for the null case
    bool null;
    const char* detail;
};

void PrintTo(const DeserializeRefusal& c, std::ostream* os) { *os << c.name; }

class ImageDeserializeRefusal : public ::testing::TestWithParam<DeserializeRefusal> {};

// After each refusal the image keeps its 1 x 2 RGB8 pixels and its frame id, so Deserialize must
// validate before it writes anything.
TEST_P(ImageDeserializeRefusal, ThrowsAndLeavesTheImageAsItWas) {
    const auto& c = GetParam();
    const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6};
    Image image = MakeImage(Metadata(1, 2, PixelFormat::RGB8), pixels);
    const std::vector<uint8_t> bytes = c.null ? std::vector<uint8_t>{} : c.bytes();
    // In the null case a size of 64 passes the length check, so only the null pointer can cause
    // the refusal.
    ExpectImageError([&] { image.Deserialize(c.null ? nullptr : bytes.data(), c.null ? 64 : bytes.size()); },
                     c.detail);
    EXPECT_EQ(image.GetData(), pixels);
    EXPECT_EQ(image.GetWidth(), 1u);
    EXPECT_EQ(image.GetHeight(), 2u);
    EXPECT_EQ(image.GetMetadata().frameId, 0xA1A2A3A4u);
}

// A zeroed buffer whose first byte is the version; the default 64 is exactly the header size.
std::vector<uint8_t> HeaderWithVersion(uint8_t version, size_t size = 64) {
    std::vector<uint8_t> bytes(size, 0);
    bytes[0] = version;
    return bytes;
}

// 63 bytes is one short of the header. The version cases use valid lengths, so only the version
// can refuse them, and the message prints it in lowercase hex, 0x2a.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageDeserializeRefusal,
    ::testing::Values(
        DeserializeRefusal{"NullData", nullptr, true, "Image::Deserialize: data pointer is null"},
        DeserializeRefusal{"SixtyThreeBytes", [] { return HeaderWithVersion(1, 63); }, false,
                           "Image::Deserialize: buffer too small. Expected at least 64 bytes, got 63"},
        DeserializeRefusal{"OneByte", [] { return HeaderWithVersion(1, 1); }, false,
                           "Image::Deserialize: buffer too small. Expected at least 64 bytes, got 1"},
        DeserializeRefusal{"Version2A", [] { return HeaderWithVersion(0x2A, 80); }, false,
                           "Image::Deserialize: unsupported format version. Expected 0x1, got 0x2a"},
        DeserializeRefusal{"Version0", [] { return HeaderWithVersion(0); }, false,
                           "Image::Deserialize: unsupported format version. Expected 0x1, got 0x0"}),
    [](const ::testing::TestParamInfo<DeserializeRefusal>& info) { return std::string(info.param.name); });

// Width sits little-endian at bytes 21 to 24 and height at 25 to 28; 0x80, 0x07 read as 0x0780 =
// 1920, and format byte 29 = 2 must come back as BayerRG12.
TEST(ImageDeserialize, HeaderAloneGivesAnImageWithoutPixels) {
    std::vector<uint8_t> bytes = HeaderWithVersion(1);
    bytes[21] = 0x80;  // width 0x780 = 1920
    bytes[22] = 0x07;
    bytes[25] = 0xB0;  // height 0x4B0 = 1200
    bytes[26] = 0x04;
    bytes[29] = 2;
    // The three prior pixel bytes must be dropped, because a header with nothing after it yields
    // empty data.
    Image image = MakeImage(Metadata(1, 1, PixelFormat::RGB8), {9, 9, 9});
    image.Deserialize(bytes);
    EXPECT_TRUE(image.GetData().empty());
    EXPECT_EQ(image.GetWidth(), 1920u);
    EXPECT_EQ(image.GetHeight(), 1200u);
    EXPECT_EQ(image.GetPixelFormat(), PixelFormat::BayerRG12);
    EXPECT_EQ(image.GetMetadata().frameId, 0u);
    EXPECT_EQ(image.GetMetadata().deviceTimestamp_us, 0u);
}

TEST(ImageDeserialize, RoundTripThroughCreateImageKeepsEverything) {
    // BayerRG12Packed takes 1.5 bytes per pixel: 3 x 5 = 15 pixels gives 45 / 2 = 22 bytes by
    // integer division.
    std::vector<uint8_t> pixels(3 * 5 * 3 / 2);
    // Multiplying by 37 gives neighbouring bytes distinct values, so reordering would show.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 1);
    const Image original = MakeImage(Metadata(3, 5, PixelFormat::BayerRG12Packed), pixels);

    // A fresh image starts empty, so every value checked afterwards must come from Deserialize.
    std::unique_ptr<orbel::sdk::IImage> copy = orbel::sdk::CreateImage();
    EXPECT_EQ(copy->GetWidth(), 0u);
    EXPECT_TRUE(copy->GetData().empty());
    copy->Deserialize(original.Serialize());

    const ImageMetadata& m = copy->GetMetadata();
    EXPECT_EQ(m.deviceTimestamp_us, 0x0102030405060708ull);
    EXPECT_EQ(m.hostTimestamp_us, 0x1112131415161718ull);
    EXPECT_EQ(m.frameId, 0xA1A2A3A4u);
    EXPECT_EQ(m.width, 3u);
    EXPECT_EQ(m.height, 5u);
    EXPECT_EQ(m.format, PixelFormat::BayerRG12Packed);
    EXPECT_EQ(copy->GetData(), pixels);
}

// --- SaveAsJpeg --------------------------------------------------------------

struct JpegCase {
    const char* name;
    PixelFormat format;
    std::function<std::vector<uint8_t>(uint32_t, uint32_t)> pixels;
    // Checked against every decoded pixel with a tolerance of 6.
    uint8_t red, green, blue;  // expected colour, within a JPEG's error
};

std::vector<uint8_t> SamplesLE(size_t count, uint16_t value) {
    return orbel::testing::PackRG12(std::vector<uint16_t>(count, value));
}

void PrintTo(const JpegCase& c, std::ostream* os) { *os << c.name; }

class ImageSaveAsJpeg : public ::testing::TestWithParam<JpegCase> {
protected:
    // Each test gets its own temporary folder for the written file.
    TempFolder folder_;
};

TEST_P(ImageSaveAsJpeg, WritesTheImageAsRGB8) {
    const auto& c = GetParam();
    // A 36 x 22 mosaic has even sides, so each colour cell of a Bayer pattern is complete.
    const uint32_t width = 36, height = 22;
    const Image image = MakeImage(Metadata(width, height, c.format), c.pixels(width, height));
    const auto path = folder_ / "image.jpg";
    image.SaveAsJpeg(path, 90, true);
    const auto decoded = DecodeJpegFile(path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, width);
    EXPECT_EQ(decoded->height, height);
    // The decoded size must equal the source size, and no channel of any pixel may differ from the
    // expected colour by more than 6.
    EXPECT_LE(orbel::testing::MaxColourError(*decoded, c.red, c.green, c.blue), 6);
}

using orbel::testing::BayerColour;
using orbel::testing::UniformMosaic;

INSTANTIATE_TEST_SUITE_P(
    Formats, ImageSaveAsJpeg,
    ::testing::Values(
        JpegCase{"BayerRG8Red", PixelFormat::BayerRG8,
                 [](uint32_t w, uint32_t h) { return orbel::testing::PackRG8(UniformMosaic(w, h, BayerColour::Red, 240)); },
                 240, 0, 0},
        JpegCase{"BayerRG12Green", PixelFormat::BayerRG12,
                 [](uint32_t w, uint32_t h) {
                     // 12-bit 0xC80 corresponds to 8-bit 0xC8, the green expected below.
                     return orbel::testing::PackRG12(UniformMosaic(w, h, BayerColour::Green, 0xC80));
                 },
                 0, 0xC8, 0},
        JpegCase{"BayerRG12PackedBlue", PixelFormat::BayerRG12Packed,
                 [](uint32_t w, uint32_t h) {
                     // Likewise 0xE00 is expected as 0xE0 in the blue channel.
                     return orbel::testing::PackRG12Packed(UniformMosaic(w, h, BayerColour::Blue, 0xE00));
                 },
                 0, 0, 0xE0},
        JpegCase{"RGB8", PixelFormat::RGB8,
                 [](uint32_t w, uint32_t h) {
                     std::vector<uint8_t> rgb;
                     // Three bytes per pixel in R, G, B order.
                     for (size_t i = 0; i < size_t{w} * h; ++i) rgb.insert(rgb.end(), {20, 180, 90});
                     return rgb;
                 },
                 20, 180, 90},
        // 4095 hands the writer 255 in every channel, 15 hands it 0.
        JpegCase{"RGB12Full", PixelFormat::RGB12, [](uint32_t w, uint32_t h) { return SamplesLE(size_t{w} * h * 3, 4095); },
                 255, 255, 255},
        JpegCase{"RGB12BelowOneStep", PixelFormat::RGB12,
                 [](uint32_t w, uint32_t h) { return SamplesLE(size_t{w} * h * 3, 15); }, 0, 0, 0},
        // Values outside the enumeration are written as RGB8.
        JpegCase{"FormatOutsideTheEnumeration", static_cast<PixelFormat>(9),
                 [](uint32_t w, uint32_t h) { return std::vector<uint8_t>(size_t{w} * h * 3, 128); }, 128, 128, 128}),
    [](const ::testing::TestParamInfo<JpegCase>& info) { return std::string(info.param.name); });

// At quality 100 the two extremes must decode with zero error, which is stricter than the
// parameterised cases' tolerance of 6.
TEST(ImageSaveAsJpegRGB12, ExtremesReachTheWriterExactly) {
    TempFolder folder;
    for (auto [sample, expected] : {std::pair<uint16_t, int>{4095, 255}, std::pair<uint16_t, int>{15, 0}}) {
        const Image image = MakeImage(Metadata(16, 16, PixelFormat::RGB12), SamplesLE(16 * 16 * 3, sample));
        image.SaveAsJpeg(folder / "extreme.jpg", 100, false);
        const auto decoded = DecodeJpegFile(folder / "extreme.jpg");
        ASSERT_TRUE(decoded);
        EXPECT_EQ(orbel::testing::MaxColourError(*decoded, expected, expected, expected), 0) << sample;
    }
}

// bytes is how many pixel bytes the image holds; detail is the message tail that follows the
// quoted path.
struct ShortPixels {
    const char* name;
    PixelFormat format;
    uint32_t width, height;
    size_t bytes;
    const char* detail;
};

void PrintTo(const ShortPixels& c, std::ostream* os) { *os << c.name; }

class ImageSaveAsJpegRefusal : public ::testing::TestWithParam<ShortPixels> {
protected:
    TempFolder folder_;
};

// The refusal must come before any file is created, so nothing exists at the path afterwards.
TEST_P(ImageSaveAsJpegRefusal, RefusesWithoutReadingPastThePixels) {
    const auto& c = GetParam();
    const Image image = MakeImage(Metadata(c.width, c.height, c.format), std::vector<uint8_t>(c.bytes, 0x40));
    const auto path = folder_ / "refused.jpg";
    ExpectImageError([&] { image.SaveAsJpeg(path, 90, true); },
                     "Image::SaveAsJpeg: cannot save \"" + path.string() + "\": " + c.detail);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Required sizes: RGB8 4 x 4 x 3 = 48, RGB12 doubles that to 96, BayerRG8 16, BayerRG12 32, and
// packed 3 x 3 = 9 x 1.5 = 13 after rounding down. Format 200 is sized as RGB8, 2 x 2 x 3 = 12. 3
// x 65536 x 65536 = 12884901888 must be computed in 64 bits. Unknown format and zero sides get
// their own messages.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageSaveAsJpegRefusal,
    ::testing::Values(
        ShortPixels{"RGB8", PixelFormat::RGB8, 4, 4, 47,
                    "image holds 47 pixel bytes, its 4 x 4 format 4 needs 48"},
        ShortPixels{"RGB12", PixelFormat::RGB12, 4, 4, 48,
                    "image holds 48 pixel bytes, its 4 x 4 format 5 needs 96"},
        ShortPixels{"BayerRG8", PixelFormat::BayerRG8, 4, 4, 15,
                    "image holds 15 pixel bytes, its 4 x 4 format 1 needs 16"},
        ShortPixels{"BayerRG12", PixelFormat::BayerRG12, 4, 4, 31,
                    "image holds 31 pixel bytes, its 4 x 4 format 2 needs 32"},
        ShortPixels{"BayerRG12Packed", PixelFormat::BayerRG12Packed, 3, 3, 12,
                    "image holds 12 pixel bytes, its 3 x 3 format 3 needs 13"},
        ShortPixels{"NoPixels", PixelFormat::RGB8, 2, 2, 0,
                    "image holds 0 pixel bytes, its 2 x 2 format 4 needs 12"},
        ShortPixels{"OutsideTheEnumeration", static_cast<PixelFormat>(200), 2, 2, 11,
                    "image holds 11 pixel bytes, its 2 x 2 format 200 needs 12"},
        // 3 x 65536 x 65536 wraps to 0 in 32 bits.
        ShortPixels{"SizeBeyond32Bits", PixelFormat::RGB8, 65536, 65536, 3,
                    "image holds 3 pixel bytes, its 65536 x 65536 format 4 needs 12884901888"},
        ShortPixels{"Unknown", PixelFormat::Unknown, 2, 2, 12, "pixel format Unknown cannot be saved"},
        ShortPixels{"ZeroWidth", PixelFormat::RGB8, 0, 2, 12, "image of 0 x 2 pixels has no pixels"},
        ShortPixels{"ZeroHeight", PixelFormat::BayerRG8, 2, 0, 12,
                    "image of 2 x 0 pixels has no pixels"}),
    [](const ::testing::TestParamInfo<ShortPixels>& info) { return std::string(info.param.name); });

// A missing directory makes the JPEG writer fail; this surfaces as UNKNOWN_ERROR rather than
// IMAGE_ERROR, with the writer's text appended after the path.
TEST(ImageSaveAsJpegFailure, WriterErrorIsLoggedAndThrownAsAnSdkException) {
    TempFolder folder;
    orbel::testing::LogCapture log;
    const Image image = MakeImage(Metadata(2, 2, PixelFormat::RGB8), std::vector<uint8_t>(12, 7));
    const auto path = folder / "absent" / "x.jpg";
    try {
        image.SaveAsJpeg(path, 90, true);
        FAIL() << "no exception";
    } catch (const orbel::sdk::Exception& e) {
        EXPECT_EQ(e.GetType(), orbel::sdk::SensorError::UNKNOWN_ERROR);
        EXPECT_NE(std::string(e.what()).find("Extra information: Image::SaveAsJpeg: cannot save \"" + path.string() +
                                             "\": Could not write to file. Failed to open file: No such file or directory"),
                  std::string::npos)
            << e.what();
    }
    // Exactly one INFO record must be logged, carrying the same libjpeg text as a wide string.
    const auto records = log.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first, orbel::sdk::Severity::INFO);
    EXPECT_EQ(records[0].second,
              L"Caught libjpeg runtime error: Could not write to file. Failed to open file: No such file or directory");
}

}  // namespace

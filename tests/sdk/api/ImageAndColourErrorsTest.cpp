// Saving images and colouring clouds fail as the SDK promises: with an
// orbel::sdk::Exception that carries the reason, never another exception type.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <orbel/processing/Colorizer.h>
#include <orbel/sdk/Orbel.h>

namespace {

namespace fs = std::filesystem;
using orbel::sdk::Exception;
using orbel::sdk::SensorError;

// An image read from the serialised form that IImage::Deserialize takes: its header says
// width x height in format, whatever number of pixel bytes follows.
std::unique_ptr<orbel::sdk::IImage> SerialisedImage(uint32_t width, uint32_t height, orbel::sdk::PixelFormat format,
                                                    size_t pixelBytes, uint64_t deviceTime_us = 0) {
    // Builds 64 header bytes followed by pixelBytes bytes of 0x80; the header part is zeroed next,
    // so only the fields written below are non-zero.
    std::vector<uint8_t> bytes(64 + pixelBytes, 0x80);
    std::fill(bytes.begin(), bytes.begin() + 64, 0);
    bytes[0] = 1;
    // Device time goes in bytes 1 to 8, least significant byte first: 1'000'000 µs (0x0F4240) puts
    // 0x40 in byte 1, 0x42 in byte 2 and 0x0F in byte 3.
    for (int i = 0; i < 8; ++i) bytes[1 + i] = static_cast<uint8_t>(deviceTime_us >> (8 * i));
    // Width fills bytes 21 to 24 and height bytes 25 to 28, both least significant byte first; for
    // a width of 65501 (0xFFDD), byte 21 is 0xDD and byte 22 is 0xFF.
    for (int i = 0; i < 4; ++i) {
        bytes[21 + i] = static_cast<uint8_t>(width >> (8 * i));
        bytes[25 + i] = static_cast<uint8_t>(height >> (8 * i));
    }
    // The pixel format is stored as its enum value in a single byte.
    bytes[29] = static_cast<uint8_t>(format);
    auto image = orbel::sdk::CreateImage();
    // The image takes its size and format from this header, so the tests below can build images
    // whose header claims more pixels than the pixelBytes that follow.
    image->Deserialize(bytes);
    return image;
}

// RGB8 takes 3 bytes a pixel, so a 2 x 2 image gets 12 bytes; starting the product from size_t{3}
// keeps 3 x 65501 x 1 = 196503 and larger products in size_t rather than in 32-bit arithmetic.
std::unique_ptr<orbel::sdk::IImage> Rgb8Image(uint32_t width, uint32_t height) {
    return SerialisedImage(width, height, orbel::sdk::PixelFormat::RGB8, size_t{3} * width * height);
}

// Every UNKNOWN_ERROR message checked here starts with this text, followed by "Extra information:
// " and the case's detail.
const std::string kUnknownErrorText = "Exception: An error occurred that is not specifically handled by this SDK. ";

// A cloud of the caller's own that claims more points than any list can hold.
class ClaimingCloud final : public orbel::sdk::IColorizableData {
public:
    // SIZE_MAX with empty coordinate lists, so Colorize must refuse on the count alone; on a
    // 64-bit size_t it prints as 18446744073709551615, the number the expected message names.
    size_t GetPointCount() const override { return SIZE_MAX; }
    const std::vector<float>& GetX() override { return none_; }
    const std::vector<float>& GetY() override { return none_; }
    const std::vector<float>& GetZ() override { return none_; }
    uint64_t GetTimestamp() const override { return 0; }
    uint64_t GetAlternateTimestamp() const override { return 0; }
    // Reaching SetColors fails the test, because the colorizer has to refuse before it colours
    // anything.
    void SetColors(const std::vector<orbel::sdk::RGB>&) override { ADD_FAILURE() << "coloured"; }

private:
    std::vector<float> none_;
};

// One point, one time stamp.
class OnePointCloud final : public orbel::sdk::IColorizableData {
public:
    // Both time stamps return the same value, so the test does not depend on which of the two the
    // colorizer compares.
    explicit OnePointCloud(uint64_t time_us) : time_us_(time_us) {}
    size_t GetPointCount() const override { return 1; }
    const std::vector<float>& GetX() override { return x_; }
    const std::vector<float>& GetY() override { return y_; }
    const std::vector<float>& GetZ() override { return z_; }
    uint64_t GetTimestamp() const override { return time_us_; }
    uint64_t GetAlternateTimestamp() const override { return time_us_; }
    void SetColors(const std::vector<orbel::sdk::RGB>&) override {}

private:
    uint64_t time_us_;
    // One point, straight ahead at z 1000.
    std::vector<float> x_{0}, y_{0}, z_{1000};
};

// Settings left at their defaults colour: a cloud between two images is coloured from the
// nearer. A buffer of no element would keep neither and colour nothing, silently: refused.
TEST(ColorizerSettings, DefaultsColourAndABufferOfNothingIsRefused) {
    using orbel::processing::ColorizerFactory;
    // Default-constructed settings, which are expected to colour a cloud.
    auto colorizer = ColorizerFactory::CreateColorizer({});
    std::vector<bool> reports;
    colorizer->SetCallback([&](std::shared_ptr<orbel::sdk::IColorizableData>, bool coloured) { reports.push_back(coloured); });
    // Images at 1'000'000 and 1'100'000 µs and a cloud at 1'010'000: it lies 10'000 µs from the
    // first image and 90'000 µs from the second, so it is coloured once, from the first, and one
    // true is reported.
    colorizer->PushImage(SerialisedImage(2, 2, orbel::sdk::PixelFormat::RGB8, 12, 1'000'000));
    colorizer->PushImage(SerialisedImage(2, 2, orbel::sdk::PixelFormat::RGB8, 12, 1'100'000));
    colorizer->PushPointCloud(std::make_shared<OnePointCloud>(1'010'000));
    EXPECT_EQ(reports, std::vector<bool>{true});

    orbel::processing::ColorizerSettings none;
    // A buffer size of 0 has to be refused when the colorizer is created, with the reason in the
    // message.
    none.bufferSize = 0;
    try {
        ColorizerFactory::CreateColorizer(none);
        ADD_FAILURE() << "made";
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetType(), SensorError::UNKNOWN_ERROR);
        EXPECT_EQ(std::string(e.what()), kUnknownErrorText + "Extra information: CreateColorizer: a buffer size of 0 "
                                                             "keeps no cloud and no image, so nothing would be coloured");
    }
}

// A QEXT file that cannot be opened is named, with the reason.
TEST(QextFile, OneThatCannotBeOpenedIsNamedWithTheReason) {
    // The process id in the folder name keeps concurrent runs of this test from sharing a folder.
    const fs::path folder = fs::temp_directory_path() / ("orbel-qext-open-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path fifo = folder / "alignment.fifo";
    // mkfifo makes a named pipe: the path exists, but it is not a regular file, which is the third
    // case's reason.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {(folder / "absent.qext").string(), "No such file or directory"},
        {folder.string(), "it is a folder"},
        {fifo.string(), "it is not a regular file"},
    };
    // ReadFromQext reports these failures as std::runtime_error, not as an SDK exception, naming
    // the quoted path and the reason.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        orbel::processing::AlignmentInformation alignment;
        try {
            alignment.ReadFromQext(c.path);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open qext file \"" + c.path + "\": " + c.reason);
        }
    }
    // remove_all also deletes the pipe made above.
    fs::remove_all(folder);
}

TEST(SdkErrors, ImageAndColourFailuresAreSdkExceptionsWithTheirReason) {
    const fs::path folder = fs::temp_directory_path() / ("orbel-jpeg-errors-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto small = Rgb8Image(2, 2);
    // libjpeg's largest side is 65500 pixels.
    const auto wide = Rgb8Image(65501, 1);
    // Passed to Colorize together with the small image; a refusal must come before SetColors is
    // called.
    ClaimingCloud cloud;
    const struct {
        const char* name;
        std::function<void()> act;
        std::string detail;
    } cases[] = {
        {"JPEG into a missing folder", [&] { small->SaveAsJpeg(folder / "absent" / "x.jpg", 90, true); },
         "Image::SaveAsJpeg: cannot save \"" + (folder / "absent" / "x.jpg").string() +
             "\": Could not write to file. Failed to open file: No such file or directory"},
        {"JPEG that libjpeg refuses", [&] { wide->SaveAsJpeg(folder / "wide.jpg", 90, true); },
         "Image::SaveAsJpeg: cannot save \"" + (folder / "wide.jpg").string() +
             "\": Error in libjpeg: Maximum supported image dimension is 65500 pixels"},
        {"colours for more points than a list holds",
         [&] { orbel::processing::ColorizerFactory::CreateColorizerAlgorithm()->Colorize(cloud, *small); },
         "Colorize: a cloud of 18446744073709551615 points needs more colours than a list can hold"},
    };
    // Each case must throw an orbel::sdk::Exception of type UNKNOWN_ERROR whose text is the shared
    // prefix plus the case's detail; any other exception type fails the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.act();
            ADD_FAILURE() << "no failure";
        } catch (const Exception& e) {
            EXPECT_EQ(e.GetType(), SensorError::UNKNOWN_ERROR);
            EXPECT_EQ(std::string(e.what()), kUnknownErrorText + "Extra information: " + c.detail);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not an orbel::sdk::Exception: " << e.what();
        }
    }
    // libjpeg refused the 65501-pixel width, and no partial file was left behind.
    EXPECT_FALSE(fs::exists(folder / "wide.jpg")) << "a refused image leaves no file";
    fs::remove_all(folder);
}

// An image whose header claims more pixels than its bytes hold is refused by the colorizer
// and by SaveAsJpeg alike, on the same check and with the same reason, before either makes
// room for the converted pixels (a thousand million pixels a side would need terabytes).
TEST(SdkErrors, ImagesClaimingMorePixelsThanTheyHoldAreRefusedBeforeAnythingIsMade) {
    using orbel::sdk::PixelFormat;
    const fs::path folder = fs::temp_directory_path() / ("orbel-claims-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const struct {
        uint32_t width, height;
        PixelFormat format;
        const char* reason;
    } cases[] = {
        {20'000, 20'000, PixelFormat::BayerRG8, "image holds 16 pixel bytes, its 20000 x 20000 format 1 needs 400000000"},
        {1'000'000, 1'000'000, PixelFormat::BayerRG12, "image holds 16 pixel bytes, its 1000000 x 1000000 format 2 needs "
                                                       "2000000000000"},
    };
    // One colorizer, built with explicit settings, is reused for both cases.
    auto colorizer = orbel::processing::ColorizerFactory::CreateColorizer({250'000, 25'000, 560});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // Only 16 pixel bytes follow each header: BayerRG8 needs 20000 x 20000 x 1 = 400000000
        // bytes and BayerRG12 needs 1000000 x 1000000 x 2 = 2000000000000, the figures the reasons
        // name.
        std::shared_ptr<orbel::sdk::IImage> image = SerialisedImage(c.width, c.height, c.format, 16);
        try {
            // The colorizer refuses at PushImage, converting nothing.
            colorizer->PushImage(image);
            ADD_FAILURE() << "queued";
        } catch (const Exception& e) {
            EXPECT_EQ(e.GetType(), SensorError::UNKNOWN_ERROR);
            EXPECT_EQ(std::string(e.what()), kUnknownErrorText + "Extra information: Failed to convert image to RGB8: " +
                                                 c.reason);
        }
        const fs::path file = folder / "claim.jpg";
        try {
            // SaveAsJpeg refuses the same image for the same reason, but as IMAGE_ERROR with the
            // "Unspecified error" prefix instead of the unknown-error prefix.
            image->SaveAsJpeg(file, 90, true);
            ADD_FAILURE() << "saved";
        } catch (const Exception& e) {
            EXPECT_EQ(e.GetType(), SensorError::IMAGE_ERROR);
            EXPECT_EQ(std::string(e.what()), "Exception: Unspecified error. Extra information: Image::SaveAsJpeg: cannot "
                                             "save \"" + file.string() + "\": " + c.reason);
        }
        // A refused save leaves no file.
        EXPECT_FALSE(fs::exists(file));
    }
    fs::remove_all(folder);
}

}  // namespace

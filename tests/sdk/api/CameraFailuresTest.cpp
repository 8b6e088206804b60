// What a camera handle tells its caller when the camera cannot do what was asked:
// an output format the SDK cannot deliver, a camera another sensor controls, a
// camera lost while streaming. Each is told, at once, by the call that met it; none
// passes as a success.
#include <gtest/gtest.h>

#include <thread>

#include "sdk/api/CameraSession.h"
#include "support/FakeCamera.h"
#include "support/Threads.h"

namespace {

using namespace std::chrono_literals;
using orbel::sdk::Exception;
using orbel::sdk::ICamera;
using orbel::sdk::PixelFormat;
using orbel::sdk::SensorError;
using orbel::sdk::SensorFactory;
using orbel::testing::CameraSession;
using orbel::testing::ThrownBy;

constexpr int kCode(SensorError code) { return static_cast<int>(code); }

// Raw Bayer output needs no conversion: the camera is set to stream it, whatever
// format it was left in. A format the SDK cannot deliver is refused by the setter,
// which keeps the one set before.
TEST(CameraOutputFormat, BayerRG8IsDeliveredAndUnknownFormatsAreRefused) {
    ORBEL_FAKE_CAMERA_OR_SKIP(fake);
    fake.Configure("Width=64 Height=48 AcquisitionFrameRate=100 PixelFormat=Mono8");
    orbel::testing::WithinDeadline([&] {
        SensorFactory factory;
        for (const auto refused : {PixelFormat::Unknown, static_cast<PixelFormat>(6), static_cast<PixelFormat>(77)}) {
            const auto [code, text] = ThrownBy([&] { factory.SetImageOutputFormat(refused); });
            EXPECT_EQ(code, kCode(SensorError::UNKNOWN_ERROR)) << static_cast<int>(refused) << ": " << text;
            for (const char* accepted : {"BayerRG8", "BayerRG12", "BayerRG12Packed", "RGB8", "RGB12"}) {
                EXPECT_NE(text.find(accepted), std::string::npos) << text;
            }
        }

        CameraSession session(fake, PixelFormat::BayerRG8);
        session.camera->Start(5s);
        ASSERT_TRUE(session.WaitForImages(3));
        session.camera->Stop(5s);
        std::lock_guard lock(session.mutex);
        for (const auto& image : session.kept) {
            EXPECT_EQ(image->GetPixelFormat(), PixelFormat::BayerRG8);
            EXPECT_EQ(image->GetData().size(), 64u * 48);
        }
    });
}

// Two sensors built on one camera: the first controls it, the second may only read.
// The second's writes fail at once and say why; the camera keeps what the first set.
TEST(CameraFailures, ACameraAnotherSensorControlsRefusesWrites) {
    ORBEL_FAKE_CAMERA_OR_SKIP(fake);
    fake.Configure("Width=64 Height=48 AcquisitionFrameRate=100");
    orbel::testing::WithinDeadline([&] {
        CameraSession controller(fake);
        controller.camera->SetExposureTimeUs(10000);
        CameraSession reader(fake);
        ICamera& camera = *reader.camera;
        EXPECT_FALSE(camera.CheckWriteAccess());
        EXPECT_TRUE(controller.camera->CheckWriteAccess());
        const std::pair<const char*, std::function<void()>> writes[] = {
            {"SetExposureTimeUs(5000)", [&] { camera.SetExposureTimeUs(5000); }},
            {"SetExposureTimeUs(0)", [&] { camera.SetExposureTimeUs(0); }},
            {"ResetConfiguration()", [&] { camera.ResetConfiguration(); }},
        };
        for (const auto& [call, run] : writes) {
            const auto [code, text] = ThrownBy(run);
            EXPECT_EQ(code, kCode(SensorError::UNKNOWN_ERROR)) << call << ": " << text;
            EXPECT_NE(text.find("not writable"), std::string::npos) << call << ": " << text;
        }
        EXPECT_EQ(camera.GetExposureTimeUs(), 10000u);
        EXPECT_EQ(controller.camera->GetExposureTimeUs(), 10000u);
        const auto [code, text] = ThrownBy([&] { camera.Start(5s); });
        EXPECT_EQ(code, kCode(SensorError::UNABLE_TO_START)) << text;
        EXPECT_NE(text.find("Failed to start camera: "), std::string::npos) << text;
        EXPECT_FALSE(camera.IsRunning());
    }, 60s);
}

// A camera lost while streaming (unplugged): once the loss is reported, the handle says
// it is not running and every command fails at once with the reason.
TEST(CameraFailures, ALostCameraIsNotRunningAndItsCommandsFailWithTheReason) {
    ORBEL_FAKE_CAMERA_OR_SKIP(fake);
    fake.Configure("Width=64 Height=48 AcquisitionFrameRate=100");
    orbel::testing::WithinDeadline([&] {
        CameraSession session(fake);
        ICamera& camera = *session.camera;
        camera.Start(5s);
        ASSERT_TRUE(session.WaitForImages(1));
        fake.Kill();
        ASSERT_TRUE(session.WaitUntil([&] { return !session.errors.empty(); }, 30s));
        EXPECT_FALSE(camera.IsRunning());
        const std::pair<const char*, std::function<void()>> calls[] = {
            {"Stop", [&] { camera.Stop(5s); }},
            {"Start", [&] { camera.Start(5s); }},
            {"SetExposureTimeUs", [&] { camera.SetExposureTimeUs(5000); }},
            {"GetExposureTimeUs", [&] { camera.GetExposureTimeUs(); }},
            {"ResetConfiguration", [&] { camera.ResetConfiguration(); }},
            {"CheckWriteAccess", [&] { camera.CheckWriteAccess(); }},
        };
        for (const auto& [call, run] : calls) {
            const auto [code, text] = ThrownBy(run);
            EXPECT_EQ(code, kCode(SensorError::NOT_CONNECTED)) << call << ": " << text;
            EXPECT_NE(text.find("stopped answering"), std::string::npos) << call << ": " << text;
        }
        EXPECT_FALSE(camera.IsRunning());
        EXPECT_EQ(camera.GetSerialNumber(), fake.Serial());
        EXPECT_EQ(session.ErrorTexts().size(), 1u);
    }, 90s);
}

}  // namespace

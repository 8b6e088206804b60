// The real program toward a sensor address that nobody answers (mistyped, behind a
// firewall): a termination signal while "Start streaming" is still connecting ends the
// program as promptly as the connect gives up, with 0, and the start's failure is logged.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "gui/e2e/StudioSession.h"
#include "support/UnansweredPort.h"

namespace {

using orbel::testing::Eventually;

class UnansweredSensorEndToEndTest : public orbel::testing::StudioSession {};

TEST_F(UnansweredSensorEndToEndTest, SignalDuringTheStartEndsTheProgramWithZero) {
    orbel::testing::UnansweredPort unanswered;
    WriteSettings([&](orbel::studio::SensorConfig& sensor, orbel::studio::gui::ViewerConfig&) {
        sensor.sensor_port = unanswered.Port();
    });
    StartStudio();
    ASSERT_TRUE(WaitForMainWindow()) << Log();
    ASSERT_TRUE(PressStreamingButton("01-start"));
    ASSERT_TRUE(Eventually([&] { return unanswered.ConnectPending(); })) << "no connect began: " << Log();

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(), 0) << Log();
    const std::string log = Log();
    EXPECT_NE(log.find("Closing: SIGTERM received"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to connect to sensor. (Exception: Failed to connect to the sensor on the provided IP and "
                       "port. Extra information: Connection timed out)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Closing did not finish"), std::string::npos) << log;
}

}  // namespace

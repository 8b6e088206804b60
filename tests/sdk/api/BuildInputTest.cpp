// What the factory refuses before it connects, as a caller meets it: ports and addresses
// that would reach another sensor than the one named, buffer sizes that cannot work; and
// a connect that nobody answers, which gives up after a bounded time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sdk/api/EmulatedSensor.h"
#include "support/Threads.h"
#include "support/UnansweredPort.h"

namespace {

using namespace std::chrono_literals;
using orbel::sdk::Exception;
using orbel::sdk::SensorError;
using orbel::sdk::SensorFactory;

// Each would reach the emulator if taken as the system takes it: a port modulo 65536,
// an empty address as this host, an address cut at its NUL.
TEST(BuildInput, EndpointsThatNameNoSensorAreRefusedBeforeAnyConnect) {
    orbel::emulator::SensorEmulator emulator;
    const int port = emulator.Port();
    const struct {
        const char* name;
        std::string ip;
        int port;
        std::string detail;
    } cases[] = {
        {"first port past the end", "127.0.0.1", 65536, "Port 65536 is outside 1 to 65535"},
        {"port + 65536", "127.0.0.1", port + 65536, "Port " + std::to_string(port + 65536) + " is outside 1 to 65535"},
        {"port + 131072", "127.0.0.1", port + 131072,
         "Port " + std::to_string(port + 131072) + " is outside 1 to 65535"},
        {"port 0", "127.0.0.1", 0, "Port 0 is outside 1 to 65535"},
        {"negative port", "127.0.0.1", port - 65536, "Port " + std::to_string(port - 65536) + " is outside 1 to 65535"},
        {"empty address", "", port, "No sensor address given"},
        {"NUL in the address", std::string("127.0.0.1\0.9", 12), port,
         "The sensor address holds a NUL character after \"127.0.0.1\""},
    };
    SensorFactory factory;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            factory.Build(c.ip, c.port);
            ADD_FAILURE() << "built";
        } catch (const Exception& e) {
            EXPECT_EQ(e.GetType(), SensorError::CONNECTION_FAILED);
            EXPECT_EQ(std::string(e.what()),
                      "Exception: Failed to connect to the sensor on the provided IP and port. Extra information: " +
                          c.detail);
        }
    }
    EXPECT_EQ(emulator.ConnectionCount(), 0u);
}

// The other side of the bound: the last port is a port like any other.
TEST(BuildInput, TheLastPortReachesItsSensor) {
    orbel::emulator::EmulatorOptions options;
    options.port = 65535;
    orbel::emulator::SensorEmulator emulator(options);
    ASSERT_EQ(emulator.Port(), 65535);
    SensorFactory factory;
    std::shared_ptr<orbel::sdk::ISensor> sensor;
    EXPECT_NO_THROW(sensor = factory.Build("127.0.0.1", 65535));
    EXPECT_TRUE(sensor);
    EXPECT_EQ(emulator.ConnectionCount(), 1u);
}

TEST(BuildInput, BufferSizesOutsideTheirRangeAreRefused) {
    using Setter = void (SensorFactory::*)(size_t);
    const Setter clouds = &SensorFactory::SetPointCloudBufferSize;
    const Setter images = &SensorFactory::SetImageBufferSize;
    const struct {
        const char* name;
        Setter set;
        size_t size;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {"SetPointCloudBufferSize", clouds, 1, "1 is outside the accepted range 2 to 65536"},
        {"SetPointCloudBufferSize", clouds, 2, nullptr},
        {"SetPointCloudBufferSize", clouds, 65536, nullptr},
        {"SetPointCloudBufferSize", clouds, 65537, "65537 is outside the accepted range 2 to 65536"},
        {"SetPointCloudBufferSize", clouds, SIZE_MAX / 2,
         "9223372036854775807 is outside the accepted range 2 to 65536"},
        {"SetImageBufferSize", images, 0, "0 is outside the accepted range 1 to 100"},
        {"SetImageBufferSize", images, 1, nullptr},
        {"SetImageBufferSize", images, 100, nullptr},
        {"SetImageBufferSize", images, 101, "101 is outside the accepted range 1 to 100"},
    };
    SensorFactory factory;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "(" + std::to_string(c.size) + ")");
        if (c.refusal == nullptr) {
            EXPECT_NO_THROW((factory.*c.set)(c.size));
            continue;
        }
        try {
            (factory.*c.set)(c.size);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.GetType(), SensorError::UNKNOWN_ERROR);
            EXPECT_EQ(std::string(e.what()),
                      "Exception: An error occurred that is not specifically handled by this SDK. Extra information: " +
                          std::string(c.name) + ": " + c.refusal);
        }
    }
}

// The kernel alone would retry the SYN for over two minutes; the status request's 5 s
// bound the connect as well.
TEST(BuildInput, UnansweredConnectGivesUpAfterFiveSeconds) {
    orbel::testing::UnansweredPort unanswered;
    const size_t threadsBefore = orbel::testing::ThreadCount();
    SensorFactory factory;
    const auto start = std::chrono::steady_clock::now();
    try {
        factory.Build("127.0.0.1", unanswered.Port());
        ADD_FAILURE() << "built";
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetType(), SensorError::CONNECTION_FAILED);
        EXPECT_STREQ(e.what(), "Exception: Failed to connect to the sensor on the provided IP and port. Extra "
                               "information: Connection timed out");
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 4900ms);
    EXPECT_LT(waited, 20s);
    EXPECT_LE(orbel::testing::ThreadCount(), threadsBefore);
}

}  // namespace

// What the orbel-sensor-emulator program's arguments ask for: a text to print and leave,
// the options to run with, or a usage error with its reason.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <orbel/emulator/CommandLine.h>

namespace orbel::emulator::testing {
namespace {

CommandLine Parse(const std::vector<const char*>& arguments) {
    return ParseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

TEST(EmulatorCommandLine, HelpAndVersionPrintTheirOwnText) {
    const std::regex versionLine(R"(orbel-sensor-emulator [0-9]+\.[0-9]+\.[0-9]+\n)");
    struct Case {
        std::vector<const char*> arguments;
        bool version;  // the version line; otherwise the usage text
    };
    const Case cases[] = {
        {{"--help"}, false},
        {{"-h"}, false},
        {{"--version"}, true},
        {{"--port", "0", "--version"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const CommandLine line = Parse(c.arguments);
        EXPECT_FALSE(line.options);
        if (c.version) {
            EXPECT_TRUE(std::regex_match(line.text, versionLine)) << line.text;
        } else {
            EXPECT_EQ(line.text, UsageText());
        }
    }
}

TEST(EmulatorCommandLine, OptionsOrTheReasonTheyAreRefused) {
    struct Case {
        std::vector<const char*> arguments;
        const char* refused = nullptr;  // the start of the reason, when refused
        // What is asked for, when accepted.
        uint16_t port = 4000;
        double framesPerSecond = 20;
        uint32_t serialNumber = 0x03023112;
        int64_t timestampOffset_us = 0;
        uint32_t pointsPerLine = 192;
        PointType pointType = PointType::Extended;
    };
    const Case cases[] = {
        {{}},
        {{"--port=0", "--rate", "5"}, nullptr, 0, 5},
        // The documented default, above 16 bits, and the offset that scripts/run passes.
        {{"--serial", "0x03023112", "--timestamp-offset", "-37000000"}, nullptr, 4000, 20, 0x03023112, -37'000'000},
        {{"--serial=70000"}, nullptr, 4000, 20, 70000},
        // The largest value of each is taken; one past it is not.
        {{"--port", "65535"}, nullptr, 65535},
        {{"--port", "65536"}, "invalid value for --port: \"65536\""},
        {.arguments = {"--points", "16384"}, .pointsPerLine = 16384},
        {.arguments = {"--serial", "0xFFFFFFFF"}, .serialNumber = 0xFFFFFFFF},
        {.arguments = {"--type", "0x60"}, .pointType = PointType::Basic},
        // A byte's largest value passes the range and is refused as a point type; above a
        // byte it must not wrap onto one.
        {{"--type", "0xFF"}, "--type must be 0x60, 0x66 or 0x6F"},
        {{"--type", "0x160"}, "invalid value for --type: \"0x160\""},
        {{"--bind", "0.0.0.0"}, "--bind accepts 127.0.0.1 only"},
        {{"--points", "16385"}, "invalid value for --points: \"16385\""},
        {{"--rate", "0"}, "invalid value for --rate: \"0\""},
        {{"--serial", "0x100000000"}, "invalid value for --serial: \"0x100000000\""},
        {{"--port"}, "--port needs a value"},
    };
    for (const auto& c : cases) {
        std::string arguments;
        for (const char* argument : c.arguments) arguments += std::string(argument) + " ";
        SCOPED_TRACE(arguments);
        if (c.refused) {
            try {
                Parse(c.arguments);
                ADD_FAILURE() << "accepted";
            } catch (const UsageError& e) {
                EXPECT_EQ(std::string(e.what()).rfind(c.refused, 0), 0u) << e.what();
            }
            continue;
        }
        const CommandLine line = Parse(c.arguments);
        ASSERT_TRUE(line.options);
        EXPECT_TRUE(line.text.empty());
        EXPECT_EQ(line.options->port, c.port);
        EXPECT_EQ(line.options->bindAddress, "127.0.0.1");
        EXPECT_EQ(line.options->framesPerSecond, c.framesPerSecond);
        EXPECT_EQ(line.options->serialNumber, c.serialNumber);
        EXPECT_EQ(line.options->timestampOffset_us, c.timestampOffset_us);
        EXPECT_EQ(line.options->pointsPerLine, c.pointsPerLine);
        EXPECT_EQ(line.options->pointType, c.pointType);
    }
}

}  // namespace
}  // namespace orbel::emulator::testing

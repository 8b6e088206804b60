// The emulator's point-cloud stream, bursts, large volumes and flood, decoded by the
// test client and read at the payload's documented offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <orbel/emulator/CommandLine.h>

#include "EmulatorFixture.h"

namespace orbel::emulator::testing {
namespace {

// Bytes per point for each point type: 26 for 0x60, 29 for 0x66, and 69 for any other value, so
// the test's 0x6F lines take 69.
size_t PerPoint(uint8_t type) { return type == 0x60 ? 26 : type == 0x66 ? 29 : 69; }

// Checks one line payload against the format; returns its point count.
void ExpectWellFormedLine(const std::vector<uint8_t>& p, uint32_t points, uint8_t type) {
    // The payload is a 265-byte head plus the points, e.g. 192 points of type 0x6F give 265 + 192
    // * 69 = 13513 bytes. A fatal assertion here ends only this helper, not the calling test.
    ASSERT_EQ(p.size(), 265 + points * PerPoint(type));
    EXPECT_EQ(p[3], 16);
    EXPECT_EQ(p[255], 1);
    EXPECT_EQ(U32(p, 256), points);
    EXPECT_EQ(p[264], type);
    // The points are stored as arrays one after another, each n floats long: distances at 265,
    // then x at 265 + 4n, y at 265 + 8n and z at 265 + 12n.
    const size_t n = points;
    for (size_t i = 0; i < n; ++i) {
        const double d = F32(p, 265 + 4 * i);
        const double x = F32(p, 265 + 4 * n + 4 * i);
        const double y = F32(p, 265 + 8 * n + 4 * i);
        const double z = F32(p, 265 + 12 * n + 4 * i);
        // The tolerance is relative, e.g. a point 4000 mm away may be off by 4 mm from the length
        // of its x, y, z vector.
        ASSERT_NEAR(d, std::sqrt(x * x + y * y + z * z), 1e-3 * d) << "point " << i;
        ASSERT_GT(d, 500.0);
        ASSERT_LT(d, 12'000.0);  // inside the room
        ASSERT_GT(x, 0.0);       // in front of the sensor
    }
}

struct StreamCase {
    uint8_t type;
    uint32_t points;
};
// gtest calls this to name a parameter in failure output, e.g. "type 111, 7 points".
void PrintTo(const StreamCase& c, std::ostream* os) { *os << "type " << int{c.type} << ", " << c.points << " points"; }

class EmulatorStream : public EmulatorFixture, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(EmulatorStream, StreamsWholeFramesOfFiftySixOrderedLines) {
    EmulatorOptions options;
    options.pointType = static_cast<PointType>(GetParam().type);
    options.pointsPerLine = GetParam().points;
    Connect(options);
    const uint64_t before_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();

    client->SendCommand(ids::kStart);
    ASSERT_TRUE(client->NextWithId(ids::kStarted).has_value());
    std::vector<DecodedFrame> lines;
    // Two whole frames of 56 lines each, so the frame number must step exactly once within the
    // run.
    while (lines.size() < 2 * 56) {
        auto line = client->NextWithId(ids::kPointCloud);
        ASSERT_TRUE(line.has_value()) << "after " << lines.size() << " lines";
        lines.push_back(std::move(*line));
    }
    client->SendCommand(ids::kStop);

    const uint32_t firstFrame = U32(lines[0].payload, 12);
    uint64_t lastTimestamp = 0;
    uint64_t lastAlternate = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<uint8_t>& p = lines[i].payload;
        ExpectWellFormedLine(p, GetParam().points, GetParam().type);
        EXPECT_EQ(U32(p, 12), firstFrame + i / 56) << "line " << i;
        // Byte 17 is the line's place within its frame, from 0 to 55.
        EXPECT_EQ(p[17], i % 56) << "line " << i;
        // The main (27) and alternate (19) time stamps must rise strictly from line to line. Both
        // start at 0, so the first line only has to carry a nonzero stamp.
        EXPECT_GT(U64(p, 27), lastTimestamp) << "line " << i;
        EXPECT_GT(U64(p, 19), lastAlternate) << "line " << i;
        // before_us comes from steady_clock, the same clock as this send time, so the two can be
        // compared.
        EXPECT_GE(U64(p, 43), before_us);  // the steady-clock send time
        lastTimestamp = U64(p, 27);
        lastAlternate = U64(p, 19);
    }

    // The stream has ended once 0x5002 arrives: nothing streamed follows it.
    for (;;) {
        const auto frame = client->Next();
        ASSERT_TRUE(frame.has_value());
        if (frame->id == ids::kStopped) break;
        ASSERT_EQ(frame->id, ids::kPointCloud);
    }
    // The status reply must be the very next frame, which shows that no streamed line follows
    // 0x5002.
    client->SendCommand(ids::kStatusRequest);
    const auto status = client->Next();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->id, ids::kStatusResponse);
    // These are lower bounds because lines sent after the 112 that were read, and before the stop,
    // are counted too.
    EXPECT_GE(emulator->StreamedFrames(), 2u);
    EXPECT_GE(emulator->StreamedMessages(), 112u);
    EXPECT_GE(emulator->LastStreamedFrameNumber().value_or(0), firstFrame + 1);
}

INSTANTIATE_TEST_SUITE_P(Types, EmulatorStream,
                         ::testing::Values(StreamCase{0x60, 192}, StreamCase{0x66, 192}, StreamCase{0x6F, 192},
                                           StreamCase{0x6F, 7}),
                         [](const auto& info) {
                             char name[32];
                             // Parameter names may hold only letters, digits and underscores, e.g.
                             // "Type6F_192Points", which fits easily in 32 bytes.
                             std::snprintf(name, sizeof name, "Type%02X_%uPoints", info.param.type, info.param.points);
                             return std::string(name);
                         });

// The main time stamp follows the wall clock shifted by the configured offset, so that
// the emulator can share a clock with a camera that runs apart from the wall clock; the
// alternate time stamp stays the time since the emulator started, whatever the offset.
using EmulatorClock = EmulatorFixture;

int64_t WallMicros() {
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

TEST_F(EmulatorClock, MainTimestampIsTheWallClockShiftedByTheOffset) {
    // Zero, 37 seconds back and one hour ahead.
    for (const int64_t offset_us : {int64_t{0}, int64_t{-37'000'000}, int64_t{3'600'000'000}}) {
        EmulatorOptions options;
        options.timestampOffset_us = offset_us;
        // Taken before Connect, so that together with after_us it brackets the moment the first
        // line was stamped.
        const int64_t before_us = WallMicros();
        Connect(options);
        client->SendCommand(ids::kStart);
        ASSERT_TRUE(client->NextWithId(ids::kStarted).has_value()) << offset_us;
        const auto line = client->NextWithId(ids::kPointCloud);
        ASSERT_TRUE(line.has_value()) << offset_us;
        const int64_t after_us = WallMicros();
        const auto main_us = static_cast<int64_t>(U64(line->payload, 27));
        const auto alternate_us = static_cast<int64_t>(U64(line->payload, 19));
        EXPECT_GE(main_us, before_us + offset_us) << offset_us;
        EXPECT_LE(main_us, after_us + offset_us) << offset_us;
        EXPECT_GE(alternate_us, 0) << offset_us;
        // The emulator starts after before_us, so its time since start cannot exceed the time this
        // test measured.
        EXPECT_LE(alternate_us, after_us - before_us) << offset_us;
        // Both objects are dropped so that the next Connect builds a new emulator with the next
        // offset.
        client.reset();
        emulator.reset();
    }

    EmulatorOptions beforeEpoch;
    // Wall clock plus this offset lies one second before the epoch. The constructor refuses it
    // rather than produce a negative main stamp.
    beforeEpoch.timestampOffset_us = -WallMicros() - 1'000'000;
    EXPECT_THROW(SensorEmulator{beforeEpoch}, std::invalid_argument);
}

// The program's rate and offset reach the stream. Lines are stamped with the time they were
// due, not the time they left, so their spacing is the rate's whatever the test's speed (a line
// late by more than a frame only widens one gap).
TEST_F(EmulatorClock, TheProgramsRateAndOffsetReachTheStream) {
    // There is no program-name entry, and the count of 6 passed below matches the array.
    const char* arguments[] = {"--port", "0", "--rate", "5", "--timestamp-offset", "-37000000"};
    const CommandLine line = ParseCommandLine(6, arguments);
    ASSERT_TRUE(line.options);
    const int64_t before_us = WallMicros();
    Connect(*line.options);
    client->SendCommand(ids::kStart);
    ASSERT_TRUE(client->NextWithId(ids::kStarted).has_value());
    std::vector<std::vector<uint8_t>> lines;
    while (lines.size() < 6) {
        auto streamed = client->NextWithId(ids::kPointCloud);
        ASSERT_TRUE(streamed.has_value()) << "after " << lines.size() << " lines";
        lines.push_back(std::move(streamed->payload));
    }
    const int64_t after_us = WallMicros();

    // The smallest gap is taken rather than the average, because a late line only widens the gap
    // before it. At 5 frames of 56 lines, lines are due every 1e6 / 280 ≈ 3571.4 µs.
    uint64_t closest_us = UINT64_MAX;
    for (size_t i = 1; i < lines.size(); ++i) {
        closest_us = std::min(closest_us, U64(lines[i], 19) - U64(lines[i - 1], 19));
    }
    EXPECT_NEAR(static_cast<double>(closest_us), 1e6 / (5 * 56), 1.0) << "not 5 frames of 56 lines a second";
    const auto main_us = static_cast<int64_t>(U64(lines[0], 27));
    // The main stamp is the wall clock moved 37 seconds back.
    EXPECT_GE(main_us, before_us - 37'000'000);
    EXPECT_LE(main_us, after_us - 37'000'000);
}

TEST(PointCloudGenerator, SeesTheBoxWhereItStands) {
    // Nine points per line, so the x array starts at 265 + 4 * 9.
    PointCloudGenerator generator(9, PointType::Basic);
    // Line 40 looks 9 degrees down, below the box's top; point 4 looks straight ahead.
    auto straightAheadX = [&](uint32_t frame) {
        LineStamp stamp;
        stamp.frameNumber = frame;
        stamp.lineIndex = 40;
        const std::vector<uint8_t> p = generator.MakeLine(stamp);
        // Point 4 of the x array: 265 + 36 + 16 = offset 317.
        return F32(p, 265 + 4 * 9 + 4 * 4);
    };
    // At frame 50 the box is centred at Y = 0, straight ahead. At frame 0 it is more than a metre
    // to the side.
    ASSERT_EQ(PointCloudGenerator::BoxCentreY_mm(50), 0.0);
    EXPECT_NEAR(straightAheadX(50), 4000.0, 1.0);  // the box's front face
    ASSERT_GT(std::abs(PointCloudGenerator::BoxCentreY_mm(0)), 1000.0);
    EXPECT_GT(straightAheadX(0), 4500.0);  // the box has moved aside: the floor, further away
}

using EmulatorVolume = EmulatorFixture;

TEST_F(EmulatorVolume, BurstSendsConsecutiveLinesAtOnce) {
    Connect();
    // The burst is sent without a start command, so exactly these 300 lines arrive.
    ASSERT_TRUE(emulator->SendPointCloudBurst(300));
    uint64_t first = 0;
    for (uint64_t i = 0; i < 300; ++i) {
        const auto line = client->NextWithId(ids::kPointCloud);
        ASSERT_TRUE(line.has_value()) << i;
        const uint64_t sequence = uint64_t{U32(line->payload, 12)} * 56 + line->payload[17];
        if (i == 0) first = sequence;
        ASSERT_EQ(sequence, first + i);
    }
    EXPECT_EQ(emulator->StreamedMessages(), 300u);
}

TEST_F(EmulatorVolume, LargeFramesPassTenMebibytesIntact) {
    Connect();
    // 11 MiB = 11,534,336 bytes. The loop below stops once it has received 10 MiB of payload.
    constexpr uint64_t kTotal = 11u << 20;
    ASSERT_TRUE(emulator->SendLargeFrames(kTotal));
    uint64_t payloadBytes = 0;
    while (payloadBytes < kTotal - (1u << 20)) {
        // A ten-second wait for each frame.
        const auto frame = client->Next(10s);
        ASSERT_TRUE(frame.has_value());
        ASSERT_TRUE(frame->Valid());
        ASSERT_EQ(frame->id, ids::kUnhandledData);
        payloadBytes += frame->payload.size();
    }
    // With the point-cloud id every large frame is a valid line.
    ASSERT_TRUE(emulator->SendLargeFrames(600'000, 300'000, ids::kPointCloud));
    for (int i = 0; i < 2; ++i) {
        const auto line = client->NextWithId(ids::kPointCloud, 10s);
        ASSERT_TRUE(line.has_value());
        const uint32_t points = U32(line->payload, 256);
        // The most 69-byte points that fit after the 265-byte head: (300000 − 265) / 69 = 4343
        // with integer division.
        EXPECT_EQ(points, (300'000 - 265) / 69);
        ExpectWellFormedLine(line->payload, points, 0x6F);
    }
}

TEST_F(EmulatorVolume, FloodSendsValidRestampedLines) {
    EmulatorOptions options;
    options.pointsPerLine = 64;
    Connect(options);
    ASSERT_TRUE(emulator->StartFlood());
    uint32_t firstCounter = 0;
    uint32_t firstFrame = 0;
    for (uint32_t i = 0; i < 3 * 56; ++i) {
        const auto line = client->Next();
        ASSERT_TRUE(line.has_value());
        ASSERT_TRUE(line->Valid()) << i;
        ASSERT_EQ(line->id, ids::kPointCloud);
        if (i == 0) {
            firstCounter = line->counter;
            firstFrame = U32(line->payload, 12);
        }
        // The frame counter rises by one per message, with no gap, across the whole flood.
        EXPECT_EQ(line->counter, firstCounter + i);
        EXPECT_EQ(U32(line->payload, 12), firstFrame + i / 56);
        EXPECT_EQ(line->payload[17], i % 56);
        // The full layout is checked on the first line of each frame, 3 lines out of 168.
        if (i % 56 == 0) ExpectWellFormedLine(line->payload, 64, 0x6F);
    }
    emulator->StopFlood();
    const FloodStats stats = emulator->GetFloodStats();
    EXPECT_GE(stats.messages, 3u * 56);
    // Each message carries at least 265 + 64 * 69 + 32 = 4713 bytes.
    EXPECT_GE(stats.bytes, stats.messages * (265 + 64 * 69 + 32));
}

}  // namespace
}  // namespace orbel::emulator::testing

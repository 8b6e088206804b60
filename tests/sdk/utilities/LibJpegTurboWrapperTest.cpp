// The JPEG writer: rows per libjpeg call, sampling factors and colours read
// back from the written file, the open failure, and that no failed write
// leaves a file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/utilities/JpegTestFile.h"
#include "support/LogCapture.h"
#include "utilities/LibJpegTurboWrapper.h"

namespace {

using orbel::testing::DecodeJpegFile;
using orbel::testing::TempFolder;
using orbel::utilities::LibJpegTurboWrapper;
using orbel::utilities::RGB8Image;

std::vector<uint8_t> SolidRGB(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t{width} * height * 3);
    for (size_t i = 0; i < size_t{width} * height; ++i) rgb.insert(rgb.end(), {r, g, b});
    return rgb;
}

std::vector<uint8_t> NoiseRGB(uint32_t width, uint32_t height) {
    std::mt19937 random(7);
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    for (auto& v : rgb) v = static_cast<uint8_t>(random());
    return rgb;
}

TEST(LibJpegTurboWrapper, RowsPerWriteCall) {
    const std::pair<uint32_t, uint32_t> cases[] = {{2160, 1080}, {1080, 1080}, {0, 1080},  {1200, 16},
                                                   {1201, 1},    {600, 8},     {1024, 1024}, {3072, 1024},
                                                   {2, 2},       {1, 1},       {3, 1}};
    for (const auto& [height, rows] : cases) {
        EXPECT_EQ(LibJpegTurboWrapper::RowsPerWriteCall(height), rows) << "height " << height;
    }
}

// From here on this process's close() of `fd` fails with `error`, the descriptor left open.
void FailCloseOf(int fd, int error) {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(fd), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        ::_exit(5);
    }
}

class JpegWrite : public ::testing::Test {
protected:
    TempFolder folder_;
};

TEST_F(JpegWrite, SamplingFollowsSubsampleAndColoursSurvive) {
    // 1201 rows go one per call, 1200 sixteen per call: both must reach the file whole.
    for (uint32_t height : {48u, 1201u}) {
        const uint32_t width = 40;
        const auto rgb = SolidRGB(width, height, 200, 30, 90);
        for (bool subsample : {false, true}) {
            SCOPED_TRACE("height " + std::to_string(height) + " subsample " + std::to_string(subsample));
            const auto path = folder_ / "out.jpg";
            EXPECT_TRUE(LibJpegTurboWrapper::SaveImageAsRGB8({width, height, rgb.data()}, path, 90, subsample));
            const auto decoded = DecodeJpegFile(path);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->width, width);
            EXPECT_EQ(decoded->height, height);
            ASSERT_EQ(decoded->components, 3);
            const int luma = subsample ? 2 : 1;
            EXPECT_EQ(decoded->sampling, (std::vector<std::pair<int, int>>{{luma, luma}, {1, 1}, {1, 1}}));
            EXPECT_LE(orbel::testing::MaxColourError(*decoded, 200, 30, 90), 4);
        }
    }
}

TEST_F(JpegWrite, RowsKeepTheirOrder) {
    // Top half red, bottom half blue, over several write calls (600 rows: 8 per call).
    const uint32_t width = 16, height = 600;
    std::vector<uint8_t> rgb = SolidRGB(width, height / 2, 250, 0, 0);
    const auto blue = SolidRGB(width, height / 2, 0, 0, 250);
    rgb.insert(rgb.end(), blue.begin(), blue.end());
    const auto path = folder_ / "halves.jpg";
    LibJpegTurboWrapper::SaveImageAsRGB8({width, height, rgb.data()}, path, 95, false);
    const auto decoded = DecodeJpegFile(path);
    ASSERT_TRUE(decoded);
    const uint8_t* top = &decoded->rgb[(size_t{10} * width) * 3];
    const uint8_t* bottom = &decoded->rgb[(size_t{590} * width) * 3];
    EXPECT_GT(top[0], 240);
    EXPECT_LT(top[2], 10);
    EXPECT_LT(bottom[0], 10);
    EXPECT_GT(bottom[2], 240);
}

TEST_F(JpegWrite, QualityReachesTheEncoder) {
    const auto rgb = NoiseRGB(64, 64);
    const auto low = folder_ / "low.jpg";
    const auto high = folder_ / "high.jpg";
    LibJpegTurboWrapper::SaveImageAsRGB8({64, 64, rgb.data()}, low, 10, true);
    LibJpegTurboWrapper::SaveImageAsRGB8({64, 64, rgb.data()}, high, 95, true);
    EXPECT_LT(std::filesystem::file_size(low) * 2, std::filesystem::file_size(high));
}

TEST_F(JpegWrite, NonAsciiPathIsOpenedAsItsNativeName) {
    const auto rgb = SolidRGB(8, 8, 1, 2, 3);
    const auto path = folder_ / std::filesystem::path(u8"bild_\u00e4\u4e2d.jpg");
    LibJpegTurboWrapper::SaveImageAsRGB8({8, 8, rgb.data()}, path, 90, true);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST_F(JpegWrite, MissingFolderThrowsAndWritesNothing) {
    const auto rgb = SolidRGB(8, 8, 1, 2, 3);
    const auto path = folder_ / "absent" / "out.jpg";
    try {
        LibJpegTurboWrapper::SaveImageAsRGB8({8, 8, rgb.data()}, path, 90, true);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not write to file. Failed to open file: No such file or directory");
    }
    EXPECT_FALSE(std::filesystem::exists(folder_ / "absent"));
}

TEST_F(JpegWrite, LibjpegErrorIsLoggedThrownAndLeavesNoFile) {
    orbel::testing::LogCapture log;
    const auto rgb = SolidRGB(8, 8, 1, 2, 3);
    const auto path = folder_ / "empty.jpg";
    try {
        // libjpeg refuses an image without rows once the file is open.
        LibJpegTurboWrapper::SaveImageAsRGB8({8, 0, rgb.data()}, path, 90, true);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Error in libjpeg: Empty JPEG image", 0), 0u) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    const auto records = log.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first, orbel::sdk::Severity::ERROR);
    EXPECT_EQ(records[0].second.rfind(L"Error in libJpeg.Empty JPEG image", 0), 0u) << records[0].second;
}

// A write that fails half-way (here: the file-size limit) must not leave the
// partial file. Runs in a child process so the limit stays there.
TEST_F(JpegWrite, FailedWriteHalfWayLeavesNoPartialFile) {
    const auto rgb = NoiseRGB(256, 256);
    const auto path = folder_ / "partial.jpg";
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int code = 0;
        try {
            LibJpegTurboWrapper::SaveImageAsRGB8({256, 256, rgb.data()}, path, 95, false);
            code = 2;  // the limit did not bite
        } catch (const std::runtime_error& e) {
            // libjpeg's own write, or the close that flushes the rest; either way with the system's reason.
            const std::string text = e.what();
            const std::string reason = ": File too large";
            code = text.rfind("Error in libjpeg: ", 0) == 0 && text.size() > reason.size() &&
                           text.compare(text.size() - reason.size(), reason.size(), reason) == 0
                       ? 0
                       : 3;
        }
        if (code == 0 && std::filesystem::exists(path)) code = 4;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: write succeeded, 3: other error, 4: partial file left";
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Some file systems (network ones) report at the close what they could not store, after
// every write and flush went through. Such a failure must still name the system's reason.
// Runs in a child process: the filter that fails the close cannot be taken back.
TEST_F(JpegWrite, FailedCloseNamesTheSystemsReasonAndLeavesNoFile) {
    const auto rgb = SolidRGB(8, 8, 1, 2, 3);
    const auto path = folder_ / "closed.jpg";
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::close(pipe[0]);
        // The writer's file gets the lowest free descriptor: this one.
        const int probe = ::open("/dev/null", O_RDONLY);
        ::close(probe);
        FailCloseOf(probe, EIO);
        std::string outcome = "no exception";
        try {
            LibJpegTurboWrapper::SaveImageAsRGB8({8, 8, rgb.data()}, path, 90, true);
        } catch (const std::runtime_error& e) {
            outcome = e.what();
        }
        const bool written = ::write(pipe[1], outcome.data(), outcome.size()) == static_cast<ssize_t>(outcome.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe[1]);
    std::string outcome;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, size_t(got));
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "5: the close could not be made to fail";
    EXPECT_EQ(outcome, "Error in libjpeg: Closing the file failed: Input/output error");
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace

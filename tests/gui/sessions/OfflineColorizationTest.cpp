// Offline colorization of a session made by the test: every point takes the colour of its
// pixel in the right image, in time-stamp mode and with a sync file; the sync file's
// reading, and sync paths that name no file or something else; the progress figures; the
// runs that end early and why; outputs that never replace an input or each other; a failed
// write; the share of points that got a colour and how it is told; memory bounded on 1,000
// frames.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "gui/app/ProgramLogCapture.h"
#include "gui/sessions/ColorizationSession.h"
#include "sessions/ColorizationAdapters.h"
#include "sessions/ColorizerSDK.h"
#include "sessions/OfflinePlayer.h"
#include "sessions/PlyFile.h"

namespace {

using orbel::studio::ColorizeOutcome;
using orbel::studio::ColorizerSDK;
using orbel::studio::QpcFrameColorizable;
using orbel::studio::SyncPair;
using orbel::testing::ColorizationSession;
using orbel::testing::Pixel;
using orbel::testing::ProgramLogCapture;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks that every point of a written frame has its pixel's colour in `image`, and that
// every line kept its own metadata (index, time stamps) as the session wrote it.
void ExpectColouredFrom(const fs::path& written, const fs::path& image, uint32_t frame, uint64_t time_us,
                        uint32_t points = 4) {
    // Read throws on a file it cannot parse, so the throw is caught here and reported with the
    // path.
    std::unique_ptr<QpcFrameColorizable> read;
    ASSERT_NO_THROW(read = QpcFrameColorizable::Read(written)) << written;
    ASSERT_EQ(read->Lines().size(), 56u);
    for (uint32_t l = 0; l < 56; ++l) {
        auto& line = *read->Lines()[l];
        EXPECT_EQ(line.GetMetadata().lineIndex, l);
        EXPECT_EQ(line.GetMetadata().frameNumber, frame);
        // The session writes each line's time stamp as the frame's time plus the line index, and
        // the alternate one as 7000 plus the index.
        EXPECT_EQ(line.GetTimestamp(), time_us + l) << "line " << l << " of " << written;
        EXPECT_EQ(line.GetAlternateTimestamp(), 7000u + l);
        const auto& colours = line.GetColors();
        ASSERT_EQ(colours.size(), points);
        for (uint32_t p = 0; p < points; ++p) {
            // The expected colour comes from decoding the same JPEG at that point's pixel, so JPEG
            // loss does not affect the comparison.
            const auto expected = ColorizationSession::DecodedColour(image, ColorizationSession::PixelOf(l, p));
            EXPECT_EQ((std::array<uint8_t, 3>{colours[p].r, colours[p].g, colours[p].b}), expected)
                << written << " line " << l << " point " << p;
        }
    }
}

// Each test gets a new ColorizationSession under root_, and `log` captures everything logged for
// the whole test.
class OfflineColorization : public orbel::testing::ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        session = std::make_unique<ColorizationSession>(root_);
    }

    // Uses the SDK passed in or a default one built here; the callback asserts a total of 100 on
    // every call, so `progress` holds percentages, cleared per run.
    ColorizeOutcome Run(const fs::path& sync = {}, ColorizerSDK* sdk = nullptr) {
        ColorizerSDK own;
        ColorizerSDK& colorizer = sdk ? *sdk : own;
        progress.clear();
        return colorizer.Colorize(session->clouds, session->images, session->qext, sync, session->output,
                                  [this](size_t done, size_t total) {
                                      EXPECT_EQ(total, 100u);
                                      progress.push_back(done);
                                  });
    }

    std::set<std::string> Outputs() const {
        std::set<std::string> names;
        std::error_code error;
        // The error_code overload makes a missing output folder give an empty set instead of
        // throwing.
        for (const auto& entry : fs::directory_iterator(session->output, error)) names.insert(entry.path().filename());
        return names;
    }

    ProgramLogCapture log;
    std::unique_ptr<ColorizationSession> session;
    std::vector<size_t> progress;
};

TEST_F(OfflineColorization, TimeStampsColourEveryPointFromTheNearestImage) {
    std::vector<fs::path> images;
    for (uint32_t f = 0; f < 5; ++f) {
        // Frames are 100 ms apart. Frame f's image at +30 ms is nearer than its decoy at +60 ms,
        // and frame f+1 is 40 ms after that decoy but only 30 ms before its own image, so each
        // frame must pick its own image.
        session->AddFrame(f + 1, 1'000'000 + 100'000 * f);
        // Images 30 ms after their frame, and decoys 60 ms after it (40 ms before the next).
        images.push_back(session->AddImage(f, 1'030'000 + 100'000 * f, static_cast<uint8_t>(20 + 40 * f)));
        session->AddImage(100 + f, 1'060'000 + 100'000 * f, 250);
    }
    EXPECT_EQ(Run(), ColorizeOutcome::Completed);
    EXPECT_TRUE(log.Contains("[Colorizer] Timestamp colorization completed: 5 frames coloured (100 % of their points got a colour)", spdlog::level::info));
    ASSERT_EQ(Outputs().size(), 5u);
    for (uint32_t f = 0; f < 5; ++f) {
        ExpectColouredFrom(session->output / ColorizationSession::FrameName(f + 1), images[f], f + 1,
                           1'000'000 + 100'000 * f);
    }
    EXPECT_EQ(progress.back(), 100u);
    // Progress only rises and ends at 100.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(OfflineColorization, SyncFileColoursEachFrameFromItsImageAndDecodesEachImageOnce) {
    // Image a has id 11 and image b id 12; the sync file pairs frames 1 and 3 with b and frame 2
    // with a.
    const fs::path a = session->AddImage(11, 5'000'000, 60);
    const fs::path b = session->AddImage(12, 9'000'000, 200);
    session->AddFrame(1, 1'000'000);
    session->AddFrame(2, 2'000'000);
    session->AddFrame(3, 3'000'000);
    const fs::path sync = session->clouds.parent_path() / "sync.txt";
    // The header line, a CRLF ending and words after the two ids must all be tolerated.
    orbel::testing::WriteText(sync, "cloud image\n1 12\r\n2 11 trailing words\n3 12\n");

    std::map<fs::path, int> decodes;
    // The loader counts how often each path is decoded while still decoding for real.
    ColorizerSDK sdk([&](const fs::path& path) {
        ++decodes[path];
        return orbel::studio::LoadCameraImage(path);
    });
    EXPECT_EQ(Run(sync, &sdk), ColorizeOutcome::Completed);
    EXPECT_TRUE(log.Contains("[Colorizer] Sync colorization completed: 3 frames coloured (100 % of their points got a colour)", spdlog::level::info));
    ExpectColouredFrom(session->output / ColorizationSession::FrameName(1), b, 1, 1'000'000);
    ExpectColouredFrom(session->output / ColorizationSession::FrameName(2), a, 2, 2'000'000);
    ExpectColouredFrom(session->output / ColorizationSession::FrameName(3), b, 3, 3'000'000);
    // b serves two frames yet is decoded once.
    EXPECT_EQ(decodes[b], 1);
    EXPECT_EQ(decodes[a], 1);
    // One figure per pair: 33, 66 and 100 for three pairs.
    EXPECT_EQ(progress, (std::vector<size_t>{33, 66, 100}));
}

TEST_F(OfflineColorization, SyncPairsThatCannotBeUsedAreSkippedWithTheirReason) {
    session->AddImage(11, 5'000'000, 60);
    // Id 13 exists only as a file that does not decode.
    fs::path broken = session->images / "image_00000013_00000000000006000000.jpg";
    orbel::testing::WriteText(broken, "not a jpeg");
    session->AddFrame(1, 1'000'000);
    session->AddFrame(2, 2'000'000, 4, "frame_abc.qpc");  // a stray name: no id
    const fs::path sync = session->clouds.parent_path() / "sync.txt";
    // After the header, "9 11" names no cloud, "1 99" no image, "1 13" the broken image, and "1
    // 11" is the only usable pair; "not numbers" and the blank line make no pair.
    orbel::testing::WriteText(sync, "header\n9 11\n1 99\n1 13\nnot numbers\n\n1 11\n");

    EXPECT_EQ(Run(sync), ColorizeOutcome::Completed);
    EXPECT_EQ(log.Count("[Colorizer] Missing point cloud id 9", spdlog::level::warn), 1u);
    EXPECT_EQ(log.Count("[Colorizer] Missing image id 99", spdlog::level::warn), 1u);
    EXPECT_EQ(log.Count("[Colorizer] Invalid image: " + broken.string(), spdlog::level::warn), 1u);
    EXPECT_EQ(log.Count("[Colorizer] Skipping a file without an id in its name: " +
                            (session->clouds / "frame_abc.qpc").string(),
                        spdlog::level::warn),
              1u);
    EXPECT_EQ(Outputs(), (std::set<std::string>{ColorizationSession::FrameName(1)}));
    // Four figures for four parsed pairs: the three skipped ones count toward progress and the
    // unparseable lines do not.
    EXPECT_EQ(progress, (std::vector<size_t>{25, 50, 75, 100}));
    EXPECT_TRUE(log.Contains("[Colorizer] Sync colorization completed: 1 frame coloured (100 % of their points got a colour), 3 sync pairs skipped",
                             spdlog::level::info));
}

// A name without "_" has id 0, as frame_00000000 has. Of two files with one id the one listed
// last is used: the last in the folder walk, and ".jpeg" images are listed after ".jpg" ones.
TEST_F(OfflineColorization, SyncIdsOfFilesWithoutANumberAndOfFilesSharingOne) {
    session->AddImage(11, 5'000'000, 60);
    const fs::path jpeg = session->AddImage(11, 6'000'000, 200, "image_00000011_00000000000006000000.jpeg");
    const fs::path snapshot = session->AddImage(99, 7'000'000, 120, "snapshot.jpg");
    // Both frames have id 0: "frame.qpc" because it has no "_", and frame_00000000 by its number.
    session->AddFrame(3, 3'000'000, 4, "frame.qpc");
    session->AddFrame(4, 4'000'000, 4, "frame_00000000.qpc");
    session->AddFrame(5, 5'000'000);
    const fs::path sync = session->clouds.parent_path() / "sync.txt";
    // "0 11" pairs id 0 with id 11, where the ".jpeg" is the one used; "5 0" pairs frame 5 with
    // snapshot.jpg, whose id is 0.
    orbel::testing::WriteText(sync, "cloud image\n0 11\n5 0\n");

    EXPECT_EQ(Run(sync), ColorizeOutcome::Completed);
    // Which id-0 frame wins depends on the folder walk, so the test asks the same listing and
    // takes its last file.
    std::vector<fs::path> listed = orbel::studio::ListFilesRecursive(session->clouds, ".qpc");
    listed.erase(std::remove(listed.begin(), listed.end(), session->clouds / ColorizationSession::FrameName(5)),
                 listed.end());
    ASSERT_EQ(listed.size(), 2u);
    const fs::path zero = listed.back();
    EXPECT_EQ(Outputs(), (std::set<std::string>{zero.filename(), ColorizationSession::FrameName(5)}));
    const bool bare = zero.filename() == "frame.qpc";
    // The winning file's own metadata decides the frame number and time expected.
    ExpectColouredFrom(session->output / zero.filename(), jpeg, bare ? 3 : 4, bare ? 3'000'000 : 4'000'000);
    ExpectColouredFrom(session->output / ColorizationSession::FrameName(5), snapshot, 5, 5'000'000);
}

TEST(SyncFile, ParsesPairsAfterTheHeader) {
    struct Case {
        const char* text;
        std::vector<SyncPair> pairs;
    };
    // The first line is always dropped; ids are split on spaces or tabs; a third word is ignored;
    // lines with one number, letters, a minus sign or a suffix give no pair; the largest uint64 is
    // accepted and one more is dropped.
    const Case cases[] = {
        {"", {}},
        {"1 2\n", {}},  // the first line is the header whatever it holds
        {"h\n1 2", {{1, 2}}},
        {"h\r\n 1\t2 \r\n3 4 five\n", {{1, 2}, {3, 4}}},
        {"h\n\n7\nx 1\n1 x\n-1 2\n12x 3\n18446744073709551615 0\n18446744073709551616 1\n",
         {{18446744073709551615ull, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(orbel::studio::ParseSyncText(c.text), c.pairs) << c.text;
}

TEST_F(OfflineColorization, HeaderOnlySyncFileColoursNothing) {
    session->AddImage(11, 5'000'000, 60);
    session->AddFrame(1, 1'000'000);
    const fs::path sync = session->clouds.parent_path() / "sync.txt";
    orbel::testing::WriteText(sync, "cloud image\n");
    // A sync file with no pairs fails the run rather than falling back to time stamps.
    EXPECT_EQ(Run(sync), ColorizeOutcome::Failed);
    EXPECT_TRUE(log.Contains("[Colorizer] No valid sync pairs found: the sync file lists none", spdlog::level::err));
    EXPECT_TRUE(Outputs().empty());
}

TEST_F(OfflineColorization, SyncPathThatNamesNoFileSelectsTimeStamps) {
    session->AddImage(1, 1'000'000, 60);
    session->AddFrame(1, 1'000'000);
    // A sync path that does not exist selects time-stamp mode, which completes.
    EXPECT_EQ(Run(session->clouds.parent_path() / "no-such-sync.txt"), ColorizeOutcome::Completed);
    EXPECT_TRUE(log.Contains("[Colorizer] Timestamp colorization completed: 1 frame coloured (100 % of their points got a colour)", spdlog::level::info));
}

// A sync path that names something other than a file fails the run with its reason, though
// the session would colour by time stamps: the user chose a sync file and gets none.
TEST_F(OfflineColorization, SyncPathThatIsNotAFileFailsTheRunWithItsReason) {
    session->AddImage(1, 1'000'000, 60);
    session->AddFrame(1, 1'000'000);
    const fs::path sync = session->clouds.parent_path() / "sync.txt";
    const struct {
        const char* kind;
        std::function<void()> make;
    } cases[] = {
        {"a folder", [&] { fs::create_directory(sync); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(sync.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        fs::remove_all(sync);
        c.make();
        // The run happens on another thread, so an open that blocks on the FIFO cannot hang the
        // test; it gets 30 s.
        auto run = std::async(std::launch::async, [&] { return Run(sync); });
        if (run.wait_for(30s) != std::future_status::ready) {
            ::close(::open(sync.c_str(), O_WRONLY | O_NONBLOCK));  // lets an open waiting on the FIFO go
            ADD_FAILURE() << "the run waited on the sync path";
        }
        // get() returns once the run ends, which the writer open above allows when it was stuck.
        EXPECT_EQ(run.get(), ColorizeOutcome::Failed);
        EXPECT_TRUE(log.Contains("[Colorizer] Cannot read sync file: Not a regular file (" + std::string(c.kind) +
                                     "): " + sync.string(),
                                 spdlog::level::err));
        EXPECT_EQ(log.Count("[Colorizer] Timestamp colorization completed", spdlog::level::info), 0u);
        EXPECT_TRUE(Outputs().empty());
    }
    // Removes the FIFO so later tests do not meet it.
    fs::remove_all(sync);
}

// Four images, the second unreadable: progress after the images reads 8, 24 and 33; the
// frames then report (i + 1) x 33 / c + 33, the colouring up to 100.
TEST_F(OfflineColorization, ProgressFigures) {
    session->AddImage(1, 1'000'000, 10);
    // Image 2's file does not decode, so it gives no progress figure.
    orbel::testing::WriteText(session->images / "image_00000002_00000000000001100000.jpg", "unreadable");
    session->AddImage(3, 1'200'000, 30);
    session->AddImage(4, 1'300'000, 40);
    session->AddFrame(1, 1'000'000);
    session->AddFrame(2, 1'300'000);

    // The folder walk's order decides which file is the unreadable one's place.
    const auto listed = orbel::studio::ListFilesRecursive(session->images, ".jpg");
    const size_t brokenAt = static_cast<size_t>(
        std::find_if(listed.begin(), listed.end(),
                     [](const fs::path& p) { return p.filename().string().find("00000002") != std::string::npos; }) -
        listed.begin());
    std::vector<size_t> expectedImages;
    // The image phase runs from 0 to 33; each readable image k of 4 reports ScaleProgress(k, 4, 0,
    // 33), and the unreadable one's figure is left out.
    for (size_t k = 1; k <= 4; ++k) {
        if (k - 1 != brokenAt) expectedImages.push_back(orbel::studio::ScaleProgress(k, 4, 0, 33));
    }
    EXPECT_EQ(Run(), ColorizeOutcome::Completed);
    ASSERT_GE(progress.size(), 5u);
    EXPECT_EQ(std::vector<size_t>(progress.begin(), progress.begin() + 3), expectedImages);
    EXPECT_EQ(progress[3], 49u);  // 1 x 33 / 2 + 33
    // The second frame: 2 x 33 / 2 + 33 = 66.
    EXPECT_EQ(progress[4], 66u);
    EXPECT_EQ(progress.back(), 100u);
    EXPECT_EQ(log.Count("[Colorizer] Invalid or unsupported image: ", spdlog::level::warn), 1u);
}

TEST(ColorizationProgress, ScaleProgress) {
    // The figures agree with low + done x (high - low) / total, truncated: 33 / 4 = 8.25 gives 8
    // and 99 / 4 = 24.75 gives 24; with a total of 0 the result is `high`.
    EXPECT_EQ(orbel::studio::ScaleProgress(1, 4, 0, 33), 8u);
    EXPECT_EQ(orbel::studio::ScaleProgress(3, 4, 0, 33), 24u);
    EXPECT_EQ(orbel::studio::ScaleProgress(4, 4, 0, 33), 33u);
    EXPECT_EQ(orbel::studio::ScaleProgress(0, 0, 66, 100), 100u);
}

// The share that got a colour is never rounded to all or none, and "few" is below 2 %.
TEST(ColouredShare, ShareTextAndFewPointsColoured) {
    const struct {
        size_t part;
        size_t whole;
        const char* text;
        bool few;
    } cases[] = {
        {0, 10'000, "0 %", false},  // none is a failure of its own, not "few"
        {1, 1'000'000, "less than 0.01 %", true},
        {57, 10'000, "0.57 %", true},
        {19, 1'000, "1.9 %", true},
        {199, 10'000, "1.9 %", true},  // few, so never shown as the bound
        {20, 1'000, "2.0 %", false},
        {672, 1'000, "67.2 %", false},
        {9'999, 10'000, "99.9 %", false},
        {10'000, 10'000, "100 %", false},
    };
    // Percentages are cut, never rounded: 199 of 10,000 is 1.99 % and shows as 1.9 %, 9,999 of
    // 10,000 shows 99.9 %. Exactly 2.0 % is not few.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.part) + " of " + std::to_string(c.whole));
        EXPECT_EQ(orbel::studio::ShareText(c.part, c.whole), c.text);
        orbel::studio::ColorizeSummary summary;
        summary.points = c.whole;
        summary.pointsColoured = c.part;
        EXPECT_EQ(orbel::studio::FewPointsColoured(summary), c.few);
    }
}

// Runs that end before colouring anything, each with its reason.
TEST_F(OfflineColorization, RunsThatEndEarlySayWhy) {
    struct Case {
        const char* name;
        std::function<void(ColorizationSession&)> prepare;
        std::string log;
    };
    // Each case must fail the run, log its text once more at error level, leave no outputs, and
    // put that text (without the "[Colorizer] " prefix) at the start of the summary's failure.
    const std::vector<Case> cases = {
        {"NoPointCloudFolder", [](ColorizationSession& s) { fs::remove_all(s.clouds); },
         "[Colorizer] Point cloud folder not found"},
        {"PcdFolder",
         [](ColorizationSession& s) {
             // Two empty .pcd files are enough to be found and refused.
             for (int i = 0; i < 2; ++i) orbel::testing::WriteText(s.clouds / ("f" + std::to_string(i) + ".pcd"), "");
             s.AddFrame(1, 1'000'000);
             fs::remove_all(s.images);  // the format is refused before the images are looked at
         },
         "[Colorizer] Unsupported point cloud format"},
        {"NoImageFolder",
         [](ColorizationSession& s) {
             s.AddFrame(1, 1'000'000);
             fs::remove_all(s.images);
         },
         "[Colorizer] Image folder not found"},
        {"QextMissing",
         [](ColorizationSession& s) {
             s.AddFrame(1, 1'000'000);
             s.AddImage(1, 1'000'000, 1);
             fs::remove(s.qext);
         },
         "[Colorizer] Invalid QEXT file: Cannot open qext file"},
        {"NoImages", [](ColorizationSession& s) { s.AddFrame(1, 1'000'000); }, "[Colorizer] No JPG/JPEG images found"},
        {"NoReadableImage",
         [](ColorizationSession& s) {
             s.AddFrame(1, 1'000'000);
             orbel::testing::WriteText(s.images / "image_00000001_00000000000001000000.jpg", "x");
         },
         "[Colorizer] No valid images found: 1 image that cannot be read"},
        {"NoImageWithATimeStamp",
         [](ColorizationSession& s) {
             s.AddFrame(1, 1'000'000);
             // Neither name carries a time stamp; together with one undecodable file, the message
             // counts both kinds.
             s.AddImage(1, 0, 1, "holiday.jpg");
             s.AddImage(2, 0, 1, "image_00000002.jpg");
             orbel::testing::WriteText(s.images / "image_00000003_00000000000001000000.jpg", "x");
         },
         "[Colorizer] No valid images found: 2 images without a time stamp in their names, 1 that cannot be read"},
        {"NoFrameWithATimeStamp",
         [](ColorizationSession& s) {
             // A frame with time 0 counts as a frame without a time stamp.
             s.AddImage(1, 1'000'000, 1);
             s.AddFrame(1, 0);
         },
         "[Colorizer] No valid point clouds found: 1 frame without a time stamp"},
        {"NoFrameNearAnyImage",
         [](ColorizationSession& s) {
             // The only image is 8 s from the only frame.
             s.AddImage(1, 9'000'000, 1);
             s.AddFrame(1, 1'000'000);
         },
         "[Colorizer] No matching image/point cloud timestamps found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty root and a new session.
        fs::remove_all(root_);
        session = std::make_unique<ColorizationSession>(root_);
        c.prepare(*session);
        ColorizerSDK sdk;
        const size_t before = log.Count(c.log, spdlog::level::err);
        EXPECT_EQ(Run({}, &sdk), ColorizeOutcome::Failed);
        EXPECT_EQ(log.Count(c.log, spdlog::level::err), before + 1);
        // rfind at position 0 tests that the failure starts with the logged text.
        EXPECT_EQ(("[Colorizer] " + sdk.Summary().failure).rfind(c.log, 0), 0u) << sdk.Summary().failure;
        EXPECT_TRUE(Outputs().empty());
    }
}

// Ten frames, seven near an image and three far from all: seven files, and the warning
// counts three of ten.
TEST_F(OfflineColorization, FramesWithoutAnImageAreCountedInTheWarning) {
    for (uint32_t f = 0; f < 7; ++f) {
        session->AddFrame(f, 10'000'000 + 100'000 * f);
        session->AddImage(f, 10'000'000 + 100'000 * f, 5);
    }
    // Frames 7 to 9 sit near 1 s, nine seconds before the first image at 10 s.
    for (uint32_t f = 7; f < 10; ++f) session->AddFrame(f, 1'000'000 + 1'000 * f);  // long before the first image
    EXPECT_EQ(Run(), ColorizeOutcome::Completed);
    EXPECT_EQ(Outputs().size(), 7u);
    EXPECT_TRUE(log.Contains("[Colorizer] 3/10 point clouds could not be colorized due to missing image matches or "
                             "timestamp inconsistencies",
                             spdlog::level::warn));
    EXPECT_TRUE(log.Contains("[Colorizer] Timestamp colorization completed: 7 frames coloured (100 % of their points got "
                             "a colour), 3 without a matching image",
                             spdlog::level::info));
}

TEST_F(OfflineColorization, OutputsNeverReplaceInputsOrEachOther) {
    // The output folder is the input folder, and two frames carry the same frame number.
    session->output = session->clouds;
    // Same frame number, different names and times; the inputs live in the folder the outputs go
    // to.
    const fs::path first = session->AddFrame(4, 1'000'000, 4, "frame_00000004.qpc");
    const fs::path second = session->AddFrame(4, 2'000'000, 4, "frame_00000004_b.qpc");
    session->AddImage(1, 1'000'000, 60);
    const fs::path later = session->AddImage(2, 2'000'000, 120);
    const auto firstBytes = orbel::testing::ReadBytes(first);
    const auto secondBytes = orbel::testing::ReadBytes(second);

    EXPECT_EQ(Run(), ColorizeOutcome::Completed);
    EXPECT_EQ(orbel::testing::ReadBytes(first), firstBytes);
    EXPECT_EQ(orbel::testing::ReadBytes(second), secondBytes);
    // Outputs get "_1" and "_2" suffixes instead of the input names, and both inputs stay byte for
    // byte.
    EXPECT_EQ(Outputs(), (std::set<std::string>{"frame_00000004.qpc", "frame_00000004_b.qpc", "frame_00000004_1.qpc",
                                                "frame_00000004_2.qpc"}));
    // The frame at 2 s is coloured from the image at 2 s and is the second output.
    ExpectColouredFrom(session->clouds / "frame_00000004_2.qpc", later, 4, 2'000'000);
}

// PLY files of other tools, one time stamp per point: those that carry no frame number take
// the number in their names (as pcl_pcd2ply's "frame_00111601.ply"), and frames of one number
// get names of their own.
TEST_F(OfflineColorization, PlyFramesAreNamedByTheirFrameNumbersOrTheirFileNames) {
    const struct {
        const char* file;
        bool numberComment;  // "comment frameNumber 0", as the program's own files hold
    } inputs[] = {
        {"frame_00111601.ply", false}, {"frame_00111602.ply", false}, {"scan0.ply", true}, {"scan1.ply", true}};
    for (size_t i = 0; i < std::size(inputs); ++i) {
        orbel::studio::FrameData frame;
        for (uint32_t p = 0; p < 4; ++p) {
            const Pixel pixel = ColorizationSession::PixelOf(0, p);
            // Each point is placed from PixelOf(0, p), so the checks below read its expected
            // colour at that pixel; every point of file i has time 1 s + 10 ms x i, all near the
            // image at 1.05 s.
            frame.xyz.insert(frame.xyz.end(), {1000.0f, -1000.0f * pixel.x, -1000.0f * pixel.y});
            frame.timestamps.push_back(1'000'000 + 10'000 * i);
        }
        const fs::path path = session->clouds / inputs[i].file;
        orbel::studio::WritePly(path, frame);
        // The number comment is cut from the two frame_ files, so their numbers must come from
        // their names.
        if (!inputs[i].numberComment) {
            auto bytes = orbel::testing::ReadBytes(path);
            std::string text(bytes.begin(), bytes.end());
            const std::string comment = "comment frameNumber 0\n";
            ASSERT_NE(text.find(comment), std::string::npos);
            text.erase(text.find(comment), comment.size());
            orbel::testing::WriteText(path, text);
        }
    }
    const fs::path image = session->AddImage(1, 1'050'000, 90);
    EXPECT_EQ(Run(), ColorizeOutcome::Completed);
    // The scan files keep frameNumber 0, so the second of them gets "_1".
    const std::map<std::string, int32_t> expected = {{"frame_00111601.ply", 111601},
                                                     {"frame_00111602.ply", 111602},
                                                     {"frame_00000000.ply", 0},
                                                     {"frame_00000000_1.ply", 0}};
    std::set<std::string> names;
    for (const auto& [name, number] : expected) names.insert(name);
    EXPECT_EQ(Outputs(), names);
    for (const auto& [name, number] : expected) {
        SCOPED_TRACE(name);
        auto read = orbel::studio::ReadPly(session->output / name);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->frameNumber, number);
        ASSERT_EQ(read->rgb.size(), 12u);
        for (uint32_t p = 0; p < 4; ++p) {
            const auto colour = ColorizationSession::DecodedColour(image, ColorizationSession::PixelOf(0, p));
            EXPECT_EQ((std::array<uint8_t, 3>{read->rgb[3 * p], read->rgb[3 * p + 1], read->rgb[3 * p + 2]}), colour);
        }
    }
}

TEST_F(OfflineColorization, FailedWriteEndsTheRunUncounted) {
    // Two frames, each with an image at its own time.
    session->AddFrame(1, 1'000'000);
    session->AddFrame(2, 1'100'000);
    session->AddImage(1, 1'000'000, 60);
    session->AddImage(2, 1'100'000, 60);
    // A folder where the first output file would go: its write cannot succeed.
    fs::create_directories(session->output / ColorizationSession::FrameName(1) / "taken");
    EXPECT_EQ(Run(), ColorizeOutcome::Failed);
    // Exactly one error line, and no completion line.
    EXPECT_EQ(log.Count("[Colorizer] ", spdlog::level::err), 1u);
    EXPECT_EQ(log.Count("[Colorizer] Timestamp colorization completed", spdlog::level::info), 0u);
    EXPECT_FALSE(fs::exists(session->output / ColorizationSession::FrameName(2)));  // the run ended there
}

TEST_F(OfflineColorization, GreyImagesColourPointsGrey) {
    session->AddFrame(1, 1'000'000);
    session->AddImage(1, 1'000'000, 60);
    // The loader hands over what a one-channel JPEG decodes to.
    ColorizerSDK sdk([](const fs::path& path) {
        auto grey = std::make_shared<orbel::studio::CameraData>();
        grey->width = ColorizationSession::kWidth;
        grey->height = ColorizationSession::kHeight;
        grey->channels = 1;
        grey->format = 1;
        grey->pixels.assign(size_t{grey->width} * grey->height, 77);
        grey->deviceTimestamp_us = orbel::studio::ParseImageIds(path).second;
        return grey;
    });
    EXPECT_EQ(Run({}, &sdk), ColorizeOutcome::Completed);
    auto read = QpcFrameColorizable::Read(session->output / ColorizationSession::FrameName(1));
    for (auto& line : read->Lines()) {
        // A grey value is copied into all three channels.
        for (const auto& c : line->GetColors()) EXPECT_EQ(c, (orbel::sdk::RGB{77, 77, 77}));
    }
}

// A colour in any one channel is a colour: a scene of pure red, green or blue is coloured
// whole, every point of every frame counted, in QPC and PLY frames alike.
TEST_F(OfflineColorization, PureColoursCountEveryPointAsColoured) {
    const orbel::sdk::RGB colours[] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
    for (const bool ply : {false, true}) {
        for (const orbel::sdk::RGB& colour : colours) {
            SCOPED_TRACE(
                fmt::format("{} frame, colour ({}, {}, {})", ply ? "PLY" : "QPC", colour.r, colour.g, colour.b));
            fs::remove_all(root_);
            session = std::make_unique<ColorizationSession>(root_);
            if (ply) {
                orbel::studio::FrameData frame;
                for (uint32_t p = 0; p < 4; ++p) {
                    const Pixel pixel = ColorizationSession::PixelOf(0, p);
                    frame.xyz.insert(frame.xyz.end(), {1000.0f, -1000.0f * pixel.x, -1000.0f * pixel.y});
                    frame.timestamps.push_back(1'000'000);
                }
                orbel::studio::WritePly(session->clouds / "frame_00000001.ply", frame);
            } else {
                session->AddFrame(1, 1'000'000);
            }
            session->AddImage(1, 1'000'000, 60);
            ColorizerSDK sdk([colour](const fs::path& path) {
                auto image = std::make_shared<orbel::studio::CameraData>();
                image->width = ColorizationSession::kWidth;
                image->height = ColorizationSession::kHeight;
                image->channels = 3;
                // Format 2 goes with three channels, as the adapter test below maps it.
                image->format = 2;
                for (size_t i = 0; i < size_t{image->width} * image->height; ++i) {
                    image->pixels.insert(image->pixels.end(), {colour.r, colour.g, colour.b});
                }
                image->deviceTimestamp_us = orbel::studio::ParseImageIds(path).second;
                return image;
            });
            const std::string completed =
                "[Colorizer] Timestamp colorization completed: 1 frame coloured (100 % of their points got a colour)";
            const size_t before = log.Count(completed, spdlog::level::info);
            EXPECT_EQ(Run({}, &sdk), ColorizeOutcome::Completed) << sdk.Summary().failure;
            // A QPC frame is 56 lines of 4 points, 224; the PLY frame holds 4.
            EXPECT_EQ(sdk.Summary().points, ply ? 4u : 224u);
            EXPECT_EQ(sdk.Summary().pointsColoured, sdk.Summary().points);
            EXPECT_EQ(log.Count(completed, spdlog::level::info), before + 1);
            EXPECT_EQ(Outputs().size(), 1u);
        }
    }
}

TEST(ColorizationAdapters, ImagesBecomeThreeChannels) {
    auto image = [](uint32_t channels, std::vector<uint8_t> pixels) {
        auto data = std::make_shared<orbel::studio::CameraData>();
        data->width = 2;
        data->height = 1;
        data->channels = channels;
        data->format = channels == 1 ? 1 : channels == 3 ? 2 : channels == 4 ? 3 : 0;
        data->pixels = std::move(pixels);
        return data;
    };
    using orbel::studio::ToThreeChannels;
    // One channel is repeated three times; of two channels the first is repeated and the second
    // dropped; of four the fourth is dropped.
    EXPECT_EQ(ToThreeChannels(image(1, {5, 9}))->pixels, (std::vector<uint8_t>{5, 5, 5, 9, 9, 9}));
    EXPECT_EQ(ToThreeChannels(image(2, {5, 200, 9, 200}))->pixels, (std::vector<uint8_t>{5, 5, 5, 9, 9, 9}));
    EXPECT_EQ(ToThreeChannels(image(4, {1, 2, 3, 255, 4, 5, 6, 255}))->pixels,
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    const auto rgb = image(3, {1, 2, 3, 4, 5, 6});
    // A three-channel image is returned as the same pointer.
    EXPECT_EQ(ToThreeChannels(rgb), rgb);
    // Null comes back for too few pixels, for five channels and for null input.
    EXPECT_EQ(ToThreeChannels(image(1, {5})), nullptr);  // fewer pixels than the size says
    EXPECT_EQ(ToThreeChannels(image(5, std::vector<uint8_t>(10))), nullptr);
    EXPECT_EQ(ToThreeChannels(nullptr), nullptr);

    orbel::studio::ImageAdapter adapter(ToThreeChannels(image(1, {5, 9})));
    EXPECT_EQ(adapter.GetPixelFormat(), orbel::sdk::PixelFormat::RGB8);
    // The adapter only serves colouring: Serialize throws logic_error.
    EXPECT_THROW(adapter.Serialize(), std::logic_error);

    orbel::studio::FrameData frame;
    frame.xyz = {1, 2, 3, 4, 5, 6, 7};  // a trailing incomplete triple is dropped
    orbel::studio::FrameDataColorizable colourable(frame);
    EXPECT_EQ(colourable.GetPointCount(), 2u);
    EXPECT_EQ(colourable.GetY(), (std::vector<float>{2, 5}));
    // With no time stamps the frame time is 0.
    EXPECT_EQ(colourable.GetTimestamp(), 0u);
    // A colour list whose length differs from the point count throws and leaves the frame as it
    // was.
    EXPECT_THROW(colourable.SetColors({{1, 2, 3}}), std::runtime_error);
    colourable.SetColors({{1, 2, 3}, {4, 5, 6}});
    // Colours are written into the FrameData passed in, so the adapter refers to the caller's
    // frame.
    EXPECT_EQ(frame.rgb, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(OfflineColorization, StopRequestEndsTheRunBeforeTheNextFile) {
    session->AddFrame(1, 1'000'000);
    session->AddImage(1, 1'000'000, 60);
    ColorizerSDK sdk;
    // A stop requested before the run makes it end Stopped before any file is written.
    sdk.RequestStop();
    EXPECT_EQ(Run({}, &sdk), ColorizeOutcome::Stopped);
    EXPECT_TRUE(log.Contains("[Colorizer] Stop requested", spdlog::level::info));
    EXPECT_TRUE(Outputs().empty());
}

// The peak resident memory of the process since the last reset, in KiB; 0 when unknown.
long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line reads "VmHWM:" followed by spaces and the figure in kB; stol skips the spaces
        // and stops at the unit.
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}
// On Linux, writing "5" to clear_refs resets the peak resident size; false when the write fails.
bool ResetPeakResident() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // freed memory is held back by the sanitizer
#else
constexpr bool kSanitized = false;
#endif

// 1,000 frames and 1,000 images at 20 per second, in both modes: at most the images of a
// few frames' tolerance windows are decoded at once, and the peak resident memory grows by
// far less than the decoded images would take.
TEST_F(OfflineColorization, MemoryStaysBoundedOnAThousandFrames) {
    constexpr uint32_t kFrames = 1000;
    constexpr uint32_t kSide = 320;  // each image: 320 x 240 x 3 bytes decoded
    std::string sync = "cloud image\n";
    for (uint32_t f = 0; f < kFrames; ++f) {
        // Frames 50 ms apart (20 per second); the sync text pairs each frame with the image of its
        // own number.
        session->AddFrame(f, 1'000'000 + 50'000ull * f);
        sync += std::to_string(f) + " " + std::to_string(f) + "\n";
    }
    // One JPEG of 320 x 240, linked under every image's name: the decoding is real, the
    // disk holds it once.
    const fs::path sample = session->AddImage(999999, 1, 77, "sample.jpg");
    {
        // A raw image of 320 x 240 three-channel pixels is built for the SDK, deserialized, and
        // saved once as the JPEG sample.
        std::vector<uint8_t> bytes(64 + 3 * kSide * 240, 0);
        bytes[0] = 1;
        bytes[21] = kSide & 0xFF;
        bytes[22] = kSide >> 8;
        bytes[25] = 240;
        bytes[29] = static_cast<uint8_t>(orbel::sdk::PixelFormat::RGB8);
        for (size_t i = 64; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
        auto image = orbel::sdk::CreateImage();
        image->Deserialize(bytes);
        image->SaveAsJpeg(sample, 90, false);
    }
    for (uint32_t f = 0; f < kFrames; ++f) {
        char name[64];
        std::snprintf(name, sizeof name, "image_%08u_%020llu.jpg", f,
                      static_cast<unsigned long long>(1'010'000 + 50'000ull * f));
        // Each image name is a hard link to the sample, 10 ms after its frame, so every decode
        // reads a real JPEG.
        fs::create_hard_link(sample, session->images / name);
    }
    fs::remove(sample);
    const size_t decodedBytes = size_t{kSide} * 240 * 3;
    // 320 x 240 x 3 = 230,400 bytes per image; 1,000 of them are 225,000 KiB.
    const long everything_KiB = static_cast<long>(kFrames * decodedBytes / 1024);

    for (const bool withSync : {false, true}) {
        SCOPED_TRACE(withSync ? "sync file" : "time stamps");
        std::atomic<int> live{0};
        std::atomic<int> mostLive{0};
        std::atomic<int> decodes{0};
        // Each returned pointer shares the decoded image and releases it in its deleter, which
        // lowers `live`; `mostLive` keeps the highest count seen.
        ColorizerSDK sdk([&](const fs::path& path) -> std::shared_ptr<orbel::studio::CameraData> {
            auto image = orbel::studio::LoadCameraImage(path);
            if (!image) return nullptr;
            ++decodes;
            const int now = ++live;
            mostLive = std::max(mostLive.load(), now);
            return {image.get(), [&live, image](orbel::studio::CameraData*) mutable {
                        --live;
                        image.reset();
                    }};
        });
        fs::remove_all(session->output);
        // The peak is reset before each mode, so growth is measured over this run alone.
        const bool resetWorks = ResetPeakResident();
        const long before_KiB = PeakResidentKiB();
        const fs::path syncFile = root_ / "sync.txt";
        if (withSync) orbel::testing::WriteText(syncFile, sync);
        EXPECT_EQ(Run(withSync ? syncFile : fs::path(), &sdk), ColorizeOutcome::Completed);
        const long growth_KiB = PeakResidentKiB() - before_KiB;

        EXPECT_EQ(Outputs().size(), kFrames);
        // Each image is decoded once in both modes, no more.
        EXPECT_EQ(decodes.load(), static_cast<int>(kFrames));
        EXPECT_LE(mostLive.load(), 16) << "decoded images held at once";
        // The memory bound is checked only where the reset worked and no sanitizer holds freed
        // memory; the growth must stay under 56,250 KiB.
        if (resetWorks && !kSanitized) {
            EXPECT_LT(growth_KiB, everything_KiB / 4)
                << "peak grew by " << growth_KiB << " KiB; all images decoded take " << everything_KiB << " KiB";
        }
        // The growth is recorded in the test report whether or not it was checked.
        RecordProperty(withSync ? "peak_growth_sync_KiB" : "peak_growth_timestamps_KiB", std::to_string(growth_KiB));
        // After the run every decoded image has been released.
        EXPECT_EQ(live.load(), 0);
    }
}

}  // namespace

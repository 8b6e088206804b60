// The end-to-end fixture: the private X server, the program's start and end, screenshots and
// their pixels, the pointer and the keyboard.
#include "gui/e2e/StudioSession.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <utility>

#include "app/ConfigHandler.h"
#include "app/MainLayout.h"
#include "app/StudioApp.h"

// The test's own environment: tools get it unchanged through posix_spawnp, while StartStudio
// builds the program's from a filtered copy of it.
extern char** environ;

namespace orbel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every lookup of the program's window goes by this exact title (closing, minimising, frame
// counting), so a title the program changes makes all of them find nothing.
constexpr const char* kWindowTitle = "Orbel Studio - 1.1.1";

}  // namespace

// Polls every 50 ms until the deadline, then tries once more, so a condition that turns true
// during the last sleep still counts. With a zero deadline the loop never runs and the condition
// is checked exactly once. A 1 s deadline gives about twenty tries plus the final one, fewer when
// the condition itself is slow.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

// Runs a program found on PATH with the test's environment and blocks until it ends. The result is
// its exit code, or -1 when it cannot be spawned, cannot be waited for or is ended by a signal.
// The arguments must not be empty, since the first one names the program.
int RunTool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // posix_spawnp takes non-const pointers; they point into the caller's strings, which live
    // until the child has been waited for.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    // A tool killed by a signal yields -1, which is never a real exit code, so callers comparing
    // with 0 treat it as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True only when sh finds the name as a command (on PATH, builtin or function); a missing sh also
// gives false.
bool ToolExists(const std::string& name) { return RunTool({"sh", "-c", "command -v " + name + " >/dev/null"}) == 0; }

// A file that cannot be opened reads as an empty string, the same as an empty file: the failed
// buffer puts nothing into the stream.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The largest channel less the smallest: 0 for any grey, e.g. {224, 160, 40} gives 224 - 40 = 184.
int Rgb::Spread() const { return std::max({r, g, b}) - std::min({r, g, b}); }

// Scales the picture to the largest size that fits the region with its aspect kept, then centres
// it. Example: region 960 x 600, picture 1920 x 1080: scale = min(0.5, 0.556) = 0.5, so 960 x 540,
// left offset 0, top offset (600 - 540) / 2 = 30.
Rect FittedPicture(const Rect& region, int width, int height) {
    const double scale =
        std::min(static_cast<double>(region.Width()) / width, static_cast<double>(region.Height()) / height);
    const int fittedWidth = static_cast<int>(width * scale);
    const int fittedHeight = static_cast<int>(height * scale);
    const int left = region.left + (region.Width() - fittedWidth) / 2;
    const int top = region.top + (region.Height() - fittedHeight) / 2;
    return {left, top, left + fittedWidth, top + fittedHeight};
}

// Prints the x range first, then the y range, both as the half-open bounds the Rect holds.
std::ostream& operator<<(std::ostream& out, const Rect& rect) {
    return out << "[" << rect.left << ".." << rect.right << " x " << rect.top << ".." << rect.bottom << "]";
}

// The count comes first so an assertion message shows at once how many rectangles were found, e.g.
// "2 rectangles: [8..100 x 20..50] ...".
std::string Describe(const std::vector<Rect>& rects) {
    std::ostringstream text;
    text << rects.size() << " rectangles:";
    for (const Rect& rect : rects) text << " " << rect;
    return text.str();
}

// stb_image is asked for 3 channels, so any PNG (grey, RGBA) comes out as packed RGB; on failure
// pixels_ stays null and width and height are not to be relied on.
Screenshot::Screenshot(const fs::path& file) {
    int channels = 0;
    pixels_ = stbi_load(file.c_str(), &width_, &height_, &channels, 3);
}

Screenshot::~Screenshot() { stbi_image_free(pixels_); }

// The source is left as an empty image (0 x 0, null pixels), so its destructor frees nothing and
// At on it returns the default colour.
Screenshot::Screenshot(Screenshot&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      pixels_(std::exchange(other.pixels_, nullptr)) {}

// Self-move is skipped; otherwise the own pixels are freed before the other's are taken, so
// nothing leaks and nothing is freed twice.
Screenshot& Screenshot::operator=(Screenshot&& other) noexcept {
    if (this != &other) {
        stbi_image_free(pixels_);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        pixels_ = std::exchange(other.pixels_, nullptr);
    }
    return *this;
}

// Outside the image, or with no image loaded, the answer is the default Rgb, which
// WaitForMainWindow takes as black. Rows are packed with 3 bytes per pixel, computed in size_t: in
// a 1920-wide shot, (10, 2) starts at (2 * 1920 + 10) * 3 = 11550.
Rgb Screenshot::At(int x, int y) const {
    if (!pixels_ || x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    const unsigned char* p = pixels_ + (static_cast<size_t>(y) * width_ + x) * 3;
    return {p[0], p[1], p[2]};
}

namespace {
// Intersects an area with the image; an area wholly outside gives left >= right or top >= bottom,
// for which the callers' loops do nothing.
Rect Clip(const Rect& area, int width, int height) {
    return {std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, width), std::min(area.bottom, height)};
}
}  // namespace

// Compares exact colours pixel by pixel over the part of the area both shots cover; an invalid
// shot has zero size and so gives 0. Callers compare the count with a threshold (e.g. more than
// 5000 pixels for the cloud) rather than expecting an exact figure.
int CountDifferences(const Screenshot& a, const Screenshot& b, const Rect& area) {
    const Rect clipped =
        Clip(area, std::min(a.Width(), b.Width()), std::min(a.Height(), b.Height()));
    int count = 0;
    for (int y = clipped.top; y < clipped.bottom; ++y) {
        for (int x = clipped.left; x < clipped.right; ++x) {
            if (!(a.At(x, y) == b.At(x, y))) ++count;
        }
    }
    return count;
}

// Counts the pixels of the clipped area for which the predicate holds, so a colour tolerance lives
// in the predicate.
int CountPixels(const Screenshot& shot, const Rect& area, const std::function<bool(Rgb)>& predicate) {
    const Rect clipped = Clip(area, shot.Width(), shot.Height());
    int count = 0;
    for (int y = clipped.top; y < clipped.bottom; ++y) {
        for (int x = clipped.left; x < clipped.right; ++x) {
            if (predicate(shot.At(x, y))) ++count;
        }
    }
    return count;
}

// Finds solid areas of one exact colour row by row. Each row first extends the rectangles still
// open, then looks for runs of at least minRun pixels: a run overlapping an open rectangle widens
// it, any other starts a new one-row rectangle. A rectangle closes on the first row with none of
// the colour within its x range and never reopens, so a full gap row splits an area in two. A
// button 120 x 30 with a centred label stays one rectangle, because rows through the label still
// hold fill at its sides.
std::vector<Rect> FindRects(const Screenshot& shot, const Rect& area, Rgb colour, int minRun) {
    std::vector<Rect> rects;
    std::vector<bool> open;  // seen on the row before: rows through a label still show some fill
    // The area may reach outside the shot; clipping keeps every At call inside it and makes an
    // invalid shot give no rectangles.
    const Rect clipped = Clip(area, shot.Width(), shot.Height());
    for (int y = clipped.top; y < clipped.bottom; ++y) {
        // Extension comes before this row's runs, so a run can only merge into a rectangle that
        // was open on the row above and still is.
        for (std::size_t i = 0; i < rects.size(); ++i) {
            if (!open[i]) continue;
            Rect& rect = rects[i];
            bool seen = false;
            // A single pixel of the colour anywhere in the rectangle's span keeps it open, which
            // is what lets label rows through.
            for (int x = rect.left; x < rect.right && !seen; ++x) seen = shot.Is(x, y, colour);
            open[i] = seen;
            // bottom is exclusive: a rectangle first seen at row 20 and last seen at row 49 has
            // bottom 50.
            if (seen) rect.bottom = y + 1;
        }
        int x = clipped.left;
        while (x < clipped.right) {
            if (!shot.Is(x, y, colour)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < clipped.right && shot.Is(x, y, colour)) ++x;
            // A run too short to start or widen a rectangle is dropped; x already points past it,
            // so scanning resumes after it.
            if (x - start < minRun) continue;
            bool merged = false;
            for (std::size_t i = 0; i < rects.size() && !merged; ++i) {
                Rect& rect = rects[i];
                // Half-open overlap test; a run merges only into the first open rectangle it
                // touches, so two open rectangles it bridges stay apart.
                if (open[i] && start < rect.right && x > rect.left) {
                    rect.left = std::min(rect.left, start);
                    rect.right = std::max(rect.right, x);
                    merged = true;
                }
            }
            if (!merged) {
                rects.push_back({start, y, x, y + 1});
                open.push_back(true);
            }
        }
    }
    // Sorted top to bottom and then left to right, so callers can pick by index (front is the
    // top-left one, back the last on the lowest row).
    std::sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    return rects;
}

// Only pixels exactly of theme::kButton count, so anything drawn in another colour is not found.
std::vector<Rect> FindButtons(const Screenshot& shot, const Rect& area, int minWidth) {
    return FindRects(shot, area, theme::kButton, minWidth);
}

// Looks among the viewer panel's buttons no larger than 30 x 30 for the one pair whose centres lie
// within 3 px of each other vertically, and returns the right one of that pair. Example: two small
// buttons side by side at left 1700 and 1730 make one pair and give the one at 1730; a third on
// the same row makes three pairs and gives nothing.
std::optional<Rect> PointSizePlus(const Screenshot& shot) {
    std::vector<Rect> small;
    for (const Rect& button : FindButtons(shot, kLayout.viewerPanel, 10)) {
        if (button.Width() <= 30 && button.Height() <= 30) small.push_back(button);
    }
    std::optional<Rect> plus;
    int pairs = 0;
    for (std::size_t i = 0; i < small.size(); ++i) {
        for (std::size_t j = i + 1; j < small.size(); ++j) {
            if (std::abs(small[i].CentreY() - small[j].CentreY()) <= 3) {
                ++pairs;
                plus = small[i].left > small[j].left ? small[i] : small[j];
            }
        }
    }
    return pairs == 1 ? plus : std::nullopt;
}

// Rebuilds the program's panel rectangles from its own layout sizes and functions for a 1920 x
// 1080 screen with default viewer settings. The padding and spacing constants below must match the
// theme the program uses, or every rectangle is off by their difference.
StudioLayout MakeStudioLayout() {
    using orbel::studio::gui::LayoutSizes;
    // The theme's window padding and item spacing; a bordered child's border and padding.
    constexpr int kPadding = 8;
    constexpr int kSpacingX = 8;
    constexpr int kSpacingY = 6;
    constexpr int kScreenWidth = 1920;
    constexpr int kScreenHeight = 1080;
    // Column and separator widths come from the program's LayoutSizes, so a change there moves
    // these rectangles with it.
    const int column = static_cast<int>(LayoutSizes::kColumnWidth);
    const int separator = static_cast<int>(LayoutSizes::kSeparatorWidth);
    // The window's padding on both sides leaves 1904 x 1064 for the content.
    const int contentWidth = kScreenWidth - 2 * kPadding;
    const int contentHeight = kScreenHeight - 2 * kPadding;

    StudioLayout layout;
    const int left = kPadding;
    int y = kPadding;
    // The left column stacks sensor, session and toolbox panels from the top, each kSpacingY below
    // the previous one.
    layout.sensorPanel = {left, y, left + column, y + static_cast<int>(LayoutSizes::kSensorPanelHeight)};
    y = layout.sensorPanel.bottom + kSpacingY;
    layout.sessionPanel = {left, y, left + column, y + static_cast<int>(LayoutSizes::kSessionPanelHeight)};
    y = layout.sessionPanel.bottom + kSpacingY;
    layout.toolboxPanel = {left, y, left + column,
                           y + static_cast<int>(orbel::studio::gui::ProcessingPanelHeight(contentHeight))};

    // The centre starts after the left column, a spacing, the separator and another spacing.
    const int centreLeft = left + column + kSpacingX + separator + kSpacingX;
    const int centreWidth = static_cast<int>(orbel::studio::gui::CentreWidth(contentWidth, false, false));
    const orbel::studio::gui::ViewerConfig defaults;
    const auto centre = orbel::studio::gui::ComputeCentre(
        true, false, false, defaults.lidar_2d_view_scale_factor, defaults.camera_split_ratio,
        static_cast<float>(centreWidth - 2 * kPadding), static_cast<float>(contentHeight - 2 * kPadding));
    const int viewLeft = centreLeft + kPadding;
    // Two paddings: the window's and the centre child's own.
    const int viewTop = kPadding + kPadding;
    layout.view3D = {viewLeft, viewTop, viewLeft + static_cast<int>(centre.view3DWidth),
                     viewTop + static_cast<int>(centre.view3DHeight)};
    // The 2D view sits directly below the 3D view, the splitter between them, and shares its left
    // edge and width.
    const int view2DTop = layout.view3D.bottom + static_cast<int>(LayoutSizes::kSplitterThickness);
    layout.view2D = {viewLeft, view2DTop, viewLeft + static_cast<int>(centre.view3DWidth),
                     view2DTop + static_cast<int>(centre.view2DHeight)};
    // With the camera view: the view keeps its share of the width less the splitter, the camera
    // the rest, each in whole pixels, the splitter between them.
    const auto split = orbel::studio::gui::ComputeCentre(
        true, true, false, defaults.lidar_2d_view_scale_factor, defaults.camera_split_ratio,
        static_cast<float>(centreWidth - 2 * kPadding), static_cast<float>(contentHeight - 2 * kPadding));
    // The program places the camera at whole pixels: the floored view width plus the splitter
    // gives its offset from the view's left edge.
    const int cameraOffset =
        static_cast<int>(std::floor(split.view3DWidth)) + static_cast<int>(LayoutSizes::kSplitterThickness);
    const int cameraWidth = static_cast<int>(std::floor(split.cameraWidth));
    layout.cameraBelow = {viewLeft + cameraOffset, layout.view2D.top, viewLeft + cameraOffset + cameraWidth,
                          layout.view2D.bottom};
    // The same camera column, level with the 3D view instead of the 2D view.
    layout.cameraAbove = {viewLeft + cameraOffset, layout.view3D.top, viewLeft + cameraOffset + cameraWidth,
                          layout.view3D.bottom};

    // The right column mirrors the left: after the centre, a spacing, the separator and a spacing.
    const int rightLeft = centreLeft + centreWidth + kSpacingX + separator + kSpacingX;
    const int logHeight = static_cast<int>(LayoutSizes::kLogPanelHeight);
    // The viewer panel fills the right column down to one spacing above the log panel, which ends
    // at the content's bottom edge.
    layout.viewerPanel = {rightLeft, kPadding, rightLeft + column, kPadding + contentHeight - logHeight - kSpacingY};
    layout.logPanel = {rightLeft, layout.viewerPanel.bottom + kSpacingY, rightLeft + column, kPadding + contentHeight};

    // The sensor panel's empty lower part.
    layout.restX = layout.sensorPanel.CentreX();
    // 40 px above the sensor panel's bottom, at its horizontal centre.
    layout.restY = layout.sensorPanel.bottom - 40;
    return layout;
}

// An X server of the test's own (Xvfb, 1920 x 1080 or the test's size), so that nothing else
// drawn on a shared display can cover the program or take its clicks. DISPLAY names it for
// the test and every program the test starts.
class StudioSession::XServer {
public:
    // Starts Xvfb with -displayfd pointing at a pipe and reads the display number it writes there,
    // then sets DISPLAY for this process and everything it starts. Returns false when the pipe or
    // the spawn fails or Xvfb ends without naming a display.
    bool Start(ScreenSize screen) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        // The child gets the write end by inheritance (pipe sets no close-on-exec) and is told its
        // number.
        const std::string fd = std::to_string(fds[1]);
        // Width x height x depth: 24-bit colour.
        const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24";
        std::vector<std::string> arguments = {"Xvfb", "-displayfd", fd, "-screen", "0", size, "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int error = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must close its write end so that read sees end of file if Xvfb dies before
        // writing; with the end still open here, the read would block forever.
        close(fds[1]);
        if (error != 0) {
            close(fds[0]);
            pid_ = 0;
            return false;
        }
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        // Overwrites any inherited DISPLAY, so xdotool, import and the program all use this
        // server.
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }
    // Only a started server is stopped, and it is waited for so no zombie is left behind.
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = 0;
};

// Prefers a private Xvfb, falls back to an inherited DISPLAY, and requires xdotool and
// ImageMagick's import. Without them the test is skipped, or failed when ORBEL_REQUIRE_DISPLAY is
// set. gtest still runs TearDown after a skip or failure here, which is why the server is stored
// before the check.
void StudioSession::SetUp() {
    const bool required = std::getenv("ORBEL_REQUIRE_DISPLAY") != nullptr;
    std::string missing;
    auto server = std::make_shared<XServer>();
    if (!(ToolExists("Xvfb") && server->Start(screen_)) && std::getenv("DISPLAY") == nullptr) {
        missing = "no display: neither Xvfb nor DISPLAY";
    } else if (!ToolExists("xdotool")) {
        missing = "xdotool is not installed";
    } else if (!ToolExists("import")) {
        missing = "ImageMagick's import is not installed";
    }
    // Kept even when the test is skipped, so that TearDown's reset stops the Xvfb started above.
    xServer_ = std::move(server);
    if (missing.empty()) {
        display_ = std::make_unique<XDisplay>();
        if (!display_->Open()) missing = "the display cannot be opened";
    }
    if (!missing.empty()) {
        if (required) FAIL() << missing;
        GTEST_SKIP() << missing;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // One artefact folder per test, wiped first so screenshots from an earlier run cannot pass for
    // this run's.
    artefacts = fs::path(ORBEL_E2E_ARTEFACTS) / (std::string(test->test_suite_name()) + "." + test->name());
    fs::remove_all(artefacts);
    fs::create_directories(artefacts);
    // mkdtemp replaces the Xs with a unique name, so parallel runs get separate data folders.
    char pattern[] = "/tmp/orbelstudio-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr) << std::strerror(errno);
    dataRoot = pattern;
    // The test reads the program's settings and log here, so this path must match what the program
    // derives from XDG_DATA_HOME, which StartStudio sets to dataRoot.
    appData = dataRoot / "Velmorant" / "OrbelStudio";
    scratch = dataRoot / "scratch";
    fs::create_directories(appData);
    fs::create_directories(scratch);
    // The default program; UseProgramIn can replace it before StartStudio.
    program_ = ORBEL_STUDIO_EXECUTABLE;
}

// Kills a program that is still tracked; CloseStudio and WaitForExit set pid to 0 once it has
// ended. The display connection is closed before the X server is stopped.
void StudioSession::TearDown() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = 0;
    }
    if (!dataRoot.empty()) {
        // The program's own files stay with the screenshots for whoever reads a failure.
        for (const char* name : {"orbelstudio.log", "settings.bin"}) {
            std::error_code ignored;
            fs::copy_file(appData / name, artefacts / name, fs::copy_options::overwrite_existing, ignored);
        }
        std::error_code ignored;
        fs::remove_all(dataRoot, ignored);
    }
    display_.reset();
    xServer_.reset();
}

// Points the sensor at the emulator on loopback with camera and colourizer off, then lets the test
// adjust both configs before saving. A failed save only returns from this function: the caller
// goes on unless it checks for fatal failures.
void StudioSession::WriteSettings(
    const std::function<void(orbel::studio::SensorConfig&, orbel::studio::gui::ViewerConfig&)>& adjust) {
    auto sensor = std::make_shared<orbel::studio::SensorConfig>();
    sensor->sensor_ip = "127.0.0.1";
    sensor->sensor_port = emulator.Port();
    sensor->camera_ip = "127.0.0.2";
    sensor->enable_camera = false;
    sensor->enable_colorizer = false;
    auto viewer = std::make_shared<orbel::studio::gui::ViewerConfig>();
    if (adjust) adjust(*sensor, *viewer);
    ASSERT_TRUE(orbel::studio::gui::ConfigHandler::Save(viewer, sensor, appData / "settings.bin"));
}

// A hard link is tried first; if it fails (for example across file systems) the file is copied.
// Later starts run the new path.
fs::path StudioSession::UseProgramIn(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path copy = folder / fs::path(ORBEL_STUDIO_EXECUTABLE).filename();
    std::error_code error;
    fs::create_hard_link(ORBEL_STUDIO_EXECUTABLE, copy, error);
    if (error) {
        fs::copy_file(ORBEL_STUDIO_EXECUTABLE, copy, fs::copy_options::overwrite_existing);
    }
    program_ = copy;
    return copy;
}

// Builds the program's environment: inherited variables without the data-folder ones, ASAN_OPTIONS
// and any the test gives, then XDG_DATA_HOME at dataRoot, leak checks off, and last the test's
// own. Example: {"LC_ALL=de_DE"} has the prefix "LC_ALL=", which drops the inherited LC_ALL.
void StudioSession::StartStudio(const std::vector<std::string>& environment) {
    const auto replaced = [&environment](const std::string& variable) {
        for (const char* name : {"LOCALAPPDATA=", "APPDATA=", "XDG_DATA_HOME=", "ASAN_OPTIONS="}) {
            if (variable.rfind(name, 0) == 0) return true;
        }
        // A variable the test gives replaces the inherited one: the first of a name counts.
        for (const std::string& given : environment) {
            // The prefix runs through the '=', so "LANG=" does not also match a variable named
            // LANGUAGE.
            if (variable.rfind(given.substr(0, given.find('=') + 1), 0) == 0) return true;
        }
        return false;
    };
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        if (!replaced(*entry)) variables.emplace_back(*entry);
    }
    variables.push_back("XDG_DATA_HOME=" + dataRoot.string());
    // The GL driver and GTK keep memory until exit that is not ours to free.
    variables.push_back("ASAN_OPTIONS=detect_leaks=0");
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and error both go to orbelstudio.out, which is truncated at each start;
    // StartAnotherStudio points artefacts at a sub-folder, so each program gets its own file.
    const std::string output = (artefacts / "orbelstudio.out").string();
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in order: descriptor 1 must already be the file when it is copied onto 2.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // A test run from a script's background job inherits SIGINT ignored, and the program
    // keeps what it was started to ignore.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, signal);
    sigset_t none;
    sigemptyset(&none);
    // The three close signals get their default handling and the mask is emptied, so nothing
    // ignored or blocked in the test carries into the program.
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::string program = program_.string();
    char* argv[] = {program.data(), nullptr};
    // posix_spawn, not posix_spawnp: program_ is a path, and the only argument is the program
    // itself.
    const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // pid 0 marks that no program runs, so Running, WaitForExit and TearDown leave it alone; the
    // failure is non-fatal.
    if (error != 0) {
        pid = 0;
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(error);
    }
}

// Swaps out the tracked pid and artefact folder, starts a program into artefacts/name, then
// restores both. The new pid is returned (0 if it did not start) and is not tracked, so the caller
// must end it; TearDown will not.
pid_t StudioSession::StartAnotherStudio(const std::string& name) {
    const pid_t first = std::exchange(pid, 0);
    const fs::path own = std::exchange(artefacts, artefacts / name);
    fs::create_directories(artefacts);
    StartStudio();
    artefacts = own;
    return std::exchange(pid, first);
}

// waitpid with WNOHANG returns 0 only while the child is still running; an ended or never-started
// program gives false.
bool StudioSession::Running() { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

// Waits in stages: the window exists, its frames can be counted, the program logs that the window
// is ready, and the full layout is drawn. Each stage stops early if the program ends; the extra
// Running check tells that case apart from success.
bool StudioSession::WaitForMainWindow() {
    std::optional<unsigned long> window;
    if (!Eventually([&] { return (window = FindWindow(kWindowTitle)).has_value() || !Running(); }, kStartDeadline) ||
        !Running()) {
        return false;
    }
    // Frame counting must be set up before any input is sent, since MoveTo, Click and Type all
    // count frames.
    framesWatched_ = display_->WatchFrames(*window);
    if (!framesWatched_) {
        ADD_FAILURE() << "the X server has no DAMAGE extension: frames cannot be counted";
        return false;
    }
    if (!Eventually([&] { return LogHas(orbel::studio::gui::kWindowReadyLogText) || !Running(); }, kStartDeadline) ||
        !Running()) {
        return false;
    }
    // The first frames after the log line may still be drawn at the splash's size: wait for
    // the lower corners of the full layout (the screen's root is black).
    return Eventually([&] {
        // 10 px in from both lower corners, in the screen's own size.
        const Screenshot shot = Capture("00-window");
        const Rgb black;
        return !(shot.At(10, screen_.height - 10) == black) &&
               !(shot.At(screen_.width - 10, screen_.height - 10) == black);
    });
}

::testing::AssertionResult StudioSession::PressStreamingButton(const std::string& shotName) {
    std::vector<Rect> buttons;
    std::vector<Rect> right;
    // The streaming button is the only enabled button right of the sensor panel's centre; the shot
    // is retaken until exactly one is found there.
    if (!Eventually([&] {
            buttons = FindButtons(Capture(shotName), kLayout.sensorPanel);
            right.clear();
            std::copy_if(buttons.begin(), buttons.end(), std::back_inserter(right),
                         [](const Rect& b) { return b.right > kLayout.sensorPanel.CentreX(); });
            return right.size() == 1;
        })) {
        return ::testing::AssertionFailure() << "no one streaming button at the right of the sensor panel: "
                                             << Describe(buttons);
    }
    Click(right.front());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult StudioSession::StartStreaming(const std::string& step) {
    // Press, then the emulator's record of the start command, then the first frames in the log;
    // each step's failure is returned with its own message.
    if (auto pressed = PressStreamingButton(step + "-stream-start"); !pressed) return pressed;
    if (!emulator.WaitForFrames(orbel::emulator::ids::kStart, 1, kStepDeadline)) {
        return ::testing::AssertionFailure() << "the sensor was not started";
    }
    if (!WaitForLog("Frames arriving: frame ")) return ::testing::AssertionFailure() << "no frames arrived:\n" << Log();
    // MoveTo waits for the frames the move brings, so a shot taken next shows the settled screen.
    MoveTo(rest_.first, rest_.second);  // the screen settled for the caller
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult StudioSession::StopStreaming(const std::string& step) {
    if (auto pressed = PressStreamingButton(step + "-stream-stop"); !pressed) return pressed;
    if (!emulator.WaitForFrames(orbel::emulator::ids::kStop, 1, kStepDeadline)) {
        return ::testing::AssertionFailure() << "the sensor was not stopped";
    }
    if (!WaitForLog("Sensor stopped")) return ::testing::AssertionFailure() << "not stopped:\n" << Log();
    MoveTo(rest_.first, rest_.second);  // the screen settled for the caller
    return ::testing::AssertionSuccess();
}

// Sends a close request to the window and waits for the program's exit code; -1 when there is no
// window, no program, or no exit within kStepDeadline.
int StudioSession::CloseStudio() {
    const std::optional<unsigned long> window = FindWindow(kWindowTitle);
    if (!window || pid <= 0) return -1;
    display_->RequestClose(*window);
    return WaitForExit();
}

int StudioSession::WaitForExit() {
    if (pid <= 0) return -1;
    int status = 0;
    // Polls without blocking so that a hang ends at the deadline rather than holding the test.
    const bool ended = Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, kStepDeadline);
    if (!ended) return -1;  // TearDown kills it
    // A reaped pid is cleared so that TearDown does not send SIGKILL to it.
    pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool StudioSession::KillDisplayConnection() {
    const std::optional<unsigned long> window = FindWindow(kWindowTitle);
    if (!window) return false;
    display_->KillClient(*window);
    // The frame watch went with the connection; the next FrameMark sets it up again.
    framesWatched_ = false;
    return true;
}

bool StudioSession::MinimiseStudio() {
    const std::optional<unsigned long> window = FindWindow(kWindowTitle);
    if (!window) return false;
    display_->Iconify(*window);
    return true;
}

std::optional<orbel::studio::gui::ViewerConfigProto> StudioSession::SavedSettings() const {
    orbel::studio::gui::ViewerConfigProto saved;
    const std::string bytes = ReadFile(appData / "settings.bin");
    // An empty string parses as a valid message with all fields at their defaults, so a missing or
    // empty file is checked first and gives nothing.
    if (bytes.empty() || !saved.ParseFromString(bytes)) return std::nullopt;
    return saved;
}

std::optional<int> StudioSession::SavedPointSize() const {
    const std::optional<orbel::studio::gui::ViewerConfigProto> saved = SavedSettings();
    return saved ? std::optional<int>(saved->point_size()) : std::nullopt;
}

// Reads the file afresh on each call; after ReadLogFromOutput it reads the captured standard
// output and error instead of the log in appData.
std::string StudioSession::Log() const { return ReadFile(logFile_.empty() ? appData / "orbelstudio.log" : logFile_); }

// Fixed to the first program's output file at the time of the call, even when StartAnotherStudio
// later changes artefacts.
void StudioSession::ReadLogFromOutput() { logFile_ = artefacts / "orbelstudio.out"; }

bool StudioSession::LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }

bool StudioSession::WaitForLog(const std::string& text, std::chrono::milliseconds deadline) {
    // The final LogHas is needed: Eventually also returns true when the program has ended without
    // writing the text.
    return Eventually([&] { return LogHas(text) || !Running(); }, deadline) && LogHas(text);
}

// Returns the rest of the line after the first match at or after from. Example: "Frames arriving:
// frame 12\n" with text "Frames arriving: frame " gives "12"; a last line without a newline runs
// to the end of the log.
std::optional<std::string> StudioSession::LogLineAfter(const std::string& text, std::size_t from) const {
    const std::string log = Log();
    const std::size_t at = log.find(text, from);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = at + text.size();
    const std::size_t end = log.find('\n', start);
    return log.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

fs::path StudioSession::Shoot(const std::string& name) {
    const fs::path file = artefacts / (name + ".png");
    // Shoots the whole root window; a failed import is a non-fatal failure and the path is
    // returned all the same.
    EXPECT_EQ(RunTool({"import", "-window", "root", file.string()}), 0) << name;
    return file;
}

Screenshot StudioSession::Capture(const std::string& name) {
    Screenshot shot(Shoot(name));
    // An unreadable shot is a non-fatal failure; the empty Screenshot then finds no rectangles and
    // counts no pixels.
    EXPECT_TRUE(shot.Valid()) << name;
    return shot;
}

std::optional<uint64_t> StudioSession::FrameMark() {
    // Sets up the frame watch lazily, for a test that never called WaitForMainWindow or after
    // KillDisplayConnection.
    if (!framesWatched_) {
        const std::optional<unsigned long> window = FindWindow(kWindowTitle);
        framesWatched_ = window && display_->WatchFrames(*window);
        if (!framesWatched_) {
            ADD_FAILURE() << "no program window whose frames can be counted";
            return std::nullopt;
        }
    }
    return display_->FramesPresented();
}

bool StudioSession::WaitForFramesAfter(std::optional<uint64_t> mark, int count, std::chrono::milliseconds deadline) {
    if (!mark) {
        return false;
    }
    // Example: mark 120 and count 3 wait until at least 123 frames have been presented. The result
    // is false without a mark or once the program has ended.
    return Eventually([&] { return display_->FramesPresented() >= *mark + static_cast<uint64_t>(count) || !Running(); },
                      deadline) &&
           Running();
}

bool StudioSession::WaitForFrames(int count, std::chrono::milliseconds deadline) {
    return WaitForFramesAfter(FrameMark(), count, deadline);
}

// Frames are counted from before the input: an idle program draws only for a moment after
// it, and a test slower than that moment would otherwise wait for frames that never come.
void StudioSession::MoveTo(int x, int y) {
    // Moving to where the pointer already is draws nothing, and waiting for frames would then run
    // into the deadline.
    if (pointerAt_ == std::make_pair(x, y)) return;
    const std::optional<uint64_t> mark = FrameMark();
    EXPECT_EQ(RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}), 0);
    pointerAt_ = std::make_pair(x, y);
    EXPECT_TRUE(WaitForFramesAfter(mark)) << "no frames after moving to " << x << ", " << y;
}

// Waits for no frames; pointerAt_ is set so that a later MoveTo to the rest point is skipped.
void StudioSession::MoveAway() {
    EXPECT_EQ(RunTool({"xdotool", "mousemove", std::to_string(rest_.first), std::to_string(rest_.second)}), 0);
    pointerAt_ = rest_;
}

// The program passes a press and its release to the widgets a frame each (PointerTrickle),
// after the frame that may be under way when they come: counted from before the input, two
// frames may end before the release is taken, and a window minimised then holds it.
constexpr int kFramesToTakeAClick = 3;

void StudioSession::Click(int x, int y) {
    MoveTo(x, y);
    SendAtOnce({"click", "1"}, kFramesToTakeAClick);
}

// Only the tracked program is stopped and continued; a program started by StartAnotherStudio keeps
// running through it.
void StudioSession::SendAtOnce(const std::vector<std::string>& xdotoolArguments, int frames) {
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), xdotoolArguments.begin(), xdotoolArguments.end());
    // Stopped, the program reads none of it until all of it waits for it, and draws no frame
    // between the count's start and the input.
    EXPECT_EQ(kill(pid, SIGSTOP), 0);
    const std::optional<uint64_t> mark = FrameMark();
    EXPECT_EQ(RunTool(command), 0);
    EXPECT_EQ(kill(pid, SIGCONT), 0);
    EXPECT_TRUE(WaitForFramesAfter(mark, frames)) << "no frames after xdotool " << xdotoolArguments.front();
}

// The click and the move away go in one xdotool run while the program is stopped, so it receives
// both together.
void StudioSession::ClickAndMoveAway(const Rect& rect) {
    MoveTo(rect.CentreX(), rect.CentreY());
    SendAtOnce({"click", "1", "mousemove", std::to_string(rest_.first), std::to_string(rest_.second)},
               kFramesToTakeAClick);
    pointerAt_ = rest_;
}

// Unlike Click, this neither stops the program nor waits for frames after the press.
void StudioSession::ClickOpeningDialog(const Rect& rect) {
    MoveTo(rect.CentreX(), rect.CentreY());
    EXPECT_EQ(RunTool({"xdotool", "click", "1"}), 0);
}

void StudioSession::Type(const std::string& text) {
    const std::optional<uint64_t> mark = FrameMark();
    // 5 ms between keys; frames are counted from before the first key.
    EXPECT_EQ(RunTool({"xdotool", "type", "--delay", "5", text}), 0);
    EXPECT_TRUE(WaitForFramesAfter(mark)) << "no frames after typing " << text;
}

bool StudioSession::AddLetterKeys(const std::u32string& letters) {
    return display_ && display_->Open() && display_->AddLetterKeys(letters);
}

void StudioSession::Key(const std::string& keys) {
    const std::optional<uint64_t> mark = FrameMark();
    EXPECT_EQ(RunTool({"xdotool", "key", keys}), 0);
    EXPECT_TRUE(WaitForFramesAfter(mark)) << "no frames after " << keys;
}

// --sync makes xdotool return only once the window has the focus.
bool StudioSession::Focus(unsigned long window) {
    return RunTool({"xdotool", "windowfocus", "--sync", std::to_string(window)}) == 0;
}

void StudioSession::TypeIn(unsigned long window, const std::string& text) {
    // Focus is retried until the deadline; the typing after it waits for no frames.
    EXPECT_TRUE(Eventually([&] { return Focus(window); })) << "the window never took the keyboard";
    EXPECT_EQ(RunTool({"xdotool", "type", "--delay", "5", text}), 0);
}

void StudioSession::KeyIn(unsigned long window, const std::string& keys) {
    EXPECT_TRUE(Eventually([&] { return Focus(window); })) << "the window never took the keyboard";
    EXPECT_EQ(RunTool({"xdotool", "key", keys}), 0);
}

std::optional<unsigned long> StudioSession::FindWindow(const std::string& title) {
    // Without a display (a skipped SetUp) no window is found.
    return display_ ? display_->FindWindow(title) : std::nullopt;
}

std::optional<unsigned long> StudioSession::WaitForWindow(const std::string& title,
                                                          std::chrono::milliseconds deadline) {
    std::optional<unsigned long> window;
    // Eventually's own result is not needed: the last lookup, nothing at the deadline, is the
    // answer.
    Eventually([&] { return (window = FindWindow(title)).has_value(); }, deadline);
    return window;
}

}  // namespace orbel::testing

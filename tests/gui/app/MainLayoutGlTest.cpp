// The main layout drawn for real at 1920 x 1080 with every panel of the program: the regions'
// sizes, collapsed columns, the camera split and a published camera image drawn in its
// region. The views draw through OpenGL, so these run with a context.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/GuiUtilities.h"
#include "app/LiveColourWatch.h"
#include "app/MainLayout.h"
#include "app/OrbelStudioController.h"
#include "gui/app/ProgramLogCapture.h"
#include "gui/sessions/SessionFixtures.h"
#include "support/GlTestContext.h"
#include "support/HeadlessImGui.h"
#include "support/Threads.h"

namespace {

using orbel::studio::gui::MainLayout;

// Child windows are named "<parent>/<name>_<id>"; this finds the drawn one by its own name.
ImGuiWindow* FindRegion(const std::string& name) {
    for (ImGuiWindow* window : GImGui->Windows) {
        const std::string full = window->Name;
        const auto slash = full.rfind('/');
        if (slash != std::string::npos && full.compare(slash + 1, name.size() + 1, name + "_") == 0 &&
            window->Active) {
            return window;
        }
    }
    return nullptr;
}

class LayoutDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gl.Ready()) {
            if (orbel::testing::GlTestContext::DisplayRequired()) FAIL() << gl.Reason();
            GTEST_SKIP() << gl.Reason();
        }
    }
    explicit LayoutDrawTest(ImVec2 display = ImVec2(1920.0f, 1080.0f)) : gui(display) {
        settings = std::filesystem::temp_directory_path() / ("orbel-layout-" + std::to_string(::getpid()) + ".bin");
        controller = std::make_unique<orbel::studio::gui::OrbelStudioController>(settings);
        layout.toastIcons = [](int) { return 0u; };
    }
    ~LayoutDrawTest() override {
        if (gl.Ready()) controller->ReleaseGraphics();
        controller.reset();
        std::filesystem::remove(settings);
    }
    void DrawLayout() {
        layout.Draw(*controller->Context()->appState, controller->Panels(), controller->Plugins(), 1.0f / 60.0f);
    }
    void DrawFrame() { gui.BareFrame([&] { DrawLayout(); }); }

    orbel::testing::GlTestContext gl{320, 240};
    orbel::testing::ProgramLogCapture log;
    std::filesystem::path settings;
    std::unique_ptr<orbel::studio::gui::OrbelStudioController> controller;
    orbel::testing::HeadlessImGui gui;
    MainLayout layout;
};

TEST_F(LayoutDrawTest, RegionsTakeTheirSizesAndCollapsedColumnsGiveTheCentreTheirRoom) {
    DrawFrame();
    DrawFrame();
    struct Expected {
        const char* name;
        float width;
        float height;
    };
    // Root padding 8: 1904 x 1064 inside; the centre's border and padding take 16 of its room.
    for (const Expected& e : {Expected{"LeftColumn", 350.0f, 1064.0f}, Expected{"SensorPanel", 350.0f, 310.0f},
                              Expected{"SessionPanel", 350.0f, 250.0f}, Expected{"ProcessingPanel", 350.0f, 440.0f},
                              Expected{"ProgressPanel", 350.0f, 35.0f}, Expected{"Center", 1156.0f, 1064.0f},
                              Expected{"RightColumn", 350.0f, 1064.0f}, Expected{"RightBottom", 350.0f, 200.0f},
                              Expected{"RightTop", 350.0f, 1064.0f - 206.0f},
                              Expected{"Center2D", 1140.0f, 224.0f},
                              Expected{"Center3D", 1140.0f, 1048.0f - 224.0f - 6.0f - 4.0f}}) {
        const ImGuiWindow* region = FindRegion(e.name);
        ASSERT_NE(region, nullptr) << e.name;
        EXPECT_FLOAT_EQ(region->Size.x, e.width) << e.name;
        EXPECT_FLOAT_EQ(region->Size.y, e.height) << e.name;
    }
    // The panels above the progress bar fit: it follows the toolbox, nothing scrolls.
    ASSERT_NE(FindRegion("LeftPanels"), nullptr);
    EXPECT_FLOAT_EQ(FindRegion("LeftPanels")->ScrollMax.y, 0.0f);
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    EXPECT_FLOAT_EQ(FindRegion("ProgressPanel")->Pos.y, 8.0f + 310.0f + 250.0f + 440.0f + 3.0f * spacing);
    EXPECT_EQ(FindRegion("CameraContent"), nullptr) << "no camera view until an image arrives";

    layout.leftCollapsed = true;
    layout.rightCollapsed = true;
    DrawFrame();
    DrawFrame();
    EXPECT_EQ(FindRegion("LeftColumn"), nullptr);
    EXPECT_EQ(FindRegion("RightColumn"), nullptr);
    ASSERT_NE(FindRegion("Center"), nullptr);
    EXPECT_FLOAT_EQ(FindRegion("Center")->Size.x, 1904.0f - 48.0f);
}

TEST_F(LayoutDrawTest, SeparatorClickCollapsesItsColumn) {
    DrawFrame();
    const ImGuiWindow* left = FindRegion("LeftColumn");
    ASSERT_NE(left, nullptr);
    // The separator lies one item spacing right of the column.
    const ImVec2 separator(left->Pos.x + left->Size.x + 8.0f + 4.0f, 500.0f);
    gui.Click(separator, [&] { DrawLayout(); }, true);
    EXPECT_TRUE(layout.leftCollapsed);
    EXPECT_FALSE(layout.rightCollapsed);
}

TEST_F(LayoutDrawTest, CameraViewTakesItsShareOfTheCentre) {
    auto& config = *controller->Context()->appState->viewerConfig;
    config.show_camera = true;
    config.camera_above = true;
    DrawFrame();
    DrawFrame();
    const ImGuiWindow* view3D = FindRegion("Center3D");
    const ImGuiWindow* camera = FindRegion("CameraContent");
    ASSERT_NE(view3D, nullptr);
    ASSERT_NE(camera, nullptr);
    // ImGui sizes regions in whole pixels.
    EXPECT_FLOAT_EQ(view3D->Size.x, std::floor((1140.0f - 6.0f) * 0.6f));
    EXPECT_FLOAT_EQ(camera->Size.x, std::floor((1140.0f - 6.0f) * 0.4f));
    EXPECT_FLOAT_EQ(camera->Size.y, view3D->Size.y) << "beside the 3D view";

    config.camera_above = false;  // camera below, beside the 2D view
    config.show_camera = true;
    DrawFrame();
    DrawFrame();
    const ImGuiWindow* view2D = FindRegion("Center2D");
    ASSERT_NE(view2D, nullptr);
    EXPECT_FLOAT_EQ(FindRegion("Center3D")->Size.x, 1140.0f);
    EXPECT_FLOAT_EQ(view2D->Size.x, std::floor((1140.0f - 6.0f) * 0.6f));
    EXPECT_FLOAT_EQ(FindRegion("CameraContent")->Size.y, 224.0f);
}

TEST_F(LayoutDrawTest, ACameraViewBelowKeepsTheRowTheHidden2DViewLeft) {
    auto& config = *controller->Context()->appState->viewerConfig;
    config.show_camera = true;
    config.camera_above = false;
    config.show_2d_view = false;
    DrawFrame();
    DrawFrame();
    const ImGuiWindow* view3D = FindRegion("Center3D");
    const ImGuiWindow* camera = FindRegion("CameraContent");
    ASSERT_NE(view3D, nullptr);
    ASSERT_NE(camera, nullptr) << "the camera view has no region";
    EXPECT_EQ(FindRegion("Center2D"), nullptr);
    EXPECT_FLOAT_EQ(camera->Size.x, 1140.0f) << "the whole row";
    EXPECT_FLOAT_EQ(camera->Size.y, 224.0f);
    // The centre's 1048 pixels of height: the 3D view, the splitter and the row, nothing over.
    EXPECT_FLOAT_EQ(view3D->Size.y + 6.0f + camera->Size.y, 1048.0f - 4.0f);
}

// A screen of a laptop, with the program's theme (its spacing and padding decide how much room
// the panels need): every control of the toolbox's tabs can be scrolled into view above the
// progress bar, none lies beyond the toolbox's edge. The mouse wheel over the column scrolls
// it, as a user scrolls it.
struct Screen {
    const char* name;
    float width;
    float height;
};
void PrintTo(const Screen& screen, std::ostream* os) { *os << screen.name; }

class LaptopScreenLayoutTest : public LayoutDrawTest, public ::testing::WithParamInterface<Screen> {
protected:
    LaptopScreenLayoutTest() : LayoutDrawTest(ImVec2(GetParam().width, GetParam().height)) {
        orbel::studio::gui::ApplyTheme();
    }

    // The toolbox's tab of that name clicked, and the frames after it drawn.
    void ShowToolboxTab(const std::string& name) {
        ImGuiWindow* toolbox = FindRegion("ProcessingPanel");
        ASSERT_NE(toolbox, nullptr);
        ImGuiContext& g = *GImGui;
        for (int i = 0; i < g.TabBars.GetMapSize(); ++i) {
            ImGuiTabBar* bar = g.TabBars.TryGetMapData(i);
            if (bar == nullptr || !toolbox->Rect().Contains(bar->BarRect)) continue;
            for (const ImGuiTabItem& tab : bar->Tabs) {
                if (bar->GetTabName(&tab) != name) continue;
                gui.Click(ImVec2(bar->BarRect.Min.x + tab.Offset + tab.Width * 0.5f, bar->BarRect.GetCenter().y),
                          [&] { DrawLayout(); }, true);
                DrawFrame();
                DrawFrame();
                return;
            }
        }
        FAIL() << "no toolbox tab " << name << " in view";
    }

    // Notch by notch over the column, until its panels show their end.
    void ScrollLeftPanelsToTheEnd() {
        for (int notch = 0; notch < 50; ++notch) {
            const ImGuiWindow* panels = FindRegion("LeftPanels");
            ASSERT_NE(panels, nullptr);
            if (panels->Scroll.y >= panels->ScrollMax.y) return;
            gui.MoveMouse(ImVec2(panels->Pos.x + 100.0f, panels->Pos.y + panels->Size.y * 0.5f));
            ImGui::GetIO().MouseWheel = -1.0f;
            DrawFrame();
        }
        FAIL() << "the wheel did not bring the column to its end";
    }
};

TEST_P(LaptopScreenLayoutTest, EveryToolboxControlCanBeScrolledIntoView) {
    DrawFrame();
    DrawFrame();
    ASSERT_NE(FindRegion("LeftPanels"), nullptr);
    const ImGuiWindow* panels = FindRegion("LeftPanels");
    EXPECT_GT(panels->ScrollMax.y, 0.0f) << "the column fits: this screen shows nothing";
    for (const char* tab : {"Colorizer", "Converter", "Colorizer"}) {
        SCOPED_TRACE(tab);
        ShowToolboxTab(tab);
        ScrollLeftPanelsToTheEnd();
        if (HasFatalFailure()) return;
        panels = FindRegion("LeftPanels");
        const ImGuiWindow* toolbox = FindRegion("ProcessingPanel");
        const ImGuiWindow* progress = FindRegion("ProgressPanel");
        ASSERT_NE(toolbox, nullptr);
        ASSERT_NE(progress, nullptr);
        EXPECT_LE(toolbox->ContentSize.y + 2.0f * toolbox->WindowPadding.y, toolbox->Size.y)
            << "controls below the toolbox's edge";
        EXPECT_FLOAT_EQ(toolbox->ScrollMax.y, 0.0f) << "a scroll bar of its own";
        EXPECT_GE(toolbox->Pos.y, panels->Pos.y);
        EXPECT_LE(toolbox->Pos.y + toolbox->Size.y, panels->Pos.y + panels->Size.y) << "the toolbox's foot out of view";
        EXPECT_LE(panels->Pos.y + panels->Size.y, progress->Pos.y);
        EXPECT_LE(progress->Pos.y + progress->Size.y, GetParam().height) << "the progress bar off the screen";
        // Back to the top: the sensor panel is in view again.
        ImGui::SetScrollY(FindRegion("LeftPanels"), 0.0f);
        DrawFrame();
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, LaptopScreenLayoutTest,
                         ::testing::Values(Screen{"1280x720", 1280.0f, 720.0f}, Screen{"1366x768", 1366.0f, 768.0f},
                                           Screen{"1280x800", 1280.0f, 800.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// A toast of five lines and more (both live-colouring warnings, a colouring failure with the
// system's long reason) shows its whole text: the window grows to hold it, icon or none.
TEST_F(LayoutDrawTest, AToastShowsItsWholeText) {
    using orbel::studio::gui::LiveColourWatch;
    const std::string texts[] = {
        LiveColourWatch::Text(LiveColourWatch::Verdict::Misaligned),
        LiveColourWatch::Text(LiveColourWatch::Verdict::Unmatched),
        "Colorization failed: Failed to write /home/benutzer/Aufnahmen/2024-05-01/out/frames_ply/frame_00000042.ply "
        "(Auf dem Gerät ist kein Speicherplatz mehr verfügbar)",
    };
    auto& state = *controller->Context()->appState;
    for (const bool icon : {true, false}) {
        layout.toastIcons = [icon](int) { return icon ? 1u : 0u; };
        for (const std::string& text : texts) {
            SCOPED_TRACE(text + (icon ? " (icon)" : " (no icon)"));
            state.SetToast(text, 2);
            for (int frame = 0; frame < 3; ++frame) DrawFrame();
            const ImGuiWindow* toast = ImGui::FindWindowByName("##toast");
            ASSERT_NE(toast, nullptr);
            ASSERT_TRUE(toast->Active);
            if (icon) {
                EXPECT_GT(toast->ContentSize.y, 64.0f) << "a text of five lines at the least";
            }
            // The text, below the padding at the top, ends above the window's foot.
            EXPECT_LE(toast->WindowPadding.y + toast->ContentSize.y, toast->Size.y) << "the last lines are cut";
            EXPECT_FLOAT_EQ(toast->Size.x, 320.0f);
        }
    }
}

// A toast that appears while the user types (a refused character's, a task's end) leaves the
// keyboard with the field: what is typed next still reaches it.
TEST_F(LayoutDrawTest, AToastLeavesTheKeyboardWithTheFieldBeingTypedInto) {
    char text[64] = "";
    bool first = true;
    const auto drawWithField = [&] {
        DrawLayout();
        ImGui::Begin("Typing");
        if (std::exchange(first, false)) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##field", text, sizeof text);
        ImGui::End();
    };
    // The focus asked for is taken in the next frame, and told to the program in the one after.
    for (int frame = 0; frame < 3; ++frame) gui.BareFrame(drawWithField);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    const ImGuiID field = ImGui::GetActiveID();

    controller->Context()->appState->SetToast("U+1F600 was not typed", 2);
    for (int frame = 0; frame < 3; ++frame) gui.BareFrame(drawWithField);
    ASSERT_NE(ImGui::FindWindowByName("##toast"), nullptr);
    EXPECT_TRUE(ImGui::FindWindowByName("##toast")->Active);
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the toast took the keyboard";
    EXPECT_EQ(ImGui::GetActiveID(), field);
}

// A frame of 56 lines of `width` points, as a replay publishes it.
std::shared_ptr<orbel::studio::FrameData> LinesFrame(int width) {
    auto frame = std::make_shared<orbel::studio::FrameData>();
    frame->width = static_cast<uint32_t>(width);
    frame->height = 56;
    const std::size_t points = 56 * static_cast<std::size_t>(width);
    frame->xyz.resize(3 * points);
    frame->signal.resize(points);
    for (std::size_t i = 0; i < points; ++i) {
        frame->xyz[3 * i] = 1000.0f + static_cast<float>(i % 1000);
        frame->xyz[3 * i + 1] = static_cast<float>(i / 1000);
        frame->xyz[3 * i + 2] = static_cast<float>(i % 300);
        frame->signal[i] = static_cast<float>(i % 250);
    }
    frame->ambient = frame->signal;
    return frame;
}

// A very large frame (a PLY file of millions of points; 560,000 here) leaves nothing of its
// size behind once it is no longer shown: not when an ordinary frame follows it (stepping on,
// or the replay's Reset, which shows the first frame again), not after a clear, and not while
// the 2D view is hidden, which would otherwise keep its last frames queued. Every array the
// views built from it gives back its room.
TEST_F(LayoutDrawTest, AVeryLargeFrameIsLetGoOnceItIsNoLongerShown) {
    auto& panels = controller->Panels();
    auto& dispatcher = *controller->Context()->dispatcher;
    auto& config = *controller->Context()->appState->viewerConfig;
    constexpr std::size_t kLarge = 3u << 19;  // 1.5 MiB
    const auto held = [&] {
        const auto bytes = [](const auto& values) { return values.capacity() * sizeof(values[0]); };
        return std::vector<std::pair<const char*, std::size_t>>{
            {"the 3D view's staged vertices", panels.view3D.Renderer().StagedCapacityBytes()},
            {"the 3D view's picking positions", bytes(panels.view3D.PickPositions())},
            {"the 2D picture", bytes(panels.lidar2DView.ImageBytes())},
            {"the 3D histogram", bytes(panels.viewerConfig.Histogram3D().values)},
            {"the 2D histogram", bytes(panels.viewerConfig.Histogram2D().values)},
        };
    };
    std::weak_ptr<orbel::studio::FrameData> large;
    const auto showLarge = [&] {
        auto frame = LinesFrame(10000);
        large = frame;
        dispatcher.Publish(std::move(frame));
        DrawFrame();
    };
    const auto expectLetGo = [&] {
        EXPECT_TRUE(large.expired()) << "the large frame is still held";
        for (const auto& [what, bytes] : held()) EXPECT_LT(bytes, kLarge / 2) << what;
    };

    showLarge();
    for (const auto& [what, bytes] : held()) ASSERT_GT(bytes, kLarge) << what;  // what the test looks at
    dispatcher.Publish(LinesFrame(192));
    DrawFrame();
    expectLetGo();
    // Ordinary frames of one size go on in the same buffers: streaming allocates nothing.
    const float* picking = panels.view3D.PickPositions().data();
    const uint8_t* picture = panels.lidar2DView.ImageBytes().data();
    dispatcher.Publish(LinesFrame(192));
    DrawFrame();
    EXPECT_EQ(panels.view3D.PickPositions().data(), picking);
    EXPECT_EQ(panels.lidar2DView.ImageBytes().data(), picture);
    {
        SCOPED_TRACE("a clear");
        showLarge();
        dispatcher.Publish(std::make_shared<orbel::studio::AppAction>(orbel::studio::AppActionType::ClearViews, nullptr));
        DrawFrame();
        expectLetGo();
    }
    {
        SCOPED_TRACE("the 2D view hidden");
        config.show_2d_view = false;
        showLarge();
        dispatcher.Publish(LinesFrame(192));
        DrawFrame();
        expectLetGo();
    }
}

// A recording ends with its stream whatever the left column shows: here the column is
// collapsed, so the "Recorder" tab is not drawn at all.
TEST_F(LayoutDrawTest, ARecordingStopsWithItsStreamWhileTheRecorderIsNotShown) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orbel-layout-rec-" + std::to_string(::getpid()));
    auto& state = *controller->Context()->appState;
    auto& recorder = controller->Panels().recorderPanel;
    state.streaming = true;
    recorder.SetOutputFolder(folder.string());
    layout.leftCollapsed = true;
    DrawFrame();
    recorder.PressRecordButton();
    ASSERT_TRUE(recorder.IsRecording());
    state.streaming = false;
    DrawFrame();
    EXPECT_FALSE(recorder.HasRecorder()) << "the recording outlived its stream";
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_TRUE(log.Contains("Recording stopped", spdlog::level::info));
    std::filesystem::remove_all(folder);
}

TEST_F(LayoutDrawTest, APublishedImageOpensTheCameraViewAndShowsThere) {
    auto image = std::make_shared<orbel::studio::CameraData>();
    image->width = 8;
    image->height = 4;
    image->pixels.assign(8 * 4 * 3, 200);
    image->byteSize = image->pixels.size();
    controller->Context()->dispatcher->Publish(image);
    controller->Update(16.0);
    DrawFrame();
    const unsigned texture = controller->Panels().cameraPanel.Texture();
    ASSERT_NE(texture, 0u);
    const ImGuiWindow* camera = FindRegion("CameraContent");
    ASSERT_NE(camera, nullptr);
    int drawn = 0;
    for (const ImDrawCmd& cmd : camera->DrawList->CmdBuffer) {
        drawn += cmd.TextureId == reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)) ? 1 : 0;
    }
    EXPECT_EQ(drawn, 1);
}

// "Recorder" is the tab shown: a session loaded in the lidar replay still reaches the camera
// replay, whose tab is not drawn, and its first image the camera panel.
TEST_F(LayoutDrawTest, TheCameraReplayLoadsItsSessionWhileItsTabIsHidden) {
    const std::filesystem::path images =
        std::filesystem::temp_directory_path() / ("orbel-layout-rgb-" + std::to_string(::getpid()));
    std::filesystem::create_directories(images);
    orbel::testing::RgbImage(3, 1000, 8, 4)->SaveAsJpeg(images / "image_00000003_00000000000000001000.jpg", 90, false);
    DrawFrame();
    controller->Context()->dispatcher->Publish(std::make_shared<orbel::studio::AppAction>(
        orbel::studio::AppActionType::SessionLoaded, &controller->Panels().lidarReplayPanel, images.string()));
    DrawFrame();
    const auto* player = controller->Panels().cameraReplayPanel.Player();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->FileCount(), 1);
    EXPECT_TRUE(orbel::testing::Eventually([&] { return controller->Panels().cameraPanel.QueuedImages() > 0; }));
    std::filesystem::remove_all(images);
}

}  // namespace

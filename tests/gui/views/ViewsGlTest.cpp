// The views rendering for real (Mesa under Xvfb): a known frame drawn off screen and read
// back (point colours at their projected places, grid and axes, an opaque alpha under
// translucent fills), the PNG exports of the 3D and 2D views compared with the pixels
// read back from OpenGL, a 2D picture whose width is not a multiple of four, the steady
// frame that uploads nothing, and the panels drawn through ImGui.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "app/GuiUtilities.h"
#include "support/DecimalCommaLocale.h"
#include "support/GlTestContext.h"
#include "support/HeadlessImGui.h"
#include "views/Lidar2DViewPanel.h"
#include "views/View3DPanel.h"
#include "views/ViewerConfigPanel.h"
#include "views/ViewOverlays.h"
#include "views/ZoneEditor.h"

namespace orbel::studio::gui {
namespace {

// Every image these helpers index is rendered at this size: At and FoundNear assume a 320 by 200
// RGBA buffer, so a texture read at another size (such as the 10 by 56 2D picture) must not be
// passed to them.
constexpr int kWidth = 320;
constexpr int kHeight = 200;

// Signed ints, so the channel differences in Near can go negative without wrapping.
struct Rgba {
    int r, g, b, a;
};

// Reads level 0 of a 2D texture into a tightly packed buffer of width × height × components bytes,
// bottom row first as OpenGL stores it; components 4 reads RGBA, any other value reads RGB.
std::vector<uint8_t> ReadTexture(unsigned texture, int width, int height, int components) {
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width * height * components));
    // Rows are packed with no padding: with the default alignment of 4, a 10-pixel RGB row of 30
    // bytes would be written as 32 and overrun a buffer sized for 30-byte rows.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, components == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // Puts back OpenGL's default pack alignment so later reads are not affected.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
}

// Pixel (x, y) with y counted from the top, as on screen; OpenGL keeps the bottom row first.
Rgba At(const std::vector<uint8_t>& rgba, int x, int y) {
    // Flips y into OpenGL's bottom-up row order: y = 0 reads row 199, so i = (199 × 320 + x) × 4.
    const auto i = static_cast<std::size_t>(((kHeight - 1 - y) * kWidth + x) * 4);
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

// Compares only red, green and blue, each within the tolerance; alpha is ignored.
bool Near(Rgba p, Rgba q, int tolerance = 3) {
    return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance && std::abs(p.b - q.b) <= tolerance;
}

// Whether any pixel within `radius` of (x, y) has the colour.
bool FoundNear(const std::vector<uint8_t>& rgba, Vec2 screen, Rgba colour, int radius = 2, int tolerance = 12) {
    // Scans a (2 × radius + 1)-pixel square, 5 by 5 for the default radius, around the truncated
    // screen position, skipping pixels outside the image so a point near an edge never indexes
    // past the buffer.
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const int x = static_cast<int>(screen.x) + dx;
            const int y = static_cast<int>(screen.y) + dy;
            if (x >= 0 && y >= 0 && x < kWidth && y < kHeight && Near(At(rgba, x, y), colour, tolerance)) {
                return true;
            }
        }
    }
    return false;
}

// A 3D panel with its own state, set up so that drawn points are the only non-black pixels: black
// background, no grid or origin, points 9 pixels wide, and Jet over z 0 to 1000 mm, so t = z /
// 1000.
struct Scene3D {
    std::shared_ptr<AppState> app = std::make_shared<AppState>();
    View3DPanel panel;

    Scene3D() {
        ViewerConfig& c = *app->viewerConfig;
        c.background_color_r = c.background_color_g = c.background_color_b = 0.0f;
        c.show_grid = false;
        c.show_origin = false;
        c.point_size = 9;
        c.view3d_colormap = COLORMAP_JET;
        c.view3d_scalar_type = ScalarType::ZAxis;
        c.view3d_min_scalar_value = 0.0f;
        c.view3d_max_scalar_value = 1000.0f;
        // Straight down from 30 m, +x up the screen.
        panel.Camera().eye = {0.0f, 0.0f, 30000.0f};
        panel.Camera().target = {0.0f, 0.0f, 0.0f};
        panel.Camera().up = {1.0f, 0.0f, 0.0f};
    }
    // Hands the panel a new frame holding only these positions, in millimetres; width, height and
    // the channels keep their defaults.
    void Frame(std::vector<float> xyzMm) {
        auto frame = std::make_shared<FrameData>();
        frame->xyz.assign(xyzMm.begin(), xyzMm.end());
        panel.Consume(frame);
    }
    // The scene is updated from the state before it is rendered, so configuration changes made
    // before the call show; the RGBA image comes back bottom-up, as At expects.
    std::vector<uint8_t> Draw() {
        panel.UpdateScene(app);
        panel.Render(kWidth, kHeight, *app->viewerConfig);
        return ReadTexture(panel.Renderer().ColorTexture(), kWidth, kHeight, 4);
    }
    // Projects a point given in metres with the same projection and camera as Render, over a 320
    // by 200 rectangle from the origin, giving the position that FoundNear and At take.
    Vec2 Screen(Vec3 metres) {
        const Mat4 mvp = RenderProjection(kWidth, kHeight) * panel.Camera().ViewMatrix();
        return Project(metres, mvp, {0, 0}, {kWidth, kHeight}).position;
    }
};

TEST(ViewsGlTest, PointsDrawInTheirColourMapColoursWhereTheyProject) {
    ORBEL_GL_CONTEXT_OR_SKIP(context);
    Scene3D s;
    // Low, middle and high points (z 0, 500, 1000 mm): Jet at t = 0, 0.5 and 1.
    s.Frame({5000, 0, 0, 0, 5000, 500, -5000, -5000, 1000});
    const std::vector<uint8_t> image = s.Draw();
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // A corner far from every point keeps the black, opaque background.
    EXPECT_TRUE(Near(At(image, 5, 5), {0, 0, 0, 255}));
    EXPECT_TRUE(FoundNear(image, s.Screen({5, 0, 0}), {0, 0, 127, 255}));
    EXPECT_TRUE(FoundNear(image, s.Screen({0, 5, 0.5f}), {127, 255, 127, 255}));
    EXPECT_TRUE(FoundNear(image, s.Screen({-5, -5, 1}), {127, 0, 0, 255}));
    // Viridis at its top stop through the shader's own table.
    s.app->viewerConfig->view3d_colormap = COLORMAP_VIRIDIS;
    // The panel takes the colour-map change through the same action the configuration panel
    // publishes.
    s.panel.Consume(std::make_shared<AppAction>(AppActionType::ViewerConfigChanged, nullptr));
    const std::vector<uint8_t> viridis = s.Draw();
    EXPECT_TRUE(FoundNear(viridis, s.Screen({-5, -5, 1}), {253, 231, 36, 255}));
    // Embedded colours with the wrong count draw white.
    s.app->viewerConfig->view3d_colormap = COLORMAP_EMBEDDED;
    // Three bytes are one point's colour, but the frame holds three points, which would need nine.
    s.panel.CurrentFrame()->rgb = {10, 20, 30};
    s.panel.Consume(std::make_shared<AppAction>(AppActionType::ViewerConfigChanged, nullptr));
    EXPECT_TRUE(FoundNear(s.Draw(), s.Screen({5, 0, 0}), {255, 255, 255, 255}));
}

// The shaders carry the colour maps' stops as numbers: written with a decimal comma they
// would not compile and nothing but the background would show.
TEST(ViewsGlTest, PointsDrawInADecimalCommaLocale) {
    ORBEL_GL_CONTEXT_OR_SKIP(context);
    ORBEL_DECIMAL_COMMA_LOCALE_OR_SKIP(german);
    // LC_NUMERIC is switched for the whole process for this scope; the assertion below keeps the
    // test from passing without the comma locale in force.
    const orbel::testing::ScopedProcessLocale numbers(german, LC_NUMERIC);
    ASSERT_TRUE(numbers.Applied());
    Scene3D s;
    s.app->viewerConfig->view3d_colormap = COLORMAP_VIRIDIS;
    s.Frame({-5000, -5000, 1000});
    EXPECT_TRUE(FoundNear(s.Draw(), s.Screen({-5, -5, 1}), {253, 231, 36, 255}));
}

// A cloud larger than one draw goes in parts: the first point, the first of the second part
// and the very last each show, in their colours.
TEST(ViewsGlTest, AVeryLargeCloudIsDrawnWhole) {
    ORBEL_GL_CONTEXT_OR_SKIP(context);
    Scene3D s;
    s.app->viewerConfig->point_size = 5;
    // count = 2 × kParts + 3 needs three draws, the last with 3 points; the marks are the first
    // point of the first and second draws and the last point of the third.
    constexpr int kParts = SceneRenderer::kMaxPointsPerDraw;
    const std::size_t count = 2 * static_cast<std::size_t>(kParts) + 3;
    // Every point but the three marks stays at the origin, well away from where the marks project.
    std::vector<float> xyz(3 * count, 0.0f);  // every other point at the origin
    const struct {
        std::size_t index;
        Vec3 metres;
        Rgba colour;
    } marks[] = {
        {0, {5, 0, 0}, {0, 0, 127, 255}},
        {static_cast<std::size_t>(kParts), {0, 5, 0.5f}, {127, 255, 127, 255}},
        {count - 1, {-5, -5, 1}, {127, 0, 0, 255}},
    };
    for (const auto& mark : marks) {
        // Marks are placed in metres; the frame takes millimetres.
        xyz[3 * mark.index] = mark.metres.x * 1000.0f;
        xyz[3 * mark.index + 1] = mark.metres.y * 1000.0f;
        xyz[3 * mark.index + 2] = mark.metres.z * 1000.0f;
    }
    s.Frame(std::move(xyz));
    const std::vector<uint8_t> image = s.Draw();
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (const auto& mark : marks) {
        EXPECT_TRUE(FoundNear(image, s.Screen(mark.metres), mark.colour)) << "point " << mark.index;
    }
}

TEST(ViewsGlTest, GridAndAxesAppearWhenSwitchedOn) {
    ORBEL_GL_CONTEXT_OR_SKIP(context);
    Scene3D s;
    // Half the usual height, 15 m, so the grid and axes near the origin span more pixels.
    s.panel.Camera().eye = {0.0f, 0.0f, 15000.0f};
    std::vector<uint8_t> image = s.Draw();
    const Vec2 onAxisX = s.Screen({0.6f, 0, 0});
    const Vec2 onAxisY = s.Screen({0, 0.6f, 0});
    const Vec2 onCircle = s.Screen({0, 5.0f, 0});
    // Scene3D starts with grid and origin off, so neither colour shows at the spots checked after
    // they are switched on.
    EXPECT_FALSE(FoundNear(image, onAxisX, {255, 0, 0, 255}));
    EXPECT_FALSE(FoundNear(image, onCircle, {102, 102, 102, 255}));

    s.app->viewerConfig->show_origin = true;
    s.app->viewerConfig->show_grid = true;
    image = s.Draw();
    // The x axis draws red and the y axis green.
    EXPECT_TRUE(FoundNear(image, onAxisX, {255, 0, 0, 255}));
    EXPECT_TRUE(FoundNear(image, onAxisY, {0, 255, 0, 255}));
    // Grey at alpha 0.8 over black.
    EXPECT_TRUE(FoundNear(image, onCircle, {102, 102, 102, 255}));
    EXPECT_TRUE(FoundNear(image, s.Screen({-5.0f, 0, 0}), {102, 102, 102, 255}));
}

TEST(ViewsGlTest, TranslucentFillsKeepTheBackgroundOpaqueForTheExport) {
    ORBEL_GL_CONTEXT_OR_SKIP(context);
    Scene3D s;
    // Turning on zone editing adds the zone's translucent fills to the scene.
    ZoneEditor::SetEditing(*s.app->zoneEditorState, true);  // a zone at x 4..8, y -2..2
    // The camera looks straight down on the middle of the zone, x = 6 m.
    s.panel.Camera().eye = {6000.0f, 0.0f, 20000.0f};
    s.panel.Camera().target = {6000.0f, 0.0f, 0.0f};
    const std::vector<uint8_t> image = s.Draw();
    const Vec2 inside = s.Screen({6.5f, 0.5f, 1.1f});
    const Rgba p = At(image, static_cast<int>(inside.x), static_cast<int>(inside.y));
    // Red above 0 on the black background shows a fill was blended in, while alpha stays 255 so
    // the exported picture is not see-through.
    EXPECT_GT(p.r, 0);  // the orange fills are there
    EXPECT_EQ(p.a, 255);
}

TEST(ViewsGlTest, ASteadyFrameUploadsNothing) {
    ORBEL_GL_CONTEXT_OR_SKIP(context);
    Scene3D s;
    s.app->viewerConfig->show_grid = true;
    s.app->viewerConfig->show_origin = true;
    s.Frame({5000, 0, 0});
    s.Draw();
    // The first draw has uploaded the frame, grid and origin; later draws are counted from here.
    const uint64_t uploads = s.panel.Renderer().UploadCount();
    s.Draw();
    s.Draw();
    EXPECT_EQ(s.panel.Renderer().UploadCount(), uploads);
    // A new frame counts exactly one upload even when its points are the same, so the grid and
    // origin are not sent again.
    s.Frame({5000, 0, 0});
    s.Draw();
    EXPECT_EQ(s.panel.Renderer().UploadCount(), uploads + 1);
}

// stbi_load converts to `components` channels whatever the file holds; on failure the vector stays
// empty, so a comparison with an expected image is false.
std::vector<uint8_t> DecodePng(const std::string& path, int& width, int& height, int components) {
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &width, &height, &channels, components);
    std::vector<uint8_t> pixels;
    if (data != nullptr) {
        // stbi returns width × height × components bytes with no row padding.
        pixels.assign(data, data + static_cast<std::ptrdiff_t>(width * height * components));
        stbi_image_free(data);
    }
    return pixels;
}

// Bottom-up rows as OpenGL gives them, turned top-down as a PNG keeps them.
std::vector<uint8_t> TopDown(const std::vector<uint8_t>& bottomUp, int width, int height, int components) {
    // Row r moves to row height − 1 − r: with 56 rows, row 0 becomes row 55; each row is width ×
    // components bytes, 30 for 10 RGB pixels.
    std::vector<uint8_t> out(bottomUp.size());
    const auto stride = static_cast<std::size_t>(width * components);
    for (int row = 0; row < height; ++row) {
        std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row) * stride), stride,
                    out.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(height - 1 - row) * stride));
    }
    return out;
}

// Each test writes into its own temporary folder, named from the run's random seed and the test's
// name, and TearDown removes it with everything in it.
class ExportGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("orbel-views-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(ExportGlTest, The3DExportHoldsTheRenderedPixels) {
    ORBEL_GL_CONTEXT_OR_SKIP(context);
    Scene3D s;
    s.app->viewerConfig->show_grid = true;
    s.app->viewerConfig->background_color_b = 0.3f;
    s.Frame({5000, 0, 0, 0, 5000, 500, -5000, -5000, 1000});
    // Read back before the export so the file can be compared byte for byte with what was
    // rendered.
    const std::vector<uint8_t> rendered = s.Draw();

    std::string path = (folder_ / "view.png").string();
    s.panel.ExportPng(path, *s.app);
    ASSERT_TRUE(s.app->PendingToast().has_value());
    EXPECT_EQ(s.app->PendingToast()->text, "3D view exported");
    int width = 0;
    int height = 0;
    const std::vector<uint8_t> png = DecodePng(path, width, height, 4);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    // The PNG holds the rendered pixels with the rows reversed into top-down order, alpha
    // included.
    EXPECT_TRUE(png == TopDown(rendered, kWidth, kHeight, 4));

    // A path that cannot be written is a failure, never "exported".
    std::string bad = (folder_ / "missing" / "view.png").string();
    // The parent folder "missing" is never created, so this write cannot succeed.
    s.panel.ExportPng(bad, *s.app);
    EXPECT_EQ(s.app->PendingToast()->text, "3D view export failed");
}

// A frame of 56 lines of `width` points with signal = column * 10 + line.
std::shared_ptr<FrameData> SignalFrame(int width) {
    // Holds only signal and ambient, no positions: with width 10 the values run from 0 up to 9 ×
    // 10 + 55 = 145.
    auto frame = std::make_shared<FrameData>();
    frame->width = static_cast<uint32_t>(width);
    frame->height = 56;
    for (int line = 0; line < 56; ++line) {
        for (int column = 0; column < width; ++column) {
            frame->signal.push_back(static_cast<float>(column * 10 + line));
        }
    }
    frame->ambient = frame->signal;
    return frame;
}

TEST_F(ExportGlTest, The2DPictureUploadsRowsOfAnyWidthAndExportsThem) {
    ORBEL_GL_CONTEXT_OR_SKIP(context);
    testing::HeadlessImGui imgui;
    auto app = std::make_shared<AppState>();
    // Viridis over 0 to 150 spans every signal value, which reaches at most 145.
    app->viewerConfig->view2d_colormap = COLORMAP_VIRIDIS;
    app->viewerConfig->view2d_min_scalar_value = 0.0f;
    app->viewerConfig->view2d_max_scalar_value = 150.0f;
    Lidar2DViewPanel panel;
    panel.Consume(SignalFrame(10));  // 30-byte rows: not a multiple of 4
    // One ImGui frame draws the panel and uploads the picture.
    imgui.Frame([&] { panel.DrawLidar2DViewPanel(app); });
    ASSERT_TRUE(panel.HasImage());
    ASSERT_EQ(panel.ImageWidth(), 10);
    ASSERT_NE(panel.ImageTexture(), 0u);
    EXPECT_TRUE(panel.LogoLoaded());
    // Three components per pixel, read with the row packing set in ReadTexture.
    const std::vector<uint8_t> uploaded = ReadTexture(panel.ImageTexture(), 10, 56, 3);
    EXPECT_TRUE(uploaded == panel.ImageBytes());

    std::string path = (folder_ / "view2d.png").string();
    panel.ExportPng(path, *app);
    EXPECT_EQ(app->PendingToast()->text, "2D view exported as PNG");
    int width = 0;
    int height = 0;
    const std::vector<uint8_t> png = DecodePng(path, width, height, 3);
    ASSERT_EQ(width, 10);
    ASSERT_EQ(height, 56);
    // Scan line 0 at the bottom of the picture, as the view shows it.
    EXPECT_TRUE(png == TopDown(uploaded, 10, 56, 3));

    std::string bad = (folder_ / "missing" / "view2d.png").string();
    panel.ExportPng(bad, *app);
    EXPECT_EQ(app->PendingToast()->text, "Failed to export 2D view");

    // Releasing the panel's GL objects sets its image handle back to 0; DeleteTextures then frees
    // the shared textures, such as the logo.
    panel.ReleaseGl();
    EXPECT_EQ(panel.ImageTexture(), 0u);
    Resources::Instance().DeleteTextures();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ViewsGlTest, PanelsDrawThroughImGuiAndReleaseEveryGlObject) {
    ORBEL_GL_CONTEXT_OR_SKIP(context);
    testing::HeadlessImGui imgui(ImVec2(1600.0f, 900.0f));
    auto context3d = std::make_shared<AppContext>();
    auto app = context3d->appState;
    View3DPanel view3d;
    Lidar2DViewPanel view2d;
    ViewerConfigPanel viewer;
    // The configuration panel publishes through this dispatcher, and both views subscribe to
    // receive its changes.
    viewer.SetAppContext(context3d);
    context3d->dispatcher->Subscribe<AppAction>(&view3d);
    context3d->dispatcher->Subscribe<AppAction>(&view2d);

    auto frame = SignalFrame(192);
    // One point per signal sample: x steps 50 mm per column from 1 m, y 100 mm per line from −2.8
    // m, all at z 500 mm.
    for (int i = 0; i < 56 * 192; ++i) {
        frame->xyz.insert(frame->xyz.end(), {1000.0f + static_cast<float>(i % 192) * 50.0f,
                                             static_cast<float>(i / 192) * 100.0f - 2800.0f, 500.0f});
    }
    auto draw = [&] {
        ImGui::BeginChild("Center3D", ImVec2(1200.0f, 600.0f));
        view3d.DrawView3DPanel(app);
        ImGui::EndChild();
        ImGui::BeginChild("Center2D", ImVec2(1200.0f, 224.0f));
        view2d.DrawLidar2DViewPanel(app);
        ImGui::EndChild();
        ImGui::SetCursorPos(ImVec2(1220.0f, 10.0f));
        ImGui::BeginChild("RightTop", ImVec2(350.0f, 860.0f));
        viewer.DrawViewerConfigPanel(app);
        ImGui::EndChild();
    };
    // All three panels receive the same frame.
    for (auto* consumer : std::initializer_list<IConsumer<FrameData>*>{&view3d, &view2d, &viewer}) {
        consumer->Consume(frame);
    }
    // Several frames are drawn before the framebuffer and the panels' contents are checked.
    for (int i = 0; i < 5; ++i) {
        imgui.Frame(draw);
    }
    EXPECT_EQ(view3d.Renderer().FramebufferWidth(), 1200);
    EXPECT_EQ(view3d.Renderer().FramebufferHeight(), 600);
    EXPECT_TRUE(view3d.Renderer().HasObject("lidar"));
    EXPECT_TRUE(view2d.HasImage());
    ASSERT_NE(viewer.CurrentFrame(), nullptr);
    EXPECT_FALSE(viewer.Histogram3D().values.empty());

    // Zone editing is switched on by the toolbar's "Edit zones" switch over the picture,
    // and the click does not reach the camera.
    const Vec3 eye = view3d.Camera().eye;
    const ImVec2 origin = ImGui::GetStyle().WindowPadding;
    // The Center3D child begins at the window padding, so this click lands on the toolbar drawn
    // over the picture.
    imgui.Click(ImVec2(origin.x + 20.0f, origin.y + 18.0f), draw);
    EXPECT_TRUE(app->zoneEditorState->editing);
    imgui.Frame(draw);
    EXPECT_TRUE(view3d.Renderer().HasObject("zone_top_fill_1"));
    // The click went to the toolbar: the camera neither started a drag nor moved.
    EXPECT_FALSE(view3d.Camera().Dragging());
    EXPECT_EQ(view3d.Camera().eye.x, eye.x);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The handle is kept so that glIsTexture can check it after release has set the renderer's
    // handle to 0.
    const unsigned texture = view3d.Renderer().ColorTexture();
    view3d.ReleaseGl();
    view2d.ReleaseGl();
    Resources::Instance().DeleteTextures();
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_EQ(view3d.Renderer().ColorTexture(), 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace orbel::studio::gui

namespace orbel::studio::gui {
namespace {

// Counts the ViewerConfigChanged actions published.
struct ChangeCounter : IConsumer<AppAction> {
    // Is returns a bool, which adds 1 for each ViewerConfigChanged action and 0 for any other.
    void Consume(std::shared_ptr<AppAction> action) override { changes += action->Is(AppActionType::ViewerConfigChanged); }
    int changes = 0;
};

TEST(ViewsGlTest, AfterAGizmoDragTheCloudKeepsItsChannelColours) {
    ORBEL_GL_CONTEXT_OR_SKIP(context);
    testing::HeadlessImGui imgui(ImVec2(1000.0f, 700.0f));
    auto app = std::make_shared<AppState>();
    ViewerConfig& config = *app->viewerConfig;
    // Mode 1 shows the gizmo that moves the cloud's offsets; the scalar is the signal, so a lost
    // channel would show as height values.
    config.cloud_transform_mode = 1;
    config.view3d_scalar_type = ScalarType::Signal;
    View3DPanel panel;
    // The camera looks from 20 m along −y and 5 m up at the origin, with z up, so the x arrow
    // crosses the image sideways.
    panel.Camera().eye = {0.0f, -20000.0f, 5000.0f};
    panel.Camera().target = {0.0f, 0.0f, 0.0f};
    panel.Camera().up = {0.0f, 0.0f, 1.0f};
    auto frame = std::make_shared<FrameData>();
    // Two points, at x = 1 m and 2 m, both 3 m up.
    frame->xyz.assign({1000, 0, 3000, 2000, 0, 3000});
    frame->signal = {42, 43};
    panel.Consume(frame);
    auto draw = [&] {
        ImGui::BeginChild("Center3D", ImVec2(800.0f, 600.0f));
        panel.DrawView3DPanel(app);
        ImGui::EndChild();
    };
    imgui.Frame(draw);
    ASSERT_EQ(panel.Renderer().FindObject("lidar")->scalars, (std::vector<float>{42, 43}));

    // The x arrow, as the panel projects it in its 800 x 600 image.
    const Vec2 rectMin = ToVec2(ImGui::GetStyle().WindowPadding);
    const Mat4 mvp = OverlayProjection(800.0f, 600.0f) * panel.Camera().ViewMatrix();
    const Vec2 o = Project({0, 0, 0}, mvp, rectMin, rectMin + Vec2{800, 600}).position;
    const Vec2 tip = Project({kGizmoAxisLengthMetres, 0, 0}, mvp, rectMin, rectMin + Vec2{800, 600}).position;
    // The press lands 60% of the way from the gizmo's origin to the x arrow's tip.
    const Vec2 grab = o + (tip - o) * 0.6f;
    imgui.MoveMouse(ToImVec(grab));
    imgui.Frame(draw);
    imgui.SetMouseButton(0, true);
    imgui.Frame(draw);
    // While held, the mouse moves half the arrow's projected length further along it.
    imgui.MoveMouse(ToImVec(grab + (tip - o) * 0.5f));
    imgui.Frame(draw);
    imgui.SetMouseButton(0, false);
    imgui.Frame(draw);
    imgui.Frame(draw);

    EXPECT_NEAR(config.cloud_offset_x_meters.load(), 0.675f, 0.05f);
    const auto lidar = panel.Renderer().FindObject("lidar");
    ASSERT_TRUE(lidar.has_value());
    // Positions are in millimetres, so the 0.675 m offset moves the first point from 1000 to about
    // 1675.
    EXPECT_NEAR(lidar->positions[0].x, 1000.0f + 675.0f, 50.0f);
    EXPECT_EQ(lidar->scalars, (std::vector<float>{42, 43}));  // still the signal, not the height
    panel.ReleaseGl();
    Resources::Instance().DeleteTextures();
}

TEST(ViewsGlTest, FitsTellTheViewsWhenTheyEndAndAResetWaitsForThem) {
    ORBEL_GL_CONTEXT_OR_SKIP(context);
    testing::HeadlessImGui imgui(ImVec2(400.0f, 1000.0f));
    auto appContext = std::make_shared<AppContext>();
    auto app = appContext->appState;
    ChangeCounter counter;
    appContext->dispatcher->Subscribe<AppAction>(&counter);

    auto frame = std::make_shared<FrameData>();
    constexpr int kPoints = 56 * 40000;  // large enough that a fit outlasts one draw
    frame->signal.resize(kPoints);
    frame->xyz.resize(3 * kPoints);
    for (int i = 0; i < kPoints; ++i) {
        // Signals fall in 0 to 199 and heights in −2000 to 1999 mm; the products need 64 bits, as
        // i reaches 2,239,999 and 2,239,999 × 104729 is near 2.3 × 10^11, far beyond a 32-bit int.
        frame->signal[static_cast<std::size_t>(i)] = static_cast<float>((static_cast<int64_t>(i) * 7919) % 200);
        frame->xyz[static_cast<std::size_t>(3 * i + 2)] = static_cast<float>((static_cast<int64_t>(i) * 104729) % 4000) - 2000.0f;
    }
    frame->ambient = frame->signal;
    frame->width = 40000;
    frame->height = 56;

    {
        // This panel lives in its own block, so it is destroyed before the second one is built.
        ViewerConfigPanel panel;
        panel.SetAppContext(appContext);
        panel.Consume(frame);
        auto draw = [&] { panel.DrawViewerConfigPanel(app); };
        imgui.Frame(draw);
        EXPECT_TRUE(panel.FitRunning3D());
        EXPECT_TRUE(panel.FitRunning2D());
        EXPECT_EQ(counter.changes, 0);  // a fit that starts has changed nothing yet
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Frames keep drawing until both fits end, with a 30-second limit so a fit that never ends
        // cannot hang the test.
        while ((panel.FitRunning3D() || panel.FitRunning2D()) && std::chrono::steady_clock::now() < deadline) {
            imgui.Frame(draw);
        }
        EXPECT_GE(counter.changes, 1);
        // The fitted ranges lie a little inside the extremes: about 2 to 198 for signals spanning
        // 0 to 199, and about −1960 mm for heights from −2000.
        EXPECT_NEAR(app->viewerConfig->view2d_min_scalar_value.load(), 2.0f, 1.0f);
        EXPECT_NEAR(app->viewerConfig->view2d_max_scalar_value.load(), 198.0f, 1.0f);
        EXPECT_NEAR(app->viewerConfig->view3d_min_scalar_value.load(), -1960.0f, 5.0f);
        EXPECT_FALSE(panel.Histogram3D().values.empty());
        EXPECT_FALSE(panel.Histogram2D().values.empty());
    }

    // A reset right after the fits started: the defaults stay, whatever the fits find.
    // (No histograms to build this time, so the draw ends long before the fit.)
    app->viewerConfig->show_2d_view = false;
    // A colour map other than the default, so the reset is seen restoring Jet.
    app->viewerConfig->view3d_colormap = COLORMAP_UNIFORM;
    ViewerConfigPanel panel;
    panel.SetAppContext(appContext);
    panel.Consume(frame);
    imgui.Frame([&] { panel.DrawViewerConfigPanel(app); });
    EXPECT_TRUE(panel.FitRunning3D());
    EXPECT_FALSE(panel.FitRunning2D());  // the 2D view is off: no 2D fit
    // The reset comes while the 3D fit is still running.
    panel.ResetConfiguration(*app->viewerConfig);
    // A pause, so a fit result arriving after the reset would already show in the checks below.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const ViewerConfig defaults;
    EXPECT_EQ(app->viewerConfig->view3d_min_scalar_value.load(), defaults.view3d_min_scalar_value.load());
    EXPECT_EQ(app->viewerConfig->view3d_max_scalar_value.load(), defaults.view3d_max_scalar_value.load());
    // The reset also switches the 2D view back on, after it was turned off above.
    EXPECT_TRUE(app->viewerConfig->show_2d_view.load());
    EXPECT_EQ(app->viewerConfig->view3d_colormap, COLORMAP_JET);
    // Once the reset returns, no 3D fit is still running.
    EXPECT_FALSE(panel.FitRunning3D());
    // Frees the textures the panel's icon buttons uploaded, while the OpenGL context still exists.
    Resources::Instance().DeleteTextures();
}

}  // namespace
}  // namespace orbel::studio::gui

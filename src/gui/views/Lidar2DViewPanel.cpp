// The 2D view panel: frame intake, the picture's bytes and texture, logo, export.
#include "views/Lidar2DViewPanel.h"

#include <epoxy/gl.h>
#include <imgui.h>

#include <exception>
#include <variant>

#include "app/GuiUtilities.h"
#include "app/Logging.h"
#include "app/SpareCapacity.h"
#include "views/LidarImage.h"
#include "views/ViewExport.h"
#include "views/ViewOverlays.h"

namespace orbel::studio::gui {
namespace {

// Side in pixels of the square export button; the draw places it kButtonSide + 10 from the
// region's bottom-right corner, so its far edges sit 10 pixels inside the region.
constexpr float kButtonSide = 50.0f;
// Severity numbers passed to Log: info for a finished export, warning for a frame that is not scan
// lines, error for failures.
constexpr int kInfoLevel = 2;
constexpr int kWarningLevel = 3;
constexpr int kErrorLevel = 4;

}  // namespace

// Delegates to the logo-taking constructor with the embedded logo bytes from LogoPng.
Lidar2DViewPanel::Lidar2DViewPanel() : Lidar2DViewPanel(LogoPng()) {}

// Only stores the bytes; decoding and texture creation wait for LoadLogoTexture, which the draw
// calls.
Lidar2DViewPanel::Lidar2DViewPanel(PngBytes logo) : logo_(logo) {}

// Producer side, callable from any thread; PushBounded keeps at most kMaxQueued (5) frames, so the
// GUI shows recent frames instead of falling further behind.
void Lidar2DViewPanel::Consume(std::shared_ptr<FrameData> frame) { frames_.PushBounded(std::move(frame), kMaxQueued); }

void Lidar2DViewPanel::Consume(std::shared_ptr<AppAction> action) {
    // Told here, as it is published: the first frame of what follows a clear (a replay's,
    // say) may be taken before the clear itself.
    if (action && (action->Is(AppActionType::ClearViews) || action->Is(AppActionType::Show2DView))) {
        // The flag is atomic because this runs on the publishing thread while Update reads and
        // sets it on the GUI thread; resetting it lets the next run of non-line frames be logged
        // again.
        notLinesTold_ = false;
    }
    // A null action is queued as well; Update skips it after popping.
    actions_.PushBounded(std::move(action), kMaxQueued);
}

void Lidar2DViewPanel::ResetTexture(const AppAction& clear) {
    // Frames queued after the clear (a replay's first, say) survive and are popped by later
    // Updates; null entries go too.
    frames_.RemoveIf([&clear](const std::shared_ptr<FrameData>& frame) { return !frame || MadeBefore(*frame, clear); });
    // A shown frame made after the clear already belongs to what follows it, so the frame and its
    // picture are both kept.
    if (current_ && !MadeBefore(*current_, clear)) {
        return;
    }
    current_.reset();
    ClearPicture();
}

// Queued actions are left alone, so a clear or an export still takes effect once the view draws
// again.
void Lidar2DViewPanel::Hidden() {
    frames_.Clear();
    current_.reset();
    ClearPicture();
}

void Lidar2DViewPanel::ClearPicture() {
    hasImage_ = false;
    uploadPending_ = false;
    imageBytes_.clear();
    // clear() keeps the vector's capacity; releasing it lets a large frame's buffer go while no
    // picture is shown.
    ReleaseSpareCapacity(imageBytes_);
    imageWidth_ = 0;
    // Back to the default row count so a later picture starts from the scan-line layout.
    imageRows_ = kImageRows;
    // Deletes the GL texture, so this needs the context current, as on the GUI thread.
    texture_.Release();
}

void Lidar2DViewPanel::ReleaseGl() {
    texture_.Release();
    if (logoTexture_ != 0) {
        glDeleteTextures(1, &logoTexture_);
        logoTexture_ = 0;
    }
    logoLoaded_ = false;
    // The bytes survive in imageBytes_, so when the context is back the next draw uploads the
    // picture again; logoLoaded_ false lets LoadLogoTexture recreate the logo, while logoFailed_
    // stays set so an undecodable logo is not retried.
    uploadPending_ = hasImage_;
}

void Lidar2DViewPanel::LoadLogoTexture() {
    // Runs on every draw; once loaded, or after one failure, it returns at once, so a bad logo is
    // logged only once.
    if (logoLoaded_ || logoFailed_) {
        return;
    }
    try {
        const DecodedImage image(logo_);
        if (!image.Valid()) {
            logoFailed_ = true;
            Log("Failed to load velmorant logo from memory", kErrorLevel);
            return;
        }
        if (logoTexture_ != 0) {
            glDeleteTextures(1, &logoTexture_);
        }
        logoTexture_ = CreateTexture(image);
        logoWidth_ = image.Width();
        logoHeight_ = image.Height();
        // A zero texture id leaves logoLoaded_ false without setting logoFailed_, so the next draw
        // tries again.
        logoLoaded_ = logoTexture_ != 0;
    } catch (const std::exception& e) {
        logoFailed_ = true;
        Log(std::string("Exception loading logo texture: ") + e.what(), kErrorLevel);
    }
}

void Lidar2DViewPanel::Update(const std::shared_ptr<AppState>& appState) {
    bool configChanged = false;
    // Only one action is handled per call; the rest wait in order for later draws.
    if (auto action = actions_.TryPop(); action && *action) {
        const AppAction& a = **action;
        if (a.Is(AppActionType::ClearViews) || a.Is(AppActionType::Show2DView)) {
            ResetTexture(a);
        } else if (a.Is(AppActionType::Export2DView) && appState) {
            std::string path;
            // Any payload other than text leaves the path empty, and ExportPng then picks a
            // screenshot path.
            if (a.payload.index() == payload_index::kText) {
                path = std::get<std::string>(a.payload);
            }
            // The export runs before this call pops a frame, so it writes the picture that was
            // shown up to now.
            ExportPng(path, *appState);
        } else if (a.Is(AppActionType::ViewerConfigChanged)) {
            configChanged = true;
        }
    }
    // Without a config nothing can be coloured; queued frames stay queued until one is available.
    if (!appState || !appState->viewerConfig) {
        return;
    }
    // One frame per call, oldest first; with none queued, the current frame is rebuilt only on a
    // config change, otherwise the picture is kept as it is.
    if (auto frame = frames_.TryPop(); frame && *frame) {
        current_ = std::move(*frame);
    } else if (!current_ || !configChanged) {
        return;
    }
    const ViewerConfig& config = *appState->viewerConfig;
    // A null channel counts as a frame that is not lines: the picture is cleared and the message
    // reports zero values.
    const std::vector<float>* channel = Channel2D(*current_, config.view2d_scalar_type.load());
    // Succeeds only for a non-zero multiple of kImageRows values: 56 × 1024 = 57344 values give 56
    // rows of 1024 pixels, while 57000 fail.
    if (channel != nullptr && BuildImageRows(*channel, config.view2d_colormap, config.view2d_min_scalar_value.load(),
                                             config.view2d_max_scalar_value.load(), imageBytes_, imageWidth_)) {
        imageRows_ = kImageRows;
        hasImage_ = true;
        uploadPending_ = true;
        // A good frame ends a run of non-line frames, so the next bad one is logged again.
        notLinesTold_ = false;
        return;
    }
    // A picture of an earlier frame (another session's, say) must not pass for this one.
    ClearPicture();
    // exchange returns the old value, so only the first bad frame of a run logs; later ones find
    // true and stay silent.
    if (!notLinesTold_.exchange(true)) {
        Log(NotLinesMessage(*current_, channel != nullptr ? channel->size() : 0), kWarningLevel);
    }
}

void Lidar2DViewPanel::ExportPng(std::string& path, AppState& appState) {
    // Guards against exporting before any frame was shown or after the picture was cleared.
    if (!hasImage_ || imageWidth_ < 1 || imageRows_ < 1) {
        Log("No image available to export", kErrorLevel);
        return;
    }
    try {
        if (path.empty()) {
            // path is a reference, so the caller receives the chosen file name.
            path = NewScreenshotPath("2d").string();
        }
        // Three bytes per pixel, matching the RGB layout of imageBytes_.
        if (!WritePngBottomUp(path, imageWidth_, imageRows_, 3, imageBytes_)) {
            // Turning a false return into an exception lets one catch give write failures and path
            // errors the same toast and log line.
            throw std::runtime_error("cannot write " + path);
        }
        appState.SetToast("2D view exported as PNG", 1);
        Log("2D view exported to " + path, kInfoLevel);
    } catch (const std::exception& e) {
        appState.SetToast("Failed to export 2D view", 3);
        Log(std::string("Failed to export 2D view: ") + e.what(), kErrorLevel);
    }
}

void Lidar2DViewPanel::DrawLidar2DViewPanel(const std::shared_ptr<AppState>& appState) {
    // Update runs first so a picture built in this call is uploaded in the same draw.
    Update(appState);
    if (uploadPending_ && hasImage_) {
        // Uploads only when the bytes changed or after ReleaseGl, not on every draw.
        texture_.Upload(imageWidth_, imageRows_, 3, imageBytes_.data());
        uploadPending_ = false;
    }
    LoadLogoTexture();

    const ImGuiIO& io = ImGui::GetIO();
    const Vec2 origin = ToVec2(ImGui::GetCursorScreenPos());
    const Vec2 region = ToVec2(ImGui::GetContentRegionAvail());
    const Vec2 mouse = ToVec2(io.MousePos);
    const bool mouseValid = ImGui::IsMousePosValid(&io.MousePos);
    const bool clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    // A zero-size region (a collapsed window, say) draws nothing; the upload and logo loading
    // above still happen.
    if (region.x < 1.0f || region.y < 1.0f) {
        return;
    }
    // The invisible button takes the whole region as one item whose rectangle gives the black
    // background; allowing overlap lets the export button placed over it later receive hovers and
    // clicks.
    ImGui::InvisibleButton("Lidar2DView", ToImVec(region));
    ImGui::SetItemAllowOverlap();
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    drawList->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), IM_COL32(0, 0, 0, 255));

    // The logo shows only while there is no picture, tinted to alpha 102 of 255 (40%).
    if (!hasImage_ && logoTexture_ != 0 && logoWidth_ > 0 && logoHeight_ > 0) {
        const Rect logo = LogoRect(origin, region, logoWidth_, logoHeight_);
        drawList->AddImage(ToTextureId(logoTexture_), ToImVec(logo.min), ToImVec(logo.max), ImVec2(0.0f, 0.0f),
                           ImVec2(1.0f, 1.0f), IM_COL32(255, 255, 255, 102));
    } else if (texture_.Id() != 0 && imageWidth_ > 0 && imageRows_ > 0) {
        // FitImage keeps the picture's aspect ratio; the flipped V coordinates put row 0 at the
        // bottom.
        const Rect picture = FitImage(origin, region, imageWidth_, imageRows_);
        // Scan line 0 at the bottom of the picture.
        drawList->AddImage(ToTextureId(texture_.Id()), ToImVec(picture.min), ToImVec(picture.max), ImVec2(0.0f, 1.0f),
                           ImVec2(1.0f, 0.0f));
    }

    const Vec2 buttonMin = origin + region - Vec2{kButtonSide + 10.0f, kButtonSide + 10.0f};
    const Vec2 buttonSize{kButtonSide, kButtonSide};
    // The vertex count before the button marks where its vertices start, so FadeVertices changes
    // the alpha of only those.
    const int firstVertex = drawList->VtxBuffer.Size;
    ImGui::SetCursorScreenPos(ToImVec(buttonMin));
    IconButton("##2dCameraBtn", 0, ToImVec(buttonSize));
    const Vec2 centre = buttonMin + buttonSize * 0.5f;
    // Alpha 1 with the mouse at the button's centre, 0 from 120 pixels away; an invalid mouse
    // position hides the button entirely.
    FadeVertices(drawList, firstVertex, mouseValid ? FadeAlpha(mouse, centre) : 0.0f);
    // The click is tested here against the button's square; the empty path makes ExportPng pick a
    // screenshot path.
    if (clicked && mouseValid && Inside(mouse, buttonMin, buttonSize) && appState) {
        std::string path;
        ExportPng(path, *appState);
    }
}

}  // namespace orbel::studio::gui

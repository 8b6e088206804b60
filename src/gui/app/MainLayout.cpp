// The main layout's geometry, splitters, progress bar and toast (Dear ImGui 1.86).
#include "app/MainLayout.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "app/GuiUtilities.h"

namespace orbel::studio::gui {
namespace {

constexpr ImGuiWindowFlags kRegionFlags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
const ImVec4 kSplitterColor(0.3f, 0.3f, 0.3f, 1.0f);

// A child region of the centre, of the given size. ImGui reads a zero size as "fill the rest",
// so a region that has no room is left out instead. It draws no background of its own: the
// centre's is already there, and a second fill of most of the screen is a large share of a
// frame under a software renderer.
template <typename Draw>
void Region(const char* id, ImVec2 size, Draw&& draw) {
    if (!(size.x > 0.0f) || !(size.y > 0.0f)) {
        return;
    }
    // EndChild must follow every BeginChild, whatever it returned; only `draw` depends on the
    // child being visible.
    if (ImGui::BeginChild(id, size, false, kRegionFlags | ImGuiWindowFlags_NoBackground)) {
        draw();
    }
    ImGui::EndChild();
}

// A column separator: a full-height strip that collapses or opens its column.
bool ColumnSeparator(const char* id, const char* arrow) {
    // Taken before the button, which moves the cursor on, so the strip and its arrow are painted
    // over the button's own rectangle.
    const ImVec2 topLeft = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetContentRegionAvail().y;
    // At least one pixel high, because InvisibleButton takes no zero size; a column with no height
    // left still gets a clickable strip.
    const ImVec2 size(LayoutSizes::kSeparatorWidth, std::max(height, 1.0f));
    const bool clicked = ImGui::InvisibleButton(id, size);
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 bottomRight(topLeft.x + size.x, topLeft.y + size.y);
    draw->AddRectFilled(topLeft, bottomRight, ImGui::GetColorU32(hovered ? kAccentColor : kSplitterColor));
    const ImVec2 text = ImGui::CalcTextSize(arrow);
    // Centres the arrow in the strip: a strip 16 wide with an arrow 8 wide puts the arrow 4 in
    // from the left, and likewise down its height.
    draw->AddText(ImVec2(topLeft.x + (size.x - text.x) * 0.5f, topLeft.y + (size.y - text.y) * 0.5f),
                  IM_COL32(255, 255, 255, 200), arrow);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return clicked;
}

// A splitter strip; returns the mouse movement of this frame while it is dragged.
ImVec2 Splitter(const char* id, ImVec2 size, ImGuiMouseCursor cursor) {
    const ImVec2 topLeft = ImGui::GetCursorScreenPos();
    // The button is kept at least one pixel each way, but the strip is painted at the size asked
    // for.
    ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    ImGui::GetWindowDrawList()->AddRectFilled(topLeft, ImVec2(topLeft.x + size.x, topLeft.y + size.y),
                                              ImGui::GetColorU32(hovered || active ? kAccentColor : kSplitterColor));
    if (hovered || active) {
        ImGui::SetMouseCursor(cursor);
    }
    return active ? ImGui::GetIO().MouseDelta : ImVec2(0.0f, 0.0f);
}

}  // namespace

// Takes each open column off the width, then a further 48 px; with both columns collapsed, 1600
// available leaves 1552.
float CentreWidth(float availableWidth, bool leftCollapsed, bool rightCollapsed) {
    const float left = leftCollapsed ? 0.0f : LayoutSizes::kColumnWidth;
    const float right = rightCollapsed ? 0.0f : LayoutSizes::kColumnWidth;
    return availableWidth - left - right - 32.0f - 16.0f;
}

// The height left after the sensor and session panels, less a net 64 px, but never below
// kMinProcessingHeight. PlanLeftColumn raises it further when the toolbox needs more.
float ProcessingPanelHeight(float availableHeight) {
    return std::max(LayoutSizes::kMinProcessingHeight, availableHeight - LayoutSizes::kSensorPanelHeight -
                                                           LayoutSizes::kSessionPanelHeight - 70.0f + 6.0f);
}

// The gap that pushes the progress panel to the column's foot. With 1000 available and a 300
// toolbox it is 1000 − 860 − 64 = 76. It is zero once the panels fill the height.
float LeftColumnSpacer(float availableHeight, float processingHeight) {
    return std::max(0.0f, availableHeight - (processingHeight + 560.0f) - 70.0f + 6.0f);
}

// The toolbox gets at least what its shown tab measured last. When the three panels and their two
// spacings exceed the column less the progress panel and one spacing, they are squeezed into that
// room and scroll: for example, 820 of panels in a room of 700 gives scrolls and a height of 700.
LeftColumnPlan PlanLeftColumn(float columnHeight, float toolboxNeeded, float itemSpacingY) {
    LeftColumnPlan plan;
    plan.toolboxHeight = std::max(ProcessingPanelHeight(columnHeight), toolboxNeeded);
    const float panels = LayoutSizes::kSensorPanelHeight + itemSpacingY + LayoutSizes::kSessionPanelHeight +
                         itemSpacingY + plan.toolboxHeight;
    const float room = columnHeight - LayoutSizes::kProgressPanelHeight - itemSpacingY;
    plan.scrolls = panels > room;
    plan.panelsHeight = plan.scrolls ? room : panels;
    return plan;
}

// The wrap width of the toast's text: the toast's width less padding on both sides, and less the
// icon and one item spacing when there is an icon.
float ToastTextWidth(bool icon, float itemSpacingX) {
    return kToastWidth - 2.0f * kToastPadding - (icon ? kToastIconSize + itemSpacingX : 0.0f);
}

float ToastWindowHeight(float textHeight, bool icon, float maxHeight) {
    const float content = std::max(textHeight, icon ? kToastIconSize : 0.0f);
    // What reaches the window's foot is still shown (the icon does), so the toast keeps its
    // height until its text would pass it, and then takes its padding below the text too.
    if (kToastPadding + content <= kToastHeight) {
        return kToastHeight;
    }
    // Past the fixed height, the window grows to the content plus padding above and below. It
    // stops at maxHeight, which DrawToast sets to the work area less 40 px at top and bottom.
    return std::max(kToastHeight, std::min(content + 2.0f * kToastPadding, maxHeight));
}

// The bottom row is 56 px per unit of scale, so a scale of 3 gives 168. The 3D view takes the
// height left after that row, its splitter and 4 px. The camera shares its row with the 3D view
// when above, or with the 2D view when below; in the second case view3DWidth is the 2D view's
// width.
CentreGeometry ComputeCentre(bool show2D, bool showCamera, bool cameraAbove, float scaleFactor, float splitRatio,
                             float availableWidth, float availableHeight) {
    CentreGeometry geometry;
    const bool cameraBelow = showCamera && !cameraAbove;
    const float rowHeight = scaleFactor * 56.0f;
    geometry.view2DHeight = show2D ? rowHeight : 0.0f;
    geometry.bottomRowHeight = show2D || cameraBelow ? rowHeight : 0.0f;
    const bool hasRow = show2D || cameraBelow;
    geometry.view3DHeight =
        availableHeight - (hasRow ? geometry.bottomRowHeight + LayoutSizes::kSplitterThickness : 0.0f) - 4.0f;
    geometry.view3DWidth = availableWidth;
    // A camera below with no 2D view has the bottom row to itself, at the full width.
    if (cameraBelow && !show2D) {
        geometry.cameraWidth = availableWidth;
    } else if (showCamera) {
        // The splitter's thickness comes off first, then the ratio divides the rest: with a ratio
        // of 0.6, the left side gets 60% of it and the camera 40%.
        const float shared = availableWidth - LayoutSizes::kSplitterThickness;
        geometry.view3DWidth = shared * splitRatio;
        geometry.cameraWidth = (1.0f - splitRatio) * shared;
    }
    return geometry;
}

// Dragging up grows the bottom row: a drag 20 px up raises the scale by 0.2, within
// kMinScaleFactor to kMaxScaleFactor.
float DragScaleFactor(float scaleFactor, float mouseDeltaY) {
    return std::clamp(scaleFactor - mouseDeltaY / 100.0f, kMinScaleFactor, kMaxScaleFactor);
}

// The drag moves the ratio by its share of the width, so 50 px across 1000 adds 0.05. A zero,
// negative or NaN width only clamps the ratio, since the division is not done.
float DragSplitRatio(float splitRatio, float mouseDeltaX, float availableWidth) {
    if (!(availableWidth > 0.0f)) {
        return std::clamp(splitRatio, kMinCameraSplitRatio, kMaxCameraSplitRatio);
    }
    return std::clamp(splitRatio + mouseDeltaX / availableWidth, kMinCameraSplitRatio, kMaxCameraSplitRatio);
}

// `taskRunningBefore` is the caller's memory of the last frame, used to catch a task starting. The
// bar fades in at 1.5 per second, about 0.67 s to full, and fades out at the same rate. It hides 3
// s after the task stops; hideNow is true only on that frame.
ProgressDisplayStep AdvanceProgressDisplay(AppState& state, bool taskRunning, bool& taskRunningBefore,
                                           float frameSeconds) {
    ProgressDisplayStep step;
    if (taskRunning && !taskRunningBefore) {
        state.progressVisible = true;
        state.progressHideTimer = 0.0f;
    }
    taskRunningBefore = taskRunning;
    if (state.progressVisible) {
        state.progressOpacity = std::min(1.0f, state.progressOpacity + 1.5f * frameSeconds);
        if (!taskRunning) {
            state.progressHideTimer += frameSeconds;
            if (state.progressHideTimer >= 3.0f) {
                state.progressVisible = false;
                // A later progress update gets its full 3 s again.
                state.progressHideTimer = 0.0f;
                step.hideNow = true;
            }
        }
    } else {
        state.progressOpacity = std::max(0.0f, state.progressOpacity - 1.5f * frameSeconds);
    }
    state.progressComplete = !taskRunning;
    return step;
}

// Combines what the layout's moving parts need: Animation asks for frame after frame, and ChangeIn
// asks for one frame after the given seconds.
FrameDemand LayoutFrameDemand(const AppState& state) {
    FrameDemand demand;
    if (state.busy) {
        demand = demand.With(FrameDemand::Animation());
    }
    if (const std::optional<ToastMessage> toast = state.PendingToast()) {
        const double steadyUntil = static_cast<double>(toast->duration) - 0.5;
        // A toast fades in for its first 0.3 s and out over its last 0.5 s, so those need every
        // frame. In between only the start of the fade-out matters: with a 4 s toast at 1 s
        // elapsed, that is ChangeIn(2.5).
        if (toast->elapsed < 0.3f || toast->elapsed >= steadyUntil) {
            demand = demand.With(FrameDemand::Animation());
        } else {
            demand = demand.With(FrameDemand::ChangeIn(steadyUntil - toast->elapsed));
        }
    }
    bool taskRunning = false;
    for (std::size_t slot = 0; slot < AppState::kTaskSlotCount; ++slot) {
        taskRunning = taskRunning || state.IsTaskRunning(slot);
    }
    // The bar is sliding while it is shown but not yet opaque, or hidden but not yet transparent.
    const bool sliding = state.progressVisible ? state.progressOpacity < 1.0f : state.progressOpacity > 0.0f;
    if (sliding) {
        demand = demand.With(FrameDemand::Animation());
    } else if (state.progressVisible && state.progressComplete) {
        // The hide timer runs; while a task runs, the watch below sees it end.
        demand = demand.With(FrameDemand::ChangeIn(std::max(0.0, 3.0 - state.progressHideTimer)));
    }
    if (state.connected) {
        demand = demand.With(FrameDemand::ChangeIn(kPulseStepSeconds));
    }
    if (taskRunning || state.streaming || state.replaying) {
        demand = demand.With(FrameDemand::ChangeIn(kWorkerWatchSeconds));
    }
    return demand;
}

// With a 4 s toast, 0.15 s elapsed gives 0.5 on the way in, 3.75 s gives 0.5 on the way out, and
// anything between gives 1.
float ToastOpacity(float elapsed, float duration) {
    float opacity = 1.0f;
    if (elapsed < 0.3f) {
        opacity = elapsed / 0.3f;
    } else if (elapsed > duration - 0.5f) {
        opacity = (duration - elapsed) * 2.0f;
    }
    return std::clamp(opacity, 0.0f, 1.0f);
}

// One undecorated root window covers the main viewport, with the left column, its separator, the
// centre, the right separator and the right column laid in a row. The toast and the progress state
// follow, outside the root window.
void MainLayout::Draw(AppState& state, AppPanels& panels, plugins::PluginRegistry& plugins, float frameSeconds) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    const ImGuiWindowFlags rootFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("Root", nullptr, rootFlags);
    // Cleared before the left column, which sets it again only when it is drawn; a collapsed
    // column leaves it false.
    settling_ = false;
    // Only the shown tab of a column that is open is drawn: what the session panels must do
    // whatever is shown (stop a recording whose stream ended, follow the other replay panel)
    // happens here.
    panels.UpdateSessions();
    const float availableWidth = ImGui::GetContentRegionAvail().x;

    // The left column is drawn before its separator, so a click on that separator shows next
    // frame. The right separator comes before its column, so its click shows in the same frame.
    if (!leftCollapsed) {
        if (ImGui::BeginChild("LeftColumn", ImVec2(LayoutSizes::kColumnWidth, 0.0f), false, kRegionFlags)) {
            DrawLeftColumn(state, panels, plugins);
        }
        ImGui::EndChild();
        ImGui::SameLine();
    }
    if (ColumnSeparator("##sep_left", leftCollapsed ? ">" : "<")) {
        leftCollapsed = !leftCollapsed;
    }
    ImGui::SameLine();

    const float centreWidth = CentreWidth(availableWidth, leftCollapsed, rightCollapsed);
    // Kept at least one pixel wide: a zero width would mean "fill the rest" to ImGui, and a
    // negative one would be measured from the edge.
    if (ImGui::BeginChild("Center", ImVec2(std::max(centreWidth, 1.0f), 0.0f), true, kRegionFlags)) {
        DrawCentre(panels, *state.viewerConfig);
    }
    ImGui::EndChild();
    ImGui::SameLine();

    if (ColumnSeparator("##sep_right", rightCollapsed ? "<" : ">")) {
        rightCollapsed = !rightCollapsed;
    }
    if (!rightCollapsed) {
        ImGui::SameLine();
        if (ImGui::BeginChild("RightColumn", ImVec2(LayoutSizes::kColumnWidth, 0.0f), false, kRegionFlags)) {
            DrawRightColumn(panels);
        }
        ImGui::EndChild();
    }
    ImGui::End();

    DrawToast(state, frameSeconds);
    // Only these two task slots drive the progress bar's showing and hiding.
    const bool taskRunning =
        state.IsTaskRunning(AppState::kProcessingTaskSlot) || state.IsTaskRunning(AppState::kWatchedTaskSlot);
    if (AdvanceProgressDisplay(state, taskRunning, taskRunningBefore_, frameSeconds).hideNow) {
        state.SetProgressText("");
    }
}

// The plan uses the toolbox height that DrawLeftPanels measured on an earlier frame; the panels
// draw this frame at that height and then measure again.
void MainLayout::DrawLeftColumn(AppState& state, AppPanels& panels, plugins::PluginRegistry& plugins) {
    const float columnHeight = ImGui::GetContentRegionAvail().y;
    const float neededBefore = toolboxNeeded_;
    const LeftColumnPlan plan = PlanLeftColumn(columnHeight, neededBefore, ImGui::GetStyle().ItemSpacing.y);

    // Without a border or padding of its own: where the panels fit, they sit where they would
    // sit in the column itself. ImGui takes a height of 0 for "the rest": never less than 1.
    if (ImGui::BeginChild("LeftPanels", ImVec2(0.0f, std::max(plan.panelsHeight, 1.0f)), false,
                          plan.scrolls ? ImGuiWindowFlags_None : kRegionFlags)) {
        DrawLeftPanels(panels, plugins, plan.toolboxHeight);
    }
    ImGui::EndChild();
    // True when this frame's measurement differs from the one the plan was built on, so the column
    // as drawn does not yet match the shown tab.
    settling_ = toolboxNeeded_ != neededBefore;

    const float spacer = LeftColumnSpacer(columnHeight, plan.toolboxHeight);
    if (spacer > 0.0f) {
        ImGui::Dummy(ImVec2(0.0f, spacer));
    }
    DrawProgress(state);
}

void MainLayout::DrawLeftPanels(AppPanels& panels, plugins::PluginRegistry& plugins, float toolboxHeight) {
    if (ImGui::BeginChild("SensorPanel", ImVec2(0.0f, LayoutSizes::kSensorPanelHeight), true)) {
        panels.DrawSensor();
    }
    ImGui::EndChild();

    if (ImGui::BeginChild("SessionPanel", ImVec2(0.0f, LayoutSizes::kSessionPanelHeight), true)) {
        SectionHeader("Session", 4.0f);
        if (ImGui::BeginTabBar("SessionTabs")) {
            if (ImGui::BeginTabItem("Recorder")) {
                panels.DrawRecorder();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Replay")) {
                panels.DrawLidarReplay();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Camera Replay")) {
                panels.DrawCameraReplay();
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
    }
    ImGui::EndChild();

    if (ImGui::BeginChild("ProcessingPanel", ImVec2(0.0f, toolboxHeight), true)) {
        SectionHeader("Toolbox", 4.0f);
        if (ImGui::BeginTabBar("ProcessingTabs")) {
            if (ImGui::BeginTabItem("Converter")) {
                panels.DrawConverter();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Colorizer")) {
                panels.DrawColorizer();
                ImGui::EndTabItem();
            }
            // Plugin tabs follow the built-in ones in the registry's order; hidden plugins get no
            // tab.
            for (const auto& plugin : plugins.Plugins()) {
                if (!plugin->IsHidden() && ImGui::BeginTabItem(plugin->TabName())) {
                    plugin->Draw();
                    ImGui::EndTabItem();
                }
            }
            ImGui::EndTabBar();
        }
        // The shown tab's content and the padding below it; the cursor stands one item
        // spacing below the last item. A toolbox scrolled out of sight draws nothing and
        // keeps what it measured last.
        const ImGuiStyle& style = ImGui::GetStyle();
        toolboxNeeded_ = ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y;
    }
    ImGui::EndChild();
}

void MainLayout::DrawProgress(AppState& state) {
    const float opacity = state.progressOpacity;
    const bool shown = opacity > 0.01f;
    // The panel always keeps its height, so the column does not move as the bar comes and goes. It
    // has a border only while the bar is shown.
    if (ImGui::BeginChild("ProgressPanel", ImVec2(0.0f, LayoutSizes::kProgressPanelHeight), shown, kRegionFlags)) {
        if (shown) {
            // Slides in from below as it fades in.
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (1.0f - opacity) * LayoutSizes::kProgressPanelHeight);
            ImGui::PushStyleVar(ImGuiStyleVar_Alpha, opacity);
            const std::string text = state.ProgressText();
            // With a null overlay ImGui writes the fraction as a percentage on the bar.
            ImGui::ProgressBar(state.progressFraction, ImVec2(-1.0f, 0.0f), text.empty() ? nullptr : text.c_str());
            ImGui::PopStyleVar();
        }
    }
    ImGui::EndChild();
}

// The centre has two arrangements. With the camera above, it sits beside the 3D view, with the 2D
// view across the bottom. With the camera below, the 3D view spans the top and the camera shares
// the bottom row with the 2D view.
void MainLayout::DrawCentre(AppPanels& panels, ViewerConfig& config) {
    const ImVec2 available = ImGui::GetContentRegionAvail();
    const bool show2D = config.show_2d_view;
    const bool showCamera = config.show_camera;
    const bool cameraAbove = config.camera_above;
    const CentreGeometry geometry = ComputeCentre(show2D, showCamera, cameraAbove, config.lidar_2d_view_scale_factor,
                                                  config.camera_split_ratio, available.x, available.y);
    const float thickness = LayoutSizes::kSplitterThickness;
    // The regions and splitters meet without gaps: the geometry already counts every pixel.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));

    const auto view3D = [&](float width) {
        Region("Center3D", ImVec2(width, geometry.view3DHeight), [&] { panels.DrawView3D(); });
    };
    const auto camera = [&](const char* splitterId, float height) {
        ImGui::SameLine();
        const ImVec2 drag = Splitter(splitterId, ImVec2(thickness, height), ImGuiMouseCursor_ResizeEW);
        // Runs every frame, not only during a drag, so a stored ratio outside its range is clamped
        // as soon as the splitter is drawn.
        config.camera_split_ratio = DragSplitRatio(config.camera_split_ratio, drag.x, available.x);
        ImGui::SameLine();
        Region("CameraContent", ImVec2(geometry.cameraWidth, height), [&] { panels.DrawCamera(); });
    };
    const auto horizontalSplitter = [&] {
        const ImVec2 drag = Splitter("##hsep_main", ImVec2(available.x, thickness), ImGuiMouseCursor_ResizeNS);
        config.lidar_2d_view_scale_factor = DragScaleFactor(config.lidar_2d_view_scale_factor, drag.y);
    };
    const auto view2D = [&](float width) {
        Region("Center2D", ImVec2(width, geometry.view2DHeight), [&] { panels.DrawView2D(); });
    };

    if (!showCamera || cameraAbove) {
        view3D(geometry.view3DWidth);
        if (showCamera) {
            camera("##vsep_top", geometry.view3DHeight);
        }
        if (show2D) {
            horizontalSplitter();
            view2D(available.x);
        }
    } else {
        // With the camera below, the bottom row exists even without the 2D view, so the horizontal
        // splitter is drawn either way.
        view3D(available.x);
        horizontalSplitter();
        if (show2D) {
            view2D(geometry.view3DWidth);
            camera("##vsep_bot", geometry.bottomRowHeight);
        } else {
            // A camera alone in the bottom row needs no vertical splitter.
            Region("CameraContent", ImVec2(geometry.cameraWidth, geometry.bottomRowHeight), [&] { panels.DrawCamera(); });
        }
    }
    ImGui::PopStyleVar();
    if (!show2D) {
        panels.HideView2D();
    }
}

void MainLayout::DrawRightColumn(AppPanels& panels) {
    const float height = ImGui::GetContentRegionAvail().y;
    // The viewer settings take all the height above the log panel, less 6 px.
    if (ImGui::BeginChild("RightTop", ImVec2(0.0f, height - LayoutSizes::kLogPanelHeight - 6.0f), true)) {
        panels.DrawViewerConfig();
    }
    ImGui::EndChild();
    if (ImGui::BeginChild("RightBottom", ImVec2(0.0f, LayoutSizes::kLogPanelHeight), true)) {
        panels.DrawLog();
    }
    ImGui::EndChild();
}

void MainLayout::DrawToast(AppState& state, float frameSeconds) {
    // AdvanceToast moves the current toast's time on by the frame; with no toast there is nothing
    // to draw.
    const std::optional<ToastMessage> toast = state.AdvanceToast(frameSeconds);
    if (!toast) {
        return;
    }
    const float opacity = ToastOpacity(toast->elapsed, toast->duration);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 workMax(viewport->WorkPos.x + viewport->WorkSize.x, viewport->WorkPos.y);
    // With no icon callback, or a level it gives 0 for, the toast has no icon and its text gets
    // the width.
    const unsigned icon = toastIcons ? toastIcons(toast->level) : 0u;
    // The text's height decides the window's: measured as the window will wrap it.
    const float wrapWidth = ToastTextWidth(icon != 0, ImGui::GetStyle().ItemSpacing.x);
    const float textHeight = ImGui::CalcTextSize(toast->text.c_str(), nullptr, false, wrapWidth).y;
    constexpr float kTop = 40.0f;
    // The toast's left edge sits 360 px in from the work area's right edge, 40 px below its top.
    ImGui::SetNextWindowPos(ImVec2(workMax.x - 360.0f, viewport->WorkPos.y + kTop));
    ImGui::SetNextWindowSize(
        ImVec2(kToastWidth, ToastWindowHeight(textHeight, icon != 0, viewport->WorkSize.y - 2.0f * kTop)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kToastPadding, kToastPadding));
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, opacity);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing;
    // A window that appears takes the keyboard focus unless told not to, and the field being
    // typed into would lose what is typed after the toast came.
    if (ImGui::Begin("##toast", nullptr, flags)) {
        const float iconSize = icon != 0 ? kToastIconSize : 0.0f;
        if (icon != 0) {
            ImGui::Image(ToTextureId(icon), ImVec2(iconSize, iconSize));
            ImGui::SameLine();
        }
        // Centres the text beside a taller icon: with an icon 32 high and text 16 high, the text
        // moves down 8.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (std::max(textHeight, iconSize) - textHeight) * 0.5f);
        // A wrap position of 0 wraps at the window's content edge, the same width ToastTextWidth
        // measured with.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(toast->text.c_str());
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
    // Pops the rounding, padding and alpha pushed before Begin, once the window using them has
    // ended.
    ImGui::PopStyleVar(3);
}

}  // namespace orbel::studio::gui

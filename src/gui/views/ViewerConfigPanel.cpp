// The viewer-configuration panel's controls and their effects on the ViewerConfig.
#include "views/ViewerConfigPanel.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/GuiUtilities.h"
#include "app/ToggleSwitch.h"
#include "views/Colormaps.h"
#include "views/CloudGizmo.h"
#include "views/LidarCloud.h"
#include "views/LidarImage.h"
#include "views/ViewerWidgets.h"

namespace orbel::studio::gui {
namespace {

// The handle gap given to both range sliders, the 3D one and the 2D one.
constexpr float kGap = 0.01f;

// Adds vertical space by placing an invisible item of zero width and the given height.
void Gap(float height) { ImGui::Dummy(ImVec2(0.0f, height)); }

// Turns the point colour into bytes. Each channel is clamped to 0..1, scaled by 255 and truncated,
// so 0.5 gives 127, 1.2 gives 255 and -0.1 gives 0. Alpha is always 255, whatever point_color_a
// holds.
ColorRgba8 UniformOf(const ViewerConfig& config) {
    auto byte = [](float c) { return static_cast<uint8_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f); };
    return {byte(config.point_color_r), byte(config.point_color_g), byte(config.point_color_b), 255};
}

// Stores and reads the old value in one atomic step and reports whether it differed. A NaN value
// always counts as different, since NaN never equals itself.
bool StoreIfDifferent(std::atomic<float>& target, float value) {
    return target.exchange(value) != value;
}

}  // namespace

// A null context, or one without a dispatcher, leaves dispatcher_ null, so Publish then does
// nothing.
void ViewerConfigPanel::SetAppContext(const std::shared_ptr<AppContext>& context) {
    dispatcher_ = context ? context->dispatcher : nullptr;
}

// May run on any thread. DrawViewerConfigPanel takes at most one frame from this queue per call,
// so queued frames become current one draw at a time.
void ViewerConfigPanel::Consume(std::shared_ptr<FrameData> frame) {
    frames_.PushBounded(std::move(frame), kMaxQueuedFrames);
}

// Only ClearViews actions are queued; null actions and every other type are dropped here. The
// queue is drained on the GUI thread at the start of the next draw.
void ViewerConfigPanel::Consume(std::shared_ptr<AppAction> action) {
    if (action && action->Is(AppActionType::ClearViews)) {
        actions_.Push(std::move(action));
    }
}

// Every published action carries a null payload; only its type tells the receivers what happened.
void ViewerConfigPanel::Publish(AppActionType type) {
    if (dispatcher_) {
        dispatcher_->Publish(std::make_shared<AppAction>(type, nullptr));
    }
}

void ViewerConfigPanel::ResetConfiguration(ViewerConfig& config) {
    // A fit that ended after the defaults were stored would overwrite them: wait first.
    fit3D_.pending = false;
    fit3D_.Wait();
    fit2D_.pending = false;
    fit2D_.Wait();

    // The defaults come from a freshly built ViewerConfig, and atomic fields are copied through
    // load(). bounds3D_ and bounds2D_ are not touched here; DrawViewerConfigPanel resets them
    // right after this call.
    const ViewerConfig defaults;
    config.view3d_min_scalar_value = defaults.view3d_min_scalar_value.load();
    config.view3d_max_scalar_value = defaults.view3d_max_scalar_value.load();
    config.view2d_min_scalar_value = defaults.view2d_min_scalar_value.load();
    config.view2d_max_scalar_value = defaults.view2d_max_scalar_value.load();
    config.show_grid = defaults.show_grid.load();
    config.show_origin = defaults.show_origin.load();
    config.point_size = defaults.point_size.load();
    config.show_2d_view = defaults.show_2d_view.load();
    config.cloud_transform_mode = defaults.cloud_transform_mode.load();
    config.cloud_offset_x_meters = defaults.cloud_offset_x_meters.load();
    config.cloud_offset_y_meters = defaults.cloud_offset_y_meters.load();
    config.cloud_offset_z_meters = defaults.cloud_offset_z_meters.load();
    config.cloud_roll_degrees = defaults.cloud_roll_degrees.load();
    config.cloud_pitch_degrees = defaults.cloud_pitch_degrees.load();
    config.cloud_yaw_degrees = defaults.cloud_yaw_degrees.load();
    config.view2d_scalar_type = defaults.view2d_scalar_type.load();
    config.view3d_scalar_type = defaults.view3d_scalar_type.load();
    config.background_color_r = defaults.background_color_r;
    config.background_color_g = defaults.background_color_g;
    config.background_color_b = defaults.background_color_b;
    config.point_color_r = defaults.point_color_r;
    config.point_color_g = defaults.point_color_g;
    config.point_color_b = defaults.point_color_b;
    config.point_color_a = defaults.point_color_a;
    config.view3d_colormap = defaults.view3d_colormap;
    config.view2d_colormap = defaults.view2d_colormap;
    // The two camera flags are set to false directly rather than copied from the defaults.
    config.show_camera = false;
    config.camera_above = false;
    config.camera_split_ratio = defaults.camera_split_ratio;
    config.lidar_2d_view_scale_factor = defaults.lidar_2d_view_scale_factor;
}

// A histogram not shown holds no copy of a frame's values: after a very large frame that
// copy alone would be tens of megabytes.
void ViewerConfigPanel::Forget3DHistogram() {
    // Swapping with an empty temporary releases the capacity, which clear() would keep.
    std::vector<float>().swap(histogram3D_.values);
    histogram3DFrame_ = nullptr;  // built afresh when shown again
}

// There is no frame record for 2D. After this, the 2D histogram stays hidden until Draw2DSection
// rebuilds it on a new frame or a scalar change.
void ViewerConfigPanel::Forget2DHistogram() { std::vector<float>().swap(histogram2D_.values); }

// Rebuilds only when the frame pointer, the scalar type or bounds3D_ differ from the last build,
// or when force is set. The frame is compared by identity, not by content.
void ViewerConfigPanel::Update3DHistogram(const ViewerConfig& config, bool force) {
    const ScalarType type = config.view3d_scalar_type.load();
    const bool same = histogram3DFrame_ == current_.get() && histogram3DType_ == type &&
                      histogram3DBounds_.lower == bounds3D_.lower && histogram3DBounds_.upper == bounds3D_.upper;
    if (same && !force) {
        return;
    }
    histogram3DFrame_ = current_.get();
    histogram3DType_ = type;
    histogram3DBounds_ = bounds3D_;
    // With no frame, or a frame without this channel, an empty vector is binned instead. The
    // stored values then become empty, which hides the plot below.
    const std::vector<float>* channel = current_ ? GetScalarChannel(*current_, type) : nullptr;
    const std::vector<float> none;
    // The count axis scale goes back to 1000 before each rebuild, so it does not carry over from
    // an earlier frame.
    histogram3D_.countScale = 1000.0;
    UpdateHistogram(histogram3D_, channel != nullptr ? channel : &none, bounds3D_);
}

bool ViewerConfigPanel::Draw3DSection(const std::shared_ptr<AppState>& appState, ViewerConfig& config) {
    bool changed = false;
    SectionHeader("3D View", 4.0f);

    float background[3] = {config.background_color_r, config.background_color_g, config.background_color_b};
    if (ColourEditor("##bgcolor", background, typing_)) {
        config.background_color_r = background[0];
        config.background_color_g = background[1];
        config.background_color_b = background[2];
    }
    ImGui::SameLine();
    ImGui::TextUnformatted("Background color");
    Gap(4.0f);

    // Embedded maps show as the "Color" entry whatever the scalar type; otherwise the entry
    // follows view3d_scalar_type.
    const Scalar3DEntry entry = Entry3DFor(config.view3d_colormap, config.view3d_scalar_type.load());
    ImGui::TextUnformatted("Color map");
    int mapIndex = IndexOfName(k3DColormapNames, ColormapName(config.view3d_colormap));
    // The map combo is locked while "Color" is chosen, because that entry alone selects the
    // embedded map.
    ImGui::BeginDisabled(entry == Scalar3DEntry::Color);
    if (ColormapCombo("##view3dColorMode", &mapIndex, k3DColormapNames.data(), static_cast<int>(k3DColormapNames.size()),
                      &config)) {
        const ColormapType chosen = ColormapFromName(k3DColormapNames[static_cast<std::size_t>(mapIndex)]);
        // Only an actual change of map counts; choosing the same map again stores it but reports
        // nothing.
        changed |= chosen != config.view3d_colormap;
        config.view3d_colormap = chosen;
    }
    ImGui::EndDisabled();

    ImGui::TextUnformatted("Color by scalar value");
    int scalarIndex = static_cast<int>(entry);
    // Choosing "Color" switches to the embedded map and leaves the scalar type and range as they
    // are. Any other entry leaves the embedded map for Jet and stores the new type. Its range
    // becomes the frame's finite min and max clamped into that entry's defaults. For example,
    // Depth defaults to 0..150000, so values from -3 to 200000 give 0..150000.
    if (ImGui::Combo("##view3dScalarsType", &scalarIndex, k3DScalarNames.data(), static_cast<int>(k3DScalarNames.size()))) {
        const auto chosen = static_cast<Scalar3DEntry>(scalarIndex);
        const ScalarBounds defaults = DefaultBounds3D(chosen);
        if (chosen == Scalar3DEntry::Color) {
            config.view3d_colormap = COLORMAP_EMBEDDED;
        } else {
            if (config.view3d_colormap == COLORMAP_EMBEDDED) {
                config.view3d_colormap = COLORMAP_JET;
            }
            const ScalarType type = ScalarTypeOf(chosen);
            config.view3d_scalar_type = type;
            ScalarBounds range = defaults;
            const std::vector<float>* channel = current_ ? GetScalarChannel(*current_, type) : nullptr;
            if (channel != nullptr) {
                if (const auto minMax = FiniteMinMax(*channel)) {
                    range = {std::clamp(minMax->lower, defaults.lower, defaults.upper),
                             std::clamp(minMax->upper, defaults.lower, defaults.upper)};
                }
            }
            config.view3d_min_scalar_value = range.lower;
            config.view3d_max_scalar_value = range.upper;
        }
        // The slider bounds become the entry's defaults for every choice, including "Color", which
        // gets 0..200.
        bounds3D_ = defaults;
        changed = true;
        if (current_) {
            // Queues a fit, which the block below starts in this same draw. The histogram is
            // forced only when the entry itself changed; otherwise a change of bounds3D_ still
            // triggers a rebuild.
            fit3D_.pending = true;
            Update3DHistogram(config, chosen != entry);
        }
    }

    ImGui::SameLine();
    // The button is disabled while a fit runs or no frame is held; the condition below checks the
    // same things again.
    ImGui::BeginDisabled(fit3D_.Running() || !current_);
    const bool fitPressed = ImGui::Button("Fit scale##3d");
    ImGui::EndDisabled();
    // The pending exchange runs whenever the button was not pressed. It clears a request even when
    // a fit is already running, so such a request is dropped, not deferred.
    if ((fitPressed || fit3D_.pending.exchange(false)) && current_ && !fit3D_.Running()) {
        const ScalarType type = config.view3d_scalar_type.load();
        // An absent or empty channel starts no fit. The range and slider bounds then stay as the
        // scalar combo set them.
        if (const std::vector<float>* channel = GetScalarChannel(*current_, type); channel != nullptr && !channel->empty()) {
            fit3D_.Start(*channel, FitBounds(type), bounds3D_, appState->viewerConfig);
        }
    }

    Gap(8.0f);
    // The histogram and slider are drawn only for maps listed below index 5, Jet through
    // Grayscale. A name missing from the list maps to index 0 and also passes.
    const int entryIndex = IndexOfName(k3DColormapNames, ColormapName(config.view3d_colormap));
    if (config.view3d_colormap != COLORMAP_UNIFORM && config.view3d_colormap != COLORMAP_EMBEDDED && entryIndex < 5) {
        Update3DHistogram(config, false);
        if (!histogram3D_.values.empty()) {
            const ScalarType type = config.view3d_scalar_type.load();
            const std::string label = std::string("3D: ") +
                                      k3DScalarNames[static_cast<std::size_t>(Entry3DFor(config.view3d_colormap, type))];
            HistogramPlot(label.c_str(), histogram3D_, config.view3d_colormap,
                          {config.view3d_min_scalar_value.load(), config.view3d_max_scalar_value.load()});
            float min = config.view3d_min_scalar_value.load();
            float max = config.view3d_max_scalar_value.load();
            // The slider's metres flag is on for every scalar type except signal and ambient.
            const bool metres = type != ScalarType::Signal && type != ScalarType::Ambient;
            // changed is set only when a stored bound really differs, not on every slider
            // interaction.
            if (RangeSlider("Range", &min, &max, bounds3D_,
                            PackedColorFunction(ColormapName(config.view3d_colormap), UniformOf(config)), metres, kGap)) {
                changed |= StoreIfDifferent(config.view3d_min_scalar_value, min);
                changed |= StoreIfDifferent(config.view3d_max_scalar_value, max);
            }
        }
    } else if (config.view3d_colormap == COLORMAP_UNIFORM) {
        // A uniform map shows the point colour picker instead of a histogram, and the histogram
        // copy is freed.
        Forget3DHistogram();
        float colour[3] = {config.point_color_r, config.point_color_g, config.point_color_b};
        if (ColourEditor("##pcdcolor", colour, typing_)) {
            config.point_color_r = colour[0];
            config.point_color_g = colour[1];
            config.point_color_b = colour[2];
            changed = true;
        }
        ImGui::SameLine();
        ImGui::TextUnformatted("Pointcloud color");
        Gap(4.0f);
    } else {
        // For the embedded map, a 32-pixel space takes the place of the plot.
        Forget3DHistogram();
        Gap(32.0f);
    }

    ImGui::PushStyleColor(ImGuiCol_Button, StateColor(false));
    Gap(8.0f);
    bool grid = config.show_grid.load();
    if (ToggleSwitch("Show grid", &grid)) {
        config.show_grid = grid;
    }
    bool origin = config.show_origin.load();
    if (ToggleSwitch("Show origin", &origin)) {
        config.show_origin = origin;
    }
    ImGui::PopStyleColor();

    Gap(4.0f);
    // Mode 0 means neither, 1 move and 2 rotate. Turning either button off sets 0, and turning one
    // on replaces the other.
    const int mode = config.cloud_transform_mode.load();
    bool move = mode == 1;
    bool rotate = mode == 2;
    const ImVec2 iconSize(50.0f, 50.0f);
    if (IconToggleButton("##cloud_move_mode", 3, &move, iconSize)) {
        config.cloud_transform_mode = move ? 1 : 0;
        changed = true;
    }
    ImGui::SameLine();
    if (IconToggleButton("##cloud_rotate_mode", 2, &rotate, iconSize)) {
        config.cloud_transform_mode = rotate ? 2 : 0;
        changed = true;
    }
    if (config.cloud_transform_mode.load() == 1) {
        // Pointers to the atomic fields let one loop edit all three offsets.
        const struct {
            const char* label;
            std::atomic<float>* value;
        } offsets[] = {{"Cloud X", &config.cloud_offset_x_meters},
                       {"Cloud Y", &config.cloud_offset_y_meters},
                       {"Cloud Z", &config.cloud_offset_z_meters}};
        for (const auto& o : offsets) {
            float v = o.value->load();
            if (DecimalDragFloat(o.label, &v, 0.01f, 2, "m", typing_)) {
                o.value->exchange(v);
                changed = true;
            }
        }
    } else if (config.cloud_transform_mode.load() == 2) {
        const struct {
            const char* label;
            std::atomic<float>* value;
        } angles[] = {{"Roll", &config.cloud_roll_degrees},
                      {"Pitch", &config.cloud_pitch_degrees},
                      {"Yaw", &config.cloud_yaw_degrees}};
        for (const auto& a : angles) {
            float v = a.value->load();
            if (DecimalDragFloat(a.label, &v, 0.2f, 1, " deg", typing_)) {
                // Angles are stored only after WrapDegrees360 has processed them.
                a.value->exchange(WrapDegrees360(v));
                changed = true;
            }
        }
    }

    Gap(8.0f);
    // The child region leaves 85 pixels free on the right and is 10 pixels taller than one frame.
    ImGui::BeginChild("PointSizeSelection",
                      ImVec2(ImGui::GetContentRegionAvail().x - 85.0f, ImGui::GetFrameHeight() + 10.0f));
    int pointSize = config.point_size.load();
    if (ImGui::InputInt("Point size##input", &pointSize, 1, 20)) {
        // The typed size is clamped to kMinPointSize..kMaxPointSize. changed is set only when the
        // stored size really changes.
        pointSize = std::clamp(pointSize, kMinPointSize, kMaxPointSize);
        changed |= config.point_size.exchange(pointSize) != pointSize;
    }
    ImGui::EndChild();
    Gap(8.0f);
    return changed;
}

// Returns whether a setting changed. newFrame tells it to rebuild the 2D histogram from current_.
bool ViewerConfigPanel::Draw2DSection(const std::shared_ptr<AppState>& appState, ViewerConfig& config, bool newFrame) {
    bool changed = false;
    SectionHeader("2D View", 4.0f);
    ImGui::PushStyleColor(ImGuiCol_Button, StateColor(false));
    bool show = config.show_2d_view.load();
    if (ToggleSwitch("Show 2D view", &show)) {
        config.show_2d_view = show;
        // Show2DView is published only when the view is turned on; turning it off publishes
        // nothing here.
        if (show) {
            Publish(AppActionType::Show2DView);
        }
    }
    ImGui::PopStyleColor();
    Gap(8.0f);
    // While the view is hidden, the rest is skipped and its values are freed. A pending 2D fit
    // stays pending until the view is shown again.
    if (!config.show_2d_view.load()) {
        Forget2DHistogram();
        return changed;
    }

    int mapIndex = IndexOfName(k2DColormapNames, ColormapName(config.view2d_colormap));
    if (ColormapCombo("##view2dColorMode", &mapIndex, k2DColormapNames.data(), static_cast<int>(k2DColormapNames.size()),
                      &config)) {
        const ColormapType chosen = ColormapFromName(k2DColormapNames[static_cast<std::size_t>(mapIndex)]);
        changed |= chosen != config.view2d_colormap;
        config.view2d_colormap = chosen;
    }

    ImGui::TextUnformatted("Color by scalar value");
    const Scalar2DEntry entry = Entry2DFor(config.view2d_scalar_type.load());
    int scalarIndex = static_cast<int>(entry);
    bool indexChanged = false;
    if (ImGui::Combo("##view2dScalarsType", &scalarIndex, k2DScalarNames.data(), static_cast<int>(k2DScalarNames.size()))) {
        // The type is stored even when the same entry is picked again. A fit and changed follow
        // only for a real change while a frame is held.
        config.view2d_scalar_type = ScalarTypeOf(static_cast<Scalar2DEntry>(scalarIndex));
        indexChanged = scalarIndex != static_cast<int>(entry);
        if (current_ && indexChanged) {
            fit2D_.pending = true;
            changed = true;
        }
    }
    const ScalarType type = config.view2d_scalar_type.load();

    ImGui::SameLine();
    ImGui::BeginDisabled(fit2D_.Running() || !current_);
    const bool fitPressed = ImGui::Button("Fit scale");
    ImGui::EndDisabled();
    if ((fitPressed || fit2D_.pending.exchange(false)) && current_ && !fit2D_.Running()) {
        if (const std::vector<float>* channel = Channel2D(*current_, type); channel != nullptr && !channel->empty()) {
            // The 2D fit gets no slider bounds (nullopt), unlike the 3D fit, which gets bounds3D_.
            fit2D_.Start(*channel, FitBounds(type), std::nullopt, appState->viewerConfig);
        }
    }

    Gap(8.0f);
    // On a new frame or a scalar change, the slider bounds reset to the type's fit bounds, for
    // example 0..300 for signal, and the histogram is rebuilt. Otherwise the last build is kept.
    if (newFrame || indexChanged) {
        bounds2D_ = FitBounds(type);
        const std::vector<float>* channel = current_ ? Channel2D(*current_, type) : nullptr;
        const std::vector<float> none;
        histogram2D_.countScale = 1000.0;
        UpdateHistogram(histogram2D_, channel != nullptr ? channel : &none, bounds2D_);
    }
    // With no finite values in range, a 32-pixel gap replaces both the plot and the slider.
    if (!histogram2D_.values.empty()) {
        const std::string label =
            std::string("2D: ") + k2DScalarNames[static_cast<std::size_t>(Entry2DFor(type))];
        HistogramPlot(label.c_str(), histogram2D_, config.view2d_colormap,
                      {config.view2d_min_scalar_value.load(), config.view2d_max_scalar_value.load()});
        float min = config.view2d_min_scalar_value.load();
        float max = config.view2d_max_scalar_value.load();
        if (RangeSlider("View2DScalarsRange", &min, &max, bounds2D_,
                        PackedColorFunction(ColormapName(config.view2d_colormap), UniformOf(config)), false, kGap)) {
            changed |= StoreIfDifferent(config.view2d_min_scalar_value, min);
            changed |= StoreIfDifferent(config.view2d_max_scalar_value, max);
        }
    } else {
        Gap(32.0f);
    }
    return changed;
}

// Order per draw: drain ClearViews actions, take at most one frame, collect finished fits, draw
// the 3D then the 2D section, then handle reset or publish. Nothing happens without an AppState
// that holds a ViewerConfig.
void ViewerConfigPanel::DrawViewerConfigPanel(const std::shared_ptr<AppState>& appState) {
    if (!appState || !appState->viewerConfig) {
        return;
    }
    ViewerConfig& config = *appState->viewerConfig;

    // Each ClearViews drops the frame, the 2D histogram and a queued 2D fit. The 3D histogram is
    // rebuilt on its next draw because current_ changed.
    while (auto action = actions_.TryPop()) {
        fit2D_.pending = false;
        current_.reset();
        Forget2DHistogram();
    }
    bool newFrame = false;
    if (auto frame = frames_.TryPop(); frame && *frame) {
        // The first frame after none queues a fit for both views. Later frames replace current_
        // without refitting.
        if (!current_) {
            fit3D_.pending = true;
            fit2D_.pending = true;
        }
        current_ = std::move(*frame);
        newFrame = true;
    }
    // A fit that ended has written its range: the views recolour now.
    bool changed = fit3D_.PollFinished();
    changed |= fit2D_.PollFinished();

    // newFrame reaches only the 2D section; the 3D section notices a new frame through
    // Update3DHistogram's pointer check.
    changed |= Draw3DSection(appState, config);
    changed |= Draw2DSection(appState, config, newFrame);

    Gap(8.0f);
    // Pushes the reset button toward the bottom: with more than 40 pixels left, the spacer leaves
    // 35 pixels.
    const float remaining = ImGui::GetContentRegionAvail().y;
    if (remaining > 40.0f) {
        Gap(remaining - 35.0f);
    }
    if (ImGui::Button("Reset configuration", ImVec2(ImGui::GetContentRegionAvail().x, 0.0f))) {
        // After the reset, the slider bounds return to their initial member values. A single
        // ViewerConfigChanged covers both the reset and any edit made in the same draw.
        ResetConfiguration(config);
        bounds2D_ = {0.0f, 300.0f};
        bounds3D_ = {-15000.0f, 15000.0f};
        Publish(AppActionType::ViewerConfigChanged);
    } else if (changed) {
        Publish(AppActionType::ViewerConfigChanged);
    }
}

}  // namespace orbel::studio::gui

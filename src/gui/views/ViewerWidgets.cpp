// Colour-map combo, range slider and histogram of the viewer panel.
#include "views/ViewerWidgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "views/Colormaps.h"

namespace orbel::studio::gui {
namespace {

// Clamps to 0..1 first, so components out of range saturate, then truncates rather than rounds:
// 1.0 gives 255, 0.5 gives 127 (127.5 cut), -0.2 gives 0.
uint8_t ToByte(float component) { return static_cast<uint8_t>(std::clamp(component, 0.0f, 1.0f) * 255.0f); }

ImU32 PackRgb(ColorRgb c, float scale = 1.0f) {
    return IM_COL32(ToByte(c.r * scale), ToByte(c.g * scale), ToByte(c.b * scale), 255);
}

// Installed with ImGuiInputTextFlags_CallbackCharFilter in DecimalDragFloat, so ImGui calls it
// once per typed character, and what DecimalFieldCharacter returns is what enters the box.
int DecimalCharacterFilter(ImGuiInputTextCallbackData* data) {
    data->EventChar = static_cast<ImWchar>(DecimalFieldCharacter(data->EventChar));
    return 0;  // an EventChar of 0 drops the character
}

}  // namespace

bool ColormapCombo(const char* label, int* selected, const char* const* names, int count, const ViewerConfig* config) {
    ColorRgba8 uniform{128, 128, 128, 255};
    if (config != nullptr) {
        uniform = {ToByte(config->point_color_r), ToByte(config->point_color_g), ToByte(config->point_color_b), 255};
    }
    // Rebuilt on every call; gradients[i] belongs to names[i], and the preview and the popup rows
    // index both with the same number.
    std::vector<std::function<uint32_t(float)>> gradients;
    gradients.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        gradients.push_back(PackedColorFunction(names[i], uniform));
    }
    // Corrected before the preview indexes gradients and names with it.
    if (*selected < 0 || *selected >= count) {
        *selected = 0;
    }

    // Box, strip and name go straight into the window's draw list, which does not move the layout
    // cursor; the invisible button below is laid out at the same cursor and covers them.
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const float available = ImGui::GetContentRegionAvail().x;
    const ImVec2 boxMax(cursor.x + available - 10.0f, cursor.y + 20.0f);
    drawList->AddRectFilled(cursor, boxMax, IM_COL32(50, 50, 50, 255), 4.0f);
    drawList->AddRect(cursor, boxMax, IM_COL32(100, 100, 100, 255), 4.0f, 0, 1.0f);
    // The strip is 60% of the width. With 300 pixels available, k is 180, columns 0 to 175 are
    // drawn and t steps by 1/175 to reach exactly 1 at the last; below k = 6 the divisor is held
    // at 1, and below k = 5 nothing is drawn.
    const int k = static_cast<int>(0.6f * available);
    const auto& preview = gradients[static_cast<std::size_t>(*selected)];
    for (int i = 0; i <= k - 5; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(std::max(k - 5, 1));
        const float x = cursor.x + 8.0f + static_cast<float>(i);
        // Each column sits one pixel right of the last, from 8 pixels inside the box; a thickness
        // of 12 makes neighbouring lines overlap into a solid band.
        drawList->AddLine(ImVec2(x, cursor.y + 2.0f), ImVec2(x, boxMax.y - 2.0f), preview(t), 12.0f);
    }
    drawList->AddText(ImVec2(cursor.x + 0.6f * available + 20.0f, cursor.y + 4.0f), IM_COL32_WHITE,
                      names[*selected]);

    // Both IDs are built from label, so two combos in one window open separate popups.
    const std::string popup = std::string(label) + "_colormap_popup";
    // A click anywhere on the 20-pixel box opens the popup; the floor of 1 keeps the button's
    // width above zero.
    if (ImGui::InvisibleButton((std::string(label) + "_colormap_btn").c_str(), ImVec2(std::max(available, 1.0f), 20.0f))) {
        ImGui::OpenPopup(popup.c_str());
    }
    bool chosen = false;
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(std::max(available, 1.0f), 300.0f));
    if (ImGui::BeginPopup(popup.c_str())) {
        const float width = std::max(ImGui::GetContentRegionAvail().x, available);
        ImDrawList* popupList = ImGui::GetWindowDrawList();
        for (int i = 0; i < count; ++i) {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const ImVec2 rowMin(at.x + 2.0f, at.y + 2.0f);
            const ImVec2 rowMax(rowMin.x + 0.7f * width - 4.0f, rowMin.y + 18.0f);
            popupList->AddRectFilled(rowMin, rowMax, IM_COL32(40, 40, 40, 255));
            popupList->AddRect(rowMin, rowMax, IM_COL32(80, 80, 80, 255), 2.0f, 0, i == *selected ? 2.0f : 1.0f);
            const int pixels = static_cast<int>(rowMax.x - rowMin.x - 16.0f);
            const auto& gradient = gradients[static_cast<std::size_t>(i)];
            for (int p = 0; p < pixels; ++p) {
                const float t = static_cast<float>(p) / static_cast<float>(std::max(pixels - 1, 1));
                const float x = rowMin.x + 8.0f + static_cast<float>(p);
                popupList->AddLine(ImVec2(x, rowMin.y + 2.0f), ImVec2(x, rowMax.y - 2.0f), gradient(t), 15.0f);
            }
            popupList->AddText(ImVec2(rowMax.x + 15.0f, rowMin.y + 1.0f), IM_COL32_WHITE, names[i]);
            // Every row's button has the label "##row"; the pushed row index makes each ID
            // distinct so ImGui tells the clicks apart.
            ImGui::PushID(i);
            // Laid out where the row was drawn and 24 pixels high, so it covers the frame,
            // gradient and name, then moves the cursor to the next row.
            if (ImGui::InvisibleButton("##row", ImVec2(std::max(width, 1.0f), 24.0f))) {
                *selected = i;
                chosen = true;
                ImGui::CloseCurrentPopup();
            }
            ImGui::PopID();
        }
        ImGui::EndPopup();
    }
    // True only in the frame of the click, in which the popup is also closed.
    return chosen;
}

// Drawn before input is read: the handles are placed from the values at the start of the frame, so
// a drag shows on the next frame while the values change at once.
bool RangeSlider(const char* label, float* min, float* max, ScalarBounds bounds,
                 const std::function<uint32_t(float)>& colour, bool metreLabels, float gap) {
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The track is inset 8 pixels, the handle radius, so a handle at either end stays inside the
    // widget; y is the middle of the 32-pixel button.
    const float left = cursor.x + 8.0f;
    const float right = cursor.x + width - 8.0f;
    const float y = cursor.y + 16.0f;
    drawList->AddRectFilled(ImVec2(left, y - 4.0f), ImVec2(right, y + 4.0f), IM_COL32(60, 60, 60, 255), 4.0f);

    const float minX = SliderX(*min, bounds, left, right);
    const float maxX = SliderX(*max, bounds, left, right);
    // The span is filled one pixel column at a time, colour sampled from 0 at the lower handle to
    // 1 at the upper; if the upper handle lies left of the lower, k is 0 and nothing is filled.
    const int k = static_cast<int>(std::max(0.0f, maxX - minX));
    for (int i = 0; i < k; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(std::max(k - 1, 1));
        const float x = minX + static_cast<float>(i);
        drawList->AddLine(ImVec2(x, y - 4.0f), ImVec2(x, y + 4.0f), colour(t), 2.0f);
    }
    drawList->AddCircleFilled(ImVec2(minX, y), 8.0f, colour(0.0f));
    drawList->AddCircle(ImVec2(minX, y), 8.0f, IM_COL32(20, 20, 20, 255), 0, 1.5f);
    drawList->AddCircleFilled(ImVec2(maxX, y), 8.0f, colour(1.0f));
    drawList->AddCircle(ImVec2(maxX, y), 8.0f, IM_COL32(20, 20, 20, 255), 0, 1.5f);

    // Spans the full width; IsItemActive stays true while the button pressed on it is held, even
    // after the pointer leaves the widget.
    ImGui::InvisibleButton((std::string(label) + "_slider").c_str(), ImVec2(std::max(width, 1.0f), 32.0f));
    const bool active = ImGui::IsItemActive();
    if (active) {
        const float mouseX = ImGui::GetIO().MousePos.x;
        const float value = SliderValue(mouseX, bounds, left, right);
        // MoveNearestHandle gets the value and both handles' pixel positions; the pair it returns
        // replaces both ends, so either may move.
        std::tie(*min, *max) = MoveNearestHandle(value, *min, *max, mouseX, minX, maxX, gap);
    }
    if (metreLabels) {
        // fmt, not printf: a decimal point whatever the process's locale.
        const std::string lower = fmt::format("{:.1f}m", *min / 1000.0f);
        const std::string upper = fmt::format("{:.1f}m", *max / 1000.0f);
        const auto [lowerX, upperX] =
            PlaceHandleLabels(minX, maxX, ImGui::CalcTextSize(lower.c_str()).x, ImGui::CalcTextSize(upper.c_str()).x,
                              cursor.x, cursor.x + width, 6.0f);
        drawList->AddText(ImVec2(lowerX, y - 28.0f), IM_COL32_WHITE, lower.c_str());
        drawList->AddText(ImVec2(upperX, y - 28.0f), IM_COL32_WHITE, upper.c_str());
    }
    // True in every frame the slider is held, whether or not a value moved.
    return active;
}

void HistogramPlot(const char* label, const Histogram& histogram, ColormapType map, ScalarBounds display) {
    const float lower = histogram.lower;
    const float upper = histogram.upper;
    // Returns before ImGui::Dummy, so nothing is drawn and no layout space is taken; !(lower <
    // upper) also refuses equal bounds.
    if (histogram.values.empty() || !std::isfinite(lower) || !std::isfinite(upper) || !(lower < upper)) {
        return;
    }
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    constexpr float kHeight = 200.0f;
    const float lineHeight = ImGui::GetTextLineHeight();
    // Reserves the 200-pixel block and moves the cursor past it; all drawing below is relative to
    // the cursor saved earlier.
    ImGui::Dummy(ImVec2(width, kHeight));

    const ImVec2 frameMax(cursor.x + width, cursor.y + kHeight);
    drawList->AddRectFilled(cursor, frameMax, IM_COL32(30, 32, 36, 255), 4.0f);
    drawList->AddText(ImVec2(cursor.x + 6.0f, cursor.y + 4.0f), IM_COL32(230, 230, 230, 255), label);

    // Plot area: room for the title above, the count labels left and the value labels below.
    const ImVec2 plotMin(cursor.x + 40.0f, cursor.y + lineHeight + 10.0f);
    const ImVec2 plotMax(frameMax.x - 8.0f, frameMax.y - 2.0f * lineHeight - 8.0f);
    if (!(plotMax.x > plotMin.x) || !(plotMax.y > plotMin.y)) {
        return;
    }
    drawList->AddRect(plotMin, plotMax, IM_COL32(90, 90, 90, 255));
    // The count axis tops out 10% above countScale: with countScale 100, countTop is 110, a bin of
    // 55 reaches half the height, and min(..., 1.0) caps larger counts at full height.
    const double countTop = 1.1 * histogram.countScale;
    const double span = static_cast<double>(upper) - lower;
    const double binWidth = span / kHistogramBins;
    const ColormapFn colourOf = ColormapFunction(map);
    auto xOf = [&](double value) {
        return plotMin.x + static_cast<float>((value - lower) / span) * (plotMax.x - plotMin.x);
    };
    drawList->PushClipRect(plotMin, plotMax, true);
    for (int i = 0; i < kHistogramBins; ++i) {
        const double count = histogram.counts[static_cast<std::size_t>(i)];
        if (count <= 0.0) {
            continue;
        }
        const double centre = histogram.centres[static_cast<std::size_t>(i)];
        const float top = plotMax.y - static_cast<float>(std::min(count / countTop, 1.0)) * (plotMax.y - plotMin.y);
        // A bar covers 95% of its bin, leaving gaps between neighbours: with bins of width 1, a
        // bar centred at 10 runs from 9.525 to 10.475.
        const ImVec2 barMin(xOf(centre - 0.475 * binWidth), top);
        const ImVec2 barMax(xOf(centre + 0.475 * binWidth), plotMax.y);
        // The colour position comes from the bin centre and the display range, not the histogram
        // bounds, so bar colours follow the view's current range.
        const ColorRgb c = colourOf(HistogramColorPosition(centre, display));
        drawList->AddRectFilled(barMin, barMax, PackRgb(c));
        drawList->AddRect(barMin, barMax, PackRgb(c, 0.7f));
    }
    drawList->PopClipRect();

    const ImU32 axisText = IM_COL32(180, 180, 180, 255);
    std::string text = fmt::format("{:.6g}", lower);
    drawList->AddText(ImVec2(plotMin.x, plotMax.y + 2.0f), axisText, text.c_str());
    text = fmt::format("{:.6g}", upper);
    drawList->AddText(ImVec2(plotMax.x - ImGui::CalcTextSize(text.c_str()).x, plotMax.y + 2.0f), axisText,
                      text.c_str());
    drawList->AddText(ImVec2((plotMin.x + plotMax.x) / 2.0f - ImGui::CalcTextSize("Value").x / 2.0f,
                             plotMax.y + lineHeight + 4.0f),
                      axisText, "Value");
    text = fmt::format("{:.0f}", countTop);
    drawList->AddText(ImVec2(cursor.x + 4.0f, plotMin.y), axisText, text.c_str());
    drawList->AddText(ImVec2(cursor.x + 4.0f, plotMax.y - lineHeight), axisText, "0");
    drawList->AddText(ImVec2(cursor.x + 4.0f, (plotMin.y + plotMax.y) / 2.0f - lineHeight / 2.0f), axisText, "Count");
}

bool DecimalDragFloat(const char* label, float* value, float speed, int decimals, const char* unit,
                      DecimalFieldTyping& typing, std::optional<ScalarBounds> range) {
    const ImGuiID id = ImGui::GetID(label);
    // Decided before the field is drawn, from where the pointer was on the last frame, so that
    // the text box is drawn in the frame of the click and takes it: ImGui then gives it the
    // keyboard at once, and nothing typed after the click is lost while a box waits for it.
    const bool typingAsked = typing.field != id && typing.hovered == id &&
                             ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
                             (ImGui::GetIO().KeyCtrl || ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left));
    // The reset fills text with zeros first, so the copied text is always followed by a
    // terminator; resize keeps at most 63 characters for the 64-byte buffer.
    if (typingAsked) {
        typing = DecimalFieldTyping{};
        typing.field = id;
        typing.offered = DecimalFieldText(*value, decimals);
        typing.offered.resize(std::min(typing.offered.size(), typing.text.size() - 1));
        std::copy(typing.offered.begin(), typing.offered.end(), typing.text.begin());
    }
    if (typing.field != id) {
        const std::string format = "%." + std::to_string(decimals) + "f" + unit;
        // NoInput turns off ImGui's own Ctrl+click and double-click entry, which the box below
        // replaces; with a range AlwaysClamp holds drags inside it, and without one the 0, 0
        // limits leave the drag unbounded.
        const bool dragged =
            range ? ImGui::DragFloat(label, value, speed, range->lower, range->upper, format.c_str(),
                                     ImGuiSliderFlags_NoInput | ImGuiSliderFlags_AlwaysClamp)
                  : ImGui::DragFloat(label, value, speed, 0.0f, 0.0f, format.c_str(), ImGuiSliderFlags_NoInput);
        // Only this field's own entry is cleared when the pointer leaves, so a hover another field
        // recorded is kept.
        if (ImGui::IsItemHovered()) {
            typing.hovered = id;
        } else if (typing.hovered == id) {
            typing.hovered = 0;
        }
        return dragged;
    }

    // An ID of its own: the text box starts afresh rather than as the drag field's continuation.
    ImGui::PushID("typing");
    ImGui::InputText(label, typing.text.data(), typing.text.size(),
                     ImGuiInputTextFlags_CallbackCharFilter | ImGuiInputTextFlags_AutoSelectAll,
                     DecimalCharacterFilter);
    ImGui::PopID();
    // The value stays untouched while the box is edited; the number is taken in the first frame
    // after the box lets go.
    if (ImGui::IsItemActive()) {
        typing.held = true;
        return false;
    }
    // Done, or never begun (the click missed the box). Escape has put the offered text back,
    // and an unchanged text keeps the value as it was, not rounded to its decimals.
    const std::string typed = typing.text.data();
    const bool held = typing.held;
    const std::string offered = typing.offered;
    typing = DecimalFieldTyping{};
    // With 3 decimals and a value of 0.12345 the box offers "0.123"; leaving it unchanged keeps
    // 0.12345 rather than writing 0.123.
    if (!held || typed == offered) {
        return false;
    }
    // Text ParseDecimalField refuses gives no number and leaves the value; with a range of 0 to 1,
    // a typed 1.5 becomes 1.
    std::optional<float> number = ParseDecimalField(typed);
    if (number && range) {
        number = std::clamp(*number, range->lower, range->upper);
    }
    if (!number || *number == *value) {
        return false;
    }
    *value = *number;
    return true;
}

bool ColourEditor(const char* label, float rgb[3], DecimalFieldTyping& typing) {
    const std::string picker = std::string(label) + "_picker";
    if (ImGui::ColorButton(label, ImVec4(rgb[0], rgb[1], rgb[2], 1.0f), ImGuiColorEditFlags_NoAlpha)) {
        ImGui::OpenPopup(picker.c_str());
    }
    if (!ImGui::BeginPopup(picker.c_str())) {
        return false;
    }
    // As wide as ImGui's own picker; its inputs are left out for the fields below, which read
    // a comma as a decimal point and stay within 0 to 1.
    const float width = ImGui::GetFrameHeight() * 12.0f;
    ImGui::SetNextItemWidth(width);
    bool changed = ImGui::ColorPicker3("##picker", rgb,
                                       ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoOptions |
                                           ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_PickerHueBar);
    const char* const channels[] = {"R", "G", "B"};
    for (int i = 0; i < 3; ++i) {
        ImGui::SetNextItemWidth(width - ImGui::GetFontSize() - ImGui::GetStyle().ItemInnerSpacing.x);
        // The field edits a clamped copy, and rgb[i] is written only when the field reports a
        // change, so opening the popup does not rewrite a channel.
        float value = std::clamp(rgb[i], 0.0f, 1.0f);
        // A speed of 1/255 moves the channel one 8-bit step per pixel dragged; all three fields
        // share one typing record, and "R", "G", "B" are their IDs.
        if (DecimalDragFloat(channels[i], &value, 1.0f / 255.0f, 3, "", typing, ScalarBounds{0.0f, 1.0f})) {
            rgb[i] = value;
            changed = true;
        }
    }
    // ImGui reads the code itself: hexadecimal digits alone, each pair 0 to 255.
    ImGui::SetNextItemWidth(width);
    // |= keeps a change made earlier in the popup by the picker or a channel field.
    changed |= ImGui::ColorEdit3("##hex", rgb,
                                 ImGuiColorEditFlags_DisplayHex | ImGuiColorEditFlags_NoPicker |
                                     ImGuiColorEditFlags_NoOptions | ImGuiColorEditFlags_NoSmallPreview |
                                     ImGuiColorEditFlags_NoLabel);
    ImGui::EndPopup();
    return changed;
}

}  // namespace orbel::studio::gui

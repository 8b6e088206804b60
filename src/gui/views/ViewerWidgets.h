// The viewer panel's own widgets, drawn with ImGui draw lists: a colour-map combo whose
// preview and rows show each map's gradient, a two-handle range slider drawn in the colour
// map, the histogram of a channel (64 bars coloured by the map, a count axis and a value
// axis), a decimal field that drags and takes typed numbers, and a colour editor built on it.
// GUI thread, inside an ImGui window.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/ViewerConfig.h"
#include "views/ViewerConfigLogic.h"

namespace orbel::studio::gui {

// A combo over `names`; `selected` outside the list is set to 0. True only in the frame in
// which a row was chosen. `config` gives the uniform colour's preview (grey without one).
bool ColormapCombo(const char* label, int* selected, const char* const* names, int count, const ViewerConfig* config);

// Two handles over min and max within `bounds`; the handle nearer to the mouse moves,
// keeping `gap` between them. Metre labels print each value / 1000 as "%.1fm". True in
// every frame in which the slider is held.
bool RangeSlider(const char* label, float* min, float* max, ScalarBounds bounds,
                 const std::function<uint32_t(float)>& colour, bool metreLabels, float gap);

// The histogram, full width and 200 pixels high; bars are coloured by `map` sampled at
// their centre within `display` (the view's current range). Nothing is drawn without
// values or with empty bounds.
void HistogramPlot(const char* label, const Histogram& histogram, ColormapType map, ScalarBounds display);

// Which decimal field takes typed text, and the text; the panel keeps one for its fields
// (one field at a time has the keyboard).
struct DecimalFieldTyping {
    ImGuiID field = 0;    // 0: none
    ImGuiID hovered = 0;  // the field under the pointer on the last frame
    bool held = false;    // the text box has had the keyboard
    std::array<char, 64> text{};
    std::string offered;  // the text as typing began
};

// A value dragged with the mouse (`speed` per pixel), shown with `decimals` decimals followed
// by `unit`. A double-click or a Ctrl+click makes it a text box holding the value; Enter, Tab
// or a click elsewhere takes the number typed, Escape keeps the value. What is typed is read
// by ParseDecimalField: a decimal point, or a comma for it, whatever the locale. ImGui's own
// drag field reads its text through the C library's locale and drops a typed comma. With a
// `range`, neither a drag nor a typed number leaves it: a number beyond it is taken as the
// nearer end. True in a frame in which the value changed.
bool DecimalDragFloat(const char* label, float* value, float speed, int decimals, const char* unit,
                      DecimalFieldTyping& typing, std::optional<ScalarBounds> range = std::nullopt);

// A colour button (`label` is its ID) that opens a picker: ImGui's hue bar and square, the
// red, green and blue as decimal fields from 0 to 1 (DecimalDragFloat: a comma is a decimal
// point there too) and the hexadecimal code. No edit leaves 0 to 1. True in a frame in which
// the colour changed.
bool ColourEditor(const char* label, float rgb[3], DecimalFieldTyping& typing);

}  // namespace orbel::studio::gui

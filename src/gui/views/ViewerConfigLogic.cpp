// Scalar tables, fits, histogram bins and slider geometry of the viewer panel.
#include "views/ViewerConfigLogic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/SpareCapacity.h"

namespace orbel::studio::gui {
namespace {

bool Finite(float v) { return std::isfinite(v); }

// Example: bounds {10, 0} act as 0..10, so 12 becomes 10.
float ClampInto(float v, ScalarBounds b) {
    // Bounds the wrong way round still give a value within them.
    const float lo = std::min(b.lower, b.upper);
    const float hi = std::max(b.lower, b.upper);
    return std::clamp(v, lo, hi);
}

}  // namespace

// An embedded colour map always selects the Color entry. Otherwise the scalar type decides, and
// any type other than XAxis, Signal and Ambient falls back to Height.
Scalar3DEntry Entry3DFor(ColormapType map, ScalarType type) {
    if (map == COLORMAP_EMBEDDED) {
        return Scalar3DEntry::Color;
    }
    switch (type) {
        case ScalarType::XAxis:
            return Scalar3DEntry::Depth;
        case ScalarType::Signal:
            return Scalar3DEntry::Reflectivity;
        case ScalarType::Ambient:
            return Scalar3DEntry::Ambient;
        default:
            return Scalar3DEntry::Height;
    }
}

// Types other than Ambient and XAxis fall back to Reflectivity.
Scalar2DEntry Entry2DFor(ScalarType type) {
    switch (type) {
        case ScalarType::Ambient:
            return Scalar2DEntry::Ambient;
        case ScalarType::XAxis:
            return Scalar2DEntry::Depth;
        default:
            return Scalar2DEntry::Reflectivity;
    }
}

// Maps entries back to scalar types. Height, Color and any other entry all give ZAxis, so Color
// does not round-trip through Entry3DFor.
ScalarType ScalarTypeOf(Scalar3DEntry entry) {
    switch (entry) {
        case Scalar3DEntry::Depth:
            return ScalarType::XAxis;
        case Scalar3DEntry::Reflectivity:
            return ScalarType::Signal;
        case Scalar3DEntry::Ambient:
            return ScalarType::Ambient;
        default:
            return ScalarType::ZAxis;
    }
}

// Every entry other than Ambient and Depth gives Signal.
ScalarType ScalarTypeOf(Scalar2DEntry entry) {
    switch (entry) {
        case Scalar2DEntry::Ambient:
            return ScalarType::Ambient;
        case Scalar2DEntry::Depth:
            return ScalarType::XAxis;
        default:
            return ScalarType::Signal;
    }
}

// Starting bounds per 3D entry; entries not listed, Color included, get the last range.
ScalarBounds DefaultBounds3D(Scalar3DEntry entry) {
    switch (entry) {
        case Scalar3DEntry::Height:
            return {-15000.0f, 15000.0f};
        case Scalar3DEntry::Depth:
            return {0.0f, 150000.0f};
        case Scalar3DEntry::Reflectivity:
            return {0.0f, 100.0f};
        case Scalar3DEntry::Ambient:
            return {0.0f, 765.0f};
        default:
            return {0.0f, 200.0f};
    }
}

// The limits FitRange clamps its fitted range into; types not listed get the last range.
ScalarBounds FitBounds(ScalarType type) {
    switch (type) {
        case ScalarType::XAxis:
            return {0.0f, 150000.0f};
        case ScalarType::ZAxis:
            return {-15000.0f, 15000.0f};
        case ScalarType::Signal:
            return {0.0f, 300.0f};
        case ScalarType::Ambient:
            return {0.0f, 765.0f};
        default:
            return {0.0f, 200.0f};
    }
}

// Non-finite values are skipped. The result is empty when the vector is empty or holds no finite
// value.
std::optional<ScalarBounds> FiniteMinMax(const std::vector<float>& values) {
    std::optional<ScalarBounds> result;
    for (const float v : values) {
        if (!Finite(v)) {
            continue;
        }
        if (!result) {
            result = ScalarBounds{v, v};
        } else {
            result->lower = std::min(result->lower, v);
            result->upper = std::max(result->upper, v);
        }
    }
    return result;
}

// Takes the 1st and 99th percentile by index, floor(0.01 n) and floor(0.99 n), capped at n - 1.
// For example, 1000 finite values give indices 10 and 990, and 50 values give 0 and 49. A single
// value gives index 0 for both, so low equals high. The vector is taken by value because
// nth_element reorders it.
std::optional<ScalarBounds> FitRange(std::vector<float> values, ScalarBounds bounds) {
    values.erase(std::remove_if(values.begin(), values.end(), [](float v) { return !Finite(v); }), values.end());
    if (values.empty()) {
        return std::nullopt;
    }
    const std::size_t n = values.size();
    const std::size_t lowIndex = std::min(n - 1, static_cast<std::size_t>(std::floor(0.01 * static_cast<double>(n))));
    const std::size_t highIndex = std::min(n - 1, static_cast<std::size_t>(std::floor(0.99 * static_cast<double>(n))));
    // Two selections instead of a full sort: the same values, a fraction of the work.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(lowIndex), values.end());
    const float low = values[lowIndex];
    // After the first selection, every element past lowIndex is at least values[lowIndex], and
    // highIndex is never below lowIndex. The second selection can therefore search only that tail.
    std::nth_element(values.begin() + static_cast<std::ptrdiff_t>(lowIndex),
                     values.begin() + static_cast<std::ptrdiff_t>(highIndex), values.end());
    const float high = values[highIndex];
    return ScalarBounds{ClampInto(low, bounds), ClampInto(high, bounds)};
}

// A null values pointer keeps the stored values, and empty bounds keep the stored bounds; with
// neither, the histogram is left as it is. Counts are zeroed before the range checks, so an empty
// histogram or an invalid or reversed range ends with all counts at zero.
void UpdateHistogram(Histogram& histogram, const std::vector<float>* values, std::optional<ScalarBounds> bounds) {
    if (values != nullptr) {
        histogram.values.clear();
        histogram.values.reserve(values->size());
        for (const float v : *values) {
            if (Finite(v)) {
                histogram.values.push_back(v);
            }
        }
        ReleaseSpareCapacity(histogram.values);
    }
    if (bounds) {
        histogram.lower = bounds->lower;
        histogram.upper = bounds->upper;
    }
    if (values == nullptr && !bounds) {
        return;
    }
    histogram.counts.fill(0.0);
    const float lower = histogram.lower;
    const float upper = histogram.upper;
    if (histogram.values.empty() || !Finite(lower) || !Finite(upper) || !(lower < upper)) {
        return;
    }
    const double width = (static_cast<double>(upper) - lower) / kHistogramBins;
    for (int i = 0; i < kHistogramBins; ++i) {
        histogram.centres[static_cast<std::size_t>(i)] = lower + (i + 0.5) * width;
    }
    // A range too narrow for float gives a width below the smallest normal float. In that case
    // every value is counted in the middle bin instead of being divided by that width.
    if (!(width > std::numeric_limits<float>::min())) {
        histogram.counts[kHistogramBins / 2] = static_cast<double>(histogram.values.size());
        return;
    }
    for (const float v : histogram.values) {
        if (v < lower || v > upper) {
            continue;
        }
        // A value equal to upper computes to bin kHistogramBins and is clamped into the last bin.
        // Values outside the range are skipped above.
        const int bin = std::clamp(static_cast<int>((v - static_cast<double>(lower)) / width), 0, kHistogramBins - 1);
        histogram.counts[static_cast<std::size_t>(bin)] += 1.0;
    }
}

// Position of a bin centre within the display range, for picking its colour. Example: display
// 0..200 and centre 50 give 0.25. A zero, reversed or non-finite span gives 0.
float HistogramColorPosition(double centre, ScalarBounds display) {
    const double span = static_cast<double>(display.upper) - display.lower;
    if (!(span > 0.0) || !std::isfinite(span) || !std::isfinite(centre)) {
        return 0.0f;
    }
    return static_cast<float>(std::clamp((centre - display.lower) / span, 0.0, 1.0));
}

// Example: bounds 0..100 on pixels 10..210 with value 25 give t = 0.25 and x = 60. Values outside
// the bounds stop at an end, and a degenerate span or non-finite value gives left.
float SliderX(float value, ScalarBounds bounds, float left, float right) {
    const float span = bounds.upper - bounds.lower;
    if (!(span > 0.0f) || !Finite(value)) {
        return left;
    }
    const float t = std::clamp((value - bounds.lower) / span, 0.0f, 1.0f);
    return left + t * (right - left);
}

// The inverse of SliderX: with the same example, mouse x 60 gives 25. A mouse beyond either end
// gives the matching bound.
float SliderValue(float mouseX, ScalarBounds bounds, float left, float right) {
    const float width = right - left;
    if (!(width > 0.0f) || !Finite(mouseX)) {
        return bounds.lower;
    }
    const float t = std::clamp((mouseX - left) / width, 0.0f, 1.0f);
    return bounds.lower + t * (bounds.upper - bounds.lower);
}

// The handle nearer the mouse moves, and a tie goes to the max handle. The moved handle stays at
// least gap from the other. Example: min 0, max 100, gap 5, value 3 near the max handle gives {0,
// 5}.
std::pair<float, float> MoveNearestHandle(float value, float min, float max, float mouseX, float minX, float maxX,
                                          float gap) {
    if (!Finite(value)) {
        return {min, max};
    }
    if (std::fabs(mouseX - maxX) <= std::fabs(mouseX - minX)) {
        return {min, std::max(value, min + gap)};
    }
    return {std::min(value, max - gap), max};
}

// Each label starts 10 px left of its handle, and an overlap is split equally between the two.
// Example: handles at 100 and 120, widths 40, spacing 4: starts 90 and 110, overlap 24, result 78
// and 122.
std::pair<float, float> PlaceHandleLabels(float minX, float maxX, float minWidth, float maxWidth, float lo, float hi,
                                          float spacing) {
    float first = minX - 10.0f;
    float second = maxX - 10.0f;
    const float overlap = first + minWidth + spacing - second;
    if (overlap > 0.0f) {
        first -= overlap / 2.0f;
        second += overlap / 2.0f;
    }
    // Pushed past an end: the label comes back inside and pushes the other one only as far
    // as the spacing asks, so that a handle dragged to an end leaves the other label at its
    // handle; the first label wins when they cannot both fit.
    if (second + maxWidth > hi) {
        second = hi - maxWidth;
        first = std::min(first, second - spacing - minWidth);
    }
    if (first < lo) {
        first = lo;
        second = std::max(second, first + minWidth + spacing);
    }
    return {first, second};
}

// Filters typed characters: digits, point, signs and exponent letters pass, a comma becomes a
// point, and anything else gives 0.
unsigned DecimalFieldCharacter(unsigned character) {
    if ((character >= '0' && character <= '9') || character == '.' || character == '-' || character == '+' ||
        character == 'e' || character == 'E') {
        return character;
    }
    return character == ',' ? '.' : 0;
}

// Blanks and tabs are trimmed and commas become points, so "1,5" parses as 1.5. The whole text
// must be consumed, so "1.5x" fails. Empty text, a lone "+", doubled signs, out-of-range input and
// infinities or NaN all give no value.
std::optional<float> ParseDecimalField(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    std::string number(text);
    std::replace(number.begin(), number.end(), ',', '.');
    // from_chars takes no plus sign; a typed one means what it says.
    std::size_t start = 0;
    if (number.size() > 1 && number[0] == '+' && number[1] != '-' && number[1] != '+') {
        start = 1;
    }
    float value = 0.0f;
    const char* end = number.data() + number.size();
    const auto [ptr, error] = std::from_chars(number.data() + start, end, value);
    if (start == number.size() || error != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Always uses a decimal point, matching the point ParseDecimalField expects, with exactly
// `decimals` digits after it.
std::string DecimalFieldText(float value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

}  // namespace orbel::studio::gui

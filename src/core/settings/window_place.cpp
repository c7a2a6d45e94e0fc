/*
 * Turns the main window's remembered place into JSON and back, and fits it to the current
 * monitors. window_place_from_json accepts the object only when all five members have their types.
 * fit_window_place picks the work area the saved rectangle overlaps most and then clamps the
 * position and size along each axis. window_place_json writes the same five members back.
 */
#include "core/settings/window_place.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace zolvane {

namespace {

std::optional<int> int_member(const nlohmann::json& value, const char* key) {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_number_integer())
        return std::nullopt;
    const auto number = found->get<std::int64_t>();
    // Limiting each member to a quarter of the int range keeps int sums such as x + width, and the
    // area arithmetic in fit_axis, from overflowing.
    if (number < INT_MIN / 4 || number > INT_MAX / 4)
        return std::nullopt;
    return static_cast<int>(number);
}

std::int64_t overlap(const PlaceRect& a, const PlaceRect& b) {
    // The overlap width is the smaller right edge minus the larger left edge. For example, a at x
    // 0 with width 100 and b at x 60 with width 100 share 100 − 60 = 40.
    const std::int64_t width =
        std::min<std::int64_t>(a.x + a.width, b.x + b.width) - std::max<std::int64_t>(a.x, b.x);
    const std::int64_t height =
        std::min<std::int64_t>(a.y + a.height, b.y + b.height) - std::max<std::int64_t>(a.y, b.y);
    // Separate or merely touching rectangles give zero, never a negative area.
    return width > 0 && height > 0 ? width * height : 0;
}

void fit_axis(int& start, int& length, int area_start, int area_length, int min_length) {
    // The length is held between the minimum and the area; when the area is narrower than the
    // minimum, the area wins. Then start is clamped so the window ends inside: area 0 to 1920 with
    // length 800 moves start 1500 to 1120.
    length = std::clamp(length, std::min(min_length, area_length), area_length);
    start = std::clamp(start, area_start, area_start + area_length - length);
}

} // namespace

std::optional<WindowPlace> window_place_from_json(const nlohmann::json& value) {
    if (!value.is_object())
        return std::nullopt;
    const auto x = int_member(value, "x");
    const auto y = int_member(value, "y");
    const auto width = int_member(value, "width");
    const auto height = int_member(value, "height");
    const auto maximized = value.find("maximized");
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0 || maximized == value.end() ||
        !maximized->is_boolean())
        return std::nullopt;
    return WindowPlace{{*x, *y, *width, *height}, maximized->get<bool>()};
}

nlohmann::json window_place_json(const WindowPlace& place) {
    return nlohmann::json{{"x", place.normal.x},
                          {"y", place.normal.y},
                          {"width", place.normal.width},
                          {"height", place.normal.height},
                          {"maximized", place.maximized}};
}

WindowPlace fit_window_place(WindowPlace place, const std::vector<PlaceRect>& work_areas,
                             int min_width, int min_height) {
    if (work_areas.empty())
        return place;
    const PlaceRect* area = &work_areas.front();
    std::int64_t best = 0;
    // The test is strictly greater, so ties keep the earlier area, and with no overlap at all the
    // first area stays chosen.
    for (const auto& candidate : work_areas)
        if (const auto shared = overlap(place.normal, candidate); shared > best) {
            best = shared;
            area = &candidate;
        }
    fit_axis(place.normal.x, place.normal.width, area->x, area->width, min_width);
    fit_axis(place.normal.y, place.normal.height, area->y, area->height, min_height);
    return place;
}

} // namespace zolvane

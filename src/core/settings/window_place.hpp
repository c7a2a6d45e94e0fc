#pragma once
// Where the main window was: its size and position while not maximised, and whether it was
// maximised. Kept under the key "window" of our state file and fitted to the screen there is
// at the next start.

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace zolvane {

struct PlaceRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PlaceRect&) const = default;
};

struct WindowPlace {
    PlaceRect normal;
    bool maximized = false;
    bool operator==(const WindowPlace&) const = default;
};

// {"x":…,"y":…,"width":…,"height":…,"maximized":…}; none unless every member is there with its
// type and the size is positive.
std::optional<WindowPlace> window_place_from_json(const nlohmann::json& value);
nlohmann::json window_place_json(const WindowPlace& place);

// The place moved and shrunk (never below the minimum, unless the area is smaller) to lie
// within the work area it overlaps most, or the first one (the primary monitor's) when it
// overlaps none. Unchanged when there is no work area.
WindowPlace fit_window_place(WindowPlace place, const std::vector<PlaceRect>& work_areas,
                             int min_width, int min_height);

} // namespace zolvane

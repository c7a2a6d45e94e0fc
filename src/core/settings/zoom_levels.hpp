#pragma once
// The content view's zoom: the usual browser steps from 50 % to 300 %, and the remembered
// level of each server in our state file (the key "zoom": origin → level).

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace zolvane {

inline constexpr double zoom_min = 0.5;
inline constexpr double zoom_max = 3.0;
inline constexpr double zoom_default = 1.0;

// The next step above (`in`) or below `level`; a level between steps goes to the nearest
// step in that direction; at the end of the range it stays there.
double zoom_step(double level, bool in);

// The level remembered for `origin` in the "zoom" value, when it is a number within range.
std::optional<double> remembered_zoom(const nlohmann::json& zoom, const std::string& origin);

// The "zoom" value with `level` remembered for `origin`; the default level is not kept.
nlohmann::json remember_zoom(nlohmann::json zoom, const std::string& origin, double level);

} // namespace zolvane

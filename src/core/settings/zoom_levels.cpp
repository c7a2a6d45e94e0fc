/*
 * Steps the content zoom through a fixed ladder of levels and keeps one level per origin in the
 * "zoom" object of the state file. All comparisons allow 0.005 either way, so a stored 1.0999
 * behaves as the step 1.1.
 */
#include "core/settings/zoom_levels.hpp"

#include <array>
#include <cmath>

namespace zolvane {

namespace {

constexpr std::array<double, 13> steps{0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                       1.25, 1.5,  1.75, 2.0, 2.5, 3.0};

// Levels read back from a file or the engine may differ in the last digits.
constexpr double tolerance = 0.005;

} // namespace

double zoom_step(double level, bool in) {
    if (in) {
        // Zooming in from 1.1 skips 1.1 itself, which is not above 1.105, and returns 1.25; from
        // 1.2 it also gives 1.25.
        for (double step : steps)
            if (step > level + tolerance)
                return step;
        return steps.back();
    }
    for (auto step = steps.rbegin(); step != steps.rend(); ++step)
        if (*step < level - tolerance)
            return *step;
    // From 0.5 or anything below it, zooming out stays at 0.5; from 3.4 it returns 3.0.
    return steps.front();
}

std::optional<double> remembered_zoom(const nlohmann::json& zoom, const std::string& origin) {
    if (!zoom.is_object())
        return std::nullopt;
    auto found = zoom.find(origin);
    if (found == zoom.end() || !found->is_number())
        return std::nullopt;
    const double level = found->get<double>();
    // Infinity, NaN and values outside 0.495 to 3.005 are treated as not remembered.
    if (!std::isfinite(level) || level < zoom_min - tolerance || level > zoom_max + tolerance)
        return std::nullopt;
    return level;
}

nlohmann::json remember_zoom(nlohmann::json zoom, const std::string& origin, double level) {
    if (!zoom.is_object())
        zoom = nlohmann::json::object();
    // The default level is erased rather than stored, so the object lists only origins whose zoom
    // differs from 100 %.
    if (std::fabs(level - zoom_default) < tolerance)
        zoom.erase(origin);
    else
        zoom[origin] = level;
    return zoom;
}

} // namespace zolvane

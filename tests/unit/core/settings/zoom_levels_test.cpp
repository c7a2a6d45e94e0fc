/*
 * Checks the zoom helpers. zoom_step moves a factor to the next level up or down and stops at 0.5
 * and 3.0. remember_zoom and remembered_zoom keep one factor per origin in a JSON object; they
 * drop an origin that is set back to 1.0 and ignore stored values that are not usable levels.
 */
#include "core/settings/zoom_levels.hpp"

#include <gtest/gtest.h>

namespace zolvane {
namespace {

struct StepCase {
    double from;
    bool in;
    double to;
};

TEST(ZoomLevels, StepsThroughTheUsualLevelsAndStopsAtTheEnds) {
    // A factor between levels goes to the neighbouring level in the step's direction: 1.3 in gives
    // 1.5, and 1.3 out gives 1.25. Factors outside the range land on the nearest end. The
    // 1.0999999 and 0.6700001 rows show that a value a hair off a level counts as that level.
    const StepCase cases[] = {
        {1.0, true, 1.1},        {1.1, true, 1.25},       {2.5, true, 3.0},  {3.0, true, 3.0},
        {1.0, false, 0.9},       {0.67, false, 0.5},      {0.5, false, 0.5}, {0.8, false, 0.75},
        {1.3, true, 1.5},        {1.3, false, 1.25},      {0.2, true, 0.5},  {9.0, false, 3.0},
        {1.0999999, true, 1.25}, {0.6700001, false, 0.5},
    };
    for (const auto& step : cases) {
        SCOPED_TRACE(std::to_string(step.from) + (step.in ? " in" : " out"));
        EXPECT_DOUBLE_EQ(zoom_step(step.from, step.in), step.to);
    }
}

TEST(ZoomLevels, RemembersEachOriginAndDropsTheDefault) {
    nlohmann::json zoom;
    zoom = remember_zoom(zoom, "https://a.example", 1.5);
    zoom = remember_zoom(zoom, "http://127.0.0.1:8080", 0.75);
    EXPECT_EQ(remembered_zoom(zoom, "https://a.example"), 1.5);
    EXPECT_EQ(remembered_zoom(zoom, "http://127.0.0.1:8080"), 0.75);
    EXPECT_EQ(remembered_zoom(zoom, "https://b.example"), std::nullopt);
    // Storing 1.0 removes the origin's entry instead of writing it, and leaves the other origins
    // untouched.
    zoom = remember_zoom(zoom, "https://a.example", 1.0);
    EXPECT_FALSE(zoom.contains("https://a.example"));
    EXPECT_EQ(remembered_zoom(zoom, "http://127.0.0.1:8080"), 0.75);
}

TEST(ZoomLevels, IgnoresValuesThatAreNoLevel) {
    // The string, 7, 0.1, null and array entries all read as nothing, while 2.0 comes back.
    const auto zoom =
        nlohmann::json::parse(R"({"a": "1.5", "b": 7, "c": 0.1, "d": null, "e": 2.0, "f": [1]})");
    for (const char* origin : {"a", "b", "c", "d", "f", "missing"})
        EXPECT_EQ(remembered_zoom(zoom, origin), std::nullopt) << origin;
    EXPECT_EQ(remembered_zoom(zoom, "e"), 2.0);
    EXPECT_EQ(remembered_zoom(nlohmann::json::array(), "e"), std::nullopt);
    // A store that is not an object reads as empty, and writing to it replaces it with a fresh
    // object.
    EXPECT_EQ(remember_zoom(nlohmann::json("junk"), "e", 2.0), nlohmann::json({{"e", 2.0}}));
}

} // namespace
} // namespace zolvane

/*
 * Checks the saved window place in two ways: its JSON form must read back to the same value, and
 * fit_window_place must bring a saved rectangle onto the current work areas. The reader must
 * refuse null, an array, a missing or non-boolean maximized, fractional, string or out-of-range
 * coordinates, and a zero or negative size.
 */
#include "core/settings/window_place.hpp"

#include <gtest/gtest.h>

namespace zolvane {
namespace {

TEST(WindowPlace, JsonRoundTripsAndRefusesWhatIsNotAPlace) {
    // A negative x and a true maximized flag make sure that both the sign and the flag survive the
    // round trip.
    const WindowPlace place{{-20, 40, 900, 700}, true};
    EXPECT_EQ(window_place_from_json(window_place_json(place)), place);
    // Each text parses as valid JSON, so any refusal comes from the place reader and not from the
    // parser. The text is streamed into the failure message to name the case.
    for (const char* text : {R"(null)", R"([])", R"({"x":1,"y":2,"width":3,"height":4})",
                             R"({"x":1,"y":2,"width":3,"height":4,"maximized":1})",
                             R"({"x":1.5,"y":2,"width":3,"height":4,"maximized":false})",
                             R"({"x":"1","y":2,"width":3,"height":4,"maximized":false})",
                             R"({"x":1,"y":2,"width":0,"height":4,"maximized":false})",
                             R"({"x":1,"y":2,"width":3,"height":-4,"maximized":false})",
                             R"({"x":1e10,"y":2,"width":3,"height":4,"maximized":false})",
                             R"({"x":99999999999,"y":2,"width":3,"height":4,"maximized":false})"})
        EXPECT_EQ(window_place_from_json(nlohmann::json::parse(text)), std::nullopt) << text;
}

struct FitCase {
    const char* name;
    PlaceRect saved;
    PlaceRect expected;
};

class FitWindowPlace : public testing::TestWithParam<FitCase> {};

// Two monitors side by side, the primary on the right; each loses a 30-pixel panel at the top.
const std::vector<PlaceRect> areas = {{1920, 30, 1280, 994}, {0, 30, 1920, 1050}};

// The last two arguments are the minimum width and height. Fitting must leave the maximized flag
// as it was and change only the normal rectangle.
TEST_P(FitWindowPlace, WithinTheScreenThereIsNow) {
    const auto fitted = fit_window_place({GetParam().saved, true}, areas, 420, 560);
    EXPECT_EQ(fitted.normal, GetParam().expected);
    EXPECT_TRUE(fitted.maximized);
}

// In hanging_off_the_right, the span 3000..3800 overlaps the first area (1920..3200) by 200 pixels
// and the second area not at all, so it moves to 3200 - 800 = 2400. In monitor_gone, the rectangle
// overlaps neither area and ends at the first area's right and bottom edges. The lambda makes each
// case's name the test's name.
INSTANTIATE_TEST_SUITE_P(
    Table, FitWindowPlace,
    testing::Values(
        FitCase{"inside_stays", {100, 200, 800, 600}, {100, 200, 800, 600}},
        FitCase{"on_the_second_monitor_stays", {2000, 100, 800, 600}, {2000, 100, 800, 600}},
        FitCase{"under_the_panel_moves_down", {100, 0, 800, 600}, {100, 30, 800, 600}},
        FitCase{"hanging_off_the_right_moves_onto_the_monitor_it_overlaps_most",
                {3000, 100, 800, 600},
                {2400, 100, 800, 600}},
        FitCase{"monitor_gone_goes_to_the_primary",
                {5000, 3000, 800, 600},
                {1920 + 1280 - 800, 30 + 994 - 600, 800, 600}},
        FitCase{"bigger_than_the_monitor_shrinks", {1900, 0, 3000, 2000}, {1920, 30, 1280, 994}},
        FitCase{"too_small_grows_to_the_minimum", {10, 40, 100, 100}, {10, 40, 420, 560}}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// An area smaller than the minimum wins over the minimum: 400 by 500 is kept even though the
// minimum is 420 by 560.
TEST(FitWindowPlaceArea, SmallerThanTheMinimumTakesTheArea) {
    const auto fitted = fit_window_place({{0, 0, 800, 600}, false}, {{0, 0, 400, 500}}, 420, 560);
    EXPECT_EQ(fitted.normal, (PlaceRect{0, 0, 400, 500}));
}

} // namespace
} // namespace zolvane

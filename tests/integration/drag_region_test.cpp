// Moving and resizing the undecorated window with a real pointer: a press on the title bar's
// drag region moves the window, a press on the frame's corner resizes it.
#include "app_fixture.hpp"
#include "lib/window/main_window.hpp"
#include "x11_windows.hpp"

namespace zolvane::test {
namespace {

// A position in root-window pixels.
struct Point {
    int x = 0;
    int y = 0;
};

class DragTest : public AppTest {
protected:
    // The root position of the middle of an element of the title-bar page.
    Point element_centre(const std::string& selector) {
        // The selector is JSON-encoded so it reaches the page as a quoted string literal; the page
        // returns the centre in the title-bar view's own coordinates.
        auto box = script(titlebar(), "const r = document.querySelector(" +
                                          nlohmann::json(selector).dump() +
                                          ").getBoundingClientRect();"
                                          " return [r.left + r.width / 2, r.top + r.height / 2];");
        int x = 0;
        int y = 0;
        // Adds the root origin of the widget's GDK window and the widget's allocation offset in
        // it. This matches only where page pixels equal window pixels.
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(titlebar())), &x, &y);
        GtkAllocation allocation;
        gtk_widget_get_allocation(GTK_WIDGET(titlebar()), &allocation);
        return {x + allocation.x + static_cast<int>(box["value"][0].get<double>()),
                y + allocation.y + static_cast<int>(box["value"][1].get<double>())};
    }

    // Root position of the main window's GDK window, compared before and after a move.
    Point window_origin() {
        int x = 0;
        int y = 0;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(main_window()->gtk())), &x, &y);
        return {x, y};
    }

    // Presses at `from`, moves by (dx, dy) in steps, releases.
    void drag(Point from, int dx, int dy) {
        // A wait_until whose predicate never holds just runs the main loop for the given time,
        // letting the X server and window manager handle each event.
        fake_pointer_move(from.x, from.y);
        wait_until([] { return false; }, std::chrono::milliseconds(100));
        fake_primary_button(true);
        // Ten steps of a tenth each; integer arithmetic lands exactly on from + dx at step 10. For
        // example, dx = -200 gives -20 per step.
        for (int step = 1; step <= 10; ++step) {
            wait_until([] { return false; }, std::chrono::milliseconds(30));
            fake_pointer_move(from.x + dx * step / 10, from.y + dy * step / 10);
        }
        wait_until([] { return false; }, std::chrono::milliseconds(100));
        fake_primary_button(false);
    }
};

TEST_F(DragTest, PressingTheDragRegionMovesTheWindow) {
    // An undecorated window needs a window manager to move; openbox runs as a child, and the test
    // is skipped if none is found within 10 s.
    Child manager({"/usr/bin/openbox", "--sm-disable"});
    if (!wait_until([] { return window_manager_running(); }, std::chrono::seconds(10)))
        GTEST_SKIP() << "no window manager (openbox) to move windows";
    start();
    ASSERT_EQ(script(titlebar(),
                     "return document.querySelector('[data-drag-region]') !== null;")["value"],
              true)
        << "the title-bar page marks its bar as a drag region";
    const Point before = window_origin();
    drag(element_centre("[data-drag-region]"), 120, 80);
    EXPECT_TRUE(wait_until([&] {
        const Point after = window_origin();
        // The window must follow the pointer by the full offset, exactly.
        return after.x - before.x == 120 && after.y - before.y == 80;
    })) << window_origin().x - before.x
        << "," << window_origin().y - before.y;
}

TEST_F(DragTest, PressingTheFrameCornerResizesTheWindow) {
    Child manager({"/usr/bin/openbox", "--sm-disable"});
    if (!wait_until([] { return window_manager_running(); }, std::chrono::seconds(10)))
        GTEST_SKIP() << "no window manager (openbox) to resize windows";
    start();
    auto* window = main_window();
    // Waits for the known starting inner size of 1280×840, so the corner position computed below
    // is right.
    ASSERT_TRUE(wait_until([&] { return window->inner_size() == std::pair{1280, 840}; }));
    const Point origin = window_origin();
    // Two pixels inside the bottom-right corner: the frame, outside both views.
    drag({origin.x + 1280 - 2, origin.y + 840 - 2}, -200, -100);
    // Dragging the corner by (-200, -100) should leave 1280 - 200 by 840 - 100, that is 1080×740.
    EXPECT_TRUE(wait_until([&] {
        return window->inner_size() == std::pair{1080, 740};
    })) << window->inner_size().first
        << "x" << window->inner_size().second;
    // After the resize, the title bar still gets its fixed height TITLE_H.
    EXPECT_TRUE(wait_until(
        [&] { return gtk_widget_get_allocated_height(GTK_WIDGET(titlebar())) == TITLE_H; }));
}

} // namespace
} // namespace zolvane::test

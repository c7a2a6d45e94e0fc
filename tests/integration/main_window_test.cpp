// The window `main` and its two views, as the application builds them.
#include "app_fixture.hpp"
#include "lib/app/shell_config.hpp"
#include "lib/window/main_window.hpp"
#include "platform/window/shell.hpp"
#include "tray_watcher.hpp"
#include "x11_windows.hpp"

namespace zolvane::test {
namespace {

// Starts the application through AppTest and checks the main window as it is built. The tests
// cover its title, the absence of window-manager decorations and its own frame, and the title-bar
// and content views with their pages, sizes and background colours. They also cover hiding on
// close and reopening, the first-run page for open_main with no address or with words that are not
// one, maximise notices, and the microphone permission rule. allocated_height and allocated_width
// read a view's GTK allocation, which the size checks poll until layout settles.
int allocated_height(WebKitWebView* view) {
    return gtk_widget_get_allocated_height(GTK_WIDGET(view));
}
int allocated_width(WebKitWebView* view) {
    return gtk_widget_get_allocated_width(GTK_WIDGET(view));
}

TEST_F(AppTest, FirstStartShowsTheFirstRunPageInAFramedUndecoratedWindow) {
    start();
    auto* window = main_window();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(gtk_window_get_title(window->gtk()), "Zolvane");
    EXPECT_FALSE(gtk_window_get_decorated(window->gtk()));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window->gtk())));
    EXPECT_STREQ(webkit_web_view_get_uri(titlebar()), "zolvane://app.invalid/titlebar.html");
    EXPECT_STREQ(webkit_web_view_get_uri(content()), "zolvane://app.invalid/index.html");
    EXPECT_EQ(window->frame_width(), FRAME_W);
    // With an inner size of 1280×840, the title bar is 36 high and 1272 wide, 8 less than the
    // window. The content gets 840 − 44 = 796: the 36 of the title bar plus the same 8.
    EXPECT_TRUE(wait_until([&] {
        return window->inner_size() == std::pair{1280, 840} && allocated_height(titlebar()) == 36 &&
               allocated_width(titlebar()) == 1272 && allocated_height(content()) == 840 - 44;
    })) << allocated_height(titlebar())
        << " " << allocated_height(content());

    GdkRGBA colour;
    webkit_web_view_get_background_color(content(), &colour);
    // colour_hex turns the background into 8-bit hex, so the comparison is exact.
    EXPECT_EQ(colour_hex(colour), "#0b0d10");
    webkit_web_view_get_background_color(titlebar(), &colour);
    EXPECT_EQ(colour_hex(colour), "#0b0d10");
}

TEST_F(AppTest, AtTheMinimumSizeTheTitleBarKeepsItsHeight) {
    start();
    auto* window = main_window();
    // At 420×560 the title bar stays 36 high, and the content takes the rest: 420 − 8 = 412 wide
    // and 560 − 44 = 516 high.
    gtk_window_resize(window->gtk(), 420, 560);
    EXPECT_TRUE(wait_until([&] {
        return allocated_height(titlebar()) == 36 && allocated_width(content()) == 412 &&
               allocated_height(content()) == 516;
    })) << allocated_width(content())
        << "x" << allocated_height(content());
}

TEST_F(AppTest, ClosingHidesTheWindowAndShowMainBringsItBackAsItWas) {
    TrayWatcher tray; // the window goes to the tray only where there is one
    ASSERT_TRUE(tray.ready());
    HttpServer server(fixtures_dir() / "http");
    Settings settings;
    settings.server = server.url("");
    start(settings);
    const std::string page = server.url("/plain.html");
    ASSERT_TRUE(open_main(*m_app, page));
    ASSERT_TRUE(wait_for_load(content(), page));
    auto* window = main_window();
    gtk_window_close(window->gtk());
    ASSERT_TRUE(wait_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(window->gtk())); }));
    // The same pointer after closing shows the window was hidden, not destroyed, and the content
    // keeps its page.
    EXPECT_EQ(main_window(), window) << "the window stays alive";
    EXPECT_STREQ(webkit_web_view_get_uri(content()), page.c_str());

    // show_main brings the hidden window back without reloading, so the page address is unchanged.
    show_main(*m_app);
    EXPECT_TRUE(wait_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window->gtk())); }));
    EXPECT_STREQ(webkit_web_view_get_uri(content()), page.c_str());
}

TEST_F(AppTest, OpenMainWithoutAnAddressShowsTheFirstRunPage) {
    HttpServer server(fixtures_dir() / "http");
    Settings settings;
    settings.server = server.url("");
    start(settings);
    // With a server saved, start-up loads the server's root; open_main with no address then
    // replaces it with the first-run page.
    ASSERT_TRUE(wait_for_load(content(), server.url("/")));
    ASSERT_TRUE(open_main(*m_app, std::nullopt));
    EXPECT_TRUE(wait_for_load(content(), "zolvane://app.invalid/index.html"));
    EXPECT_STREQ(webkit_web_view_get_uri(titlebar()), "zolvane://app.invalid/titlebar.html");
}

TEST_F(AppTest, OpenMainWithWordsShowsThemOnTheFirstRunPageWithTheParserText) {
    start();
    // Words that do not parse as a URL reach the first-run page together with the parser's
    // message, shown as an error hint.
    ASSERT_TRUE(open_main(*m_app, std::string("plain words & more")));
    // The page's address carries nothing: it asks the application through the bridge.
    ASSERT_TRUE(wait_for_load(content(), "zolvane://app.invalid/index.html"));
    const auto expected = nlohmann::ordered_json::parse(R"(["plain words & more",
        "Not an address: relative URL without a base", "hint is-error"])");
    EXPECT_TRUE(wait_until([&] {
        return script(content(),
                      "return [document.getElementById('address').value,"
                      " document.getElementById('server-hint').textContent,"
                      " document.getElementById('server-hint').className];")["value"] == expected;
    }));

    // "Settings…" afterwards shows the page without them.
    ASSERT_TRUE(open_main(*m_app, std::nullopt));
    ASSERT_TRUE(wait_for_load(content(), "zolvane://app.invalid/index.html"));
    // The bridge reports no leftover problem, so the words from the earlier call were not kept.
    EXPECT_EQ(invoke(content(), "saved_address_problem", "{}")["value"], nullptr);
}

TEST_F(AppTest, MaximisingRemovesTheFrameAndTellsOnlyTheTitleBar) {
    // Maximising needs a window manager; start one on this display for the test.
    Child manager({"/usr/bin/openbox", "--sm-disable"});
    // Without a window manager within 10 seconds the test is skipped rather than failed.
    if (!wait_until([] { return window_manager_running(); }, std::chrono::seconds(10)))
        GTEST_SKIP() << "no window manager (openbox) to maximise with";
    start();
    // The same listener goes into both views so the content view can show that it received no
    // maximise notices.
    const char* listen = "window.seen = []; window.zolvane.listen('maximized', (v) => "
                         "window.seen.push(v)); return true;";
    script(titlebar(), listen);
    script(content(), listen);
    auto* window = main_window();

    gtk_window_maximize(window->gtk());
    ASSERT_TRUE(wait_until(
        [&] { return script(titlebar(), "return window.seen.includes(true);")["value"] == true; }));
    // Maximised, the frame width drops to 0; unmaximised, it returns to FRAME_W.
    EXPECT_TRUE(wait_until([&] { return window->frame_width() == 0; }));

    gtk_window_unmaximize(window->gtk());
    ASSERT_TRUE(wait_until([&] {
        return script(titlebar(), "return window.seen[window.seen.length - 1];")["value"] == false;
    }));
    EXPECT_TRUE(wait_until([&] { return window->frame_width() == FRAME_W; }));
    // Zero entries in the content view show that the notice goes only to the title bar.
    EXPECT_EQ(script(content(), "return window.seen.length;")["value"], 0);
}

TEST_F(AppTest, MicrophoneOnlyWithASavedServerAndOtherRequestsLeftAlone) {
    start();
    using platform::PermissionAnswer;
    using platform::PermissionKind;
    // With no server saved the microphone is denied, and after one is saved it is allowed; camera
    // and other requests stay undecided either way.
    EXPECT_EQ(content_permission(*m_app, PermissionKind::microphone), PermissionAnswer::deny);
    EXPECT_EQ(content_permission(*m_app, PermissionKind::camera), PermissionAnswer::undecided);
    // lock() writes the live settings, so the next permission request sees the new server without
    // a restart.
    m_app->settings.lock()->server = "https://chat.example.org";
    EXPECT_EQ(content_permission(*m_app, PermissionKind::microphone), PermissionAnswer::allow);
    EXPECT_EQ(content_permission(*m_app, PermissionKind::other), PermissionAnswer::undecided);
}

} // namespace
} // namespace zolvane::test

// The content view as a browser tab, driven through the X server as a user would: frames and
// new windows, keys, zoom remembered per server, the find bar and the context menu.
#include "app_fixture.hpp"
#include "core/settings/settings_store.hpp"
#include "core/settings/state_file.hpp"
#include "lib/server/content_view.hpp"
#include "lib/server/navigation_policy.hpp"
#include "lib/window/main_window.hpp"
#include "platform/web/find_bar.hpp"
#include "tray_watcher.hpp"
#include "x11_windows.hpp"

#include <X11/keysym.h>
#include <algorithm>
#include <cmath>
#include <sys/wait.h>

namespace zolvane::test {
namespace {

struct Point {
    int x = 0;
    int y = 0;
};

class BrowserTabTest : public AppTest {
protected:
    // Starts with `server` saved, shows `path` of it and gives the window the keyboard.
    void start_on(HttpServer& server, const std::string& path) {
        Settings settings;
        settings.server = server.url("");
        start(settings);
        show(server.url(path));
        focus_windows_named("Zolvane");
        ASSERT_TRUE(wait_until([&] { return gtk_widget_has_focus(GTK_WIDGET(content())); }))
            << "the content view has the keyboard";
    }

    void show(const std::string& uri) {
        ASSERT_TRUE(open_main(*m_app, uri));
        ASSERT_TRUE(wait_for_load(content(), uri));
    }

    // The root position of the middle of an element of the content view's page.
    Point centre_of(const std::string& selector) {
        auto box = script(content(), "const r = document.querySelector(" +
                                         nlohmann::json(selector).dump() +
                                         ").getBoundingClientRect();"
                                         " return [r.left + r.width / 2, r.top + r.height / 2];");
        // The allocation is relative to the top-level window (the view has a window of its own).
        int x = 0;
        int y = 0;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(main_window()->gtk())), &x, &y);
        GtkAllocation allocation;
        gtk_widget_get_allocation(GTK_WIDGET(content()), &allocation);
        const double zoom = webkit_web_view_get_zoom_level(content());
        return {x + allocation.x + static_cast<int>(box["value"][0].get<double>() * zoom),
                y + allocation.y + static_cast<int>(box["value"][1].get<double>() * zoom)};
    }

    void click(const std::string& selector, unsigned button = 1) {
        const Point at = centre_of(selector);
        fake_pointer_move(at.x, at.y);
        // The view sees the pointer arrive before the press.
        wait_until([] { return false; }, std::chrono::milliseconds(100));
        fake_button_click(button);
    }

    std::string uri() const {
        const char* current = webkit_web_view_get_uri(content());
        return current ? current : "";
    }

    int loads() {
        return std::stoi(
            script(content(), "return sessionStorage.loads || '0';")["value"].get<std::string>());
    }

    bool zoom_is(double level) {
        return wait_until(
            [&] { return std::abs(webkit_web_view_get_zoom_level(content()) - level) < 0.001; });
    }
};

// Frames -----------------------------------------------------------------------------------

TEST_F(BrowserTabTest, AFrameOfAnotherOriginLoadsInPlaceAndNothingIsOpened) {
    HttpServer server(fixtures_dir() / "http");
    HttpServer elsewhere(fixtures_dir() / "http");
    start_on(server, "/plain.html");
    const std::string framed = elsewhere.url("/framed.html?go=") + elsewhere.url("/framed.html");
    const std::string page = server.url("/frames.html?frame=") + framed;
    show(page);
    // The frame posts once on its first page and once on the page it went to by itself.
    ASSERT_TRUE(wait_until(
        [&] { return script(content(), "return window.messages.length;")["value"] == 2; }));
    auto messages = script(content(), "return window.messages;")["value"];
    EXPECT_EQ(messages[0], "framed " + framed);
    EXPECT_EQ(messages[1], "framed " + elsewhere.url("/framed.html"));
    EXPECT_EQ(uri(), page);
    EXPECT_TRUE(opened().empty()) << opened().front();

    // A frame that sends the top frame elsewhere without a click reaches no default program.
    const std::string sends_top = server.url("/frames.html?frame=") +
                                  elsewhere.url("/framed.html?top=") + elsewhere.url("/other.html");
    show(sends_top);
    ASSERT_TRUE(wait_until([&] {
        return script(content(),
                      "return window.messages.some((m) => m.startsWith('top tried'));")["value"] ==
               true;
    }));
    // Anything the top frame was sent to would have started by the time a script answers.
    script(content(), "return true;");
    EXPECT_EQ(uri(), sends_top);
    EXPECT_TRUE(opened().empty()) << opened().front();
}

TEST_F(BrowserTabTest, FramesNeverShowOurPagesLocalFilesOrTheThemeChannel) {
    HttpServer server(fixtures_dir() / "http");
    start_on(server, "/plain.html");
    show(server.url("/bad-frames.html"));
    // The page has loaded with all its frames; the control frame shows a page of the server.
    ASSERT_EQ(script(content(), "return document.getElementById('control').contentDocument"
                                ".querySelector('p').textContent;")["value"],
              "framed");
    // (The engine itself keeps local files and our pages, a local scheme too, out of web
    // pages, into a document of no origin; our refusal of them is in the decision tables.)
    for (const char* frame : {"theme"}) {
        // A frame still on its first blank document is readable from the page; one that showed
        // our page or a file would be of another origin.
        EXPECT_EQ(script(content(), std::string("const d = document.getElementById('") + frame +
                                        "').contentDocument;"
                                        " return d ? d.location.href : 'another origin';")["value"],
                  "about:blank")
            << frame;
    }
    script(content(), "return true;");
    EXPECT_EQ(m_app->theme.copy(), Theme::moria) << "the frame's theme report is not taken";
    EXPECT_NE(load_settings(m_app->settings_dir()).theme, std::optional<std::string>("shire"));
    EXPECT_TRUE(opened().empty());
}

TEST_F(AppTest, ContentNavigationRulesForFramesAndNewWindows) {
    start();
    m_app->settings.lock()->server = "https://chat.example.org";
    OpenerPace pace(unclicked_open_interval);
    using platform::NavigationVerdict;
    struct Case {
        const char* uri;
        bool new_window;
        bool gesture;
        bool link;
        bool from_top;
        NavigationVerdict verdict;
        bool opened;
    };
    const auto load = NavigationVerdict::load;
    const auto refuse = NavigationVerdict::refuse;
    const auto here = NavigationVerdict::load_here;
    const auto if_framed = NavigationVerdict::load_if_framed;
    const Case cases[] = {
        {"https://chat.example.org/rooms", false, false, false, true, load, false},
        {"https://video.example.net/embed", false, false, false, true, if_framed, false},
        {"https://video.example.net/next", false, false, false, false, load, false},
        {"https://video.example.net/next", false, false, true, false, load, false},
        {"https://video.example.net/page", false, true, true, false, refuse, true},
        {"https://video.example.net/page", false, true, true, true, refuse, true},
        {"mailto:someone@example.org", false, false, false, false, refuse, false},
        {"mailto:someone@example.org", false, false, false, true, refuse, false},
        {"mailto:someone@example.org", false, true, true, false, refuse, true},
        {"file:///etc/passwd", false, true, true, true, refuse, false},
        {"ftp://example.org/file", false, true, true, true, refuse, false},
        {"zolvane://app.invalid/index.html", false, false, false, false, refuse, false},
        {"zolvane://app.invalid/index.html", false, true, true, true, refuse, false},
        {"zolvane://app.invalid/index.html?saved=x&problem=y", false, true, true, false, refuse,
         false},
        {"about:blank", false, false, false, false, load, false},
        {"https://chat.example.org/rooms", true, false, false, true, here, false},
        {"https://chat.example.org/rooms", true, true, true, true, here, false},
        {"https://elsewhere.example.org/", true, false, false, true, refuse, false},
        {"https://elsewhere.example.org/", true, true, true, true, refuse, true},
        {"mailto:someone@example.org", true, true, true, true, refuse, true},
        {"mailto:someone@example.org", true, false, false, true, refuse, false},
        {"file:///etc/passwd", true, true, true, true, refuse, false},
        {"zolvane://app.invalid/index.html", true, true, true, true, refuse, false},
        {"zolvane-theme:shire", true, true, true, true, refuse, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.uri) + (test.new_window ? " new window" : "") +
                     (test.gesture ? " clicked" : "") + (test.from_top ? " from the top" : ""));
        const auto before = opened().size();
        platform::NavigationRequest request;
        request.uri = test.uri;
        request.new_window = test.new_window;
        request.user_gesture = test.gesture;
        request.link_clicked = test.link;
        request.from_top_document = test.from_top;
        EXPECT_EQ(decide_content_navigation(*m_app, request, pace), test.verdict);
        EXPECT_EQ(opened().size() - before, test.opened ? 1u : 0u);
    }
    // Our pages load when the program loads them, or from the view's history.
    for (const bool by_program : {false, true}) {
        for (const bool history : {false, true}) {
            platform::NavigationRequest request;
            request.uri = "zolvane://app.invalid/index.html";
            request.from_top_document = true;
            request.by_program = by_program;
            request.history = history;
            EXPECT_EQ(decide_content_navigation(*m_app, request, pace),
                      by_program || history ? load : refuse)
                << by_program << history;
        }
    }
    // What arrives in a frame, and in the top frame.
    for (const char* uri : {"https://video.example.net/embed", "http://127.0.0.1:9/", "about:blank",
                            "data:text/html,x", "blob:https://chat.example.org/1"})
        EXPECT_TRUE(frame_may_load(uri)) << uri;
    for (const char* uri : {"zolvane://app.invalid/index.html", "file:///etc/passwd",
                            "zolvane-theme:shire", "ftp://example.org/", "javascript:1", "junk"})
        EXPECT_FALSE(frame_may_load(uri)) << uri;
    for (const char* uri : {"https://chat.example.org/x", "zolvane://app.invalid/index.html",
                            "about:blank", "data:text/html,x", "blob:https://chat.example.org/1"})
        EXPECT_TRUE(top_frame_may_load(*m_app, uri)) << uri;
    for (const char* uri : {"https://video.example.net/embed", "http://chat.example.org/",
                            "blob:https://video.example.net/1", "file:///etc/passwd"})
        EXPECT_FALSE(top_frame_may_load(*m_app, uri)) << uri;
    EXPECT_EQ(opened().size(), 5u) << "deciding alone opens nothing more";
}

// New windows --------------------------------------------------------------------------------

TEST_F(BrowserTabTest, NewWindowRequestsFollowTheNavigationRules) {
    HttpServer server(fixtures_dir() / "http");
    HttpServer elsewhere(fixtures_dir() / "http");
    start_on(server, "/plain.html");
    const std::string page = server.url("/windows.html?other=") + elsewhere.url("");
    show(page);

    // A link to the server's own origin with a target of its own opens in the view.
    click("#own");
    ASSERT_TRUE(wait_for_load(content(), server.url("/other.html")));
    EXPECT_TRUE(opened().empty());

    // One to another origin goes to the default browser; the view stays.
    show(page);
    click("#other");
    ASSERT_TRUE(wait_until([&] { return !opened().empty(); }));
    EXPECT_EQ(opened(), std::vector<std::string>{elsewhere.url("/plain.html")});
    EXPECT_EQ(uri(), page);

    // The page opening another origin by itself, without a click: no window, no browser, no
    // load. (Script run from here would count as the user's.)
    const std::string opens_other = page + "&open=" + elsewhere.url("/other.html");
    show(opens_other);
    ASSERT_TRUE(wait_until(
        [&] { return script(content(), "return window.autoOpened !== undefined;")["value"]; }));
    EXPECT_EQ(script(content(), "return window.autoOpened;")["value"], "null");
    EXPECT_EQ(opened().size(), 1u);
    EXPECT_EQ(uri(), opens_other);

    // The same from a button the user clicked goes to the browser.
    show(page);
    click("#open-other");
    ASSERT_TRUE(wait_until([&] { return opened().size() == 2; }));
    EXPECT_EQ(opened()[1], elsewhere.url("/other.html"));
    EXPECT_EQ(uri(), page);

    // A button opening the server's own origin shows it in the view.
    click("#open-own");
    EXPECT_TRUE(wait_for_load(content(), server.url("/other.html")));
    EXPECT_EQ(opened().size(), 2u);
}

// Keys ---------------------------------------------------------------------------------------

TEST_F(BrowserTabTest, ReloadKeysReloadAndBypassTheCache) {
    HttpServer server(fixtures_dir() / "http");
    start_on(server, "/tab.html");
    struct Case {
        std::vector<unsigned long> keys;
        bool in_field;
    };
    const Case cases[] = {
        {{XK_F5}, false},
        {{XK_Control_L, XK_r}, false},
        {{XK_F5}, true},
        {{XK_Control_L, XK_r}, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.keys.back()) + (test.in_field ? " in the field" : ""));
        ASSERT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(content()); }));
        if (test.in_field)
            script(content(), "document.getElementById('field').focus(); return true;");
        const int before = loads();
        fake_keys(test.keys);
        EXPECT_TRUE(wait_until(
            [&] { return !webkit_web_view_is_loading(content()) && loads() == before + 1; }));
    }

    // A reload without the cache asks the server not to answer from one; a plain reload does
    // not. Each from a page that was loaded plainly, the plain ones first (the engine keeps
    // asking so for a while after a reload without the cache).
    const std::vector<std::pair<std::vector<unsigned long>, bool>> reloads = {
        {{XK_F5}, false},
        {{XK_Control_L, XK_r}, false},
        {{XK_Shift_L, XK_F5}, true},
        {{XK_Control_L, XK_Shift_L, XK_r}, true},
    };
    for (const auto& [keys, bypass] : reloads) {
        show(server.url("/cache-control.html?") + std::to_string(bypass) +
             std::to_string(keys.size()));
        script(content(), "document.getElementById('asked').textContent = 'old'; return true;");
        fake_keys(keys);
        std::string asked = "old";
        EXPECT_TRUE(wait_until([&] {
            if (webkit_web_view_is_loading(content()))
                return false;
            asked = script(content(), "const p = document.getElementById('asked');"
                                      " return p ? p.textContent : 'old';")["value"];
            return asked != "old";
        })) << "reloaded";
        EXPECT_EQ(asked.find("Pragma: no-cache") != std::string::npos, bypass) << asked;
    }
}

TEST_F(BrowserTabTest, AltArrowsGoBackAndForward) {
    HttpServer server(fixtures_dir() / "http");
    start_on(server, "/tab.html");
    show(server.url("/plain.html"));
    fake_keys({XK_Alt_L, XK_Left});
    EXPECT_TRUE(wait_for_load(content(), server.url("/tab.html")));
    // In the page's text field too.
    script(content(), "document.getElementById('field').focus(); return true;");
    fake_keys({XK_Alt_L, XK_Right});
    EXPECT_TRUE(wait_for_load(content(), server.url("/plain.html")));
}

TEST_F(BrowserTabTest, TypingInTheServersFieldStillWorksAndThePageGetsItsKeysFirst) {
    TrayWatcher tray; // Ctrl+W goes to the tray only where there is one
    HttpServer server(fixtures_dir() / "http");
    start_on(server, "/tab.html");
    script(content(), "document.getElementById('field').focus(); return true;");
    fake_typing("Hello there");
    fake_keys({XK_Control_L, XK_a});
    fake_keys({XK_BackSpace});
    fake_typing("again");
    EXPECT_TRUE(wait_until([&] {
        return script(content(), "return document.getElementById('field').value;")["value"] ==
               "again";
    }));

    // A page that handles Ctrl+F and Ctrl+R itself keeps them.
    script(content(), "window.takeKeys = true; window.keys = []; return true;");
    fake_keys({XK_Control_L, XK_f});
    fake_keys({XK_Control_L, XK_r});
    ASSERT_TRUE(wait_until([&] {
        return script(content(), "return window.keys.join(' ');")["value"] == "Ctrl+f Ctrl+r";
    }));
    script(content(), "return true;");
    EXPECT_FALSE(platform::FindBar::of(content())->is_open());
    EXPECT_EQ(loads(), 1);
    // One it leaves alone is ours.
    fake_keys({XK_Control_L, XK_equal});
    EXPECT_TRUE(zoom_is(1.1));

    // Once the page lets them be, Ctrl+F opens the find bar from the field, Escape closes it;
    // Ctrl+W from the field closes the window to the tray.
    script(content(), "window.takeKeys = false; return true;");
    fake_keys({XK_Control_L, XK_f});
    EXPECT_TRUE(wait_until([&] { return platform::FindBar::of(content())->is_open(); }));
    fake_keys({XK_Escape});
    EXPECT_TRUE(wait_until([&] { return !platform::FindBar::of(content())->is_open(); }));
    script(content(), "document.getElementById('field').focus(); return true;");
    ASSERT_TRUE(wait_until([&] { return gtk_widget_has_focus(GTK_WIDGET(content())); }));
    fake_keys({XK_Control_L, XK_w});
    EXPECT_TRUE(
        wait_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(main_window()->gtk())); }));
    EXPECT_EQ(script(content(), "return document.getElementById('field').value;")["value"], "again")
        << "the field keeps its text";
}

TEST_F(BrowserTabTest, ZoomKeysAndTheWheelStepBetweenHalfAndThreeTimes) {
    HttpServer server(fixtures_dir() / "http");
    start_on(server, "/tab.html");
    const std::vector<std::pair<std::vector<unsigned long>, double>> steps = {
        {{XK_Control_L, XK_equal}, 1.1},       {{XK_Control_L, XK_Shift_L, XK_equal}, 1.25},
        {{XK_Control_L, XK_KP_Add}, 1.5},      {{XK_Control_L, XK_minus}, 1.25},
        {{XK_Control_L, XK_KP_Subtract}, 1.1}, {{XK_Control_L, XK_0}, 1.0},
    };
    for (const auto& [keys, level] : steps) {
        fake_keys(keys);
        EXPECT_TRUE(zoom_is(level)) << level;
    }
    for (int step = 0; step < 12; ++step)
        fake_keys({XK_Control_L, XK_minus});
    EXPECT_TRUE(zoom_is(0.5)) << "never below 50 %";
    fake_keys({XK_Control_L, XK_0});
    for (int step = 0; step < 12; ++step)
        fake_keys({XK_Control_L, XK_equal});
    EXPECT_TRUE(zoom_is(3.0)) << "never above 300 %";
    fake_keys({XK_Control_L, XK_0});
    ASSERT_TRUE(zoom_is(1.0));

    // Ctrl held while the wheel turns: up zooms in, down out.
    const Point middle = centre_of("#words");
    fake_pointer_move(middle.x, middle.y);
    wait_until([] { return false; }, std::chrono::milliseconds(100));
    fake_key(XK_Control_L, true);
    fake_button_click(4);
    EXPECT_TRUE(zoom_is(1.1));
    fake_button_click(4);
    EXPECT_TRUE(zoom_is(1.25));
    fake_button_click(5);
    EXPECT_TRUE(zoom_is(1.1));
    fake_key(XK_Control_L, false);
}

// Zoom per server -----------------------------------------------------------------------------

TEST_F(BrowserTabTest, TheZoomIsRememberedForEachServerInTheStateFile) {
    HttpServer server(fixtures_dir() / "http");
    start_on(server, "/tab.html");
    fake_keys({XK_Control_L, XK_equal});
    fake_keys({XK_Control_L, XK_equal});
    ASSERT_TRUE(zoom_is(1.25));
    const std::string origin = server.url("");
    EXPECT_TRUE(wait_until([&] {
        return load_state(m_app->settings_dir())["zoom"] == nlohmann::json({{origin, 1.25}});
    })) << load_state(m_app->settings_dir()).dump();
    // Another page of the same server keeps it.
    show(server.url("/plain.html"));
    EXPECT_TRUE(zoom_is(1.25));
    // Back to 100 %: nothing is kept for the server.
    fake_keys({XK_Control_L, XK_0});
    ASSERT_TRUE(zoom_is(1.0));
    EXPECT_TRUE(wait_until(
        [&] { return load_state(m_app->settings_dir())["zoom"] == nlohmann::json::object(); }));
}

class RememberedZoomTest : public BrowserTabTest {
protected:
    // As a previous run left it: 150 % for the first server, 75 % for one no longer shown.
    void before_start(HttpServer& server) {
        auto directory = settings_directory();
        ASSERT_TRUE(directory);
        std::filesystem::create_directories(*directory);
        ASSERT_TRUE(save_state(
            *directory, {{"zoom", {{server.url(""), 1.5}, {"https://chat.example.org", 0.75}}}}));
    }
};

TEST_F(RememberedZoomTest, AStartShowsEachServerAtItsOwnZoom) {
    HttpServer server(fixtures_dir() / "http");
    HttpServer second(fixtures_dir() / "http");
    before_start(server);
    start_on(server, "/tab.html");
    EXPECT_TRUE(zoom_is(1.5));
    // Choosing another server: its pages at 100 %, and the first server's at its own again.
    m_app->settings.lock()->server = second.url("");
    show(second.url("/tab.html"));
    EXPECT_TRUE(zoom_is(1.0));
    m_app->settings.lock()->server = server.url("");
    show(server.url("/plain.html"));
    EXPECT_TRUE(zoom_is(1.5));
    // Our own first-run page is not a server's.
    ASSERT_TRUE(open_main(*m_app, std::nullopt));
    ASSERT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(content()); }));
    EXPECT_TRUE(zoom_is(1.0));
}

// Find bar -----------------------------------------------------------------------------------

TEST_F(BrowserTabTest, FindHighlightsCountsAndWraps) {
    HttpServer server(fixtures_dir() / "http");
    start_on(server, "/tab.html");
    platform::FindBar* bar = platform::FindBar::of(content());
    ASSERT_NE(bar, nullptr);
    GtkAllocation before;
    gtk_widget_get_allocation(GTK_WIDGET(content()), &before);

    fake_keys({XK_Control_L, XK_f});
    ASSERT_TRUE(wait_until([&] { return bar->is_open(); }));
    ASSERT_TRUE(wait_until([&] { return gtk_widget_has_focus(GTK_WIDGET(bar->field())); }));
    fake_typing("apple");
    ASSERT_TRUE(wait_until([&] { return bar->shown_count() == "1 of 3"; })) << bar->shown_count();
    auto selected = [&] {
        return script(content(), "const s = getSelection();"
                                 " return s.rangeCount && s.toString().toLowerCase() === 'apple'"
                                 " ? s.anchorNode.parentElement.id : '';")["value"]
            .get<std::string>();
    };
    EXPECT_TRUE(wait_until([&] { return selected() == "a1"; })) << selected();
    // Enter goes on, Shift+Enter and Shift+F3 back, F3 on; past the last match to the first.
    const std::vector<std::pair<std::vector<unsigned long>, const char*>> moves = {
        {{XK_Return}, "a2"}, {{XK_Return}, "a3"},
        {{XK_Return}, "a1"}, {{XK_Shift_L, XK_Return}, "a3"},
        {{XK_F3}, "a1"},     {{XK_Shift_L, XK_F3}, "a3"},
    };
    for (const auto& [keys, id] : moves) {
        fake_keys(keys);
        EXPECT_TRUE(wait_until([&] { return selected() == id; })) << id << " " << selected();
    }
    // The bar floats over the view: the view keeps its size.
    GtkAllocation during;
    gtk_widget_get_allocation(GTK_WIDGET(content()), &during);
    EXPECT_EQ(during.height, before.height);
    EXPECT_EQ(during.width, before.width);

    fake_typing("x");
    EXPECT_TRUE(wait_until([&] { return bar->shown_count() == "Matches: 0"; }))
        << bar->shown_count();
    fake_keys({XK_Escape});
    EXPECT_TRUE(wait_until([&] { return !bar->is_open(); }));
    EXPECT_TRUE(wait_until([&] { return gtk_widget_has_focus(GTK_WIDGET(content())); }));
    // F3 with the bar closed opens it again on the last text.
    fake_keys({XK_F3});
    EXPECT_TRUE(wait_until([&] { return bar->is_open(); }));
    EXPECT_STREQ(gtk_entry_get_text(bar->field()), "applex");
}

TEST_F(BrowserTabTest, TheFindBarCountsAllMatchesAndShowsWhichOneIsCurrent) {
    HttpServer server(fixtures_dir() / "http");
    start_on(server, "/find.html");
    platform::FindBar* bar = platform::FindBar::of(content());
    ASSERT_NE(bar, nullptr);
    fake_keys({XK_Control_L, XK_f});
    ASSERT_TRUE(wait_until([&] { return gtk_widget_has_focus(GTK_WIDGET(bar->field())); }));
    fake_typing("beta");
    EXPECT_TRUE(wait_until([&] { return bar->shown_count() == "1 of 3"; })) << bar->shown_count();
    // Each step keeps the count of all matches; text the reader cannot see is no match.
    const std::vector<std::pair<std::vector<unsigned long>, const char*>> steps = {
        {{XK_Return}, "2 of 3"},         {{XK_Return}, "3 of 3"},
        {{XK_Return}, "1 of 3"},         {{XK_Shift_L, XK_Return}, "3 of 3"},
        {{XK_Shift_L, XK_F3}, "2 of 3"},
    };
    for (const auto& [keys, shown] : steps) {
        fake_keys(keys);
        EXPECT_TRUE(wait_until([&] { return bar->shown_count() == shown; }))
            << shown << " " << bar->shown_count();
    }
    fake_typing("x");
    EXPECT_TRUE(wait_until([&] { return bar->shown_count() == "Matches: 0"; }))
        << bar->shown_count();
}

// Printing -----------------------------------------------------------------------------------

// Answers every print dialog that appears with Cancel (the dialog runs its own loop) and
// counts them with the window they were shown over.
class PrintDialogWatch {
public:
    PrintDialogWatch() { m_source = g_timeout_add(50, &PrintDialogWatch::look, this); }
    ~PrintDialogWatch() { g_source_remove(m_source); }
    PrintDialogWatch(const PrintDialogWatch&) = delete;
    PrintDialogWatch& operator=(const PrintDialogWatch&) = delete;
    int seen() const { return m_seen; }
    GtkWindow* parent() const { return m_parent; }

private:
    static gboolean look(gpointer self) {
        auto* watch = static_cast<PrintDialogWatch*>(self);
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next) {
            GtkWidget* widget = GTK_WIDGET(item->data);
            if (g_strcmp0(G_OBJECT_TYPE_NAME(widget), "GtkPrintUnixDialog") == 0 &&
                gtk_widget_get_visible(widget)) {
                ++watch->m_seen;
                watch->m_parent = gtk_window_get_transient_for(GTK_WINDOW(widget));
                gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
            }
        }
        g_list_free(toplevels);
        return G_SOURCE_CONTINUE;
    }
    guint m_source = 0;
    int m_seen = 0;
    GtkWindow* m_parent = nullptr;
};

TEST_F(BrowserTabTest, CtrlPPrintsTheServersPageThroughThePrintDialog) {
    HttpServer server(fixtures_dir() / "http");
    start_on(server, "/tab.html");
    PrintDialogWatch watch;
    fake_keys({XK_Control_L, XK_p});
    ASSERT_TRUE(wait_until([&] { return watch.seen() == 1; }));
    EXPECT_EQ(watch.parent(), main_window()->gtk());
    EXPECT_TRUE(webkit_settings_get_print_backgrounds(webkit_web_view_get_settings(content())))
        << "the page prints in the colours it shows";
}

// Context menu -------------------------------------------------------------------------------

std::vector<std::string> menu_labels(GtkWidget* menu) {
    std::vector<std::string> labels;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* item = children; item; item = item->next) {
        if (!GTK_IS_MENU_ITEM(item->data) || GTK_IS_SEPARATOR_MENU_ITEM(item->data))
            continue;
        const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item->data));
        labels.emplace_back(label ? label : "");
    }
    g_list_free(children);
    return labels;
}

GtkMenuItem* menu_item(GtkWidget* menu, const std::string& label) {
    GtkMenuItem* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* item = children; item; item = item->next) {
        if (!GTK_IS_MENU_ITEM(item->data))
            continue;
        const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item->data));
        if (text && label == text)
            found = GTK_MENU_ITEM(item->data);
    }
    g_list_free(children);
    return found;
}

class ContextMenuTest : public BrowserTabTest {
protected:
    void SetUp() override {
        BrowserTabTest::SetUp();
        // English texts and the English dictionary.
        setenv("LANG", "en_US.UTF-8", 1);
        setenv("LANGUAGE", "en_US", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
    }

    std::vector<std::string> menu_on(const std::string& selector) {
        close_menu();
        click(selector, 3);
        if (!wait_until([] { return shown_menu() != nullptr; }))
            return {"no menu"};
        return menu_labels(shown_menu());
    }

    void close_menu() {
        if (GtkWidget* menu = shown_menu()) {
            gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
            wait_until([] { return shown_menu() == nullptr; });
        }
    }
};

TEST_F(ContextMenuTest, OffersWhatAChatTabNeedsOnLinksImagesFieldsAndMisspeltWords) {
    HttpServer server(fixtures_dir() / "http");
    start_on(server, "/tab.html");
    using Labels = std::vector<std::string>;
    EXPECT_EQ(menu_on("#link"), (Labels{"Copy link", "Open link in browser"}));
    EXPECT_EQ(menu_on("#image"), (Labels{"Copy image"}));
    EXPECT_EQ(menu_on("#field"), (Labels{"Cut", "Copy", "Paste", "Select all"}));

    // A misspelt word typed into the server's text field.
    close_menu();
    script(content(), "document.getElementById('spelling').focus(); return true;");
    fake_typing("wrold ");
    ASSERT_TRUE(wait_until([&] {
        return script(content(), "return document.getElementById('spelling').value;")["value"] ==
               "wrold ";
    }));
    script(content(), "const field = document.getElementById('spelling');"
                      " field.setSelectionRange(2, 2); return true;");
    const Point word = centre_of("#spelling");
    const Point start{word.x - 140, word.y};
    fake_pointer_move(start.x, start.y);
    wait_until([] { return false; }, std::chrono::milliseconds(100));
    fake_button_click(3);
    ASSERT_TRUE(wait_until([] { return shown_menu() != nullptr; }));
    const Labels spelling = menu_labels(shown_menu());
    EXPECT_NE(std::find(spelling.begin(), spelling.end(), "world"), spelling.end())
        << testing::PrintToString(spelling);
    for (const char* label : {"Ignore spelling", "Add to dictionary", "Cut", "Copy", "Paste"})
        EXPECT_NE(std::find(spelling.begin(), spelling.end(), label), spelling.end()) << label;
    EXPECT_EQ(std::find(spelling.begin(), spelling.end(), "Inspect element"), spelling.end());

    // "Open link in browser" hands the link to the default browser.
    menu_on("#link");
    ASSERT_NE(shown_menu(), nullptr);
    GtkMenuItem* open = menu_item(shown_menu(), "Open link in browser");
    ASSERT_NE(open, nullptr);
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(shown_menu()), GTK_WIDGET(open), TRUE);
    EXPECT_TRUE(wait_until([&] { return !opened().empty(); }));
    EXPECT_EQ(opened(), std::vector<std::string>{server.url("/other.html")});
    EXPECT_EQ(uri(), server.url("/tab.html"));
}

TEST_F(ContextMenuTest, PrintIsOfferedOnThePageItselfAndOpensThePrintDialog) {
    HttpServer server(fixtures_dir() / "http");
    start_on(server, "/tab.html");
    EXPECT_EQ(menu_on("#words"), (std::vector<std::string>{"Print…"}));
    PrintDialogWatch watch;
    GtkMenuItem* print = menu_item(shown_menu(), "Print…");
    ASSERT_NE(print, nullptr);
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(shown_menu()), GTK_WIDGET(print), TRUE);
    ASSERT_TRUE(wait_until([&] { return watch.seen() == 1; }));
    EXPECT_EQ(watch.parent(), main_window()->gtk());
    EXPECT_EQ(uri(), server.url("/tab.html"));
}

TEST_F(ContextMenuTest, TheInspectorIsThereOnlyWhenAskedFor) {
    setenv("ZOLVANE_DEVTOOLS", "1", 1);
    HttpServer server(fixtures_dir() / "http");
    start_on(server, "/tab.html");
    const auto labels = menu_on("#image");
    EXPECT_EQ(labels, (std::vector<std::string>{"Copy image", "Inspect element"}));
    unsetenv("ZOLVANE_DEVTOOLS");
}

// The real program: Ctrl+W closes to the tray, Ctrl+Q quits --------------------------------

TEST(ProgramKeys, CtrlWClosesToTheTrayAndCtrlQQuits) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    TrayWatcher tray; // closing goes to the tray only where there is one
    ASSERT_TRUE(tray.ready());
    TempDir temp;
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"HOME", (temp.path() / "home").string()},
        {"XDG_CONFIG_HOME", (temp.path() / "config").string()},
        {"XDG_DATA_HOME", (temp.path() / "data").string()},
        {"XDG_STATE_HOME", (temp.path() / "state").string()},
        {"XDG_CACHE_HOME", (temp.path() / "cache").string()},
        {"ZOLVANE_DESKTOP_CLI", (temp.path() / "no-tool").string()}};
    Child program({ZOLVANE_DESKTOP_BINARY}, {}, environment);
    ASSERT_TRUE(wait_until([] { return viewable_window_named("Zolvane"); }));
    ASSERT_TRUE(wait_until([] { return focus_windows_named("Zolvane"); }));
    fake_keys({XK_Control_L, XK_w});
    ASSERT_TRUE(wait_until([] { return !viewable_window_named("Zolvane"); }));
    EXPECT_TRUE(program.alive()) << "the program stays in the tray";

    // A second start brings the window back; Ctrl+Q then ends the program as "Quit" does.
    Child second({ZOLVANE_DESKTOP_BINARY}, {}, environment);
    ASSERT_TRUE(second.wait_exit(std::chrono::seconds(20)).has_value());
    ASSERT_TRUE(wait_until([] { return viewable_window_named("Zolvane"); }));
    ASSERT_TRUE(wait_until([] { return focus_windows_named("Zolvane"); }));
    fake_keys({XK_Control_L, XK_q});
    const auto status = program.wait_exit(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "Ctrl+Q ends the program";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

} // namespace
} // namespace zolvane::test

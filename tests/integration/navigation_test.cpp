// `allowed`, rule by rule, and the theme channel from a real server page to the frame.
#include "app_fixture.hpp"
#include "core/settings/settings_store.hpp"
#include "lib/server/navigation_policy.hpp"
#include "lib/window/main_window.hpp"
#include "platform/window/shell.hpp"
#include "platform/window/shell_window.hpp"

#include <cstdio>

namespace zolvane::test {
namespace {

// Checks the navigation policy and the theme channel. allowed is called directly over a table of
// addresses. Each row says whether the view may load the address and whether it is handed to the
// default program, counted by the growth of opened(). Pages from a loopback server then show
// off-site links going to the browser, and a page's theme report repainting the frame and both
// views, saving the theme and sending one status. frame_pixel_is samples one window pixel, and
// view_background_is compares a view's background colour.
struct NavigationCase {
    const char* address;
    bool allowed;
    bool opened; // handed to the default program
};

TEST_F(AppTest, NavigationRulesWithAnHttpsServerSaved) {
    start();
    m_app->settings.lock()->server = "https://chat.example.org";
    // Same scheme, host and port as the server are allowed: host case is ignored, and :443 equals
    // the default https port. Another scheme, port or host, or mailto, is refused and opened
    // outside. File, ftp, javascript, malformed theme addresses and non-URLs are refused and not
    // opened.
    const NavigationCase cases[] = {
        {"zolvane://app.invalid/index.html", true, false},
        {"about:blank", true, false},
        {"data:text/html,hello", true, false},
        {"asset://localhost/file.png", true, false},
        {"https://chat.example.org/rooms/1?x=1#y", true, false},
        {"https://chat.example.org:443/other", true, false},
        {"https://CHAT.example.org/", true, false},
        {"http://chat.example.org/", false, true},
        {"https://chat.example.org:8443/", false, true},
        {"https://elsewhere.example.org/", false, true},
        {"http://app.invalid/index.html", false, true},
        {"mailto:someone@example.org", false, true},
        {"file:///etc/passwd", false, false},
        {"ftp://example.org/file", false, false},
        {"javascript:alert(1)", false, false},
        {"zolvane-theme:Shire", false, false},
        {"zolvane-theme:/shire", false, false},
        {"zolvane-theme:shire?x", false, false},
        {"zolvane-theme:shire#x", false, false},
        {"not a url", false, false},
    };
    for (const auto& test : cases) {
        // Taking the count before each call makes every row check only its own opening.
        const auto before = opened().size();
        EXPECT_EQ(allowed(*m_app, std::string(test.address)), test.allowed) << test.address;
        EXPECT_EQ(opened().size() - before, test.opened ? 1u : 0u) << test.address;
    }
    // None of the malformed theme addresses changed the theme.
    EXPECT_EQ(m_app->theme.copy(), Theme::moria) << "malformed theme reports change nothing";
}

TEST_F(AppTest, WithoutAServerEveryWebLinkGoesToTheBrowser) {
    start();
    // With no server saved there is no origin to match, so each web address is refused and opened,
    // in call order.
    EXPECT_FALSE(allowed(*m_app, std::string("https://chat.example.org/")));
    EXPECT_FALSE(allowed(*m_app, std::string("http://127.0.0.1:8080/")));
    EXPECT_EQ(opened(),
              (std::vector<std::string>{"https://chat.example.org/", "http://127.0.0.1:8080/"}));
}

TEST_F(AppTest, AServerPageLinkToAnotherSiteOpensInTheBrowserAndTheViewStays) {
    HttpServer server(fixtures_dir() / "http");
    Settings settings;
    settings.server = server.url("");
    start(settings);
    const std::string page = server.url("/plain.html");
    ASSERT_TRUE(open_main(*m_app, page));
    ASSERT_TRUE(wait_for_load(content(), page));
    // A script navigation to another site is refused and opened outside, and it is the only
    // address opened.
    script(content(), "location.href = 'https://example.invalid/path'; return true;");
    ASSERT_TRUE(wait_until([&] { return !opened().empty(); }));
    EXPECT_EQ(opened(), std::vector<std::string>{"https://example.invalid/path"});
    script(content(), "document.getElementById('link').click(); return true;");
    EXPECT_TRUE(wait_for_load(content(), server.url("/other.html")));
}

bool frame_pixel_is(platform::ShellWindow& window, const char* hex) {
    // There is no GdkWindow until the window is realised; returning false lets wait_until keep
    // polling.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.gtk()));
    if (!gdk_window)
        return false;
    // The tests read the pixel at x 1, y 100 as the frame colour.
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_window, 1, 100, 1, 1);
    if (!pixbuf)
        return false;
    // The captured pixbuf is 8-bit RGB, so the first three bytes are red, green and blue.
    const guchar* pixel = gdk_pixbuf_get_pixels(pixbuf);
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", pixel[0], pixel[1], pixel[2]);
    g_object_unref(pixbuf);
    return std::string(text) == hex;
}

bool view_background_is(WebKitWebView* view, const char* hex) {
    GdkRGBA colour;
    webkit_web_view_get_background_color(view, &colour);
    return colour_hex(colour) == hex;
}

TEST_F(AppTest, ThemeReportOfAServerPageRepaintsSavesAndSendsOneStatus) {
    HttpServer server(fixtures_dir() / "http");
    Settings settings;
    settings.server = server.url("");
    start(settings);
    auto* window = main_window();
    // The frame starts in the default look before any server page reports a theme.
    ASSERT_TRUE(wait_until([&] { return frame_pixel_is(*window, "#26303a"); }));
    // The title bar counts status and marker notices so the reload below can be checked for an
    // extra status.
    script(titlebar(), "window.statuses = []; window.markers = 0;"
                       " window.zolvane.listen('status', (s) => window.statuses.push(s));"
                       " window.zolvane.listen('marker', () => window.markers++); return true;");

    const std::string shire = server.url("/shire.html");
    ASSERT_TRUE(open_main(*m_app, shire));
    ASSERT_TRUE(wait_until([&] { return m_app->theme.copy() == Theme::shire; }));
    // Exactly one status follows the theme change, and it names shire.
    ASSERT_TRUE(wait_until(
        [&] { return script(titlebar(), "return window.statuses.length;")["value"] == 1; }));
    EXPECT_EQ(script(titlebar(), "return window.statuses[0].theme;")["value"], "shire");
    EXPECT_TRUE(wait_until([&] { return frame_pixel_is(*window, "#cbbf9d"); }));
    EXPECT_TRUE(view_background_is(titlebar(), "#f1ead6"));
    EXPECT_TRUE(view_background_is(content(), "#f1ead6"));
    // The theme is saved to the settings file as well as applied.
    EXPECT_EQ(load_settings(m_app->settings_dir()).theme, std::optional<std::string>("shire"));
    EXPECT_STREQ(webkit_web_view_get_uri(content()), shire.c_str()) << "the page stays";

    // The same base again: nothing is saved, repainted or sent.
    webkit_web_view_reload(content());
    ASSERT_TRUE(wait_for_load(content(), shire));
    // The marker is sent after the reload; the status count is read only once the title bar has
    // counted it, and one status means the reload sent none.
    platform::Shell::get().web().emit_all("marker", "null");
    ASSERT_TRUE(
        wait_until([&] { return script(titlebar(), "return window.markers;")["value"] == 1; }));
    EXPECT_EQ(script(titlebar(), "return window.statuses.length;")["value"], 1);

    // A page in the other look turns everything back.
    const std::string moria = server.url("/moria.html");
    // A moria page switches back, restoring the frame colour, the background and the saved theme.
    ASSERT_TRUE(open_main(*m_app, moria));
    ASSERT_TRUE(wait_until([&] { return m_app->theme.copy() == Theme::moria; }));
    EXPECT_TRUE(wait_until([&] { return frame_pixel_is(*window, "#26303a"); }));
    EXPECT_TRUE(view_background_is(content(), "#0b0d10"));
    EXPECT_EQ(load_settings(m_app->settings_dir()).theme, std::optional<std::string>("moria"));
}

TEST_F(AppTest, ASavedShireThemePaintsTheNewWindowInShire) {
    Settings settings;
    settings.theme = "shire";
    // A theme saved before start paints the title bar background at once and the frame once it is
    // drawn.
    start(settings);
    EXPECT_TRUE(view_background_is(titlebar(), "#f1ead6"));
    EXPECT_TRUE(wait_until([&] { return frame_pixel_is(*main_window(), "#cbbf9d"); }));
}

} // namespace
} // namespace zolvane::test

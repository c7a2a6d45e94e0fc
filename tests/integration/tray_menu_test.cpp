// The tray menu's kept items and the menu-event handler.
#include "app_fixture.hpp"
#include "lib/window/main_window.hpp"
#include "lib/window/tray_menu.hpp"

namespace zolvane::test {
namespace {

// The label is owned by the item and copied into the string; an absent item reads as empty, so a
// missing item fails the label comparisons instead of crashing.
std::string label_of(platform::MenuItemHandle item) {
    return item ? gtk_menu_item_get_label(item) : "";
}

TEST_F(AppTest, TrayItemsFollowTheAgentStateAndEachChangeSendsStatus) {
    start();
    // The handles are copied once; the loop reads labels through these same handles, so it checks
    // that each refresh updates the existing items in place.
    const auto items = m_app->tray.copy();
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(label_of(items->status), "Agent: off");
    EXPECT_EQ(label_of(items->toggle), "Start the agent");
    // A page-side counter of status events lets the loop wait for the event each refresh sends.
    script(titlebar(), "window.statuses = 0;"
                       " window.zolvane.listen('status', () => window.statuses++); return true;");

    const struct {
        AgentState state;
        const char* text;
    } cases[] = {
        {AgentState::starting(), "Agent: starting…"},
        {AgentState::running(), "Agent: running"},
        {AgentState::elsewhere(4242), "Agent: running as a service (pid 4242)"},
        {AgentState::failed("exit status 3"), "Agent: stopped — exit status 3"},
        {AgentState::not_linked(), "Agent: this computer is not linked"},
    };
    // sent counts refreshes so far; after each one the page's counter must reach the same number,
    // which fails if a refresh sent no status event.
    int sent = 0;
    for (const auto& test : cases) {
        refresh_tray_items(*m_app, test.state);
        EXPECT_EQ(label_of(items->status), test.text);
        EXPECT_EQ(label_of(items->toggle), "Start the agent") << "the agent handle is off";
        ++sent;
        EXPECT_TRUE(wait_until(
            [&] { return script(titlebar(), "return window.statuses;")["value"] == sent; }));
    }
}

TEST_F(AppTest, SettingsItemShowsTheFirstRunPageAndReloadKeepsTheWindowHidden) {
    HttpServer server(fixtures_dir() / "http");
    Settings settings;
    settings.server = server.url("");
    start(settings);
    const std::string page = server.url("/plain.html");
    ASSERT_TRUE(open_main(*m_app, page));
    ASSERT_TRUE(wait_for_load(content(), page));

    // Reload while hidden: the page loads again (its marker is gone), the window stays hidden.
    auto* window = main_window();
    window->hide();
    // The marker exists only in the current page's script context; a reload builds a new context,
    // so its absence proves the page loaded again.
    script(content(), "window.marker = true; return true;");
    handle_menu_event(*m_app, "reload");
    // Both conditions are needed: the marker may vanish while the new load is still in progress.
    EXPECT_TRUE(wait_until([&] {
        return !webkit_web_view_is_loading(content()) &&
               script(content(), "return window.marker === undefined;")["value"] == true;
    }));
    EXPECT_STREQ(webkit_web_view_get_uri(content()), page.c_str());
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window->gtk())));

    // "server" must load the app's own first-run page and also show the hidden window.
    handle_menu_event(*m_app, "server");
    EXPECT_TRUE(wait_for_load(content(), "zolvane://app.invalid/index.html"));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window->gtk())));

    window->hide();
    // "open" only shows the window, which was hidden again just before.
    handle_menu_event(*m_app, "open");
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window->gtk())));
    handle_menu_event(*m_app, "status"); // disabled line: nothing happens
}

} // namespace
} // namespace zolvane::test

// The page commands as our own pages call them.
#include "app_fixture.hpp"
#include "lib/window/main_window.hpp"

namespace zolvane::test {
namespace {

TEST_F(AppTest, GetStatusOnAFreshInstallation) {
    start();
    for (WebKitWebView* view : {titlebar(), content()}) {
        auto status = invoke(view, "get_status", "{}");
        ASSERT_TRUE(status["ok"].get<bool>()) << status.dump();
        EXPECT_EQ(status["value"].dump(),
                  R"({"version":"0.7.1","server":null,"linked":false,"agent":{"state":"off"},)"
                  R"("agent_wanted":false,"update":null,"remote":null,"theme":"moria"})");
    }
}

struct ArgumentCase {
    const char* args;
    const char* error;
};

TEST_F(AppTest, TitlebarMenuChecksItsArguments) {
    start();
    const ArgumentCase cases[] = {
        {"{}", "invalid args `x` for command `titlebar_menu`: missing required key x"},
        {"{x: 1}", "invalid args `y` for command `titlebar_menu`: missing required key y"},
        {"{x: '1', y: 2}", "invalid args `x` for command `titlebar_menu`: invalid type: string "
                           "\"1\", expected a number"},
        {"{x: 1, y: true}", "invalid args `y` for command `titlebar_menu`: invalid type: boolean "
                            "`true`, expected a number"},
    };
    for (const auto& test : cases) {
        auto answer = invoke(titlebar(), "titlebar_menu", test.args);
        EXPECT_FALSE(answer["ok"].get<bool>()) << test.args;
        EXPECT_EQ(answer["error"], test.error) << test.args;
    }
}

std::vector<std::string> labels_of(GtkWidget* menu) {
    std::vector<std::string> labels;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* item = children; item; item = item->next) {
        if (GTK_IS_SEPARATOR_MENU_ITEM(item->data))
            labels.emplace_back("—");
        else
            labels.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)));
    }
    g_list_free(children);
    return labels;
}

TEST_F(AppTest, TitlebarMenuOpensUnderTheControlShiftedByTheFrame) {
    start();
    auto answer = invoke(titlebar(), "titlebar_menu", "{x: 100, y: 36}");
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    EXPECT_EQ(answer["value"], nullptr);
    GtkWidget* menu = nullptr;
    ASSERT_TRUE(wait_until([&] { return (menu = shown_menu()) != nullptr; }));
    EXPECT_EQ(labels_of(menu),
              (std::vector<std::string>{"Agent: off", "Start the agent", "Link this computer…", "—",
                                        "Reload", "Check for updates…", "Settings…", "—",
                                        "Quit Zolvane"}));
    GdkWindow* main_gdk = gtk_widget_get_window(GTK_WIDGET(main_window()->gtk()));
    GdkWindow* menu_gdk = gtk_widget_get_window(gtk_widget_get_toplevel(menu));
    int main_x = 0, main_y = 0, menu_x = 0, menu_y = 0;
    ASSERT_TRUE(wait_until([&] {
        gdk_window_get_origin(main_gdk, &main_x, &main_y);
        gdk_window_get_origin(menu_gdk, &menu_x, &menu_y);
        return menu_x - main_x == 104 && menu_y - main_y == 40;
    })) << menu_x - main_x
        << "," << menu_y - main_y;
    gtk_menu_popdown(GTK_MENU(menu));
}

TEST_F(AppTest, UnknownCommandsAreRejectedAndRunNothing) {
    start();
    auto answer = invoke(content(), "Get_Status", "{}");
    EXPECT_FALSE(answer["ok"].get<bool>());
    EXPECT_EQ(answer["error"], "command Get_Status not found");
}

TEST_F(AppTest, AServerPageCannotCallCommands) {
    HttpServer server(fixtures_dir() / "http");
    Settings settings;
    settings.server = server.url("");
    start(settings);
    auto answer = script(content(), "if (window.zolvane) return 'helper present';"
                                    " try { const r = await fetch('ipc://localhost/get_status',"
                                    " {method: 'POST', body: '{}'}); return 'answered ' + r.status;"
                                    " } catch (error) { return 'refused'; }");
    EXPECT_EQ(answer["value"], "refused");
}

} // namespace
} // namespace zolvane::test

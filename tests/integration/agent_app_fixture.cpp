#include "agent_app_fixture.hpp"

#include "lib/window/main_window.hpp"

namespace zolvane::test {

void AgentAppTest::SetUp() {
    AppTest::SetUp();
    m_tool.emplace(m_temp.path());
}

void AgentAppTest::TearDown() {
    // m_app is empty when a test never started the app, so there is no agent to stop.
    if (m_app)
        m_app->agent().stop();
}

Settings AgentAppTest::settings_for(const std::string& server, bool agent) {
    Settings settings;
    settings.server = server;
    settings.agent = agent;
    return settings;
}

void AgentAppTest::record_statuses(WebKitWebView* view) {
    script(view, "window.records = [];"
                 " window.zolvane.listen('status', (s) => window.records.push(s)); return true;");
}

std::vector<nlohmann::json> AgentAppTest::statuses(WebKitWebView* view) {
    auto records = script(view, "return window.records;")["value"];
    std::vector<nlohmann::json> list;
    // Anything but an array, as before record_statuses ran, gives an empty list.
    if (records.is_array())
        for (auto& record : records)
            list.emplace_back(nlohmann::json::parse(record.dump()));
    return list;
}

bool AgentAppTest::wait_for_state(const AgentState& state) {
    return wait_until([&] { return m_app->agent().current_state() == state; });
}

std::optional<ToolRun> AgentAppTest::running_service_run() {
    std::optional<ToolRun> run;
    // The assignment inside the predicate keeps the last lookup, so a timeout returns an empty
    // optional.
    wait_until([&] { return (run = m_tool->last_run("service run")).has_value(); });
    return run;
}

namespace {

std::string label_of(platform::MenuItemHandle item) {
    // A null item reads as an empty label.
    return item ? gtk_menu_item_get_label(item) : "";
}

} // namespace

std::string AgentAppTest::tray_status_label() {
    auto items = m_app->tray.copy();
    return items ? label_of(items->status) : "";
}

std::string AgentAppTest::tray_toggle_label() {
    auto items = m_app->tray.copy();
    return items ? label_of(items->toggle) : "";
}

std::string AgentAppTest::text_of(WebKitWebView* view, const std::string& id) {
    // The id is JSON-encoded so it enters the script as a quoted string literal, whatever
    // characters it holds.
    auto value = script(view, "const e = document.getElementById(" + nlohmann::json(id).dump() +
                                  "); return e ? e.textContent : '';")["value"];
    return value.is_string() ? value.get<std::string>() : "";
}

void AgentAppTest::show_first_run_page() {
    ASSERT_TRUE(open_main(*m_app, std::nullopt));
    ASSERT_TRUE(wait_for_load(content(), first_run_page_uri));
}

} // namespace zolvane::test

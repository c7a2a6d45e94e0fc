#pragma once
// The application with the scripted stand-in for the tool, and what the tests read back: the
// tray items, the status records a page received, texts on the pages.

#include "app_fixture.hpp"
#include "tool_stand_in.hpp"

#include <optional>

namespace zolvane::test {

class AgentAppTest : public AppTest {
protected:
    void SetUp() override;
    // Stops the agent: its child must not outlive the test.
    void TearDown() override;

    // Settings naming `server`, with the agent wished for or not.
    static Settings settings_for(const std::string& server, bool agent = false);

    // From now on, `view` keeps every "status" payload it receives.
    void record_statuses(WebKitWebView* view);
    std::vector<nlohmann::json> statuses(WebKitWebView* view);

    bool wait_for_state(const AgentState& state);
    // The last `service run` of the tool, once the tool itself has recorded it (it may do so
    // after the agent already reads "running").
    std::optional<ToolRun> running_service_run();
    std::string tray_status_label();
    std::string tray_toggle_label();
    // The text of the element with this id, or "" when the page has none.
    std::string text_of(WebKitWebView* view, const std::string& id);
    // Shows the first-run page in the content view and waits until it has loaded.
    void show_first_run_page();

    std::optional<ToolStandIn> m_tool;
};

inline constexpr const char* first_run_page_uri = "zolvane://app.invalid/index.html";

} // namespace zolvane::test

// The command bridge and the event bridge against real WebKit views: our own pages get the
// commands, nothing else does.
#include "harness.hpp"
#include "platform/web/web_host.hpp"
#include "platform/window/shell_window.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace zolvane::test {
namespace {

using platform::CommandCall;
using platform::CommandReplyPtr;

// Inline scripts are blocked and only same-origin scripts run, which
// OwnPagesAreServedWithTheContentSecurityPolicy checks; connect-src ipc: lets page script fetch
// the bridge scheme.
constexpr const char* csp =
    "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
    "connect-src ipc:";

// Serves files under the fixture pages directory with the first character of the path dropped, so
// "/blank.html" maps to pages/blank.html; any path containing ".." or naming no regular file
// yields nullopt.
platform::PageSource fixture_pages() {
    return [](std::string_view path) -> std::optional<std::string> {
        const auto file = fixtures_dir() / "pages" / std::string(path).substr(1);
        if (path.find("..") != std::string_view::npos || !std::filesystem::is_regular_file(file))
            return std::nullopt;
        return read_file(file);
    };
}

class BridgeTest : public ::testing::Test {
protected:
    // The gate and the handler are installed before the view is created, and the view is shown in
    // a real window before the test body loads any page.
    void SetUp() override {
        platform::WebHostConfig config;
        config.content_security_policy = csp;
        config.pages = fixture_pages();
        config.data_directory = m_temp.path() / "data";
        config.cache_directory = m_temp.path() / "cache";
        m_host = std::make_unique<platform::WebHost>(config);
        // Only the fixture's own view passes, so ViewsOutsideTheGateAreRefused expects a second
        // view from the same host to fail here.
        m_host->set_call_gate([this](WebKitWebView* view) { return view == m_view; });
        m_host->set_command_handler([this](const CommandCall& call, CommandReplyPtr reply) {
            // Counted before the name is checked, so unknown names add to m_calls too; in the
            // first test, echo, fail, later, drop and nothing give 5.
            ++m_calls;
            if (call.name == "echo") {
                reply->resolve(call.args_json);
            } else if (call.name == "fail") {
                reply->reject("nope — “quoted”");
            } else if (call.name == "later") {
                // The reply is captured by copy, so the detached worker can still answer after the
                // handler has returned.
                std::thread([reply] { reply->resolve("\"from a worker\""); }).detach();
            } else if (call.name == "drop") {
                // Never answered: the bridge must still answer the page.
            } else {
                // Returning false reports the name as unhandled; the first test expects the page
                // to see "command nothing not found".
                return false;
            }
            return true;
        });
        platform::WindowOptions options;
        options.title = "bridge test";
        options.width = 640;
        options.height = 480;
        m_window = std::make_unique<platform::ShellWindow>("main", options, nullptr);
        m_view = m_host->create_view({});
        m_window->add_view("content", m_view, std::nullopt);
        m_window->present();
    }

    // Waits for that exact URI to finish loading and reports the URI if it does not.
    void load(const std::string& uri) {
        webkit_web_view_load_uri(m_view, uri.c_str());
        ASSERT_TRUE(wait_for_load(m_view, uri)) << uri;
    }

    // An address of our own scheme for a fixture page, as the host builds it.
    std::string own(const char* path) { return m_host->page_url(path); }

    TempDir m_temp;
    std::unique_ptr<platform::WebHost> m_host;
    std::unique_ptr<platform::ShellWindow> m_window;
    WebKitWebView* m_view = nullptr;
    // Atomic because the test reads it while waiting and resets it between table cases.
    std::atomic<int> m_calls{0};
};

// Asserts that the script itself ran, then parses its {"ok", "value"|"error"} object; unparsable
// text gives a discarded JSON value rather than an exception.
nlohmann::json result_of(const ScriptResult& result) {
    EXPECT_TRUE(result.ok) << result.error;
    return nlohmann::json::parse(result.json, nullptr, false);
}

TEST_F(BridgeTest, OwnPageCallsCommandsAndGetsResultsAndTextRejections) {
    load(own("blank.html"));
    // U+2028 in the string must survive the round trip to the handler and back, compared as parsed
    // JSON.
    auto echo = result_of(run_script(m_view, "return await window.zolvane.invoke('echo', "
                                             "{a: 1, text: 'x\\u2028y'});"));
    ASSERT_TRUE(echo["ok"].get<bool>()) << echo.dump();
    EXPECT_EQ(echo["value"], nlohmann::json::parse(R"({"a":1,"text":"x\u2028y"})"));

    auto rejected = result_of(run_script(m_view, "return await window.zolvane.invoke('fail');"));
    EXPECT_FALSE(rejected["ok"].get<bool>());
    EXPECT_EQ(rejected["error"], "nope — “quoted”");

    auto later = result_of(run_script(m_view, "return await window.zolvane.invoke('later');"));
    EXPECT_EQ(later["value"], "from a worker");

    auto dropped = result_of(run_script(m_view, "return await window.zolvane.invoke('drop');"));
    // drop never resolves its reply, yet the awaited promise still settles, as a failure.
    EXPECT_FALSE(dropped["ok"].get<bool>());

    auto unknown = result_of(run_script(m_view, "return await window.zolvane.invoke('nothing');"));
    EXPECT_FALSE(unknown["ok"].get<bool>());
    EXPECT_EQ(unknown["error"], "command nothing not found");
    EXPECT_EQ(m_calls.load(), 5);
}

TEST_F(BridgeTest, OwnPagesAreServedWithTheContentSecurityPolicy) {
    load(own("csp.html"));
    auto ran = result_of(
        run_script(m_view, "return [window.inlineRan === true, window.externalRan === true];"));
    EXPECT_EQ(ran["value"], nlohmann::json::parse("[false, true]"));
}

TEST_F(BridgeTest, NonPostCallsFromOurPageAreRefused) {
    load(own("blank.html"));
    // A GET to the bridge must reject or fail, and the handler must never see it.
    auto get = result_of(run_script(m_view, "const r = await fetch('ipc://localhost/echo');"
                                            " return r.status;"));
    EXPECT_FALSE(get["ok"].get<bool>()) << get.dump();
    EXPECT_EQ(m_calls.load(), 0);
}

// A raw call to the bridge, as a page that has no helper would make it.
constexpr const char* raw_call =
    "try { const r = await fetch('ipc://localhost/echo', {method: 'POST', body: '{}'});"
    " return 'answered ' + r.status; } catch (error) { return 'failed'; }";

TEST_F(BridgeTest, ServerPageHasNoBridgeAndItsCallsAreRefused) {
    HttpServer server(fixtures_dir() / "http");
    ASSERT_GT(server.port(), 0);
    load(server.url("/plain.html"));
    auto helper = result_of(run_script(m_view, "return typeof window.zolvane;"));
    EXPECT_EQ(helper["value"], "undefined");
    auto call = result_of(run_script(m_view, raw_call));
    // Any outcome except an answered 200 passes, including a thrown error reported as failed.
    EXPECT_NE(call["value"], "answered 200");
    EXPECT_EQ(m_calls.load(), 0);
}

TEST_F(BridgeTest, DataPageCallsAreRefused) {
    const std::string uri = "data:text/html,<!doctype html><title>data</title>";
    webkit_web_view_load_uri(m_view, uri.c_str());
    // Waits for loading to stop rather than for this URI to be reported.
    ASSERT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(m_view); }));
    auto call = result_of(run_script(m_view, raw_call));
    EXPECT_NE(call["value"], "answered 200");
    EXPECT_EQ(m_calls.load(), 0);
}

TEST_F(BridgeTest, OurPageInAFrameOfAServerPageIsRefused) {
    HttpServer server(fixtures_dir() / "http");
    load(server.url("/with-frame.html"));
    // Our scheme is local: the engine never loads our page into a web page's frame, so the
    // frame neither runs our script nor calls anything.
    ASSERT_TRUE(wait_until([&] {
        // Polls until the top document reports complete, which waits for its frame to finish
        // loading too.
        auto state = result_of(run_script(m_view, "return document.readyState;"));
        return state["value"] == "complete";
    }));
    // One more script round trip before reading frameMessages, so any message the frame would have
    // posted has had its turn.
    result_of(run_script(m_view, "return true;"));
    auto messages = result_of(run_script(m_view, "return window.frameMessages;"));
    EXPECT_EQ(messages["value"], nlohmann::json::array()) << messages.dump();
    EXPECT_EQ(m_calls.load(), 0);
}

TEST_F(BridgeTest, ViewsOutsideTheGateAreRefused) {
    WebKitWebView* other = m_host->create_view({});
    m_window->add_view("other", other, 100);
    const std::string uri = own("blank.html");
    webkit_web_view_load_uri(other, uri.c_str());
    ASSERT_TRUE(wait_for_load(other, uri));
    // The page is ours and has the helper, but the gate refuses this view, so the call fails and
    // the handler count stays 0.
    auto call = result_of(run_script(other, "return await window.zolvane.invoke('echo');"));
    EXPECT_FALSE(call["ok"].get<bool>());
    EXPECT_EQ(m_calls.load(), 0);
}

// A page that knows the bridge's wiring: it looks for the message handler in its own world and
// sends a call the way our page half does, then waits for any answer it may get.
constexpr const char* wired_call =
    "const handlers = window.webkit && window.webkit.messageHandlers;"
    " const handler = handlers ? typeof handlers.bridge : 'undefined';"
    " window.answers = [];"
    " document.addEventListener('zolvane-bridge-reply', (e) => window.answers.push(e.detail),"
    "   true);"
    " document.dispatchEvent(new CustomEvent('zolvane-bridge-call',"
    "   { detail: '1 echo\\n{}' }));"
    " return handler;";

TEST_F(BridgeTest, OnlyOurPagesReachTheMessageHandlerAndOnlyThroughTheBridgeWorld) {
    HttpServer server(fixtures_dir() / "http");
    ASSERT_GT(server.port(), 0);
    struct Case {
        std::string uri;
        bool own;
    };
    const std::vector<Case> cases = {
        {own("blank.html"), true},
        {server.url("/plain.html"), false},
        {"data:text/html,<!doctype html><title>data</title>", false},
    };
    for (const auto& [uri, is_own] : cases) {
        webkit_web_view_load_uri(m_view, uri.c_str());
        ASSERT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(m_view); })) << uri;
        // The handler is never visible in a page's own world, ours included.
        EXPECT_EQ(result_of(run_script(m_view, wired_call))["value"], "undefined") << uri;
        if (is_own) {
            // For our page the dispatched call event is still picked up and reaches the handler
            // exactly once.
            ASSERT_TRUE(wait_until([&] { return m_calls.load() == 1; })) << uri;
        } else {
            // A later script's answer comes after any message the call could have sent.
            EXPECT_EQ(result_of(run_script(m_view, "return window.answers.length;"))["value"], 0)
                << uri;
            EXPECT_EQ(m_calls.load(), 0) << uri;
        }
        // Reset so each case starts from zero; the own case leaves exactly one call behind.
        m_calls = 0;
    }
}

constexpr const char* collect_events =
    "window.received = []; window.zolvane.listen('status', (p) => window.received.push(p));"
    " return true;";

TEST_F(BridgeTest, EventsReachListenersWithTheirPayloadIntact) {
    load(own("blank.html"));
    result_of(run_script(m_view, collect_events));
    // The text holds characters that break naive embedding of JSON in script: a closing script
    // tag, U+2028, all three quote kinds and a template placeholder.
    const nlohmann::json payload = {{"text", "</script>\u2028\"'`${x}"}, {"n", 7}};
    m_host->emit(m_view, "status", payload.dump());
    // No listener exists for "other", so received must end with exactly one entry, the status
    // payload.
    m_host->emit(m_view, "other", "true");
    ASSERT_TRUE(wait_until([&] {
        return result_of(run_script(m_view, "return window.received.length;"))["value"] == 1;
    }));
    auto received = result_of(run_script(m_view, "return window.received[0];"));
    EXPECT_EQ(received["value"], payload);
}

TEST_F(BridgeTest, EventsNeverReachAServerPage) {
    HttpServer server(fixtures_dir() / "http");
    load(server.url("/plain.html"));
    // The page poses as our dispatcher; the event script must not call it.
    result_of(run_script(m_view, "window.received = [];"
                                 " window.__shellDispatchEvent = (n, p) => window.received.push(n);"
                                 " return true;"));
    m_host->emit(m_view, "status", "{}");
    // A marker event evaluated after the real one shows that the first has been processed.
    webkit_web_view_evaluate_javascript(m_view, "window.marker = true;", -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_TRUE(wait_until([&] {
        return result_of(run_script(m_view, "return window.marker === true;"))["value"] == true;
    }));
    EXPECT_EQ(result_of(run_script(m_view, "return window.received.length;"))["value"], 0);
}

TEST_F(BridgeTest, WindowQueriesAnswerOurPage) {
    load(own("blank.html"));
    auto maximized =
        result_of(run_script(m_view, "return await window.zolvane.window.isMaximized();"));
    // The window presented in SetUp at 640 by 480 is expected not to be maximized.
    EXPECT_EQ(maximized["value"], false);
    auto drag = result_of(run_script(m_view, "return await window.zolvane.window.startDrag();"));
    EXPECT_FALSE(drag["ok"].get<bool>()) << "no button is held, so no move may start";
}

} // namespace
} // namespace zolvane::test

// The unreachable-server page and certificates of self-hosted servers, in the running window
// against loopback servers: the server down at start and back, a proxy's 502, loads that are no
// failures, and self-signed certificates trusted from our own pages only.
#include "reachability_fixture.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace zolvane::test {
namespace {

using ::testing::HasSubstr;
using zolvane::testing::LoopbackServer;
using namespace std::chrono_literals;

TEST_F(Reachability, ServerDownAtStartIsShownThenComesBack) {
    const std::string port = std::to_string(zolvane::testing::closed_loopback_port());
    const std::string origin = "http://127.0.0.1:" + port;
    Settings settings;
    settings.server = origin;
    start(settings);
    ASSERT_TRUE(wait_for_page(unreachable_url)) << content_uri();
    EXPECT_TRUE(page_shows("document.getElementById('headline').textContent === "
                           "'Zolvane cannot reach 127.0.0.1:" +
                           port + ".'"));
    EXPECT_TRUE(page_shows("document.getElementById('reason').textContent.includes('refused')"));
    auto now = state();
    EXPECT_EQ(now["failure"], "refused");
    EXPECT_EQ(now["host"], "127.0.0.1:" + port);
    EXPECT_EQ(now["target"], origin + "/");
    // Our page has the bridge; the title bar keeps the server's host.
    EXPECT_TRUE(
        page_shows("document.getElementById('retry').textContent.startsWith('Trying again')"));
    const auto titlebar_host =
        script(titlebar(), "return document.getElementById('host').textContent;");
    EXPECT_EQ(titlebar_host["value"], "127.0.0.1:" + port);

    // Up again on the same port: the next retry finds it and shows where the user was going.
    const auto log = files() / "requests.log";
    const auto server = serve(
        {{probe_path, {{"body", R"({"service":"zolvane"})"}}}, {"/", {{"body", server_page}}}}, {},
        {"--port", port, "--log", log.string()});
    ASSERT_TRUE(wait_for_page(origin + "/")) << content_uri();
    EXPECT_EQ(state()["active"], false);
    EXPECT_EQ(count_lines(log, probe_path), 1);
    EXPECT_EQ(count_lines(log, "/"), 1);
}

TEST_F(Reachability, NetworkBackTriesAtOnce) {
    Settings settings;
    settings.server =
        "http://127.0.0.1:" + std::to_string(zolvane::testing::closed_loopback_port());
    start(settings);
    ASSERT_TRUE(wait_for_page(unreachable_url)) << content_uri();
    // The first retry (after 2 s) fails too; the next one is 5 s away.
    const unsigned first = reachability_attempts_started();
    ASSERT_TRUE(wait_until(
        [&] { return reachability_attempts_started() > first && state()["trying"] == false; },
        30s));
    const unsigned before = reachability_attempts_started();
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    g_signal_emit_by_name(monitor, "network-changed", FALSE);
    EXPECT_EQ(reachability_attempts_started(), before);
    // The system reports the network back: an attempt starts then and there.
    g_signal_emit_by_name(monitor, "network-changed", TRUE);
    EXPECT_EQ(reachability_attempts_started(), before + 1);
}

TEST_F(Reachability, UnknownNameIsShownAsSuch) {
    Settings settings;
    settings.server = "http://no-such-host.invalid";
    start(settings);
    ASSERT_TRUE(wait_for_page(unreachable_url)) << content_uri();
    EXPECT_EQ(state()["failure"], "unresolved");
    EXPECT_TRUE(page_shows("document.getElementById('headline').textContent === "
                           "'Zolvane cannot reach no-such-host.invalid.'"));
    EXPECT_TRUE(page_shows("document.getElementById('reason').textContent === "
                           "\"The server's name could not be found.\""));
    // "Choose another server": the first-run page, and no more retries.
    script(content(), "document.getElementById('choose').click(); return 1;");
    ASSERT_TRUE(wait_for_page("zolvane://app.invalid/index.html")) << content_uri();
    EXPECT_EQ(state()["active"], false);
}

TEST_F(Reachability, NeverMoreThanOneAttemptInFlight) {
    const auto log = files() / "requests.log";
    // A proxy whose server is gone: 503 for the page, and the probe never answers.
    const auto server = serve({{probe_path, {{"hang", true}}}, {"/", {{"status", 503}}}}, {},
                              {"--log", log.string()});
    Settings settings;
    settings.server = server->url("");
    start(settings);
    ASSERT_TRUE(wait_for_page(unreachable_url)) << content_uri();
    EXPECT_EQ(state()["failure"], "gateway");
    EXPECT_EQ(state()["status"], 503);

    const unsigned before = reachability_attempts_started();
    // "Try again" over and over, and the network back, while the first attempt hangs.
    for (int i = 0; i < 5; ++i) {
        script(content(), "document.getElementById('retry-now').click(); return true;");
        EXPECT_EQ(invoke(content(), "retry_server", "{}")["ok"], true);
        retry_server_now(*m_app);
    }
    ASSERT_TRUE(wait_until([&] { return count_lines(log, probe_path) >= 1; }));
    EXPECT_TRUE(page_shows("document.getElementById('retry').textContent === 'Trying again now…'"));
    EXPECT_EQ(state()["trying"], true);
    EXPECT_EQ(reachability_attempts_started(), before + 1);
    EXPECT_EQ(count_lines(log, probe_path), 1);
}

TEST_F(Reachability, ProxyAnswering502ThenTheServer) {
    const nlohmann::json page = {{"body", server_page}};
    const auto server = serve({
        {probe_path, {{"sequence", {{{"status", 502}}, {{"body", R"({"service":"zolvane"})"}}}}}},
        {"/", {{"sequence", {{{"status", 502}, {"body", "Bad Gateway"}}, page}}}},
    });
    Settings settings;
    settings.server = server->url("");
    start(settings);
    ASSERT_TRUE(wait_for_page(unreachable_url)) << content_uri();
    EXPECT_TRUE(page_shows("document.getElementById('reason').textContent.includes('502')"));
    EXPECT_EQ(state()["failure"], "gateway");
    // First retry: the proxy still says 502; the second finds the server.
    ASSERT_TRUE(wait_for_page(server->url("/"))) << content_uri();
    EXPECT_TRUE(page_shows("document.getElementById('chat') !== null"));
    EXPECT_EQ(state()["active"], false);
}

TEST_F(Reachability, CancelledLoadsAndFrameFailuresAreNoFailures) {
    const auto server = serve({
        {probe_path, {{"body", R"({"service":"zolvane"})"}}},
        {"/", {{"body", server_page}}},
        {"/slow", {{"hang", true}}},
        {"/framed",
         {{"body", "<!doctype html><p id=outer>outer</p><iframe id=inner src=/gone></iframe>"}}},
        {"/gone", {{"status", 502}, {"body", "Bad Gateway"}}},
    });
    Settings settings;
    settings.server = server->url("");
    start(settings);
    ASSERT_TRUE(wait_for_page(server->url("/")));

    // A navigation replaced by another before it answered.
    webkit_web_view_load_uri(content(), server->url("/slow").c_str());
    ASSERT_TRUE(wait_until([&] { return webkit_web_view_is_loading(content()); }));
    webkit_web_view_load_uri(content(), server->url("/framed").c_str());
    ASSERT_TRUE(wait_for_page(server->url("/framed"))) << content_uri();
    EXPECT_TRUE(page_shows("document.getElementById('inner').contentDocument !== null || "
                           "document.getElementById('outer') !== null"));
    // The engine's reports come through the main loop, which the last waits ran.
    EXPECT_EQ(state()["active"], false);
    EXPECT_EQ(content_uri(), server->url("/framed"));
}

TEST_F(Reachability, SelfSignedServerTrustedFromTheFirstRunPage) {
    const auto first_dir = self_signed("first");
    const auto second_dir = self_signed("second");
    const nlohmann::json routes = {{probe_path, {{"body", R"({"service":"zolvane"})"}}},
                                   {"/", {{"body", server_page}}}};
    const auto first = serve(routes, first_dir);
    const auto second = serve(routes, second_dir);
    // The first one's certificate on another port: another origin.
    const auto twin = serve(routes, first_dir);
    start();

    script(content(),
           "document.getElementById('address').value = " + nlohmann::json(first->url("")).dump() +
               "; document.getElementById('server-form').requestSubmit(); return 1;");
    ASSERT_TRUE(page_shows("!document.getElementById('server-certificate').hidden"));
    const auto shown =
        script(content(), "return document.getElementById('server-certificate').textContent;");
    EXPECT_THAT(shown["value"].get<std::string>(), HasSubstr(shown_fingerprint(first_dir)));
    EXPECT_THAT(shown["value"].get<std::string>(), HasSubstr("O=Self-hosted test server"));
    EXPECT_THAT(shown["value"].get<std::string>(), HasSubstr("Trust this certificate"));
    // Nothing is trusted or saved without the click.
    EXPECT_TRUE(saved_pins().is_null());
    EXPECT_EQ(m_app->settings.copy().server, std::nullopt);

    script(content(), "document.getElementById('server-certificate-trust').click(); return 1;");
    // Trusted by the probe (the server is chosen) and by the view (its page loads).
    ASSERT_TRUE(wait_for_page(first->url("/"))) << content_uri();
    EXPECT_TRUE(page_shows("document.getElementById('chat') !== null"));
    EXPECT_EQ(m_app->settings.copy().server, first->url(""));
    const auto pins = saved_pins();
    ASSERT_TRUE(pins.is_object()) << pins;
    EXPECT_EQ(pins.size(), 1U);
    EXPECT_EQ(pins[first->url("")]["sha256"], fingerprint(first_dir));

    // The second server on the same host is not trusted by the first one's pin.
    auto answer = invoke(titlebar(), "set_server",
                         "{address: " + nlohmann::json(second->url("")).dump() + "}");
    ASSERT_EQ(answer["ok"], false) << answer;
    EXPECT_THAT(answer["error"].get<std::string>(), HasSubstr("Tls Failed"));
    answer = invoke(titlebar(), "server_certificate",
                    "{address: " + nlohmann::json(second->url("")).dump() + "}");
    EXPECT_EQ(answer["value"]["sha256"], shown_fingerprint(second_dir));
    EXPECT_EQ(answer["value"]["origin"], second->url(""));

    answer =
        invoke(titlebar(), "set_server", "{address: " + nlohmann::json(twin->url("")).dump() + "}");
    ASSERT_EQ(answer["ok"], false) << answer;
    EXPECT_THAT(answer["error"].get<std::string>(), HasSubstr("Tls Failed"));

    // The pin is made only from what the program received: not from a fingerprint the page
    // passes in, not for an origin it received nothing from.
    const std::string forged = "{origin: " + nlohmann::json(second->url("")).dump() +
                               ", sha256: " + nlohmann::json(fingerprint(first_dir)).dump() + "}";
    answer = invoke(titlebar(), "trust_certificate", forged);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"],
              "The certificate of " + second->url("") + " has changed. Look at it again.");
    answer = invoke(titlebar(), "trust_certificate",
                    "{origin: 'https://127.0.0.1:1', sha256: " +
                        nlohmann::json(fingerprint(second_dir)).dump() + "}");
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], "There is no certificate from https://127.0.0.1:1 to trust.");
    // And the server's own page cannot ask at all.
    const auto from_server = run_script(
        content(), "const answer = await fetch('ipc://localhost/trust_certificate', {method: "
                   "'POST', body: JSON.stringify({origin: " +
                       nlohmann::json(second->url("")).dump() +
                       ", sha256: " + nlohmann::json(fingerprint(second_dir)).dump() +
                       "})}); return answer.status;");
    EXPECT_NE(from_server.json, "{\"ok\":true,\"value\":200}");
    EXPECT_EQ(saved_pins().size(), 1U);
    EXPECT_FALSE(saved_pins().contains(second->url("")));
}

TEST_F(Reachability, SelfSignedServerTrustedFromTheUnreachablePage) {
    const auto dir = self_signed("server");
    const auto server = serve(
        {{probe_path, {{"body", R"({"service":"zolvane"})"}}}, {"/", {{"body", server_page}}}},
        dir);
    Settings settings;
    settings.server = server->url("");
    start(settings);
    ASSERT_TRUE(wait_for_page(unreachable_url)) << content_uri();
    ASSERT_TRUE(page_shows("!document.getElementById('certificate').hidden"));
    EXPECT_EQ(state()["failure"], "tls");
    EXPECT_EQ(state()["certificate"]["sha256"], shown_fingerprint(dir));
    EXPECT_EQ(state()["certificate"]["changed"], false);
    const auto shown =
        script(content(), "return document.getElementById('certificate').textContent;");
    EXPECT_THAT(shown["value"].get<std::string>(), HasSubstr(shown_fingerprint(dir)));
    EXPECT_TRUE(saved_pins().is_null());

    script(content(), "document.getElementById('certificate-trust').click(); return 1;");
    ASSERT_TRUE(wait_for_page(server->url("/"))) << content_uri();
    EXPECT_TRUE(page_shows("document.getElementById('chat') !== null"));
    EXPECT_EQ(saved_pins()[server->url("")]["sha256"], fingerprint(dir));
}

} // namespace
} // namespace zolvane::test

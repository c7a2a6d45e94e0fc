// Choosing the server through the real `set_server` in the running window.
#include "../unit/platform/loopback_server.hpp"
#include "app_fixture.hpp"
#include "core/settings/settings_store.hpp"
#include "lib/server/server_choice.hpp"
#include "lib/window/main_window.hpp"
#include "platform/network/tls_certificate.hpp"
#include "platform/window/shell.hpp"

#include <gmock/gmock.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zolvane::test {
namespace {

using ::testing::StartsWith;
using zolvane::testing::LoopbackServer;
using namespace std::chrono_literals;

const char* const probe_path = "/.well-known/zolvane.json";

nlohmann::json probe_route(const std::string& document) {
    return {{probe_path, {{"body", document}}}};
}

class ServerChoice : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        m_tls = std::make_unique<zolvane::testing::TempDir>();
        zolvane::testing::make_test_ca(m_tls->path());
        ProbeOptions options;
        options.deadline = 5s;
        options.ca_file = (m_tls->path() / "ca.pem").string();
        override_probe_options(options);
    }
    void TearDown() override { override_probe_options({}); }

    // The view trusts the loopback HTTPS server as the probe does through the test CA;
    // otherwise its TLS failure would put the unreachable-server page in its place.
    void before_views() override {
        auto certificate = platform::certificate_from_der(
            zolvane::testing::read_file(m_tls->path() / "server.der"));
        ASSERT_TRUE(certificate) << certificate.error();
        webkit_web_context_allow_tls_certificate_for_host(platform::Shell::get().web().context(),
                                                          certificate->get(), "127.0.0.1");
    }

    std::unique_ptr<LoopbackServer> serve(const nlohmann::json& routes, bool tls = false) {
        return std::make_unique<LoopbackServer>(routes, m_tls->path(),
                                                tls ? m_tls->path() : std::filesystem::path{});
    }

    nlohmann::json set_server(const std::string& address) {
        return invoke(titlebar(), "set_server",
                      "{address: " + nlohmann::json(address).dump() + "}");
    }

    // The saved file's "server", or nullopt when it has none (or there is no file).
    std::optional<std::string> saved_server() {
        const auto text = read_file(*settings_directory() / "settings.json");
        const auto json = nlohmann::json::parse(text, nullptr, false);
        if (!json.is_object() || !json["server"].is_string())
            return std::nullopt;
        return json["server"].get<std::string>();
    }

    std::string content_uri() {
        const char* uri = webkit_web_view_get_uri(content());
        return uri ? uri : "";
    }

    std::unique_ptr<zolvane::testing::TempDir> m_tls;
};

struct Expected {
    std::string address;
    std::optional<std::string> origin; // stored and shown; nullopt when refused
    std::string text;                  // the display name, or the start of the rejection
};

TEST_F(ServerChoice, AddressTable) {
    const auto secure = serve(probe_route(R"({"service":"zolvane","name":"Secure chat"})"), true);
    const auto plain = serve(probe_route(R"({"service":"zolvane"})"));
    const auto unnamed = serve(probe_route(R"({"service":"zolvane","name":""})"));
    const auto redirecting = serve({{probe_path, {{"redirect", secure->url(probe_path)}}}});
    const auto not_found = serve(nlohmann::json::object());
    const auto other = serve(probe_route(R"({"service":"elsewhere"})"));
    const std::string secure_port = std::to_string(secure->port());
    const std::string plain_origin = plain->url("");
    const std::string redirecting_origin = redirecting->url("");
    std::string closed_origin;
    {
        const auto gone = serve(nlohmann::json::object());
        closed_origin = "http://[::1]:" + std::to_string(gone->port());
    }

    start();
    const std::string first_page = content_uri();
    const Expected cases[] = {
        {"", std::nullopt, "Enter the address of your Zolvane server."},
        {" \r\n\t \u3000", std::nullopt, "Enter the address of your Zolvane server."},
        {"ftp://127.0.0.1:" + secure_port, std::nullopt,
         "The address must start with https:// or http://."},
        {"://127.0.0.1", std::nullopt, "Not an address: relative URL without a base"},
        {"http:127.0.0.1", std::nullopt, "Not an address: invalid port number"},
        {"https://", std::nullopt, "Not an address: empty host"},
        {other->url(""), std::nullopt, other->url("") + " is not a Zolvane server."},
        {not_found->url("/rooms"), std::nullopt,
         not_found->url("") + " answers, but is not a Zolvane server."},
        {closed_origin, std::nullopt,
         "Could not reach " + closed_origin + ": " + closed_origin + probe_path + ": "},
        // A bare host and port means https.
        {"  127.0.0.1:" + secure_port + " \n", "https://127.0.0.1:" + secure_port, "Secure chat"},
        {"HTTP://127.0.0.1:" + std::to_string(plain->port()) + "/rooms/general?x=1#top",
         plain_origin, "Zolvane"},
        {"http://ann:secret@127.0.0.1:" + std::to_string(unnamed->port()) + "/", unnamed->url(""),
         ""},
        // The probe follows the redirect; the typed origin is what is kept.
        {redirecting_origin, redirecting_origin, "Secure chat"},
    };

    std::optional<std::string> stored;
    std::string shown = first_page;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.address);
        const auto answer = set_server(test.address);
        ASSERT_TRUE(answer.is_object()) << answer;
        if (test.origin) {
            ASSERT_TRUE(answer["ok"].get<bool>()) << answer;
            EXPECT_EQ(answer["value"], test.text);
            stored = test.origin;
            shown = *test.origin + "/";
            EXPECT_TRUE(wait_for_load(content(), shown)) << content_uri();
        } else {
            ASSERT_FALSE(answer["ok"].get<bool>()) << answer;
            EXPECT_THAT(answer["error"].get<std::string>(), StartsWith(test.text));
        }
        // A refusal leaves everything as the last accepted address left it.
        EXPECT_EQ(saved_server(), stored);
        EXPECT_EQ(m_app->settings.copy().server, stored);
        EXPECT_EQ(content_uri(), shown);
    }
    // Only the address of the last accepted server reached the window's status.
    const auto status = invoke(titlebar(), "get_status", "{}");
    EXPECT_EQ(status["value"]["server"], redirecting_origin);
}

TEST_F(ServerChoice, AChangedServerIsAnnouncedToTheViews) {
    // Neither the theme nor the agent changes with this choice; the status still comes.
    const auto server = serve(probe_route(R"({"service":"zolvane"})"));
    start();
    script(titlebar(), "window.seen = []; window.zolvane.listen('status', (s) => "
                       "window.seen.push(s.server)); return true;");
    const auto answer = set_server(server->url(""));
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer;
    const std::string seen =
        "return window.seen.includes(" + nlohmann::json(server->url("")).dump() + ");";
    EXPECT_TRUE(wait_until([&] { return script(titlebar(), seen)["value"] == true; }));
}

TEST_F(ServerChoice, OnlyAChangedServerStopsTheAgent) {
    const auto first = serve(probe_route(R"({"service":"zolvane","name":"First"})"));
    const auto second = serve(probe_route(R"({"service":"zolvane","name":"Second"})"));
    Settings settings;
    settings.server = first->url("");
    settings.agent = true;
    start(settings);
    if (!m_app->agent().is_on())
        m_app->agent().start(first->url(""));
    ASSERT_TRUE(m_app->agent().is_on());

    // The stored server again: probed and saved again, the agent keeps running.
    auto answer = set_server(first->url("/"));
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer;
    EXPECT_EQ(answer["value"], "First");
    EXPECT_TRUE(m_app->agent().is_on());
    EXPECT_TRUE(wait_for_load(content(), first->url("/")));

    answer = set_server(second->url(""));
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer;
    EXPECT_EQ(answer["value"], "Second");
    EXPECT_FALSE(m_app->agent().is_on());
    EXPECT_TRUE(wait_for_load(content(), second->url("/")));
    const auto status = invoke(titlebar(), "get_status", "{}");
    EXPECT_EQ(status["value"]["agent_wanted"], false);
    EXPECT_EQ(status["value"]["server"], second->url(""));
    // The wish stays: the agent starts with the new server at the next launch.
    const auto saved = load_settings(*settings_directory());
    EXPECT_EQ(saved.server, second->url(""));
    EXPECT_TRUE(saved.agent);
}

TEST_F(ServerChoice, FailedSaveLeavesTheWindowAndTheAgent) {
    const auto first = serve(probe_route(R"({"service":"zolvane"})"));
    const auto second = serve(probe_route(R"({"service":"zolvane"})"));
    Settings settings;
    settings.server = first->url("");
    settings.agent = true;
    start(settings);
    if (!m_app->agent().is_on())
        m_app->agent().start(first->url(""));
    ASSERT_TRUE(wait_for_load(content(), first->url("/")));
    // The temporary file cannot be written where a directory stands (root ignores modes).
    std::filesystem::create_directory(*settings_directory() / "settings.json.tmp");

    const auto answer = set_server(second->url(""));
    ASSERT_FALSE(answer["ok"].get<bool>()) << answer;
    EXPECT_EQ(answer["error"], "could not save the settings: Is a directory (os error 21)");
    EXPECT_TRUE(m_app->agent().is_on());
    EXPECT_EQ(content_uri(), first->url("/"));
    EXPECT_EQ(saved_server(), first->url(""));
    // The new origin stands in memory.
    EXPECT_EQ(m_app->settings.copy().server, second->url(""));
}

TEST_F(ServerChoice, FirstRunPageLooksForTheServerThenShowsIt) {
    const auto silent = serve({{probe_path, {{"hang", true}}}});
    const auto good = serve(probe_route(R"({"service":"zolvane"})"));
    ProbeOptions options;
    options.deadline = 1s;
    options.ca_file = (m_tls->path() / "ca.pem").string();
    override_probe_options(options);
    start();

    // Submits the form with `address`; returns the hint and the button as the call starts.
    const auto submit = [&](const std::string& address) {
        return script(content(), "document.getElementById('address').value = " +
                                     nlohmann::json(address).dump() + R"(;
            document.getElementById('server-form').requestSubmit();
            const hint = document.getElementById('server-hint');
            const button = document.querySelector('#server-form button[type=submit]');
            return {hint: hint.textContent, disabled: button.disabled};)");
    };
    auto looking = submit(silent->url(""));
    EXPECT_EQ(looking["value"]["hint"], "Looking for a Zolvane server there…");
    EXPECT_EQ(looking["value"]["disabled"], true);

    const auto refused = script(content(), R"(
        const hint = document.getElementById('server-hint');
        await new Promise((done) => {
            const check = () => hint.classList.contains('is-error') ? done() : setTimeout(check, 20);
            check();
        });
        const button = document.querySelector('#server-form button[type=submit]');
        return {hint: hint.textContent, disabled: button.disabled};)");
    const std::string origin = silent->url("");
    EXPECT_THAT(
        refused["value"]["hint"].get<std::string>(),
        StartsWith("Could not reach " + origin + ": " + origin + probe_path + ": Timed Out"));
    EXPECT_EQ(refused["value"]["disabled"], false);
    EXPECT_EQ(saved_server(), std::nullopt);

    looking = submit(good->url(""));
    EXPECT_EQ(looking["value"]["hint"], "Looking for a Zolvane server there…");
    EXPECT_TRUE(wait_for_load(content(), good->url("/"))) << content_uri();
    EXPECT_EQ(saved_server(), good->url(""));
}

TEST_F(ServerChoice, MissingOrMistypedAddressIsRefusedBeforeAnything) {
    start();
    const std::string first_page = content_uri();
    const struct {
        const char* args;
        const char* error;
    } cases[] = {
        {"{}", "invalid args `address` for command `set_server`: missing required key address"},
        {"{address: 7}", "invalid args `address` for command `set_server`: invalid type: number "
                         "`7`, expected a string"},
        {"{address: null}",
         "invalid args `address` for command `set_server`: invalid type: null, expected a string"},
    };
    for (const auto& test : cases) {
        const auto answer = invoke(titlebar(), "set_server", test.args);
        EXPECT_FALSE(answer["ok"].get<bool>()) << test.args;
        EXPECT_EQ(answer["error"], test.error) << test.args;
    }
    EXPECT_EQ(saved_server(), std::nullopt);
    EXPECT_EQ(content_uri(), first_page);
}

} // namespace
} // namespace zolvane::test

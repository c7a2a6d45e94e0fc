// Our requests through the desktop's proxy settings as GIO's resolver reads them (GNOME's
// resolver on in-memory settings), the environment's variables where the desktop names no
// proxy, and passwords asked for by a proxy (407) and a server (401), all against loopback
// servers and a loopback proxy.
#include "../loopback_proxy.hpp"
#include "platform/network/http_client.hpp"
#include "platform/network/http_credentials.hpp"

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace zolvane {
namespace {

using ::testing::HasSubstr;
using testing::LoopbackProxy;
using testing::LoopbackServer;
using testing::ScopedEnv;
using testing::TempDir;
using namespace std::chrono_literals;

// The desktop as GIO sees it, before any resolver exists in this process: GNOME's proxy
// settings, kept in memory so that each test sets its own. Their default ("none") leaves
// every other test's requests direct.
const bool desktop_is_gnome = [] {
    // The overwrite flag 1 replaces whatever the test runner's own environment held. The memory
    // backend keeps every value written below out of the user's real settings store, and those
    // values are lost when the process ends.
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    return true;
}();

// One test's manual proxy. set_desktop_proxy writes these fields into the GNOME proxy schemas:
// hosts and ports go into the per-scheme child schemas, and ignore_hosts goes into the base
// schema's ignore-hosts list.
struct ManualProxy {
    std::string http_host;
    int http_port = 0;
    std::string https_host;
    int https_port = 0;
    std::vector<std::string> ignore_hosts;
};

// Each test gets a fresh temp folder for the proxy's log and for any test CA. TearDown puts the
// desktop back to "none" and clears the credentials source, so no later test inherits a proxy or a
// scripted password.
class HttpProxy : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop_is_gnome);
        m_dir = std::make_unique<TempDir>();
        // Both spellings of each variable are cleared, so only the cases that set one through
        // ScopedEnv see it.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
    }
    void TearDown() override {
        // ScriptedSource lambdas capture a local object, so the source is reset here after every
        // test.
        set_desktop_proxy(std::nullopt);
        platform::set_credentials_source({});
    }

    // The desktop's proxy mode: "manual" with these settings, or "none".
    static void set_desktop_proxy(const std::optional<ManualProxy>& manual) {
        // Mode and ignore-hosts live in the base schema; host and port live in the http and https
        // child schemas.
        GSettings* proxy = g_settings_new("org.gnome.system.proxy");
        GSettings* http = g_settings_new("org.gnome.system.proxy.http");
        GSettings* https = g_settings_new("org.gnome.system.proxy.https");
        if (manual) {
            g_settings_set_string(http, "host", manual->http_host.c_str());
            g_settings_set_int(http, "port", manual->http_port);
            g_settings_set_string(https, "host", manual->https_host.c_str());
            g_settings_set_int(https, "port", manual->https_port);
            // g_settings_set_strv needs a NULL-terminated array. The c_str pointers stay valid
            // because manual outlives the call.
            std::vector<const char*> ignore;
            for (const auto& host : manual->ignore_hosts)
                ignore.push_back(host.c_str());
            ignore.push_back(nullptr);
            g_settings_set_strv(proxy, "ignore-hosts", ignore.data());
        }
        // Mode is written after host, port and ignore list, so by the time it reads "manual" the
        // rest already holds this test's values.
        g_settings_set_string(proxy, "mode", manual ? "manual" : "none");
        // Flushes the pending writes to the backend before the main context is drained.
        g_settings_sync();
        // The resolver hears of changes through the default main context.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_object_unref(https);
        g_object_unref(http);
        g_object_unref(proxy);
    }

    static std::string resolver_answer(const std::string& url) {
        gchar** proxies =
            g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, nullptr);
        std::string first = proxies && proxies[0] ? proxies[0] : "";
        g_strfreev(proxies);
        return first;
    }

    // LoopbackProxy writes one line per request it handles to this file. logged() rereads the
    // whole file on each call.
    std::filesystem::path log() const { return m_dir->path() / "proxy.log"; }
    std::string logged() const { return testing::read_file(log()); }

    // The 10-second deadline bounds a hung proxy or server. ca.pem only exists in tests that call
    // make_test_ca on this folder.
    HttpRequest get(const std::string& url) const {
        HttpRequest request;
        request.url = url;
        request.deadline = 10s;
        request.ca_file = (m_dir->path() / "ca.pem").string();
        return request;
    }

    std::unique_ptr<TempDir> m_dir;
};

// Plain requests reach the proxy as an absolute-URI GET. TLS requests reach it as a CONNECT to
// host:port, so the proxy never sees the path or the body.
TEST_F(HttpProxy, TheDesktopsProxyCarriesPlainAndTlsRequests) {
    testing::make_test_ca(m_dir->path());
    const LoopbackServer http({{"/ok", {{"body", "plain"}}}}, m_dir->path());
    const LoopbackServer https({{"/ok", {{"body", "safe"}}}}, m_dir->path(), m_dir->path());
    const LoopbackProxy proxy(log());
    set_desktop_proxy(ManualProxy{"127.0.0.1", proxy.port(), "127.0.0.1", proxy.port(), {}});
    // Checking the resolver first tells apart "the settings never reached GIO" from "the client
    // ignored the resolver".
    ASSERT_EQ(resolver_answer(http.url("/ok")), "http://127.0.0.1:" + std::to_string(proxy.port()));

    const auto plain = http_get(get(http.url("/ok")));
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain->body, "plain");
    const auto safe = http_get(get(https.url("/ok")));
    ASSERT_TRUE(safe) << safe.error();
    EXPECT_EQ(safe->body, "safe");
    EXPECT_THAT(logged(), HasSubstr("GET " + http.url("/ok") + "\n"));
    EXPECT_THAT(logged(), HasSubstr("CONNECT 127.0.0.1:" + std::to_string(https.port()) + "\n"));
}

TEST_F(HttpProxy, DirectWhereTheDesktopOrTheEnvironmentSaysSo) {
    const LoopbackServer server({{"/ok", {{"body", "hello"}}}}, m_dir->path());
    const LoopbackProxy proxy(log());
    const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
    struct Case {
        const char* name;
        bool desktop_proxy;
        std::vector<std::string> ignore_hosts;
        std::optional<std::string> http_proxy;
        std::optional<std::string> no_proxy;
        bool through_proxy;
    };
    const std::vector<Case> cases = {
        {"no setting anywhere", false, {}, std::nullopt, std::nullopt, false},
        {"the environment's proxy", false, {}, proxy_url, std::nullopt, true},
        {"the environment's no_proxy", false, {}, proxy_url, "127.0.0.1", false},
        {"the desktop's ignored hosts", true, {"127.0.0.0/8"}, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with no log; std::filesystem::remove returns false without throwing
        // when the file is absent.
        std::filesystem::remove(log());
        set_desktop_proxy(c.desktop_proxy
                              ? std::optional(ManualProxy{"127.0.0.1", proxy.port(), "127.0.0.1",
                                                          proxy.port(), c.ignore_hosts})
                              : std::nullopt);
        // These optionals are destroyed at the end of each iteration, restoring the variables
        // before the next case.
        std::optional<ScopedEnv> http_proxy;
        std::optional<ScopedEnv> no_proxy;
        if (c.http_proxy)
            http_proxy.emplace("http_proxy", *c.http_proxy);
        if (c.no_proxy)
            no_proxy.emplace("no_proxy", *c.no_proxy);
        const auto response = http_get(get(server.url("/ok")));
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->body, "hello");
        // Compares whether this case's GET reached the proxy against the expected path; the whole
        // log is printed on mismatch.
        EXPECT_EQ(logged().find("GET " + server.url("/ok")) != std::string::npos, c.through_proxy)
            << logged();
    }
}

// Records what the client asked and answers from a list, one answer per question.
struct ScriptedSource {
    // answers[i] answers the i-th question. Once the list is used up, each further question gets
    // nullopt, as a cancelled prompt would. With two answers, the third call sees asked.size() 3 >
    // 2 and returns nullopt.
    std::vector<std::optional<platform::Credentials>> answers;
    std::vector<platform::CredentialsRequest> asked;
    // Guards asked and answers in case the client calls the source from more than one thread.
    std::mutex lock;

    platform::CredentialsSource source() {
        // Captures this, so the ScriptedSource must stay alive while its source is registered.
        return [this](const platform::CredentialsRequest& request) {
            std::lock_guard guard(lock);
            asked.push_back(request);
            if (asked.size() > answers.size())
                return std::optional<platform::Credentials>();
            return answers[asked.size() - 1];
        };
    }
};

// Asks for the proxy's password on both schemes. For https the 407 answers the CONNECT, yet the
// question still names the proxy's host, port, realm and Basic scheme.
TEST_F(HttpProxy, AProxysPasswordIsAskedForAgainUntilRight) {
    testing::make_test_ca(m_dir->path());
    const LoopbackServer http({{"/ok", {{"body", "plain"}}}}, m_dir->path());
    const LoopbackServer https({{"/ok", {{"body", "safe"}}}}, m_dir->path(), m_dir->path());
    const LoopbackProxy proxy(log(), LoopbackProxy::Password{"ann", "right", "Office"});
    set_desktop_proxy(ManualProxy{"127.0.0.1", proxy.port(), "127.0.0.1", proxy.port(), {}});
    // A fresh ScriptedSource per scheme, so each count of questions starts at zero.
    for (const auto* server : {&http, &https}) {
        SCOPED_TRACE(server->url("/ok"));
        ScriptedSource scripted;
        scripted.answers = {platform::Credentials{"ann", "wrong"},
                            platform::Credentials{"ann", "right"}};
        platform::set_credentials_source(scripted.source());
        const auto response = http_get(get(server->url("/ok")));
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->status, 200);
        ASSERT_EQ(scripted.asked.size(), 2U);
        for (const auto& asked : scripted.asked) {
            EXPECT_EQ(asked.target, platform::AuthTarget::proxy);
            EXPECT_EQ(asked.host, "127.0.0.1");
            EXPECT_EQ(asked.port, proxy.port());
            EXPECT_EQ(asked.realm, "Office");
            EXPECT_EQ(asked.scheme, "Basic");
            EXPECT_TRUE(asked.may_ask);
        }
        EXPECT_FALSE(scripted.asked[0].refused_before);
        // refused_before marks the second question as a retry after the proxy turned down the
        // first answer.
        EXPECT_TRUE(scripted.asked[1].refused_before);
    }
    EXPECT_THAT(logged(), HasSubstr("GET " + http.url("/ok") + " authorized\n"));
    EXPECT_THAT(logged(),
                HasSubstr("CONNECT 127.0.0.1:" + std::to_string(https.port()) + " authorized\n"));
}

// With nothing given, a plain request still yields the proxy's 407 as a response. The TLS request
// never reaches the server, so it comes back as an error of kind proxy_password instead.
TEST_F(HttpProxy, WithoutTheProxysPasswordTheAnswerSaysSo) {
    testing::make_test_ca(m_dir->path());
    const LoopbackServer http({{"/ok", {{"body", "plain"}}}}, m_dir->path());
    const LoopbackServer https({{"/ok", {{"body", "safe"}}}}, m_dir->path(), m_dir->path());
    const LoopbackProxy proxy(log(), LoopbackProxy::Password{"ann", "right", "Office"});
    set_desktop_proxy(ManualProxy{"127.0.0.1", proxy.port(), "127.0.0.1", proxy.port(), {}});
    ScriptedSource scripted; // gives nothing: the user cancelled
    platform::set_credentials_source(scripted.source());

    auto request = get(http.url("/ok"));
    // The source is still consulted, but with may_ask false, so it can only return stored
    // credentials.
    request.may_ask_credentials = false;
    const auto plain = http_get_detailed(request);
    ASSERT_TRUE(plain) << plain.error().text;
    EXPECT_EQ(plain->status, 407);
    const auto safe = http_get_detailed(get(https.url("/ok")));
    ASSERT_FALSE(safe);
    EXPECT_EQ(safe.error().kind, FailureKind::proxy_password);
    EXPECT_THAT(safe.error().text, HasSubstr("Proxy Password Required"));
    // One question per request: the plain one with may_ask off, the TLS one with it on.
    ASSERT_EQ(scripted.asked.size(), 2U);
    EXPECT_FALSE(scripted.asked[0].may_ask);
    EXPECT_TRUE(scripted.asked[1].may_ask);
}

// The realm contains escaped quotes, and each question carries it unescaped. A cancelled prompt
// yields the server's 401 as an ordinary response rather than an error.
TEST_F(HttpProxy, AServersPasswordIsAskedForWithItsRealm) {
    const LoopbackServer server({{"/ok", {{"body", "behind"}}}}, m_dir->path(), {},
                                {"--basic-auth", "bob", "secret", "Team \"chat\""});
    struct Case {
        const char* name;
        std::vector<std::optional<platform::Credentials>> answers;
        long status;
        std::size_t questions;
    };
    const std::vector<Case> cases = {
        {"right at once", {platform::Credentials{"bob", "secret"}}, 200, 1},
        {"wrong, then right",
         {platform::Credentials{"bob", "nope"}, platform::Credentials{"bob", "secret"}},
         200,
         2},
        {"cancelled", {std::nullopt}, 401, 1},
        {"wrong, then cancelled", {platform::Credentials{"bob", "nope"}, std::nullopt}, 401, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource scripted;
        scripted.answers = c.answers;
        platform::set_credentials_source(scripted.source());
        const auto response = http_get(get(server.url("/ok")));
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(response->body, "behind");
        }
        ASSERT_EQ(scripted.asked.size(), c.questions);
        for (std::size_t i = 0; i < scripted.asked.size(); ++i) {
            const auto& asked = scripted.asked[i];
            EXPECT_EQ(asked.target, platform::AuthTarget::server);
            EXPECT_EQ(asked.host, "127.0.0.1");
            EXPECT_EQ(asked.port, server.port());
            EXPECT_EQ(asked.realm, "Team \"chat\"");
            // Every question after the first is a retry after a refused answer.
            EXPECT_EQ(asked.refused_before, i > 0);
        }
    }
}

} // namespace
} // namespace zolvane

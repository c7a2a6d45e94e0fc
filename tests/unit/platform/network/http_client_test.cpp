/*
 * Exercises http_get against two loopback servers, one plain HTTP and one HTTPS with a throw-away
 * CA, both started once for the whole suite. Each test builds a request with get(), adjusts its
 * fields and checks either the response or the error text. Error text has the form "url: Kind:
 * detail", where url is the URL first asked for, so most checks match only that prefix.
 */
#include "../loopback_server.hpp"
#include "platform/network/http_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zolvane {
namespace {

using ::testing::HasSubstr;
using testing::LoopbackServer;
using ::testing::StartsWith;
using testing::TempDir;
using namespace std::chrono_literals;

class HttpClient : public ::testing::Test {
protected:
    // s_http must start before the HTTPS route table is built, because /to-http redirects to
    // s_http's absolute URL and the port is known only once that server runs.
    static void SetUpTestSuite() {
        s_dir = new TempDir();
        testing::make_test_ca(s_dir->path());
        // The /big and /big-unsized routes both serve 2000 bytes, the second with the no_length
        // option, so the body cap is checked on both routes.
        const nlohmann::json routes = {
            {"/ok", {{"body", "hello"}}},
            {"/missing", {{"status", 404}, {"body", "nope"}}},
            {"/empty", {{"status", 204}}},
            {"/redirect", {{"redirect", "/ok"}}},
            {"/r1", {{"redirect", "/r2"}}},
            {"/r2", {{"redirect", "/r3"}}},
            {"/r3", {{"redirect", "/ok"}}},
            {"/loop", {{"redirect", "/loop"}}},
            {"/hang", {{"hang", true}}},
            {"/big", {{"body_size", 2000}}},
            {"/big-unsized", {{"body_size", 2000}, {"no_length", true}}},
            {"/headers", {{"echo_headers", true}}},
        };
        s_http = new LoopbackServer(routes, s_dir->path());
        nlohmann::json tls_routes = routes;
        tls_routes["/to-http"] = {{"redirect", s_http->url("/ok")}};
        tls_routes["/to-https"] = {{"redirect", "/ok"}};
        // Passing s_dir as tls_dir makes this server speak HTTPS with the server.pem and
        // server.key that make_test_ca wrote there.
        s_https = new LoopbackServer(tls_routes, s_dir->path(), s_dir->path());
    }
    // The servers are deleted before s_dir, the folder that holds their route files and
    // certificates.
    static void TearDownTestSuite() {
        delete s_https;
        delete s_http;
        delete s_dir;
    }
    // Only the URL and a 5-second deadline are set; each test changes further fields before
    // calling http_get.
    static HttpRequest get(const std::string& url) {
        HttpRequest request;
        request.url = url;
        request.deadline = 5s;
        return request;
    }
    static std::string ca_file() { return (s_dir->path() / "ca.pem").string(); }

    static inline TempDir* s_dir = nullptr;
    static inline LoopbackServer* s_http = nullptr;
    static inline LoopbackServer* s_https = nullptr;
};

TEST_F(HttpClient, AnyStatusIsAResponse) {
    struct Case {
        const char* path;
        long status;
        const char* body;
    };
    // /nowhere is in neither route table, yet the server's 404 still comes back as a value, like
    // every other status.
    for (const Case& c : {Case{"/ok", 200, "hello"}, Case{"/missing", 404, "nope"},
                          Case{"/empty", 204, ""}, Case{"/nowhere", 404, "not found"}}) {
        SCOPED_TRACE(c.path);
        const auto response = http_get(get(s_http->url(c.path)));
        ASSERT_TRUE(response.has_value()) << response.error();
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->body, c.body);
    }
}

TEST_F(HttpClient, SendsTheGivenHeaders) {
    auto request = get(s_http->url("/headers"));
    request.headers = {{"Accept", "application/json"}, {"X-Test", "one two"}};
    const auto response = http_get(request);
    ASSERT_TRUE(response.has_value()) << response.error();
    const auto headers = nlohmann::json::parse(response->body);
    EXPECT_EQ(headers.value("Accept", ""), "application/json");
    EXPECT_EQ(headers.value("X-Test", ""), "one two");
    // The test never sets User-Agent, so the prefix checked here must come from the client itself.
    EXPECT_THAT(headers.value("User-Agent", ""), StartsWith("zolvane-desktop/"));
}

// /r1 to /r2 to /r3 to /ok takes three redirects. A limit of 3 reaches /ok, while a limit of 2
// fails on the third hop, and the error still names /r1.
TEST_F(HttpClient, FollowsRedirectsUpToTheLimit) {
    auto request = get(s_http->url("/r1"));
    request.max_redirects = 3;
    const auto followed = http_get(request);
    ASSERT_TRUE(followed.has_value()) << followed.error();
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->body, "hello");

    request.max_redirects = 2;
    const auto refused = http_get(request);
    ASSERT_FALSE(refused.has_value());
    EXPECT_THAT(refused.error(), StartsWith(s_http->url("/r1") + ": Too Many Redirects: "));
}

TEST_F(HttpClient, RedirectLoopIsTooManyRedirects) {
    // /loop redirects to itself, so the default redirect limit ends the request instead of letting
    // it loop forever.
    const auto response = http_get(get(s_http->url("/loop")));
    ASSERT_FALSE(response.has_value());
    EXPECT_THAT(response.error(), StartsWith(s_http->url("/loop") + ": Too Many Redirects: "));
}

TEST_F(HttpClient, DeadlineCoversTheWholeExchange) {
    auto request = get(s_http->url("/hang"));
    // /hang never answers; a 300 ms deadline must end the exchange long before the 5 s default.
    request.deadline = 300ms;
    const auto response = http_get(request);
    ASSERT_FALSE(response.has_value());
    EXPECT_THAT(response.error(), StartsWith(s_http->url("/hang") + ": Timed Out: "));
}

TEST_F(HttpClient, BodyLargerThanTheCapFails) {
    for (const char* path : {"/big", "/big-unsized"}) {
        SCOPED_TRACE(path);
        auto request = get(s_http->url(path));
        // The cap is inclusive: a 2000-byte body fits under max_body 2000 and fails under 1999,
        // whether or not the length was declared.
        request.max_body = 2000;
        const auto fits = http_get(request);
        ASSERT_TRUE(fits.has_value()) << fits.error();
        EXPECT_EQ(fits->body.size(), 2000u);

        request.max_body = 1999;
        const auto refused = http_get(request);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(),
                  s_http->url(path) +
                      ": Body Too Large: the response body is larger than 1999 bytes");
    }
}

TEST_F(HttpClient, NoListenerIsConnectionFailed) {
    // closed_loopback_port binds a port and closes it again, so the connection attempt meets no
    // listener.
    const std::string url =
        "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/x";
    const auto response = http_get(get(url));
    ASSERT_FALSE(response.has_value());
    EXPECT_THAT(response.error(), StartsWith(url + ": Connection Failed: "));
}

TEST_F(HttpClient, UnknownHostIsDnsFailed) {
    // Names under the .invalid top-level domain never resolve, so this fails at lookup rather than
    // at connect.
    const std::string url = "http://no-such-host.invalid/x";
    const auto response = http_get(get(url));
    ASSERT_FALSE(response.has_value());
    EXPECT_THAT(response.error(), StartsWith(url + ": Dns Failed: "));
}

TEST_F(HttpClient, HttpsTrustsTheGivenCa) {
    // The redirect from /redirect is relative, so it stays on the HTTPS server, and ca_file is
    // what makes its certificate trusted.
    auto request = get(s_https->url("/redirect"));
    request.ca_file = ca_file();
    const auto response = http_get(request);
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hello");
}

TEST_F(HttpClient, HttpsWithAnUntrustedCertificateIsTlsFailed) {
    // The system's store does not know the test CA.
    const auto response = http_get(get(s_https->url("/ok")));
    ASSERT_FALSE(response.has_value());
    EXPECT_THAT(response.error(), StartsWith(s_https->url("/ok") + ": Tls Failed: "));
    EXPECT_THAT(response.error(), HasSubstr("certificate"));
}

TEST_F(HttpClient, HttpsWithAnotherHostNameIsTlsFailed) {
    // The certificate names 127.0.0.1 only.
    const std::string url = "https://localhost:" + std::to_string(s_https->port()) + "/ok";
    auto request = get(url);
    request.ca_file = ca_file();
    const auto response = http_get(request);
    ASSERT_FALSE(response.has_value());
    EXPECT_THAT(response.error(), StartsWith(url + ": Tls Failed: "));
}

TEST_F(HttpClient, PlainHttpToATlsServerIsAnError) {
    const std::string url = "http://127.0.0.1:" + std::to_string(s_https->port()) + "/ok";
    auto request = get(url);
    // A shorter deadline bounds the wait if the TLS server holds the plain request. Only the URL
    // prefix is checked, because the kind of failure is not pinned down.
    request.deadline = 2s;
    const auto response = http_get(request);
    ASSERT_FALSE(response.has_value());
    EXPECT_THAT(response.error(), StartsWith(url + ": "));
}

TEST_F(HttpClient, HttpsOnlyRefusesPlainHttpAlsoThroughARedirect) {
    auto redirected = get(s_https->url("/to-http"));
    redirected.ca_file = ca_file();
    const auto followed = http_get(redirected);
    ASSERT_TRUE(followed.has_value()) << followed.error();
    EXPECT_EQ(followed->body, "hello");

    // Without https_only, the redirect from HTTPS to plain HTTP was followed above; with it, the
    // same request must fail.
    redirected.https_only = true;
    const auto refused = http_get(redirected);
    ASSERT_FALSE(refused.has_value());
    EXPECT_THAT(refused.error(), StartsWith(s_https->url("/to-http") + ": Network Error: "));
    EXPECT_THAT(refused.error(), HasSubstr("Protocol \"http\""));

    auto plain = get(s_http->url("/ok"));
    plain.https_only = true;
    const auto refused_plain = http_get(plain);
    ASSERT_FALSE(refused_plain.has_value());
    EXPECT_THAT(refused_plain.error(), StartsWith(s_http->url("/ok") + ": Network Error: "));

    // A redirect that stays on HTTPS is still followed under https_only.
    auto secure = get(s_https->url("/to-https"));
    secure.ca_file = ca_file();
    secure.https_only = true;
    const auto kept = http_get(secure);
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_EQ(kept->body, "hello");
}

TEST_F(HttpClient, OtherSchemesAreRefused) {
    // Schemes other than http and https are refused before any file is read.
    const auto response = http_get(get("file:///etc/hostname"));
    ASSERT_FALSE(response.has_value());
    EXPECT_THAT(response.error(), StartsWith("file:///etc/hostname: Network Error: "));
}

TEST_F(HttpClient, RequestsFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<std::string> bodies(8);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // Each thread writes only its own slot of bodies, so no lock is needed. Even slots use the
        // plain server and odd slots the HTTPS one.
        threads.emplace_back([&, i] {
            auto request = get((i % 2 == 0 ? s_http : s_https)->url("/ok"));
            request.ca_file = ca_file();
            const auto response = http_get(request);
            // A failure stores its error text in place of the body, so the comparison below shows
            // why that request failed.
            bodies[i] = response ? response->body : response.error();
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (const auto& body : bodies)
        EXPECT_EQ(body, "hello");
}

} // namespace
} // namespace zolvane

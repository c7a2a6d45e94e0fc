// A pinned certificate in the HTTP client: accepted for its own origin only, and a refused
// certificate handed back for display.
#include "../loopback_server.hpp"
#include "platform/network/http_client.hpp"
#include "platform/network/tls_certificate.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zolvane {
namespace {

using testing::LoopbackServer;
using ::testing::StartsWith;
using testing::TempDir;
using namespace std::chrono_literals;

// Two self-hosted servers with self-signed certificates of their own, a third that shares the
// first one's certificate on another port, and one whose certificate comes from a CA.
class CertificatePin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir();
        for (const char* name : {"first", "second", "ca"})
            std::filesystem::create_directory(s_dir->path() / name);
        testing::make_self_signed(s_dir->path() / "first");
        testing::make_self_signed(s_dir->path() / "second");
        testing::make_test_ca(s_dir->path() / "ca");
        const nlohmann::json routes = {{"/ok", {{"body", "hello"}}}};
        s_first = new LoopbackServer(routes, s_dir->path(), s_dir->path() / "first");
        s_second = new LoopbackServer(routes, s_dir->path(), s_dir->path() / "second");
        s_twin = new LoopbackServer(routes, s_dir->path(), s_dir->path() / "first");
        s_ca = new LoopbackServer(routes, s_dir->path(), s_dir->path() / "ca");
        nlohmann::json to_twin = routes;
        to_twin["/to-twin"] = {{"redirect", s_twin->url("/ok")}};
        s_redirecting = new LoopbackServer(to_twin, s_dir->path(), s_dir->path() / "first");
    }
    static void TearDownTestSuite() {
        for (auto* server : {s_first, s_second, s_twin, s_ca, s_redirecting})
            delete server;
        delete s_dir;
    }

    static std::string der(const char* name) {
        return testing::read_file(s_dir->path() / name / "server.der");
    }
    static std::string fingerprint(const char* name) { return platform::sha256_hex(der(name)); }

    static std::expected<HttpResponse, HttpFailure>
    get(const std::string& url, std::optional<std::string> pin, bool with_ca = false) {
        HttpRequest request;
        request.url = url;
        request.deadline = 10s;
        request.pinned_certificate = std::move(pin);
        if (with_ca)
            request.ca_file = (s_dir->path() / "ca" / "ca.pem").string();
        return http_get_detailed(request);
    }

    static inline TempDir* s_dir = nullptr;
    static inline LoopbackServer* s_first = nullptr;
    static inline LoopbackServer* s_second = nullptr;
    static inline LoopbackServer* s_twin = nullptr;
    static inline LoopbackServer* s_ca = nullptr;
    static inline LoopbackServer* s_redirecting = nullptr;
};

TEST_F(CertificatePin, RefusedCertificateIsHandedBack) {
    const auto response = get(s_first->url("/ok"), std::nullopt);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, FailureKind::tls);
    EXPECT_THAT(response.error().text, StartsWith(s_first->url("/ok") + ": Tls Failed: "));
    EXPECT_EQ(response.error().refused_certificate, der("first"));
}

TEST_F(CertificatePin, PinnedCertificateIsAcceptedForItsOrigin) {
    const auto response = get(s_first->url("/ok"), fingerprint("first"));
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hello");
}

TEST_F(CertificatePin, AnotherCertificateIsNotTrustedByThePin) {
    const auto response = get(s_second->url("/ok"), fingerprint("first"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, FailureKind::tls);
    EXPECT_EQ(response.error().refused_certificate, der("second"));
}

TEST_F(CertificatePin, ThePinHoldsForTheRequestsOwnOriginOnly) {
    // Pinned for the origin asked; a redirect to another origin (the same certificate on
    // another port) gets no pin, and what that origin presented is not handed back as the
    // asked origin's certificate.
    ASSERT_TRUE(get(s_redirecting->url("/ok"), fingerprint("first")));
    const auto redirected = get(s_redirecting->url("/to-twin"), fingerprint("first"));
    ASSERT_FALSE(redirected);
    EXPECT_EQ(redirected.error().kind, FailureKind::tls);
    EXPECT_TRUE(redirected.error().refused_certificate.empty());
    // The twin itself, asked with the pin, is what the caller pinned it for.
    EXPECT_TRUE(get(s_twin->url("/ok"), fingerprint("first")));
}

TEST_F(CertificatePin, TrustedCertificatesStillNeedTheirName) {
    // A pin elsewhere changes nothing for a certificate the trusted store vouches for.
    const auto trusted = get(s_ca->url("/ok"), fingerprint("first"), true);
    ASSERT_TRUE(trusted) << trusted.error().text;
    const std::string by_name = "https://localhost:" + std::to_string(s_ca->port()) + "/ok";
    for (const auto& pin : {std::optional<std::string>(), std::optional(fingerprint("first"))}) {
        const auto wrong_name = get(by_name, pin, true);
        ASSERT_FALSE(wrong_name);
        EXPECT_EQ(wrong_name.error().kind, FailureKind::tls);
    }
}

TEST_F(CertificatePin, FailuresAreToldApart) {
    const auto unresolved = get("https://no-such-host.invalid/ok", std::nullopt);
    ASSERT_FALSE(unresolved);
    EXPECT_EQ(unresolved.error().kind, FailureKind::unresolved);
    std::string closed;
    {
        LoopbackServer gone(nlohmann::json::object(), s_dir->path());
        closed = gone.url("/ok");
    }
    const auto refused = get(closed, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, FailureKind::refused);
}

// Behind an HTTPS proxy: the pin and the server-name check are for the server's certificate; the
// proxy's gets the usual checks and is never handed back as the server's.
TEST_F(CertificatePin, BehindAnHttpsProxy) {
    struct Case {
        const char* name;
        const char* proxy_certificate; // "ca": trusted through the test CA; else self-signed
        LoopbackServer* server;
        std::optional<std::string> pin;
        bool reached;
        std::string refused; // DER bytes handed back
    };
    const std::vector<Case> cases = {
        {"pinned server, trusted proxy", "ca", s_first, fingerprint("first"), true, ""},
        {"unpinned server, trusted proxy", "ca", s_first, std::nullopt, false, der("first")},
        {"CA-signed server, trusted proxy", "ca", s_ca, std::nullopt, true, ""},
        {"another server's pin, trusted proxy", "ca", s_second, fingerprint("first"), false,
         der("second")},
        {"pinned server, untrusted proxy", "second", s_first, fingerprint("first"), false, ""},
        // The proxy presents the very certificate pinned for the server: still the proxy's.
        {"proxy presenting the pinned certificate", "second", s_first, fingerprint("second"), false,
         ""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const auto log = s_dir->path() / (std::string(each.name) + ".log");
        testing::LoopbackHttpsProxy proxy(s_dir->path() / each.proxy_certificate, log);
        testing::ScopedEnv via_proxy("https_proxy", proxy.url());
        testing::ScopedEnv no_exceptions("no_proxy", "");
        const auto response = get(each.server->url("/ok"), each.pin, true);
        EXPECT_EQ(response.has_value(), each.reached) << (response ? "" : response.error().text);
        if (!response) {
            EXPECT_EQ(response.error().kind, FailureKind::tls);
            EXPECT_EQ(response.error().refused_certificate, each.refused);
        } else {
            EXPECT_EQ(response->body, "hello");
        }
        // It went through the proxy (or tried to).
        if (std::string(each.proxy_certificate) == "ca") {
            EXPECT_EQ(testing::read_file(log),
                      "127.0.0.1:" + std::to_string(each.server->port()) + "\n");
        }
    }
}

TEST(CertificateDetails, ReadFromTheDerBytes) {
    TempDir dir;
    testing::make_self_signed(dir.path());
    const std::string der = testing::read_file(dir.path() / "server.der");
    const auto details = platform::describe_certificate(der);
    ASSERT_TRUE(details) << details.error();
    EXPECT_THAT(details->subject, ::testing::HasSubstr("CN=127.0.0.1"));
    EXPECT_THAT(details->subject, ::testing::HasSubstr("O=Self-hosted test server"));
    EXPECT_EQ(details->issuer, details->subject);
    EXPECT_THAT(details->not_before, ::testing::MatchesRegex("20[0-9-]+ [0-9:]+ UTC"));
    EXPECT_THAT(details->not_after, ::testing::MatchesRegex("20[0-9-]+ [0-9:]+ UTC"));
    EXPECT_LT(details->not_before, details->not_after);
    EXPECT_EQ(details->sha256, platform::sha256_hex(der));
    EXPECT_EQ(details->sha256.size(), 64U);
    EXPECT_FALSE(platform::describe_certificate("not a certificate"));
    // Through base64 and back, as the state file keeps it.
    EXPECT_EQ(platform::from_base64(platform::to_base64(der)), der);
}

} // namespace
} // namespace zolvane

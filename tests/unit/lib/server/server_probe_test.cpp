#include "../../platform/loopback_server.hpp"
#include "lib/server/server_probe.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace zolvane {
namespace {

using testing::LoopbackServer;
using ::testing::StartsWith;
using testing::TempDir;
using namespace std::chrono_literals;

const char* const probe_path = "/.well-known/zolvane.json";

// "http(s)://127.0.0.1:<port>"
std::string origin_of(const LoopbackServer& server) {
    return server.url("");
}

class ServerProbe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir();
        testing::make_test_ca(s_dir->path());
    }
    static void TearDownTestSuite() { delete s_dir; }

    // A server whose probe path answers with `route`.
    static std::unique_ptr<LoopbackServer> serve(const nlohmann::json& route, bool tls = false) {
        return serve_routes({{probe_path, route}}, tls);
    }
    static std::unique_ptr<LoopbackServer> serve_routes(const nlohmann::json& routes,
                                                        bool tls = false) {
        return std::make_unique<LoopbackServer>(routes, s_dir->path(),
                                                tls ? s_dir->path() : std::filesystem::path{});
    }
    static ProbeOptions quick() {
        ProbeOptions options;
        options.deadline = 5s;
        return options;
    }
    static ProbeOptions trusting_test_ca() {
        ProbeOptions options = quick();
        options.ca_file = (s_dir->path() / "ca.pem").string();
        return options;
    }
    // The text of a probe that got no HTTP answer, up to the client's detail.
    static std::string unreachable(const std::string& origin, const char* kind) {
        return origin + ": " + origin + probe_path + ": " + kind;
    }

    static inline TempDir* s_dir = nullptr;
};

struct AnswerCase {
    const char* name;
    nlohmann::json route;
    bool accepted;
    std::string text; // the display name, or the rejection with "{origin}" for the origin
};

class ProbeAnswer : public ServerProbe, public ::testing::WithParamInterface<AnswerCase> {};

std::string with_origin(std::string text, const std::string& origin) {
    const std::string mark = "{origin}";
    if (const auto at = text.find(mark); at != std::string::npos)
        text.replace(at, mark.size(), origin);
    return text;
}

TEST_P(ProbeAnswer, OverHttp) {
    const auto server = serve(GetParam().route);
    const std::string origin = origin_of(*server);
    const auto probed = probe_server(origin, quick());
    ASSERT_EQ(probed.has_value(), GetParam().accepted) << (probed ? *probed : probed.error());
    EXPECT_EQ(probed ? *probed : probed.error(), with_origin(GetParam().text, origin));
}

TEST_P(ProbeAnswer, OverHttpsWithTheTestCa) {
    const auto server = serve(GetParam().route, true);
    const std::string origin = origin_of(*server);
    ASSERT_THAT(origin, StartsWith("https://"));
    const auto probed = probe_server(origin, trusting_test_ca());
    ASSERT_EQ(probed.has_value(), GetParam().accepted) << (probed ? *probed : probed.error());
    EXPECT_EQ(probed ? *probed : probed.error(), with_origin(GetParam().text, origin));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProbeAnswer,
    ::testing::Values(
        AnswerCase{
            "named", {{"body", R"({"service":"zolvane","name":"Team chat"})"}}, true, "Team chat"},
        AnswerCase{"no_name", {{"body", R"({"service":"zolvane"})"}}, true, "Zolvane"},
        AnswerCase{"empty_name", {{"body", R"({"service":"zolvane","name":""})"}}, true, ""},
        AnswerCase{"name_not_a_string",
                   {{"body", R"({"service":"zolvane","name":false})"}},
                   true,
                   "Zolvane"},
        AnswerCase{"not_found",
                   {{"status", 404}, {"body", R"({"service":"zolvane"})"}},
                   false,
                   "{origin} answers, but is not a Zolvane server."},
        AnswerCase{
            "server_error", {{"status", 500}, {"body", "oops"}}, false, "{origin} answered 500."},
        AnswerCase{"forbidden", {{"status", 403}}, false, "{origin} answered 403."},
        AnswerCase{"not_json",
                   {{"body", "<!doctype html><title>Chat</title>"}},
                   false,
                   "{origin} is not a Zolvane server."},
        AnswerCase{"json_array",
                   {{"body", R"([{"service":"zolvane"}])"}},
                   false,
                   "{origin} is not a Zolvane server."},
        AnswerCase{"wrong_service",
                   {{"body", R"({"service":"other","name":"x"})"}},
                   false,
                   "{origin} is not a Zolvane server."},
        AnswerCase{"empty_body", {{"status", 200}}, false, "{origin} is not a Zolvane server."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerProbe, FollowsARedirectToAValidDocument) {
    const auto server = serve_routes({
        {probe_path, {{"redirect", "/moved/zolvane.json"}}},
        {"/moved/zolvane.json", {{"body", R"({"service":"zolvane","name":"Moved"})"}}},
    });
    const auto probed = probe_server(origin_of(*server), quick());
    ASSERT_TRUE(probed) << probed.error();
    EXPECT_EQ(*probed, "Moved");
}

TEST_F(ServerProbe, FollowsARedirectToAnotherOrigin) {
    const auto target = serve({{"body", R"({"service":"zolvane","name":"Elsewhere"})"}}, true);
    const auto server = serve({{"redirect", target->url(probe_path)}});
    const auto probed = probe_server(origin_of(*server), trusting_test_ca());
    ASSERT_TRUE(probed) << probed.error();
    EXPECT_EQ(*probed, "Elsewhere");
}

TEST_F(ServerProbe, JudgesTheAnswerAtTheEndOfTheRedirects) {
    const auto server = serve_routes({
        {probe_path, {{"redirect", "/gone"}}},
        {"/gone", {{"status", 410}}},
    });
    const std::string origin = origin_of(*server);
    const auto probed = probe_server(origin, quick());
    ASSERT_FALSE(probed);
    EXPECT_EQ(probed.error(), origin + " answered 410.");
}

TEST_F(ServerProbe, RedirectLoopIsNoAnswer) {
    const auto server = serve({{"redirect", probe_path}});
    const std::string origin = origin_of(*server);
    const auto probed = probe_server(origin, quick());
    ASSERT_FALSE(probed);
    EXPECT_THAT(probed.error(),
                StartsWith("Could not reach " + unreachable(origin, "Too Many Redirects")));
}

TEST_F(ServerProbe, ServerThatNeverAnswersEndsAtTheDeadline) {
    const auto server = serve({{"hang", true}});
    const std::string origin = origin_of(*server);
    ProbeOptions options;
    options.deadline = 300ms;
    const auto probed = probe_server(origin, options);
    ASSERT_FALSE(probed);
    EXPECT_THAT(probed.error(), StartsWith("Could not reach " + unreachable(origin, "Timed Out")));
}

TEST_F(ServerProbe, NobodyListeningIsNoAnswer) {
    std::string origin;
    {
        const auto server = serve({{"body", R"({"service":"zolvane"})"}});
        origin = origin_of(*server);
    } // the server has ended: its port is closed now
    const auto probed = probe_server(origin, quick());
    ASSERT_FALSE(probed);
    EXPECT_THAT(probed.error(),
                StartsWith("Could not reach " + unreachable(origin, "Connection Failed")));
}

TEST_F(ServerProbe, CertificateOfAnUnknownAuthorityIsRefused) {
    const auto server = serve({{"body", R"({"service":"zolvane"})"}}, true);
    const std::string origin = origin_of(*server);
    const auto probed = probe_server(origin, quick()); // the system's store only
    ASSERT_FALSE(probed);
    EXPECT_THAT(probed.error(), StartsWith("Could not reach " + unreachable(origin, "Tls Failed")));
}

TEST_F(ServerProbe, SelfSignedCertificateIsRefused) {
    const TempDir tls;
    ASSERT_TRUE(testing::run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                      "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                                      (tls.path() / "server.key").string(), "-out",
                                      (tls.path() / "server.pem").string(), "-days", "2", "-subj",
                                      "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}));
    const LoopbackServer server({{probe_path, {{"body", R"({"service":"zolvane"})"}}}},
                                s_dir->path(), tls.path());
    const std::string origin = origin_of(server);
    const auto probed = probe_server(origin, trusting_test_ca());
    ASSERT_FALSE(probed);
    EXPECT_THAT(probed.error(), StartsWith("Could not reach " + unreachable(origin, "Tls Failed")));
}

TEST_F(ServerProbe, HttpsWithTheTestCaIsAccepted) {
    const auto server = serve({{"body", R"({"service":"zolvane","name":"Secure"})"}}, true);
    const auto probed = probe_server(origin_of(*server), trusting_test_ca());
    ASSERT_TRUE(probed) << probed.error();
    EXPECT_EQ(*probed, "Secure");
}

} // namespace
} // namespace zolvane

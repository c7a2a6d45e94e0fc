#pragma once
// A running window against loopback HTTP(S) servers, for the unreachable-server page and the
// certificates of self-hosted servers: servers, self-signed certificates, the page's state and
// the state file's pins.
#include "../unit/platform/loopback_server.hpp"
#include "app_fixture.hpp"
#include "core/server/certificate_pins.hpp"
#include "core/settings/settings_store.hpp"
#include "lib/server/reachability.hpp"
#include "lib/server/server_choice.hpp"
#include "lib/window/main_window.hpp"
#include "platform/network/tls_certificate.hpp"

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zolvane::test {

using zolvane::testing::LoopbackServer;
using namespace std::chrono_literals;

inline const char* const probe_path = "/.well-known/zolvane.json";
inline const char* const unreachable_url = "zolvane://app.invalid/unreachable.html";
inline const char* const server_page = "<!doctype html><title>chat</title><p id=chat>chat</p>";

class Reachability : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        m_files = std::make_unique<zolvane::testing::TempDir>();
        ProbeOptions options;
        options.deadline = 20s; // a hanging probe stays in flight while the test looks
        override_probe_options(options);
    }
    void TearDown() override { override_probe_options({}); }

    std::filesystem::path files() const { return m_files->path(); }

    std::unique_ptr<LoopbackServer> serve(const nlohmann::json& routes,
                                          const std::filesystem::path& tls_dir = {},
                                          std::vector<std::string> extra = {}) {
        return std::make_unique<LoopbackServer>(routes, files(), tls_dir, extra);
    }

    // A folder holding a new self-signed certificate for 127.0.0.1.
    std::filesystem::path self_signed(const std::string& name) {
        const auto dir = files() / name;
        std::filesystem::create_directory(dir);
        zolvane::testing::make_self_signed(dir);
        return dir;
    }
    static std::string shown_fingerprint(const std::filesystem::path& dir) {
        return display_fingerprint(
            platform::sha256_hex(zolvane::testing::read_file(dir / "server.der")));
    }
    static std::string fingerprint(const std::filesystem::path& dir) {
        return platform::sha256_hex(zolvane::testing::read_file(dir / "server.der"));
    }

    // As wait_for_load, with room for a busy machine and a retry or two.
    bool wait_for_page(const std::string& uri) {
        return wait_until(
            [&] {
                const char* current = webkit_web_view_get_uri(content());
                return current && uri == current && !webkit_web_view_is_loading(content());
            },
            60s);
    }

    std::string content_uri() {
        const char* uri = webkit_web_view_get_uri(content());
        return uri ? uri : "";
    }

    nlohmann::json state() { return invoke(titlebar(), "server_reachability", "{}")["value"]; }

    // The state file's "certificates", or null.
    nlohmann::json saved_pins() {
        const auto text = read_file(*settings_directory() / "state.json");
        const auto json = nlohmann::json::parse(text, nullptr, false);
        return json.is_object() && json.contains("certificates") ? json["certificates"]
                                                                 : nlohmann::json();
    }

    // Puts `pins` under "certificates" in the state file, before start().
    void write_pins(const nlohmann::json& pins) {
        auto directory = settings_directory();
        ASSERT_TRUE(directory) << directory.error();
        std::filesystem::create_directories(*directory);
        zolvane::testing::write_file(*directory / "state.json",
                                     nlohmann::json{{"certificates", pins}}.dump());
    }
    // The state file's entry pinning the certificate of `dir` (without a date when empty).
    static nlohmann::json pin_entry(const std::filesystem::path& dir,
                                    const std::string& trusted_at = "") {
        const auto der = zolvane::testing::read_file(dir / "server.der");
        nlohmann::json entry = {{"sha256", platform::sha256_hex(der)},
                                {"der", platform::to_base64(der)}};
        if (!trusted_at.empty())
            entry["trusted_at"] = trusted_at;
        return entry;
    }

    // Waits until the script `condition` (a JS expression) holds in the content view.
    bool page_shows(const std::string& condition) {
        return wait_until(
            [&] {
                const auto result = run_script(content(), "return Boolean(" + condition + ");");
                return result.ok && result.json == "{\"ok\":true,\"value\":true}";
            },
            30s);
    }

    static long count_lines(const std::filesystem::path& log, const std::string& line) {
        std::istringstream lines(read_file(log));
        long count = 0;
        for (std::string each; std::getline(lines, each);)
            count += each == line;
        return count;
    }

    std::unique_ptr<zolvane::testing::TempDir> m_files;
};

} // namespace zolvane::test

// Certificates of self-hosted servers in the running window, against loopback HTTPS servers:
// an offer lives only as long as the failure it came with, a changed certificate is announced
// and never re-trusted in one click, a pin holds for its own origin only in the view too, and
// the settings page lists pins and removes them.
#include "lib/server/server_probe.hpp"
#include "platform/web/navigation_hooks.hpp"
#include "platform/window/shell.hpp"
#include "reachability_fixture.hpp"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace zolvane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

const char* const first_run_url = "zolvane://app.invalid/index.html";
const nlohmann::json probe_ok = {{"body", R"({"service":"zolvane"})"}};

class CertificateTrust : public Reachability {
protected:
    // The base setup runs first so that files() exists. The CA directory must hold ca.pem before
    // override_probe_options points ca_file at it. From then on the probe accepts servers signed
    // by this CA and still refuses self-signed ones. Each probe gets up to 20s.
    void SetUp() override {
        Reachability::SetUp();
        m_ca = files() / "ca";
        std::filesystem::create_directory(m_ca);
        zolvane::testing::make_test_ca(m_ca);
        ProbeOptions options;
        options.deadline = 20s;
        options.ca_file = (m_ca / "ca.pem").string();
        override_probe_options(options);
    }

    // The view trusts the CA-signed server as the probe does, as the system would: an
    // exception that is not ours.
    void before_views() override {
        // This reads server.der from the CA directory made in SetUp, so it depends on SetUp having
        // run first.
        auto certificate =
            platform::certificate_from_der(zolvane::testing::read_file(m_ca / "server.der"));
        // A failed ASSERT_TRUE returns from before_views early, and the view then gets no
        // exception for the CA-signed certificate.
        ASSERT_TRUE(certificate) << certificate.error();
        // The allowance names only the host, not a port, so it applies to the certificate on any
        // port of 127.0.0.1.
        webkit_web_context_allow_tls_certificate_for_host(platform::Shell::get().web().context(),
                                                          certificate->get(), "127.0.0.1");
    }

    // What answers on `port` now: nothing, a self-signed server, a proxy saying 502, or the
    // server with a certificate the system (here: the test CA) vouches for.
    enum class Answer { down, self_signed, gateway, verified };
    // The old server is reset before a new one is served, so it frees the port before the
    // replacement binds the same one. Answer::down just leaves the port empty. Every variant uses
    // the caller's port, so the origin the app knows stays the same from one switch to the next.
    void answer_on(const std::string& port, Answer answer) {
        m_server.reset();
        const nlohmann::json page = {{"body", server_page}};
        switch (answer) {
        case Answer::down:
            return;
        case Answer::self_signed:
            // This serves the certificate in m_self_signed, so a test must set that path before
            // asking for Answer::self_signed.
            m_server =
                serve({{probe_path, probe_ok}, {"/", page}}, m_self_signed, {"--port", port});
            return;
        case Answer::gateway:
            // The gateway is signed by the test CA, so the TLS handshake passes and the only
            // failure left is the 502 status. Both the probe route and "/" return it.
            m_server = serve({{probe_path, {{"status", 502}}}, {"/", {{"status", 502}}}}, m_ca,
                             {"--port", port});
            return;
        case Answer::verified:
            m_server = serve({{probe_path, probe_ok}, {"/", page}}, m_ca, {"--port", port});
            return;
        }
    }

    // This asks the titlebar for the certificate currently offered for origin and returns the
    // reply's "value". The tests expect null when nothing is offered, and otherwise an object
    // carrying at least "sha256".
    nlohmann::json offered(const std::string& origin) {
        return invoke(titlebar(), "server_certificate",
                      "{address: " + nlohmann::json(origin).dump() + "}")["value"];
    }

    // extra is pasted verbatim after the sha256 field, inside the object literal, so it must start
    // with a comma to keep the literal valid. The whole reply is returned; the tests read its "ok"
    // and "error" members.
    nlohmann::json trust(const std::string& origin, const std::string& fingerprint,
                         const std::string& extra = "") {
        return invoke(titlebar(), "trust_certificate",
                      "{origin: " + nlohmann::json(origin).dump() +
                          ", sha256: " + nlohmann::json(fingerprint).dump() + extra + "}");
    }

    // Starts the next attempt of the unreachable page and waits for its outcome.
    void attempt_again() {
        // This waits for any running attempt to finish, so the retry starts a new attempt instead
        // of being absorbed by one in flight. The counter check then proves that exactly one
        // attempt began.
        ASSERT_TRUE(wait_until([&] { return state()["trying"] == false; }, 60s));
        const unsigned before = reachability_attempts_started();
        retry_server_now(*m_app);
        ASSERT_EQ(reachability_attempts_started(), before + 1);
        // The outcome is either that the view left the unreachable page ("active" false) or that
        // the attempt ended without leaving it ("trying" false).
        ASSERT_TRUE(wait_until(
            [&] { return state()["active"] == false || state()["trying"] == false; }, 60s));
    }

    // The id is dumped as a JSON string so it lands in the script as a quoted JavaScript literal.
    std::string element_text(const std::string& id) {
        return script(content(), "return document.getElementById(" + nlohmann::json(id).dump() +
                                     ").textContent;")["value"]
            .get<std::string>();
    }

    std::filesystem::path m_ca;
    std::filesystem::path m_self_signed;
    // This is the one server that answer_on swaps out on the shared port. Replacing or destroying
    // it stops the previous server.
    std::unique_ptr<LoopbackServer> m_server;
};

TEST_F(CertificateTrust, TheFirstRunPageOffersACertificateOnlyWithItsFailure) {
    m_self_signed = self_signed("self-signed");
    // The port is only reserved by number here. The origin is fixed before any server runs, so
    // every answer_on call and every submit refers to the same origin.
    const std::string port = std::to_string(zolvane::testing::closed_loopback_port());
    const std::string origin = "https://127.0.0.1:" + port;
    start();
    // Clearing server-hint first makes the later page_shows wait for the hint of this submit, not
    // match text left over from the previous one.
    const auto submit = [&] {
        script(content(), "document.getElementById('server-hint').textContent = ''; "
                          "document.getElementById('address').value = " +
                              nlohmann::json(origin).dump() +
                              "; document.getElementById('server-form').requestSubmit(); "
                              "return 1;");
    };
    // Every case starts from a fresh self-signed offer and then changes what answers. This shows
    // that the offer disappears whether the next failure differs or the server becomes verified.
    const struct {
        const char* name;
        Answer then;
    } cases[] = {{"server down", Answer::down},
                 {"a proxy's 502", Answer::gateway},
                 {"verified by the system", Answer::verified}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        answer_on(port, Answer::self_signed);
        submit();
        ASSERT_TRUE(page_shows("!document.getElementById('server-certificate').hidden"));
        // The offer carries the display form from shown_fingerprint. trust, however, is called
        // with the plain form from fingerprint.
        EXPECT_EQ(offered(origin)["sha256"], shown_fingerprint(m_self_signed));

        answer_on(port, each.then);
        submit();
        if (each.then == Answer::verified) {
            // The address is chosen; nothing of the refused certificate stays on offer.
            ASSERT_TRUE(wait_for_page(origin + "/")) << content_uri();
        } else {
            ASSERT_TRUE(page_shows(
                "document.getElementById('server-hint').className.includes('is-error') && "
                "document.getElementById('server-hint').textContent !== ''"));
            EXPECT_TRUE(page_shows("document.getElementById('server-certificate').hidden"));
        }
        // In all three cases the old offer must be gone. Trusting its fingerprint afterwards is
        // refused with a message naming the origin.
        EXPECT_TRUE(offered(origin).is_null()) << offered(origin);
        const auto refused = trust(origin, fingerprint(m_self_signed));
        EXPECT_EQ(refused["error"], "There is no certificate from " + origin + " to trust.");
    }
    // None of the refused trust calls may have written a pin.
    EXPECT_TRUE(saved_pins().is_null());
}

TEST_F(CertificateTrust, TheUnreachablePageOffersACertificateOnlyWithItsFailure) {
    m_self_signed = self_signed("self-signed");
    const std::string port = std::to_string(zolvane::testing::closed_loopback_port());
    const std::string origin = "https://127.0.0.1:" + port;
    // The server answers self-signed before start, so the very first attempt fails with "tls" and
    // the certificate box is shown.
    answer_on(port, Answer::self_signed);
    Settings settings;
    settings.server = origin;
    start(settings);
    ASSERT_TRUE(wait_for_page(unreachable_url)) << content_uri();
    ASSERT_TRUE(page_shows("!document.getElementById('certificate').hidden"));

    // self_signed comes once after a refusal and once after a gateway error. This shows that the
    // offer comes back with each TLS failure and is cleared by every other outcome. The verified
    // case ends the sequence on the server page.
    const struct {
        Answer then;
        const char* failure;
    } cases[] = {{Answer::down, "refused"},
                 {Answer::self_signed, "tls"},
                 {Answer::gateway, "gateway"},
                 {Answer::self_signed, "tls"},
                 {Answer::verified, nullptr}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.failure ? each.failure : "verified");
        answer_on(port, each.then);
        attempt_again();
        if (!each.failure) {
            ASSERT_TRUE(wait_for_page(origin + "/")) << content_uri();
            EXPECT_TRUE(offered(origin).is_null());
            continue;
        }
        ASSERT_EQ(state()["failure"], each.failure) << state();
        if (each.then == Answer::self_signed) {
            EXPECT_EQ(state()["certificate"]["sha256"], shown_fingerprint(m_self_signed));
            EXPECT_TRUE(page_shows("!document.getElementById('certificate').hidden"));
        } else {
            EXPECT_TRUE(state()["certificate"].is_null()) << state();
            EXPECT_TRUE(page_shows("document.getElementById('certificate').hidden"));
            // A certificate that was offered earlier cannot be trusted while the current failure
            // carries none. The reply is "ok" false.
            EXPECT_EQ(trust(origin, fingerprint(m_self_signed))["ok"], false);
        }
    }
    EXPECT_TRUE(saved_pins().is_null());
}

TEST_F(CertificateTrust, AChangedCertificateIsAnnouncedAndNeverTrustedInOneClick) {
    const auto old_dir = self_signed("old");
    m_self_signed = self_signed("new");
    const std::string port = std::to_string(zolvane::testing::closed_loopback_port());
    const std::string origin = "https://127.0.0.1:" + port;
    const std::string warning = "The certificate of 127.0.0.1:" + port +
                                " has changed since you trusted it. Someone may be intercepting "
                                "the connection.";
    // The saved pin is for the old certificate while the server presents the new one, so the first
    // attempt meets a mismatch rather than a plain unknown certificate.
    write_pins({{origin, pin_entry(old_dir, "2026-12-01T10:00:00Z")}});
    answer_on(port, Answer::self_signed);
    Settings settings;
    settings.server = origin;
    start(settings);
    ASSERT_TRUE(wait_for_page(unreachable_url)) << content_uri();
    ASSERT_TRUE(wait_until([&] { return state()["certificate"].is_object(); }, 60s));
    const auto certificate = state()["certificate"];
    EXPECT_EQ(certificate["changed"], true);
    EXPECT_EQ(certificate["pinned_sha256"], shown_fingerprint(old_dir));
    EXPECT_EQ(certificate["sha256"], shown_fingerprint(m_self_signed));
    // The stored ISO timestamp is shown without seconds and with a " UTC" suffix.
    EXPECT_EQ(certificate["pinned_at"], "2026-12-01 10:00 UTC");

    // Both pages say it plainly, show both fingerprints, and keep trusting it a separate step:
    // a box to tick first, and a button that is not the page's primary one.
    const struct {
        const char* page;
        const char* box;
    } pages[] = {{"unreachable", "certificate"}, {"first-run", "server-certificate"}};
    // The unreachable page is checked first because the view is already on it. The first-run page
    // is reached through the 'choose' button and must resubmit the same origin to get its own
    // offer.
    for (const auto& each : pages) {
        SCOPED_TRACE(each.page);
        const std::string box = each.box;
        if (std::string(each.page) == "first-run") {
            script(content(), "document.getElementById('choose').click(); return 1;");
            ASSERT_TRUE(wait_for_page(first_run_url)) << content_uri();
            script(content(),
                   "document.getElementById('address').value = " + nlohmann::json(origin).dump() +
                       "; document.getElementById('server-form').requestSubmit(); "
                       "return 1;");
        } else {
            EXPECT_TRUE(page_shows("document.getElementById('reason').textContent === " +
                                   nlohmann::json(warning).dump()));
        }
        ASSERT_TRUE(page_shows("!document.getElementById('" + box + "').hidden"));
        const std::string shown = element_text(box);
        EXPECT_THAT(shown, HasSubstr(warning));
        EXPECT_THAT(shown, HasSubstr(shown_fingerprint(old_dir)));
        EXPECT_THAT(shown, HasSubstr(shown_fingerprint(m_self_signed)));
        EXPECT_THAT(shown, HasSubstr("Trust the new certificate"));
        EXPECT_THAT(shown, Not(HasSubstr("Trust this certificate")));
        // The trust button and the confirmation box are found by the box id plus "-trust" and
        // "-confirm". The page must follow that naming for both boxes.
        const auto button = script(content(), "const b = document.getElementById('" + box +
                                                  "-trust'); return {primary: "
                                                  "b.classList.contains('btn--primary'), "
                                                  "disabled: b.disabled, focused: "
                                                  "document.activeElement === b, confirmed: "
                                                  "document.getElementById('" +
                                                  box + "-confirm').checked};")["value"];
        EXPECT_EQ(button,
                  nlohmann::ordered_json::parse(
                      R"({"primary":false,"disabled":true,"focused":false,"confirmed":false})"));
    }

    // The one-click command of the unchanged case does not replace a pin.
    const auto one_click = trust(origin, fingerprint(m_self_signed));
    EXPECT_EQ(one_click["ok"], false);
    EXPECT_EQ(one_click["error"], warning);
    EXPECT_EQ(saved_pins()[origin]["sha256"], fingerprint(old_dir));

    // Ticked and clicked: the new certificate is trusted, and the server shown.
    script(content(), "document.getElementById('server-certificate-confirm').click(); "
                      "document.getElementById('server-certificate-trust').click(); return 1;");
    ASSERT_TRUE(wait_for_page(origin + "/")) << content_uri();
    EXPECT_EQ(saved_pins()[origin]["sha256"], fingerprint(m_self_signed));
    // trusted_at is rewritten with the moment of this trust in ISO form, replacing the stored one.
    EXPECT_THAT(saved_pins()[origin]["trusted_at"].get<std::string>(),
                MatchesRegex("20[0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9:]+Z"));
}

TEST_F(CertificateTrust, APinHoldsForItsOwnOriginOnlyInTheView) {
    m_self_signed = self_signed("shared");
    const nlohmann::json routes = {{probe_path, probe_ok}, {"/", {{"body", server_page}}}};
    // serve without a port picks a free one. The two servers differ only in port, so any
    // acceptance on the second would have to come from a host-wide rule rather than the pin.
    const auto pinned = serve(routes, m_self_signed);
    // The same certificate on another port of the same host.
    const auto other_port = serve(routes, m_self_signed);
    // The pin is keyed by the first server's origin as url("") gives it, the same form
    // settings.server uses below.
    write_pins({{pinned->url(""), pin_entry(m_self_signed, "2026-12-01T10:00:00Z")}});
    Settings settings;
    settings.server = other_port->url("");
    start(settings);
    // The engine's exception is for the host; the view still refuses the page of that port.
    ASSERT_TRUE(wait_for_page(unreachable_url)) << content_uri();
    ASSERT_TRUE(wait_until([&] { return state()["certificate"].is_object(); }, 60s));
    EXPECT_EQ(state()["failure"], "tls");
    EXPECT_EQ(state()["certificate"]["sha256"], shown_fingerprint(m_self_signed));
    EXPECT_EQ(state()["certificate"]["origin"], other_port->url(""));
    EXPECT_EQ(state()["certificate"]["changed"], false);

    // Trusted for that port too, it is shown there as well.
    ASSERT_EQ(trust(other_port->url(""), fingerprint(m_self_signed))["ok"], true);
    ASSERT_TRUE(wait_for_page(other_port->url("/"))) << content_uri();
    EXPECT_TRUE(page_shows("document.getElementById('chat') !== null"));
}

TEST_F(CertificateTrust, TheSettingsPageListsPinsAndRemovesThemAtOnce) {
    m_self_signed = self_signed("server");
    const auto gone_dir = self_signed("gone");
    const auto server =
        serve({{probe_path, probe_ok}, {"/", {{"body", server_page}}}}, m_self_signed);
    const std::string origin = server->url("");
    // Nothing listens on port 1. This pin belongs to no saved server and is written without a
    // date, so its row must read "Date unknown".
    const std::string no_longer_saved = "https://127.0.0.1:1";
    write_pins({{origin, pin_entry(m_self_signed, "2026-12-01T10:00:00Z")},
                {no_longer_saved, pin_entry(gone_dir)}});
    Settings settings;
    settings.server = origin;
    start(settings);
    // Only the pin lets the app reach this self-signed server at start.
    ASSERT_TRUE(wait_for_page(server->url("/"))) << content_uri();

    // The first-run page is loaded directly because it carries the certificates section. On
    // failure the raw list_certificates reply is printed.
    platform::load_by_program(content(), first_run_url);
    ASSERT_TRUE(wait_for_page(first_run_url));
    ASSERT_TRUE(page_shows("document.querySelectorAll('#certificates li').length === 2"))
        << invoke(content(), "list_certificates", "{}");
    EXPECT_TRUE(page_shows("!document.getElementById('certificates-section').hidden"));
    const auto rows = script(content(), "return [...document.querySelectorAll('#certificates "
                                        "li')].map((row) => row.textContent);")["value"];
    const struct {
        std::string origin;
        std::string fingerprint;
        std::string date;
        bool saved;
    } expected[] = {
        {origin, shown_fingerprint(m_self_signed), "Trusted 2026-12-01 10:00 UTC", true},
        {no_longer_saved, shown_fingerprint(gone_dir), "Date unknown", false},
    };
    for (const auto& each : expected) {
        SCOPED_TRACE(each.origin);
        // Rows are matched by their leading origin, so the check does not depend on the order the
        // page lists them in.
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& text) {
            return text.template get<std::string>().starts_with(each.origin);
        });
        ASSERT_NE(row, rows.end()) << rows;
        const auto text = row->template get<std::string>();
        EXPECT_THAT(text, HasSubstr(each.fingerprint));
        EXPECT_THAT(text, HasSubstr(each.date));
        // Only the row whose origin equals settings.server may say "Saved server".
        EXPECT_EQ(text.find("Saved server") != std::string::npos, each.saved) << text;
        EXPECT_THAT(text, HasSubstr("Remove"));
    }

    // Before removal the pin makes the probe succeed. This is the baseline the refusal below is
    // compared with.
    ASSERT_TRUE(probe_server(origin, current_probe_options())) << "pinned";
    // The first button in the row is clicked, the one each row is expected to label "Remove".
    script(content(), "const row = [...document.querySelectorAll('#certificates li')].find((r) "
                      "=> r.textContent.startsWith(" +
                          nlohmann::json(origin).dump() +
                          ")); row.querySelector('button').click(); return 1;");
    ASSERT_TRUE(page_shows("document.querySelectorAll('#certificates li').length === 1"));
    // The probe refuses it at once; the other pin stays.
    const auto probe = probe_server(origin, current_probe_options());
    ASSERT_FALSE(probe);
    EXPECT_THAT(probe.error(), HasSubstr("Tls Failed"));
    EXPECT_FALSE(saved_pins().contains(origin));
    EXPECT_TRUE(saved_pins().contains(no_longer_saved));
    // So does the view, though the engine cannot take its exception back before a restart.
    webkit_web_view_load_uri(content(), server->url("/").c_str());
    ASSERT_TRUE(wait_for_page(unreachable_url)) << content_uri();
    ASSERT_TRUE(wait_until([&] { return state()["certificate"].is_object(); }, 60s));
    EXPECT_EQ(state()["failure"], "tls");
    EXPECT_EQ(state()["certificate"]["sha256"], shown_fingerprint(m_self_signed));
}

} // namespace
} // namespace zolvane::test

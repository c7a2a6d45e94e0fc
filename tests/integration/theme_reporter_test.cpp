// The theme reporter on real server pages in the content view: what it reports, and when not.
#include "app_fixture.hpp"
#include "lib/updates/update_options.hpp"
#include "lib/window/main_window.hpp"

namespace zolvane::test {
namespace {

using namespace std::chrono_literals;

// Records every "zolvane-theme:" navigation the content view is asked to decide, before the
// application's own policy refuses it.
class ThemeReports {
public:
    explicit ThemeReports(WebKitWebView* view) : m_view(view) {
        m_signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
        m_hook = g_signal_add_emission_hook(m_signal, 0, &ThemeReports::seen, this, nullptr);
    }
    ~ThemeReports() { g_signal_remove_emission_hook(m_signal, m_hook); }
    ThemeReports(const ThemeReports&) = delete;
    ThemeReports& operator=(const ThemeReports&) = delete;

    const std::vector<std::string>& names() const { return m_names; }

private:
    static gboolean seen(GSignalInvocationHint*, guint count, const GValue* values, gpointer self) {
        auto* reports = static_cast<ThemeReports*>(self);
        if (count < 3 || g_value_get_object(&values[0]) != reports->m_view ||
            g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            return TRUE;
        auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(decision);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string_view prefix = "zolvane-theme:";
        if (uri && std::string_view(uri).starts_with(prefix))
            reports->m_names.emplace_back(std::string_view(uri).substr(prefix.size()));
        return TRUE;
    }

    WebKitWebView* m_view;
    guint m_signal = 0;
    gulong m_hook = 0;
    std::vector<std::string> m_names;
};

class ThemeReporterTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        auto options = compiled_update_options();
        options.first_check = 24h;
        set_update_options(options);
    }

    bool reported(const ThemeReports& reports, const std::vector<std::string>& names) {
        return wait_until([&] { return reports.names() == names; }, 10s);
    }
};

TEST_F(ThemeReporterTest, APageThatSwitchesItsThemeReportsEachNewBaseOnce) {
    HttpServer server(fixtures_dir() / "http");
    Settings settings;
    settings.server = server.url("");
    start(settings);
    ThemeReports reports(content());
    const std::string page = server.url("/shire.html");
    ASSERT_TRUE(open_main(*m_app, page));
    ASSERT_TRUE(wait_for_load(content(), page));
    ASSERT_TRUE(reported(reports, {"shire"})) << "a custom theme over shire reports its base";
    // The report is taken once the top document is seen to say the same.
    EXPECT_TRUE(wait_until([&] { return m_app->theme.copy() == Theme::shire; }));

    // The reader switches to Moria on the page, and sets it again.
    script(content(), "const root = document.documentElement;"
                      " root.setAttribute('data-theme', 'moria');"
                      " root.setAttribute('data-base', 'moria');"
                      " root.setAttribute('data-base', 'moria'); return true;");
    ASSERT_TRUE(reported(reports, {"shire", "moria"}));
    EXPECT_TRUE(wait_until([&] { return m_app->theme.copy() == Theme::moria; }));

    // Values that are no base change nothing; back to Shire reports again.
    script(content(), "const root = document.documentElement;"
                      " root.setAttribute('data-theme', 'gondor');"
                      " root.setAttribute('data-base', 'rohan');"
                      " root.removeAttribute('data-base'); root.removeAttribute('data-theme');"
                      " root.setAttribute('data-theme', 'shire'); return true;");
    ASSERT_TRUE(reported(reports, {"shire", "moria", "shire"}));
    EXPECT_TRUE(wait_until([&] { return m_app->theme.copy() == Theme::shire; }));
    EXPECT_STREQ(webkit_web_view_get_uri(content()), page.c_str()) << "the page stays";
}

TEST_F(ThemeReporterTest, AFrameInAServerPageReportsNothing) {
    HttpServer server(fixtures_dir() / "http");
    Settings settings;
    settings.server = server.url("");
    start(settings);
    ThemeReports reports(content());
    const std::string page = server.url("/shire-in-frame.html");
    ASSERT_TRUE(open_main(*m_app, page));
    ASSERT_TRUE(wait_for_load(content(), page));
    ASSERT_TRUE(wait_until([&] {
        return script(content(),
                      "const frame = document.getElementById('frame').contentDocument;"
                      " return !!frame && frame.readyState === 'complete' &&"
                      " frame.documentElement.getAttribute('data-base') === 'shire';")["value"] ==
               true;
    })) << "the framed shire page has loaded";
    // A report of the top page afterwards: anything the frame said would have come first.
    script(content(), "document.documentElement.setAttribute('data-theme', 'moria'); return true;");
    ASSERT_TRUE(reported(reports, {"moria"}));
    EXPECT_EQ(m_app->theme.copy(), Theme::moria);
}

TEST_F(ThemeReporterTest, AReportIsRefusedOnlyWhenTheTopDocumentNamesTheOtherBase) {
    HttpServer server(fixtures_dir() / "http");
    Settings settings;
    settings.server = server.url("");
    start(settings);
    ThemeReports reports(content());
    struct Case {
        const char* page;
        const char* report; // what the page itself navigates to
        Theme after;
    };
    // In order: each starts from the theme the one before left. The refusal comes first, so
    // that a wrong acceptance would not wait behind the pacing of changes.
    const Case cases[] = {
        {"/moria.html", "zolvane-theme:shire", Theme::moria}, // its attribute says moria
        {"/plain.html", "zolvane-theme:shire", Theme::shire}, // no attribute: the channel
        {"/plain.html", "ZOLVANE-THEME:moria", Theme::moria}, // any case of the scheme
        {"/plain.html", "Zolvane-Theme:shire", Theme::shire},
    };
    std::vector<std::string> expected;
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.page) + " " + test.report);
        const std::string page = server.url(test.page);
        ASSERT_TRUE(open_main(*m_app, page));
        ASSERT_TRUE(wait_for_load(content(), page));
        // The reporter's own report of a page with an attribute comes first.
        const std::string own =
            script(content(), "const root = document.documentElement;"
                              " return root.getAttribute('data-base') ||"
                              " root.getAttribute('data-theme') || '';")["value"];
        if (own == "moria" || own == "shire")
            expected.push_back(own);
        ASSERT_TRUE(reported(reports, expected));
        script(content(),
               "location.href = " + nlohmann::json(test.report).dump() + "; return true;");
        expected.emplace_back(
            std::string(test.report).substr(std::string("zolvane-theme:").size()));
        ASSERT_TRUE(reported(reports, expected));
        // The check reads the top document first; a script answered after it has finished.
        script(content(), "return true;");
        EXPECT_TRUE(wait_until([&] { return m_app->theme.copy() == test.after; }));
        script(content(), "return true;");
        EXPECT_EQ(m_app->theme.copy(), test.after);
    }
}

} // namespace
} // namespace zolvane::test

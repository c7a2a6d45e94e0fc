// What a server page can make the program do, tried for real against loopback servers: our
// own pages, the title bar, launches of the default program, redirects and mail links.
#include "app_fixture.hpp"
#include "lib/server/navigation_policy.hpp"
#include "lib/window/main_window.hpp"
#include "platform/web/navigation_hooks.hpp"
#include "x11_windows.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace zolvane::test {
namespace {

// The first-run page with an attacker's words in its address.
const std::string planted_page = "zolvane://app.invalid/index.html?saved=https://evil.example"
                                 "&problem=Your%20server%20moved.%20Press%20Connect.";

// Percent-escapes every reserved character, since no characters are allowed through and UTF-8 is
// not kept, so a whole URI can sit inside one query value. For example, "a b&c" becomes
// "a%20b%26c". The GLib buffer is copied into the result and then freed.
std::string escaped(const std::string& text) {
    gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    std::string result(escaped);
    g_free(escaped);
    return result;
}

// Builds a server whose log of asked-for paths `requests_of` and `asked_for` read back. Each test
// makes its own, so every log starts empty.
HttpServer recording_server() {
    return HttpServer(fixtures_dir() / "recording_server.py", (fixtures_dir() / "http").string());
}

// The paths a recording server was asked for, in order.
std::vector<std::string> requests_of(const HttpServer& server) {
    // Returns an empty list if the socket, the connection or the full write fails. An empty result
    // therefore cannot tell "nothing was asked" from "the log could not be read".
    std::vector<std::string> paths;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return paths;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // Uses HTTP/1.0 with no keep-alive, so the server closes the connection after its reply.
        // That close is what ends the read loop below.
        const std::string ask = "GET /requests HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (write(fd, ask.data(), ask.size()) == static_cast<ssize_t>(ask.size())) {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = read(fd, buffer, sizeof buffer)) > 0)
                answer.append(buffer, static_cast<size_t>(got));
        }
    }
    // Runs on every path once the socket exists, including a failed connect or a short write.
    close(fd);
    // Skips the headers by looking for the blank line that ends them. If that line is missing,
    // nothing is parsed. The body holds one path per line, and blank lines are dropped.
    const auto body = answer.find("\r\n\r\n");
    std::istringstream lines(body == std::string::npos ? "" : answer.substr(body + 4));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            paths.push_back(line);
    return paths;
}

// Fetches the log again on every call, so it can be polled inside `wait_until`. It matches by
// prefix, so the query after the prefix may be anything.
bool asked_for(const HttpServer& server, const std::string& prefix) {
    const auto paths = requests_of(server);
    return std::ranges::any_of(paths,
                               [&](const std::string& path) { return path.starts_with(prefix); });
}

// Every address the content view committed to while this lives.
class CommitLog {
public:
    // Passes `this` as the handler's data, so the log must stay at one address. That is why
    // copying is deleted. The view must also outlive the log.
    explicit CommitLog(WebKitWebView* view) : m_view(view) {
        m_handler = g_signal_connect(view, "load-changed", G_CALLBACK(&CommitLog::changed), this);
    }
    // Disconnects when the log is destroyed, so the handler never writes into a log that no longer
    // exists.
    ~CommitLog() { g_signal_handler_disconnect(m_view, m_handler); }
    CommitLog(const CommitLog&) = delete;
    CommitLog& operator=(const CommitLog&) = delete;

    // Matches on the scheme alone, so an address of the program's own scheme counts whatever its
    // host or query.
    bool any_of_our_pages() const {
        return std::ranges::any_of(
            m_uris, [](const std::string& uri) { return uri.starts_with("zolvane:"); });
    }
    const std::vector<std::string>& uris() const { return m_uris; }

private:
    // Records only committed loads, where the view has taken a new address as its own. A
    // navigation that is refused or handed away before it commits leaves no entry.
    static void changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
        if (event == WEBKIT_LOAD_COMMITTED)
            static_cast<CommitLog*>(self)->m_uris.emplace_back(webkit_web_view_get_uri(view));
    }

    WebKitWebView* m_view;
    gulong m_handler = 0;
    std::vector<std::string> m_uris;
};

// How many navigations of `view` to an address starting with `prefix` were put to a decision.
class DecisionCount {
public:
    // Uses an emission hook, not a handler, so every decide-policy emission is seen whatever the
    // application's own handlers decide. Because the hook is class-wide, it filters by view
    // itself.
    DecisionCount(WebKitWebView* view, std::string prefix)
        : m_view(view), m_prefix(std::move(prefix)) {
        m_signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
        m_hook = g_signal_add_emission_hook(m_signal, 0, &DecisionCount::seen, this, nullptr);
    }
    ~DecisionCount() { g_signal_remove_emission_hook(m_signal, m_hook); }
    DecisionCount(const DecisionCount&) = delete;
    DecisionCount& operator=(const DecisionCount&) = delete;
    int count() const { return m_count; }

private:
    // Reads the signal's values in order: instance, decision, decision type. Response decisions
    // are skipped because they carry no navigation action. Navigation and new-window decisions
    // both convert to a navigation policy decision.
    static gboolean seen(GSignalInvocationHint*, guint count, const GValue* values, gpointer self) {
        auto* counter = static_cast<DecisionCount*>(self);
        if (count < 3 || g_value_get_object(&values[0]) != counter->m_view ||
            g_value_get_enum(&values[2]) == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return TRUE;
        auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(decision);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Counts nothing when the request has no URI, so the string view is never built from null.
        if (uri && std::string_view(uri).starts_with(counter->m_prefix))
            ++counter->m_count;
        // Keeps the hook installed. Returning FALSE would remove it after the first emission it
        // saw.
        return TRUE;
    }

    WebKitWebView* m_view;
    std::string m_prefix;
    guint m_signal = 0;
    gulong m_hook = 0;
    int m_count = 0;
};

struct Point {
    int x = 0;
    int y = 0;
};

class NavigationTrustTest : public AppTest {
protected:
    // Points the saved server at the loopback server's root and starts the application. It then
    // focuses the window so the fake pointer and button events go to it.
    void start_with(const HttpServer& server) {
        Settings settings;
        settings.server = server.url("");
        start(settings);
        focus_windows_named("Zolvane");
    }

    // A failed ASSERT here returns only from this helper, and the calling test goes on.
    void show(const std::string& uri) {
        ASSERT_TRUE(open_main(*m_app, uri));
        ASSERT_TRUE(wait_for_load(content(), uri));
    }

    // Gives an empty string when the view has no address, so comparisons never meet a null
    // pointer.
    std::string uri_of(WebKitWebView* view) const {
        const char* current = webkit_web_view_get_uri(view);
        return current ? current : "";
    }

    // Anything a page started has been decided by the time the view has answered a script
    // and is loading nothing.
    void settle() {
        // The first script round trip makes sure the view has handled what the page queued before
        // it. After loading stops, a second round trip covers anything the finished load queued in
        // turn.
        script(content(), "return true;");
        ASSERT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(content()); }));
        script(content(), "return true;");
    }

    // The root position of the middle of an element of `view`'s page.
    Point centre_of(WebKitWebView* view, const std::string& selector) {
        // JSON-encodes the selector so quotes inside it still form a valid script string. The box
        // is in view coordinates, so the view's allocation and the toplevel's root origin are
        // added. For example, origin (100, 50), allocation (0, 40) and centre (30.7, 12.2) give
        // (130, 102), because each coordinate is truncated.
        auto box =
            script(view, "const r = document.querySelector(" + nlohmann::json(selector).dump() +
                             ").getBoundingClientRect();"
                             " return [r.left + r.width / 2, r.top + r.height / 2];");
        int x = 0;
        int y = 0;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(main_window()->gtk())), &x, &y);
        GtkAllocation allocation;
        gtk_widget_get_allocation(GTK_WIDGET(view), &allocation);
        return {x + allocation.x + static_cast<int>(box["value"][0].get<double>()),
                y + allocation.y + static_cast<int>(box["value"][1].get<double>())};
    }

    // The pause is a wait on a predicate that never holds, so it always lasts the full 100 ms. Its
    // result is ignored.
    void pointer_to(Point at) {
        fake_pointer_move(at.x, at.y);
        // The view sees the pointer arrive before anything else.
        wait_until([] { return false; }, std::chrono::milliseconds(100));
    }

    // Clicks button 1 wherever the pointer now is, so the element must be visible and not covered
    // at its centre.
    void click(const std::string& selector) {
        pointer_to(centre_of(content(), selector));
        fake_button_click(1);
    }
};

// Decisions ---------------------------------------------------------------------------------------

TEST_F(NavigationTrustTest, RedirectDecisionsOfTheTopFrameAndOfFrames) {
    // Starts with no server and sets the saved server directly. Each case below is a redirect that
    // the top document started, decided without any view.
    start();
    m_app->settings.lock()->server = "https://chat.example.org";
    using platform::NavigationVerdict;
    struct Case {
        const char* target;
        bool of_top_frame;
        bool clicked;
        NavigationVerdict verdict;
        const char* opened; // what reaches the default program, if anything
    };
    const auto load = NavigationVerdict::load;
    const auto refuse = NavigationVerdict::refuse;
    // A top-frame redirect loads only to the saved origin, even with the default port written out.
    // Other origins and http go to the default program. A mail link goes out without its attach
    // parameter. The program's own schemes and file are refused and never opened. Frame redirects
    // load any http or https address, even loopback, and refuse other schemes without opening
    // them.
    const Case cases[] = {
        {"https://chat.example.org/login", true, false, load, nullptr},
        {"https://chat.example.org:443/x", true, true, load, nullptr},
        {"https://sso.example.net/start", true, true, refuse, "https://sso.example.net/start"},
        {"https://sso.example.net/start", true, false, refuse, "https://sso.example.net/start"},
        {"http://chat.example.org/", true, true, refuse, "http://chat.example.org/"},
        {"mailto:a@example.org?attach=/etc/passwd&subject=x", true, true, refuse,
         "mailto:a@example.org?subject=x"},
        {"zolvane://app.invalid/index.html?saved=x", true, true, refuse, nullptr},
        {"file:///etc/passwd", true, true, refuse, nullptr},
        {"zolvane-theme:shire", true, true, refuse, nullptr},
        {"https://video.example.net/embed/1", false, false, load, nullptr},
        {"https://video.example.net/embed/1", false, true, load, nullptr},
        {"http://127.0.0.1:9/", false, false, load, nullptr},
        {"zolvane://app.invalid/index.html", false, true, refuse, nullptr},
        {"file:///etc/passwd", false, false, refuse, nullptr},
        {"mailto:a@example.org", false, true, refuse, nullptr},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.target) + (test.of_top_frame ? " top" : " frame") +
                     (test.clicked ? " clicked" : ""));
        // Makes a fresh pace per case, so the unclicked cases are not slowed by launches from
        // earlier ones.
        OpenerPace pace(unclicked_open_interval);
        // Compares the whole list before and after, so a case passes only if it added exactly its
        // own entry or nothing.
        const auto before = opened();
        platform::NavigationRequest request;
        request.uri = test.target;
        request.redirect = true;
        request.redirect_of_top_frame = test.of_top_frame;
        request.user_gesture = test.clicked;
        request.link_clicked = test.clicked;
        request.from_top_document = true;
        EXPECT_EQ(decide_content_navigation(*m_app, request, pace), test.verdict);
        auto expected = before;
        if (test.opened)
            expected.emplace_back(test.opened);
        EXPECT_EQ(opened(), expected);
    }

    // Redirects no click started share one pace with the page's other launches.
    OpenerPace pace(unclicked_open_interval);
    platform::NavigationRequest request;
    request.uri = "https://sso.example.net/again";
    request.redirect = true;
    request.redirect_of_top_frame = true;
    const auto before = opened().size();
    decide_content_navigation(*m_app, request, pace);
    // The second unclicked redirect falls inside the same interval, so it opens nothing.
    decide_content_navigation(*m_app, request, pace);
    EXPECT_EQ(opened().size(), before + 1);
    // Sets only the gesture and leaves `link_clicked` false. A gesture alone is enough to get past
    // the pace.
    request.user_gesture = true;
    decide_content_navigation(*m_app, request, pace);
    EXPECT_EQ(opened().size(), before + 2);
}

// Our pages -----------------------------------------------------------------------------------

TEST_F(NavigationTrustTest, NoServerPageCanShowOurPagesInTheView) {
    // Uses a second server so the frame case has a frame of another origin.
    HttpServer server = recording_server();
    HttpServer other = recording_server();
    start_with(server);
    // Copies the body into the predicate, because the argument is a temporary and each predicate
    // is called later from `wait_until`.
    const auto page_says = [this](const std::string& body) {
        return [this, body] {
            return script(content(), body)["value"] == true;
        };
    };
    struct Case {
        const char* how;
        std::string query;               // of trust.html
        std::string click;               // the element the user clicks, if any
        std::function<bool()> has_tried; // true once the page has tried
    };
    // Each query tells trust.html how to try the planted page. In the frame case it is escaped
    // twice: first as the frame's `top=` value, then the whole frame address as the page's
    // `frame=` value.
    const Case cases[] = {
        {"by itself", "?go=" + escaped(planted_page), "",
         page_says("return window.went === true;")},
        {"from a link the user clicked", "?link=" + escaped(planted_page), "#link",
         page_says("return window.clicks.includes('link');")},
        {"from another origin's frame after a click",
         "?frame=" + escaped(other.url("/trust-frame.html?top=") + escaped(planted_page)), "#frame",
         page_says("return window.messages.includes('clicked');")},
        {"in a new window after a click", "?open=" + escaped(planted_page), "#open",
         page_says("return window.opened !== undefined;")},
        {"by a redirect of its server",
         "?go=" + escaped(server.url("/redirect?to=") + escaped(planted_page)), "",
         [&] {
             // The prefix stops before the escaped colon, so it matches the percent-escaped query
             // as the server logged it.
             return asked_for(server, "/redirect?to=zolvane");
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.how);
        const std::string page = server.url("/trust.html") + test.query;
        show(page);
        // Created after `show`, so the page's own commit is not logged and only later commits
        // count.
        CommitLog commits(content());
        if (!test.click.empty()) {
            // Waits for the frame's first message before clicking. Otherwise the click could land
            // on a frame that has not loaded.
            if (test.click == "#frame") {
                ASSERT_TRUE(wait_until([&] {
                    return script(content(), "return window.messages.length > 0;")["value"] == true;
                })) << "the frame has loaded";
            }
            click(test.click);
        }
        // Waiting until the page reports its try keeps the checks below from passing just because
        // nothing had happened yet.
        ASSERT_TRUE(wait_until(test.has_tried));
        settle();
        EXPECT_EQ(uri_of(content()), page);
        // The streamed message is built only when the check fails, and then the list is not empty.
        // The same holds for the next line.
        EXPECT_FALSE(commits.any_of_our_pages()) << commits.uris().front();
        EXPECT_TRUE(opened().empty()) << opened().front();
    }
}

TEST_F(NavigationTrustTest, OurPagesTakeNothingFromTheirAddress) {
    start();
    // Even the program's own load of such an address shows nothing of it.
    platform::load_by_program(content(), planted_page);
    ASSERT_TRUE(wait_for_load(content(), planted_page));
    // The page has asked the application by the time its status has arrived.
    ASSERT_TRUE(wait_until([&] {
        return script(content(),
                      "return document.getElementById('version').textContent;")["value"] != "";
    }));
    script(content(), "return await window.zolvane.invoke('get_status', {}) && true;");
    const auto shown = script(content(), "return [document.getElementById('address').value,"
                                         " document.getElementById('server-hint').className];");
    // The address field stays empty and the hint keeps only its base class, so neither `saved` nor
    // `problem` from the query was shown.
    EXPECT_EQ(shown["value"], nlohmann::ordered_json::parse(R"(["", "hint"])"));
}

// The title bar -------------------------------------------------------------------------------

TEST_F(NavigationTrustTest, TheTitleBarShowsItsOwnPageAndNothingElse) {
    HttpServer server(fixtures_dir() / "http");
    start_with(server);
    const std::string bar = "zolvane://app.invalid/titlebar.html";
    ASSERT_EQ(uri_of(titlebar()), bar);
    // Tries four ways of leaving: the server's page, a new window, another host, and the program's
    // own first-run page.
    const std::string away[] = {
        "location.href = " + nlohmann::json(server.url("/other.html")).dump() + ";",
        "window.open(" + nlohmann::json(server.url("/other.html")).dump() + ");",
        "location.href = 'https://example.invalid/';",
        "location.href = 'zolvane://app.invalid/index.html';",
    };
    for (const auto& attempt : away) {
        SCOPED_TRACE(attempt);
        script(titlebar(), attempt + " return true;");
        // The extra round trip gives each attempt's navigation time to be put to a decision before
        // loading is checked.
        script(titlebar(), "return true;");
        EXPECT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(titlebar()); }));
        EXPECT_EQ(uri_of(titlebar()), bar);
    }

    // Nothing dropped on the title bar reaches its page: it is no drop target at all, while
    // the content view is one.
    EXPECT_EQ(gtk_drag_dest_get_target_list(GTK_WIDGET(titlebar())), nullptr);
    EXPECT_NE(gtk_drag_dest_get_target_list(GTK_WIDGET(content())), nullptr);
    // None of these attempts may hand anything to the default program either.
    EXPECT_TRUE(opened().empty()) << opened().front();
}

// Launches of the default program ---------------------------------------------------------------

TEST_F(NavigationTrustTest, ApageSendingItselfElsewhereInALoopLaunchesTheBrowserOnceAClickAlways) {
    HttpServer server(fixtures_dir() / "http");
    start_with(server);
    // Counts only decisions for the flood's target, so the link's address never adds to the count.
    DecisionCount tries(content(), "https://x.invalid/");
    const std::string page = server.url("/trust.html?flood=https://x.invalid/&link=") +
                             escaped("https://y.invalid/clicked");
    show(page);
    ASSERT_TRUE(
        wait_until([&] { return script(content(), "return window.tries;")["value"] == 200; }));
    settle();
    // More than 20 decisions show the loop really reached the view, so a single launch is the
    // pacing at work and not a page that never tried.
    EXPECT_GT(tries.count(), 20) << "the loop's navigations were put to the view";
    ASSERT_EQ(opened().size(), 1u);
    EXPECT_TRUE(opened()[0].starts_with("https://x.invalid/")) << opened()[0];
    EXPECT_EQ(uri_of(content()), page);

    // Within the same few seconds, the user's click opens at once.
    click("#link");
    ASSERT_TRUE(wait_until([&] {
        return script(content(), "return window.clicks.includes('link');")["value"] == true;
    })) << "the link was clicked";
    ASSERT_TRUE(wait_until([&] { return opened().size() == 2; }));
    EXPECT_EQ(opened()[1], "https://y.invalid/clicked");
}

TEST_F(NavigationTrustTest, AMailLinkReachesTheMailProgramWithoutItsAttachment) {
    HttpServer server(fixtures_dir() / "http");
    start_with(server);
    show(server.url("/trust.html"));
    click("#mail");
    ASSERT_TRUE(wait_until([&] { return !opened().empty(); }));
    // A one-entry list shows the link opened once, with only its subject and body.
    EXPECT_EQ(opened(), std::vector<std::string>{
                            "mailto:someone@example.org?subject=Report&body=See%20attached"});
}

// Redirects ---------------------------------------------------------------------------------------

TEST_F(NavigationTrustTest, RedirectsAreDecidedBeforeTheirTargetIsAskedFor) {
    HttpServer server = recording_server();
    HttpServer other = recording_server();
    start_with(server);

    // The page sends the view to its server, which redirects to another origin: that origin
    // is never asked, the page stays, and the target goes to the browser (the first launch no
    // click started).
    const std::string away = other.url("/plain.html");
    // Escapes twice: first `away` as the redirect's `to=` value, then the whole redirect address
    // as the page's `go=` value.
    const std::string by_itself =
        server.url("/trust.html?go=") + escaped(server.url("/redirect?to=") + escaped(away));
    show(by_itself);
    ASSERT_TRUE(wait_until([&] { return !opened().empty(); }));
    settle();
    EXPECT_EQ(opened(), std::vector<std::string>{away});
    EXPECT_EQ(uri_of(content()), by_itself);

    // The same after the user's click, within the interval that paces launches no click
    // started: the target opens.
    const std::string clicked_away = other.url("/other.html");
    const std::string with_link = server.url("/trust.html?link=") +
                                  escaped(server.url("/redirect?to=") + escaped(clicked_away));
    show(with_link);
    click("#link");
    ASSERT_TRUE(wait_until([&] { return opened().size() == 2; }));
    settle();
    EXPECT_EQ(opened()[1], clicked_away);
    EXPECT_EQ(uri_of(content()), with_link);
    // Checked before the frame part, because that part is the only one meant to reach the other
    // origin.
    EXPECT_EQ(requests_of(other), std::vector<std::string>{}) << "the other origin was asked";

    // A frame's own redirect (a short link of the other origin) stays in the frame.
    const std::string framed = other.url("/framed.html");
    // The frame itself starts at the other origin's redirect, so this redirect belongs to the
    // frame and not to the top frame.
    const std::string with_frame =
        server.url("/trust.html?frame=") + escaped(other.url("/redirect?to=") + escaped(framed));
    show(with_frame);
    // The frame's message naming the final address shows that the redirect was followed inside the
    // frame.
    ASSERT_TRUE(wait_until([&] {
        return script(content(), "return window.messages.includes(" +
                                     nlohmann::json("framed " + framed).dump() + ");")["value"] ==
               true;
    }));
    settle();
    // Still exactly the two launches from before, so the frame's redirect opened nothing.
    EXPECT_EQ(opened().size(), 2u) << opened().back();
    EXPECT_EQ(uri_of(content()), with_frame);
}

} // namespace
} // namespace zolvane::test

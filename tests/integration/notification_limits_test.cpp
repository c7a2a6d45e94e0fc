// What a page's notifications may do: who is told "granted", what of their text reaches the
// notification service and how, and how many.
#include "desktop_fixture.hpp"
#include "lib/desktop/notifications.hpp"

namespace zolvane::test {
namespace {

class NotificationLimitsTest : public DesktopTest {
protected:
    void start_with_service(const std::string& capabilities = "") {
        m_service.emplace(m_temp.path() / "notifications", capabilities);
        ASSERT_TRUE(m_service->ready());
        start_on_server();
    }
    nlohmann::json value(WebKitWebView* view, const std::string& body) {
        return script(view, body)["value"];
    }
};

TEST_F(NotificationLimitsTest, RequestPermissionAnswersEachContext) {
    start_with_service();
    // The saved server's own page: as it reads, whichever way it asks.
    EXPECT_EQ(value(content(), "return Notification.permission;"), "granted");
    EXPECT_EQ(value(content(), "return await Notification.requestPermission();"), "granted");
    EXPECT_EQ(value(content(), "return await new Promise((done) =>"
                               " Notification.requestPermission(done));"),
              "granted");

    // A frame of another origin, and a blank document that frame makes.
    DesktopServer other(m_temp.path() / "other-paths");
    const std::string framed = m_server->url("/framed?other=") + other.origin();
    webkit_web_view_load_uri(content(), framed.c_str());
    ASSERT_TRUE(wait_for_load(content(), framed));
    ASSERT_TRUE(wait_until([&] {
        return value(content(), "return window.frameSaid.some((said) => said.done);") == true;
    }));
    const auto said = value(content(), "return window.frameSaid;");
    const struct {
        const char* who;
        const char* what;
        const char* answer; // null: anything but "granted"
    } expected[] = {
        {"frame", "permission", "denied"},
        {"frame", "requested", "denied"},
        {"blank", "permission", nullptr},
        {"blank", "requested", "denied"},
    };
    for (const auto& [who, what, answer] : expected) {
        bool found = false;
        for (const auto& entry : said) {
            if (!entry.contains(who) || entry[who] != what)
                continue;
            found = true;
            if (answer)
                EXPECT_EQ(entry["answer"], answer) << who << " " << what;
            else
                EXPECT_NE(entry["answer"], "granted") << who << " " << what;
        }
        EXPECT_TRUE(found) << who << " " << what << " in " << said.dump();
    }
    // Our own title bar.
    EXPECT_EQ(value(titlebar(), "return await Notification.requestPermission();"), "denied");

    // Nothing of theirs was shown: the server's sentinel is the first and only one.
    webkit_web_view_load_uri(content(), m_server->url("/").c_str());
    ASSERT_TRUE(wait_for_load(content(), m_server->url("/")));
    show_note("Sentinel", "last");
    ASSERT_TRUE(wait_notifies(1));
    const auto notifies = m_service->notifies();
    ASSERT_EQ(notifies.size(), 1u);
    EXPECT_EQ(notifies[0]["summary"], "Sentinel");
}

// The body is plain text: escaped exactly when the service reads it as markup. Three notes,
// within what a page may send at once.
const std::string typed_bodies[] = {
    "a < b & c > d",
    "<a href=\"file:///etc\">open</a>",
    "<b>bold</b> &amp;",
};

class MarkupTest : public NotificationLimitsTest {
protected:
    std::vector<nlohmann::json> sent_bodies(const std::string& capabilities) {
        start_with_service(capabilities);
        for (std::size_t i = 0; i < std::size(typed_bodies); ++i)
            show_note("Title <" + std::to_string(i) + ">", typed_bodies[i]);
        EXPECT_TRUE(wait_notifies(std::size(typed_bodies)));
        const auto sent = m_service->notifies();
        std::vector<nlohmann::json> bodies;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i]["summary"], "Title <" + std::to_string(i) + ">")
                << "the summary is never markup";
            bodies.push_back(sent[i]["body"]);
        }
        return bodies;
    }
};

TEST_F(MarkupTest, TheBodyIsEscapedWhereTheServiceReadsMarkup) {
    EXPECT_EQ(sent_bodies("actions,body,body-markup"),
              (std::vector<nlohmann::json>{"a &lt; b &amp; c &gt; d",
                                           "&lt;a href=\"file:///etc\"&gt;open&lt;/a&gt;",
                                           "&lt;b&gt;bold&lt;/b&gt; &amp;amp;"}));
}

TEST_F(MarkupTest, TheBodyGoesAsTypedWhereTheServiceReadsPlainText) {
    EXPECT_EQ(sent_bodies("actions,body"),
              (std::vector<nlohmann::json>(std::begin(typed_bodies), std::end(typed_bodies))));
}

TEST_F(NotificationLimitsTest, HugeTextsAreCutBeforeTheBus) {
    start_with_service();
    script(content(), "window.showNote('Huge ' + 't'.repeat(1 << 20), 'é'.repeat(10 << 20));"
                      " return true;");
    ASSERT_TRUE(wait_notifies(1));
    const auto sent = m_service->notifies()[0];
    const std::string summary = sent["summary"];
    const std::string body = sent["body"];
    EXPECT_LE(summary.size(), 256u);
    EXPECT_TRUE(summary.starts_with("Huge ttt")) << summary.substr(0, 20);
    EXPECT_TRUE(summary.ends_with("t…"));
    EXPECT_LE(body.size(), 4096u);
    EXPECT_GE(body.size(), 4000u);
    EXPECT_TRUE(body.ends_with("é…")) << "cut between characters";
}

TEST_F(NotificationLimitsTest, FiveThousandFromOneTaskMakeFewCallsAndKeepLittle) {
    start_with_service();
    script(content(), "window.closedCount = 0;"
                      " for (let i = 0; i < 5000; ++i) {"
                      "   const note = new Notification('Flood ' + i, {body: 'x'.repeat(1000)});"
                      "   note.onclose = () => window.closedCount++; }"
                      " return true;");
    // Each one that did not go out is closed for the page at once.
    ASSERT_TRUE(wait_until(
        [&] {
            const auto closed = value(content(), "return window.closedCount;");
            return closed.is_number() &&
                   closed.get<std::size_t>() + m_service->notifies().size() >= 5000;
        },
        std::chrono::seconds(90)));
    const auto sent = m_service->notifies();
    EXPECT_GE(sent.size(), 3u);
    EXPECT_LE(sent.size(), 60u) << "a few a second, not five thousand";
    EXPECT_EQ(sent[0]["summary"], "Flood 0");
    ASSERT_NE(desktop_notifier(), nullptr);
    EXPECT_LE(desktop_notifier()->tracked(), sent.size());
    EXPECT_LE(desktop_notifier()->tracked(), 64u);

    // The page is not shut out for good: a while later it may notify again.
    wait_until([] { return false; }, std::chrono::milliseconds(1000));
    const auto before = m_service->notifies().size();
    show_note("After the flood", "later");
    ASSERT_TRUE(wait_notifies(before + 1));
    EXPECT_EQ(m_service->notifies().back()["summary"], "After the flood");
}

} // namespace
} // namespace zolvane::test

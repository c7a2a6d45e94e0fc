// What a download may do on this computer: where it is written while it runs, what earlier
// runs left, who may start one and how many, and whether its notice shows.
#include "desktop_fixture.hpp"
#include "lib/desktop/downloads.hpp"
#include "lib/window/main_window.hpp"
#include "platform/web/download_files.hpp"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace zolvane::test {
namespace {

namespace fs = std::filesystem;

// Returns sorted entry names so that vectors compare regardless of directory order; the error_code
// overload means a missing folder gives an empty list instead of throwing.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// symlink_status does not follow links, so a link counts as present even when its target is
// missing.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// The user clicks into the page (a real button event through GTK to the view).
void click_into(WebKitWebView* view) {
    // Sends a press and then a release of button 1 at (2, 2) straight to the widget through
    // gtk_widget_event, attached to the default seat's pointer, so the page receives a real user
    // gesture.
    GtkWidget* widget = GTK_WIDGET(view);
    GdkWindow* window = gtk_widget_get_window(widget);
    // An ASSERT in a void helper only returns from click_into; the calling test carries on.
    ASSERT_NE(window, nullptr);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // Each event takes its own reference on the window, which gdk_event_free releases again.
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.button = 1;
        event->button.x = 2;
        event->button.y = 2;
        event->button.time = GDK_CURRENT_TIME;
        gdk_event_set_device(event, gdk_seat_get_pointer(seat));
        gtk_widget_event(widget, event);
        gdk_event_free(event);
    }
}

// Downloads land in a private Incoming folder under the temp home, and finished ones are counted
// through the notification service.
class DownloadSafetyTest : public DesktopTest {
protected:
    fs::path folder() const { return m_temp.path() / "home" / "Incoming"; }
    void SetUp() override {
        DesktopTest::SetUp();
        // The user-dirs file in the fixture's config folder names $HOME/Incoming as the download
        // directory; the folder is created before any download starts.
        std::ofstream(m_temp.path() / "config" / "user-dirs.dirs")
            << "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n";
        fs::create_directories(folder());
        m_service.emplace(m_temp.path() / "notifications");
        ASSERT_TRUE(m_service->ready());
    }
    // Runs a script that starts a download, waits for count notifications and returns the count-th
    // one (1-based). If fewer arrive, the failure is recorded and an empty json is returned, so
    // the caller's field checks fail too. count must be at least 1.
    nlohmann::json download(const std::string& how, std::size_t count) {
        script(content(), how + " return true;");
        EXPECT_TRUE(wait_notifies(count)) << how;
        const auto notifies = m_service->notifies();
        return notifies.size() >= count ? notifies[count - 1] : nlohmann::json();
    }
    // True once no entry in the download folder carries the download workspace prefix.
    bool no_workspace_left() const {
        for (const auto& name : names_in(folder()))
            if (name.starts_with(".zolvane-download-"))
                return false;
        return true;
    }
};

TEST_F(DownloadSafetyTest, APlantedLinkAtAnOldTemporaryNameChangesNothing) {
    // The links point into a real folder holding one existing file; afterwards nothing in that
    // folder may be new or changed.
    const fs::path targets = m_temp.path() / "home" / ".config" / "autostart";
    fs::create_directories(targets);
    std::ofstream(targets / "existing.desktop") << "[Desktop Entry]\nName=mine\n";
    // Every name a download was ever written under before, each a link to a file of the user's.
    const struct {
        const char* link;
        const char* target;
    } planted[] = {
        {".report.pdf.part.wkdownload", "x.desktop"},
        {".report.pdf.part", "y.desktop"},
        {"report.pdf.wkdownload", "existing.desktop"},
        {".report.pdf.1.part.wkdownload", "z.desktop"},
    };
    for (const auto& [link, target] : planted)
        fs::create_symlink(targets / target, folder() / link);
    start_on_server();

    // Clicking the page's report element starts a download from the page; its single notification
    // marks it finished.
    const auto done = download("document.getElementById('report').click();", 1);
    EXPECT_EQ(done["summary"], "Downloaded report.pdf");
    // 40 × 24 = 960 bytes, the expected size of the served report.
    EXPECT_EQ(read_file(folder() / "report.pdf").size(), 40u * 24u);
    // Every planted link is still a link with its original target, so the download neither
    // replaced nor followed any of them.
    for (const auto& [link, target] : planted) {
        EXPECT_TRUE(fs::is_symlink(folder() / link)) << link;
        EXPECT_EQ(fs::read_symlink(folder() / link), targets / target) << link;
    }
    EXPECT_EQ(names_in(targets), std::vector<std::string>{"existing.desktop"})
        << "no link target was made";
    EXPECT_EQ(read_file(targets / "existing.desktop"), "[Desktop Entry]\nName=mine\n");
    // Removal of the workspace folder can lag behind the notification, hence the wait.
    EXPECT_TRUE(wait_until([&] { return no_workspace_left(); })) << "the private folder went";
}

TEST_F(DownloadSafetyTest, OurLeftoversGoAtStartAndOnQuitAndNothingElse) {
    const fs::path elsewhere = m_temp.path() / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "precious") << "keep";
    // Each entry is a folder-entry name and whether startup should delete it. Only the first one
    // is both a real directory matching the workspace pattern and left to the user's ownership.
    const struct {
        const char* name;
        bool ours;
    } entries[] = {
        {".zolvane-download-Ab12Cd", true},   // a cut download of an earlier run
        {".zolvane-download-Lnk999", false},  // a link, whatever its name
        {".zolvane-download-Other1", false},  // another user's (as root)
        {"zolvane-download-Kept12", false},   // a kept file, visible
        {".zolvane-download-long1234", false} // not our pattern
    };
    // The other-user directory can only be given another owner as root. Without root it stays the
    // test user's own, and the check below then expects it gone.
    const bool as_root = ::geteuid() == 0;
    for (const auto& [name, ours] : entries) {
        const fs::path path = folder() / name;
        // The Lnk entry becomes a link to the elsewhere directory, so deleting through it would
        // reach the precious file.
        if (std::string_view(name).find("Lnk") != std::string_view::npos) {
            fs::create_directory_symlink(elsewhere, path);
            continue;
        }
        fs::create_directory(path);
        // Each real directory gets a 65536-byte partial file, as a cut download leaves behind.
        std::ofstream(path / "download.wkdownload") << std::string(65536, 'p');
        if (std::string_view(name).find("Other") != std::string_view::npos && as_root) {
            // Gives the directory another owner; the test stops if chown fails.
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
    }
    start_on_server();
    for (const auto& [name, ours] : entries) {
        const bool other_user = std::string_view(name).find("Other") != std::string_view::npos;
        // Expected presence is !ours && (as_root || !other_user). For example, Other1 as root
        // gives true && true and stays, while without root it gives true && false and must be
        // gone.
        EXPECT_EQ(present(folder() / name), !ours && (as_root || !other_user)) << name;
    }
    EXPECT_EQ(read_file(elsewhere / "precious"), "keep");

    // A download still running when the program quits leaves nothing behind.
    script(content(), "location.href = '/slow'; return true;");
    // Filled by the poll below with the workspace the slow download is writing into.
    fs::path running;
    ASSERT_TRUE(wait_until([&] {
        for (const auto& name : names_in(folder())) {
            // Other1 is skipped: as root it survives startup, matches the pattern and holds a
            // download.wkdownload from setup, so it could be mistaken for the running download.
            if (platform::is_download_workspace_name(name) && name != ".zolvane-download-Other1" &&
                present(folder() / name / "download.wkdownload")) {
                running = folder() / name;
                return true;
            }
        }
        return false;
    }));
    // After end_downloads, the running download's workspace must be gone, while the link and the
    // file it leads to stay.
    end_downloads();
    EXPECT_FALSE(present(running));
    EXPECT_TRUE(present(folder() / ".zolvane-download-Lnk999"));
    EXPECT_EQ(read_file(elsewhere / "precious"), "keep");
}

TEST_F(DownloadSafetyTest, OnlyTheSavedOriginsTopDocumentMayDownload) {
    start_on_server();
    // A second server on another origin plays the foreign side in both cases.
    DesktopServer other(m_temp.path() / "other-paths");
    const std::string report = m_server->url("/file/report.pdf");
    // The download starts at the saved origin and is redirected by the server to the other
    // server's file.
    const std::string away = m_server->url("/redirect?to=") + other.url("/file/report.pdf");
    // Each case sets exactly one of the two members; an empty page means the case starts a
    // download.
    const struct {
        const char* what;
        std::string page;     // loaded in the content view first, when not empty
        std::string download; // started by the program, when not empty
    } cases[] = {
        {"a frame of another origin navigates itself to the server's attachment",
         m_server->url("/framed-download?other=") + other.origin() + "&target=" + report, ""},
        {"a download that the server redirects to another origin", "", away},
    };
    unsigned refused = 0;
    // The binding names the third member how; it holds the download address.
    for (const auto& [what, page, how] : cases) {
        SCOPED_TRACE(what);
        if (!page.empty()) {
            webkit_web_view_load_uri(content(), page.c_str());
            ASSERT_TRUE(wait_for_load(content(), page));
        } else {
            webkit_web_view_download_uri(content(), how.c_str());
        }
        // The wait accepts any count at or above the expected one, but the EXPECT_EQ after the
        // loop requires exactly one refusal per case.
        ++refused;
        EXPECT_TRUE(wait_until([&] { return refused_downloads() >= refused; }));
        // Returning to the server's front page between cases also leaves the view on the server's
        // top document for the marker download.
        webkit_web_view_load_uri(content(), m_server->url("/").c_str());
        ASSERT_TRUE(wait_for_load(content(), m_server->url("/")));
    }
    EXPECT_EQ(refused_downloads(), refused);
    // One of the server's own top document as a marker: it alone lands.
    const auto marker = download("location.href = '/hostile';", 1);
    EXPECT_EQ(marker["summary"], "Downloaded bashrc");
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"bashrc"});
    // A single notification in total shows that neither refused case produced one.
    EXPECT_EQ(m_service->notifies().size(), 1u) << m_service->notifies()[0].dump();
}

TEST_F(DownloadSafetyTest, DownloadsNoClickStartedAreLimitedUntilTheUserClicks) {
    start_on_server();
    // 200 anchors with the download attribute are clicked by script 10 ms apart, none after a user
    // click.
    const auto looped =
        script(content(), "for (let i = 0; i < 200; ++i) {"
                          " const a = document.createElement('a'); a.href = '/numbered/' + i;"
                          " a.download = ''; document.body.appendChild(a); a.click();"
                          " await new Promise((next) => setTimeout(next, 10)); }"
                          " return true;");
    // Only 100 refusals are awaited, for up to 60 s, because the engine drops part of the burst on
    // its own.
    EXPECT_EQ(looped["value"], true) << looped.dump();
    // The engine drops some of a burst of navigations itself; most reach us and are refused.
    ASSERT_TRUE(wait_until([&] { return refused_downloads() >= 100; }, std::chrono::seconds(60)))
        << refused_downloads() << " refused";
    // The half-second pause lets any allowed download finish before counting.
    script(content(), "await new Promise((next) => setTimeout(next, 500)); return true;");
    // Three downloads without a click get through, matched by three notifications and three item-
    // files.
    EXPECT_EQ(m_service->notifies().size(), 3u);
    std::vector<std::string> landed;
    for (const auto& name : names_in(folder()))
        if (name.starts_with("item-"))
            landed.push_back(name);
    EXPECT_EQ(landed.size(), 3u);

    // Still none without a click; after one, the next goes.
    const unsigned refused = refused_downloads();
    script(content(), "document.getElementById('report').click(); return true;");
    // With the allowance used up, one more scripted click is refused.
    ASSERT_TRUE(wait_until([&] { return refused_downloads() == refused + 1; }));
    // A real button event into the view counts as the user's click, after which the next download
    // lands as the fourth notification.
    click_into(content());
    const auto clicked = download("document.getElementById('report').click();", 4);
    EXPECT_EQ(clicked["summary"], "Downloaded report.pdf");
}

TEST_F(DownloadSafetyTest, DownloadNoticesFollowTheNotificationsSwitch) {
    start_on_server();
    // Turns download notices off through the title bar's set_notifications call; the reply must
    // report ok.
    ASSERT_EQ(invoke(titlebar(), "set_notifications", "{on: false}")["ok"], true);
    script(content(), "document.getElementById('report').click(); return true;");
    // The test waits for the file instead of a notification, since none should come while notices
    // are off.
    ASSERT_TRUE(wait_until([&] { return present(folder() / "report.pdf"); }));
    ASSERT_EQ(invoke(titlebar(), "set_notifications", "{on: true}")["ok"], true);
    const auto told = download("location.href = '/hostile';", 1);
    EXPECT_EQ(told["summary"], "Downloaded bashrc");
    // After notices are back on, the bashrc notice is the only one, so the report download stayed
    // silent.
    EXPECT_EQ(m_service->notifies().size(), 1u) << "the download while off told nothing";
}

} // namespace
} // namespace zolvane::test

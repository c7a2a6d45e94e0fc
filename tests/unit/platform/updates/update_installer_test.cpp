/*
 * Covers checking for updates, verifying their signatures and installing them, all against
 * loopback https servers. The suite makes one test CA and one passwordless minisign key pair, and
 * sign and sign_for use that pair to sign each release file. Each test places an old AppImage with
 * mode 0751 alone under apps/ and points TMPDIR at a private folder. After an install or a
 * failure, expect_app and expect_no_leftovers check the app's bytes and mode, an empty temp
 * folder, and a lone file beside the app. check_manifests serves a table of manifests from one
 * server and returns the check results in table order. The later tests cover reading the AppImage
 * runtime's environment variables and the restart request.
 */
#include "../appimage_bytes.hpp"
#include "../loopback_server.hpp"
#include "platform/updates/app_replacer.hpp"
#include "platform/updates/app_restart.hpp"
#include "platform/updates/appimage_launch.hpp"
#include "platform/updates/update_installer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace zolvane {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::read_file;
using testing::run_program;
using testing::ScopedEnv;
using ::testing::StartsWith;
using testing::TempDir;
using testing::write_file;
using json = nlohmann::json;

using testing::appimage_bytes;
using testing::AsIfStartedFromAppImage;

// The explicit length 17 keeps the bytes after the embedded NUL, which the const char* constructor
// would drop. Splitting the literal before "ELF" keeps the hex escape from swallowing the hex
// digits E and F.
const std::string old_app = appimage_bytes(std::string("old AppImage\0\x7f"
                                                       "ELF",
                                                       17));
// Longer than old_app, so a write capped at old_app's size cannot hold it.
const std::string new_app = appimage_bytes("new AppImage \x01\x02\x03 with a longer body");
// The shared text expected for error statuses and a redirect without a location.
const char* const fetch_failed = "Could not fetch a valid release JSON from the remote";

class UpdateInstallerTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so every test shares one CA and key pair. -W makes the secret
    // key passwordless, so sign can run without a prompt. s_public_key holds the base64 of the
    // whole .pub file.
    static void SetUpTestSuite() {
        s_suite = new TempDir();
        testing::make_test_ca(s_suite->path());
        const auto pub = s_suite->path() / "release.pub";
        if (!run_program({"minisign", "-G", "-W", "-p", pub.string(), "-s",
                          (s_suite->path() / "release.key").string()}))
            throw std::runtime_error("minisign -G failed");
        s_public_key = testing::to_base64(read_file(pub));
    }
    static void TearDownTestSuite() { delete s_suite; }

    // TMPDIR points into m_tmp, so any temp folder the installer makes is visible to
    // expect_no_leftovers. The app is the only file in apps/, so a count of one entry there means
    // nothing was left beside it. The unusual mode 0751 shows whether the mode was carried over.
    void SetUp() override {
        m_dir = std::make_unique<TempDir>();
        m_tmp = m_dir->path() / "tmp";
        fs::create_directory(m_tmp);
        m_tmpdir = std::make_unique<ScopedEnv>("TMPDIR", m_tmp.string());
        m_app = m_dir->path() / "apps" / "Zolvane.AppImage";
        fs::create_directory(m_app.parent_path());
        write_file(m_app, old_app);
        chmod(m_app.c_str(), 0751);
    }

    // Base64 of the minisign signature of `file`, with `trusted_comment`.
    std::string sign(const fs::path& file, const std::string& trusted_comment) const {
        const auto signature = file.string() + ".minisig";
        if (!run_program({"minisign", "-S", "-s", (s_suite->path() / "release.key").string(), "-m",
                          file.string(), "-x", signature, "-t", trusted_comment}))
            throw std::runtime_error("minisign -S failed");
        return testing::to_base64(read_file(signature));
    }
    // The trusted comment is tab-separated fields. For a file named release and version 0.8.0 it
    // ends in "\tfile:release\tversion:0.8.0", and the tests for a mismatched or missing version
    // depend on that field.
    std::string sign_for(const fs::path& file, const std::string& version) const {
        return sign(file, "timestamp:1765000000\tfile:" + file.filename().string() +
                              "\tversion:" + version);
    }
    fs::path release_file(const std::string& name, const std::string& bytes) const {
        const auto path = m_dir->path() / name;
        write_file(path, bytes);
        return path;
    }
    // The third argument is the suite folder that make_test_ca filled, which is given to every
    // https server in these tests.
    std::unique_ptr<LoopbackServer> serve(const json& routes) const {
        return std::make_unique<LoopbackServer>(routes, m_dir->path(), s_suite->path());
    }
    // The running version 0.7.1 is the baseline every version case compares against.
    UpdateSettings settings(const std::string& manifest_url) const {
        UpdateSettings settings;
        settings.manifest_url = manifest_url;
        settings.public_key = s_public_key;
        settings.running_version = "0.7.1";
        settings.ca_file = (s_suite->path() / "ca.pem").string();
        settings.manifest_deadline = std::chrono::seconds(5);
        settings.download_deadline = std::chrono::seconds(5);
        return settings;
    }
    // Throws on a refused setup, so the test fails with the installer's own text.
    UpdateInstaller installer(const std::string& manifest_url) const {
        auto made = UpdateInstaller::create(settings(manifest_url));
        if (!made)
            throw std::runtime_error(made.error());
        return *std::move(made);
    }
    // Serves each route as a manifest from one server and checks each.
    std::vector<Result<std::optional<AvailableUpdate>>>
    check_manifests(const std::vector<json>& manifest_routes) const {
        // Each route requires the Accept: application/json header, so a check that does not send
        // it fails. Route i is served at /i/latest.json.
        json routes = json::object();
        for (std::size_t i = 0; i < manifest_routes.size(); ++i) {
            json guarded = manifest_routes[i];
            guarded["require_header"] = {"Accept", "application/json"};
            routes["/" + std::to_string(i) + "/latest.json"] = guarded;
        }
        const auto server = serve(routes);
        std::vector<Result<std::optional<AvailableUpdate>>> results;
        for (std::size_t i = 0; i < manifest_routes.size(); ++i)
            results.push_back(
                installer(server->url("/" + std::to_string(i) + "/latest.json")).check());
        return results;
    }
    void expect_app_untouched() const { expect_app(old_app); }
    // The app holds `bytes`, keeps its mode, and nothing else is left behind.
    void expect_app(const std::string& bytes) const {
        EXPECT_EQ(read_file(m_app), bytes);
        struct stat info {};
        ASSERT_EQ(stat(m_app.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0751u);
        expect_no_leftovers();
    }
    // A distance of 1 means the app is the only entry in its folder.
    void expect_no_leftovers() const {
        EXPECT_TRUE(fs::is_empty(m_tmp)) << "a private folder was left in the temp folder";
        EXPECT_EQ(
            std::distance(fs::directory_iterator(m_app.parent_path()), fs::directory_iterator()),
            1);
    }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
    static inline TempDir* s_suite = nullptr;
    static inline std::string s_public_key;
    std::unique_ptr<TempDir> m_dir;
    fs::path m_tmp;
    std::unique_ptr<ScopedEnv> m_tmpdir;
    fs::path m_app;
};

TEST_F(UpdateInstallerTest, ManifestStatusAndVersionDecideWhatIsOffered) {
    const json platforms = {{"linux-x86_64", {{"url", "https://dl/x86_64"}, {"signature", "sig"}}}};
    struct Case {
        const char* name;
        json route;
        std::optional<std::string> version; // nullopt: nothing newer
    };
    // A 204 response offers nothing. A pre-release of the running version (0.7.1-rc.2) ranks below
    // 0.7.1, and build metadata (+7) does not change the ranking, so neither is newer. An equal
    // version without any platforms is no error, because nothing is offered. A 203 with a body
    // counts as success.
    const std::vector<Case> cases = {
        {"204", {{"status", 204}}, std::nullopt},
        {"equal",
         {{"body", json{{"version", "0.7.1"}, {"platforms", platforms}}.dump()}},
         std::nullopt},
        {"lower",
         {{"body", json{{"version", "0.7.0"}, {"platforms", platforms}}.dump()}},
         std::nullopt},
        {"pre-release of the running one",
         {{"body", json{{"version", "0.7.1-rc.2"}, {"platforms", platforms}}.dump()}},
         std::nullopt},
        {"same with build metadata",
         {{"body", json{{"version", "0.7.1+7"}, {"platforms", platforms}}.dump()}},
         std::nullopt},
        {"equal without any download", {{"body", json{{"version", "0.7.1"}}.dump()}}, std::nullopt},
        {"newer patch",
         {{"body", json{{"version", "0.7.2"}, {"platforms", platforms}}.dump()}},
         "0.7.2"},
        {"newer pre-release",
         {{"status", 203},
          {"body", json{{"version", "0.8.0-beta.1"}, {"platforms", platforms}}.dump()}},
         "0.8.0-beta.1"},
    };
    std::vector<json> routes;
    for (const Case& c : cases)
        routes.push_back(c.route);
    const auto results = check_manifests(routes);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto& checked = results[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(checked.has_value()) << checked.error();
        // The outer result says whether the check succeeded; the inner optional is empty when
        // nothing newer exists.
        ASSERT_EQ(checked->has_value(), c.version.has_value());
        if (c.version) {
            EXPECT_EQ((*checked)->version, *c.version);
            EXPECT_EQ((*checked)->url, "https://dl/x86_64");
            EXPECT_EQ((*checked)->signature, "sig");
        }
    }
}

TEST_F(UpdateInstallerTest, FailedChecksGiveTheirTexts) {
    struct Case {
        const char* name;
        json route;
        std::string error;
    };
    // Lists the platform keys in the order they are tried.
    const std::string fallback = "None of the fallback platforms `[\"linux-x86_64-appimage\", "
                                 "\"linux-x86_64\"]` were found in the response `platforms` "
                                 "object";
    const std::vector<Case> cases = {
        {"404", {{"status", 404}, {"body", "{}"}}, fetch_failed},
        {"500", {{"status", 500}}, fetch_failed},
        {"301 without location", {{"status", 301}}, fetch_failed},
        {"no known platform",
         {{"body", json{{"version", "0.8.0"},
                        {"platforms", {{"darwin-aarch64", {{"url", "u"}, {"signature", "s"}}}}}}
                       .dump()}},
         fallback},
        {"no platforms, no url",
         {{"body", json{{"version", "0.8.0"}, {"signature", "s"}}.dump()}},
         "the `url` field was not set on the updater response"},
        {"no platforms, no signature",
         {{"body", json{{"version", "0.8.0"}, {"url", "u"}}.dump()}},
         "the `signature` field was not set on the updater response"},
        {"bad pub_date",
         {{"body", json{{"version", "0.8.0"}, {"pub_date", "yesterday"}}.dump()}},
         "invalid value for `pub_date`: expected a date of the form YYYY-MM-DD"},
        {"no version", {{"body", json{{"notes", "x"}}.dump()}}, "missing field `version`"},
    };
    std::vector<json> routes;
    for (const Case& c : cases)
        routes.push_back(c.route);
    // A non-JSON body is appended after the table, so results.back() is its result. Only its
    // prefix is checked, because the parser's detail follows.
    routes.push_back({{"body", "<html>"}});
    const auto results = check_manifests(routes);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_FALSE(results[i].has_value());
        EXPECT_EQ(results[i].error(), cases[i].error);
    }
    const auto& not_json = results.back();
    ASSERT_FALSE(not_json.has_value());
    EXPECT_THAT(not_json.error(), StartsWith("the release JSON is not valid: "));
}

TEST_F(UpdateInstallerTest, PlatformKeysAreTriedInOrder) {
    const json a = {{"url", "A"}, {"signature", "a"}};
    const json b = {{"url", "B"}, {"signature", "b"}};
    struct Case {
        const char* name;
        json platforms;
        const char* url;
    };
    // The appimage key wins over the plain key when both exist. An appimage entry without a
    // signature falls back to linux-x86_64.
    const std::vector<Case> cases = {
        {"only linux-x86_64", {{"linux-x86_64", b}}, "B"},
        {"only linux-x86_64-appimage", {{"linux-x86_64-appimage", a}}, "A"},
        {"both", {{"linux-x86_64", b}, {"linux-x86_64-appimage", a}}, "A"},
        {"appimage key incomplete",
         {{"linux-x86_64", b}, {"linux-x86_64-appimage", {{"url", "A"}}}},
         "B"},
    };
    std::vector<json> routes;
    for (const Case& c : cases)
        routes.push_back({{"body", json{{"version", "0.8.0"}, {"platforms", c.platforms}}.dump()}});
    // With no platforms object, the top-level url and signature are used.
    routes.push_back(
        {{"body", json{{"version", "0.8.0"}, {"url", "T"}, {"signature", "t"}}.dump()}});
    const auto results = check_manifests(routes);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(results[i].has_value()) << results[i].error();
        ASSERT_TRUE(results[i]->has_value());
        EXPECT_EQ((*results[i])->url, cases[i].url);
    }
    const auto& top_level = results.back();
    ASSERT_TRUE(top_level.has_value()) << top_level.error();
    ASSERT_TRUE(top_level->has_value());
    EXPECT_EQ((*top_level)->url, "T");
}

TEST_F(UpdateInstallerTest, SetupRefusesUnsafeOrBrokenSettings) {
    auto insecure = settings("http://127.0.0.1:9/desktop/latest.json");
    const auto refused = UpdateInstaller::create(insecure);
    ASSERT_FALSE(refused.has_value());
    // The refusal quotes the address it rejected.
    EXPECT_EQ(refused.error(),
              "the update manifest address must use https: http://127.0.0.1:9/desktop/latest.json");

    auto no_key = settings("https://127.0.0.1:9/x");
    no_key.public_key.clear();
    EXPECT_EQ(UpdateInstaller::create(no_key).error(), "this build has no update signing key");

    auto bad_key = settings("https://127.0.0.1:9/x");
    bad_key.public_key = testing::to_base64("untrusted comment: x\nRWQ\n");
    EXPECT_EQ(UpdateInstaller::create(bad_key).error(), "Invalid encoding in minisign data");

    auto bad_version = settings("https://127.0.0.1:9/x");
    bad_version.running_version = "0.7";
    EXPECT_THAT(UpdateInstaller::create(bad_version).error(),
                StartsWith("invalid running version 0.7: "));

    // The scheme check ignores case.
    EXPECT_TRUE(UpdateInstaller::create(settings("HTTPS://127.0.0.1:9/x")).has_value());
}

TEST_F(UpdateInstallerTest, TemplateFieldsInTheManifestUrlAreFilledIn) {
    const auto server = serve({{"/linux/x86_64/0.7.1/appimage.json", {{"status", 204}}}});
    // Fields are filled in both braced and percent-encoded form, with upper- or lower-case hex.
    // The route only exists at the filled path, so its 204 proves the whole substitution.
    const std::string templated = server->url(
        "/{{target}}/%7B%7Barch%7D%7D/%7b%7bcurrent_version%7d%7d/{{bundle_type}}.json");
    const auto updates = installer(templated);
    EXPECT_EQ(updates.manifest_url(), server->url("/linux/x86_64/0.7.1/appimage.json"));
    const auto checked = updates.check();
    ASSERT_TRUE(checked.has_value()) << checked.error();
    EXPECT_FALSE(checked->has_value());
}

TEST_F(UpdateInstallerTest, NetworkFailuresGiveTheClientsText) {
    const auto server = serve({{"/desktop/latest.json", {{"status", 204}}}});
    auto untrusting = settings(server->url("/desktop/latest.json"));
    // Without the test CA the loopback certificate is not trusted. The error starts with the
    // requested URL, followed by the client's failure text.
    untrusting.ca_file.reset();
    const auto checked = UpdateInstaller::create(untrusting)->check();
    ASSERT_FALSE(checked.has_value());
    EXPECT_THAT(checked.error(),
                StartsWith(server->url("/desktop/latest.json") + ": Tls Failed: "));
}

TEST_F(UpdateInstallerTest, PlainHttpIsNeverFetchedEvenThroughARedirect) {
    const auto release = release_file("release", new_app);
    const json manifest = {
        {"version", "0.8.0"},
        {"platforms",
         {{"linux-x86_64", {{"url", "https://127.0.0.1:9/unused"}, {"signature", "s"}}}}}};
    const auto plain =
        std::make_unique<LoopbackServer>(json{{"/latest.json", {{"body", manifest.dump()}}},
                                              {"/release", {{"body_file", release.string()}}}},
                                         m_dir->path());
    // The plain server would serve a valid manifest and release, so each failure can only come
    // from the http scheme, whether reached by redirect or named directly.
    const auto server = serve({
        {"/desktop/latest.json", {{"redirect", plain->url("/latest.json")}}},
        {"/release", {{"redirect", plain->url("/release")}}},
    });

    const auto checked = installer(server->url("/desktop/latest.json")).check();
    ASSERT_FALSE(checked.has_value());
    EXPECT_THAT(checked.error(),
                StartsWith(server->url("/desktop/latest.json") + ": Network Error: "));

    // The manifest address is never contacted here; download_and_install takes its address from
    // the update.
    const auto updates = installer("https://127.0.0.1:9/unused");
    for (const std::string& url : {server->url("/release"), plain->url("/release")}) {
        SCOPED_TRACE(url);
        const AvailableUpdate update{"0.8.0", url, sign_for(release, "0.8.0")};
        const auto installed = updates.download_and_install(update, m_app);
        ASSERT_FALSE(installed.has_value());
        EXPECT_THAT(installed.error(), StartsWith(url + ": Network Error: "));
        expect_app_untouched();
    }
}

TEST_F(UpdateInstallerTest, InstallsASignedAppImageKeepingTheMode) {
    const auto release = release_file("Zolvane_0.8.0.AppImage", new_app);
    const auto server = serve({
        {"/desktop/latest.json",
         {{"require_header", {"Accept", "application/json"}},
          {"body", json{{"version", "0.8.0"},
                        {"pub_date", "2026-12-01T10:00:00Z"},
                        {"platforms",
                         {{"linux-x86_64-appimage",
                           {{"url", "{{origin}}/download/Zolvane.AppImage"},
                            {"signature", sign_for(release, "0.8.0")}}}}}}
                       .dump()}}},
        {"/download/Zolvane.AppImage",
         {{"require_header", {"Accept", "application/octet-stream"}},
          {"body_file", release.string()}}},
    });
    const auto updates = installer(server->url("/desktop/latest.json"));
    const auto checked = updates.check();
    ASSERT_TRUE(checked.has_value()) << checked.error();
    ASSERT_TRUE(checked->has_value());
    EXPECT_EQ((*checked)->version, "0.8.0");

    const auto installed = updates.download_and_install(**checked, m_app);
    ASSERT_TRUE(installed.has_value()) << installed.error();
    expect_app(new_app);
}

// The app's path always holds a whole program: the new file is complete under a name of its
// own and takes the app's place in one rename; whoever has the old file open keeps reading it.
TEST_F(UpdateInstallerTest, TheNewFileTakesTheAppsPlaceInOneStep) {
    // The descriptor is opened before the replacement, so it holds the old file's inode.
    const int old_file = open(m_app.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old_file, 0);
    struct stat before {};
    ASSERT_EQ(fstat(old_file, &before), 0);
    ASSERT_TRUE(replace_app(m_app, new_app).has_value());
    expect_app(new_app);
    struct stat after {};
    ASSERT_EQ(stat(m_app.c_str(), &after), 0);
    // A different inode shows the path now names another file rather than rewritten bytes in the
    // same one.
    EXPECT_NE(after.st_ino, before.st_ino);
    std::string still(old_app.size(), '\0');
    // The old inode still returns all of the old bytes through the open descriptor.
    EXPECT_EQ(pread(old_file, still.data(), still.size(), 0), static_cast<ssize_t>(old_app.size()));
    EXPECT_EQ(still, old_app);
    close(old_file);
}

TEST_F(UpdateInstallerTest, InstallsTheFirstAppImageOfAnArchive) {
    const auto content = m_dir->path() / "content";
    fs::create_directories(content / "bin");
    write_file(content / "README", "read me");
    // The symlink's name ends in .AppImage, but it must be passed over. README and the symlink
    // come before bin/ in the archive, and second.AppImage comes after it.
    fs::create_symlink("README", content / "link.AppImage");
    write_file(content / "bin" / "Zolvane.AppImage", new_app);
    write_file(content / "second.AppImage", "not this one");
    const auto archive = m_dir->path() / "Zolvane.AppImage.tar.gz";
    ASSERT_TRUE(run_program({"tar", "-czf", archive.string(), "-C", content.string(), "README",
                             "link.AppImage", "bin", "second.AppImage"}));

    const auto server = serve({{"/download", {{"body_file", archive.string()}}}});
    // The signature covers the archive as downloaded, not the AppImage inside it.
    const AvailableUpdate update{"0.8.0", server->url("/download"), sign_for(archive, "0.8.0")};
    const auto installed =
        installer("https://127.0.0.1:9/unused").download_and_install(update, m_app);
    ASSERT_TRUE(installed.has_value()) << installed.error();
    expect_app(new_app);
}

TEST_F(UpdateInstallerTest, ReplacesTheFileNamedByAppImage) {
    // The launch makes installed_app_path the file named by APPIMAGE, and download_and_install
    // without a path installs there.
    const AsIfStartedFromAppImage launch(m_app);
    EXPECT_EQ(installed_app_path(), m_app);
    const auto release = release_file("release", new_app);
    const auto server = serve({{"/download", {{"body_file", release.string()}}}});
    const AvailableUpdate update{"0.8.0", server->url("/download"), sign_for(release, "0.8.0")};
    const auto installed = installer("https://127.0.0.1:9/unused").download_and_install(update);
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(read_file(m_app), new_app);
}

TEST_F(UpdateInstallerTest, WithoutAppImageTheRunningProgramIsTheInstalledApp) {
    // Clears any recorded launch, so the path falls back to the target of /proc/self/exe.
    forget_appimage_launch();
    EXPECT_FALSE(running_from_appimage());
    EXPECT_EQ(installed_app_path(), fs::read_symlink("/proc/self/exe"));
}

// An APPIMAGE inherited from another program (a terminal that is itself an AppImage) must not
// make this installation replace that file; whatever the variables say, nothing this program
// starts inherits them.
TEST_F(UpdateInstallerTest, TheRuntimesVariablesCountOnlyWhenTheyDescribeThisProgram) {
    // APPDIR counts only when it names the folder of the running executable; any other folder
    // marks the variables as inherited.
    const auto program_folder = fs::canonical("/proc/self/exe").parent_path();
    const auto other_folder = m_dir->path();
    const struct {
        const char* what;
        std::optional<std::string> appimage;
        std::optional<std::string> appdir;
        bool adopted;
    } cases[] = {
        {"our runtime's word", m_app.string(), program_folder.string(), true},
        {"inherited from another AppImage", m_app.string(), other_folder.string(), false},
        {"no APPDIR", m_app.string(), std::nullopt, false},
        {"no APPIMAGE", std::nullopt, program_folder.string(), false},
        {"a relative APPIMAGE", "apps/Zolvane.AppImage", program_folder.string(), false},
        {"APPIMAGE a folder", m_app.parent_path().string(), program_folder.string(), false},
        {"APPIMAGE missing", (m_dir->path() / "gone.AppImage").string(), program_folder.string(),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"APPIMAGE", "APPDIR"})
            unsetenv(name);
        if (c.appimage)
            setenv("APPIMAGE", c.appimage->c_str(), 1);
        if (c.appdir)
            setenv("APPDIR", c.appdir->c_str(), 1);
        // Set in every case, so the checks below prove that all six variables are removed whether
        // or not they were adopted.
        for (const char* name : {"ARGV0", "OWD", "APPIMAGE_EXTRACT_AND_RUN", "APPIMAGE_RESTART_FD"})
            setenv(name, "1", 1);
        adopt_appimage_environment();
        EXPECT_EQ(running_from_appimage(), c.adopted);
        EXPECT_EQ(installed_app_path(), c.adopted ? m_app : fs::read_symlink("/proc/self/exe"));
        for (const char* name : {"APPIMAGE", "APPDIR", "ARGV0", "OWD", "APPIMAGE_EXTRACT_AND_RUN",
                                 "APPIMAGE_RESTART_FD"})
            EXPECT_EQ(std::getenv(name), nullptr) << name;
        // Clears what this case adopted, so the next case starts from none.
        forget_appimage_launch();
    }
}

// Accepted: only the pipe's write end. Rejected: the read end, a regular file, descriptor 2, a
// number with no open descriptor, trailing characters and an empty value; each rejection gives
// restart_fd -1.
TEST_F(UpdateInstallerTest, OnlyAPipesWriteEndIsTakenForTheRestartRequest) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const int file = open(m_app.c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    const struct {
        std::string value;
        bool taken;
    } cases[] = {
        {std::to_string(pipe_ends[1]), true},
        {std::to_string(pipe_ends[0]), false},
        {std::to_string(file), false},
        {"2", false},
        {"99999", false},
        {std::to_string(pipe_ends[1]) + "x", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("APPIMAGE_RESTART_FD", c.value.c_str(), 1);
        // Built after setenv in each iteration, so each launch reads this case's value.
        const AsIfStartedFromAppImage launch(m_app);
        ASSERT_TRUE(appimage_launch().has_value());
        EXPECT_EQ(appimage_launch()->restart_fd, c.taken ? pipe_ends[1] : -1);
        if (c.taken) { // ours alone: nothing we start inherits it
            EXPECT_TRUE(fcntl(pipe_ends[1], F_GETFD) & FD_CLOEXEC);
        }
    }
    close(file);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

// rename cannot cross file systems. An install that succeeds while TMPDIR and XDG_CACHE_HOME sit
// on another one, and leaves that folder empty, shows the new file was made beside the app.
TEST_F(UpdateInstallerTest, TempFolderOnAnotherFileSystemIsPassedOver) {
    struct stat shm {};
    struct stat tmp {};
    if (stat("/dev/shm", &shm) != 0 || stat(m_dir->path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    const TempDir elsewhere("/dev/shm");
    const ScopedEnv tmpdir("TMPDIR", elsewhere.path().string());
    const ScopedEnv cache("XDG_CACHE_HOME", elsewhere.path().string());

    const auto release = release_file("release", new_app);
    const auto server = serve({{"/download", {{"body_file", release.string()}}}});
    const AvailableUpdate update{"0.8.0", server->url("/download"), sign_for(release, "0.8.0")};
    const auto installed =
        installer("https://127.0.0.1:9/unused").download_and_install(update, m_app);
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(read_file(m_app), new_app);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    expect_no_leftovers();
}

TEST_F(UpdateInstallerTest, EveryFailureLeavesTheInstalledAppAsItWas) {
    const auto release = release_file("release", new_app);
    const auto script = release_file("script", "#!/bin/sh\necho not an AppImage\n");
    const auto empty = release_file("empty", "");
    // An archive whose AppImage is a hard link: a regular file by its header, with no bytes.
    const auto linked = m_dir->path() / "linked";
    fs::create_directory(linked);
    write_file(linked / "a", new_app);
    fs::create_hard_link(linked / "a", linked / "Zolvane.AppImage");
    const auto hard_link = m_dir->path() / "hard-link.tar.gz";
    ASSERT_TRUE(run_program(
        {"tar", "-czf", hard_link.string(), "-C", linked.string(), "a", "Zolvane.AppImage"}));
    const auto other = release_file("other", "some other file");
    const auto bare = release_file("bare", new_app);
    const auto content = m_dir->path() / "content";
    fs::create_directory(content);
    write_file(content / "Zolvane", new_app);
    write_file(content / "notes.txt", "notes");
    const auto no_appimage = m_dir->path() / "no-appimage.tar.gz";
    ASSERT_TRUE(run_program(
        {"tar", "-czf", no_appimage.string(), "-C", content.string(), "Zolvane", "notes.txt"}));
    // Ends in the same "invalid updater binary format" text as the script and the empty file.
    const auto corrupt = release_file("corrupt.tar.gz", std::string("\x1f\x8b\x08", 3) + "junk");

    const auto server = serve({
        {"/release", {{"body_file", release.string()}}},
        {"/no-appimage", {{"body_file", no_appimage.string()}}},
        {"/corrupt", {{"body_file", corrupt.string()}}},
        {"/script", {{"body_file", script.string()}}},
        {"/empty", {{"body_file", empty.string()}}},
        {"/hard-link", {{"body_file", hard_link.string()}}},
    });
    struct Case {
        const char* name;
        AvailableUpdate update;
        std::string error;
    };
    // A path with no route answers 404. The signature is checked before the format, so the signed
    // script and the signed empty file reach the format check. A hard-linked archive entry has no
    // bytes of its own, so it is not taken as the AppImage.
    const std::vector<Case> cases = {
        {"download status",
         {"0.8.0", server->url("/gone"), sign_for(release, "0.8.0")},
         "Download request failed with status: 404"},
        {"signature of another file",
         {"0.8.0", server->url("/release"), sign_for(other, "0.8.0")},
         "The signature verification failed"},
        {"signed for another version",
         {"0.8.0", server->url("/release"), sign_for(release, "0.8.1")},
         "The update was signed for version 0.8.1 but the update endpoint announced version "
         "0.8.0. The endpoint response may have been tampered with to force installing a "
         "different release."},
        {"no signed version",
         {"0.8.0", server->url("/release"), sign(bare, "timestamp:1765000000\tfile:bare")},
         "The update signature does not specify the version it was signed for, which "
         "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
         "`requireSignedVersion`."},
        {"garbled signature",
         {"0.8.0", server->url("/release"), "@@@@"},
         "the signature is not valid base64 text"},
        {"archive without an AppImage",
         {"0.8.0", server->url("/no-appimage"), sign_for(no_appimage, "0.8.0")},
         "binary for the current target not found in the archive"},
        {"corrupt archive",
         {"0.8.0", server->url("/corrupt"), sign_for(corrupt, "0.8.0")},
         "invalid updater binary format"},
        {"signed, but no AppImage",
         {"0.8.0", server->url("/script"), sign_for(script, "0.8.0")},
         "invalid updater binary format"},
        {"signed, but empty",
         {"0.8.0", server->url("/empty"), sign_for(empty, "0.8.0")},
         "invalid updater binary format"},
        {"the archive's AppImage a hard link",
         {"0.8.0", server->url("/hard-link"), sign_for(hard_link, "0.8.0")},
         "binary for the current target not found in the archive"},
    };
    // One installer serves every case, so each failure must also leave nothing that affects the
    // next case.
    const auto updates = installer("https://127.0.0.1:9/unused");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto installed = updates.download_and_install(c.update, m_app);
        ASSERT_FALSE(installed.has_value());
        EXPECT_EQ(installed.error(), c.error);
        expect_app_untouched();
    }
}

TEST_F(UpdateInstallerTest, DownloadLargerThanTheCapIsRefused) {
    const auto release = release_file("release", new_app);
    const auto server = serve({{"/release", {{"body_file", release.string()}}}});
    auto capped = settings("https://127.0.0.1:9/unused");
    // One byte under the file's size is enough to refuse the download.
    capped.max_download_size = new_app.size() - 1;
    const AvailableUpdate update{"0.8.0", server->url("/release"), sign_for(release, "0.8.0")};
    const auto installed = UpdateInstaller::create(capped)->download_and_install(update, m_app);
    ASSERT_FALSE(installed.has_value());
    EXPECT_THAT(installed.error(), StartsWith(server->url("/release") + ": Body Too Large: "));
    expect_app_untouched();
}

TEST_F(UpdateInstallerTest, WriteFailureLeavesTheInstalledAppAsItWas) {
    const auto release = release_file("release", new_app);
    const auto server = serve({{"/release", {{"body_file", release.string()}}}});
    const AvailableUpdate update{"0.8.0", server->url("/release"), sign_for(release, "0.8.0")};
    const auto updates = installer("https://127.0.0.1:9/unused");

    // Files may not grow past the old app's size while installing: the new one cannot be
    // written in full.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, an oversized write fails with EFBIG instead of killing the test
    // process.
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = old_app.size();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto installed = updates.download_and_install(update, m_app);
    // The limit and the handler are restored before any ASSERT, so a failing assertion cannot
    // leave the process limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(installed.has_value());
    // Error 27 is EFBIG, the failure the capped write produces.
    EXPECT_EQ(installed.error(), "I/O error: File too large (os error 27)");
    expect_app_untouched();
}

TEST(AppRestart, ExecsTheInstalledAppWithTheSameArguments) {
    const TempDir dir;
    const auto script = dir.path() / "Zolvane.AppImage";
    const auto record = dir.path() / "arguments";
    // The script writes each argument it receives on a line of its own to the file named by
    // RECORD.
    write_file(script,
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$RECORD\"\n");
    chmod(script.c_str(), 0755);

    std::string expected;
    {
        const std::string cmdline = read_file("/proc/self/cmdline");
        // /proc/self/cmdline is NUL-separated. Starting after the first NUL skips the program
        // name, and each later argument is added with a trailing newline, as the script prints it.
        std::size_t start = cmdline.find('\0') + 1; // arguments after the program name
        for (std::size_t end;
             start < cmdline.size() && (end = cmdline.find('\0', start)) != std::string::npos;
             start = end + 1)
            expected += cmdline.substr(start, end - start) + "\n";
    }

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // restart_app is only run in a forked child, because on success it replaces the whole process.
    // _exit(99) is reached only if it returns, so exit status 0 comes from the script.
    if (child == 0) {
        // A runtime without a restart request: the program becomes the new AppImage itself.
        unsetenv("APPIMAGE_RESTART_FD");
        const AsIfStartedFromAppImage launch(script);
        setenv("RECORD", record.c_str(), 1);
        (void)restart_app();
        _exit(99);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(record), expected);
}

TEST(AppRestart, ReportsAnAppThatCannotBeStarted) {
    const TempDir dir;
    const auto image = dir.path() / "Zolvane.AppImage";
    write_file(image, appimage_bytes("not executable"));
    // Without an execute bit, exec fails with EACCES (13), and the error quotes the path it tried.
    chmod(image.c_str(), 0644);
    unsetenv("APPIMAGE_RESTART_FD");
    const AsIfStartedFromAppImage launch(image);
    const auto restarted = restart_app();
    ASSERT_FALSE(restarted.has_value());
    EXPECT_EQ(restarted.error(),
              "could not start " + image.string() + ": Permission denied (os error 13)");
}

// Under our runtime the program asks it for the restart and ends; the runtime unmounts the
// old image and starts the new one in its own place, so runtimes never nest.
TEST(AppRestart, UnderOurRuntimeTheRequestGoesToTheRuntimeAndTheProgramEnds) {
    const TempDir dir;
    const auto image = dir.path() / "Zolvane.AppImage";
    write_file(image, "#!/bin/sh\ntouch \"$0.started\"\n");
    chmod(image.c_str(), 0755);
    int request[2];
    ASSERT_EQ(pipe(request), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child closes its read end so that only the parent reads the request.
    if (child == 0) {
        close(request[0]);
        setenv("APPIMAGE_RESTART_FD", std::to_string(request[1]).c_str(), 1);
        const AsIfStartedFromAppImage launch(image);
        (void)restart_app();
        _exit(99);
    }
    // With the parent's write end closed, the child's copy is the only writer left.
    close(request[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    char got[32] = {};
    // "restart\n" is 8 bytes; got is zero-filled so EXPECT_STREQ finds its terminator.
    EXPECT_EQ(read(request[0], got, sizeof got), 8);
    EXPECT_STREQ(got, "restart\n");
    close(request[0]);
    // The script would have touched this file if the program had executed the image itself instead
    // of leaving that to the runtime.
    EXPECT_FALSE(fs::exists(image.string() + ".started")) << "the program started it itself";
}

} // namespace
} // namespace zolvane

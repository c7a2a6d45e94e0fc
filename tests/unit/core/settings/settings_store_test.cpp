#include "core/settings/settings_store.hpp"
#include "core/theme/theme.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zolvane {

void PrintTo(const Settings& settings, std::ostream* out) {
    const auto text = [](const std::optional<std::string>& value) {
        return value ? "\"" + *value + "\"" : std::string("absent");
    };
    *out << "{server " << text(settings.server) << ", agent " << settings.agent << ", theme "
         << text(settings.theme) << "}";
}

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (fs::temp_directory_path() / "settings-test-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        if (made == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = made;
        // Others must reach it: some tests drop to an unprivileged user.
        fs::permissions(m_path, fs::perms(0755));
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        for (auto& entry : fs::recursive_directory_iterator(m_path, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::optional<std::string> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

Settings make(std::optional<std::string> server, bool agent, std::optional<std::string> theme) {
    return Settings{std::move(server), agent, std::move(theme)};
}

// ---- Loading --------------------------------------------------------------------------------

struct LoadCase {
    const char* name;
    std::string file;
    Settings expected;
};

class LoadSettings : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadSettings, FromFile) {
    TemporaryDirectory dir;
    write_bytes(dir.path() / "settings.json", GetParam().file);
    EXPECT_EQ(load_settings(dir.path()), GetParam().expected);
}

const Settings defaults{};

INSTANTIATE_TEST_SUITE_P(
    Table, LoadSettings,
    testing::Values(
        LoadCase{"only_server", R"({"server":"https://chat.example.org"})",
                 make("https://chat.example.org", false, std::nullopt)},
        LoadCase{"all_three", R"({"server":"http://10.0.0.2:8080","agent":true,"theme":"shire"})",
                 make("http://10.0.0.2:8080", true, "shire")},
        LoadCase{"nulls_agent_true_and_an_unknown_array",
                 R"({"server":null,"theme":null,"agent":true,"extra":[1,{"a":2}]})",
                 make(std::nullopt, true, std::nullopt)},
        LoadCase{"unknown_key_value_skipped_whatever_it_holds",
                 R"({"agent":true,"x":{"k":1,"k":2},"y":"\u00e9","z":-1.5e3})",
                 make(std::nullopt, true, std::nullopt)},
        LoadCase{"capitalised_theme_kept_as_text", R"({"theme":"Shire"})",
                 make(std::nullopt, false, "Shire")},
        LoadCase{"other_theme_word_kept", R"({"theme":"dark"})", make(std::nullopt, false, "dark")},
        LoadCase{"saved_format",
                 "{\n  \"server\": \"https://x\",\n  \"agent\": true,\n  \"theme\": null\n}\n",
                 make("https://x", true, std::nullopt)},
        LoadCase{"surrounding_json_white_space", " \t\r\n{\"agent\":false} \t\r\n\n",
                 make(std::nullopt, false, std::nullopt)},
        LoadCase{"escaped_server_text", R"({"server":"https://h\u00e9.example"})",
                 make("https://h\xC3\xA9.example", false, std::nullopt)},
        LoadCase{"ignored_keys_beyond_double_range_and_lone_surrogate",
                 R"({"server":"https://x","agent":true,"x":1e400,"y":"\ud800"})",
                 make("https://x", true, std::nullopt)},
        LoadCase{"server_beyond_double_range_is_a_wrong_type", R"({"server":-1e400,"agent":true})",
                 defaults},
        LoadCase{"ignored_key_nested_too_deep",
                 R"({"agent":true,"x":)" + std::string(300, '[') + std::string(300, ']') + "}",
                 defaults},
        LoadCase{"empty_object", "{}", defaults},
        LoadCase{"agent_null", R"({"agent":null})", defaults},
        LoadCase{"agent_text", R"({"agent":"yes"})", defaults},
        LoadCase{"agent_number", R"({"server":"https://x","agent":1})", defaults},
        LoadCase{"server_number", R"({"server":5,"agent":true})", defaults},
        LoadCase{"server_object", R"({"server":{},"agent":true})", defaults},
        LoadCase{"theme_boolean", R"({"theme":true,"agent":true})", defaults},
        LoadCase{"duplicate_key", R"({"agent":true,"server":"https://a","server":"https://b"})",
                 defaults},
        LoadCase{"duplicate_unknown_key", R"({"agent":true,"x":1,"x":1})", defaults},
        LoadCase{"trailing_text", R"({"agent":true} x)", defaults},
        LoadCase{"second_object", R"({"agent":true}{})", defaults},
        LoadCase{"trailing_form_feed", "{\"agent\":true}\f", defaults},
        LoadCase{"leading_no_break_space", "\xC2\xA0{\"agent\":true}", defaults},
        LoadCase{"byte_order_mark", "\xEF\xBB\xBF{\"agent\":true}", defaults},
        LoadCase{"syntax_error", R"({"agent":true,})", defaults},
        LoadCase{"not_an_object", R"([{"agent":true}])", defaults},
        LoadCase{"null_document", "null", defaults}, LoadCase{"empty_file", "", defaults},
        LoadCase{"not_utf8_in_unknown_value", "{\"agent\":true,\"x\":\"\xFF\"}", defaults},
        LoadCase{"not_utf8_outside_strings", "{\"agent\":true}\xC3", defaults},
        LoadCase{"nul_byte_after_object", "{\"agent\":true}\0"s, defaults}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(LoadSettingsFile, MissingFileGivesDefaults) {
    TemporaryDirectory dir;
    EXPECT_EQ(load_settings(dir.path()), defaults);
    EXPECT_EQ(load_settings(dir.path() / "does" / "not" / "exist"), defaults);
}

TEST(LoadSettingsFile, UnreadableFileGivesDefaults) {
    TemporaryDirectory dir;
    fs::create_directory(dir.path() / "settings.json"); // a directory cannot be read as a file
    EXPECT_EQ(load_settings(dir.path()), defaults);
}

TEST(LoadSettingsFile, ThemeFromUnusualTextIsMoria) {
    TemporaryDirectory dir;
    write_bytes(dir.path() / "settings.json", R"({"theme":"SHIRE"})");
    EXPECT_EQ(theme_from_setting(load_settings(dir.path()).theme), Theme::moria);
    write_bytes(dir.path() / "settings.json", R"({"theme":"shire"})");
    EXPECT_EQ(theme_from_setting(load_settings(dir.path()).theme), Theme::shire);
}

// ---- The file's text ------------------------------------------------------------------------

struct TextCase {
    Settings settings;
    std::string text;
};

class SettingsText : public testing::TestWithParam<TextCase> {};

TEST_P(SettingsText, IsExact) {
    EXPECT_EQ(settings_text(GetParam().settings), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsText,
    testing::Values(
        TextCase{defaults, "{\n  \"server\": null,\n  \"agent\": false,\n  \"theme\": null\n}\n"},
        TextCase{make("https://x", true, std::nullopt),
                 "{\n  \"server\": \"https://x\",\n  \"agent\": true,\n  \"theme\": null\n}\n"},
        TextCase{make("https://chat.example.org:8443", false, "shire"),
                 "{\n  \"server\": \"https://chat.example.org:8443\",\n  \"agent\": false,\n"
                 "  \"theme\": \"shire\"\n}\n"},
        TextCase{make("a\"b\\c/d\n\t\x01", false, "\xC3\xA9"),
                 "{\n  \"server\": \"a\\\"b\\\\c/d\\n\\t\\u0001\",\n  \"agent\": false,\n"
                 "  \"theme\": \"\xC3\xA9\"\n}\n"},
        TextCase{make("", false, ""),
                 "{\n  \"server\": \"\",\n  \"agent\": false,\n  \"theme\": \"\"\n}\n"}));

// ---- Saving ---------------------------------------------------------------------------------

TEST(SaveSettings, CreatesTheDirectoryWithParentsAndRoundTrips) {
    TemporaryDirectory root;
    const fs::path dir = root.path() / "a" / "b" / "org.zolvane.desktop";
    const Settings settings = make("https://chat.example.org", true, "moria");
    ASSERT_TRUE(save_settings(dir, settings).has_value());
    EXPECT_EQ(read_bytes(dir / "settings.json"), settings_text(settings));
    EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));
    EXPECT_EQ(load_settings(dir), settings);
}

TEST(SaveSettings, ReplacesTheFileAndDropsUnknownKeys) {
    TemporaryDirectory dir;
    write_bytes(dir.path() / "settings.json",
                R"({"server":null,"theme":null,"agent":true,"extra":[1]})");
    Settings settings = load_settings(dir.path());
    settings.theme = "shire";
    ASSERT_TRUE(save_settings(dir.path(), settings).has_value());
    EXPECT_EQ(read_bytes(dir.path() / "settings.json"),
              "{\n  \"server\": null,\n  \"agent\": true,\n  \"theme\": \"shire\"\n}\n");
}

TEST(SaveSettings, OverwritesAStaleTemporaryFile) {
    TemporaryDirectory dir;
    write_bytes(dir.path() / "settings.json.tmp", std::string(10000, 'x'));
    ASSERT_TRUE(save_settings(dir.path(), defaults).has_value());
    EXPECT_EQ(read_bytes(dir.path() / "settings.json"), settings_text(defaults));
    EXPECT_FALSE(fs::exists(dir.path() / "settings.json.tmp"));
}

TEST(SaveSettings, ModesFollowTheFileCreationMask) {
    TemporaryDirectory root;
    const mode_t previous = umask(027);
    const auto saved = save_settings(root.path() / "new", defaults);
    umask(previous);
    ASSERT_TRUE(saved.has_value());
    struct stat info {};
    ASSERT_EQ(stat((root.path() / "new").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    ASSERT_EQ(stat((root.path() / "new" / "settings.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(SaveSettings, ParentThatIsAFileFails) {
    TemporaryDirectory root;
    write_bytes(root.path() / "file", "x");
    const auto saved = save_settings(root.path() / "file" / "org.zolvane.desktop", defaults);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Not a directory (os error 20)");
}

TEST(SaveSettings, DirectoryThatIsAFileFails) {
    TemporaryDirectory root;
    write_bytes(root.path() / "org.zolvane.desktop", "x");
    const auto saved = save_settings(root.path() / "org.zolvane.desktop", defaults);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "File exists (os error 17)");
}

TEST(SaveSettings, FailedRenameLeavesTheOldFileAndTheNewTemporary) {
    TemporaryDirectory dir;
    // A non-empty directory in the file's place makes the rename fail.
    fs::create_directories(dir.path() / "settings.json" / "inside");
    const Settings settings = make("https://x", true, std::nullopt);
    const auto saved = save_settings(dir.path(), settings);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(dir.path() / "settings.json" / "inside"));
    EXPECT_EQ(read_bytes(dir.path() / "settings.json.tmp"), settings_text(settings));
}

constexpr uid_t nobody = 65534;

// Runs `body` in a child process under `uid` (when we are root; permission bits do not stop
// root) and returns the text it produced.
std::string in_child_as(uid_t uid, const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string answer;
        if (geteuid() == 0 && (setgid(uid) != 0 || setuid(uid) != 0))
            answer = "could not change the user";
        else
            answer = body();
        const ssize_t ignored = write(fds[1], answer.data(), answer.size());
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    std::string answer;
    char chunk[256];
    for (ssize_t count; (count = read(fds[0], chunk, sizeof chunk)) > 0;)
        answer.append(chunk, static_cast<std::size_t>(count));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return answer;
}

TEST(SaveSettings, ReadOnlyDirectoryFailsAtTheTemporaryFile) {
    TemporaryDirectory dir;
    write_bytes(dir.path() / "settings.json", "old");
    fs::permissions(dir.path(), fs::perms(0555));
    const std::string answer = in_child_as(nobody, [&] {
        const auto saved = save_settings(dir.path(), make("https://x", true, std::nullopt));
        return saved ? std::string("saved") : saved.error();
    });
    EXPECT_EQ(answer, "Permission denied (os error 13)");
    EXPECT_EQ(read_bytes(dir.path() / "settings.json"), "old");
    EXPECT_FALSE(fs::exists(dir.path() / "settings.json.tmp"));
}

TEST(SaveSettings, ReadOnlyParentFailsCreatingTheDirectory) {
    TemporaryDirectory root;
    fs::permissions(root.path(), fs::perms(0555));
    const std::string answer = in_child_as(nobody, [&] {
        const auto saved = save_settings(root.path() / "org.zolvane.desktop", defaults);
        return saved ? std::string("saved") : saved.error();
    });
    EXPECT_EQ(answer, "Permission denied (os error 13)");
    EXPECT_FALSE(fs::exists(root.path() / "org.zolvane.desktop"));
}

// ---- Where the directory is -----------------------------------------------------------------

// Sets the two variables for one test and puts the old values back afterwards.
class Environment {
public:
    Environment(std::optional<std::string> xdg, std::optional<std::string> home)
        : m_xdg(current("XDG_CONFIG_HOME")), m_home(current("HOME")) {
        assign("XDG_CONFIG_HOME", xdg);
        assign("HOME", home);
    }
    ~Environment() {
        assign("XDG_CONFIG_HOME", m_xdg);
        assign("HOME", m_home);
    }

private:
    static std::optional<std::string> current(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void assign(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    std::optional<std::string> m_xdg;
    std::optional<std::string> m_home;
};

std::string account_home_of_this_user() {
    const passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_dir : "";
}

struct DirectoryCase {
    const char* name;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected; // "~" stands for the account database's home
};

class SettingsDirectory : public testing::TestWithParam<DirectoryCase> {};

TEST_P(SettingsDirectory, FromEnvironment) {
    Environment environment(GetParam().xdg, GetParam().home);
    std::string expected = GetParam().expected;
    if (expected.starts_with('~'))
        expected = account_home_of_this_user() + expected.substr(1);
    const auto dir = settings_directory();
    ASSERT_TRUE(dir.has_value()) << dir.error();
    EXPECT_EQ(dir->string(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsDirectory,
    testing::Values(
        DirectoryCase{"xdg", "/cfg", "/home/u", "/cfg/org.zolvane.desktop"},
        DirectoryCase{"xdg_without_home", "/cfg", std::nullopt, "/cfg/org.zolvane.desktop"},
        DirectoryCase{"xdg_empty", "", "/home/u", "/home/u/.config/org.zolvane.desktop"},
        DirectoryCase{"xdg_relative", "cfg", "/home/u", "/home/u/.config/org.zolvane.desktop"},
        DirectoryCase{"xdg_unset", std::nullopt, "/home/u", "/home/u/.config/org.zolvane.desktop"},
        DirectoryCase{"home_unset", std::nullopt, std::nullopt, "~/.config/org.zolvane.desktop"},
        DirectoryCase{"home_empty", "relative", "", "~/.config/org.zolvane.desktop"}),
    [](const testing::TestParamInfo<DirectoryCase>& info) { return std::string(info.param.name); });

TEST(SettingsDirectoryFailure, NoHomeAnywhere) {
    constexpr uid_t unknown_user = 54321;
    ASSERT_EQ(getpwuid(unknown_user), nullptr);
    Environment environment(std::nullopt, std::nullopt);
    const std::string answer = in_child_as(unknown_user, [] {
        if (getuid() != unknown_user)
            return std::string("not root");
        const auto dir = settings_directory();
        return dir ? dir->string() : dir.error();
    });
    if (answer == "not root")
        GTEST_SKIP() << "needs root to become a user without an account";
    EXPECT_EQ(answer,
              "could not determine the configuration directory: no XDG_CONFIG_HOME and no home "
              "directory");
}

} // namespace
} // namespace zolvane

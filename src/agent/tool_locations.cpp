/*
 * Answers where the `zolvane` tool and its files are and what they say: it picks the executable to
 * run, builds its config, state and log directories from environment variables, checks its JSON
 * config for a server, reads the pid in service.lock, and opens log descriptors for a run. The one
 * piece of shared state is the resource tool path. record_resource_tool_path sets it once under a
 * mutex, and every tool_path call reads it, so it only takes effect once recorded. Everything else
 * is read afresh from the environment and disk on each call.
 */
#include "agent/tool_locations.hpp"

#include "core/desktop/app_info.hpp"
#include "core/json/json_nesting.hpp"
#include "core/text/utf8.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zolvane {
namespace {

// Guards resource_tool_path, which is written by the first record_resource_tool_path call and read
// by each tool_path call, possibly on different threads.
std::mutex resource_lock;
std::optional<std::filesystem::path> resource_tool_path;

// Gives none only when the variable is unset; a set but empty variable comes back as "", and
// callers decide whether that counts.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

// Gives none when the file cannot be opened or the read fails; an empty file gives "".
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    return std::move(text).str();
}

std::string_view strip_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

UniqueFd open_null_device() {
    return UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
}

// mkdir -p with 0777 before the umask.
bool make_directories(const std::filesystem::path& dir) {
    // Creates each prefix in turn: "/a/b" tries "/", "/a", then "/a/b", and an existing one is
    // passed over.
    std::filesystem::path partial;
    for (const auto& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also reported when a prefix exists as a file, so only this final check proves
    // `dir` is a directory.
    struct stat info {};
    return ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Falls back to the password database entry of the real user when HOME is unset or empty; a lookup
// failure, including an entry too large for the 16384-byte buffer, gives none.
std::optional<std::filesystem::path> home_directory() {
    if (auto home = env("HOME"); home && !home->empty())
        return std::filesystem::path(*home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

} // namespace

std::filesystem::path tool_path() {
    if (auto cli = env("ZOLVANE_DESKTOP_CLI"))
        return *cli;
    {
        // The lock covers only the resource path check; the error_code form of exists() reports
        // problems as false instead of throwing, so a failed check moves on to the next choice.
        std::lock_guard guard(resource_lock);
        std::error_code error;
        if (resource_tool_path && std::filesystem::exists(*resource_tool_path, error))
            return *resource_tool_path;
    }
    std::error_code error;
    // On Linux this link names the running executable; if it cannot be read, the bare name is left
    // for a PATH search.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && executable.has_parent_path())
        return executable.parent_path() / "zolvane";
    return "zolvane";
}

void record_resource_tool_path(std::filesystem::path path) {
    std::lock_guard guard(resource_lock);
    if (!resource_tool_path)
        resource_tool_path = std::move(path);
}

std::filesystem::path tool_dir(std::string_view xdg_var, std::string_view home_default) {
    // Only the last part of home_default is used: ".local/state" gives
    // `<ZOLVANE_HOME>/state/zolvane`, ".config" gives `<ZOLVANE_HOME>/.config/zolvane`.
    if (auto zolvane_home = env("ZOLVANE_HOME")) {
        auto slash = home_default.rfind('/');
        auto last = slash == std::string_view::npos ? home_default : home_default.substr(slash + 1);
        return std::filesystem::path(*zolvane_home) / last / "zolvane";
    }
    if (auto xdg = env(std::string(xdg_var).c_str()); xdg && !xdg->empty() && xdg->front() == '/')
        return std::filesystem::path(*xdg) / "zolvane";
    // With neither variable set, home stays "" and the result is relative, e.g. ".config/zolvane".
    std::string home;
    if (auto value = env("HOME"))
        home = *value;
    else if (auto profile = env("USERPROFILE"))
        home = *profile;
    return std::filesystem::path(home) / home_default / "zolvane";
}

std::filesystem::path tool_config_dir() {
    return tool_dir("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path tool_state_dir() {
    return tool_dir("XDG_STATE_HOME", ".local/state");
}

// Any unreadable, overly nested or malformed config gives false. Parsing is non-throwing and only
// runs on text that passes json_nesting_within. Instances that are not objects or lack a string
// base_url are skipped.
bool is_linked(std::string_view server) {
    auto text = read_file(tool_config_dir() / "zolvane.json");
    if (!text)
        return false;
    if (!json_nesting_within(*text))
        return false;
    auto config = nlohmann::json::parse(*text, nullptr, false);
    if (config.is_discarded() || !config.is_object())
        return false;
    auto instances = config.find("instances");
    if (instances == config.end() || !instances->is_object())
        return false;
    auto wanted = strip_trailing_slashes(server);
    for (const auto& [name, instance] : instances->items()) {
        if (!instance.is_object())
            continue;
        auto base_url = instance.find("base_url");
        if (base_url == instance.end() || !base_url->is_string())
            continue;
        if (strip_trailing_slashes(base_url->get_ref<const std::string&>()) == wanted)
            return true;
    }
    return false;
}

// " +4242\n" gives 4242 and "007" gives 7. "-1", "0", "4 2" and "4294967296" give none. The last
// one goes over UINT32_MAX on its final digit, and the 64-bit accumulator cannot overflow before
// that check.
std::optional<std::uint32_t> parse_service_lock(std::string_view raw) {
    if (!is_valid_utf8(raw))
        return std::nullopt;
    auto trimmed = trim_unicode_whitespace(raw);
    std::string_view text = trimmed;
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    if (value == 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

bool process_alive(std::uint32_t pid) {
    // kill() reads ids above INT_MAX as negative: a process group, or -1 for every process.
    // No process has such an id, so it is not alive.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX))
        return false;
    // errno is read only when kill fails; EPERM means the process exists but belongs to another
    // user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<std::uint32_t> running_service() {
    // A missing file, unparsable text or a dead process all give none, so a stale lock reads as no
    // service.
    auto text = read_file(tool_state_dir() / "service.lock");
    if (!text)
        return std::nullopt;
    auto pid = parse_service_lock(*text);
    if (!pid || !process_alive(*pid))
        return std::nullopt;
    return pid;
}

AgentLogOutputs open_agent_log(const std::filesystem::path& path) {
    auto null_outputs = [] {
        return AgentLogOutputs{open_null_device(), open_null_device()};
    };
    // Any failure to create the directory or open the file sends both outputs to the null device,
    // so the child still gets valid descriptors.
    if (path.has_parent_path() && !make_directories(path.parent_path()))
        return null_outputs();
    UniqueFd out(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!out)
        return null_outputs();
    // The error output is a duplicate of the log descriptor, so both streams share one open file
    // and append to the same log; if duplicating fails, only the error output is discarded.
    UniqueFd err(::fcntl(out.get(), F_DUPFD_CLOEXEC, 0));
    if (!err)
        err = open_null_device();
    return AgentLogOutputs{std::move(out), std::move(err)};
}

Result<std::filesystem::path> app_log_directory() {
    std::filesystem::path data;
    // XDG_DATA_HOME counts only when absolute; otherwise the home directory's .local/share is
    // used.
    if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        data = *xdg;
    else if (auto home = home_directory())
        data = *home / ".local" / "share";
    else
        return fail("could not determine the home directory");
    return data / app_id / "logs";
}

} // namespace zolvane

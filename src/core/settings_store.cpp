/*
 * Finds, reads and writes the settings file with its own descriptor-level I/O. read_file reads the
 * whole file through FileDescriptor. save_settings creates the folder with make_directories,
 * writes settings.json.tmp with write_file and renames it over settings.json, so a reader sees the
 * old or the new file rather than a half-written one. System errors become text through
 * os_error_text.
 */
#include "core/settings_store.hpp"

#include "core/app_info.hpp"
#include "core/os_error.hpp"
#include "core/strict_json.hpp"
#include "core/utf8.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zolvane {

namespace {

constexpr const char* file_name = "settings.json";
constexpr const char* temporary_name = "settings.json.tmp";

// A descriptor closed when it goes out of scope.
class FileDescriptor {
public:
    // Owns one descriptor, where a negative value means none and the destructor then does nothing;
    // copying is deleted so two objects never close the same number.
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Closes now so that a late write error (reported by close) is not lost.
    int close() {
        const int result = ::close(m_fd);
        // Marking the descriptor closed keeps the destructor from closing the number again, which
        // by then may belong to another open file.
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    // Unset and empty are both absent, so an empty HOME leads to the account database.
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> account_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // Doubling on ERANGE stops at 1 MiB; beyond that the error ends the lookup as no home.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0')
            return std::nullopt;
        return std::string(found->pw_dir);
    }
}

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    // O_CLOEXEC keeps the descriptor out of any child process the program starts.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    std::string content;
    char chunk[4096];
    for (;;) {
        // Reads 4096 bytes at a time until read returns zero at the end of the file; a read
        // interrupted by a signal is simply repeated.
        const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
        if (count == 0)
            return content;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // Any other error discards what was read so far.
            return std::nullopt;
        }
        content.append(chunk, static_cast<std::size_t>(count));
    }
}

std::optional<Settings> parse_settings(std::string_view text) {
    if (!is_valid_utf8(text))
        return std::nullopt;
    // Only the members read here must be unique; values of other keys are skipped unread.
    auto parsed = parse_strict_json(text, DuplicateKeys::refused_at_top_level);
    if (!parsed || !parsed->is_object())
        return std::nullopt;

    Settings settings;
    for (const auto& [key, value] : parsed->items()) {
        if (key == "server" || key == "theme") {
            // Null or a missing key leaves the field empty; any other non-string rejects the whole
            // file.
            std::optional<std::string>& field = key == "server" ? settings.server : settings.theme;
            if (value.is_string())
                field = value.get<std::string>();
            else if (!value.is_null())
                return std::nullopt;
        } else if (key == "agent") {
            if (!value.is_boolean())
                return std::nullopt;
            settings.agent = value.get<bool>();
        }
    }
    return settings;
}

std::string json_string_or_null(const std::optional<std::string>& value) {
    if (!value)
        return "null";
    // Non-ASCII stays UTF-8, and invalid bytes become U+FFFD instead of an exception.
    return nlohmann::json(*value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// mkdir -p: creates the missing directories from the top down.
Result<void> make_directories(const std::filesystem::path& dir) {
    // Trying the directory itself first costs a single call when the parents exist. On ENOENT the
    // parent is created recursively before a retry: with only /home/u present, .config is made
    // first, then the application folder.
    if (::mkdir(dir.c_str(), 0777) == 0)
        return {};
    int error = errno;
    const std::filesystem::path parent = dir.parent_path();
    // parent_path of "/" is "/", so the comparison ends the recursion at the root.
    if (error == ENOENT && !parent.empty() && parent != dir) {
        if (auto created = make_directories(parent); !created)
            return created;
        if (::mkdir(dir.c_str(), 0777) == 0)
            return {};
        error = errno;
    }
    // EEXIST counts as success only when the existing entry is a directory; a regular file of that
    // name is reported as the error.
    if (error == EEXIST) {
        struct stat info {};
        if (::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return {};
    }
    return fail(os_error_text(error));
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
    // O_TRUNC empties a temporary left by an earlier failed save; the 0666 mode is reduced by the
    // umask.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return fail(os_error_text(errno));
    while (!bytes.empty()) {
        // write may store fewer bytes than asked, so the loop drops what was written and continues
        // with the rest.
        const ssize_t count = ::write(fd.get(), bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(os_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    // The close result is checked because some file systems report write errors only at close.
    if (fd.close() != 0)
        return fail(os_error_text(errno));
    return {};
}

} // namespace

Result<std::filesystem::path> settings_directory() {
    std::filesystem::path base;
    if (auto xdg = environment("XDG_CONFIG_HOME"); xdg && xdg->starts_with('/')) {
        base = *xdg;
    } else {
        auto home = environment("HOME");
        if (!home)
            home = account_home();
        if (!home)
            return fail("could not determine the configuration directory: no XDG_CONFIG_HOME "
                        "and no home directory");
        base = std::filesystem::path(*home) / ".config";
    }
    return base / app_id;
}

Settings load_settings(const std::filesystem::path& dir) {
    auto text = read_file(dir / file_name);
    if (!text)
        return {};
    return parse_settings(*text).value_or(Settings{});
}

std::string settings_text(const Settings& settings) {
    return "{\n  \"server\": " + json_string_or_null(settings.server) +
           ",\n  \"agent\": " + (settings.agent ? "true" : "false") +
           ",\n  \"theme\": " + json_string_or_null(settings.theme) + "\n}\n";
}

Result<void> save_settings(const std::filesystem::path& dir, const Settings& settings) {
    if (auto created = make_directories(dir); !created)
        return created;
    // Keeping the temporary in the same folder keeps the rename within one file system.
    const std::filesystem::path temporary = dir / temporary_name;
    if (auto written = write_file(temporary, settings_text(settings)); !written)
        return written;
    // rename replaces settings.json in one step; when it fails, settings.json is unchanged and the
    // temporary stays behind.
    if (::rename(temporary.c_str(), (dir / file_name).c_str()) != 0)
        return fail(os_error_text(errno));
    return {};
}

} // namespace zolvane

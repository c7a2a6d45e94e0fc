#pragma once
// Display-test helpers: a real loopback HTTP server, waiting on the main loop for conditions,
// running script in a view, temporary directories.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zolvane::test {

// Iterates the main loop until `done` holds or `limit` passes; true when it held.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// Waits until the view has finished loading `uri` (its current URI equals it and it is not
// loading).
bool wait_for_load(WebKitWebView* view, const std::string& uri);

struct ScriptResult {
    bool ok = false;
    std::string json;  // the value as JSON when ok ("undefined" for none)
    std::string error; // the exception's text when not ok
};

// Runs `body` as the body of an async function in the page's main world and waits for it;
// `body` may `await` and must `return` a JSON-serialisable value.
ScriptResult run_script(WebKitWebView* view, const std::string& body);

// A python3 loopback HTTP server on a free port, serving `directory`; killed on destruction.
class HttpServer {
public:
    explicit HttpServer(const std::filesystem::path& directory);
    // Any python server script that prints its port on its first line; `argument` is its one
    // argument.
    HttpServer(const std::filesystem::path& script, const std::string& argument);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    int port() const { return m_port; }
    std::string url(const std::string& path) const;

private:
    int m_pid = -1;
    int m_port = 0;
};

// A child process, killed on destruction when it still runs.
class Child {
public:
    // `argv[0]` is the program's path; the environment is ours minus `unset`, plus `set`.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& unset = {},
          const std::vector<std::pair<std::string, std::string>>& set = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int pid() const { return m_pid; }
    bool alive();
    // The wait status once the child has ended.
    std::optional<int> exit_status();
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    void terminate();

private:
    int m_pid = -1;
    std::optional<int> m_status;
};

// A new empty directory under the system's temporary directory, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// "#rrggbb" of a colour, each channel rounded to 8 bits.
std::string colour_hex(const GdkRGBA& colour);

// Reads a whole file; empty when it cannot.
std::string read_file(const std::filesystem::path& path);

// The integration tests' own directory (fixtures, the HTTP server script).
std::filesystem::path fixtures_dir();

} // namespace zolvane::test

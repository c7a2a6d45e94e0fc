/*
 * Implements the display-test helpers on the GLib main loop and plain POSIX processes. wait_until
 * spins the default main context until a predicate holds or a timer fires, and wait_for_load,
 * run_script and Child::wait_exit are built on it, so GTK and WebKit events keep being handled
 * while they wait. HttpServer and Child fork processes and reap them in their destructors; TempDir
 * makes and removes a directory.
 */
#include "harness.hpp"

#include <glib/gstdio.h>

#include <cstdio>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace zolvane::test {

namespace {

// One-shot timer callback: it raises the flag it was given and returns G_SOURCE_REMOVE, so GLib
// drops the source after it fires once.
gboolean wake(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

} // namespace

std::filesystem::path fixtures_dir() {
    // ZOLVANE_INTEGRATION_DIR is a compile-time definition, so the path is fixed when the tests
    // are built, not looked up from the working directory.
    return ZOLVANE_INTEGRATION_DIR;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    bool expired = false;
    const guint timer = g_timeout_add(static_cast<guint>(limit.count()), wake, &expired);
    // Conditions outside this process (a child's exit, another client's window) send no
    // event here, so the loop is also woken regularly to look again.
    const guint ticker = g_timeout_add(
        10, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = false;
    // The condition is tested before each blocking iteration and once more after the timer has
    // fired, so a condition that becomes true on the last wake-up still counts.
    while (!(held = done()) && !expired)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(ticker);
    // An expired limit timer has already removed itself, and removing a source ID a second time
    // makes GLib warn.
    if (!expired)
        g_source_remove(timer);
    return held;
}

bool wait_for_load(WebKitWebView* view, const std::string& uri) {
    return wait_until([&] {
        const char* current = webkit_web_view_get_uri(view);
        // The URI must match exactly, so a trailing slash added by the view keeps this waiting
        // until the limit and returns false.
        return current && uri == current && !webkit_web_view_is_loading(view);
    });
}

ScriptResult run_script(WebKitWebView* view, const std::string& body) {
    struct State {
        bool finished = false;
        ScriptResult result;
    } state;
    // Wrapping in an object keeps undefined and thrown values apart from real results.
    const std::string wrapped = "try { const value = await (async () => {" + body +
                                "})(); return JSON.stringify({ok: true, value: value === "
                                "undefined ? null : value}); } catch (error) { return "
                                "JSON.stringify({ok: false, error: String(error && "
                                "error.message !== undefined ? error.message : error)}); }";
    // The callback runs from the main loop during wait_until below and fills the State on this
    // stack frame through the user-data pointer.
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr, nullptr, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* state = static_cast<State*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                // The wrapped script returns a JSON string, so its text is that JSON; ok here
                // means the call completed, while the ok inside the JSON tells whether the body
                // threw.
                gchar* text = jsc_value_to_string(value);
                state->result.json = text ? text : "";
                state->result.ok = true;
                g_free(text);
                g_object_unref(value);
            } else {
                // A failed call carries no JSON; the GError message, or "no result" when there is
                // none, becomes the error.
                state->result.error = error ? error->message : "no result";
                g_clear_error(&error);
            }
            state->finished = true;
        },
        &state);
    wait_until([&] { return state.finished; });
    return state.result;
}

HttpServer::HttpServer(const std::filesystem::path& directory)
    : HttpServer(fixtures_dir() / "http_server.py", directory.string()) {}

HttpServer::HttpServer(const std::filesystem::path& script, const std::string& argument) {
    int out[2];
    // If pipe fails, no process starts: m_pid stays -1 and the port stays 0, so the destructor
    // sends no signal.
    if (pipe(out) != 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        // In the child, standard output becomes the pipe's write end so the script's first printed
        // line reaches the parent.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // execlp searches PATH for python3; _exit(127) ends a child whose exec failed without
        // running the copied process's exit handlers.
        execlp("python3", "python3", script.c_str(), argument.c_str(), nullptr);
        _exit(127);
    }
    // The parent closes its copy of the write end so the read below sees end of file, rather than
    // blocking, if the child exits before printing a newline.
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    close(out[0]);
    // No output gives port 0; for a first line of 8000, m_port is 8000, and a line not starting
    // with digits makes std::stoi throw.
    m_port = line.empty() ? 0 : std::stoi(line);
}

HttpServer::~HttpServer() {
    if (m_pid > 0) {
        // SIGTERM asks the server to stop, and the blocking waitpid reaps it so no zombie outlives
        // the object.
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& unset,
             const std::vector<std::pair<std::string, std::string>>& set) {
    // If fork fails, m_pid is -1, which alive, exit_status and the destructor all treat as no
    // process.
    m_pid = fork();
    if (m_pid == 0) {
        // Unsetting runs before setting, so a name in both lists ends up set; only the forked
        // child's environment changes.
        for (const auto& name : unset)
            unsetenv(name.c_str());
        for (const auto& [name, value] : set)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        // argv[0] is used as the path with no PATH search; status 127 marks a failed exec.
        execv(args[0], args.data());
        _exit(127);
    }
}

Child::~Child() {
    // A recorded status means exit_status already reaped the child, so only an unreaped child is
    // killed; SIGKILL cannot be caught, so waitpid returns promptly.
    if (m_pid > 0 && !m_status) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

bool Child::alive() {
    // Goes through exit_status, so asking whether the child is alive also reaps it once it has
    // ended.
    return m_pid > 0 && !exit_status();
}

std::optional<int> Child::exit_status() {
    // Once a status is recorded, the process has been reaped and its pid may be reused, so it is
    // never waited on again.
    if (m_status || m_pid <= 0)
        return m_status;
    int status = 0;
    // WNOHANG returns 0 while the child runs; the stored value is the raw wait status, read with
    // WIFEXITED or WIFSIGNALED, not an exit code.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_status = status;
    return m_status;
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds limit) {
    // Yields nullopt when the child has not ended within limit.
    wait_until([&] { return exit_status().has_value(); }, limit);
    return m_status;
}

void Child::terminate() {
    // A child that ignores SIGTERM for 10 seconds keeps running here and is killed by the
    // destructor.
    if (alive()) {
        kill(m_pid, SIGTERM);
        wait_exit(std::chrono::seconds(10));
    }
}

std::string HttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zolvane-test-XXXXXX").string();
    // g_mkdtemp fills in the XXXXXX in place and returns null on failure, which leaves m_path
    // empty.
    if (char* made = g_mkdtemp(pattern.data()))
        m_path = made;
}

TempDir::~TempDir() {
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, error);
}

std::string colour_hex(const GdkRGBA& colour) {
    const auto channel = [](double value) {
        // Rounds to nearest: 1.0 gives 255, and 0.5 gives 127.5 + 0.5 = 128.
        return static_cast<int>(value * 255.0 + 0.5);
    };
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(colour.red), channel(colour.green),
                  channel(colour.blue));
    return text;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // When the file could not be opened, nothing is inserted and the result is empty.
    text << in.rdbuf();
    return text.str();
}

} // namespace zolvane::test

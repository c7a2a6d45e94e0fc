/*
 * Holds the single process-wide Shell behind a file-wide pointer and runs GTK's loop for it.
 * create() sets the pointer that get() and exists() read. Windows live in a map keyed by label
 * that owns them.
 */
#include "platform/window/shell.hpp"

#include "platform/runtime/main_thread.hpp"

namespace zolvane::platform {

namespace {

Shell* g_shell = nullptr;

} // namespace

bool Shell::init_toolkit() {
    // The calling thread is recorded as the main thread before GTK is initialised on it.
    set_main_thread();
    return gtk_init_check(nullptr, nullptr);
}

Shell& Shell::create(WebHostConfig config) {
    // Lives until the process ends: handlers and workers may reach it at any time.
    g_shell = new Shell(std::move(config));
    return *g_shell;
}

Shell& Shell::get() {
    // create() must have run; exists() tells whether it has.
    return *g_shell;
}

bool Shell::exists() {
    return g_shell != nullptr;
}

Shell::Shell(WebHostConfig config) : m_web(std::move(config)) {}

ShellWindow* Shell::window(std::string_view label) const {
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.get();
}

Result<ShellWindow*> Shell::create_window(const std::string& label, const WindowOptions& options,
                                          ShellWindow::EventHandler on_event) {
    if (m_windows.contains(label))
        return fail("a window labelled `" + label + "` already exists");
    auto window = std::make_unique<ShellWindow>(label, options, std::move(on_event));
    // A window that has no GTK window is refused, and the unique_ptr destroys it.
    if (!window->gtk())
        return fail("could not create the window");
    auto* raw = window.get();
    m_windows.emplace(label, std::move(window));
    // The map owns the window; the pointer stays valid while the window is in the map.
    return raw;
}

std::pair<ShellWindow*, std::string> Shell::find_view(const WebKitWebView* view) const {
    // Returns the first window, in label order, whose views include `view`.
    for (const auto& [label, window] : m_windows)
        if (auto name = window->view_label(view))
            return {window.get(), *name};
    return {nullptr, {}};
}

int Shell::run(std::function<void()> on_ready, std::function<void()> on_exit) {
    // Posted rather than called, so it runs from the loop once gtk_main() has started.
    if (on_ready)
        post_to_main(std::move(on_ready));
    gtk_main();
    if (on_exit)
        on_exit();
    return m_exit_status;
}

void Shell::exit(int status) {
    m_exit_status = status;
    m_tray.reset(); // the tray icon goes first, so it does not linger after we are gone
    gtk_main_quit();
}

} // namespace zolvane::platform

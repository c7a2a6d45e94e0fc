#pragma once
// The window shell's registry: the web host, the windows by label, the tray icon, and the
// event loop with its exit.

#include "core/result.hpp"
#include "platform/web/web_host.hpp"
#include "platform/window/shell_window.hpp"
#include "platform/window/tray_icon.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace zolvane::platform {

class Shell {
public:
    // Initialises GTK on the calling thread, which becomes the main thread. False when there
    // is no display.
    static bool init_toolkit();
    // Makes the process-wide shell. Call once, on the main thread, after init_toolkit().
    static Shell& create(WebHostConfig config);
    // The shell; create() must have run.
    static Shell& get();
    static bool exists();

    WebHost& web() { return m_web; }

    ShellWindow* window(std::string_view label) const;
    Result<ShellWindow*> create_window(const std::string& label, const WindowOptions& options,
                                       ShellWindow::EventHandler on_event);
    // The window and the label of one of our views, or nothing.
    std::pair<ShellWindow*, std::string> find_view(const WebKitWebView* view) const;

    void set_tray(std::unique_ptr<TrayIcon> tray) { m_tray = std::move(tray); }
    // The tray icon, when there is one.
    TrayIcon* tray() const { return m_tray.get(); }

    // Runs the event loop until exit(); then runs the exit handler and returns the status.
    int run(std::function<void()> on_ready, std::function<void()> on_exit);
    // Ends the loop; run() returns `status`. Call on the main thread.
    void exit(int status);

private:
    explicit Shell(WebHostConfig config);

    WebHost m_web;
    std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> m_windows;
    std::unique_ptr<TrayIcon> m_tray;
    int m_exit_status = 0;
};

} // namespace zolvane::platform

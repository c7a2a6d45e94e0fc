/*
 * Runs a Python helper script as a child process, waits for its first line of output, and steers
 * its tray host over the session bus. The constructor forks, routes the child's stdout into a pipe
 * and blocks until a newline or end of file; only the exact line "ready" sets m_ready. set_host()
 * calls the helper's control interface with a fixed host name, and the destructor sends SIGTERM
 * and reaps the child so it leaves no zombie.
 */
#include "tray_watcher.hpp"

#include "harness.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace zolvane::test {

TrayWatcher::TrayWatcher() {
    const auto script = fixtures_dir().parent_path() / "fixtures" / "status_notifier_watcher.py";
    int out[2];
    // On a pipe failure m_pid stays -1, so the destructor neither signals nor waits.
    if (pipe(out) != 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl("/usr/bin/python3", "python3", script.c_str(), "--host", nullptr);
        // Reached only if exec fails; the child's pipe ends then close, the parent reads end of
        // file at once, and ready() stays false.
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    close(out[0]);
    m_ready = line == "ready";
}

void TrayWatcher::set_host(bool present) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        "org.zolvane.test.WatcherControl", present ? "AddHost" : "RemoveHost",
        g_variant_new("(s)", "test.tray"), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    EXPECT_NE(reply, nullptr) << (error ? error->message : "");
    if (reply)
        g_variant_unref(reply);
    g_clear_error(&error);
    g_object_unref(bus);
}

TrayWatcher::~TrayWatcher() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

} // namespace zolvane::test

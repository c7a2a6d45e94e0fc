#pragma once
// The application with a stand-in desktop notification service on the test bus and a
// loopback server whose page shows notifications and offers downloads.

#include "app_fixture.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zolvane::test {

// tests/fixtures/notification_service.py, recording into a file; stopped on destruction.
class NotificationService {
public:
    // `capabilities`: what GetCapabilities answers, comma-separated ("" for the default).
    explicit NotificationService(const std::filesystem::path& record,
                                 const std::string& capabilities = "");
    ~NotificationService();
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    // Whether it owns its bus name (waits for that).
    bool ready();
    // Every recorded call, in order.
    std::vector<nlohmann::json> calls() const;
    std::vector<nlohmann::json> notifies() const;
    // The user clicks the notification (`key` "default") or dismisses it (reason 2).
    void invoke(unsigned id, const std::string& key);
    void dismiss(unsigned id);

private:
    std::filesystem::path m_record;
    std::optional<Child> m_process;
};

// desktop/desktop_server.py on a free loopback port.
class DesktopServer {
public:
    explicit DesktopServer(const std::filesystem::path& record);
    DesktopServer(const DesktopServer&) = delete;
    DesktopServer& operator=(const DesktopServer&) = delete;
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_server.port()); }
    std::string url(const std::string& path) const { return origin() + path; }
    std::vector<std::string> paths() const;

private:
    std::filesystem::path m_record;
    HttpServer m_server;
};

class DesktopTest : public AppTest {
protected:
    void SetUp() override;
    // Starts the application on the server's page and waits for it.
    void start_on_server();
    // Shows a notification from the content view's page; answers Notification.permission.
    std::string show_note(const std::string& title, const std::string& body,
                          const std::string& tag = "");
    // Waits until `count` Notify calls have been recorded.
    bool wait_notifies(std::size_t count);

    std::optional<DesktopServer> m_server;
    std::optional<NotificationService> m_service;
};

} // namespace zolvane::test

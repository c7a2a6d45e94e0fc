#include "desktop_fixture.hpp"

#include "core/settings/settings.hpp"
#include "lib/window/main_window.hpp"

#include <fstream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zolvane::test {

namespace {

constexpr const char* service_script = ZOLVANE_FIXTURES "/notification_service.py";

GDBusConnection* test_bus() {
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

void control(const char* method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        test_bus(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.zolvane.test.NotificationControl", method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
        10000, nullptr, &error);
    EXPECT_TRUE(reply) << (error ? error->message : "");
    if (reply)
        g_variant_unref(reply);
    g_clear_error(&error);
}

} // namespace

NotificationService::NotificationService(const std::filesystem::path& record,
                                         const std::string& capabilities)
    : m_record(record) {
    std::ofstream(m_record).flush();
    std::vector<std::string> argv{"/usr/bin/python3", service_script, record.string()};
    if (!capabilities.empty())
        argv.push_back(capabilities);
    m_process.emplace(std::move(argv));
}

NotificationService::~NotificationService() {
    if (m_process)
        m_process->terminate();
}

bool NotificationService::ready() {
    return wait_until([&] {
        GVariant* reply = g_dbus_connection_call_sync(
            test_bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", "org.freedesktop.Notifications"),
            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        return owned == TRUE;
    });
}

std::vector<nlohmann::json> NotificationService::calls() const {
    std::vector<nlohmann::json> result;
    std::ifstream in(m_record);
    std::string line;
    while (std::getline(in, line)) {
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        if (!parsed.is_discarded())
            result.push_back(std::move(parsed));
    }
    return result;
}

std::vector<nlohmann::json> NotificationService::notifies() const {
    std::vector<nlohmann::json> result;
    for (auto& call : calls())
        if (call["call"] == "Notify")
            result.push_back(call);
    return result;
}

void NotificationService::invoke(unsigned id, const std::string& key) {
    control("Invoke", g_variant_new("(us)", id, key.c_str()));
}

void NotificationService::dismiss(unsigned id) {
    control("Dismiss", g_variant_new("(uu)", id, 2u));
}

DesktopServer::DesktopServer(const std::filesystem::path& record)
    : m_record((std::ofstream(record).flush(), record)),
      m_server(fixtures_dir() / "desktop" / "desktop_server.py", record.string()) {}

std::vector<std::string> DesktopServer::paths() const {
    std::vector<std::string> result;
    std::ifstream in(m_record);
    std::string line;
    while (std::getline(in, line))
        result.push_back(line);
    return result;
}

void DesktopTest::SetUp() {
    AppTest::SetUp();
    m_server.emplace(m_temp.path() / "server-paths");
    ASSERT_GT(m_server->url("").size(), 0u);
}

void DesktopTest::start_on_server() {
    Settings settings;
    settings.server = m_server->origin();
    start(settings);
    ASSERT_TRUE(wait_for_load(content(), m_server->url("/")));
}

std::string DesktopTest::show_note(const std::string& title, const std::string& body,
                                   const std::string& tag) {
    auto result = script(content(), "return window.showNote(" + nlohmann::json(title).dump() +
                                        ", " + nlohmann::json(body).dump() + ", " +
                                        nlohmann::json(tag).dump() + ");");
    return result["ok"] == true && result["value"].is_string() ? result["value"].get<std::string>()
                                                               : result.dump();
}

bool DesktopTest::wait_notifies(std::size_t count) {
    return wait_until([&] { return m_service->notifies().size() >= count; });
}

} // namespace zolvane::test

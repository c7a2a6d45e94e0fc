#pragma once
// The web side of the window shell: one web context, our own page scheme, the command bridge
// (a script message handler in a script world of its own), the event bridge and the making of
// web views with their hooks.

#include "platform/web/bridge_script.hpp"
#include "platform/web/command_reply.hpp"
#include "platform/web/page_source.hpp"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zolvane::platform {

struct WebHostConfig {
    std::string scheme = "zolvane";      // our page scheme
    std::string host = "app.invalid";    // our page host
    std::string global_name = "zolvane"; // the page global of the bridge
    std::string content_security_policy; // sent with every HTML page of ours
    PageSource pages;
    // Where the web engine keeps cookies, storage and caches; none keeps the engine default.
    std::optional<std::filesystem::path> data_directory;
    std::optional<std::filesystem::path> cache_directory;
};

struct CommandCall {
    std::string name;      // as the page gave it, percent-decoded
    std::string args_json; // the request body, as sent
    WebKitWebView* view = nullptr;
};

// Answers through `reply` (now or later); false means "no such command".
using CommandHandler = std::function<bool(const CommandCall& call, CommandReplyPtr reply)>;

enum class PermissionKind { microphone, camera, other };
enum class PermissionAnswer { allow, deny, undecided };

struct ViewOptions {
    std::optional<std::string> user_agent;
    // Run in the top frame at document start, on every page the view loads.
    std::vector<std::string> start_scripts;
    bool enable_media_stream = false;
    std::optional<GdkRGBA> background;
    // Decides every navigation (the full URI); false cancels it. None lets everything load.
    std::function<bool(const std::string& uri)> navigation_policy;
    std::function<PermissionAnswer(PermissionKind)> permission_hook;
    // A small page of our own (a bar): painted on the CPU with no GL in its web process, no
    // media, WebGL or page cache.
    bool lightweight = false;
    // False: links, text and files dropped on the view do nothing.
    bool accept_drops = true;
};

class WebHost {
public:
    explicit WebHost(WebHostConfig config);
    ~WebHost();
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    WebKitWebContext* context() const { return m_context.get(); }
    // "zolvane://app.invalid"
    const std::string& origin() const { return m_origin; }
    // "zolvane://app.invalid/index.html" for "index.html".
    std::string page_url(std::string_view path) const;
    // The URI is a page of ours (same scheme and host).
    bool is_own_page(std::string_view uri) const;
    const BridgeNames& bridge_names() const { return m_names; }

    void set_command_handler(CommandHandler handler) { m_handler = std::move(handler); }
    // Which views may call commands at all (besides being on our origin).
    void set_call_gate(std::function<bool(WebKitWebView*)> gate) { m_gate = std::move(gate); }

    // A new web view (a floating GTK reference) on our context with the bridge installed.
    WebKitWebView* create_view(const ViewOptions& options);
    // Runs for every view made from now on, before it loads anything.
    void add_view_created_hook(std::function<void(WebKitWebView*)> hook) {
        m_view_created_hooks.push_back(std::move(hook));
    }

    // Sends an event to one view's page; `payload_json` is JSON text. Failures are ignored.
    void emit(WebKitWebView* view, std::string_view name, std::string_view payload_json);
    // Sends an event to every view made here.
    void emit_all(std::string_view name, std::string_view payload_json);

private:
    static void on_page_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_bridge_message(WebKitUserContentManager* manager, JSCValue* message,
                                      WebKitScriptMessageReply* reply, gpointer self);
    static void on_view_gone(gpointer self, GObject* view);
    void serve_page(WebKitURISchemeRequest* request);
    void serve_call(WebKitUserContentManager* manager, JSCValue* message,
                    WebKitScriptMessageReply* reply);
    void run_window_operation(std::string_view operation, const std::string& args_json,
                              WebKitWebView* view, const CommandReplyPtr& reply);

    WebHostConfig m_config;
    BridgeNames m_names;
    std::string m_origin;
    GObjectPtr<WebKitWebContext> m_context;
    CommandHandler m_handler;
    std::function<bool(WebKitWebView*)> m_gate;
    std::set<WebKitWebView*> m_views;
    std::vector<std::function<void(WebKitWebView*)>> m_view_created_hooks;
};

} // namespace zolvane::platform

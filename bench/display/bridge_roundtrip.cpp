// The command bridge's round trip, two ways, in one real WebKit view on our own page origin:
//   fetch    the bridge as it is: window.zolvane.invoke, a POST to the `ipc` scheme
//   message  a script message handler with reply, registered in a script world of its own,
//            called from that world with the same JSON text and answered with a JSON text
// Each cycle is timed between the arrivals of consecutive calls at the native handler (one
// whole cycle: handler, reply, promise settled in the page, next call). Runs under a display
// (bench/run.sh starts Xvfb). Usage: bridge_roundtrip [calls] [runs]
#include "platform/main_thread.hpp"
#include "platform/shell_window.hpp"
#include "platform/web_host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace zolvane;

// About the size of a status record.
const std::string reply_json =
    R"({"server":null,"linked":false,"agent":{"state":"off"},"agent_wanted":false,)"
    R"("update":null,"remote":null,"theme":"moria","version":"0.7.1"})";

constexpr const char* world = "zolvane-bench";

long long now_ns() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
}

std::vector<long long> arrivals;

struct Figures {
    long long p50 = 0, p99 = 0, mean = 0;
};

Figures figures() {
    std::vector<long long> cycles;
    for (std::size_t i = 1; i < arrivals.size(); ++i)
        cycles.push_back(arrivals[i] - arrivals[i - 1]);
    Figures result;
    if (cycles.empty())
        return result;
    long long total = 0;
    for (auto cycle : cycles)
        total += cycle;
    std::sort(cycles.begin(), cycles.end());
    const auto pick = [&](double q) {
        const auto rank =
            static_cast<std::size_t>(std::ceil(q * static_cast<double>(cycles.size())));
        return cycles[std::clamp<std::size_t>(rank, 1, cycles.size()) - 1] / 1000;
    };
    result.p50 = pick(0.5);
    result.p99 = pick(0.99);
    result.mean = total / static_cast<long long>(cycles.size()) / 1000;
    return result;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
    arrivals.push_back(now_ns());
    char* args = jsc_value_to_string(value);
    g_free(args);
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), reply_json.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

// Runs `body` (an async function body) in `world_name` and waits for it.
bool run(WebKitWebView* view, const char* body, const char* world_name, int count) {
    bool done = false, ok = false;
    struct State {
        bool* done;
        bool* ok;
    } state{&done, &ok};
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "count", "i", count);
    webkit_web_view_call_async_javascript_function(
        view, body, -1, g_variant_dict_end(&args), world_name, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* s = static_cast<State*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (error) {
                std::fprintf(stderr, "script failed: %s\n", error->message);
                g_error_free(error);
            } else {
                g_object_unref(value);
                *s->ok = true;
            }
            *s->done = true;
        },
        &state);
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
    return ok;
}

constexpr const char* fetch_loop = R"(
    for (let i = 0; i < count; ++i) await window.zolvane.invoke("get_status", {});
    return true;
)";

constexpr const char* message_loop = R"(
    const handler = window.webkit.messageHandlers.bench;
    for (let i = 0; i < count; ++i) JSON.parse(await handler.postMessage(JSON.stringify({})));
    return true;
)";

} // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    platform::set_main_thread();
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const auto home = std::filesystem::temp_directory_path() /
                      ("zolvane-bridge-bench-" + std::to_string(getpid()));
    platform::WebHostConfig config;
    config.pages = [](std::string_view path) -> std::optional<std::string> {
        if (path != "/index.html")
            return std::nullopt;
        return std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>bench"
                           "</title></head><body><p>bench</p></body></html>");
    };
    config.data_directory = home / "data";
    config.cache_directory = home / "cache";
    platform::WebHost host(config);
    WebKitWebView* view = nullptr;
    host.set_call_gate([&](WebKitWebView* caller) { return caller == view; });
    host.set_command_handler(
        [](const platform::CommandCall& call, platform::CommandReplyPtr reply) {
            if (call.name != "get_status")
                return false;
            arrivals.push_back(now_ns());
            reply->resolve(reply_json);
            return true;
        });
    platform::WindowOptions options;
    options.title = "bridge bench";
    options.width = 640;
    options.height = 400;
    platform::ShellWindow window("main", options, nullptr);
    view = host.create_view({});
    window.add_view("content", view, std::nullopt);

    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench", world);
    g_signal_connect(manager, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                     nullptr);
    window.present();
    const std::string uri = host.page_url("index.html");
    webkit_web_view_load_uri(view, uri.c_str());
    while (!webkit_web_view_get_uri(view) || uri != webkit_web_view_get_uri(view) ||
           webkit_web_view_is_loading(view))
        g_main_context_iteration(nullptr, TRUE);

    std::vector<Figures> fetch_runs, message_runs;
    for (int r = 0; r < runs; ++r) {
        // Alternate which goes first.
        for (int k = 0; k < 2; ++k) {
            const bool fetch = (r + k) % 2 == 0;
            arrivals.clear();
            arrivals.reserve(static_cast<std::size_t>(calls) + 1);
            if (!run(view, fetch ? fetch_loop : message_loop, fetch ? nullptr : world, calls + 1))
                return 1;
            const Figures f = figures();
            (fetch ? fetch_runs : message_runs).push_back(f);
            std::printf("  run %d %-7s: p50 %lld us, p99 %lld us, mean %lld us\n", r + 1,
                        fetch ? "fetch" : "message", f.p50, f.p99, f.mean);
        }
    }
    const auto median = [](std::vector<Figures> list, long long Figures::*field) {
        std::sort(list.begin(), list.end(),
                  [&](const Figures& a, const Figures& b) { return a.*field < b.*field; });
        return list[list.size() / 2].*field;
    };
    for (auto [name, list] : {std::pair{"fetch to ipc", &fetch_runs},
                              std::pair{"message handler with reply", &message_runs}})
        std::printf("%s, %d calls (median of %d runs): p50 %.2f ms, p99 %.2f ms, mean %.2f ms\n",
                    name, calls, runs, median(*list, &Figures::p50) / 1000.0,
                    median(*list, &Figures::p99) / 1000.0, median(*list, &Figures::mean) / 1000.0);
    std::filesystem::remove_all(home);
    return 0;
}

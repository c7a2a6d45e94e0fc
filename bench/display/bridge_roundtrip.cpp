// The command bridge's round trip, three ways, in one real WebKit view on our own page origin:
//   bridge   the bridge as it is: window.zolvane.invoke from the page, through the bridge's
//            script world to its script message handler with reply
//   message  that handler alone, called from inside the bridge's world (no hop between worlds)
//   fetch    the earlier bridge: a POST to an `ipc` scheme answered from a memory stream, with
//            the same checks and headers
// Each cycle is timed between the arrivals of consecutive calls at the native handler (one
// whole cycle: handler, reply, promise settled in the page, next call). Runs under a display
// (bench/run.sh starts Xvfb). Usage: bridge_roundtrip [calls] [runs]
#include "platform/runtime/main_thread.hpp"
#include "platform/web/bridge_script.hpp"
#include "platform/web/web_host.hpp"
#include "platform/window/shell_window.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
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

// Reads the monotonic clock, so changes to the wall clock cannot distort intervals; for example,
// tv_sec 2 and tv_nsec 5 give 2,000,000,005 ns.
long long now_ns() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
}

// Arrival times in nanoseconds, appended by both native handlers and read by figures(); main
// clears it before each way's run, so one run's arrivals never mix with another's.
std::vector<long long> arrivals;

// All three values are whole microseconds, truncated.
struct Figures {
    long long p50 = 0, p99 = 0, mean = 0;
};

// Turns n arrivals into n - 1 cycles, each the gap between consecutive arrivals; with fewer than
// two arrivals all three figures stay 0.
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
    // Nearest-rank percentile, where rank = ceil(q * n) clamped to 1..n is 1-based; with n = 1000,
    // q 0.99 gives rank 990 (index 989) and q 0.5 gives index 499, then the division by 1000 turns
    // nanoseconds into microseconds.
    const auto pick = [&](double q) {
        const auto rank =
            static_cast<std::size_t>(std::ceil(q * static_cast<double>(cycles.size())));
        return cycles[std::clamp<std::size_t>(rank, 1, cycles.size()) - 1] / 1000;
    };
    result.p50 = pick(0.5);
    result.p99 = pick(0.99);
    // The mean is taken in nanoseconds before the division to microseconds, so truncation happens
    // once.
    result.mean = total / static_cast<long long>(cycles.size()) / 1000;
    return result;
}

// The earlier bridge's scheme handler: POST from our origin, body read to its end, the answer
// from a memory stream with its headers.
void on_ipc_request(WebKitURISchemeRequest* request, gpointer) {
    // Marked before any check, at the same point in the cycle as the command handler marks it, so
    // the two ways are timed alike.
    arrivals.push_back(now_ns());
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    // Anything but a POST from exactly the page's origin is finished with an error; fetch then
    // rejects, the loop's script fails, and main exits with 1.
    if (!method || std::string_view(method) != "POST" || !origin ||
        std::string_view(origin) != "zolvane://app.invalid") {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // Reads the body to its end in 16 KiB reads: a count of 0 (end) or -1 (error) stops the loop.
    std::string body;
    if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
        char buffer[16384];
        gssize count = 0;
        while ((count = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0)
            body.append(buffer, static_cast<std::size_t>(count));
        g_object_unref(stream);
    }
    // The memory stream takes its own reference to the bytes, so ours can be dropped at once.
    GBytes* bytes = g_bytes_new(reply_json.data(), reply_json.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(reply_json.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, "application/json");
    // The ipc scheme is registered as CORS-enabled while the page has another origin, so the page
    // can read this answer only with the Access-Control-Allow-Origin header naming that origin.
    SoupMessageHeaders* answer = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(answer, "Content-Type", "application/json");
    soup_message_headers_append(answer, "Cache-Control", "no-store");
    soup_message_headers_append(answer, "Access-Control-Allow-Origin", "zolvane://app.invalid");
    webkit_uri_scheme_response_set_http_headers(response, answer);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Runs `body` (an async function body) in `world_name` and waits for it.
bool run(WebKitWebView* view, const char* body, const char* world_name, int count) {
    // The callback writes through pointers into this frame; the loop at the end keeps the frame
    // alive until it has set done.
    bool done = false, ok = false;
    struct State {
        bool* done;
        bool* ok;
    } state{&done, &ok};
    // The dictionary becomes the function's arguments, so `count` is a variable in the script
    // body.
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "count", "i", count);
    // A null world name runs the body in the page's own world, where window.zolvane lives; length
    // -1 means the body is NUL-terminated.
    webkit_web_view_call_async_javascript_function(
        view, body, -1, g_variant_dict_end(&args), world_name, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* s = static_cast<State*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            // On failure ok stays false and the message goes to stderr; on success only the
            // returned value's reference is dropped.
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

// Each call is awaited before the next is sent, so consecutive arrivals at the handler are exactly
// one cycle apart.
constexpr const char* bridge_loop = R"(
    for (let i = 0; i < count; ++i) await window.zolvane.invoke("get_status", {});
    return true;
)";

// Posts straight to the handler the bridge uses, with the name and arguments separated by a
// newline, and parses the reply as the bridge would; the ways table runs it in the bridge's world,
// where this handler is reachable.
constexpr const char* message_loop = R"(
    const handler = window.webkit.messageHandlers.bridge;
    for (let i = 0; i < count; ++i) JSON.parse(await handler.postMessage("get_status\n{}"));
    return true;
)";

// A non-ok status throws the response text, which fails run() and ends the program with 1.
constexpr const char* fetch_loop = R"(
    for (let i = 0; i < count; ++i) {
        const response = await fetch("ipc://localhost/get_status", { method: "POST", body: "{}" });
        const text = await response.text();
        if (!response.ok) throw text;
        JSON.parse(text);
    }
    return true;
)";

} // namespace

int main(int argc, char** argv) {
    // atoi turns a non-number into 0; calls 0 still sends one call, which gives no cycle and
    // figures of 0.
    const int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    platform::set_main_thread();
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    // The process id in the directory name keeps concurrent runs apart; the directory is removed
    // at the end.
    const auto home = std::filesystem::temp_directory_path() /
                      ("zolvane-bridge-bench-" + std::to_string(getpid()));
    platform::WebHostConfig config;
    // Only /index.html is served; any other path gets nothing.
    config.pages = [](std::string_view path) -> std::optional<std::string> {
        if (path != "/index.html")
            return std::nullopt;
        return std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>bench"
                           "</title></head><body><p>bench</p></body></html>");
    };
    config.data_directory = home / "data";
    config.cache_directory = home / "cache";
    platform::WebHost host(config);
    // The scheme is set up on the host's context before the view is created and the page loaded.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(host.context());
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
    webkit_web_context_register_uri_scheme(host.context(), "ipc", on_ipc_request, nullptr, nullptr);
    WebKitWebView* view = nullptr;
    // The gate captures `view` by reference, so it compares against the view assigned below, and
    // only calls from that view are let through.
    host.set_call_gate([&](WebKitWebView* caller) { return caller == view; });
    // Only get_status is answered; returning false for any other name leaves the call unhandled.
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
    window.present();
    const std::string uri = host.page_url("index.html");
    webkit_web_view_load_uri(view, uri.c_str());
    // The URI is null until loading starts, and the loop waits until it equals the page's URL and
    // loading has ended.
    while (!webkit_web_view_get_uri(view) || uri != webkit_web_view_get_uri(view) ||
           webkit_web_view_is_loading(view))
        g_main_context_iteration(nullptr, TRUE);

    struct Way {
        const char* name;
        const char* loop;
        const char* world;
        std::vector<Figures> runs;
    };
    std::vector<Way> ways = {{"bridge", bridge_loop, nullptr, {}},
                             {"message", message_loop, platform::bridge_world_name, {}},
                             {"fetch", fetch_loop, nullptr, {}}};
    for (int r = 0; r < runs; ++r) {
        // Each run starts with another way, so drifting load hits all alike.
        for (std::size_t k = 0; k < ways.size(); ++k) {
            // Run r starts at way r mod 3; for example, run 1 goes message, fetch, bridge.
            Way& way = ways[(static_cast<std::size_t>(r) + k) % ways.size()];
            arrivals.clear();
            // Reserving room for every arrival keeps reallocation out of the timed handlers.
            arrivals.reserve(static_cast<std::size_t>(calls) + 1);
            // calls + 1 arrivals bound `calls` cycles.
            if (!run(view, way.loop, way.world, calls + 1))
                return 1;
            const Figures f = figures();
            way.runs.push_back(f);
            std::printf("  run %d %-7s: p50 %lld us, p99 %lld us, mean %lld us\n", r + 1, way.name,
                        f.p50, f.p99, f.mean);
        }
    }
    // Sorts a copy by the given member and takes the upper middle entry (runs 3 gives index 1,
    // runs 4 gives index 2); each field is chosen on its own, so the three printed figures can
    // come from different runs.
    const auto median = [](std::vector<Figures> list, long long Figures::*field) {
        std::sort(list.begin(), list.end(),
                  [&](const Figures& a, const Figures& b) { return a.*field < b.*field; });
        return list[list.size() / 2].*field;
    };
    for (const Way& way : ways)
        std::printf("%-7s %d calls (median of %d runs): p50 %.2f ms, p99 %.2f ms, mean %.2f ms\n",
                    way.name, calls, runs, median(way.runs, &Figures::p50) / 1000.0,
                    median(way.runs, &Figures::p99) / 1000.0,
                    median(way.runs, &Figures::mean) / 1000.0);
    std::filesystem::remove_all(home);
    return 0;
}

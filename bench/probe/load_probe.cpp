// A measuring probe preloaded (LD_PRELOAD) into a WebKitGTK program, ours or MiniBrowser alike,
// so both are observed the same way and the product carries no benchmark code. It wraps
// `webkit_web_view_load_uri` only to learn that WebKit is up, then watches every view's
// load-changed signal and writes one line per event to the file named by BENCH_PROBE_OUT:
//   finished <monotonic ns> <uri>
//   rendered <monotonic ns> <uri>         (BENCH_PROBE_RENDERED_URI's page shows its status)
//   roundtrip <calls> <p50 us> <p99 us> <mean us> <page mean us>
//                                         (BENCH_PROBE_ROUNDTRIPS calls of get_status)
//   hidden <monotonic ns> / shown <monotonic ns>
//                                         (SIGUSR1 hides the shown windows, SIGUSR2 shows them)
// A hide is a close request when BENCH_PROBE_CLOSE_HIDES is set (a program whose window hides on
// close, as ours), else a plain hide (MiniBrowser would quit on close). Both signals are taken
// on the main loop through its signal source, so the probe adds no wake-ups of its own.
// A round trip is timed in this process between the arrivals of consecutive calls at the
// bridge's script message handler: while the page awaits each call before sending the next, that
// interval holds one whole cycle (handler, reply to the page, promise settled, next request). The
// page's own clock is too coarse (WebKit rounds performance.now()) for more than the mean. The
// variables are removed from the environment at load, so WebKit's child processes start without the
// probe.

#include <glib-unix.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

// Plain pointers: the constructor below may run before this file's dynamic initialisers.
std::FILE* out = nullptr;
const char* rendered_uri = "";
const char* rendered_element = "version";
int roundtrips = 0;
bool hooked = false;
bool timing_calls = false;
bool close_hides = false;
GList* hidden_windows = nullptr;
std::vector<long long>* call_arrivals = nullptr;

long long now_ns() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
}

// The variable's value (a copy, or null when unset), removed from the environment.
char* take_env(const char* name) {
    const char* value = std::getenv(name);
    char* copy = value ? strdup(value) : nullptr;
    unsetenv(name);
    return copy;
}

__attribute__((constructor)) void probe_init() {
    unsetenv("LD_PRELOAD");
    if (char* uri = take_env("BENCH_PROBE_RENDERED_URI"))
        rendered_uri = uri;
    if (char* element = take_env("BENCH_PROBE_RENDERED_ELEMENT"))
        rendered_element = element;
    if (char* count = take_env("BENCH_PROBE_ROUNDTRIPS"))
        roundtrips = std::atoi(count);
    if (char* close = take_env("BENCH_PROBE_CLOSE_HIDES"))
        close_hides = *close != '\0';
    if (char* path = take_env("BENCH_PROBE_OUT"))
        out = std::fopen(path, "a");
}

void report(const std::string& line) {
    if (!out)
        return;
    std::fputs(line.c_str(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

// Times `count` sequential get_status calls through the page's own bridge.
constexpr const char* roundtrip_script = R"(
    const times = [];
    for (let i = 0; i < count; ++i) {
        const start = performance.now();
        await window.zolvane.invoke("get_status", {});
        times.push(performance.now() - start);
    }
    return String(Math.round(times.reduce((a, b) => a + b, 0) / times.length * 1000));
)";

// Resolves once the element shows text: the page has rendered its first status record.
constexpr const char* rendered_script = R"(
    const shown = () => { const e = document.getElementById(id); return e && e.textContent !== ""; };
    if (!shown()) {
        await new Promise((resolve) => {
            new MutationObserver((changes, observer) => {
                if (shown()) { observer.disconnect(); resolve(); }
            }).observe(document.documentElement,
                       { subtree: true, childList: true, characterData: true });
        });
    }
    return true;
)";

void on_roundtrips(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    if (error) {
        report(std::string("error roundtrip ") + error->message);
        g_error_free(error);
        return;
    }
    timing_calls = false;
    std::vector<long long> cycles;
    for (std::size_t i = 1; i < call_arrivals->size(); ++i)
        cycles.push_back((*call_arrivals)[i] - (*call_arrivals)[i - 1]);
    if (cycles.empty()) {
        report("error roundtrip no calls reached the bridge");
        g_object_unref(value);
        return;
    }
    long long total = 0;
    for (long long cycle : cycles)
        total += cycle;
    std::sort(cycles.begin(), cycles.end());
    // Nearest-rank percentile, in microseconds.
    const auto pick = [&](double q) {
        const auto rank =
            static_cast<std::size_t>(std::ceil(q * static_cast<double>(cycles.size())));
        return cycles[std::clamp<std::size_t>(rank, 1, cycles.size()) - 1] / 1000;
    };
    char* page_mean = jsc_value_to_string(value);
    report("roundtrip " + std::to_string(cycles.size()) + " " + std::to_string(pick(0.5)) + " " +
           std::to_string(pick(0.99)) + " " +
           std::to_string(total / static_cast<long long>(cycles.size()) / 1000) + " " + page_mean);
    g_free(page_mean);
    g_object_unref(value);
}

void on_rendered(GObject* view, GAsyncResult* result, gpointer) {
    const long long at = now_ns();
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    if (error) {
        report(std::string("error rendered ") + error->message);
        g_error_free(error);
        return;
    }
    g_object_unref(value);
    report("rendered " + std::to_string(at) + " " + std::string(rendered_uri));
    if (roundtrips > 0) {
        call_arrivals = new std::vector<long long>;
        call_arrivals->reserve(static_cast<std::size_t>(roundtrips) + 1);
        timing_calls = true;
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        // One call more than asked: n + 1 arrivals bound n cycles.
        g_variant_dict_insert(&args, "count", "i", roundtrips + 1);
        webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), roundtrip_script, -1,
                                                       g_variant_dict_end(&args), nullptr, nullptr,
                                                       nullptr, on_roundtrips, nullptr);
    }
}

gboolean on_load_changed(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count < 2)
        return TRUE;
    auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
    if (static_cast<WebKitLoadEvent>(g_value_get_enum(&values[1])) != WEBKIT_LOAD_FINISHED)
        return TRUE;
    const long long at = now_ns();
    const char* uri = webkit_web_view_get_uri(view);
    const std::string page = uri ? uri : "";
    report("finished " + std::to_string(at) + " " + page);
    if (*rendered_uri != '\0' && page == rendered_uri) {
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert(&args, "id", "s", rendered_element);
        webkit_web_view_call_async_javascript_function(view, rendered_script, -1,
                                                       g_variant_dict_end(&args), nullptr, nullptr,
                                                       nullptr, on_rendered, nullptr);
    }
    return TRUE;
}

gboolean on_bridge_message(GSignalInvocationHint*, guint, const GValue*, gpointer) {
    if (timing_calls)
        call_arrivals->push_back(now_ns());
    return TRUE;
}

gboolean on_hide_signal(gpointer) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL ||
            !gtk_widget_get_visible(GTK_WIDGET(window)))
            continue;
        hidden_windows = g_list_prepend(hidden_windows, g_object_ref(window));
        if (close_hides)
            gtk_window_close(window);
        else
            gtk_widget_hide(GTK_WIDGET(window));
    }
    g_list_free(windows);
    report("hidden " + std::to_string(now_ns()));
    return G_SOURCE_CONTINUE;
}

gboolean on_show_signal(gpointer) {
    for (GList* item = hidden_windows; item; item = item->next) {
        gtk_window_present(GTK_WINDOW(item->data));
        g_object_unref(item->data);
    }
    g_list_free(hidden_windows);
    hidden_windows = nullptr;
    report("shown " + std::to_string(now_ns()));
    return G_SOURCE_CONTINUE;
}

} // namespace

extern "C" void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
    using LoadUri = void (*)(WebKitWebView*, const gchar*);
    static auto real = reinterpret_cast<LoadUri>(dlsym(RTLD_NEXT, "webkit_web_view_load_uri"));
    if (!hooked) {
        hooked = true;
        const guint signal = g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW);
        g_signal_add_emission_hook(signal, 0, on_load_changed, nullptr, nullptr);
        const guint message =
            g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
        g_signal_add_emission_hook(message, 0, on_bridge_message, nullptr, nullptr);
        g_unix_signal_add(SIGUSR1, on_hide_signal, nullptr);
        g_unix_signal_add(SIGUSR2, on_show_signal, nullptr);
    }
    real(view, uri);
}

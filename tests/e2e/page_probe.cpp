// A test probe preloaded (LD_PRELOAD) into the program started from an AppImage, so that the
// end-to-end test can read what the program's own pages show without any test code in the
// product. It stays inert in every other process (the AppImage runtime, AppRun, WebKit's
// processes, the tool stand-in) and in the environment, so a restart keeps it. It appends
// lines to the file named by ZOLVANE_E2E_PROBE_OUT:
//   start <pid> <pids of stand-in services alive at this start, comma-separated or "-">
//   page <pid> <text of the first-run page's #version> <get_status as the page received it>
//   box <pid> <the text of a message box, as it is created>

#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

bool in_program = false;
bool hooked = false;

void report(const std::string& line) {
    const char* path = std::getenv("ZOLVANE_E2E_PROBE_OUT");
    if (!path)
        return;
    if (std::FILE* out = std::fopen(path, "a")) {
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
}

bool alive(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto end = text.rfind(") ");
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z';
}

// The stand-in tool records "<pid> <arguments>" for every run in ZOLVANE_FAKE_CALLS.
std::string alive_services() {
    const char* calls = std::getenv("ZOLVANE_FAKE_CALLS");
    std::ifstream in(calls ? calls : "");
    std::string line, found;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        if (space != std::string::npos && line.substr(space + 1) == "service run" &&
            alive(line.substr(0, space)))
            found += (found.empty() ? "" : ",") + line.substr(0, space);
    }
    return found.empty() ? "-" : found;
}

__attribute__((constructor)) void probe_init() {
    char exe[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const char* name = std::strrchr(exe, '/');
    in_program = length > 0 && name && std::strcmp(name + 1, "zolvane-desktop") == 0;
    if (in_program)
        report("start " + std::to_string(getpid()) + " " + alive_services());
}

// Waits until the page shows its version, then asks the bridge for the status.
constexpr const char* read_script = R"(
    const shown = () => document.getElementById("version")?.textContent || "";
    while (!shown()) await new Promise((resolve) => setTimeout(resolve, 50));
    const status = await window.zolvane.invoke("get_status", {});
    return shown() + " " + JSON.stringify(status);
)";

void on_read(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    if (error) {
        report("error " + std::string(error->message));
        g_error_free(error);
        return;
    }
    char* text = jsc_value_to_string(value);
    report("page " + std::to_string(getpid()) + " " + text);
    g_free(text);
    g_object_unref(value);
}

gboolean on_load_changed(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count < 2 ||
        static_cast<WebKitLoadEvent>(g_value_get_enum(&values[1])) != WEBKIT_LOAD_FINISHED)
        return TRUE;
    auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && g_str_has_prefix(uri, "zolvane://") && std::strstr(uri, "/index.html"))
        webkit_web_view_call_async_javascript_function(view, read_script, -1, nullptr, nullptr,
                                                       nullptr, nullptr, on_read, nullptr);
    return TRUE;
}

} // namespace

extern "C" void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
    using LoadUri = void (*)(WebKitWebView*, const gchar*);
    static auto real = reinterpret_cast<LoadUri>(dlsym(RTLD_NEXT, "webkit_web_view_load_uri"));
    if (in_program && !hooked) {
        hooked = true;
        const guint signal = g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW);
        g_signal_add_emission_hook(signal, 0, on_load_changed, nullptr, nullptr);
    }
    real(view, uri);
}

extern "C" GtkWidget* gtk_message_dialog_new(GtkWindow* parent, GtkDialogFlags flags,
                                             GtkMessageType type, GtkButtonsType buttons,
                                             const gchar* format, ...) {
    using New = GtkWidget* (*)(GtkWindow*, GtkDialogFlags, GtkMessageType, GtkButtonsType,
                               const gchar*, ...);
    static auto real = reinterpret_cast<New>(dlsym(RTLD_NEXT, "gtk_message_dialog_new"));
    gchar* text = nullptr;
    if (format) {
        va_list args;
        va_start(args, format);
        text = g_strdup_vprintf(format, args);
        va_end(args);
    }
    if (in_program && text) {
        std::string line = text;
        for (char& c : line)
            c = c == '\n' ? ' ' : c;
        report("box " + std::to_string(getpid()) + " " + line);
    }
    GtkWidget* dialog = text ? real(parent, flags, type, buttons, "%s", text)
                             : real(parent, flags, type, buttons, nullptr);
    g_free(text);
    return dialog;
}

// Memory the title bar's web process keeps per 1,000 theme switches: the title-bar page (its
// markup, tokens.css, titlebar.css and theme.js as shipped) in a real WebKit view, switched
// between "moria" and "shire" once per animation frame as status records would switch it.
// Printed for the tokens as shipped (theme tokens on the body) and for the same tokens
// declared on the root element, as they were before. Runs itself under xvfb-run without a
// display. Usage: theme_switch_memory [switches per round, default 1000] [rounds, default 4]

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The web processes that are our children now.
std::set<int> web_processes() {
    std::set<int> found;
    DIR* proc = opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == getpid())
            found.insert(pid);
    }
    closedir(proc);
    return found;
}

// Memory of the process alone (private pages): unlike PSS it does not move when another
// process that shared pages with it ends.
double private_mib(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    double kib = 0;
    while (std::getline(in, line))
        if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
            kib += std::atof(line.c_str() + line.find(':') + 1);
    return kib / 1024.0;
}

// Runs the loop until `done` holds.
template <class F>
void spin_until(F done) {
    while (!done())
        g_main_context_iteration(nullptr, TRUE);
}

void settle(int ms) {
    bool over = false;
    g_timeout_add(
        static_cast<guint>(ms),
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &over);
    spin_until([&] { return over; });
}

// Switches the theme `count` times, one switch per frame; returns when the page has.
void switch_themes(WebKitWebView* view, int count) {
    const std::string body = "return new Promise((resolve) => {"
                             "  let i = 0;"
                             "  function step() {"
                             "    window.zolvaneTheme.apply(i % 2 ? 'moria' : 'shire');"
                             "    if (++i >= " +
                             std::to_string(count) +
                             ") { resolve(i); return; }"
                             "    requestAnimationFrame(step);"
                             "  }"
                             "  requestAnimationFrame(step);"
                             "});";
    bool finished = false;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer flag) {
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, &error))
                g_object_unref(value);
            if (error) {
                std::fprintf(stderr, "switching failed: %s\n", error->message);
                g_error_free(error);
                std::exit(1);
            }
            *static_cast<bool*>(flag) = true;
        },
        &finished);
    spin_until([&] { return finished; });
}

struct Figures {
    double start_mib;
    std::vector<double> grown_mib; // per round
    double seconds;                // per round, on average
};

int rounds = 4;

Figures measure(const std::string& html, const std::string& base_uri, int count) {
    const auto before = web_processes();
    WebKitWebContext* context = webkit_web_context_new();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 36);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);

    bool loaded = false;
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             *static_cast<bool*>(flag) = true;
                     }),
                     &loaded);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), base_uri.c_str());
    spin_until([&] { return loaded; });

    std::optional<int> pid;
    spin_until([&] {
        for (int candidate : web_processes())
            if (!before.contains(candidate))
                pid = candidate;
        return pid.has_value();
    });
    // A first round fills what is filled once (caches, the JIT); the growth is what follows.
    switch_themes(WEBKIT_WEB_VIEW(view), 200);
    settle(1500);
    Figures figures{private_mib(*pid), {}, 0};
    const auto began = std::chrono::steady_clock::now();
    // Several rounds: the script's garbage comes and goes with the collector, kept memory stays.
    for (int round = 0; round < rounds; ++round) {
        const double before_round = private_mib(*pid);
        switch_themes(WEBKIT_WEB_VIEW(view), count);
        settle(1500);
        figures.grown_mib.push_back(private_mib(*pid) - before_round);
    }
    figures.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() / rounds;

    g_signal_handlers_disconnect_by_data(view, &loaded);
    gtk_widget_destroy(window);
    g_object_unref(context);
    // The next run starts on a machine without this process.
    for (int tries = 0; tries < 200 && web_processes().contains(*pid); ++tries)
        settle(100);
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        if (std::getenv("ZOLVANE_BENCH_UNDER_XVFB") == nullptr) {
            setenv("ZOLVANE_BENCH_UNDER_XVFB", "1", 1);
            std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                                       const_cast<char*>("-s"),
                                       const_cast<char*>("-screen 0 1920x1080x24")};
            for (int i = 0; i < argc; ++i)
                args.push_back(argv[i]);
            args.push_back(nullptr);
            execvp("xvfb-run", args.data());
        }
        std::fprintf(stderr, "theme_switch_memory: no display\n");
        return 1;
    }
    const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 1000;
    rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    const std::string pages = ZOLVANE_PAGES_DIR;

    // The title-bar page with its stylesheets inline and without the scripts that need the
    // application's bridge: the theme switch is the one of theme.js.
    std::string page = read_text(pages + "/titlebar.html");
    const std::string tokens = read_text(pages + "/tokens.css");
    replace_all(page, "<link rel=\"stylesheet\" href=\"titlebar.css\">",
                "<style>" + read_text(pages + "/titlebar.css") + "</style>");
    replace_all(page, "<script src=\"i18n.js\" defer></script>", "");
    replace_all(page, "<script src=\"titlebar.js\" defer></script>", "");
    replace_all(page, "<script src=\"theme.js\"></script>",
                "<script>" + read_text(pages + "/theme.js") + "</script>");
    const std::string link = "<link rel=\"stylesheet\" href=\"tokens.css\">";
    if (page.find(link) == std::string::npos || tokens.find(" > body") == std::string::npos) {
        std::fprintf(stderr, "theme_switch_memory: the pages are not as this program knows them\n");
        return 1;
    }
    std::string on_body = page;
    replace_all(on_body, link, "<style>" + tokens + "</style>");
    // Before: the same tokens declared on the root element itself.
    std::string root_tokens = tokens;
    replace_all(root_tokens, " > body", "");
    std::string on_root = page;
    replace_all(on_root, link, "<style>" + root_tokens + "</style>");
    replace_all(on_root, "body {\n  background: var(--bg);",
                "html, body {\n  background: var(--bg);");

    const std::string base = "file://" + pages + "/";
    std::printf("title bar's web process: %d rounds of %d theme switches (one per frame) after 200 "
                "to warm up\n",
                rounds, count);
    for (const auto& [name, html] :
         {std::pair{"theme tokens on the root element (before)", on_root},
          std::pair{"theme tokens on the body (as shipped)", on_body}}) {
        Figures figures = measure(html, base, count);
        std::string rounds_text;
        for (const double grown : figures.grown_mib) {
            char number[32];
            std::snprintf(number, sizeof number, "%+.1f", grown * 1000 / count);
            rounds_text += (rounds_text.empty() ? "" : ", ") + std::string(number);
        }
        double total = 0;
        for (const double grown : figures.grown_mib)
            total += grown;
        std::printf("%s: %.1f MiB private after warming up; %+.1f MiB after %d switches, "
                    "%+.1f MiB per 1,000 (rounds of %d: %s; %.1f s a round)\n",
                    name, figures.start_mib, total, rounds * count, total * 1000 / (rounds * count),
                    count, rounds_text.c_str(), figures.seconds);
        std::fflush(stdout);
    }
    return 0;
}

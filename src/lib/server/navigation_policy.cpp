#include "lib/server/navigation_policy.hpp"

#include "core/theme/theme_address.hpp"
#include "core/url/mail_link.hpp"
#include "lib/app/shell_config.hpp"
#include "lib/server/theme_channel.hpp"
#include "lib/window/main_window.hpp"
#include "platform/desktop/system_opener.hpp"
#include "platform/web/script_text.hpp"
#include "platform/window/shell.hpp"

#include <memory>

namespace zolvane {

namespace {

// The host our pages would have if the shell served them over http. This shell serves them
// only from its own scheme, so no http(s) address passes by its host alone.
constexpr const char* http_page_host = nullptr;

bool is_web(const std::string& scheme) {
    return scheme == "https" || scheme == "http";
}

bool is_saved_server(App& app, const Url& url) {
    const auto server = app.settings.copy().server;
    if (!server)
        return false;
    auto parsed = Url::parse(*server);
    return parsed && same_origin(url.origin(), parsed->origin());
}

// What the top frame loads without asking anyone: rules 2 to 7 of `allowed`.
bool top_frame_shows(App& app, const Url& url) {
    const std::string& scheme = url.scheme();
    if (scheme == page_scheme || scheme == "asset" || scheme == "about" || scheme == "data")
        return true;
    if (http_page_host && url.host() && *url.host() == http_page_host)
        return true;
    return is_saved_server(app, url);
}

// A frame must not set the look against its page: a report is refused when the top
// document's own attributes (read as the reporter reads them) name the other base. A top
// document without them uses the channel.
void check_theme_report(App& app, Theme theme) {
    WebKitWebView* content = main_view(content_view_label);
    if (!content)
        return;
    platform::read_script_text(
        content,
        "(() => { const root = document.documentElement; return root ?"
        " (root.getAttribute('data-base') || root.getAttribute('data-theme') || '') : ''; })()",
        [&app, theme](std::optional<std::string> top) {
            if (!top)
                return;
            const auto named = parse_theme(*top);
            if (!named || *named == theme)
                take_theme_report(app, theme);
        });
}

// Hands a web or mail address to the default program; launches no click started are paced.
void open_outside(const Url& url, bool clicked, OpenerPace* pace) {
    std::string target;
    if (url.scheme() == "mailto")
        target = mail_link_to_open(url).value_or("");
    else if (is_web(url.scheme()))
        target = url.href();
    if (target.empty())
        return;
    if (pace && !pace->allow(clicked, OpenerPace::Clock::now()))
        return;
    (void)platform::open_uri(target);
}

platform::NavigationVerdict decide_new_window(App& app, const Url& url, bool user_gesture,
                                              OpenerPace& pace) {
    if (is_web(url.scheme()) && is_saved_server(app, url))
        return platform::NavigationVerdict::load_here;
    if (user_gesture)
        open_outside(url, true, &pace);
    return platform::NavigationVerdict::refuse;
}

// Decided before the target is requested. A frame's own redirect (to https, from a short
// link) stays in the frame; the top frame's to another origin is not followed, and its target
// goes to the default program as the navigation it came from would have.
platform::NavigationVerdict decide_redirect(App& app, const Url& url,
                                            const platform::NavigationRequest& request,
                                            OpenerPace& pace) {
    using platform::NavigationVerdict;
    if (!request.redirect_of_top_frame)
        return frame_may_load(url.href()) ? NavigationVerdict::load : NavigationVerdict::refuse;
    if (top_frame_shows(app, url))
        return NavigationVerdict::load;
    open_outside(url, request.user_gesture, &pace);
    return NavigationVerdict::refuse;
}

} // namespace

bool allowed(App& app, const Url& url) {
    const std::string& scheme = url.scheme();
    if (scheme == theme_channel_scheme) {
        if (const auto theme = theme_from_address(url))
            take_theme_report(app, *theme);
        return false;
    }
    if (scheme == page_scheme)
        return true;
    if (scheme == "asset")
        return true;
    if (http_page_host && url.host() && *url.host() == http_page_host)
        return true;
    if (scheme == "about" || scheme == "data")
        return true;
    if (const auto server = app.settings.copy().server) {
        auto parsed = Url::parse(*server);
        if (parsed && same_origin(url.origin(), parsed->origin()))
            return true;
    }
    if (scheme == "mailto" || scheme == "https" || scheme == "http") {
        open_outside(url, true, nullptr);
        return false;
    }
    return false;
}

bool allowed(App& app, const std::string& uri) {
    auto url = Url::parse(uri);
    return url && allowed(app, *url);
}

platform::NavigationVerdict
decide_content_navigation(App& app, const platform::NavigationRequest& request, OpenerPace& pace) {
    using platform::NavigationVerdict;
    auto url = Url::parse(request.uri);
    if (!url)
        return NavigationVerdict::refuse;
    if (request.new_window)
        return decide_new_window(app, *url, request.user_gesture, pace);
    const std::string& scheme = url->scheme();
    if (scheme == theme_channel_scheme) {
        if (const auto theme = theme_from_address(*url))
            check_theme_report(app, *theme);
        return NavigationVerdict::refuse;
    }
    // Only the program puts our pages here; a page sending the view (or a frame) to one is
    // refused, clicked or not.
    if (scheme == page_scheme)
        return request.by_program || request.history ? NavigationVerdict::load
                                                     : NavigationVerdict::refuse;
    if (request.redirect)
        return decide_redirect(app, *url, request, pace);
    if (top_frame_shows(app, *url))
        return NavigationVerdict::load;
    if (is_web(scheme) || scheme == "mailto") {
        // A link the user clicked (in the page or in one of its frames) goes to the browser.
        if (request.user_gesture && (request.link_clicked || scheme == "mailto")) {
            open_outside(*url, true, &pace);
            return NavigationVerdict::refuse;
        }
        if (scheme == "mailto")
            return NavigationVerdict::refuse;
        // The server's page sending the view elsewhere goes to the browser, unless it is one of
        // its frames loading. What a frame starts may load only in a frame: the top frame
        // refuses it at its response.
        return request.from_top_document ? NavigationVerdict::load_if_framed
                                         : NavigationVerdict::load;
    }
    if (scheme == "blob")
        return NavigationVerdict::load;
    return NavigationVerdict::refuse;
}

bool top_frame_may_load(App& app, const std::string& uri) {
    auto url = Url::parse(uri);
    return url && top_frame_shows(app, *url);
}

bool frame_may_load(const std::string& uri) {
    auto url = Url::parse(uri);
    if (!url)
        return false;
    const std::string& scheme = url->scheme();
    return is_web(scheme) || scheme == "about" || scheme == "data" || scheme == "blob";
}

void open_link_outside(const std::string& uri) {
    if (auto url = Url::parse(uri))
        open_outside(*url, true, nullptr);
}

platform::NavigationHooks content_navigation_hooks(App& app) {
    auto pace = std::make_shared<OpenerPace>(unclicked_open_interval);
    platform::NavigationHooks hooks;
    hooks.decide = [&app, pace](const platform::NavigationRequest& request) {
        return decide_content_navigation(app, request, *pace);
    };
    hooks.not_framed = [pace](const std::string& uri) {
        if (auto url = Url::parse(uri); url && is_web(url->scheme()))
            open_outside(*url, false, pace.get());
    };
    hooks.top_frame = [&app](const std::string& uri) {
        return top_frame_may_load(app, uri);
    };
    hooks.frame = [](const std::string& uri) {
        return frame_may_load(uri);
    };
    return hooks;
}

bool titlebar_may_load(const std::string& uri) {
    return uri == platform::Shell::get().web().page_url(titlebar_page);
}

} // namespace zolvane

#pragma once
// The context menu of a web view cut down to what a reader of one site needs: cut, copy,
// paste, select all, copy link, open link with another program, copy image and spelling
// suggestions; print on the page itself; the web inspector only where asked for. Labels come from
// the caller.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace zolvane::platform {

struct ContextMenuLabels {
    std::string cut;
    std::string copy;
    std::string paste;
    std::string select_all;
    std::string copy_link;
    std::string open_link;
    std::string copy_image;
    std::string ignore_spelling;
    std::string learn_spelling;
    std::string no_guesses;
    std::string inspect;
    std::string print;
};

struct ContextMenuOptions {
    ContextMenuLabels labels;
    bool inspector = false;
    // The "open link" item is offered for links it accepts and opens them when chosen.
    std::function<bool(const std::string& uri)> can_open_link;
    std::function<void(const std::string& uri)> open_link;
    // "Print…" on the page itself (not on a link, image, field or selection), when set.
    std::function<void()> print;
};

void install_context_menu(WebKitWebView* view, ContextMenuOptions options);

} // namespace zolvane::platform

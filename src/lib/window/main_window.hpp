#pragma once
// The window `main`: an undecorated window with the title-bar view over the content view,
// framed in the theme's colour; closing it only hides it.

#include "core/result.hpp"
#include "core/theme/theme.hpp"
#include "lib/app/app_state.hpp"
#include "lib/commands/command_args.hpp"
#include "platform/web/command_reply.hpp"
#include "platform/web/web_host.hpp"
#include "platform/window/shell_window.hpp"

#include <optional>
#include <string>

namespace zolvane {

inline constexpr const char* main_window_label = "main";
inline constexpr const char* titlebar_view_label = "titlebar";
inline constexpr const char* content_view_label = "content";

inline constexpr int TITLE_H = 36;
inline constexpr int FRAME_W = 4;
inline constexpr int initial_width = 1280;
inline constexpr int initial_height = 840;
inline constexpr int min_width = 420;
inline constexpr int min_height = 560;

struct ThemeColours {
    const char* frame; // the window background, seen only in the frame
    const char* view;  // both views' background until their page paints
};
ThemeColours theme_colours(Theme theme);

// Opens the window on `address` (or the first-run page), or re-targets the content view of the
// existing window and brings it forward. An address that is not a URL (a saved text) opens the
// first-run page with it in the address field and the parser's text as the hint. Any thread;
// window work runs on the main thread.
Result<void> open_main(App& app, const std::optional<std::string>& address);
// The saved text and the parser's words when open_main last showed the first-run page for a
// text that is not an address; reset by every other open_main.
struct SavedAddressProblem {
    std::string saved;
    std::string problem;
};
// `saved_address_problem`: the first-run page asks at load what to put in its field and hint
// ({"saved", "problem"} or null); no page of ours takes state from its address.
void saved_address_problem_command(App& app, const CommandArgs& args,
                                   const platform::CommandReplyPtr& reply);
// `choose_server`: the unreachable page's "Choose another server" shows the first-run page,
// as "Settings…" does.
void choose_server_command(App& app, const CommandArgs& args,
                           const platform::CommandReplyPtr& reply);
// Brings the window forward, or opens it on the saved server when it is missing.
void show_main(App& app);
// The frame width for the window's state: 0 maximised or full-screen, FRAME_W otherwise.
int frame_offset(platform::ShellWindow& window);
// Sets the content box's border (the frame) from the window's state.
void apply_frame(platform::ShellWindow& window);

// The window-event handler; true when it handled the event (a close is then prevented).
bool handle_window_event(App& app, platform::ShellWindow& window, platform::WindowEvent event);

// The content view's permission rule: the microphone only with a saved server.
platform::PermissionAnswer content_permission(App& app, platform::PermissionKind kind);

// The window `main` and its views, when they exist (main thread).
platform::ShellWindow* main_window();
WebKitWebView* main_view(const char* label);

} // namespace zolvane

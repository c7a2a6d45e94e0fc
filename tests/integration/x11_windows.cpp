/*
 * Test helpers that inspect and drive the X server directly through Xlib and XTest, rather than
 * through GTK's view of its own windows. The lookups open a private display connection, walk the
 * window tree depth-first from the root matching XFetchName titles, and close the connection
 * before returning. The fake input helpers instead reuse GDK's default display connection and
 * flush after each batch, so the events are sent before the caller starts waiting on their effect.
 * window_manager_running asks GDK whether the screen advertises _NET_WM_STATE.
 */
#include "x11_windows.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <functional>

namespace zolvane::test {

namespace {

// Depth-first search for a window whose title equals `title` exactly and whose map state is
// IsViewable; a matching title on an unviewable window does not stop the descent, so a viewable
// descendant can still match.
bool search(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        const bool same = title == name;
        XFree(name);
        if (same) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, window, &attributes) &&
                attributes.map_state == IsViewable)
                return true;
        }
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // A failed tree query ends this branch without a match and leaves nothing to free.
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return false;
    bool found = false;
    // The loop stops at the first match, so the remaining siblings are never queried.
    for (unsigned i = 0; i < count && !found; ++i)
        found = search(display, children[i], title);
    // XQueryTree may leave the list null when there are no children, hence the check before XFree.
    if (children)
        XFree(children);
    return found;
}

// Calls `act` for every window under the root whose name is `title`.
void for_each_window_named(Display* display, const std::string& title,
                           const std::function<void(Window)>& act) {
    // Unlike search, this walks the whole tree without stopping, so every window with the title,
    // mapped or not, reaches `act`; std::function lets the lambda call itself.
    std::function<void(Window)> visit = [&](Window window) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            if (title == name)
                act(window);
            XFree(name);
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i)
                visit(children[i]);
            if (children)
                XFree(children);
        }
    };
    visit(DefaultRootWindow(display));
}

} // namespace

bool viewable_window_named(const std::string& title) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // The search starts at the root of the default screen only.
    const bool found = search(display, DefaultRootWindow(display), title);
    XCloseDisplay(display);
    return found;
}

void unmap_windows_named(const std::string& title) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    for_each_window_named(display, title, [&](Window window) { XUnmapWindow(display, window); });
    // XSync waits until the server has handled every unmap request, so they have taken effect when
    // the function returns.
    XSync(display, False);
    XCloseDisplay(display);
}

void fake_pointer_move(int x, int y) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // A screen number of -1 means the screen the pointer is currently on.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XFlush(display);
}

void fake_keys(const std::vector<unsigned long>& keysyms) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    std::vector<KeyCode> codes;
    for (unsigned long keysym : keysyms)
        codes.push_back(XKeysymToKeycode(display, keysym));
    // All keys go down in the given order before any comes up, so for {XK_Shift_L, XK_a} Shift is
    // still held when a is pressed.
    for (KeyCode code : codes)
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        XTestFakeKeyEvent(display, *code, False, CurrentTime);
    XFlush(display);
}

void fake_key(unsigned long keysym, bool press) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), press ? True : False,
                      CurrentTime);
    XFlush(display);
}

void fake_typing(const std::string& text) {
    for (char c : text) {
        const char name[2] = {c, 0};
        // A space's keysym name is "space", not " ", so it is mapped apart; every other character
        // is looked up by its one-character name.
        const unsigned long keysym = c == ' ' ? XK_space : XStringToKeysym(name);
        // For 'H' the events are Shift_L down, H down, H up, Shift_L up.
        if (c >= 'A' && c <= 'Z')
            fake_keys({XK_Shift_L, keysym});
        else
            fake_keys({keysym});
    }
}

void fake_button_click(unsigned button) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XFlush(display);
}

bool focus_windows_named(const std::string& title) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Window target = 0;
    // If several viewable windows share the title, each is focused in turn and `target` keeps the
    // last one visited, which is the one checked against the server.
    for_each_window_named(display, title, [&](Window window) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, window, &attributes) &&
            attributes.map_state == IsViewable) {
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            target = window;
        }
    });
    // XSync makes the server handle the focus requests before the focus is read back.
    XSync(display, False);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    XCloseDisplay(display);
    // False when no viewable window had the title or the server's focus ended up elsewhere.
    return target != 0 && focus == target;
}

void fake_primary_button(bool press) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // Sends only one half of a click, so a drag can be built from a press, pointer moves and a
    // release.
    XTestFakeButtonEvent(display, 1, press ? True : False, CurrentTime);
    XFlush(display);
}

bool window_manager_running() {
    GdkScreen* screen = gdk_screen_get_default();
    // Without a default screen, or on a backend other than X11, reports no window manager.
    if (!screen || !GDK_IS_X11_SCREEN(screen))
        return false;
    return gdk_x11_screen_supports_net_wm_hint(screen,
                                               gdk_atom_intern_static_string("_NET_WM_STATE"));
}

} // namespace zolvane::test

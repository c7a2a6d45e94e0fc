/*
 * Puts a find bar over a web view and drives the engine's find controller from it. Typing reruns
 * the search and a separate count. The controller's "counted-matches" signal supplies the total,
 * and each "found-text" runs a page script that works out which match is selected. A search
 * serial, bumped by every new search and by close, lets late script answers be recognised and
 * dropped. The bar is owned by the view through object data, so `of` finds it again from the view
 * alone.
 */
#include "platform/web/find_bar.hpp"

#include "platform/runtime/glib_handle.hpp"
#include "platform/web/script_text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <string_view>

namespace zolvane::platform {

namespace {

// The object-data key that `attach` stores under and `of` reads, so the two must agree.
constexpr const char* data_key = "shell-find-bar";
constexpr guint find_options =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
// The limit passed to both the search and the count calls.
constexpr guint max_matches = 1000;

// Which match the engine selected, counted in the page's shown text up to the selection: the
// engine's find selects the match it moved to but does not say its place among all. Empty
// when the selection is not the match (a match in a frame or a text field).
constexpr std::string_view current_match_script = R"JS((() => {
const needle = NEEDLE.toLowerCase();
const selection = getSelection();
if (!needle || !document.body || !selection.rangeCount ||
    selection.toString().toLowerCase() !== needle)
    return "";
const found = selection.getRangeAt(0);
const shown = (node) => {
    const parent = node.parentElement;
    if (!parent || ["SCRIPT", "STYLE", "NOSCRIPT", "TEMPLATE"].includes(parent.tagName))
        return false;
    return parent.checkVisibility ? parent.checkVisibility() : parent.getClientRects().length > 0;
};
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
let text = "";
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node === found.startContainer) {
        text += node.data.slice(0, found.startOffset);
        break;
    }
    if (found.startContainer.nodeType !== Node.TEXT_NODE &&
        found.comparePoint(node, 0) >= 0)
        break;
    if (shown(node))
        text += node.data;
}
text = text.toLowerCase();
let before = 0;
for (let at = text.indexOf(needle); at !== -1; at = text.indexOf(needle, at + needle.length))
    before++;
return String(before + 1);
})())JS";

// These buttons cannot take focus, so clicking previous or next leaves the keyboard focus in the
// field, and Enter and Escape keep working there.
GtkWidget* icon_button(const char* icon, const std::string& tooltip) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
    gtk_widget_set_tooltip_text(button, tooltip.c_str());
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_widget_set_can_focus(button, FALSE);
    return button;
}

} // namespace

// The bar lives on the heap and is deleted by the view's data destroy-notify, when the view goes
// or the data is replaced. Attaching a second bar to the same view therefore deletes the first.
// The returned reference is valid only while the view holds it.
FindBar& FindBar::attach(WebKitWebView* view, GtkOverlay* overlay, FindBarTexts texts) {
    auto* bar = new FindBar(view, overlay, std::move(texts));
    g_object_set_data_full(G_OBJECT(view), data_key, bar,
                           [](gpointer data) { delete static_cast<FindBar*>(data); });
    return *bar;
}

// Null both for a null view and for a view without a bar.
FindBar* FindBar::of(WebKitWebView* view) {
    return view ? static_cast<FindBar*>(g_object_get_data(G_OBJECT(view), data_key)) : nullptr;
}

FindBar::FindBar(WebKitWebView* view, GtkOverlay* overlay, FindBarTexts texts)
    : m_view(view), m_finder(webkit_web_view_get_find_controller(view)), m_texts(std::move(texts)) {
    m_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
    gtk_widget_set_name(m_bar, "find-bar");
    gtk_widget_set_halign(m_bar, GTK_ALIGN_END);
    gtk_widget_set_valign(m_bar, GTK_ALIGN_START);
    gtk_widget_set_margin_end(m_bar, 16);
    // No-show-all keeps a show-all on the overlay from revealing the bar, so only `open` shows it.
    // That is also why each child is shown by hand below.
    gtk_widget_set_no_show_all(m_bar, TRUE);

    m_field = GTK_ENTRY(gtk_entry_new());
    gtk_entry_set_placeholder_text(m_field, m_texts.placeholder.c_str());
    gtk_entry_set_width_chars(m_field, 22);
    m_count = GTK_LABEL(gtk_label_new(""));
    gtk_label_set_width_chars(m_count, 12);
    GtkWidget* previous = icon_button("go-up-symbolic", m_texts.previous);
    GtkWidget* next = icon_button("go-down-symbolic", m_texts.next);
    GtkWidget* close = icon_button("window-close-symbolic", m_texts.close);
    for (GtkWidget* child : {GTK_WIDGET(m_field), GTK_WIDGET(m_count), previous, next, close}) {
        gtk_box_pack_start(GTK_BOX(m_bar), child, FALSE, FALSE, 0);
        gtk_widget_show(child);
    }
    g_signal_connect_swapped(previous, "clicked",
                             G_CALLBACK(+[](FindBar* bar) { bar->previous(); }), this);
    g_signal_connect_swapped(next, "clicked", G_CALLBACK(+[](FindBar* bar) { bar->next(); }), this);
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(+[](FindBar* bar) { bar->close(); }),
                             this);
    // Every edit of the field starts a fresh search through `on_changed`.
    g_signal_connect(m_field, "changed", G_CALLBACK(&FindBar::on_changed), this);
    g_signal_connect(m_field, "key-press-event", G_CALLBACK(&FindBar::on_field_key), this);
    // These handlers on the finder take `this` as data, and the destructor disconnects them by
    // that same pointer.
    g_signal_connect(m_finder, "counted-matches", G_CALLBACK(&FindBar::on_counted), this);
    g_signal_connect(m_finder, "found-text", G_CALLBACK(&FindBar::on_found), this);
    g_signal_connect(m_finder, "failed-to-find-text", G_CALLBACK(&FindBar::on_failed), this);

    // Created empty; `set_colours` loads CSS into it.
    m_css = gtk_css_provider_new();
    gtk_overlay_add_overlay(overlay, m_bar);
}

FindBar::~FindBar() {
    g_signal_handlers_disconnect_by_data(m_finder, this);
    if (m_css)
        g_object_unref(m_css);
}

// Opening selects the whole field and searches again, so reopening after `close` ended the
// highlighting shows the matches once more.
void FindBar::open() {
    gtk_widget_show(m_bar);
    gtk_widget_grab_focus(GTK_WIDGET(m_field));
    gtk_editable_select_region(GTK_EDITABLE(m_field), 0, -1);
    search();
}

// Bumping the serial makes any script answer still on its way be ignored after the bar is hidden.
void FindBar::close() {
    if (!is_open())
        return;
    gtk_widget_hide(m_bar);
    webkit_find_controller_search_finish(m_finder);
    ++m_search_serial;
    m_total.reset();
    m_current.reset();
    gtk_label_set_text(m_count, "");
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

bool FindBar::is_open() const {
    return gtk_widget_get_visible(m_bar);
}

// A new serial and cleared counts keep the figures of the previous text from showing. Empty text
// only ends the highlighting and blanks the label.
void FindBar::search() {
    ++m_search_serial;
    m_total.reset();
    m_current.reset();
    const char* text = gtk_entry_get_text(m_field);
    if (!text || !*text) {
        webkit_find_controller_search_finish(m_finder);
        gtk_label_set_text(m_count, "");
        return;
    }
    // Two calls are made because each found step reports only that step's count; the total comes
    // from the separate count.
    webkit_find_controller_search(m_finder, text, find_options, max_matches);
    webkit_find_controller_count_matches(m_finder, text, find_options, max_matches);
}

// An empty field only opens the bar. When the controller holds no search text, a fresh search is
// started instead of a step.
void FindBar::next() {
    if (!*gtk_entry_get_text(m_field))
        return open();
    if (webkit_find_controller_get_search_text(m_finder))
        webkit_find_controller_search_next(m_finder);
    else
        search();
}

void FindBar::previous() {
    if (!*gtk_entry_get_text(m_field))
        return open();
    if (webkit_find_controller_get_search_text(m_finder))
        webkit_find_controller_search_previous(m_finder);
    else
        search();
}

std::string FindBar::shown_count() const {
    return gtk_label_get_text(m_count);
}

void FindBar::set_colours(const FindBarColours& colours) {
    // Placeholders {0} to {3} are background, border, text and field colour; the doubled braces
    // are literal CSS braces for fmt.
    const std::string css =
        fmt::format("#find-bar {{ background-color: {0}; border: 1px solid {1}; border-top: none;"
                    " padding: 4px 6px; }}"
                    " #find-bar label, #find-bar button {{ color: {2}; }}"
                    " #find-bar image {{ color: {2}; -gtk-icon-style: symbolic; }}"
                    " #find-bar entry {{ background-color: {3}; color: {2}; border: 1px solid {1};"
                    " border-radius: 0; box-shadow: none; caret-color: {2}; }}"
                    " #find-bar entry placeholder {{ color: alpha({2}, 0.6); }}"
                    " #find-bar button {{ background: none; border: none; box-shadow: none; }}"
                    " #find-bar button:hover {{ background-color: {3}; }}",
                    colours.background, colours.border, colours.text, colours.field);
    gtk_css_provider_load_from_data(m_css, css.c_str(), -1, nullptr);
    // A std::function lets the lambda call itself. The provider is added to each widget in the
    // bar's tree, because in GTK3 a provider on one style context applies only to that widget.
    const std::function<void(GtkWidget*)> style = [&](GtkWidget* widget) {
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                       GTK_STYLE_PROVIDER(m_css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        if (GTK_IS_CONTAINER(widget)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
            for (GList* item = children; item; item = item->next)
                style(GTK_WIDGET(item->data));
            g_list_free(children);
        }
    };
    style(m_bar);
}

void FindBar::on_changed(GtkEditable*, gpointer self) {
    static_cast<FindBar*>(self)->search();
}

// Escape closes the bar. Every Enter key and F3 step to the next match, or with Shift to the
// previous one. TRUE stops the entry from handling these keys too.
gboolean FindBar::on_field_key(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* bar = static_cast<FindBar*>(self);
    const bool shift = event->state & GDK_SHIFT_MASK;
    switch (event->keyval) {
    case GDK_KEY_Escape:
        bar->close();
        return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_F3:
        shift ? bar->previous() : bar->next();
        return TRUE;
    default:
        return FALSE;
    }
}

// Nothing is shown until a total has arrived. The current match is shown only when it is known and
// not above the total. For example, current 4 with total 3 falls back to the plain count of 3.
void FindBar::show_count() {
    if (!is_open() || !m_total)
        return;
    std::string shown;
    if (m_current && *m_current <= *m_total && m_texts.match_of)
        shown = m_texts.match_of(*m_current, *m_total);
    else if (m_texts.matches)
        shown = m_texts.matches(*m_total);
    gtk_label_set_text(m_count, shown.c_str());
}

void FindBar::ask_current_match() {
    const char* needle = webkit_find_controller_get_search_text(m_finder);
    if (!needle || !*needle)
        return;
    std::string script(current_match_script);
    // The needle goes in as a JSON string literal, so quotes and backslashes cannot break the
    // script; invalid UTF-8 is replaced rather than thrown on. Only the first "NEEDLE" is
    // replaced.
    script.replace(
        script.find("NEEDLE"), 6,
        nlohmann::json(needle).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // The view outlives the answer (the call holds it), the bar may have searched anew.
    WebKitWebView* view = m_view;
    const unsigned serial = m_search_serial;
    // The callback captures the view and the serial, not `this`, and looks the bar up again. A bar
    // deleted in the meantime is never touched, and a changed serial means a newer search or a
    // close.
    read_script_text(view, script, [view, serial](std::optional<std::string> place) {
        FindBar* bar = FindBar::of(view);
        if (!bar || bar->m_search_serial != serial)
            return;
        bar->m_current.reset();
        unsigned number = 0;
        // An empty or non-numeric answer, as when the selection is not the match, leaves the
        // current match unset, so only the total is shown. An answer of "3" becomes 3.
        if (place &&
            std::from_chars(place->data(), place->data() + place->size(), number).ec == std::errc())
            bar->m_current = number;
        bar->show_count();
    });
}

// The count of all matches; a step's "found-text" carries only the count of that step.
void FindBar::on_counted(WebKitFindController*, guint count, gpointer self) {
    auto* bar = static_cast<FindBar*>(self);
    bar->m_total = count;
    bar->show_count();
}

// Each step asks the page where the selected match stands; the step count itself is not used.
void FindBar::on_found(WebKitFindController*, guint, gpointer self) {
    static_cast<FindBar*>(self)->ask_current_match();
}

// A failed find clears the current match and reports a total of zero, so the label shows the count
// text for 0.
void FindBar::on_failed(WebKitFindController*, gpointer self) {
    auto* bar = static_cast<FindBar*>(self);
    bar->m_current.reset();
    on_counted(nullptr, 0, self);
}

} // namespace zolvane::platform

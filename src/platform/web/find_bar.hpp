#pragma once
// A find bar floating over the top edge of a web view (in the view's overlay, so the view keeps
// its size): a search field, the number of matches, previous, next and close. The search is
// the engine's own find controller, case-insensitive and wrapping around.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace zolvane::platform {

struct FindBarTexts {
    std::string placeholder;
    std::string previous;
    std::string next;
    std::string close;
    std::function<std::string(unsigned count)> matches; // the match count as shown
    // Which match is current among all, as shown ("2 of 3").
    std::function<std::string(unsigned current, unsigned count)> match_of;
};

struct FindBarColours {
    std::string background;
    std::string border;
    std::string text;
    std::string field;
};

class FindBar {
public:
    // Adds the (hidden) bar to `overlay`, over `view`. Owned by the view: gone with it.
    static FindBar& attach(WebKitWebView* view, GtkOverlay* overlay, FindBarTexts texts);
    // The view's bar, or null.
    static FindBar* of(WebKitWebView* view);

    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;
    ~FindBar();

    // Shows the bar with the focus in its field, the text selected.
    void open();
    // Hides the bar, ends the highlighting and gives the focus back to the view.
    void close();
    bool is_open() const;
    void next();
    void previous();
    void set_colours(const FindBarColours& colours);

    GtkWidget* widget() const { return m_bar; }
    GtkEntry* field() const { return m_field; }
    // The match count as shown; empty before a search.
    std::string shown_count() const;

private:
    FindBar(WebKitWebView* view, GtkOverlay* overlay, FindBarTexts texts);
    void search();
    static void on_changed(GtkEditable*, gpointer self);
    static gboolean on_field_key(GtkWidget*, GdkEventKey* event, gpointer self);
    static void on_counted(WebKitFindController*, guint count, gpointer self);
    static void on_found(WebKitFindController*, guint count, gpointer self);
    static void on_failed(WebKitFindController*, gpointer self);
    void ask_current_match();
    void show_count();

    WebKitWebView* m_view;
    WebKitFindController* m_finder;
    FindBarTexts m_texts;
    GtkWidget* m_bar = nullptr;
    GtkEntry* m_field = nullptr;
    GtkLabel* m_count = nullptr;
    GtkCssProvider* m_css = nullptr;
    // The engine's count of all matches, and the current one where the page's selection
    // tells it; both for the search of m_search_serial.
    std::optional<unsigned> m_total;
    std::optional<unsigned> m_current;
    unsigned m_search_serial = 0;
};

} // namespace zolvane::platform

#pragma once
// Printing a web view's page through the toolkit's print dialog.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zolvane::platform {

// Shows the print dialog over `parent` for the page `view` shows, with the page's backgrounds
// (so the page prints in the colours it shows). Main thread; the dialog opens from the main
// loop's next turn, never inside the caller's event handler.
void print_view(WebKitWebView* view, GtkWindow* parent);

} // namespace zolvane::platform

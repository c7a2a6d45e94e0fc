#include "platform/web/view_printing.hpp"

#include "platform/runtime/glib_handle.hpp"
#include "platform/runtime/main_thread.hpp"

namespace zolvane::platform {

void print_view(WebKitWebView* view, GtkWindow* parent) {
    webkit_settings_set_print_backgrounds(webkit_web_view_get_settings(view), TRUE);
    auto held_view = retain(view);
    auto held_parent = retain(parent);
    post_to_main([view = std::shared_ptr<WebKitWebView>(std::move(held_view)),
                  parent = std::shared_ptr<GtkWindow>(std::move(held_parent))] {
        auto operation = adopt(webkit_print_operation_new(view.get()));
        // Returns once the dialog is closed; the printing itself goes on in the background.
        webkit_print_operation_run_dialog(operation.get(), parent.get());
    });
}

} // namespace zolvane::platform

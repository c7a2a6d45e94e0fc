/*
 * Runs a script in a named script world of the view's main frame and hands back its result as
 * text, or nothing. The callback is moved to the heap and passed as user data. on_finished takes
 * ownership of it again, so it is freed once the single call is done.
 */
#include "platform/web/script_text.hpp"

#include "platform/runtime/glib_handle.hpp"

namespace zolvane::platform {

namespace {

constexpr const char* world_name = "shell-reader";

void on_finished(GObject* view, GAsyncResult* result, gpointer data) {
    // Taking ownership here frees the callback after it runs, whatever the result.
    std::unique_ptr<std::function<void(std::optional<std::string>)>> done(
        static_cast<std::function<void(std::optional<std::string>)>*>(data));
    GError* raw = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw);
    GErrorPtr error(raw);
    std::optional<std::string> text;
    if (value) {
        // Results that are not strings, such as numbers or undefined, give nothing, the same as an
        // error does.
        if (jsc_value_is_string(value)) {
            GCharPtr chars(jsc_value_to_string(value));
            text = chars ? std::string(chars.get()) : std::string();
        }
        g_object_unref(value);
    }
    (*done)(std::move(text));
}

} // namespace

void read_script_text(WebKitWebView* view, const std::string& script,
                      std::function<void(std::optional<std::string>)> done) {
    auto* owned = new std::function<void(std::optional<std::string>)>(std::move(done));
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        world_name, nullptr, nullptr, on_finished, owned);
}

} // namespace zolvane::platform

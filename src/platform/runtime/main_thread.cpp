#include "platform/runtime/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace zolvane::platform {

namespace {

std::atomic<std::thread::id> g_main_thread_id{};

gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void set_main_thread() {
    g_main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
    const auto id = g_main_thread_id.load();
    if (id == std::thread::id{})
        return g_main_context_is_owner(g_main_context_default());
    return id == std::this_thread::get_id();
}

void post_to_main(std::function<void()> task) {
    auto* boxed = new std::function<void()>(std::move(task));
    if (on_main_thread()) {
        // invoke_full would run the task right here; posting means "later, on the loop".
        g_idle_add_full(G_PRIORITY_DEFAULT, run_task, boxed, free_task);
        return;
    }
    // invoke_full runs the task in the caller when it can acquire the context, which happens
    // whenever the loop is between iterations; a source attached to the context always runs
    // on the thread that iterates it.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_task, boxed, free_task);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

} // namespace zolvane::platform

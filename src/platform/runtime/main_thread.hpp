#pragma once
// The one way other threads reach the main thread, which alone touches GTK and WebKit.

#include <functional>
#include <future>
#include <type_traits>

namespace zolvane::platform {

// Records the calling thread as the main thread (the one that initialised GTK).
void set_main_thread();

// True on the recorded main thread.
bool on_main_thread();

// Runs `task` on the main thread's loop, never inside this call. A task that never runs (the
// loop ended first) is destroyed without being called.
void post_to_main(std::function<void()> task);

// Runs `task` on the main thread and waits for its result; runs it directly when the caller
// is the main thread.
template <class F>
auto run_on_main_and_wait(F&& task) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (on_main_thread())
        return task();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    post_to_main([promise, task = std::forward<F>(task)]() mutable {
        if constexpr (std::is_void_v<R>) {
            task();
            promise->set_value();
        } else {
            promise->set_value(task());
        }
    });
    return future.get();
}

} // namespace zolvane::platform

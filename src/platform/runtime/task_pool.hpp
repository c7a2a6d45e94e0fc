#pragma once
// The asynchronous runtime: a few worker threads for short tasks, and a new thread for each
// task that blocks (network, child processes).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zolvane::platform {

class TaskPool {
public:
    // The workers start with the first spawn(), so a process that only ever blocks keeps no
    // idle threads.
    explicit TaskPool(std::size_t workers);
    ~TaskPool(); // runs what is queued, then joins the workers
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void spawn(std::function<void()> task);
    // A task that may block for long runs on a thread of its own so it never starves spawn().
    void spawn_blocking(std::function<void()> task);

private:
    void work();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::size_t m_worker_count;
    std::vector<std::thread> m_workers;
};

// The process-wide runtime; lives until the process ends.
TaskPool& async_runtime();

} // namespace zolvane::platform

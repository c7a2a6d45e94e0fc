/*
 * Runs short tasks on up to m_worker_count worker threads fed from one queue guarded by m_lock,
 * and each blocking task on a detached thread of its own that the destructor never joins. The
 * first spawn() starts all the workers; the destructor sets m_stopping, and the workers then empty
 * the queue before they return and are joined.
 */
#include "platform/runtime/task_pool.hpp"

#include <algorithm>

namespace zolvane::platform {

// A count of zero is raised to one, so a spawned task always has a worker to run it.
TaskPool::TaskPool(std::size_t workers) : m_worker_count(std::max<std::size_t>(workers, 1)) {}

TaskPool::~TaskPool() {
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& worker : m_workers)
        worker.join();
}

void TaskPool::spawn(std::function<void()> task) {
    {
        std::lock_guard guard(m_lock);
        m_queue.push_back(std::move(task));
        while (m_workers.size() < m_worker_count)
            m_workers.emplace_back([this] { work(); });
    }
    m_wake.notify_one();
}

void TaskPool::spawn_blocking(std::function<void()> task) {
    std::thread(std::move(task)).detach();
}

void TaskPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock guard(m_lock);
            // Wakes on stop or on new work; a stopping worker keeps taking queued tasks and
            // returns only once the queue is empty.
            m_wake.wait(guard, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
    }
}

TaskPool& async_runtime() {
    // Never destroyed: tasks may still be running when the process exits.
    static auto* pool = new TaskPool(std::max(2u, std::thread::hardware_concurrency()));
    return *pool;
}

} // namespace zolvane::platform

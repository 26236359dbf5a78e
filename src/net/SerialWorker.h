#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <glib.h>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// One background thread that runs work in the order it was given, and then runs each piece's
// delivery on the main context in that same order. The work sees only what it was handed (no
// page functions: those live and die on the main thread, in the delivery). The thread starts
// with the first piece of work.
class SerialWorker {
public:
    using Work = std::function<void()>;
    using Delivery = std::function<void()>;

    // Deliveries run where `context` is iterated; null means the default (main) context.
    explicit SerialWorker(GMainContext* context = nullptr);
    // Waits for the piece being worked on; work not started and deliveries not run are dropped.
    ~SerialWorker();

    // Call on the context's thread. `work` runs on the worker, and is destroyed there once its
    // delivery has been posted, so the large things it holds are freed off the main thread and
    // after the result is on its way.
    void submit(Work work, Delivery delivery);

    // Submitted and not yet delivered (context's thread only).
    size_t pending() const;

private:
    struct Shared;
    void run();

    std::shared_ptr<Shared> m_shared;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::pair<uint64_t, Work>> m_queue;
    bool m_stopping { false };
    std::thread m_thread;
};
